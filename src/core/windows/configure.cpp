// ConfigureWindow, stacking, circulation, gravity and reparenting.
#include <algorithm>

#include "base/settings.h"
#include "core/client.h"
#include "core/events.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_config.h"
#include "core/window_map.h"
#include "core/window_peers.h"

#include <X11/X.h>

namespace {

// Saturates instead of wrapping, so 40000 becomes 32767 and a far-off window stays on its own side
// of the screen. The lower bound is -32767, which keeps the range symmetric.
std::int16_t Clamp16(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32767, 32767));
}

// The sums are made in int and each edge is clamped on its own: x 32700 with width 200 gives the
// edges 32700 and 32767. The far edges are exclusive.
Box OuterBox(int x, int y, int width, int height) {
    return Box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
}

// The window's x and y are the inside corner on the screen, so the border is added on both sides.
// With x 100, border 2 and width 50 the box runs from 98 to 152.
Box OuterBoxOf(const WindowRecord& window) {
    const int bw = window.borderWidth;
    return OuterBox(window.x - bw, window.y - bw, window.width + 2 * bw, window.height + 2 * bw);
}

// The comparisons are strict, so boxes that only share an edge, such as 0 to 10 and 10 to 20, do
// not meet.
bool BoxesMeet(const Box& a, const Box& b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

/// The outer rectangle cut by the bounding shape, placed with the inside corner at
/// (box corner + border width).
void BoundingRegion(const WindowRecord& window, const Box& box, Region& region) {
    ResetRegionToBox(&region, &box);
    if (const Region* shape = WindowBoundingShape(window)) {
        // The shape is moved in a copy, since the window's own shape region must stay relative to
        // its inside corner.
        Region placed{EmptyBox, &EmptyRegionData};
        CopyRegion(&placed, shape);
        OffsetRegion(&placed, box.x1 + window.borderWidth, box.y1 + window.borderWidth);
        IntersectRegions(&region, &region, &placed);
        FreeRegionData(&placed);
    }
}

/// Two windows overlap when their outer rectangles do and, with a shape, their shapes do.
bool WindowsOverlap(const WindowRecord& a, const Box& boxA, const WindowRecord& b) {
    const Box boxB = OuterBoxOf(b);
    if (!BoxesMeet(boxA, boxB)) return false;
    if (!WindowBoundingShape(a) && !WindowBoundingShape(b)) return true;
    Region regionA{EmptyBox, &EmptyRegionData};
    Region regionB{EmptyBox, &EmptyRegionData};
    BoundingRegion(a, boxA, regionA);
    BoundingRegion(b, boxB, regionB);
    IntersectRegions(&regionA, &regionA, &regionB);
    const bool meet = RegionHasRects(&regionA);
    FreeRegionData(&regionA);
    FreeRegionData(&regionB);
    return meet;
}

// Walks down the stack from first and stops at the window itself, so only siblings above it count.
// When the window is first, the loop body never runs and the answer is false.
bool AnyMappedAboveOverlaps(const WindowRecord& window, const Box& box, WindowRecord* first) {
    for (WindowRecord* s = first; s && s != &window; s = s->nextSibling) {
        if (s->state.mapped && WindowsOverlap(window, box, *s)) return true;
    }
    return false;
}

bool AnyMappedBelowOverlaps(const WindowRecord& window, const Box& box) {
    for (WindowRecord* s = window.nextSibling; s; s = s->nextSibling) {
        if (s->state.mapped && WindowsOverlap(window, box, *s)) return true;
    }
    return false;
}

/// Whether `sibling` lies above `window` in their parent's stack.
bool IsAbove(const WindowRecord& sibling, const WindowRecord& window) {
    for (const WindowRecord* s = window.parent->firstChild; s; s = s->nextSibling) {
        if (s == &sibling) return true;
        if (s == &window) return false;
    }
    return false;
}

bool Selects(const WindowRecord& window, std::uint32_t mask) {
    return (WindowAllEventMasks(window) & mask) != 0;
}

}  // namespace

