/*
 * Keeps track of active pointer and keyboard grabs: it starts and ends them, routes input to the
 * grabbing client, and holds input back while a device is frozen. Freezing has two inputs per
 * device, its own freeze state and a pointer to another device's grab, and RecomputeFreezes turns
 * them into the input handler in use. Events that arrive for a frozen device wait in one shared
 * queue, which is replayed in order once a device thaws. Grab starts, grab ends and AllowEvents
 * change the freeze fields first and then call RecomputeFreezes, which may replay events and so
 * start further grabs. The request handlers at the end check their arguments and reach the device
 * through its activateGrab and deactivateGrab pointers.
 */
#include <iterator>
#include <new>

#include "base/heap.h"
#include "base/settings.h"
#include "core/client.h"
#include "core/cursor.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/reply.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

/// One device's events held while it is frozen.
struct HeldEvents {
    HeldEvents* next = nullptr;
    InputDeviceRecord* device = nullptr;
    ScreenRecord* screen = nullptr;
    // Together with the millisecond time in the first event this forms a full time stamp, so a
    // replayed event keeps its place across a clock wrap.
    std::uint32_t months = 0;
    std::vector<WireEvent, HeapAllocator<WireEvent>> events;
};

// The queue of held events, shared by the devices, and the state of a replay. The tail is null
// exactly when the head is. The replay device and window are a one-time request from
// AllowSomeEvents to deliver a device's saved event again.
struct HeldQueue {
    HeldEvents* head = nullptr;
    HeldEvents* tail = nullptr;
    bool replaying = false;
    TimeStamp replayTime;
    InputDeviceRecord* replayDevice = nullptr;
    WindowRecord* replayWindow = nullptr;
};
HeldQueue held;

// Events more than this far behind the server time mean the millisecond clock wrapped.
constexpr std::uint32_t ClockWrapThreshold = 300000;

// Walks the devices that are on and then those that are off, so freeze links are kept up on both
// lists. The next link is read after the visit returns, so a visit must leave its device on the
// list.
template <class Visit>
void ForEachDevice(Visit visit) {
    for (InputDeviceRecord* d = inputDevices.on; d; d = d->next) visit(*d);
    for (InputDeviceRecord* d = inputDevices.off; d; d = d->next) visit(*d);
}

// Compares the client part of the two resource ids, so two different grabs of one client match. A
// null on either side gives false, which lets callers pass an unset freeze link or grab directly.
bool SameClient(const GrabRecord* a, const GrabRecord* b) {
    return a && b && ClientIndexOfId(a->resource) == ClientIndexOfId(b->resource);
}

bool OwnedBy(const GrabRecord* grab, const ClientRecord& client) {
    return grab && ClientIndexOfId(grab->resource) == client.index;
}

/// The window a keyboard's focus names, for the grab's focus events.
FocusTarget FocusOf(const InputDeviceRecord& keyboard) {
    return CurrentFocus(keyboard);
}

/// The device's own copy of a grab; made on first use and kept with the device.
GrabRecord& ActiveCopy(InputDeviceRecord& device) {
    if (!device.activeGrab) {
        // The result is dereferenced without a null test, so the allocation has to run inside this
        // scope.
        MustSucceedScope mustSucceed;
        device.activeGrab = HeapNew<GrabRecord>();
    }
    return *device.activeGrab;
}

// Both ends are allowed. With a grab at 100 and the server at 200, the times 100 and 200 pass
// while 99 and 201 fail.
bool TimeAllowed(TimeStamp time, TimeStamp since) {
    return OrderTimeStamps(time, currentServerTime) <= 0 && OrderTimeStamps(time, since) >= 0;
}

// Starts no grab itself; HandleGrabPointer has done so by the time it calls. A refused grab is not
// an X error: the client gets a normal reply whose status gives the reason.
XError StartGrabAndReply(ClientRecord& client, GrabStatus status) {
    xGrabPointerReply reply{};
    reply.status = static_cast<BYTE>(status);
    return SendReply(client, reply);
}

}  // namespace

// ---------------------------------------------------------------- time and held events

void NoticeEventTime(WireEvent& event) {
    // Keeps server time from running backwards and writes the corrected time into the event. With
    // the server at 1000, an event at 900 is raised to 1000. With the server at 4294967000, an
    // event at 500 lies more than the threshold behind, so the month count goes up and the time
    // becomes 500.
    auto& time = event.u.keyButtonPointer.time;
    if (time < currentServerTime.milliseconds) {
        if (currentServerTime.milliseconds - time <= ClockWrapThreshold) {
            time = currentServerTime.milliseconds;
        } else {
            ++currentServerTime.months;
        }
    }
    currentServerTime.milliseconds = time;
}

bool IsReplayingHeldEvents() {
    return held.replaying;
}

