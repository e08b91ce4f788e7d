/*
 * Decides which windows hear that the pointer or the keyboard focus has moved, and keeps the focus
 * record of a device. Both kinds of move are handled alike: the two ends are compared in the
 * window tree, then the windows on the path get events from the old end to the new one, with a
 * detail that tells each window's place on the path. Focus changes come in through
 * ChangeInputFocus, or through ForgetWindowInEvents when the focus window goes away. Both deliver
 * the events first and only then store the new target. The walks use the shared sprite for the
 * pointer window and the core devices for key, button and focus state.
 */
#include <cstring>

#include "base/heap.h"
#include "core/client.h"
#include "core/input/devices.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/server_time.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

// Taken as a focus id and as a revert value only when ChangeInputFocus gets followAllowed. The
// core request passes false, so there 3 is a Value error as revertTo and an ordinary window id as
// focus.
constexpr int FollowKeyboardFocus = 3;
constexpr int RevertToParentValue = 2;

// The window pointers count only when both targets are windows, so two PointerRoot targets are
// equal whatever their window fields hold.
bool SameTarget(FocusTarget a, FocusTarget b) {
    return a.kind == b.kind && (a.kind != FocusTarget::Window || a.window == b.window);
}

// Returns null when the windows hang from different roots, that is, are on different screens. The
// walks below accept that null as their top and then take in the root.
WindowRecord* CommonAncestor(WindowRecord* a, WindowRecord* b) {
    for (WindowRecord* w = a; w; w = w->parent) {
        if (IsAncestorOf(*w, b)) return w;
    }
    return nullptr;
}

/// The window's child on the way down to `descendant`, or None.
ResourceId ChildTowards(const WindowRecord& window, const WindowRecord* descendant) {
    for (const WindowRecord* w = descendant; w; w = w->parent) {
        if (w->parent == &window) return w->id;
    }
    return None;
}

// Byte 0 of the event is the type, so the key bits start at byte 1 and the 31 bytes fill the
// 32-byte event. Each key byte keeps its index: keycode 38 is bit 6 of down[4] and lands in bit 6
// of event byte 4. Without a keyboard or key class all keys read as up.
WireEvent KeymapEvent() {
    WireEvent keymap{};
    keymap.u.u.type = KeymapNotify;
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    if (keyboard && keyboard->key) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(&keymap);
        std::memcpy(bytes + 1, keyboard->key->down.data() + 1, 31);  // keycodes 8 to 255
    }
    return keymap;
}

// ---------------------------------------------------------------- crossing events

bool FocusIncludes(const WindowRecord& window) {
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    // Without a keyboard or focus class the answer is false. CurrentFocus would report
    // FollowPointer for a missing focus class, which would make it true, so this test has to come
    // first.
    if (!keyboard || !keyboard->focus) return false;
    const FocusTarget focus = CurrentFocus(*keyboard);
    if (focus.kind == FocusTarget::FollowPointer) return true;
    return focus.kind == FocusTarget::Window && IsAncestorOf(*focus.window, &window);
}