// The x and y are the outer corner on the screen, and width and height include the border, because
// the box is compared with the siblings' border regions. Nothing is relinked here; the answer is
// meant for RelinkInStack. Answering the current next sibling means the stack stays as it is.
WindowRecord* ChooseStackPosition(WindowRecord& window, WindowRecord* sibling, int x, int y,
                                  int width, int height, int stackMode) {
    WindowRecord& parent = *window.parent;
    WindowRecord* first = FirstChildBelowSaver(parent);
    // An only child has nowhere to go, and nullptr is already its next sibling.
    if (parent.firstChild == &window && parent.lastChild == &window) return nullptr;
    const Box box = OuterBox(x, y, width, height);
    WindowRecord* inPlace = window.nextSibling;
    const auto meets = [&](const WindowRecord& s) {
        return TestBoxInRegion(&s.borderSize, &box) != BoxOutside;
    };
    switch (stackMode) {
    case Above:
        if (sibling) return sibling;
        // A window that is already on top cannot be put in front of itself, so its present next
        // sibling is answered and nothing changes.
        return &window == first ? window.nextSibling : first;
    case Below:
        if (!sibling) return nullptr;
        // With A, B, C from the top, moving B below A would find B itself after A. The answer is
        // then C, which already follows B, so the order stays.
        return sibling->nextSibling == &window ? window.nextSibling : sibling->nextSibling;
    default:
        break;
    }
    // The three conditional modes depend on one window hiding another, so an unmapped window or
    // sibling leaves the stack alone unless cfgR3Bugs is set.
    if (!cfgR3Bugs && (!window.state.mapped || (sibling && !sibling->state.mapped))) return inPlace;
    switch (stackMode) {
    case TopIf:
        // The window goes up only when the named sibling is above it and touches its new box;
        // without a sibling, any mapped window above that overlaps is enough.
        if (sibling) return IsAbove(*sibling, window) && meets(*sibling) ? first : inPlace;
        return AnyMappedAboveOverlaps(window, box, first) ? first : inPlace;
    case BottomIf:
        // The mirror of TopIf: the window goes to the bottom when it covers the named sibling or,
        // without one, any mapped window below it.
        if (sibling) return !IsAbove(*sibling, window) && meets(*sibling) ? nullptr : inPlace;
        return AnyMappedBelowOverlaps(window, box) ? nullptr : inPlace;
    case Opposite:
        if (sibling) {
            if (!meets(*sibling)) return inPlace;
            return IsAbove(*sibling, window) ? first : nullptr;
        }
        // Being covered is checked before covering, so a window that has overlaps on both sides is
        // raised, not lowered.
        if (AnyMappedAboveOverlaps(window, box, first)) return first;
        if (AnyMappedBelowOverlaps(window, box)) return nullptr;
        return inPlace;
    default:
        return inPlace;
    }
}

// Puts the window in front of next, or at the bottom when next is null; next must be a child of
// the same parent. The answer tells ApplyStackChange where to start, since siblings above it keep
// their order.
WindowRecord* RelinkInStack(WindowRecord& window, WindowRecord* next) {
    if (window.nextSibling == next || next == &window) return &window;
    WindowRecord& parent = *window.parent;
    // The old neighbour and the end positions are read before the unlink, because they decide the
    // answer and the unlink changes the lists.
    WindowRecord* oldNext = window.nextSibling;
    const bool wasFirst = parent.firstChild == &window;
    const bool wasLast = parent.lastChild == &window;
    UnlinkFromParent(window);
    window.parent = &parent;
    if (!next) {
        window.prevSibling = parent.lastChild;
        if (parent.lastChild) {
            parent.lastChild->nextSibling = &window;
        } else {
            parent.firstChild = &window;
        }
        parent.lastChild = &window;
        // The window left its place for the bottom, so the first change is the sibling that
        // followed it. That sibling exists, as a window already at the bottom returned at the
        // start.
        return oldNext;
    }
    window.nextSibling = next;
    window.prevSibling = next->prevSibling;
    if (next->prevSibling) {
        next->prevSibling->nextSibling = &window;
    } else {
        parent.firstChild = &window;
    }
    next->prevSibling = &window;
    if (parent.firstChild == &window) return &window;
    // The former top window moved down, so the sibling that followed it is now the highest.
    if (wasFirst) return oldNext;
    // A window that was at the bottom can only have moved up, so it is itself the highest change.
    if (wasLast) return &window;
    // Both places are inside the stack, so the first of the two met from the top wins. Moving B
    // before D in A, B, C, D gives A, C, B, D and the answer C; moving C before B gives A, C, B, D
    // and the answer C again.
    for (WindowRecord* w = parent.firstChild; w; w = w->nextSibling) {
        if (w == &window || w == oldNext) return w;
    }
    return &window;
}

