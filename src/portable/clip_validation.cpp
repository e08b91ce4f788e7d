// Clip validation of the window tree.
#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_map.h"
#include "portable/clip_validation.h"

#include <X11/X.h>

// The span of coordinates that clips are cut to. RecomputeTreeClips, except for a restack, and
// ReexposeTreeRegion intersect the area they hand out with it. Its limits match those of Clamp16.
Region visibleRootRegion{{-32767, -32767, 32767, 32767}, nullptr};

namespace {

constexpr std::uint32_t VisibilityChangeBit = 0x10000;

std::int16_t Clamp16(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32767, 32767));
}

// The screen hook is optional. Callers here change the clip list before they call it, so the hook
// sees the new one.
void ClipChanged(WindowRecord& window, int dx, int dy) {
    if (window.screen->procs.ClipChanged) window.screen->procs.ClipChanged(window, dx, dy);
}

// The new value is stored before the event goes out, and an unchanged value sends nothing.
void SetVisibility(WindowRecord& window, Visibility visibility) {
    const Visibility old = window.state.visibility;
    window.state.visibility = visibility;
    if (old != visibility && (WindowAllEventMasks(window) & VisibilityChangeBit)) {
        DeliverVisibilityNotify(window);
    }
}

// Such a border is a tile lined up with the parent's background, so its pixels depend on where the
// window lies and a move spoils all of it.
bool IsParentRelativeBorder(const WindowRecord& window) {
    return window.HasBorder() && !window.state.borderIsPixel &&
           window.state.backgroundState == BackgroundState::FromParent;
}

// Frees the saved border, the data of both exposure regions and the record itself. Clearing both
// marks makes IsMarkedForValidation answer false afterwards.
void DropValidation(WindowRecord& window) {
    if (window.validation) {
        ValidationRecord* record = window.validation;
        if (record->savedBorder) DestroyRegion(record->savedBorder);
        FreeRegionData(&record->exposed);
        FreeRegionData(&record->borderExposed);
        HeapDelete(record);
        window.validation = nullptr;
    }
    window.beingUnmapped = false;
}

/// The union of the border regions of a set of children, and whether they overlap.
struct ChildUnion {
    Region region{EmptyBox, &EmptyRegionData};
    bool overlap = true;
    ~ChildUnion() { FreeRegionData(&region); }
};

/// Appends the border regions of the children from `first` on that `take` accepts, in
/// the order that makes the append cheap, and normalises.
template <class Take>
void AppendChildren(Region& into, WindowRecord& parent, WindowRecord* first,
                    Region* (*which)(WindowRecord&), Take take, bool* overlap) {
    // Compares the first child with the last to guess how the siblings are laid out. With the
    // first at y 0 and the last at y 50 the list runs downward and is walked forward; otherwise it
    // is walked from the back. `first` must be a child of `parent`: it is dereferenced here, and
    // it is what ends the backward loop.
    const bool forward = first->y < parent.lastChild->y ||
                         (first->y == parent.lastChild->y && first->x < parent.lastChild->x);
    if (forward) {
        for (WindowRecord* child = first; child; child = child->nextSibling) {
            if (take(*child)) AppendRegionRects(&into, which(*child));
        }
    } else {
        for (WindowRecord* child = parent.lastChild;; child = child->prevSibling) {
            if (take(*child)) AppendRegionRects(&into, which(*child));
            if (child == first) break;
        }
    }
    // Appending leaves the rectangles unsorted and possibly overlapping, so the region is not fit
    // for other operations until this call, which also finds the overlap. Callers that don't care
    // pass null.
    bool overlapped = false;
    NormalizeRegion(&into, &overlapped);
    if (overlap) *overlap = overlapped;
}

Region* BorderClipOf(WindowRecord& window) {
    return &window.borderClip;
}
Region* BorderSizeOf(WindowRecord& window) {
    return &window.borderSize;
}

// Compute writes visibility, clips and exposures. Reexpose leaves visibility and clips alone and
// fills in just the exposures.
enum class Pass { Compute, Reexpose };