// Sends one EnterNotify or LeaveNotify to a single window; the callers choose the windows and
// their order. During an active pointer grab the event can go only to the grabbing client,
// otherwise to whoever selected it on the window.
void SendCrossingEvent(std::uint8_t type, CrossingMode mode, CrossingDetail detail,
                       WindowRecord& window, ResourceId child) {
    // Inferior means the pointer moved between the window and something inside it, so the window's
    // motion hint state is kept. With any other detail the window is forgotten as the hint window.
    if (motionHintWindow == &window && detail != CrossingDetail::Inferior) {
        motionHintWindow = nullptr;
    }
    GrabRecord* grab = ActivePointerGrab();
    std::uint32_t mask = 0;
    if (grab) {
        // The grab's own mask applies to the grab window alone. With ownerEvents the grabbing
        // client also gets what it selected itself on this window, so other windows can still
        // report to it.
        mask = grab->window == &window ? grab->eventMask : 0;
        if (grab->ownerEvents) {
            if (ClientRecord* owner = GrabClient(*grab)) mask |= EventMaskForClient(window, *owner);
        }
    } else {
        mask = WindowAllEventMasks(window);
    }
    const std::uint32_t filter = eventMaskByType[type];
    if (!(mask & filter)) return;

    WireEvent event{};
    event.u.u.type = type;
    event.u.u.detail = static_cast<BYTE>(detail);
    auto& fields = event.u.enterLeave;
    fields.time = currentServerTime.milliseconds;
    fields.rootX = static_cast<INT16>(sprite.hotX);
    fields.rootY = static_cast<INT16>(sprite.hotY);
    FillEventWindowFields(event, window, None, false);
    // Set after FillEventWindowFields, which was given None, so that the event carries the child
    // chosen by the caller.
    fields.child = child;
    std::uint8_t flags = window.screen == sprite.hotScreen ? ELFlagSameScreen : 0;
    if (FocusIncludes(window)) flags |= ELFlagFocus;
    fields.flags = flags;
    fields.mode = static_cast<BYTE>(mode);
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    const InputDeviceRecord* pointer = inputDevices.pointer;
    // Modifiers use the low eight bits and buttons the bits from Button1Mask up, so the two can be
    // joined without a clash: Shift (0x0001) with button 1 (0x0100) gives 0x0101. A missing class
    // adds 0.
    fields.state = static_cast<CARD16>((keyboard && keyboard->key ? keyboard->key->state : 0) |
                                       (pointer && pointer->button ? pointer->button->state : 0));
    if (grab) {
        SendEventsToClient(GrabClient(*grab), {&event, 1}, mask, filter, grab);
    } else {
        DeliverToWindowSelectors(window, {&event, 1}, filter, nullptr);
    }
    if (type == EnterNotify && (mask & KeymapStateMask)) {
        WireEvent keymap = KeymapEvent();
        if (grab) {
            SendEventsToClient(GrabClient(*grab), {&keymap, 1}, mask, KeymapStateMask, grab);
        } else {
            DeliverToWindowSelectors(window, {&keymap, 1}, KeymapStateMask, nullptr);
        }
    }
}

/// Enter events on the windows strictly between `top` and `bottom`, from the top down.
void EnterBetween(WindowRecord* top, WindowRecord* bottom, CrossingMode mode,
                  CrossingDetail detail) {
    // The parent links lead only upwards, so the recursion climbs first and sends on the way back.
    // For R > A > B > C with top R and bottom C, A is told first with child B, then B with child
    // C. With a null top the root is included.
    if (!bottom || bottom->parent == top || !bottom->parent) return;
    EnterBetween(top, bottom->parent, mode, detail);
    SendCrossingEvent(EnterNotify, mode, detail, *bottom->parent, bottom->id);
}

/// Leave events on the windows strictly between `bottom` and `top`, from the bottom up.
void LeaveBetween(WindowRecord* bottom, WindowRecord* top, CrossingMode mode,
                  CrossingDetail detail) {
    // The child named to each window is the one the walk has just come from, so it must be updated
    // after the send.
    ResourceId child = bottom->id;
    for (WindowRecord* w = bottom->parent; w && w != top; w = w->parent) {
        SendCrossingEvent(LeaveNotify, mode, detail, *w, child);
        child = w->id;
    }
}

// ---------------------------------------------------------------- focus events

void SendFocusEvent(std::uint8_t type, CrossingDetail detail, WindowRecord& window,
                    CrossingMode mode) {
    WireEvent event{};
    event.u.u.type = type;
    event.u.u.detail = static_cast<BYTE>(detail);
    event.u.focus.window = window.id;
    event.u.focus.mode = static_cast<BYTE>(mode);
    DeliverToWindowSelectors(window, {&event, 1}, eventMaskByType[type], nullptr);
    // Tested apart from the FocusIn delivery, so a client that selected only KeymapState on the
    // window still gets the key state.
    if (type == FocusIn && (WindowAllEventMasks(window) & KeymapStateMask)) {
        WireEvent keymap = KeymapEvent();
        DeliverToWindowSelectors(window, {&keymap, 1}, KeymapStateMask, nullptr);
    }
}

/// FocusOut Pointer from the pointer window up to `stop` (not included; none: every
/// ancestor, root included).
void FocusOutPointer(WindowRecord* stop, CrossingMode mode) {
    // With a null stop the loop ends after the root, whose parent is null.
    for (WindowRecord* w = sprite.window; w && w != stop; w = w->parent) {
        SendFocusEvent(FocusOut, CrossingDetail::Pointer, *w, mode);
    }
}