// The links change for any window with siblings, but marking and validation run only when it was
// viewable. The order matters: the windows are marked after the relink, then validated, then
// exposed, and the save-under changes are committed after that.
void ApplyStackChange(WindowRecord& window, WindowRecord* next, ValidationKind kind) {
    if (window.IsRoot()) return;
    ScreenRecord& screen = *window.screen;
    const bool wasViewable = window.state.viewable;
    WindowRecord* firstChange = RelinkInStack(window, next);
    if (wasViewable) {
        WindowRecord* layer = &window;
        const bool any = screen.procs.MarkOverlappedSiblings(window, firstChange, &layer);
        // Marking may pick another window as the layer to work on. The walk then has to start from
        // that layer, and its parent is the one validated.
        if (layer != &window) firstChange = layer;
        bool saveUnderChanged = false;
        if (screen.saveUnderSupport == EmulatedSaveUnders) {
            saveUnderChanged = screen.procs.RecheckSaveUnders(*layer, firstChange);
        }
        if (any) {
            screen.procs.ValidateWindowTree(*layer->parent, firstChange, kind);
            screen.procs.DeliverValidationExposures(*layer->parent);
        }
        if (saveUnderChanged) screen.procs.CommitSaveUnderChanges(*layer, firstChange);
        if (any && screen.procs.AfterTreeValidation) {
            screen.procs.AfterTreeValidation(*layer->parent, firstChange, kind);
        }
    }
    // Another window may now be under the pointer even though the pointer did not move.
    if (window.state.realized) PointerWindowMayHaveChanged();
}