/// One window of the walk: its universe and where its walk over the children stands.
struct Frame {
    WindowRecord* window;
    // Owned by the frame. BeginWindow destroys it when the short cut applies, otherwise EndWindow
    // does.
    Region* universe;
    WindowRecord* nextChild;
    bool overlap;
    Region* childUnion;
    // Kept because BeginWindow overwrites the window's own value, while EndWindow needs the old
    // one to choose how the exposure is computed.
    Visibility oldVisibility;
    int dx;
    int dy;
};

/// Steps 1-5 of one window: visibility, the move short cut, the border. False when the
/// window is done (the short cut), else the frame is ready for the children.
bool BeginWindow(Frame& frame, Pass pass, ValidationKind kind, const Region* area) {
    // The window must have a validation record; `beingUnmapped` alone is not enough. The distance
    // moved comes from the position stored in that record.
    WindowRecord& w = *frame.window;
    ValidationRecord& record = *w.validation;
    Region* universe = frame.universe;
    frame.dx = w.x - record.oldX;
    frame.dy = w.y - record.oldY;
    frame.oldVisibility = w.state.visibility;
    frame.nextChild = nullptr;
    frame.overlap = true;
    frame.childUnion = nullptr;

    if (pass == Pass::Compute) {
        const Box borderBox = BorderBoxOf(w);
        Visibility visibility = Visibility::FullyObscured;
        switch (TestBoxInRegion(universe, &borderBox)) {
        case BoxInside:
            visibility = Visibility::Unobscured;
            break;
        case BoxPartlyInside:
            visibility = Visibility::PartiallyObscured;
            // A box that is partly covered may still show the whole shape. If the covered part is
            // a corner the shape leaves out, the window counts as unobscured.
            if (const Region* shape = WindowBoundingShape(w)) {
                switch (ShapedWindowIn(*universe, *shape, borderBox, w.x, w.y)) {
                case BoxInside:
                    visibility = Visibility::Unobscured;
                    break;
                case BoxOutside:
                    visibility = Visibility::FullyObscured;
                    break;
                default:
                    break;
                }
            }
            break;
        default:
            break;
        }
        SetVisibility(w, visibility);

        const bool sameVisibility = visibility == frame.oldVisibility;
        // A partly obscured window is left out: after a move a different part of it may be
        // covered, even though its visibility keeps the same value.
        if (kind == ValidationKind::Move && sameVisibility &&
            (visibility == Visibility::Unobscured || visibility == Visibility::FullyObscured)) {
            // Nothing about what is visible changed: the clips just move along.
            for (WindowRecord* child = &w; child;) {
                // A window that is not viewable is passed over together with its subtree.
                if (!child->state.viewable) {
                    child = NextInSubtree(*child, w, false);
                    continue;
                }
                // Descendants moved with the top window, so its distance applies to them too. A
                // fully obscured one has no visible area to shift.
                if (child->state.visibility != Visibility::FullyObscured) {
                    if (frame.dx || frame.dy) {
                        OffsetRegion(&child->borderClip, frame.dx, frame.dy);
                        OffsetRegion(&child->clipList, frame.dx, frame.dy);
                    }
                    child->serialNumber = NextSerialNumber();
                    ClipChanged(*child, frame.dx, frame.dy);
                }
                // The record stays, with empty exposures. A border that takes its pixels from the
                // parent is the exception: all of its visible part, the border clip less the
                // inside of the window, has to be painted again.
                if (child->validation) {
                    MakeRegionEmpty(&child->validation->exposed);
                    if (IsParentRelativeBorder(*child)) {
                        SubtractRegions(&child->validation->borderExposed, &child->borderClip,
                                        &child->winSize);
                    } else {
                        MakeRegionEmpty(&child->validation->borderExposed);
                    }
                }
                child = NextInSubtree(*child, w, true);
            }
            // The walk gave up its universe to this function, so it is freed here, and the caller
            // must not push the frame.
            DestroyRegion(universe);
            frame.universe = nullptr;
            return false;
        }
        // Shifting the old clips to the new position lets the later subtractions find just what is
        // newly visible. A window moved from column 0 to 10 with an old clip of 0 to 50 now
        // compares 10 to 60 with its new universe.
        if (frame.dx || frame.dy) {
            OffsetRegion(&w.borderClip, frame.dx, frame.dy);
            OffsetRegion(&w.clipList, frame.dx, frame.dy);
        }
    }

    MakeRegionEmpty(&record.exposed);
    MakeRegionEmpty(&record.borderExposed);
    if (w.HasBorder()) {
        Region scratch{EmptyBox, &EmptyRegionData};
        // Finds what is newly visible, border included. A saved border clip takes precedence over
        // the current one and is used up here. A re-exposure without one takes the part of the
        // current border clip that lies in the area.
        if (record.savedBorder) {
            SubtractRegions(&scratch, universe, record.savedBorder);
            DestroyRegion(record.savedBorder);
            record.savedBorder = nullptr;
        } else if (pass == Pass::Compute) {
            SubtractRegions(&scratch, universe, &w.borderClip);
        } else {
            IntersectRegions(&scratch, universe, &w.borderClip);
            IntersectRegions(&scratch, &scratch, area);
        }
        const bool moved = frame.dx || frame.dy;
        // When a parent-relative border has moved, everything visible of it is exposed, not just
        // the new part. Subtracting the inside size then leaves border pixels alone.
        const Region* source =
            pass == Pass::Compute && IsParentRelativeBorder(w) && moved ? universe : &scratch;
        SubtractRegions(&record.borderExposed, source, &w.winSize);
        FreeRegionData(&scratch);
        // The order matters: the old border clip has been used by now, and the new one must be
        // copied while the universe still includes the border. After the next line the universe
        // covers just the inside, for the children and the clip list.
        if (pass == Pass::Compute) CopyRegion(&w.borderClip, universe);
        IntersectRegions(universe, universe, &w.winSize);
    } else if (pass == Pass::Compute) {
        CopyRegion(&w.borderClip, universe);
    }

    // Joining the children first shows whether they overlap. If they don't, EndWindow removes them
    // in one subtraction; if they do, the walk removes them one at a time in stacking order.
    if (w.firstChild && w.state.mapped) {
        frame.childUnion = CreateRegion(nullptr, 1);
        bool overlap = true;
        AppendChildren(
            *frame.childUnion, w, w.firstChild, BorderSizeOf,
            [](WindowRecord& child) { return child.state.viewable; }, &overlap);
        frame.overlap = overlap;
        frame.nextChild = w.firstChild;
    }
    return true;
}