bool IsDeviceFrozen(const InputDeviceRecord& device) {
    // A device has two independent reasons to be frozen: its own state, or a grab on another
    // device that froze it. The first test relies on the frozen states being numbered from
    // FrozenNoEvent upwards.
    return device.freeze.state >= FrozenNoEvent || device.freeze.other != nullptr;
}

// Appends a frozen device's events to the queue. Server time is advanced first, because the entry
// takes its month count from it.
void QueueDeviceEvent(WireEvent* events, InputDeviceRecord& device, int count) {
    NoticeEventTime(*events);
    const bool motion = EventCode(*events) == MotionNotify;
    if (motion) {
        // The physical position follows the hardware at once, even though the event itself waits;
        // the delivered position catches up during replay.
        sprite.physicalX = events->u.keyButtonPointer.rootX;
        sprite.physicalY = events->u.keyButtonPointer.rootY;
        // Successive motions on one screen collapse into the last entry. Motions to (10,10) and
        // then (20,5) leave one entry at (20,5). Because just the tail is looked at, a button
        // press between them keeps both motions, and the press is still replayed at the right
        // position.
        if (held.tail && held.tail->screen == sprite.physicalScreen &&
            EventCode(held.tail->events[0]) == MotionNotify) {
            auto& last = held.tail->events[0].u.keyButtonPointer;
            last.rootX = events->u.keyButtonPointer.rootX;
            last.rootY = events->u.keyButtonPointer.rootY;
            last.time = events->u.keyButtonPointer.time;
            held.tail->months = currentServerTime.months;
            return;
        }
    }
    HeldEvents* entry = HeapNew<HeldEvents>();
    if (!entry) return;  // the events are dropped
    try {
        entry->events.assign(events, events + count);
    } catch (const std::bad_alloc&) {
        HeapDelete(entry);
        return;
    }
    entry->device = &device;
    entry->screen = sprite.physicalScreen;
    entry->months = currentServerTime.months;
    if (held.tail) {
        held.tail->next = entry;
    } else {
        held.head = entry;
    }
    held.tail = entry;
}

// The flag and the handler must change together. ReplayHeldEvents picks entries by the flag and
// then calls processInput; if the two disagreed, a replayed entry would go to the enqueueing
// handler instead of being delivered.
void SetDeviceFrozen(InputDeviceRecord& device, bool frozen) {
    device.freeze.frozen = frozen;
    device.processInput = frozen ? device.enqueueInput : device.realInput;
}

namespace {

/// Delivers a replayed event as if no grab had taken it.
void DeliverUngrabbed(InputDeviceRecord& device, WireEvent* events, int count,
                      WindowRecord* window) {
    if (device.focus) {
        DeliverFocusedInput(device, events, window, count);
    } else if (window) {
        PropagateDeviceEvent(*window, *events, nullptr, nullptr, &device);
    }
}

// Delivers the event that froze a device a second time, now that its grab has ended. The window
// that held the grab is passed over, so the same passive grab does not simply take the event
// again.
void ReplayFrozenEvent() {
    InputDeviceRecord& device = *held.replayDevice;
    WindowRecord* replayWindow = held.replayWindow;
    std::vector<WireEvent, HeapAllocator<WireEvent>> events;
    // The events are moved out before delivery, since delivery can start a new grab that saves
    // events into the same field. Clearing the replay device makes the request run once.
    events.swap(device.freeze.savedEvents);
    held.replayDevice = nullptr;
    if (events.empty()) return;
    const auto& fields = events[0].u.keyButtonPointer;
    WindowRecord* window = WindowAtPoint(fields.rootX, fields.rootY);
    const std::span<WindowRecord* const> trace = PointerTrace();
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] != replayWindow) continue;
        // The trace runs from the root down, so i + 1 is the index just below the old grab window.
        // With a trace of root, A, B and a grab on A, i is 1 and the check is given 2, the index
        // of B.
        if (!CheckPassiveGrabsFor(device, events.data(), static_cast<int>(i) + 1,
                                  static_cast<int>(events.size()))) {
            DeliverUngrabbed(device, events.data(), static_cast<int>(events.size()), window);
        }
        return;
    }
    // Reached when the old grab window is no longer in the pointer's trace; the event then skips
    // the passive grab check.
    DeliverUngrabbed(device, events.data(), static_cast<int>(events.size()), window);
}

bool AnyDeviceThawed() {
    bool thawed = false;
    ForEachDevice([&](InputDeviceRecord& d) { thawed = thawed || !d.freeze.frozen; });
    return thawed;
}