// Works in stages: read and check the values, offer the request to a window manager, offer a new
// size to a ResizeRedirect selector, stop if nothing changes, send ConfigureNotify, then apply.
// Until the last stage the new geometry lives only in locals, so an early return leaves the window
// as it was.
XError ReconfigureWindow(WindowRecord& window, std::uint32_t mask,
                         std::span<const std::uint32_t> values, ClientRecord& client) {
    if (window.IsInputOnly() && (mask & ConfigureBorderWidthBit)) return XError::Match;
    if ((mask & ConfigureSiblingBit) && !(mask & ConfigureStackModeBit)) return XError::Match;

    enum class Action { Move, Resize, Restack } action = Action::Restack;
    const int oldBorder = window.borderWidth;
    // The origin is the inside corner relative to the parent, while requests name the outer
    // corner. An origin of 12 with border 2 gives x 10. The root has no parent, so its own
    // position is used.
    int x = window.parent ? window.originX - oldBorder : window.x;
    int y = window.parent ? window.originY - oldBorder : window.y;
    const int beforeX = x;
    const int beforeY = y;
    unsigned width = window.width;
    unsigned height = window.height;
    unsigned borderWidth = window.borderWidth;
    std::size_t next = 0;
    // Values are packed in the order of the mask bits, so the calls below must keep the order x,
    // y, width, height, border width, sibling, stack mode. A list that runs out yields 0.
    auto take = [&]() -> std::uint32_t { return next < values.size() ? values[next++] : 0; };

    constexpr std::uint32_t positionBits = ConfigureXBit | ConfigureYBit;
    constexpr std::uint32_t sizeBits = ConfigureWidthBit | ConfigureHeightBit;
    if (mask & (positionBits | sizeBits)) {
        // The cast to 16 bits restores the sign of the position: 0xFFFB becomes -5. Sizes are
        // unsigned and are cut to 16 bits in the same way.
        if (mask & ConfigureXBit) x = static_cast<std::int16_t>(take());
        if (mask & ConfigureYBit) y = static_cast<std::int16_t>(take());
        if (mask & sizeBits) {
            if (mask & ConfigureWidthBit) width = static_cast<std::uint16_t>(take());
            if (mask & ConfigureHeightBit) height = static_cast<std::uint16_t>(take());
            if (width == 0 || height == 0) return client.Reject(XError::Value, 0);
            action = Action::Resize;
        } else {
            action = Action::Move;
        }
    }
    WindowRecord* sibling = nullptr;
    int stackMode = Above;
    if (mask & ConfigureBorderWidthBit) borderWidth = static_cast<std::uint16_t>(take());
    if (mask & ConfigureSiblingBit) {
        const ResourceId id = take();
        sibling = LookupWindowForClient(id, client);
        if (!sibling) return client.Reject(XError::Window, id);
        // Stacking is relative only to another child of the same parent, so the window itself is
        // refused too.
        if (sibling->parent != window.parent || sibling == &window) return XError::Match;
    }
    if (mask & ConfigureStackModeBit) {
        const std::uint32_t value = take();
        if (value > Opposite) return client.Reject(XError::Value, value);
        stackMode = static_cast<int>(value);
    }
    if (mask & ~0x7Fu) return client.Reject(XError::Value, mask);
    // For the root the request is checked but has no effect. Past this point the window has a
    // parent, which the code below relies on.
    if (window.IsRoot()) return client.exceptionCode;

    WindowRecord& parent = *window.parent;
    // Without a stack mode this stays the current next sibling, so the move and resize calls below
    // keep the stacking.
    WindowRecord* nextSibling = window.nextSibling;
    if (mask & ConfigureStackModeBit) {
        nextSibling = ChooseStackPosition(window, sibling, parent.x + x, parent.y + y,
                                          static_cast<int>(width + 2 * borderWidth),
                                          static_cast<int>(height + 2 * borderWidth), stackMode);
    }

    const bool managed = IsManagedTopLevel(window);
    // The local window manager's own changes are never redirected back to it.
    const bool redirected = !window.state.overrideRedirect && !suppressWmRedirect &&
                            Selects(parent, SubstructureRedirectMask);
    if (redirected || managed) {
        WireEvent event{};
        event.u.u.type = ConfigureRequest;
        event.u.u.detail = static_cast<BYTE>(stackMode);
        event.u.configureRequest.parent = parent.id;
        event.u.configureRequest.window = window.id;
        event.u.configureRequest.sibling = sibling ? sibling->id : None;
        event.u.configureRequest.x = static_cast<INT16>(x);
        event.u.configureRequest.y = static_cast<INT16>(y);
        event.u.configureRequest.width = static_cast<CARD16>(width);
        event.u.configureRequest.height = static_cast<CARD16>(height);
        event.u.configureRequest.borderWidth = static_cast<CARD16>(borderWidth);
        event.u.configureRequest.valueMask = static_cast<CARD16>(mask);
        // A managed top-level window hands the whole request to ProcessWmEvent and ends here, with
        // nothing applied by this call.
        if (managed) {
            ProcessWmEvent(event);
            return client.exceptionCode;
        }
        // Only a Redirected answer ends the request; otherwise the change goes on as if nobody had
        // asked to intercept it.
        if (DeliverToFirstSelector(parent, {&event, 1}, SubstructureRedirectMask, &client) ==
            static_cast<int>(RedirectResult::Redirected)) {
            return client.exceptionCode;
        }
    }

    if (action == Action::Resize && (width != window.width || height != window.height) &&
        Selects(window, ResizeRedirectMask)) {
        WireEvent event{};
        event.u.u.type = ResizeRequest;
        event.u.resizeRequest.window = window.id;
        event.u.resizeRequest.width = static_cast<CARD16>(width);
        event.u.resizeRequest.height = static_cast<CARD16>(height);
        if (DeliverToFirstSelector(window, {&event, 1}, ResizeRedirectMask, &client) ==
            static_cast<int>(RedirectResult::Redirected)) {
            // The new size is dropped, but the rest of the request still counts. A mask with x and
            // width goes on as a plain move, and one with only sizes ends here.
            width = window.width;
            height = window.height;
            if (mask & positionBits) {
                action = Action::Move;
            } else if (mask & (ConfigureStackModeBit | ConfigureBorderWidthBit)) {
                action = Action::Restack;
            } else {
                return client.exceptionCode;
            }
        }
    }

    // A request that names a size counts as a change even when the size is the same; position,
    // border and stacking count only when they differ.
    const bool changes =
        action == Action::Resize || ((mask & ConfigureXBit) && x != beforeX) ||
        ((mask & ConfigureYBit) && y != beforeY) ||
        ((mask & ConfigureBorderWidthBit) && borderWidth != static_cast<unsigned>(oldBorder)) ||
        ((mask & ConfigureStackModeBit) && nextSibling != window.nextSibling);
    if (!changes) return client.exceptionCode;

    // The event goes out before the window is touched, so it is filled from the new values in the
    // locals. The sibling reported is the one that will lie directly below the window.
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        WireEvent event{};
        event.u.u.type = ConfigureNotify;
        event.u.configureNotify.window = window.id;
        event.u.configureNotify.aboveSibling = nextSibling ? nextSibling->id : None;
        event.u.configureNotify.x = static_cast<INT16>(x);
        event.u.configureNotify.y = static_cast<INT16>(y);
        event.u.configureNotify.width = static_cast<CARD16>(width);
        event.u.configureNotify.height = static_cast<CARD16>(height);
        event.u.configureNotify.borderWidth = static_cast<CARD16>(borderWidth);
        event.u.configureNotify.override = window.state.overrideRedirect;
        DeliverWindowEvents(window, {&event, 1}, nullptr);
    }

    ScreenRecord& screen = *window.screen;
    bool reborder = false;
    if (mask & ConfigureBorderWidthBit) {
        // Only the border, and perhaps the stacking, was asked for. The outer corner stays put, so
        // the inside corner shifts with the border width and the window has to be handled as
        // moved.
        if (action == Action::Restack) {
            window.borderWidth = static_cast<std::uint16_t>(borderWidth);
            // Because the action becomes Move, RelocateWindow below also takes care of any
            // restacking.
            action = Action::Move;
        } else if (action == Action::Move &&
                   beforeX + oldBorder == x + static_cast<int>(borderWidth) &&
                   beforeY + oldBorder == y + static_cast<int>(borderWidth)) {
            reborder = true;
            screen.procs.ResizeWindowBorder(window, borderWidth);
        } else {
            // Stored before the screen procedures run, as the width is not among the arguments
            // they get.
            window.borderWidth = static_cast<std::uint16_t>(borderWidth);
        }
    }
    if (action == Action::Move && !reborder) {
        screen.procs.RelocateWindow(
            window, x, y, nextSibling,
            (mask & ConfigureBorderWidthBit) ? ValidationKind::Other : ValidationKind::Move);
    } else if (action == Action::Resize) {
        screen.procs.MoveAndResizeWindow(window, x, y, width, height, nextSibling);
    } else if (mask & ConfigureStackModeBit) {
        ApplyStackChange(window, nextSibling, ValidationKind::Other);
    }
    if (action != Action::Restack) RecheckCursorConfinement(window);
    return client.exceptionCode;
}