/// Steps 7-9 of one window, after its children.
void EndWindow(Frame& frame, Pass pass) {
    WindowRecord& w = *frame.window;
    ValidationRecord& record = *w.validation;
    Region* universe = frame.universe;
    if (frame.childUnion) {
        // With overlapping children the walk has already taken each viewable one out, so the
        // universe is the window's own visible inside in either case.
        if (!frame.overlap) SubtractRegions(universe, universe, frame.childUnion);
        DestroyRegion(frame.childUnion);
        frame.childUnion = nullptr;
    }
    if (pass == Pass::Reexpose) {
        // The caller has already cut the universe to the area, so it can be copied as it is. The
        // clip list keeps its value, and the universe is freed instead of being handed over.
        if (w.state.visibility != Visibility::FullyObscured &&
            w.state.visibility != Visibility::NotViewable) {
            CopyRegion(&record.exposed, universe);
        }
        w.serialNumber = NextSerialNumber();
        DestroyRegion(universe);
        return;
    }
    const Visibility old = frame.oldVisibility;
    const Visibility now = w.state.visibility;
    // A window that showed nothing before has its whole new clip exposed. Otherwise the exposure
    // is the new clip less the old one, already shifted by BeginWindow: from 0 to 50 to 0 to 80
    // exposes 50 to 80. A window now fully obscured keeps the empty region set earlier.
    if (old == Visibility::FullyObscured || old == Visibility::NotViewable) {
        CopyRegion(&record.exposed, universe);
    } else if (now != Visibility::FullyObscured && now != Visibility::NotViewable) {
        SubtractRegions(&record.exposed, universe, &w.clipList);
    }
    // What is about to be covered is the old clip less the new one, so this must come before the
    // swap below.
    if (w.backingStorePrivate && !record.resized && w.screen->procs.SaveObscuredAreas) {
        Region obscured{EmptyBox, &EmptyRegionData};
        SubtractRegions(&obscured, &w.clipList, universe);
        w.screen->procs.SaveObscuredAreas(w, &obscured, frame.dx, frame.dy);
        FreeRegionData(&obscured);
    }
    // The window gets the new clip and the old one is destroyed in its place. The hook runs last,
    // when the clip and serial number are both new.
    std::swap(w.clipList, *universe);
    DestroyRegion(universe);
    w.serialNumber = NextSerialNumber();
    ClipChanged(w, frame.dx, frame.dy);
}