/// FocusIn Pointer on the windows below `top` down to the pointer window, from the top.
void FocusInPointerBelow(WindowRecord* top, WindowRecord* bottom, CrossingMode mode) {
    // The null test ends the recursion above the root when `top` is null, so the root is then the
    // first window told. `bottom` itself gets an event too, unlike in FocusInBetween.
    if (!bottom || bottom == top) return;
    FocusInPointerBelow(top, bottom->parent, mode);
    SendFocusEvent(FocusIn, CrossingDetail::Pointer, *bottom, mode);
}

/// FocusIn with the detail on each window strictly between `top` and `bottom`, from the
/// top down; with no top, from the root down.
void FocusInBetween(WindowRecord* top, WindowRecord* bottom, CrossingDetail detail,
                    CrossingMode mode) {
    // `bottom` must not be null. It gets no event here, since the callers send its own FocusIn
    // with another detail.
    WindowRecord* parent = bottom->parent;
    if (!parent || parent == top) return;
    FocusInBetween(top, parent, detail, mode);
    SendFocusEvent(FocusIn, detail, *parent, mode);
}

// FocusOut with the detail on each window strictly between `bottom` and `top`, from the bottom up;
// with no top, up to and including the root.
void FocusOutBetween(WindowRecord* bottom, WindowRecord* top, CrossingDetail detail,
                     CrossingMode mode) {
    for (WindowRecord* w = bottom->parent; w && w != top; w = w->parent) {
        SendFocusEvent(FocusOut, detail, *w, mode);
    }
}

// Empty entries of the root table are skipped, so the visitor gets a valid window each time.
template <class Visit>
void ForEachRoot(Visit visit) {
    for (WindowRecord* root : RootWindowTable) {
        if (root) visit(*root);
    }
}

// Meant for targets that are not windows; a window target would come out as PointerRootDetail.
CrossingDetail NoneOrPointerRoot(FocusTarget target) {
    return target.kind == FocusTarget::NoWindow ? CrossingDetail::DetailNone
                                                : CrossingDetail::PointerRootDetail;
}

// Accepts null on either side and then answers false, which covers a sprite that has no window
// yet.
bool Contains(const WindowRecord* a, const WindowRecord* b) {
    return a && b && IsAncestorOf(*a, b);
}

// Rebuilds the path with the root first and the window itself last: focusing B in R > A > B stores
// R, A, B. There is no result through which a failed insert could be reported, hence the scope
// held around the whole rebuild.
void SetFocusTrace(FocusClassRecord& focus, WindowRecord* window) {
    MustSucceedScope mustSucceed;
    focus.trace.clear();
    for (WindowRecord* w = window; w; w = w->parent) focus.trace.insert(focus.trace.begin(), w);
}

}  // namespace

// A move down the tree gives Ancestor and Virtual details, a move up Inferior and Virtual, and a
// move between separate branches Nonlinear and NonlinearVirtual. In each case the old window's
// leave comes first and the new window's enter last. Nothing is sent when the ends are equal or
// one of them is null.
void DeliverCrossingEvents(WindowRecord* from, WindowRecord* to, CrossingMode mode) {
    if (from == to || !from || !to) return;
    if (IsAncestorOf(*from, to)) {
        SendCrossingEvent(LeaveNotify, mode, CrossingDetail::Inferior, *from,
                          ChildTowards(*from, to));
        EnterBetween(from, to, mode, CrossingDetail::Virtual);
        SendCrossingEvent(EnterNotify, mode, CrossingDetail::Ancestor, *to, None);
    } else if (IsAncestorOf(*to, from)) {
        SendCrossingEvent(LeaveNotify, mode, CrossingDetail::Ancestor, *from, None);
        LeaveBetween(from, to, mode, CrossingDetail::Virtual);
        SendCrossingEvent(EnterNotify, mode, CrossingDetail::Inferior, *to,
                          ChildTowards(*to, from));
    } else {
        WindowRecord* common = CommonAncestor(from, to);
        SendCrossingEvent(LeaveNotify, mode, CrossingDetail::Nonlinear, *from, None);
        LeaveBetween(from, common, mode, CrossingDetail::NonlinearVirtual);
        EnterBetween(common, to, mode, CrossingDetail::NonlinearVirtual);
        SendCrossingEvent(EnterNotify, mode, CrossingDetail::Nonlinear, *to, None);
    }
}

