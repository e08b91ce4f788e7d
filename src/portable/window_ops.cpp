// Window-tree operations of the screen: clearing, marking, moving, resizing with gravity,
// shapes, border widths and save-under bookkeeping.
#include <algorithm>
#include <array>
#include <vector>

#include "base/heap.h"
#include "core/host/display.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_config.h"
#include "core/window_map.h"
#include "core/window_peers.h"
#include "portable/clip_validation.h"
#include "portable/window_ops.h"

#include <X11/X.h>

namespace {

// Pins to the symmetric range -32767..32767, so 40000 becomes 32767 and -32768 becomes -32767. A
// bare cast to 16 bits would wrap a far-off coordinate to the opposite side.
std::int16_t Clamp16(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32767, 32767));
}

// Marking first guarantees that the dereference finds a record; one that already exists is kept
// with the old position it holds.
ValidationRecord& RecordOf(WindowRecord& window) {
    MarkWindowForValidation(window);
    return *window.validation;
}

// The save-under commit does not depend on `any`, because a flag can drop even when no window was
// marked. The layer's parent is dereferenced for the hook, so a root must not reach that call.
void AfterValidation(WindowRecord& layer, WindowRecord* first, ValidationKind kind, bool any,
                     bool saveUnderChanged) {
    ScreenRecord& screen = *layer.screen;
    if (saveUnderChanged) CommitSaveUnderChanges(layer, first);
    if (any && screen.procs.AfterTreeValidation) {
        screen.procs.AfterTreeValidation(*layer.parent, first, kind);
    }
}

bool SaveUndersEmulated(const ScreenRecord& screen) {
    return screen.saveUnderSupport == EmulatedSaveUnders;
}

/// Where the contents at the old inside corner go for a gravity.
void GravityShift(const WindowRecord& window, int oldX, int oldY, int dw, int dh, unsigned gravity,
                  int& dx, int& dy) {
    int nx = 0;
    int ny = 0;
    ApplyGravity(window.x, window.y, oldX, oldY, dw, dh, gravity, nx, ny);
    // ApplyGravity yields an absolute place, and callers want a displacement: with oldX 100 and nx
    // 130 the contents travel by dx = 30.
    dx = nx - oldX;
    dy = ny - oldY;
}

}  // namespace

// ---------------------------------------------------------------- clearing

void ClearWindowArea(WindowRecord& window, int x, int y, int width, int height, bool exposures) {
    ScreenRecord& screen = *window.screen;
    // The edges are computed in int and cut to the clip extents before they are narrowed, so a
    // large x + width cannot wrap. With window.x 100, window width 50, x 10 and width 0, the span
    // is 110 to 150.
    int x1 = window.x + x;
    int y1 = window.y + y;
    int x2 = width ? x1 + width : window.x + window.width;
    int y2 = height ? y1 + height : window.y + window.height;
    const Box& extents = window.clipList.extents;
    x1 = std::max<int>(x1, extents.x1);
    y1 = std::max<int>(y1, extents.y1);
    x2 = std::min<int>(x2, extents.x2);
    y2 = std::min<int>(y2, extents.y2);
    // An area wholly outside the extents becomes an empty box instead of an early return, since
    // the backing store may still have to clear its own copy of the hidden part.
    Box box{0, 0, 0, 0};
    if (x1 < x2 && y1 < y2) box = Box{Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};

    Region* backed = nullptr;
    if (window.backingStorePrivate && screen.procs.ClearBackedArea) {
        // The backing hook gets the caller's window-relative numbers, not the clipped box. The
        // region it returns belongs to this method, which destroys it at the end.
        backed = screen.procs.ClearBackedArea(window, x, y, width, height, exposures);
    }
    ScopedRegion area;
    ResetRegionToBox(&area, &box);
    // The box was cut to the bounding extents alone; this removes the parts that other windows
    // cover within them.
    IntersectRegions(&area, &area, &window.clipList);
    if (exposures) {
        // The exposure hook is called even when the area is empty, as `backed` may still hold
        // something to report. Painting, in contrast, is skipped for an empty area.
        if (screen.procs.ExposeWindow) screen.procs.ExposeWindow(window, &area, backed);
    } else if (window.state.backgroundState != BackgroundState::Unpainted &&
               screen.procs.PaintBackground && RegionHasRects(&area)) {
        screen.procs.PaintBackground(window, &area, 0);
    }
    if (backed) DestroyRegion(backed);
}

