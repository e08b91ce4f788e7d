#pragma once
// Windows paint requests turned into what X expects: window backgrounds painted and
// Expose events sent to the X windows that show through the area. Also the screen's
// exposure procedures (ExposeWindow, SendGraphicsExposures).

#include <cstdint>

#include "base/region.h"
#include "core/host/display.h"

#include <X11/Xwindows.h>

struct ScreenRecord;
struct WindowRecord;
enum class WalkAnswer : int;

// The paint entry points; the box is in root coordinates.
void EraseRootBackground(ScreenRecord& screen, const Box& box);
void EraseXWindowBackground(ScreenRecord& screen, WindowRecord& window, const Box& box);
void RepaintRootWindow(ScreenRecord& screen, const Box& box);
void RepaintRootDirect(ScreenRecord& screen, const Box& box);
void RepaintXWindowTree(ScreenRecord& screen, WindowRecord& window, const Box& box);
/// After the visible part of the root changed: every clip recomputed, nothing painted or
/// sent (Windows sends the paint of what became visible).
void ReexposeVisibleRoot();
/// For a tree walk: stops at a window with backing store or save-under, setting the bool.
WalkAnswer BackingOrSaveUnderVisitor(WindowRecord& window, void* found);

/// Holds the DC that Windows handed over for a paint in the painted window's private, so
/// that all drawing during the paint goes to it.
class PaintDCScope {
public:
    PaintDCScope(WindowRecord& window, HDC hdc);
    ~PaintDCScope();
    PaintDCScope(const PaintDCScope&) = delete;
    PaintDCScope& operator=(const PaintDCScope&) = delete;

private:
    WindowRecord& window_;
    HDC saved_;
};

/// Rectangles above this number are sent as their extents.
constexpr int MaxExposeRects = 25;