// Works from the two targets passed in and does not read the stored focus, so the caller must
// fetch the old target before overwriting it. Equal targets send nothing.
void DeliverFocusEvents(InputDeviceRecord&, FocusTarget from, FocusTarget to, CrossingMode mode) {
    if (SameTarget(from, to)) return;
    WindowRecord* pointerWindow = sprite.window;
    const bool fromWindow = from.kind == FocusTarget::Window;
    const bool toWindow = to.kind == FocusTarget::Window;
    if (!toWindow) {
        if (!fromWindow) {
            // Under PointerRoot the windows from the pointer up to the root counted as focused
            // through the pointer, so they are told before the roots. With None there were no such
            // windows.
            if (from.kind == FocusTarget::FollowPointer) FocusOutPointer(nullptr, mode);
            ForEachRoot([&](WindowRecord& root) {
                SendFocusEvent(FocusOut, NoneOrPointerRoot(from), root, mode);
            });
        } else {
            if (Contains(from.window, pointerWindow)) FocusOutPointer(from.window, mode);
            SendFocusEvent(FocusOut, CrossingDetail::Nonlinear, *from.window, mode);
            // The null top carries the walk through the root, because the focus is leaving the
            // whole tree.
            FocusOutBetween(from.window, nullptr, CrossingDetail::NonlinearVirtual, mode);
        }
        ForEachRoot([&](WindowRecord& root) {
            SendFocusEvent(FocusIn, NoneOrPointerRoot(to), root, mode);
        });
        if (to.kind == FocusTarget::FollowPointer && pointerWindow) {
            FocusInPointerBelow(nullptr, pointerWindow, mode);
        }
        return;
    }
    WindowRecord* target = to.window;
    if (!fromWindow) {
        if (from.kind == FocusTarget::FollowPointer) FocusOutPointer(nullptr, mode);
        ForEachRoot([&](WindowRecord& root) {
            SendFocusEvent(FocusOut, NoneOrPointerRoot(from), root, mode);
        });
        if (!target->IsRoot()) {
            FocusInBetween(nullptr, target, CrossingDetail::NonlinearVirtual, mode);
        }
        SendFocusEvent(FocusIn, CrossingDetail::Nonlinear, *target, mode);
        if (Contains(target, pointerWindow)) FocusInPointerBelow(target, pointerWindow, mode);
        return;
    }
    WindowRecord* source = from.window;
    if (IsAncestorOf(*target, source)) {
        SendFocusEvent(FocusOut, CrossingDetail::Ancestor, *source, mode);
        FocusOutBetween(source, target, CrossingDetail::Virtual, mode);
        SendFocusEvent(FocusIn, CrossingDetail::Inferior, *target, mode);
        // Pointer events go only to windows that gain focus through the pointer. With S and P both
        // children of T, moving the focus from S to T while the pointer is in P gives P a FocusIn
        // Pointer. If the pointer is in S, below it or on the path above it, nothing more is sent.
        if (Contains(target, pointerWindow) && pointerWindow != source &&
            !Contains(source, pointerWindow) && !Contains(pointerWindow, source)) {
            FocusInPointerBelow(target, pointerWindow, mode);
        }
    } else if (IsAncestorOf(*source, target)) {
        // The mirror of the case above: the pointer's branch loses the focus it had through
        // `source`, unless the pointer is in, below or above `target`. It has to hear this before
        // `source` gets its own FocusOut.
        if (Contains(source, pointerWindow) && pointerWindow != source &&
            !Contains(target, pointerWindow) && !Contains(pointerWindow, target)) {
            FocusOutPointer(source, mode);
        }
        SendFocusEvent(FocusOut, CrossingDetail::Inferior, *source, mode);
        FocusInBetween(source, target, CrossingDetail::Virtual, mode);
        SendFocusEvent(FocusIn, CrossingDetail::Ancestor, *target, mode);
    } else {
        // For R > A > B and R > C > D, moving the focus from B to D sends FocusOut to B and A,
        // then FocusIn to C and D. R is the common ancestor and hears nothing.
        WindowRecord* common = CommonAncestor(source, target);
        if (Contains(source, pointerWindow)) FocusOutPointer(source, mode);
        SendFocusEvent(FocusOut, CrossingDetail::Nonlinear, *source, mode);
        if (!source->IsRoot()) {
            // With no common ancestor (across screens) the walk takes the root too.
            FocusOutBetween(source, common, CrossingDetail::NonlinearVirtual, mode);
        }
        if (!target->IsRoot()) {
            FocusInBetween(common, target, CrossingDetail::NonlinearVirtual, mode);
        }
        SendFocusEvent(FocusIn, CrossingDetail::Nonlinear, *target, mode);
        if (Contains(target, pointerWindow)) FocusInPointerBelow(target, pointerWindow, mode);
    }
}