// ---------------------------------------------------------------- marking

void MarkWindowForValidation(WindowRecord& window) {
    // The first mark wins. Moves and resizes mark the same window before and after changing its
    // geometry, and the second call must not replace oldX and oldY with the new position.
    if (window.validation) return;
    MustSucceedScope mustSucceed;
    auto* record = HeapNew<ValidationRecord>();
    record->oldX = window.x;
    record->oldY = window.y;
    window.validation = record;
}

// Marks what the window's current border extents touch, from `first` down the sibling order.
// Because it reads the current borderSize, movers call it once before the geometry changes and
// once after, to catch the windows at both places. `layer` may be null when the caller already has
// it from the first call.
bool MarkOverlappedSiblings(WindowRecord& window, WindowRecord* first, WindowRecord** layer) {
    if (layer) *layer = &window;
    bool any = false;
    WindowRecord* start = first;
    // Starting at the window itself marks its whole viewable subtree without an overlap test, then
    // goes on with the siblings after it. An unviewable window is passed over together with its
    // descendants.
    if (first == &window) {
        for (WindowRecord* w = &window; w;) {
            if (!w->state.viewable) {
                w = NextInSubtree(*w, window, false);
                continue;
            }
            MarkWindowForValidation(*w);
            w = NextInSubtree(*w, window, true);
        }
        any = true;
        start = window.nextSibling;
    }
    const Box box = window.borderSize.extents;
    for (WindowRecord* sibling = start; sibling; sibling = sibling->nextSibling) {
        for (WindowRecord* w = sibling; w;) {
            const bool meets =
                w->state.viewable && TestBoxInRegion(&w->borderSize, &box) != BoxOutside;
            if (meets) {
                MarkWindowForValidation(*w);
                any = true;
            }
            // Descendants are visited when their ancestor meets the box; a sibling that misses it
            // is dropped with its whole subtree.
            w = NextInSubtree(*w, *sibling, meets);
        }
    }
    // The parent's own clip list changes when its children uncover or cover it, so it needs a
    // record as soon as one child has been marked.
    if (any && window.parent) MarkWindowForValidation(*window.parent);
    return any;
}

// The result is null for a window without children.
WindowRecord* LayerWindowOf(WindowRecord& window) {
    return window.firstChild;
}

// Walks the marked windows from `top`, paints what validation left exposed and ends the life of
// their records. Run it after validation and after the bit copies, because the copying code still
// subtracts from the exposed regions.
void DeliverValidationExposures(WindowRecord& top) {
    ScreenRecord& screen = *top.screen;
    for (WindowRecord* w = &top; w;) {
        ValidationRecord* record = w->validation;
        // A window without a record ends the descent there, so a marked window is reached only
        // through marked ancestors. That is why marking includes the parent.
        if (!record) {
            w = NextInSubtree(*w, top, false);
            continue;
        }
        // Suppression drops the painting and nothing else: the records below are still freed, or
        // the next change would find stale ones and keep their old positions.
        if (!suppressWmRedirect) {
            // The border is painted before the exposure of the inside is reported.
            if (RegionHasRects(&record->borderExposed) && screen.procs.PaintBorder) {
                screen.procs.PaintBorder(*w, &record->borderExposed, 1);
            }
            if (RegionHasRects(&record->exposed) && screen.procs.ExposeWindow) {
                screen.procs.ExposeWindow(*w, &record->exposed, nullptr);
            }
        }
        FreeRegionData(&record->exposed);
        FreeRegionData(&record->borderExposed);
        // The record owns savedBorder, whichever operation put it there, so a caller that hands
        // one over must not destroy it.
        if (record->savedBorder) DestroyRegion(record->savedBorder);
        HeapDelete(record);
        // Clearing the pointer is what lets the next operation mark this window afresh.
        w->validation = nullptr;
        w = NextInSubtree(*w, top, true);
    }
}

void ClearUnrealizedClips(WindowRecord& child, WindowRecord& window, bool fromConfigure) {
    // Unless the call comes from a configure, the window at the top of the operation keeps its
    // clips and just its descendants lose theirs.
    if (&child == &window && !fromConfigure) return;
    MakeRegionEmpty(&child.clipList);
    // The hook runs between the two steps: it sees an empty clipList while borderClip still holds
    // the old area.
    if (child.screen->procs.ClipChanged) child.screen->procs.ClipChanged(child, 0, 0);
    MakeRegionEmpty(&child.borderClip);
}