// Replays the oldest entry whose device is thawed, then starts again from the head, because
// delivering it may have frozen or thawed devices. With a key event K of a frozen keyboard
// followed by pointer events P1 and P2, P1 is replayed first; if it freezes the pointer, P2 stays
// queued behind K.
void ReplayHeldEvents() {
    while (AnyDeviceThawed()) {
        HeldEvents* previous = nullptr;
        HeldEvents* entry = held.head;
        while (entry && entry->device->freeze.frozen) {
            previous = entry;
            entry = entry->next;
        }
        if (!entry) return;
        // The entry is unlinked before it is delivered, so the queue is whole if delivery changes
        // it. When the last entry goes, the tail falls back to the one before it, or to null,
        // which QueueDeviceEvent tests for.
        if (previous) {
            previous->next = entry->next;
        } else {
            held.head = entry->next;
        }
        if (held.tail == entry) held.tail = previous;
        WireEvent& first = entry->events[0];
        if (EventCode(first) == MotionNotify) UpdateReplayPosition(&first, entry->screen, nullptr);
        // Grabs that start while this entry is delivered take this as their start time; see
        // GrabStartTime.
        held.replayTime = {entry->months, first.u.keyButtonPointer.time};
        InputDeviceRecord& device = *entry->device;
        device.processInput(entry->events.data(), device, static_cast<int>(entry->events.size()));
        HeapDelete(entry);
    }
}

}  // namespace

// Brings every device's handler into line with its freeze fields, then replays what has become
// deliverable. Call it after the freeze fields are final, since it can deliver events and start or
// end grabs before it returns.
void RecomputeFreezes() {
    ForEachDevice([](InputDeviceRecord& d) { SetDeviceFrozen(d, IsDeviceFrozen(d)); });
    // A grab started during replay comes back here through ApplyGrabSyncModes. The flags above are
    // then already updated, and the outer replay loop reads them on its next turn, so a nested
    // replay is not begun.
    if (held.replaying || (!held.replayDevice && !held.head)) return;
    held.replaying = true;
    // The saved event goes first: it was delivered before the device froze, so it is older than
    // that device's queued events.
    if (held.replayDevice) ReplayFrozenEvent();
    ReplayHeldEvents();
    held.replaying = false;
    // Replay moved the delivered position along with the held motions. The limits are set again
    // here from the grab in force now, which may differ from the one before the replay.
    InputDeviceRecord* pointer = inputDevices.pointer;
    GrabRecord* grab = pointer ? pointer->grab : nullptr;
    if (grab && grab->confineTo) {
        if (grab->confineTo->screen != sprite.physicalScreen) {
            sprite.physicalX = sprite.physicalY = 0;
        }
        ConfinePointerToWindow(*grab->confineTo, true, true);
    } else if (WindowRecord* root = PointerRootWindow()) {
        ConfinePointerToWindow(*root, true, false);
    }
    UpdateSpriteCursor();
}

// Turns a grab's two modes into freeze fields: the first mode applies to the grabbed device, the
// second to every other one. An asynchronous mode lifts freezes set by the same client and leaves
// another client's freeze in place. The device's grab must already be set, since the other devices
// point to it.
void ApplyGrabSyncModes(InputDeviceRecord& device, GrabMode thisMode, GrabMode otherMode) {
    GrabRecord* grab = device.grab;
    if (thisMode == GrabMode::Sync) {
        device.freeze.state = FrozenNoEvent;
    } else {
        device.freeze.state = Thawed;
        if (SameClient(device.freeze.other, grab)) device.freeze.other = nullptr;
    }
    ForEachDevice([&](InputDeviceRecord& other) {
        if (&other == &device) return;
        if (otherMode == GrabMode::Sync) {
            other.freeze.other = grab;
        } else if (SameClient(other.freeze.other, grab)) {
            other.freeze.other = nullptr;
        }
    });
    RecomputeFreezes();
}

// ---------------------------------------------------------------- grab start and end

namespace {
// During replay a grab starts at the time of the event that caused it, not at the present. If that
// event is from 1000 and the server is at 1500, a client answering with time 1000 passes the check
// in AllowSomeEvents; with a start at 1500 its request would be ignored.
TimeStamp GrabStartTime(TimeStamp time) {
    return held.replaying ? held.replayTime : time;
}

// Compares pointers, not clients, so it must be given the device's active copy, which is what the
// freeze links point to.
void ClearOtherGrabsOf(const GrabRecord* grab) {
    ForEachDevice([grab](InputDeviceRecord& d) {
        if (d.freeze.other == grab) d.freeze.other = nullptr;
    });
}
}  // namespace