FocusTarget CurrentFocus(const InputDeviceRecord& keyboard) {
    // A device without a focus class is treated as if its focus followed the pointer.
    if (!keyboard.focus) return {FocusTarget::FollowPointer, nullptr};
    switch (keyboard.focus->kind) {
    case FocusKind::NoWindow:
        return {FocusTarget::NoWindow, nullptr};
    case FocusKind::FollowPointer:
        return {FocusTarget::FollowPointer, nullptr};
    case FocusKind::SomeWindow:
        return {FocusTarget::Window, keyboard.focus->window};
    }
    return {};
}

// The result is null unless the focus is a window, and the two flags then tell which of the other
// cases holds. Without a core keyboard, pointerRoot is true.
WindowRecord* FocusWindow(bool& none, bool& pointerRoot) {
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    const FocusTarget focus =
        keyboard ? CurrentFocus(*keyboard) : FocusTarget{FocusTarget::FollowPointer, nullptr};
    none = focus.kind == FocusTarget::NoWindow;
    pointerRoot = focus.kind == FocusTarget::FollowPointer;
    return focus.window;
}

namespace {
// Kind, window and trace change together, so that no window pointer stays behind once the focus is
// no longer a window. Send the focus events before calling this.
void StoreFocus(FocusClassRecord& focus, FocusTarget target) {
    switch (target.kind) {
    case FocusTarget::NoWindow:
        focus.kind = FocusKind::NoWindow;
        focus.window = nullptr;
        focus.trace.clear();
        break;
    case FocusTarget::FollowPointer:
        focus.kind = FocusKind::FollowPointer;
        focus.window = nullptr;
        focus.trace.clear();
        break;
    case FocusTarget::Window:
        focus.kind = FocusKind::SomeWindow;
        focus.window = target.window;
        SetFocusTrace(focus, target.window);
        break;
    }
}
}  // namespace

// The device must have a focus class. The value and window checks come before the time check, so a
// request that is too old still gets an error for a bad window, while a valid one that is too old
// is ignored without an error.
XError ChangeInputFocus(ClientRecord& client, InputDeviceRecord& device, ResourceId focusId,
                        int revertTo, std::uint32_t time, bool followAllowed) {
    // Brings the server time up to date first, since the stamp is compared with it below; an old
    // value could make a recent stamp seem to lie in the future.
    UpdateServerTime();
    if (revertTo != RevertToNone && revertTo != RevertToPointerRoot &&
        revertTo != RevertToParentValue && !(followAllowed && revertTo == FollowKeyboardFocus)) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(revertTo));
    }
    InputDeviceRecord* keyboard = inputDevices.keyboard;
    FocusTarget target;
    if (focusId == None) {
        target = {FocusTarget::NoWindow, nullptr};
    } else if (focusId == PointerRoot) {
        target = {FocusTarget::FollowPointer, nullptr};
    } else if (followAllowed && focusId == FollowKeyboardFocus && keyboard) {
        // Takes the keyboard's target as it is now; a later change of the keyboard's focus does
        // not carry over to this device.
        target = CurrentFocus(*keyboard);
    } else {
        WindowRecord* window = LookupWindowForClient(focusId, client);
        if (!window) return client.Reject(XError::Window, focusId);
        // The focus can be set only to a window that is realized, that is, mapped along with its
        // ancestors.
        if (!window->state.realized) return client.Reject(XError::Match, focusId);
        target = {FocusTarget::Window, window};
    }
    FocusClassRecord& focus = *device.focus;
    const TimeStamp stamp = ClientTimeToTimeStamp(time);
    // Accepts stamps from the last focus change up to now, both ends included. With the last
    // change at 5000 and the server at 8000, 4999 and 8001 are ignored while 5000 and 8000 take
    // effect.
    if (OrderTimeStamps(stamp, currentServerTime) > 0 || OrderTimeStamps(stamp, focus.time) < 0) {
        return client.exceptionCode;
    }
    const CrossingMode mode = device.grab ? CrossingMode::WhileGrabbed : CrossingMode::Normal;
    DeliverFocusEvents(device, CurrentFocus(device), target, mode);
    focus.time = stamp;
    focus.revertTo = revertTo;
    StoreFocus(focus, target);
    return client.exceptionCode;
}