// ---------------------------------------------------------------- save-unders

namespace {

/// One level of the save-under check: the parent, the next child to look at and the
/// region of the save-under windows above it.
struct SaveUnderFrame {
    // The window whose server-side save-under flag is decided once its children have been walked.
    WindowRecord* parent;
    // For the outermost frame this begins at the caller's `first`, for the others at the first
    // child.
    WindowRecord* next;
    // Grows during the walk of this level, as save-under children are added to it.
    Region* region;
    // True when the region is a copy made for this level; a borrowed one belongs to a frame
    // further down the stack or to the caller.
    bool ownsRegion;
    WindowRecord* pendingChild;  // the child whose own subtree is being checked
};

// Sets or drops one window's flag. It is wanted when the window is viewable, someone selects
// exposures on it, and its border box meets a save-under window above. Switching on is announced
// at once and returns false; switching off returns true, which tells the caller that
// CommitSaveUnderChanges has work to do.
bool ConcludeSaveUnder(WindowRecord& parent, Region& region) {
    const bool wanted = parent.state.viewable && (WindowAllEventMasks(parent) & ExposureMask) &&
                        RegionHasRects(&parent.borderSize) &&
                        TestBoxInRegion(&region, &parent.borderSize.extents) != BoxOutside;
    if (wanted) {
        if (!parent.state.serverSaveUnder) {
            parent.state.serverSaveUnder = true;
            if (parent.screen->procs.WindowAttributesChanged) {
                parent.screen->procs.WindowAttributesChanged(parent, BackingStoreBit);
            }
        }
        return false;
    }
    if (parent.state.serverSaveUnder) {
        parent.state.serverSaveUnder = false;
        return true;
    }
    return false;
}

// Depth-first walk with an explicit stack, so a deep window tree does not consume call stack. A
// parent is concluded after its children, when its region also includes their save-unders.
bool CheckSubtreeSaveUnders(WindowRecord& topParent, WindowRecord* first, Region& topRegion) {
    MustSucceedScope mustSucceed;
    bool result = false;
    // Children ahead of `first` are not rechecked, but their save-under areas still lie above the
    // rest and must be in the region.
    for (WindowRecord* child = topParent.firstChild; child && child != first;
         child = child->nextSibling) {
        if (child->state.viewable && child->state.saveUnder) {
            UnionRegions(&topRegion, &topRegion, &child->borderSize);
        }
    }
    std::vector<SaveUnderFrame, HeapAllocator<SaveUnderFrame>> stack;
    stack.push_back({&topParent, first, &topRegion, false, nullptr});
    while (!stack.empty()) {
        // This reference points into the vector and is invalid once push_back reallocates, so
        // everything to be stored in the frame is written before the push.
        SaveUnderFrame& frame = stack.back();
        // Reached when the child's subtree is finished. Adding the child this late keeps it from
        // counting as lying above itself: for A (save-under) followed by B, A is tested without
        // its own area and B with it.
        if (frame.pendingChild) {
            if (frame.pendingChild->state.saveUnder) {
                UnionRegions(frame.region, frame.region, &frame.pendingChild->borderSize);
            }
            frame.pendingChild = nullptr;
        }
        WindowRecord* child = frame.next;
        while (child && !child->state.viewable) child = child->nextSibling;
        if (child) {
            frame.next = child->nextSibling;
            frame.pendingChild = child;
            Region* region = frame.region;
            bool owns = false;
            // A child with children of its own gets a copy, so save-unders found inside it do not
            // leak into the region for its siblings. A childless one adds nothing and can borrow.
            if (child->firstChild) {
                region = CreateRegion(nullptr, 1);
                CopyRegion(region, frame.region);
                owns = true;
            }
            stack.push_back({child, child->firstChild, region, owns, nullptr});
            continue;
        }
        // The frame is copied out because pop_back destroys the element that `frame` refers to.
        SaveUnderFrame done = frame;
        stack.pop_back();
        result |= ConcludeSaveUnder(*done.parent, *done.region);
        if (done.ownsRegion) DestroyRegion(done.region);
    }
    return result;
}

}  // namespace

