/*
 * Paints window backgrounds and sends Expose events for areas that have to be drawn again. The
 * repaint entry points mark the affected windows, turn the box into exposures, deliver those and
 * flush the output, and the steps must stay in that order. ExposeWindowRegion handles one window's
 * region: it restores what backing store holds, paints the background and reports the rest to
 * interested clients. The erase entry points go straight to background painting.
 */
#include <span>

#include "base/heap.h"
#include "base/settings.h"
#include "core/events.h"
#include "core/host/display.h"
#include "core/host/output.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/exposures.h"
#include "display/host/shell.h"
#include "display/screen_state.h"
#include "portable/clip_validation.h"

#include <X11/X.h>

namespace {

/// A heap block of events that starts zeroed; none when the heap is out.
class EventBlock {
public:
    // A failed allocation leaves the count at zero, so Events() is empty and the senders return
    // without writing.
    explicit EventBlock(std::size_t count)
        : events_(static_cast<WireEvent*>(
              AllocateMemory(static_cast<std::int64_t>(count * sizeof(WireEvent))))),
          count_(events_ ? count : 0) {}
    ~EventBlock() { FreeMemory(events_); }
    EventBlock(const EventBlock&) = delete;
    EventBlock& operator=(const EventBlock&) = delete;
    std::span<WireEvent> Events() { return {events_, count_}; }

private:
    WireEvent* events_;
    std::size_t count_;
};

void PaintBox(ScreenRecord& screen, WindowRecord& window, const Box& box) {
    Region region;
    InitRegion(&region, &box, 1);
    screen.procs.PaintBackground(window, &region, 0);
    FreeRegionData(&region);
}

/// Marks every viewable descendant whose border meets the box, then the window itself.
void MarkTreeInBox(ScreenRecord& screen, WindowRecord& top, const Box& box) {
    for (WindowRecord* w = top.firstChild; w;) {
        // A window that misses the box is not marked, and passing meets as false keeps the walk
        // out of its children too.
        const bool meets = w->state.viewable && TestBoxInRegion(&w->borderSize, &box) != BoxOutside;
        if (meets) screen.procs.MarkWindowForValidation(*w);
        w = NextInSubtree(*w, top, meets);
    }
    screen.procs.MarkWindowForValidation(top);
}

// Must follow the marking. The flush at the end sends the events at once instead of leaving them
// in the output buffers.
void ExposeMarked(ScreenRecord& screen, WindowRecord& top, const Box& box, bool exposeBorder) {
    Region area;
    InitRegion(&area, &box, 1);
    ReexposeTreeRegion(top, nullptr, ValidationKind::Map, area, exposeBorder);
    FreeRegionData(&area);
    screen.procs.DeliverValidationExposures(top);
    SendAllPendingOutput();
}

void RepaintWindowArea(ScreenRecord& screen, WindowRecord& window, const Box& box,
                       bool exposeBorder) {
    MarkTreeInBox(screen, window, box);
    ExposeMarked(screen, window, box, exposeBorder);
}

}  // namespace

PaintDCScope::PaintDCScope(WindowRecord& window, HDC hdc)
    : window_(window), saved_(GdiWindowPrivateOf(window).paintDC) {
    // The previous DC is saved, so scopes can nest on one window: the inner destructor puts back
    // the outer scope's DC rather than null.
    GdiWindowPrivateOf(window).paintDC = hdc;
}

PaintDCScope::~PaintDCScope() {
    GdiWindowPrivateOf(window_).paintDC = saved_;
}

void EraseRootBackground(ScreenRecord& screen, const Box& box) {
    if (WindowRecord* root = RootWindowTable[static_cast<std::size_t>(screen.index)]) {
        PaintBox(screen, *root, box);
    }
}

void EraseXWindowBackground(ScreenRecord& screen, WindowRecord& window, const Box& box) {
    PaintBox(screen, window, box);
}

