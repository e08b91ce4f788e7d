#pragma once
// The device context in which an X drawable is drawn. Windows are drawn into their host
// window through the shared DCs; pixmaps are bitmaps in pooled memory DCs. The display
// layer's window procedures of the screen live here too.

#include <cstdint>

#include <X11/Xwindows.h>

struct DrawableHeader;
struct GcRecord;
struct WindowRecord;

/// The DC to draw into the drawable with the drawing origin (x, y) on top of the
/// drawable's own place; none when it cannot be drawn now (a minimized frame, no free
/// memory DC). Every DC got is given back with `GdiReleaseDrawableDC`.
HDC GdiGetDrawableDC(DrawableHeader& drawable, GcRecord* gc, int originX, int originY);
HDC GdiDrawableDC(DrawableHeader& drawable, GcRecord* gc);
HDC GdiOpenDrawableDC(DrawableHeader& drawable);
void GdiReleaseDrawableDC(DrawableHeader& drawable, HDC hdc);
void GdiDrawableDCDone(DrawableHeader& drawable, HDC hdc);

/// Gives a DC back at the end of its scope.
class DrawableDCScope {
public:
    DrawableDCScope(DrawableHeader& drawable, GcRecord* gc)
        : drawable_(drawable), hdc_(GdiDrawableDC(drawable, gc)) {}
    ~DrawableDCScope() {
        if (hdc_) GdiReleaseDrawableDC(drawable_, hdc_);
    }
    DrawableDCScope(const DrawableDCScope&) = delete;
    DrawableDCScope& operator=(const DrawableDCScope&) = delete;
    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }

private:
    DrawableHeader& drawable_;
    HDC hdc_;
};

// The window slots of the screen.
bool GdiWindowCreated(WindowRecord& window);
bool GdiWindowDestroyed(WindowRecord& window);
bool GdiWindowMovedNoop(WindowRecord& window, int x, int y);
bool GdiWindowAttributesChangedNoop(WindowRecord& window, std::uint32_t mask);
bool GdiWindowRealizedNoop(WindowRecord& window);
bool GdiWindowUnrealizedNoop(WindowRecord& window);