// Answers true when some window lost its server-side flag.
bool RecheckSaveUnders(WindowRecord& window, WindowRecord* first) {
    if (saveUnderWindowCount == 0 && pendingSaveUnderChange == 0) return false;
    if (!window.parent) return false;
    // The pending change is folded in before the walk. With a count of 1 and a pending -1 the
    // total becomes 0, yet this walk still runs and clears the flags left over; the next call then
    // returns early.
    saveUnderWindowCount += pendingSaveUnderChange;
    pendingSaveUnderChange = 0;
    ScopedRegion region;
    return CheckSubtreeSaveUnders(
        *window.parent, window.state.saveUnder ? first : window.nextSibling, region.region);
}

void CommitSaveUnderChanges(WindowRecord& window, WindowRecord* first) {
    WindowRecord* parent = window.parent;
    if (!parent) return;
    auto check = [](WindowRecord& w) {
        // Picks windows that still have backing storage although neither the server-side flag nor
        // their own backing-store mode asks for it. The hook is told so that it can react to the
        // dropped flag.
        if (!w.state.serverSaveUnder && w.state.backingStore == BackingStoreMode::Never &&
            w.backingStorePrivate && w.screen->procs.WindowAttributesChanged) {
            w.screen->procs.WindowAttributesChanged(w, BackingStoreBit);
        }
    };
    check(*parent);
    // Bounding the walk by the parent rather than by `first` carries it through first's subtree
    // and on to the later siblings. A null `first` leaves just the parent checked.
    for (WindowRecord* w = first; w; w = NextInSubtree(*w, *parent, true)) check(*w);
}

// ---------------------------------------------------------------- moving

void RelocateWindow(WindowRecord& window, int x, int y, WindowRecord* nextSibling,
                    ValidationKind kind) {
    if (window.IsRoot()) return;
    ScreenRecord& screen = *window.screen;
    WindowRecord& parent = *window.parent;
    const bool wasViewable = window.state.viewable;
    const xPoint oldOrigin{window.x, window.y};
    Region* old = nullptr;
    bool any = false;
    bool notOnDesktop = false;
    WindowRecord* layer = &window;
    if (wasViewable) {
        old = CreateRegion(nullptr, 1);
        // Validation rewrites borderClip, so the area visible at the old place is saved first; it
        // later serves as the source of the copy.
        CopyRegion(old, &window.borderClip);
        any = MarkOverlappedSiblings(window, &window, &layer);
        notOnDesktop = !IsBoxVisibleOnDesktop(window, *old);
    }
    const int bw = window.borderWidth;
    // x and y name the outer corner relative to the parent's inside. With parent.x 100, x 10 and a
    // border of 2, originX is 12 and window.x is 112.
    window.originX = Clamp16(x + bw);
    window.originY = Clamp16(y + bw);
    window.x = Clamp16(parent.x + window.originX);
    window.y = Clamp16(parent.y + window.originY);
    // Both regions must follow the new position before the second marking below, which takes its
    // box from borderSize.
    ComputeInsideRegion(window);
    ComputeBorderRegion(window);
    if (screen.procs.WindowMoved) screen.procs.WindowMoved(window, window.x, window.y);
    WindowRecord* firstChanged = RelinkInStack(window, nextSibling);
    // The size is unchanged, so the children are merely carried along by the distance the window
    // moved.
    MoveChildrenByGravity(window, window.x - oldOrigin.x, window.y - oldOrigin.y, 0, 0);

    if (wasViewable) {
        // Second marking, now at the new place and from the first sibling whose stacking changed.
        any |= MarkOverlappedSiblings(window, layer == &window ? firstChanged : layer, nullptr);
        bool saveUnderChanged = false;
        if (SaveUndersEmulated(screen)) saveUnderChanged = RecheckSaveUnders(*layer, firstChanged);
        if (any) {
            screen.procs.ValidateWindowTree(*layer->parent, nullptr, kind);
            // The copy comes after validation, when the new clips are known, and before the
            // exposures are painted, which could overwrite pixels still to be copied.
            if (!frameMoveInProgress && !notOnDesktop && screen.procs.CopyWindowBits) {
                screen.procs.CopyWindowBits(window, oldOrigin, old);
            }
            DestroyRegion(old);
            DeliverValidationExposures(*layer->parent);
        } else {
            DestroyRegion(old);
        }
        AfterValidation(*layer, firstChanged, kind, any, saveUnderChanged);
    }
    if (window.state.realized) PointerWindowMayHaveChanged();
    // When the old area was not visible on the desktop the copy above was skipped, so the host is
    // asked to redraw the window.
    if (notOnDesktop) InvalidateHostArea(window);
}