void StartPointerGrab(InputDeviceRecord& pointer, GrabRecord* grab, TimeStamp time,
                      bool fromPassive) {
    // Read before the active copy is overwritten below: when a grab replaces another, the crossing
    // events start from the old grab's window, not from the window under the pointer.
    WindowRecord* oldWindow = pointer.grab ? pointer.grab->window : WindowUnderPointer();
    if (grab->confineTo) {
        // The old coordinates belong to another screen, so they are reset before the pointer is
        // confined on the new one.
        if (grab->confineTo->screen != sprite.physicalScreen) {
            sprite.physicalX = sprite.physicalY = 0;
        }
        ConfinePointerToWindow(*grab->confineTo, false, true);
    }
    DeliverCrossingEvents(oldWindow, grab->window, CrossingMode::Grab);
    motionHintWindow = nullptr;
    pointer.grabTime = GrabStartTime(time);
    // The active grab has its own hold on the cursor, apart from that of the caller or a passive
    // grab; EndPointerGrab releases it.
    if (grab->cursor) HoldCursor(grab->cursor);
    GrabRecord& copy = ActiveCopy(pointer);
    // Copying lets a caller pass a grab on its stack. The test covers a caller that passes the
    // device's own copy.
    if (&copy != grab) copy = *grab;
    copy.next = nullptr;
    copy.modifiers.exceptions = copy.detail.exceptions = nullptr;  // the passive grab owns them
    pointer.grab = &copy;
    pointer.fromPassiveGrab = fromPassive;
    UpdateSpriteCursor();
    ApplyGrabSyncModes(pointer, copy.pointerMode, copy.keyboardMode);
}

void EndPointerGrab(InputDeviceRecord& pointer) {
    GrabRecord* grab = pointer.grab;
    // Ending a grab that does not exist does nothing, and no events are sent.
    if (!grab) return;
    motionHintWindow = nullptr;
    // The local pointer remains usable after this, because the record it refers to is the copy
    // kept with the device. Its window, confinement and cursor are still read below.
    pointer.grab = nullptr;
    pointer.freeze.state = NotGrabbed;
    pointer.fromPassiveGrab = false;
    // Must come before RecomputeFreezes; otherwise devices frozen by this grab would stay frozen
    // on account of a grab that has ended.
    ClearOtherGrabsOf(grab);
    DeliverCrossingEvents(grab->window, WindowUnderPointer(), CrossingMode::Ungrab);
    if (grab->confineTo) {
        if (WindowRecord* root = PointerRootWindow()) ConfinePointerToWindow(*root, false, false);
    }
    UpdateSpriteCursor();
    // Released after UpdateSpriteCursor, once the sprite has had the chance to switch to another
    // cursor.
    if (grab->cursor) {
        ReleaseCursor(grab->cursor, 0);
        grab->cursor = nullptr;
    }
    // Comes last because a replayed event may start a new grab, which overwrites the very record
    // that the local pointer refers to.
    RecomputeFreezes();
}

void StartKeyboardGrab(InputDeviceRecord& keyboard, GrabRecord* grab, TimeStamp time,
                       bool fromPassive) {
    FocusTarget old = FocusOf(keyboard);
    // A running grab stands in for the focus, so the focus events leave from its window rather
    // than from the real focus.
    if (keyboard.grab) old = {FocusTarget::Window, keyboard.grab->window};
    if (keyboard.valuator) motionHintWindow = nullptr;
    DeliverFocusEvents(keyboard, old, {FocusTarget::Window, grab->window}, CrossingMode::Grab);
    keyboard.grabTime = GrabStartTime(time);
    GrabRecord& copy = ActiveCopy(keyboard);
    if (&copy != grab) copy = *grab;
    copy.next = nullptr;
    copy.modifiers.exceptions = copy.detail.exceptions = nullptr;
    keyboard.grab = &copy;
    keyboard.fromPassiveGrab = fromPassive;
    // The modes are in the opposite order from StartPointerGrab, as the device's own mode comes
    // first.
    ApplyGrabSyncModes(keyboard, copy.keyboardMode, copy.pointerMode);
}

void EndKeyboardGrab(InputDeviceRecord& keyboard) {
    GrabRecord* grab = keyboard.grab;
    if (!grab) return;
    const FocusTarget focus = FocusOf(keyboard);
    if (keyboard.valuator) motionHintWindow = nullptr;
    keyboard.grab = nullptr;
    keyboard.freeze.state = NotGrabbed;
    keyboard.fromPassiveGrab = false;
    ClearOtherGrabsOf(grab);
    // Focus returns from the grab window to the target read at the top, which the grab itself did
    // not change.
    DeliverFocusEvents(keyboard, {FocusTarget::Window, grab->window}, focus, CrossingMode::Ungrab);
    RecomputeFreezes();
}

// ---------------------------------------------------------------- delivery