/// The window and its marked descendants, depth first, on a stack of our own.
void WalkMarkedSubtree(WindowRecord& start, Region* universe, Pass pass, ValidationKind kind,
                       const Region* area) {
    // Takes over `universe`. A child is finished, with its own descendants, before its next
    // sibling starts.
    MustSucceedScope mustSucceed;
    std::vector<Frame, HeapAllocator<Frame>> stack;
    Frame first{&start, universe, nullptr, true, nullptr, Visibility::NotViewable, 0, 0};
    if (!BeginWindow(first, pass, kind, area)) return;
    stack.push_back(first);
    while (!stack.empty()) {
        const std::size_t top = stack.size() - 1;
        WindowRecord* descend = nullptr;
        Region* childUniverse = nullptr;
        while (WindowRecord* child = stack[top].nextChild) {
            Frame& frame = stack[top];
            // Moved on before the child is handled, so that the walk resumes at the next sibling
            // after a descent.
            frame.nextChild = child->nextSibling;
            if (child->state.viewable) {
                if (IsMarkedForValidation(*child) && child->validation) {
                    childUniverse = CreateRegion(nullptr, 1);
                    // The child's share must be cut out before the subtraction below removes its
                    // area from the parent's universe.
                    IntersectRegions(childUniverse, frame.universe, &child->borderSize);
                    if (pass == Pass::Reexpose)
                        IntersectRegions(childUniverse, childUniverse, area);
                    descend = child;
                } else if (pass == Pass::Compute &&
                           child->state.visibility == Visibility::NotViewable) {
                    // An unmarked child that has just become viewable gets no clips here; its
                    // subtree merely leaves the not-viewable state.
                    MarkTreeObscured(*child);
                }
                // Viewable children take their area away even when unmarked, since they cover the
                // siblings after them and the parent.
                if (frame.overlap)
                    SubtractRegions(frame.universe, frame.universe, &child->borderSize);
                if (descend) break;
            } else if (IsMarkedForValidation(*child)) {
                // A marked child that is no longer viewable loses its clips. The hook runs while
                // the border clip still has its old value.
                if (pass == Pass::Compute) {
                    MakeRegionEmpty(&child->clipList);
                    ClipChanged(*child, 0, 0);
                    MakeRegionEmpty(&child->borderClip);
                }
                DropValidation(*child);
            }
        }
        if (descend) {
            Frame next{descend, childUniverse,           nullptr, true,
                       nullptr, Visibility::NotViewable, 0,       0};
            // False means that the short cut finished the child and freed its universe, so nothing
            // is pushed. The push may move the stack's storage, which is why no reference to a
            // frame is held across it.
            if (BeginWindow(next, pass, kind, area)) stack.push_back(next);
            continue;
        }
        Frame done = stack.back();
        stack.pop_back();
        EndWindow(done, pass);
    }
}

/// What RecomputeTreeClips and ReexposeTreeRegion share: the marked children of a parent.
Region* CollectMarkedChildren(WindowRecord& parent, WindowRecord* first, int& viewableCount) {
    // Adds up what the marked children showed before, including those no longer viewable, whose
    // area is thereby given back. `first` must not be null.
    Region* total = CreateRegion(nullptr, 1);
    viewableCount = 0;
    for (WindowRecord* child = first; child; child = child->nextSibling) {
        if (IsMarkedForValidation(*child) && child->state.viewable) ++viewableCount;
    }
    AppendChildren(
        *total, parent, first, BorderClipOf,
        [](WindowRecord& child) { return IsMarkedForValidation(child); }, nullptr);
    return total;
}

// Unviewable and unmarked children don't count. When the answer is false, `childUnion` can be
// subtracted in one go.
bool MarkedChildrenOverlap(WindowRecord& parent, WindowRecord* first, Region& childUnion) {
    bool overlap = true;
    AppendChildren(
        childUnion, parent, first, BorderSizeOf,
        [](WindowRecord& child) { return IsMarkedForValidation(child) && child.state.viewable; },
        &overlap);
    return overlap;
}

}  // namespace