// Finds one mapped child that is hidden or hides another and sends it to the other end of the
// stack. If only A and C overlap in A, B, C, RaiseLowest picks C and gives C, A, B, while
// LowerHighest picks A and gives B, C, A.
XError CirculateChildren(WindowRecord& parent, int direction, ClientRecord& client) {
    WindowRecord* first = FirstChildBelowSaver(parent);
    WindowRecord* found = nullptr;
    if (direction == RaiseLowest) {
        for (WindowRecord* c = parent.lastChild; c; c = c->prevSibling) {
            if (c->state.mapped && AnyMappedAboveOverlaps(*c, OuterBoxOf(*c), first)) {
                found = c;
                break;
            }
            // The walk up ends at the first child below the saver, so windows above that are not
            // circulated.
            if (c == first) break;
        }
    } else {
        for (WindowRecord* c = first; c; c = c->nextSibling) {
            if (c->state.mapped && AnyMappedBelowOverlaps(*c, OuterBoxOf(*c))) {
                found = c;
                break;
            }
        }
    }
    // With no overlap there is nothing to circulate, and no event is sent.
    if (!found) return client.exceptionCode;

    WireEvent event{};
    // One event body serves both the request and the notify; only the type changes between them.
    event.u.circulate.event = parent.id;
    event.u.circulate.window = found->id;
    event.u.circulate.parent = parent.id;
    event.u.circulate.place = direction == RaiseLowest ? PlaceOnTop : PlaceOnBottom;
    if (Selects(parent, SubstructureRedirectMask)) {
        event.u.u.type = CirculateRequest;
        if (DeliverToFirstSelector(parent, {&event, 1}, SubstructureRedirectMask, &client) ==
            static_cast<int>(RedirectResult::Redirected)) {
            return client.exceptionCode;
        }
    }
    event.u.u.type = CirculateNotify;
    DeliverWindowEvents(*found, {&event, 1}, nullptr);
    // Runs after the notify, and a null next sibling sends the child to the bottom.
    ApplyStackChange(*found, direction == RaiseLowest ? first : nullptr, ValidationKind::Restack);
    return client.exceptionCode;
}