void RepaintRootWindow(ScreenRecord& screen, const Box& box) {
    if (WindowRecord* root = RootWindowTable[static_cast<std::size_t>(screen.index)]) {
        RepaintWindowArea(screen, *root, box, false);
    }
}

void RepaintXWindowTree(ScreenRecord& screen, WindowRecord& window, const Box& box) {
    RepaintWindowArea(screen, window, box, true);
}

void RepaintRootDirect(ScreenRecord& screen, const Box& box) {
    WindowRecord* root = RootWindowTable[static_cast<std::size_t>(screen.index)];
    if (!root) return;
    // Only the root is marked here, whereas RepaintRootWindow also marks the viewable descendants
    // that meet the box.
    screen.procs.MarkWindowForValidation(*root);
    ExposeMarked(screen, *root, box, false);
}

void ReexposeVisibleRoot() {
    WindowRecord* root = RootWindowTable[0];
    if (!root || !root->screen) return;
    ScreenRecord& screen = *root->screen;
    const Box visible = visibleRootRegion.extents;
    ResetRegionToBox(&root->clipList, &visible);
    ResetRegionToBox(&root->borderClip, &visible);
    for (WindowRecord* w = root->firstChild; w;) {
        if (w->state.viewable) screen.procs.MarkWindowForValidation(*w);
        w = NextInSubtree(*w, *root, w->state.viewable);
    }
    screen.procs.MarkWindowForValidation(*root);
    // With no children there is nothing to divide the root's area among, so its clips are simply
    // the visible box.
    if (root->firstChild) {
        screen.procs.ValidateWindowTree(*root, nullptr, ValidationKind::Map);
    } else {
        ResetRegionToBox(&root->clipList, &visible);
        ResetRegionToBox(&root->borderClip, &visible);
    }
    // Saved and restored rather than cleared, so a caller that had already set the flag finds it
    // still set.
    const bool saved = suppressWmRedirect;
    suppressWmRedirect = true;
    screen.procs.DeliverValidationExposures(*root);
    suppressWmRedirect = saved;
}

WalkAnswer BackingOrSaveUnderVisitor(WindowRecord& window, void* found) {
    // The bool is only ever set to true, so the caller must start it at false. One hit ends the
    // walk.
    if (window.state.backingStore != BackingStoreMode::Never || window.state.saveUnder) {
        *static_cast<bool*>(found) = true;
        return WalkAnswer::Stop;
    }
    return WalkAnswer::Descend;
}

void ExposeWindowRegion(WindowRecord& window, Region* region, Region* other) {
    ScreenRecord& screen = *window.screen;
    const bool backed = window.backingStorePrivate != nullptr;
    Region* exposures = region;
    // The call may hand back the same region, a new one or none; a new one belongs to this
    // function, which destroys it on each path out.
    if (backed && region && screen.procs.RestoreBackedAreas) {
        exposures = screen.procs.RestoreBackedAreas(window, region);
    }
    const bool anything =
        (region && RegionHasRects(region)) || (exposures && RegionHasRects(exposures)) || other;
    if (!anything) {
        if (exposures && exposures != region) DestroyRegion(exposures);
        return;
    }
    const bool interested = (WindowAllEventMasks(window) & ExposureMask) != 0;
    if (other) {
        if (exposures) {
            // The exposures are merged into other, which takes their place. It stays the caller's,
            // so the clean-up at the end leaves it out.
            UnionRegions(other, other, exposures);
            if (exposures != region) DestroyRegion(exposures);
        }
        exposures = other;
    }
    Region collapsed{EmptyBox, &EmptyRegionData};
    // From 26 rectangles on, a single event for the extents replaces the list: the client redraws
    // a larger area but handles one event.
    if (interested && exposures && exposures->RectCount() > MaxExposeRects) {
        const Box box = *GetRegionExtents(exposures);
        if (exposures == region) {
            // The region is about to be clipped for painting, so the box to report needs its own
            // copy. This one lives on the stack and must not reach DestroyRegion.
            collapsed = Region{box, nullptr};
            exposures = &collapsed;
            ResetRegionToBox(region, &box);
        } else {
            ResetRegionToBox(exposures, &box);
            if (region) UnionRegions(region, region, exposures);
        }
        if (region) IntersectRegions(region, region, &window.clipList);
        // The box is in root coordinates while the call gets window ones: with x1 at 130 and
        // window.x at 100 it passes 30.
        if (backed && screen.procs.ClearBackedArea) {
            Region* none =
                screen.procs.ClearBackedArea(window, box.x1 - window.x, box.y1 - window.y,
                                             box.x2 - box.x1, box.y2 - box.y1, false);
            if (none) DestroyRegion(none);
        }
    }
    // Background first, events after: a client that redraws on the event must not have its drawing
    // painted over.
    if (region && RegionHasRects(region)) screen.procs.PaintBackground(window, region, 0);
    if (interested && exposures && RegionHasRects(exposures)) {
        SendExposeEvents(window, *exposures, window.x, window.y);
    }
    if (exposures && exposures != region && exposures != other && exposures != &collapsed) {
        DestroyRegion(exposures);
    }
    // The caller keeps the region but gets it back empty, as its area has been dealt with.
    if (region) MakeRegionEmpty(region);
}

