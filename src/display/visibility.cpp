/*
 * Works out how much of a host window other Windows windows hide, by walking the z-order from the
 * top down to the host and testing the bounds of each shown window. One path gives a yes or no for
 * a region's extents; the other builds the region left after the coverers are cut out and keeps it
 * in a file-wide cache. Clearing `dispatchRoundFlag` lets later calls reuse that region, while a
 * local window manager forces a rebuild on each call. Scroll offsets translate between client
 * pixels and the scrolled X coordinates throughout.
 */
#include <new>
#include <vector>

#include "base/heap.h"
#include "base/region.h"
#include "base/settings.h"
#include "core/dispatch.h"
#include "core/drawable.h"
#include "core/host/display.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/display_caps.h"
#include "display/host/shell.h"
#include "display/screen_state.h"
#include "display/visibility.h"

namespace {

constexpr int ScrollUnit = 10;
/// How the host's coverers are found and in which coordinates they are compared.
enum class CoverMode : int {
    MainWindow = 1,  // the top-level windows above it, in its client coordinates
    Frame = 2,       // those above the main window, then the frames above this one
    Desktop = 3,     // the top-level windows above it, in screen coordinates
};

/// The destroy procedure is kept rather than the screen: the cache may outlive the
/// generation's screen record.
struct UncoveredCache {
    // Owned by the cache: callers of GetDesktopUncoveredRegion borrow it, and the next rebuild or
    // ForgetUncoveredRegion destroys it.
    Region* region = nullptr;
    int covered = 0;
    void (*destroy)(Region*) = nullptr;
};
UncoveredCache cache;

// Added to go from client to X coordinates, subtracted to go back. With scrollUnitsX at 3 the
// offset is 30 pixels, so client x 100 is X coordinate 130.
POINT ScrollOffset() {
    if (cfgShowScrollBar != 1) return POINT{0, 0};
    return POINT{ScrollUnit * scrollUnitsX, ScrollUnit * scrollUnitsY};
}

// The comparisons are inclusive, so rectangles that only share an edge meet: one ending at x 100
// meets one starting at x 100, although they have no pixel in common.
bool Meets(const RECT& a, const RECT& b) {
    return a.top <= b.bottom && a.bottom >= b.top && a.left <= b.right && a.right >= b.left;
}

RECT ScreenToClientRect(HWND window, RECT rect) {
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(window, &corners[0]);
    ScreenToClient(window, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

RECT ClientToScreenRect(HWND window, RECT rect) {
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ClientToScreen(window, &corners[0]);
    ClientToScreen(window, &corners[1]);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

// Region boxes hold 16-bit coordinates. Saturating keeps a far-off edge on its own side, where a
// plain cast would wrap 40000 to -25536.
std::int16_t Clamp16(long value) {
    if (value < INT16_MIN) return INT16_MIN;
    if (value > INT16_MAX) return INT16_MAX;
    return static_cast<std::int16_t>(value);
}

using RectangleList = std::vector<xRectangle, HeapAllocator<xRectangle>>;

/// Adds the part of each shown window from `first` (to `stop`, not included) that lies
/// on the host; true when any meets it.
bool CollectCoverers(HWND first, HWND stop, HWND reference, const RECT& host, POINT scroll,
                     RectangleList& rectangles) {
    bool found = false;
    // GW_HWNDNEXT steps down the z-order, so stopping at `stop` leaves just the windows above it.
    for (HWND window = first; window && window != stop; window = GetWindow(window, GW_HWNDNEXT)) {
        if (!IsWindowShown(window)) continue;
        RECT bounds{};
        if (!GetWindowRect(window, &bounds)) continue;
        if (reference) bounds = ScreenToClientRect(reference, bounds);
        if (!Meets(bounds, host)) continue;
        // Set before the intersection test, so a window that merely touches the host counts as a
        // coverer yet adds no rectangle.
        found = true;
        RECT part{};
        if (!IntersectRect(&part, &bounds, &host)) continue;  // touching edges only
        // Cutting to the host comes first, so the size is that of the overlap. With a host 0 to
        // 800 wide and scroll 30, a window from 700 to 900 gives x 730 and width 100.
        rectangles.push_back(xRectangle{Clamp16(part.left + scroll.x), Clamp16(part.top + scroll.y),
                                        static_cast<CARD16>(part.right - part.left),
                                        static_cast<CARD16>(part.bottom - part.top)});
    }
    return found;
}

}  // namespace

bool IsWindowShown(HWND window) {
    return IsWindowVisible(window) && !displayCaps.IsWindowCloaked(window);
}

void InvalidateHostArea(WindowRecord& window) {
    const Box& extents = window.borderSize.extents;
    const POINT scroll = ScrollOffset();
    // The window's border extents are in scrolled coordinates, and InvalidateRect wants client
    // ones.
    RECT rect{extents.x1 - scroll.x, extents.y1 - scroll.y, extents.x2 - scroll.x,
              extents.y2 - scroll.y};
    InvalidateRect(mainWindow, &rect, TRUE);
    // Sends the paint message at once instead of leaving it until the message queue is empty.
    UpdateWindow(mainWindow);
}

// Tests the region's extents, not its single boxes, so a window over a hole in the region also
// makes the answer false.
bool IsBoxVisibleOnDesktop(WindowRecord& window, const Region& region) {
    if (cfgLocalWindowManager) return true;
    HWND host = cfgDesktop ? GdiWindowPrivateOf(window).hostWindow : mainWindow;
    const POINT scroll = ScrollOffset();
    RECT rect{region.extents.x1 - scroll.x, region.extents.y1 - scroll.y,
              region.extents.x2 - scroll.x, region.extents.y2 - scroll.y};
    rect = ClientToScreenRect(mainWindow, rect);
    for (HWND other = GetTopWindow(nullptr); other && other != host;
         other = GetWindow(other, GW_HWNDNEXT)) {
        if (!IsWindowShown(other)) continue;
        RECT bounds{};
        if (GetWindowRect(other, &bounds) && Meets(bounds, rect)) return false;
    }
    RECT hostRect{};
    if (!GetWindowRect(host, &hostRect)) return false;
    // Even with nothing above it, the rectangle must lie wholly within the host's window bounds.
    return rect.top >= hostRect.top && rect.left >= hostRect.left &&
           rect.bottom <= hostRect.bottom && rect.right <= hostRect.right;
}

Region* GetDesktopUncoveredRegion(DrawableHeader& drawable, int* covered) {
    WindowRecord* window = WindowOf(&drawable);
    // A drawable that is not a window gets null, and neither the cache nor the round flag changes.
    if (!window) {
        if (covered) *covered = 0;
        return nullptr;
    }
    ScreenRecord& screen = *drawable.screen;
    if (!dispatchRoundFlag && !cfgLocalWindowManager && cache.region) {
        if (covered) *covered = cache.covered;
        return cache.region;
    }
    dispatchRoundFlag = false;
    ForgetUncoveredRegion();

    HWND host = GdiWindowPrivateOf(*window).hostWindow;
    CoverMode mode = CoverMode::MainWindow;
    if (cfgLocalWindowManager) {
        mode = IsFrameWindow(host) ? CoverMode::Frame
                                   : (cfgDesktop ? CoverMode::Desktop : CoverMode::MainWindow);
    }
    RECT client{};
    GetClientRect(host, &client);
    // Screen coordinates are the common ground: the client rectangle starts there and is then
    // converted to the reference window's coordinates, if the mode has one.
    const RECT hostOnScreen = ClientToScreenRect(host, client);
    const POINT scroll = ScrollOffset();
    RECT hostRect = hostOnScreen;
    HWND reference = nullptr;
    if (mode == CoverMode::MainWindow) {
        reference = host;
    } else if (mode == CoverMode::Frame) {
        reference = mainWindow;
    }
    if (reference) hostRect = ScreenToClientRect(reference, hostOnScreen);

    RectangleList rectangles;
    bool found = false;
    bool complete = true;
    try {
        if (mode == CoverMode::Frame) {
            found = CollectCoverers(GetTopWindow(nullptr), mainWindow, reference, hostRect, scroll,
                                    rectangles);
            // Frames are children of the main window, so they need a second walk; `|=` keeps what
            // the first one found.
            found |= CollectCoverers(GetWindow(mainWindow, GW_CHILD), host, reference, hostRect,
                                     scroll, rectangles);
        } else {
            found = CollectCoverers(GetTopWindow(nullptr), host, reference, hostRect, scroll,
                                    rectangles);
        }
    } catch (const std::bad_alloc&) {
        complete = false;  // nothing of the host can be trusted then
        found = true;
    }

    const Box box{Clamp16(hostRect.left + scroll.x), Clamp16(hostRect.top + scroll.y),
                  Clamp16(hostRect.right + scroll.x), Clamp16(hostRect.bottom + scroll.y)};
    // Starts as the host's whole client area, from which the coverers are then subtracted.
    Region* result = screen.procs.CreateRegion(complete ? &box : nullptr, 1);
    if (complete && !rectangles.empty()) {
        Region* coverers = screen.procs.RegionFromRectangles(rectangles, 0);
        if (coverers) {
            screen.procs.SubtractRegions(result, result, coverers);
            screen.procs.DestroyRegion(coverers);
        }
    }
    // `covered` can be 1 while the region is still the whole host, when a window only touches its
    // edge.
    cache = UncoveredCache{result, found ? 1 : 0, screen.procs.DestroyRegion};
    if (covered) *covered = cache.covered;
    return result;
}

void ForgetUncoveredRegion() {
    if (cache.region && cache.destroy) cache.destroy(cache.region);
    // Resetting the fields makes a repeated call do nothing and the next query rebuild.
    cache = UncoveredCache{};
}
