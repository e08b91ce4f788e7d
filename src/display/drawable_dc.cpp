/*
 * Finds the device context for drawing into a window or pixmap, sets its origin and takes it back
 * afterwards. Windows borrow a cached DC or the paint DC kept in their top level's private record,
 * so releasing them does nothing. A pixmap is checked out and its bitmap selected into a pooled
 * DC, and the release must undo both. Window creation fills in the host and top level that the
 * lookup depends on.
 */
#include "base/settings.h"
#include "core/drawable.h"
#include "core/window.h"
#include "display/drawable_dc.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/memory_dc.h"
#include "display/palette_select.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"

namespace {

/// Re-realizes the installed palette once colours were stored into it.
void RealizePendingPalette() {
    // The flag is tested on each GdiGetDrawableDC call, so several colour stores in a row cost one
    // realization at the next drawing.
    if (!paletteNeedsRealize) return;
    HWND host =
        cfgLocalWindowManager && cfgDesktop && lwmChildWindow ? lwmChildWindow : drawingWindow;
    RealizeColormapPalette(host, ServerHasFocus(), nullptr);
    RefreshPaletteState();
    paletteNeedsRealize = false;
}

HDC RootSharedDC() {
    return rootSharedDC ? rootSharedDC : GetCachedDC(mainWindow);
}

}  // namespace

HDC GdiGetDrawableDC(DrawableHeader& drawable, GcRecord*, int originX, int originY) {
    RealizePendingPalette();
    HDC hdc = nullptr;
    if (!drawable.IsWindow()) {
        hdc = GdiOpenDrawableDC(drawable);
    } else {
        WindowRecord& window = *WindowOf(&drawable);
        const HWND host = GdiWindowPrivateOf(window).hostWindow;
        if (cfgLocalWindowManager && host != drawingWindow) {
            hdc = GetCachedDC(host);  // replaces the second shared DC when the frame differs
        } else if (cfgLocalWindowManager && cfgDesktop) {
            hdc = GdiOpenDrawableDC(drawable);
        } else {
            hdc = RootSharedDC();
        }
        if (!hdc) return nullptr;
        SetFrameDrawOrigin(hdc, window);
    }
    if (!hdc) return nullptr;
    // Applied once the drawable's own origin is in place; GdiDrawableDC passes 0, 0 and so draws
    // from the drawable's corner.
    SetDrawingOrigin(hdc, originX, originY);
    return hdc;
}

HDC GdiDrawableDC(DrawableHeader& drawable, GcRecord* gc) {
    return GdiGetDrawableDC(drawable, gc, 0, 0);
}

HDC GdiOpenDrawableDC(DrawableHeader& drawable) {
    if (!drawable.IsWindow()) {
        PixmapRecord& pixmap = *PixmapOf(&drawable);
        if (!PixmapBitmapOf(pixmap)) {
            // The screen's pixmap header is drawn through the root's DC.
            HDC hdc = GetCachedDC(mainWindow);
            if (!hdc) return nullptr;
            SelectDrawablePalette(hdc, &drawable);
            SetWindowDrawOrigin(hdc, pixmap);
            return hdc;
        }
        PixmapBitmapRecord* record = CheckOutStripPixmap(pixmap);
        if (!record) return nullptr;
        HDC hdc = GetPixmapDC(*record);
        // The strip is already checked out, so it must be checked in again before failing; the
        // caller gets null and has nothing to release.
        if (!hdc) {
            CheckInStripPixmap(pixmap);
            return nullptr;
        }
        // Remembers what was selected before, because the release selects it back into the DC.
        PixmapBitmapOf(pixmap)->previousRecord = SelectPixmapBitmap(hdc, record);
        PixmapBitmapOf(pixmap)->patternPeriodState = PatternNotExamined;  // may be drawn into
        return hdc;
    }
    WindowRecord& window = *WindowOf(&drawable);
    GdiWindowPrivate& own = GdiWindowPrivateOf(window);
    if (own.topLevel && GdiWindowPrivateOf(*own.topLevel).frameMinimized) return nullptr;
    // The paint DC is looked up on the top level, not on the window itself, so children drawn
    // during a paint land in the same DC.
    HDC hdc = own.topLevel && GdiWindowPrivateOf(*own.topLevel).paintDC
                  ? GdiWindowPrivateOf(*own.topLevel).paintDC
                  : GetCachedDC(own.hostWindow);
    if (!hdc) return nullptr;
    if (isPaletteDevice) SelectDrawablePalette(hdc, &drawable);
    SetFrameDrawOrigin(hdc, window);
    return hdc;
}

void GdiReleaseDrawableDC(DrawableHeader& drawable, HDC hdc) {
    if (drawable.IsWindow() || !hdc) return;
    PixmapRecord& pixmap = *PixmapOf(&drawable);
    PixmapBitmapRecord* own = PixmapBitmapOf(pixmap);
    if (!own) return;  // the root's shared DC
    // Reverse order of the opening: the bitmap leaves the DC before the DC goes back, and only
    // then is the pixmap checked in.
    SelectPixmapBitmap(hdc, own->previousRecord);
    ReleasePixmapDC(hdc);
    CheckInStripPixmap(pixmap);
}

void GdiDrawableDCDone(DrawableHeader& drawable, HDC hdc) {
    GdiReleaseDrawableDC(drawable, hdc);
}

bool GdiWindowCreated(WindowRecord& window) {
    GdiWindowPrivate& own = GdiWindowPrivateOf(window);
    if (window.parent) {
        const GdiWindowPrivate& parent = GdiWindowPrivateOf(*window.parent);
        // The parent's private must be filled in already; a grandchild thus gets the same host and
        // top level as its parent.
        own.hostWindow = parent.hostWindow;
        own.topLevel = parent.topLevel;
    } else {
        own.hostWindow = drawingWindow;
        own.topLevel = &window;
    }
    own.paintDC = nullptr;
    own.frameMinimized = false;
    return true;
}

bool GdiWindowDestroyed(WindowRecord&) {
    return true;
}
bool GdiWindowMovedNoop(WindowRecord&, int, int) {
    return true;
}
bool GdiWindowAttributesChangedNoop(WindowRecord&, std::uint32_t) {
    return true;
}
bool GdiWindowRealizedNoop(WindowRecord&) {
    return true;
}
bool GdiWindowUnrealizedNoop(WindowRecord&) {
    return true;
}