void MoveAndResizeWindow(WindowRecord& window, int x, int y, unsigned width, unsigned height,
                         WindowRecord* nextSibling) {
    if (window.IsRoot()) return;
    MustSucceedScope mustSucceed;
    ScreenRecord& screen = *window.screen;
    WindowRecord& parent = *window.parent;
    const bool wasViewable = window.state.viewable;
    const int oldX = window.x;
    const int oldY = window.y;
    // The cast makes the difference signed: going from 100 to 80 gives dw = -20, not a huge
    // unsigned number.
    const int dw = static_cast<int>(width) - window.width;
    const int dh = static_cast<int>(height) - window.height;
    const int bw = window.borderWidth;
    const unsigned bitGravity = window.state.bitGravity;

    // One region for each gravity value, in old screen coordinates. Children with equal gravity
    // travel the same distance, so each group can be moved by a single copy.
    std::array<Region*, StaticGravity + 1> gravitate{};
    Region* oldRegion = nullptr;
    Region* oldWinClip = nullptr;
    Region* savedBorder = nullptr;
    bool any = false;
    bool notOnDesktop = false;
    WindowRecord* layer = &window;
    if (wasViewable) {
        oldRegion = CreateRegion(nullptr, 1);
        CopyRegion(oldRegion, &window.winSize);
        notOnDesktop = !IsBoxVisibleOnDesktop(window, *oldRegion);
        for (WindowRecord* child = window.firstChild; child;) {
            WindowRecord* next = child->nextSibling;
            const unsigned g = child->state.windowGravity;
            if (g == UnmapGravity) {
                UnmapXWindow(*child, true);
                any = true;
            } else {
                if (!gravitate[g]) gravitate[g] = CreateRegion(nullptr, 1);
                UnionRegions(gravitate[g], gravitate[g], &child->borderClip);
            }
            child = next;
        }
        any |= MarkOverlappedSiblings(window, &window, &layer);
        if (bitGravity != ForgetGravity) {
            // The window's own visible contents, saved before validation replaces clipList.
            // Without a bit gravity they are discarded and no copy is needed.
            oldWinClip = CreateRegion(nullptr, 1);
            CopyRegion(oldWinClip, &window.clipList);
        }
        const int newX = parent.x + x + bw;
        const int newY = parent.y + y + bw;
        const bool shrunk = dw < 0 || dh < 0;
        const bool moved = newX != oldX || newY != oldY;
        if ((dw || dh) && window.HasBorder()) {
            savedBorder = CreateRegion(nullptr, 1);
            // A bordered window that changes size gets a region in either case, but it stays empty
            // if a pixmap border has moved. After pure growth it holds the whole old borderClip,
            // otherwise just the ring outside the inside area.
            if (window.state.borderIsPixel || !moved) {
                if (shrunk || moved) {
                    SubtractRegions(savedBorder, &window.borderClip, &window.winSize);
                } else {
                    CopyRegion(savedBorder, &window.borderClip);
                }
            }
        }
    }

    window.originX = Clamp16(x + bw);
    window.originY = Clamp16(y + bw);
    window.width = static_cast<std::uint16_t>(width);
    window.height = static_cast<std::uint16_t>(height);
    window.x = Clamp16(parent.x + window.originX);
    window.y = Clamp16(parent.y + window.originY);
    ComputeInsideRegion(window);
    ComputeBorderRegion(window);
    MoveChildrenByGravity(window, window.x - oldX, window.y - oldY, dw, dh);
    if (screen.procs.WindowMoved) screen.procs.WindowMoved(window, window.x, window.y);
    WindowRecord* firstChanged = RelinkInStack(window, nextSibling);

    Region* backingClip = nullptr;
    bool saveUnderChanged = false;
    if (wasViewable) {
        // Taken before validation, while clipList still describes the old visibility;
        // ShiftBackingStore receives it further down.
        if (window.backingStorePrivate) {
            backingClip = CreateRegion(nullptr, 1);
            CopyRegion(backingClip, &window.clipList);
        }
        any |= MarkOverlappedSiblings(window, firstChanged ? firstChanged : layer, nullptr);
        ValidationRecord& record = RecordOf(window);
        record.resized = true;
        // Ownership passes to the record here, and DeliverValidationExposures frees the region.
        record.savedBorder = savedBorder;
        if (SaveUndersEmulated(screen)) saveUnderChanged = RecheckSaveUnders(*layer, firstChanged);
        if (any)
            screen.procs.ValidateWindowTree(*layer->parent, firstChanged, ValidationKind::Other);
        // Starts from the assumption that the entire new inside is exposed; the copy loop then
        // subtracts what it manages to preserve.
        if (window.validation) CopyRegion(&window.validation->exposed, &window.clipList);
    }

    int shiftX = 0;
    int shiftY = 0;
    if (bitGravity != ForgetGravity)
        GravityShift(window, oldX, oldY, dw, dh, bitGravity, shiftX, shiftY);
    Region* backedExposures = nullptr;
    // An unviewable window's backing store is shifted too if its mode is Permanent, which is why
    // this stands outside the viewable branches.
    if (window.backingStorePrivate && screen.procs.ShiftBackingStore &&
        (wasViewable || window.state.backingStore == BackingStoreMode::Permanent)) {
        ScopedRegion empty;
        if (bitGravity == ForgetGravity) {
            backedExposures = screen.procs.ShiftBackingStore(window, 0, 0, nullptr, oldX, oldY);
        } else {
            backedExposures = screen.procs.ShiftBackingStore(
                window, shiftX, shiftY, backingClip ? backingClip : &empty, oldX, oldY);
        }
    }
    if (backingClip) DestroyRegion(backingClip);

    if (wasViewable) {
        if (oldWinClip) {
            // The window's own contents, at their place after the bit gravity.
            OffsetRegion(oldWinClip, shiftX, shiftY);
            IntersectRegions(oldWinClip, oldWinClip, &window.clipList);
            // The groups are copied in ascending order, so higher gravities still have their
            // sources at the old place. Cutting those out of this destination keeps the window's
            // contents from overwriting pixels that a later copy needs.
            for (unsigned g = bitGravity + 1; g <= StaticGravity; ++g) {
                if (gravitate[g]) SubtractRegions(oldWinClip, oldWinClip, gravitate[g]);
            }
            // Back to source coordinates, to match the children's regions it is merged with.
            OffsetRegion(oldWinClip, -shiftX, -shiftY);
            if (!gravitate[bitGravity]) {
                gravitate[bitGravity] = oldWinClip;
            } else {
                UnionRegions(gravitate[bitGravity], gravitate[bitGravity], oldWinClip);
                DestroyRegion(oldWinClip);
            }
            oldWinClip = nullptr;
        }
        if (window.HasBorder()) {
            // Only what lands inside the new inside is worth copying.
            for (unsigned g = 0; g <= StaticGravity; ++g) {
                if (!gravitate[g]) continue;
                int dx = 0;
                int dy = 0;
                GravityShift(window, oldX, oldY, dw, dh, g, dx, dy);
                // The new inside is shifted back to see which source pixels land in it. For a
                // window staying at x 100 and growing from 100 to 130 wide, NorthEastGravity gives
                // dx = 30: the inside 100..230 becomes 70..200, which includes the whole old
                // inside 100..200.
                ScopedRegion landing;
                CopyRegion(&landing, &window.winSize);
                OffsetRegion(&landing, -dx, -dy);
                IntersectRegions(gravitate[g], gravitate[g], &landing);
            }
        }
        Region* copied = nullptr;  // destinations already written
        for (unsigned g = 0; g <= StaticGravity; ++g) {
            Region* region = gravitate[g];
            if (!region) continue;
            int dx = 0;
            int dy = 0;
            GravityShift(window, oldX, oldY, dw, dh, g, dx, dy);
            // oldRegion holds the old pixels that are still intact, so a source overwritten by an
            // earlier group is dropped here.
            IntersectRegions(region, region, oldRegion);
            if (copied) {
                // `copied` is in destination coordinates. It is shifted into this group's source
                // space for the subtraction, so that no destination is written twice, and then
                // shifted back.
                OffsetRegion(copied, -dx, -dy);
                SubtractRegions(region, region, copied);
                OffsetRegion(copied, dx, dy);
            }
            if (dx || dy) {
                // The region moves to the destination, by the copy or by us.
                const xPoint from{static_cast<INT16>(window.x - dx),
                                  static_cast<INT16>(window.y - dy)};
                if (!frameMoveInProgress && !notOnDesktop && screen.procs.CopyWindowBits) {
                    screen.procs.CopyWindowBits(window, from, region);
                } else {
                    OffsetRegion(region, dx, dy);
                    IntersectRegions(region, region, &window.borderClip);
                    // Without a copy the region is emptied, which leaves the area exposed for
                    // repainting. During a frame move it is kept, and the pixels count as
                    // preserved.
                    if (frameMoveInProgress == false)
                        MakeRegionEmpty(region);  // nothing was copied
                }
            }
            // The region now describes the destination, whose old pixels are gone for the groups
            // still to come.
            SubtractRegions(oldRegion, oldRegion, region);
            // Children of this gravity travelled with the copy. Each marked window below them is
            // left exposed in its clip minus the copied part, with the border worked out
            // separately from the inside.
            for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
                if (child->state.windowGravity != g) continue;
                ScopedRegion valid;
                IntersectRegions(&valid, &child->borderClip, region);
                for (WindowRecord* w = child; w;) {
                    ValidationRecord* record = w->validation;
                    if (!record) {
                        w = NextInSubtree(*w, *child, false);
                        continue;
                    }
                    SubtractRegions(&record->exposed, &w->clipList, &valid);
                    SubtractRegions(&record->borderExposed, &w->borderClip, &w->winSize);
                    SubtractRegions(&record->borderExposed, &record->borderExposed, &valid);
                    w = NextInSubtree(*w, *child, true);
                }
            }
            if (g == bitGravity && window.validation) {
                // The window's own contents belong to the bit-gravity group, so that pass alone
                // reduces its exposed area.
                SubtractRegions(&window.validation->exposed, &window.validation->exposed, region);
            }
            if (!copied) {
                // The first region is taken over as the accumulator, later ones are merged and
                // destroyed. Either way the array slot no longer owns anything.
                copied = region;
            } else {
                UnionRegions(copied, copied, region);
                DestroyRegion(region);
            }
            gravitate[g] = nullptr;
        }
        if (copied) DestroyRegion(copied);
        DestroyRegion(oldRegion);
        if (backedExposures && window.validation && screen.procs.ExposeWindow) {
            screen.procs.ExposeWindow(window, &window.validation->exposed, backedExposures);
            // Emptied because the hook has just been given this area; DeliverValidationExposures
            // would otherwise expose it a second time.
            MakeRegionEmpty(&window.validation->exposed);
        }
        if (any) DeliverValidationExposures(*layer->parent);
        AfterValidation(*layer, firstChanged, ValidationKind::Other, any, saveUnderChanged);
    } else if (backedExposures && screen.procs.ExposeWindow) {
        // An unviewable window has no validation exposures, so the hook gets null and the backing
        // store's part alone.
        screen.procs.ExposeWindow(window, nullptr, backedExposures);
    }
    if (backedExposures) DestroyRegion(backedExposures);
    if (window.state.realized) PointerWindowMayHaveChanged();
    if (notOnDesktop) InvalidateHostArea(window);
}