void DeliverGrabbedInput(WireEvent* event, InputDeviceRecord& device, bool endingGrab, int count) {
    GrabRecord* grab = device.grab;
    int delivered = 0;
    if (grab->ownerEvents) {
        // A device without a focus of its own is treated as one whose focus follows the pointer.
        // When the focus is None neither branch runs, and the event falls through to the grab
        // window.
        const FocusTarget focus =
            device.focus ? CurrentFocus(device) : FocusTarget{FocusTarget::FollowPointer, nullptr};
        WindowRecord* under = WindowUnderPointer();
        if (focus.kind == FocusTarget::FollowPointer) {
            if (under) delivered = PropagateDeviceEvent(*under, *event, grab, nullptr, &device);
        } else if (focus.kind == FocusTarget::Window) {
            if (IsAncestorOf(*focus.window, under)) {
                delivered = PropagateDeviceEvent(*under, *event, grab, focus.window, &device);
            } else {
                delivered = PropagateDeviceEvent(*focus.window, *event, grab, nullptr, &device);
            }
        }
    }
    // Propagation may report zero or a negative count; both mean that the event still has to go to
    // the grabbing client.
    if (delivered <= 0) {
        FillEventWindowFields(*event, *grab->window, None, true);
        const std::uint32_t filter = eventMaskByType[EventCode(*event)];
        const SendResult result = SendEventsToClient(GrabClient(*grab), {event, std::size_t(count)},
                                                     grab->eventMask, filter, grab);
        delivered = result == SendResult::Sent ? 1 : 0;
        if (delivered && EventCode(*event) == MotionNotify) motionHintWindow = grab->window;
    }
    // Motion does not use up a pending freeze, nor does an event that ends the grab or one that
    // reached nobody; the request waits for the next event that qualifies.
    if (delivered <= 0 || endingGrab || EventCode(*event) == MotionNotify) return;
    const int state = device.freeze.state;
    if (state != FreezeNextEvent && state != FreezeBothNextEvent) return;
    // Devices the same client left in this state become frozen themselves, while the others are
    // frozen through their link to this grab. SetDeviceFrozen is called directly instead of
    // RecomputeFreezes, so no held event is replayed in the middle of this delivery.
    if (state == FreezeBothNextEvent) {
        ForEachDevice([&](InputDeviceRecord& other) {
            if (&other == &device) return;
            if (other.freeze.state == FreezeBothNextEvent && SameClient(other.grab, grab)) {
                other.freeze.state = FrozenNoEvent;
            } else {
                other.freeze.other = grab;
            }
            SetDeviceFrozen(other, IsDeviceFrozen(other));
        });
    }
    device.freeze.state = FrozenWithEvent;
    SetDeviceFrozen(device, true);
    MustSucceedScope mustSucceed;
    // Kept so that a later replay request can deliver the event again as if the grab had not taken
    // it.
    device.freeze.savedEvents.assign(event, event + count);
}

// Routes an ungrabbed event by focus: dropped for None, and propagated from the pointer's window
// for PointerRoot or when that window lies inside the focus window. Otherwise it goes straight to
// clients selecting on the focus window, and its window fields have to be filled in here.
void DeliverFocusedInput(InputDeviceRecord& keyboard, WireEvent* event, WindowRecord* window,
                         int count) {
    const FocusTarget focus = CurrentFocus(keyboard);
    if (focus.kind == FocusTarget::NoWindow) return;
    if (focus.kind == FocusTarget::FollowPointer) {
        if (window) PropagateDeviceEvent(*window, *event, nullptr, nullptr, &keyboard);
        return;
    }
    if (window && IsAncestorOf(*focus.window, window)) {
        PropagateDeviceEvent(*window, *event, nullptr, focus.window, &keyboard);
        return;
    }
    FillEventWindowFields(*event, *focus.window, None, false);
    DeliverToWindowSelectors(*focus.window, {event, std::size_t(count)},
                             eventMaskByType[EventCode(*event)], nullptr);
}

// ---------------------------------------------------------------- AllowEvents

void AllowSomeEvents(ClientRecord& client, TimeStamp time, InputDeviceRecord& device,
                     int newState) {
    const bool thisGrabbed = OwnedBy(device.grab, client);
    TimeStamp reference = device.grabTime;
    bool anyGrabbed = thisGrabbed;
    bool synced = false;
    bool othersFrozen = true;
    ForEachDevice([&](InputDeviceRecord& other) {
        if (&other == &device) return;
        if (OwnedBy(other.grab, client)) {
            // The reference becomes the latest start time among the client's grabs. If this device
            // is not grabbed by the client, the first other grab found replaces the initial value
            // whatever its time.
            if (!anyGrabbed || OrderTimeStamps(other.grabTime, reference) > 0) {
                reference = other.grabTime;
            }
            anyGrabbed = true;
            if (device.freeze.other == other.grab) synced = true;
        }
        const bool frozenByClient =
            (OwnedBy(other.grab, client) && other.freeze.state >= FrozenNoEvent) ||
            OwnedBy(other.freeze.other, client);
        // Starts out true and one counterexample clears it, so a single device that the client has
        // not frozen makes the Both modes do nothing.
        if (!frozenByClient) othersFrozen = false;
    });
    if (!((thisGrabbed && device.freeze.state >= FrozenNoEvent) || synced)) return;
    if (OrderTimeStamps(time, currentServerTime) > 0 || OrderTimeStamps(time, reference) < 0) {
        return;
    }
    switch (newState) {
    case ReplayRequest:
        if (thisGrabbed && device.freeze.state == FrozenWithEvent) {
            if (synced) device.freeze.other = nullptr;
            // The request is left here because deactivateGrab clears the grab, so its window must
            // be noted first. RecomputeFreezes consumes it while the grab ends.
            held.replayDevice = &device;
            held.replayWindow = device.grab->window;
            device.deactivateGrab(device);
            // If a replay was already running, RecomputeFreezes returned early and left the
            // request in place; clearing it keeps it from being acted on later.
            held.replayDevice = nullptr;
        }
        break;
    case Thawed:
        if (thisGrabbed) device.freeze.state = Thawed;
        if (synced) device.freeze.other = nullptr;
        RecomputeFreezes();
        break;
    case FreezeNextEvent:
        // A device frozen just by the client's grab on another one gets this far but is left as it
        // is, since it has no grab whose next event could freeze it.
        if (thisGrabbed) {
            device.freeze.state = FreezeNextEvent;
            if (synced) device.freeze.other = nullptr;
            RecomputeFreezes();
        }
        break;
    case ThawedBoth:
    case FreezeBothNextEvent:
        if (othersFrozen) {
            ForEachDevice([&](InputDeviceRecord& d) {
                if (OwnedBy(d.grab, client)) {
                    // ThawedBoth exists as a request; what is stored in the device is plain
                    // Thawed.
                    d.freeze.state = newState == ThawedBoth ? Thawed : FreezeBothNextEvent;
                }
                if (OwnedBy(d.freeze.other, client)) d.freeze.other = nullptr;
            });
            RecomputeFreezes();
        }
        break;
    default:
        break;
    }
}