// Here dw and dh are the parent's growth, negative when it shrinks. If the parent grows from 100
// to 150, a child at x 20 goes to 70 with an east gravity and to 45 with a centred one. Halves
// round toward zero, so 5 gives 2 and -5 gives -2.
void ApplyGravity(int x, int y, int oldX, int oldY, int dw, int dh, unsigned gravity, int& outX,
                  int& outY) {
    switch (gravity) {
    case NorthGravity:
        outX = x + dw / 2;
        outY = y;
        break;
    case NorthEastGravity:
        outX = x + dw;
        outY = y;
        break;
    case WestGravity:
        outX = x;
        outY = y + dh / 2;
        break;
    case CenterGravity:
        outX = x + dw / 2;
        outY = y + dh / 2;
        break;
    case EastGravity:
        outX = x + dw;
        outY = y + dh / 2;
        break;
    case SouthWestGravity:
        outX = x;
        outY = y + dh;
        break;
    case SouthGravity:
        outX = x + dw / 2;
        outY = y + dh;
        break;
    case SouthEastGravity:
        outX = x + dw;
        outY = y + dh;
        break;
    case StaticGravity:
        // The old position undoes the parent's own move: if the parent went right by 10, a child
        // at 30 goes to 20 and stays where it was on the screen.
        outX = oldX;
        outY = oldY;
        break;
    default:
        outX = x;
        outY = y;
        break;
    }
}

namespace {
// Derives the screen position from the parent's, so the parent must be placed first. The regions
// are computed after x and y are set, and the hook runs last.
void PlaceWindow(WindowRecord& window) {
    window.x = Clamp16(window.parent->x + window.originX);
    window.y = Clamp16(window.parent->y + window.originY);
    ComputeInsideRegion(window);
    ComputeBorderRegion(window);
    if (window.screen->procs.WindowMoved) {
        window.screen->procs.WindowMoved(window, window.x, window.y);
    }
}
}  // namespace