// ---------------------------------------------------------------- shape and border

void ApplyWindowShape(WindowRecord& window) {
    ScreenRecord& screen = *window.screen;
    const bool wasViewable = window.state.viewable;
    bool any = false;
    WindowRecord* layer = &window;
    if (wasViewable) {
        any = MarkOverlappedSiblings(window, &window, &layer);
        if (window.validation && window.HasBorder()) {
            // The old visible border has to be taken before the regions are recomputed for the new
            // shape. A border already saved in the record is destroyed first, as the record owns
            // just one.
            Region* visibleBorder = CreateRegion(nullptr, 1);
            SubtractRegions(visibleBorder, &window.borderClip, &window.winSize);
            if (window.validation->savedBorder) DestroyRegion(window.validation->savedBorder);
            window.validation->savedBorder = visibleBorder;
            window.validation->resized = true;
        }
    }
    ComputeInsideRegion(window);
    ComputeBorderRegion(window);
    // All deltas are zero, since neither position nor size changes with the shape; the call is
    // there to bring the children in line with the new regions.
    MoveChildrenByGravity(window, 0, 0, 0, 0);

    Region* backingClip = nullptr;
    bool saveUnderChanged = false;
    if (wasViewable) {
        if (window.backingStorePrivate) {
            backingClip = CreateRegion(nullptr, 1);
            CopyRegion(backingClip, &window.clipList);
        }
        // Marks again with the new extents, so siblings that the new shape reaches are included as
        // well as those under the old one.
        any |= MarkOverlappedSiblings(window, &window, nullptr);
        if (SaveUndersEmulated(screen)) saveUnderChanged = RecheckSaveUnders(*layer, layer);
        screen.procs.ValidateWindowTree(*layer->parent, nullptr, ValidationKind::Other);
    }
    if (window.backingStorePrivate && screen.procs.ShiftBackingStore &&
        (wasViewable || window.state.backingStore == BackingStoreMode::Permanent)) {
        ScopedRegion empty;
        // The shift is 0, 0 because the contents stay where they are; the call serves to learn
        // which backed parts the new shape exposes.
        Region* exposures = screen.procs.ShiftBackingStore(
            window, 0, 0, backingClip ? backingClip : &empty, window.x, window.y);
        if (exposures) {
            if (screen.procs.ExposeWindow) {
                screen.procs.ExposeWindow(
                    window, window.validation ? &window.validation->exposed : nullptr, exposures);
            }
            // Cleared before the delivery below, so that the area handed over with the backing
            // exposures is not reported twice.
            if (window.validation) MakeRegionEmpty(&window.validation->exposed);
            DestroyRegion(exposures);
        }
    }
    if (backingClip) DestroyRegion(backingClip);
    if (wasViewable) {
        DeliverValidationExposures(*layer->parent);
        AfterValidation(*layer, layer, ValidationKind::Other, any, saveUnderChanged);
    }
    if (window.state.realized) PointerWindowMayHaveChanged();
    // The shape may limit where a confined cursor can go, so the confinement is checked again once
    // the regions are final.
    RecheckCursorConfinement(window);
}