// Ends one grab per pass and then looks again from the start, because ending a grab can replay
// held events and thereby start or end others. It stops after a pass that finds none.
void ReleaseClientGrabs(ClientRecord& client) {
    for (bool found = true; found;) {
        found = false;
        ForEachDevice([&](InputDeviceRecord& d) {
            if (!found && OwnedBy(d.grab, client)) {
                d.deactivateGrab(d);
                found = true;
            }
        });
    }
}

void ResetGrabState() {
    while (HeldEvents* entry = held.head) {
        held.head = entry->next;
        HeapDelete(entry);
    }
    held = HeldQueue{};
}

// ---------------------------------------------------------------- small queries

GrabRecord* ActivePointerGrab() {
    return inputDevices.pointer ? inputDevices.pointer->grab : nullptr;
}

// Gives null when the client index lies beyond the client table.
ClientRecord* GrabClient(const GrabRecord& grab) {
    const int index = ClientIndexOfId(grab.resource);
    return index < static_cast<int>(allClients.size()) ? allClients[static_cast<std::size_t>(index)]
                                                       : nullptr;
}

std::uint32_t GrabEventMask(const GrabRecord& grab) {
    return grab.eventMask;
}

bool GrabOwnerEvents(const GrabRecord& grab) {
    return grab.ownerEvents;
}

bool IsPointerGrabbed() {
    return ActivePointerGrab() != nullptr;
}

// Does nothing when the pointer is already grabbed. Both modes are asynchronous, so the grab
// freezes no device, and it is marked as passive rather than as requested by a client.
void StartAutomaticPointerGrab(ClientRecord& client, WindowRecord& window, std::uint32_t mask,
                               bool ownerEvents) {
    InputDeviceRecord* pointer = inputDevices.pointer;
    if (!pointer || pointer->grab) return;
    GrabRecord grab;
    grab.resource = client.idBase;
    grab.device = pointer;
    grab.window = &window;
    grab.ownerEvents = ownerEvents;
    grab.eventMask = mask;
    grab.keyboardMode = GrabMode::Async;
    grab.pointerMode = GrabMode::Async;
    pointer->activateGrab(*pointer, &grab, currentServerTime, true);
}

// ---------------------------------------------------------------- requests

namespace {

bool IsMode(unsigned value) {
    return value <= 1;
}

}  // namespace

// An id of None is valid and yields a null cursor without an error, so callers must test the
// result, not the cursor.
XError LookupGrabCursor(ClientRecord& client, ResourceId id, CursorRecord*& cursor) {
    cursor = nullptr;
    if (id == None) return XError::NoError;
    cursor = static_cast<CursorRecord*>(LookupResourceByType(id, CursorResourceType));
    return cursor ? XError::NoError : client.Reject(XError::Cursor, id);
}

XError LookupPointerGrabTargets(ClientRecord& client, ResourceId window, ResourceId confineTo,
                                ResourceId cursor, PointerGrabTargets& targets) {
    targets.window = LookupWindowForClient(window, client);
    if (!targets.window) return client.Reject(XError::Window, window);
    targets.confineTo = nullptr;
    if (confineTo != None) {
        targets.confineTo = LookupWindowForClient(confineTo, client);
        if (!targets.confineTo) return client.Reject(XError::Window, confineTo);
    }
    return LookupGrabCursor(client, cursor, targets.cursor);
}