// A window being unmapped may have no record, so a true answer does not allow `validation` to be
// dereferenced.
bool IsMarkedForValidation(const WindowRecord& window) {
    return window.validation != nullptr || window.beingUnmapped;
}

Box BorderBoxOf(const WindowRecord& window) {
    // The sums are made in int and then clamped. With x 10, width 100 and border 2 the box runs
    // from 8 to 112; with x 32000 and width 1000 the right side becomes 32767.
    const int bw = window.borderWidth;
    return Box{Clamp16(window.x - bw), Clamp16(window.y - bw),
               Clamp16(window.x + window.width + bw), Clamp16(window.y + window.height + bw)};
}

BoxInRegion ShapedWindowIn(const Region& universe, const Region& boundingShape,
                           const Box& borderBox, int x, int y) {
    // Stops as soon as both kinds have been seen. A shape without rectangles counts as outside.
    bool someIn = false;
    bool someOut = false;
    for (const Box& shapeBox : boundingShape.Rects()) {
        Box box{Clamp16(std::max<int>(shapeBox.x1 + x, borderBox.x1)),
                Clamp16(std::max<int>(shapeBox.y1 + y, borderBox.y1)),
                Clamp16(std::min<int>(shapeBox.x2 + x, borderBox.x2)),
                Clamp16(std::min<int>(shapeBox.y2 + y, borderBox.y2))};
        // A shape rectangle beyond the border box comes out reversed and is collapsed to no size.
        // One from 50 to 60 against a box ending at 40 gives 50 to 40, then 50 to 50.
        if (box.x1 > box.x2) box.x2 = box.x1;
        if (box.y1 > box.y2) box.y2 = box.y1;
        switch (TestBoxInRegion(&universe, &box)) {
        case BoxInside:
            if (someOut) return BoxPartlyInside;
            someIn = true;
            break;
        case BoxPartlyInside:
            return BoxPartlyInside;
        default:
            if (someIn) return BoxPartlyInside;
            someOut = true;
            break;
        }
    }
    return someIn ? BoxInside : BoxOutside;
}

void MarkTreeObscured(WindowRecord& top) {
    for (WindowRecord* window = &top; window;) {
        if (!window->state.viewable) {
            window = NextInSubtree(*window, top, false);
            continue;
        }
        SetVisibility(*window, Visibility::FullyObscured);
        window = NextInSubtree(*window, top, true);
    }
}

// `universe` must be a region from CreateRegion that the caller no longer uses: the walk destroys
// it on either way out. The window needs a validation record.
void ComputeWindowClips(WindowRecord& window, ScreenRecord&, Region* universe,
                        ValidationKind kind) {
    WalkMarkedSubtree(window, universe, Pass::Compute, kind, nullptr);
}

// `universe` must already be cut to `area`, as the window's exposure is copied from what is left
// of it.
void ReexposeWindowRegion(WindowRecord& window, ScreenRecord&, Region* universe,
                          ValidationKind kind, const Region& area) {
    WalkMarkedSubtree(window, universe, Pass::Reexpose, kind, &area);
}