// Drops what the input state holds on a window that is going away: grabs, focus and motion hint,
// and with `freeResources` also its passive grabs and related references.
void ForgetWindowInEvents(WindowRecord& window, bool freeResources) {
    InputDeviceRecord* pointer = inputDevices.pointer;
    InputDeviceRecord* keyboard = inputDevices.keyboard;
    if (pointer && pointer->grab &&
        (pointer->grab->window == &window || pointer->grab->confineTo == &window)) {
        pointer->deactivateGrab(*pointer);
    }
    if (keyboard && keyboard->grab && keyboard->grab->window == &window) {
        keyboard->deactivateGrab(*keyboard);
    }
    if (keyboard && keyboard->focus && keyboard->focus->kind == FocusKind::SomeWindow &&
        keyboard->focus->window == &window && !window.IsRoot()) {
        FocusClassRecord& focus = *keyboard->focus;
        // Read after the deactivation above, so the mode reflects the grab state that is left, not
        // a grab that has just been ended.
        const CrossingMode mode =
            keyboard->grab ? CrossingMode::WhileGrabbed : CrossingMode::Normal;
        const FocusTarget from{FocusTarget::Window, &window};
        // focus.time is left alone in every branch, so a client's request stamped between the last
        // explicit change and this revert is still accepted.
        switch (focus.revertTo) {
        case RevertToNone:
            DeliverFocusEvents(*keyboard, from, {FocusTarget::NoWindow, nullptr}, mode);
            StoreFocus(focus, {FocusTarget::NoWindow, nullptr});
            break;
        case RevertToParentValue: {
            // A root was ruled out above, so there is a parent. The climb passes parents that are
            // not realized and stops at the root at the latest.
            WindowRecord* parent = window.parent;
            while (parent && !parent->state.realized && parent->parent) parent = parent->parent;
            DeliverFocusEvents(*keyboard, from, {FocusTarget::Window, parent}, mode);
            StoreFocus(focus, {FocusTarget::Window, parent});
            // The parent rule works once: if the new focus window goes away as well, the focus
            // becomes None and does not climb further.
            focus.revertTo = RevertToNone;
            break;
        }
        default:
            DeliverFocusEvents(*keyboard, from, {FocusTarget::FollowPointer, nullptr}, mode);
            StoreFocus(focus, {FocusTarget::FollowPointer, nullptr});
            break;
        }
    }
    if (motionHintWindow == &window) motionHintWindow = nullptr;
    if (freeResources) {
        ForgetConfineToWindow(window);
        DropDontPropagateReference(window);
        // The list head and `optional` are read again in each round because freeing a grab changes
        // them. The loop ends only if freeing the resource also takes the grab off this list.
        while (window.optional && window.optional->passiveGrabs) {
            FreeResourceById(window.optional->passiveGrabs->resource, NoResourceType);
        }
    }
}

// ---------------------------------------------------------------- requests

XError HandleSetInputFocus(ClientRecord& client) {
    const auto request = ReadRequest<xSetInputFocusReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // Relies on the core keyboard being present with a focus class; neither is tested here or in
    // HandleGetInputFocus.
    return ChangeInputFocus(client, *inputDevices.keyboard, request->focus, request->revertTo,
                            request->time, false);
}

XError HandleGetInputFocus(ClientRecord& client) {
    const auto request = ReadRequest<xReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const FocusClassRecord& focus = *inputDevices.keyboard->focus;
    xGetInputFocusReply reply{};
    switch (focus.kind) {
    case FocusKind::NoWindow:
        reply.focus = None;
        break;
    case FocusKind::FollowPointer:
        reply.focus = PointerRoot;
        break;
    case FocusKind::SomeWindow:
        reply.focus = focus.window->id;
        break;
    }
    reply.revertTo = static_cast<CARD8>(focus.revertTo);
    return SendReply(client, reply);
}