XError HandleGrabPointer(ClientRecord& client) {
    const auto request = ReadRequest<xGrabPointerReq>(client);
    if (!request.IsExactly()) return XError::Length;
    UpdateServerTime();
    if (!IsMode(request->pointerMode)) return client.Reject(XError::Value, request->pointerMode);
    if (!IsMode(request->keyboardMode)) return client.Reject(XError::Value, request->keyboardMode);
    if (!IsMode(request->ownerEvents)) return client.Reject(XError::Value, request->ownerEvents);
    // Unknown event mask bits are an error unless the R3 compatibility setting is on.
    if ((request->eventMask & BadGrabEventMask) && !cfgR3Bugs) {
        return client.Reject(XError::Value, request->eventMask);
    }
    PointerGrabTargets targets;
    const XError lookup = LookupPointerGrabTargets(client, request->grabWindow, request->confineTo,
                                                   request->cursor, targets);
    if (lookup != XError::NoError) return lookup;
    WindowRecord* window = targets.window;
    WindowRecord* confineTo = targets.confineTo;
    CursorRecord* cursor = targets.cursor;
    InputDeviceRecord& pointer = *inputDevices.pointer;
    GrabRecord* current = pointer.grab;
    const TimeStamp time = ClientTimeToTimeStamp(request->time);
    GrabStatus status = GrabStatus::Granted;
    // The order of these tests decides which status a client sees when several apply: another
    // client's grab comes before visibility, then the freeze, then the time.
    if (current && !OwnedBy(current, client)) {
        status = GrabStatus::HeldByOther;
    } else if (!window->state.realized ||
               (confineTo &&
                (!confineTo->state.realized || !RegionHasRects(&confineTo->borderSize)))) {
        status = GrabStatus::WindowNotViewable;
    } else if (pointer.freeze.other && !OwnedBy(pointer.freeze.other, client)) {
        status = GrabStatus::DeviceFrozen;
    } else if (OrderTimeStamps(time, currentServerTime) > 0 ||
               OrderTimeStamps(time, pointer.grabTime) < 0) {
        status = GrabStatus::TimeOutOfRange;
    } else {
        CursorRecord* oldCursor = nullptr;
        if (current) {
            // The new grab confines the pointer itself if it names a window. If it names none, the
            // old limits have to be lifted here.
            if (current->confineTo && !confineTo) {
                if (WindowRecord* root = PointerRootWindow()) {
                    ConfinePointerToWindow(*root, false, false);
                }
            }
            oldCursor = current->cursor;
            current->cursor = nullptr;  // the new grab takes the slot; released below
        }
        GrabRecord grab;
        grab.resource = client.idBase;
        grab.device = &pointer;
        grab.window = window;
        grab.ownerEvents = request->ownerEvents != 0;
        grab.eventMask = request->eventMask;
        grab.confineTo = confineTo;
        grab.keyboardMode = static_cast<GrabMode>(request->keyboardMode);
        grab.pointerMode = static_cast<GrabMode>(request->pointerMode);
        grab.cursor = cursor;
        pointer.activateGrab(pointer, &grab, time, false);
        // The old cursor is let go after the new grab is active. The two may be the same cursor,
        // and the new grab has taken its own hold by then.
        if (oldCursor) ReleaseCursor(oldCursor, 0);
    }
    return StartGrabAndReply(client, status);
}

// Changes the cursor and event mask of the running grab in place, leaving its window, modes and
// start time alone. A client that does not own the grab, or a time out of range, gets no error and
// no change.
XError HandleChangeActivePointerGrab(ClientRecord& client) {
    const auto request = ReadRequest<xChangeActivePointerGrabReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if ((request->eventMask & BadGrabEventMask) && !cfgR3Bugs) {
        return client.Reject(XError::Value, request->eventMask);
    }
    CursorRecord* cursor = nullptr;
    const XError lookup = LookupGrabCursor(client, request->cursor, cursor);
    if (lookup != XError::NoError) return lookup;
    InputDeviceRecord& pointer = *inputDevices.pointer;
    GrabRecord* grab = pointer.grab;
    if (!OwnedBy(grab, client)) return client.exceptionCode;
    const TimeStamp time = ClientTimeToTimeStamp(request->time);
    if (!TimeAllowed(time, pointer.grabTime)) return client.exceptionCode;
    CursorRecord* old = grab->cursor;
    grab->cursor = cursor;
    // The new cursor is held before the old one is released, so naming the cursor already in use
    // does not drop its last hold in between.
    if (cursor) HoldCursor(cursor);
    grab->eventMask = request->eventMask;
    UpdateSpriteCursor();
    if (old) ReleaseCursor(old, 0);
    return client.exceptionCode;
}