int RecomputeTreeClips(WindowRecord& parent, WindowRecord* first, ValidationKind kind) {
    MustSucceedScope mustSucceed;
    if (!first) first = parent.firstChild;
    ScreenRecord& screen = *parent.screen;
    int viewableCount = 0;
    Region* total =
        first ? CollectMarkedChildren(parent, first, viewableCount) : CreateRegion(nullptr, 1);

    bool overlap = true;
    Region childUnion{EmptyBox, &EmptyRegionData};
    // A restack just shares out anew what the marked children showed before, so the parent's clip
    // list stays out of it. Other changes can trade area with the parent. With a restack or a
    // single viewable child `overlap` stays true and children are subtracted one by one.
    if (kind != ValidationKind::Restack) {
        UnionRegions(total, total, &parent.clipList);
        IntersectRegions(total, total, &visibleRootRegion);
        if (viewableCount > 1) overlap = MarkedChildrenOverlap(parent, first, childUnion);
    }
    for (WindowRecord* child = first; child; child = child->nextSibling) {
        if (child->state.viewable) {
            if (child->validation) {
                Region* universe = CreateRegion(nullptr, 1);
                // Earlier siblings are served first. With a total of 0 to 100 and children at 0 to
                // 60 and 40 to 100, the first gets 0 to 60 and the second 60 to 100.
                IntersectRegions(universe, total, &child->borderSize);
                ComputeWindowClips(*child, screen, universe, kind);
                if (overlap) SubtractRegions(total, total, &child->borderSize);
            } else if (child->state.visibility == Visibility::NotViewable) {
                MarkTreeObscured(*child);
            }
        } else if (IsMarkedForValidation(*child)) {
            MakeRegionEmpty(&child->clipList);
            ClipChanged(*child, 0, 0);
            MakeRegionEmpty(&child->borderClip);
            DropValidation(*child);
        }
    }
    if (!overlap) SubtractRegions(total, total, &childUnion);
    FreeRegionData(&childUnion);

    if (parent.validation) {
        MakeRegionEmpty(&parent.validation->exposed);
        MakeRegionEmpty(&parent.validation->borderExposed);
    }
    if (kind != ValidationKind::Restack) {
        // Mapping children can only cover the parent, so its exposure stays empty. For other kinds
        // it is the new clip less the old.
        if (kind != ValidationKind::Map && parent.validation) {
            SubtractRegions(&parent.validation->exposed, total, &parent.clipList);
        }
        // Needs the parent's old clip list, so it comes before the swap.
        if (parent.backingStorePrivate && screen.procs.SaveObscuredAreas) {
            Region obscured{EmptyBox, &EmptyRegionData};
            SubtractRegions(&obscured, &parent.clipList, total);
            screen.procs.SaveObscuredAreas(parent, &obscured, 0, 0);
            FreeRegionData(&obscured);
        }
        std::swap(parent.clipList, *total);
        parent.serialNumber = NextSerialNumber();
    }
    DestroyRegion(total);
    ClipChanged(parent, 0, 0);
    return 1;
}

int ReexposeTreeRegion(WindowRecord& parent, WindowRecord* first, ValidationKind kind,
                       const Region& area, bool exposeBorder) {
    MustSucceedScope mustSucceed;
    if (!first) first = parent.firstChild;
    ScreenRecord& screen = *parent.screen;
    int viewableCount = 0;
    Region* total =
        first ? CollectMarkedChildren(parent, first, viewableCount) : CreateRegion(nullptr, 1);
    UnionRegions(total, total, &parent.clipList);
    IntersectRegions(total, total, &visibleRootRegion);
    bool overlap = true;
    Region childUnion{EmptyBox, &EmptyRegionData};
    if (viewableCount > 1) overlap = MarkedChildrenOverlap(parent, first, childUnion);
    for (WindowRecord* child = first; child; child = child->nextSibling) {
        // The universe is limited to the area, but the total loses the child's full size, because
        // later siblings are covered by it in the same way.
        if (child->state.viewable && child->validation) {
            Region* universe = CreateRegion(nullptr, 1);
            IntersectRegions(universe, total, &child->borderSize);
            IntersectRegions(universe, universe, &area);
            ReexposeWindowRegion(*child, screen, universe, kind, area);
            if (overlap) SubtractRegions(total, total, &child->borderSize);
        } else if (!child->state.viewable && IsMarkedForValidation(*child)) {
            // The marks are dropped without touching the clips, unlike in RecomputeTreeClips.
            DropValidation(*child);
        }
    }
    if (!overlap) SubtractRegions(total, total, &childUnion);
    FreeRegionData(&childUnion);
    if (parent.validation) {
        // With the children taken out, the total is the parent's visible inside.
        IntersectRegions(&parent.validation->exposed, total, &area);
        MakeRegionEmpty(&parent.validation->borderExposed);
        // The parent's border is its border clip less its inside, and is exposed just when the
        // caller asks for it.
        if (exposeBorder && parent.HasBorder()) {
            IntersectRegions(&parent.validation->borderExposed, &parent.borderClip, &area);
            SubtractRegions(&parent.validation->borderExposed, &parent.validation->borderExposed,
                            &parent.winSize);
        }
    }
    DestroyRegion(total);
    parent.serialNumber = NextSerialNumber();
    return 1;
}