void SendExposeEvents(WindowRecord& window, const Region& region, int dx, int dy) {
    const std::span<const Box> boxes = region.Rects();
    EventBlock block(boxes.size());
    std::span<WireEvent> events = block.Events();
    if (events.empty()) return;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        WireEvent& event = events[i];
        event.u.u.type = Expose;
        event.u.expose.window = window.id;
        event.u.expose.x = static_cast<CARD16>(boxes[i].x1 - dx);
        event.u.expose.y = static_cast<CARD16>(boxes[i].y1 - dy);
        event.u.expose.width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
        event.u.expose.height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
        // Counts the events still to follow: three boxes give 2, 1, 0, so a client can wait for 0
        // and redraw once.
        event.u.expose.count = static_cast<CARD16>(boxes.size() - 1 - i);
    }
    DeliverWindowEvents(window, events, nullptr);
}

void SendGraphicsExposeEvents(ClientRecord& client, Region* region, std::uint32_t drawableId,
                              int major, int minor) {
    if (region && RegionHasRects(region)) {
        const std::span<const Box> boxes = region->Rects();
        EventBlock block(boxes.size());
        std::span<WireEvent> events = block.Events();
        if (events.empty()) return;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            WireEvent& event = events[i];
            event.u.u.type = GraphicsExpose;
            event.u.graphicsExposure.drawable = drawableId;
            event.u.graphicsExposure.x = static_cast<CARD16>(boxes[i].x1);
            event.u.graphicsExposure.y = static_cast<CARD16>(boxes[i].y1);
            event.u.graphicsExposure.width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
            event.u.graphicsExposure.height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
            event.u.graphicsExposure.minorEvent = static_cast<CARD16>(minor);
            event.u.graphicsExposure.count = static_cast<CARD16>(boxes.size() - 1 - i);
            event.u.graphicsExposure.majorEvent = static_cast<CARD8>(major);
        }
        SendEventsToClient(&client, events, 0, 0, nullptr);
        return;
    }
    // Reached for a null or empty region. One NoExpose tells the client that nothing was
    // uncovered, so it need not keep waiting.
    WireEvent event{};
    event.u.u.type = NoExpose;
    event.u.noExposure.drawable = drawableId;
    event.u.noExposure.minorEvent = static_cast<CARD16>(minor);
    event.u.noExposure.majorEvent = static_cast<CARD8>(major);
    SendEventsToClient(&client, std::span<WireEvent>(&event, 1), 0, 0, nullptr);
}