namespace {
XError Ungrab(ClientRecord& client, InputDeviceRecord* device) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    UpdateServerTime();
    if (!device) return client.exceptionCode;
    // The ungrab requests share the layout of a plain resource request, and the field read as an
    // id carries the client's time.
    const TimeStamp time = ClientTimeToTimeStamp(request->id);
    if (TimeAllowed(time, device->grabTime) && OwnedBy(device->grab, client)) {
        device->deactivateGrab(*device);
    }
    return client.exceptionCode;
}
}  // namespace

XError HandleUngrabPointer(ClientRecord& client) {
    return Ungrab(client, inputDevices.pointer);
}

XError HandleUngrabKeyboard(ClientRecord& client) {
    return Ungrab(client, inputDevices.keyboard);
}

// Returns an error just for a bad window; other refusals are reported through the status. The time
// is tested before the freeze, the reverse of HandleGrabPointer, so a request failing both gets
// TimeOutOfRange here.
XError GrabKeyboardDevice(ClientRecord& client, InputDeviceRecord& device, GrabMode thisMode,
                          GrabMode otherMode, ResourceId windowId, bool ownerEvents,
                          std::uint32_t clientTime, std::uint32_t mask, GrabStatus& status) {
    UpdateServerTime();
    WindowRecord* window = LookupWindowForClient(windowId, client);
    if (!window) return client.Reject(XError::Window, windowId);
    const TimeStamp time = ClientTimeToTimeStamp(clientTime);
    GrabRecord* current = device.grab;
    if (current && !OwnedBy(current, client)) {
        status = GrabStatus::HeldByOther;
    } else if (!window->state.realized) {
        status = GrabStatus::WindowNotViewable;
    } else if (OrderTimeStamps(time, currentServerTime) > 0 ||
               OrderTimeStamps(time, device.grabTime) < 0) {
        status = GrabStatus::TimeOutOfRange;
    } else if (device.freeze.other && !OwnedBy(device.freeze.other, client)) {
        status = GrabStatus::DeviceFrozen;
    } else {
        GrabRecord grab;
        grab.resource = client.idBase;
        grab.device = &device;
        grab.window = window;
        grab.ownerEvents = ownerEvents;
        // The keyboardMode field holds the mode of the grabbed device itself, as StartKeyboardGrab
        // reads it, whatever kind of device this is.
        grab.keyboardMode = thisMode;
        grab.pointerMode = otherMode;
        grab.eventMask = mask;
        device.activateGrab(device, &grab, time, false);
        status = GrabStatus::Granted;
    }
    return client.exceptionCode;
}

XError HandleGrabKeyboard(ClientRecord& client) {
    const auto request = ReadRequest<xGrabKeyboardReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsMode(request->keyboardMode)) return client.Reject(XError::Value, request->keyboardMode);
    if (!IsMode(request->pointerMode)) return client.Reject(XError::Value, request->pointerMode);
    if (!IsMode(request->ownerEvents)) return client.Reject(XError::Value, request->ownerEvents);
    GrabStatus status = GrabStatus::Granted;
    const XError error = GrabKeyboardDevice(
        client, *inputDevices.keyboard, static_cast<GrabMode>(request->keyboardMode),
        static_cast<GrabMode>(request->pointerMode), request->grabWindow, request->ownerEvents != 0,
        request->time, KeyPressMask | KeyReleaseMask, status);
    if (error != XError::NoError) return error;
    xGrabKeyboardReply reply{};
    reply.status = static_cast<BYTE>(status);
    return SendReply(client, reply);
}

XError HandleAllowEvents(ClientRecord& client) {
    const auto request = ReadRequest<xAllowEventsReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const TimeStamp time = ClientTimeToTimeStamp(request->time);
    // Each mode's device and the state that it asks for; the Both modes act through the
    // keyboard's freeze, which covers the pair.
    struct AllowMode {
        bool pointer;
        int state;
    };
    static constexpr AllowMode modes[] = {
        {true, Thawed},      {true, FreezeNextEvent},      {true, ReplayRequest},
        {false, Thawed},     {false, FreezeNextEvent},     {false, ReplayRequest},
        {false, ThawedBoth}, {false, FreezeBothNextEvent},
    };
    // The protocol's mode number indexes the table, so its order must match these constants.
    // SyncKeyboard, 4, selects the fifth row: the keyboard with FreezeNextEvent.
    static_assert(AsyncPointer == 0 && SyncPointer == 1 && ReplayPointer == 2 &&
                  AsyncKeyboard == 3 && SyncKeyboard == 4 && ReplayKeyboard == 5 &&
                  AsyncBoth == 6 && SyncBoth == 7);
    // The bound comes from the table, so 7 is the last mode accepted and 8 is rejected before it
    // can index past the end.
    if (request->mode >= std::size(modes)) return client.Reject(XError::Value, request->mode);
    const AllowMode& mode = modes[request->mode];
    AllowSomeEvents(client, time, mode.pointer ? *inputDevices.pointer : *inputDevices.keyboard,
                    mode.state);
    return client.exceptionCode;
}