void ResizeWindowBorder(WindowRecord& window, unsigned width) {
    if (window.borderWidth == width) return;
    ScreenRecord& screen = *window.screen;
    // Read before borderWidth is overwritten, as it decides whether there is an old border to
    // save.
    const bool hadBorder = window.HasBorder();
    const bool viewable = window.state.viewable;
    const bool shrinking = width < window.borderWidth;
    bool any = false;
    WindowRecord* layer = &window;
    // A single marking suffices if it uses the larger extents. Going from 4 to 1 these are the old
    // ones, so it happens before ComputeBorderRegion; going from 1 to 4 they are the new ones, so
    // it happens after.
    if (viewable && shrinking) any = MarkOverlappedSiblings(window, &window, &layer);
    window.borderWidth = static_cast<std::uint16_t>(width);
    ComputeBorderRegion(window);
    if (viewable) {
        if (!shrinking) {
            any = MarkOverlappedSiblings(window, &window, &layer);
            if (window.validation && hadBorder) {
                Region* visibleBorder = CreateRegion(nullptr, 1);
                // borderClip has not been validated yet and still describes the old visible
                // border, even though borderSize is already the new one.
                SubtractRegions(visibleBorder, &window.borderClip, &window.winSize);
                window.validation->savedBorder = visibleBorder;
            }
        }
        bool saveUnderChanged = false;
        if (SaveUndersEmulated(screen)) {
            saveUnderChanged = RecheckSaveUnders(*layer, window.nextSibling);
        }
        if (any) {
            screen.procs.ValidateWindowTree(*layer->parent, layer, ValidationKind::Other);
            DeliverValidationExposures(*layer->parent);
        }
        AfterValidation(*layer, window.nextSibling, ValidationKind::Other, any, saveUnderChanged);
    }
    if (window.state.realized) PointerWindowMayHaveChanged();
}

// Overwrites the slots named here and leaves the other screen procedures alone.
void InstallWindowTreeProcedures(ScreenRecord& screen) {
    ScreenProcedures& procs = screen.procs;
    procs.MarkWindowForValidation = MarkWindowForValidation;
    procs.MarkOverlappedSiblings = MarkOverlappedSiblings;
    procs.RecheckSaveUnders = RecheckSaveUnders;
    procs.CommitSaveUnderChanges = CommitSaveUnderChanges;
    procs.RelocateWindow = RelocateWindow;
    procs.MoveAndResizeWindow = MoveAndResizeWindow;
    procs.LayerWindowOf = LayerWindowOf;
    procs.DeliverValidationExposures = DeliverValidationExposures;
    // These operations need no extra step on reparenting, so the slot is explicitly emptied.
    procs.WindowReparented = nullptr;
    procs.ApplyWindowShape = ApplyWindowShape;
    procs.ResizeWindowBorder = ResizeWindowBorder;
    procs.ClearUnrealizedClips = ClearUnrealizedClips;
}