// Moves the direct children by their gravity, then places the whole subtree again from the
// window's new screen position, which must already be set.
void MoveChildrenByGravity(WindowRecord& window, int dx, int dy, int dw, int dh) {
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        const unsigned gravity = child->state.windowGravity;
        // Values up to NorthWestGravity, which include UnmapGravity, leave the origin alone, and
        // so does a move without a change of size.
        if ((dw || dh) && gravity > NorthWestGravity) {
            int nx = 0;
            int ny = 0;
            ApplyGravity(child->originX, child->originY, child->originX - dx, child->originY - dy,
                         dw, dh, gravity, nx, ny);
            if (nx != child->originX || ny != child->originY) {
                WireEvent event{};
                event.u.u.type = GravityNotify;
                event.u.gravity.window = child->id;
                // Events carry the outer corner, so the border width comes off: an inside x of 70
                // with border 2 is reported as 68.
                event.u.gravity.x = static_cast<INT16>(nx - child->borderWidth);
                event.u.gravity.y = static_cast<INT16>(ny - child->borderWidth);
                DeliverWindowEvents(*child, {&event, 1}, nullptr);
                child->originX = Clamp16(nx);
                child->originY = Clamp16(ny);
            }
        }
        PlaceWindow(*child);
        // Deeper windows keep their origins and get no gravity, but their screen positions depend
        // on the child just placed.
        for (WindowRecord* w = child->firstChild; w; w = NextInSubtree(*w, *child, true)) {
            PlaceWindow(*w);
        }
    }
}

XError ReparentXWindow(WindowRecord& window, WindowRecord& newParent, int x, int y,
                       ClientRecord& client) {
    // A window cannot go under itself or its own descendant, as that would close the tree into a
    // loop.
    for (const WindowRecord* w = &newParent; w; w = w->parent) {
        if (w == &window) return XError::Match;
    }
    // Done before the unmap and the relink, so running out of memory leaves the tree untouched.
    // The record is given up again at the end if it holds only defaults.
    if (!EnsureWindowOptional(window)) return XError::Alloc;
    const bool wasMapped = window.state.mapped;
    // Unmapped while still linked to the old parent, since the links change below.
    if (wasMapped) UnmapXWindow(window, false);

    WireEvent event{};
    event.u.u.type = ReparentNotify;
    event.u.reparent.window = window.id;
    event.u.reparent.parent = newParent.id;
    event.u.reparent.x = static_cast<INT16>(x);
    event.u.reparent.y = static_cast<INT16>(y);
    event.u.reparent.override = window.state.overrideRedirect;
    // Sent before the unlink, while the old parent is still in place; the new parent is passed
    // along separately.
    DeliverWindowEvents(window, {&event, 1}, &newParent);

    WindowRecord* oldParent = window.parent;
    UnlinkFromParent(window);
    LinkAsTopChild(window, newParent);
    // The given x and y are the outer corner, so the border width is added to get the inside
    // corner.
    window.originX = Clamp16(x + window.borderWidth);
    window.originY = Clamp16(y + window.borderWidth);
    window.x = Clamp16(newParent.x + window.originX);
    window.y = Clamp16(newParent.y + window.originY);
    ComputeInsideRegion(window);
    ComputeBorderRegion(window);
    ScreenRecord& screen = *window.screen;
    if (screen.procs.WindowReparented) screen.procs.WindowReparented(window, oldParent);
    if (screen.procs.WindowMoved) screen.procs.WindowMoved(window, window.x, window.y);
    // With all changes zero no gravity applies; the call only carries the subtree to its new
    // screen position.
    MoveChildrenByGravity(window, 0, 0, 0, 0);
    DropOptionalIfDefault(window);
    // Mapped again only after the window and its subtree are in place, and through the path that
    // can redirect the map.
    if (wasMapped) MapWindowOrRedirect(window, client);
    RecalculateDeliverableEvents(window);
    return client.exceptionCode;
}
