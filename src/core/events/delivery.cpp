// Delivery of events to the clients that selected them: on one window, through a window
// and its parent, up the tree for device events, SendEvent, and into a client's output.
#include <array>

#include "base/clock.h"
#include "base/settings.h"
#include "core/callbacks.h"
#include "core/client.h"
#include "core/events.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/server_time.h"
#include "core/swap_event.h"
#include "core/window.h"
#include "core/window_peers.h"

#include <X11/X.h>

namespace {
// Serves as a bit set and as a marker: DeliverWindowEvents compares a code's mask with exactly
// this value to decide whether the event also goes to the parent.
constexpr std::uint32_t StructureEventsMask = StructureNotifyMask | SubstructureNotifyMask;
constexpr std::uint32_t CannotFilter = 0x80000000;

// Codes not named here, such as ClientMessage and the selection events, keep mask 0. Filter 0
// skips the mask test and sends the event to the window's creator alone.
constexpr std::array<std::uint32_t, 128> InitialMasks() {
    std::array<std::uint32_t, 128> masks{};
    masks[0] = masks[1] = CannotFilter;
    masks[KeyPress] = 0x1;
    masks[KeyRelease] = 0x2;
    masks[ButtonPress] = 0x4;
    masks[ButtonRelease] = 0x8;
    masks[MotionNotify] = PointerMotionMask;
    masks[EnterNotify] = 0x10;
    masks[LeaveNotify] = 0x20;
    masks[FocusIn] = masks[FocusOut] = 0x200000;
    masks[KeymapNotify] = 0x4000;
    masks[Expose] = 0x8000;
    masks[VisibilityNotify] = 0x10000;
    // CreateNotify lacks the StructureNotify bit, so DeliverWindowEvents sends it to the window it
    // is given and goes no further. The caller therefore passes the parent of the new window.
    masks[CreateNotify] = SubstructureNotifyMask;
    masks[DestroyNotify] = masks[UnmapNotify] = masks[MapNotify] = StructureEventsMask;
    masks[MapRequest] = masks[ConfigureRequest] = masks[CirculateRequest] = 0x100000;
    masks[ReparentNotify] = masks[ConfigureNotify] = masks[GravityNotify] = StructureEventsMask;
    masks[ResizeRequest] = 0x40000;
    masks[CirculateNotify] = StructureEventsMask;
    masks[PropertyNotify] = 0x400000;
    masks[ColormapNotify] = 0x800000;
    return masks;
}

// The creator is read from the client bits of the window's id. The slot may be empty, which
// SendEventsToClient answers with NotSent.
ClientRecord* CreatorClient(const WindowRecord& window) {
    return allClients[static_cast<std::size_t>(ClientIndexOfId(window.id))];
}

ClientRecord* ClientOfRecord(const OtherClientRecord& record) {
    return allClients[static_cast<std::size_t>(ClientIndexOfId(record.resource))];
}

ResourceId EventWindowOf(const WireEvent& event) {
    return event.u.keyButtonPointer.event;
}

}  // namespace

std::array<std::uint32_t, 128> eventMaskByType = InitialMasks();

bool IsCriticalEvent(std::uint8_t code) {
    return code == KeyPress || code == KeyRelease || code == ButtonPress || code == ButtonRelease;
}

// The trace and the callbacks see the events in the server's byte order, before any swapping.
// replyAlreadyTraced is set only while the callbacks run and the output is queued.
void WriteClientEvents(ClientRecord& client, std::span<const WireEvent> events) {
    if (events.empty()) return;
    TraceReply(client, events.size_bytes(), events.data());
    replyAlreadyTraced = true;
    EventCallbackInfo info{&client, events};
    InvokeCallbackList(&EventCallback, &info);
    if (client.swapped) {
        for (const WireEvent& event : events) {
            // Only the extension that made a code could turn its event around.
            const EventSwapper swapper = FindEventSwapper(event.u.u.type);
            // An event without a swapper is left out of this client's output, and the rest of the
            // span still goes out.
            if (!swapper) continue;
            // Swapping goes into a copy because the caller may offer the same events to further
            // clients, perhaps of the server's own byte order.
            WireEvent copy{};
            swapper(event, copy);
            QueueClientOutput(client, sizeof copy, &copy);
        }
    } else {
        QueueClientOutput(client, events.size_bytes(), events.data());
    }
    replyAlreadyTraced = false;
}

// The mask test comes before the grab test, so a client that did not select the event counts as
// NotSent and never as refused. The detail and sequence number are written into the caller's
// events, so each recipient overwrites what the previous one got.
SendResult SendEventsToClient(ClientRecord* client, std::span<WireEvent> events, std::uint32_t mask,
                              std::uint32_t filter, GrabRecord* grab) {
    if (!client || client == serverClient || client->gone || events.empty())
        return SendResult::NotSent;
    if (filter != 0 && !(mask & filter)) return SendResult::NotSent;
    if (grab && GrabClient(*grab) != client) return SendResult::RefusedByGrab;
    const std::uint8_t code = EventCode(events[0]);
    if (code == MotionNotify) {
        if (mask & PointerMotionHintMask) {
            // While motionHintWindow is still the event's window, a hint selector gets nothing
            // more, yet the answer is Sent, so that propagation stops here as for a real delivery.
            if (motionHintWindow && motionHintWindow->id == EventWindowOf(events[0]))
                return SendResult::Sent;  // treated as sent: the hint already went out
            events[0].u.u.detail = NotifyHint;
        } else {
            events[0].u.u.detail = NotifyNormal;
        }
    }
    for (WireEvent& event : events) {
        // KeymapNotify has no sequence number; its key bitmap fills those bytes. Other events
        // carry the low 16 bits of the client's count, so request 65537 is sent as 1.
        if (EventCode(event) != KeymapNotify) {
            event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
        }
    }
    if (IsCriticalEvent(code)) MarkOutputUrgent();
    WriteClientEvents(*client, events);
    return SendResult::Sent;
}

// The creator is tried first, then the other selectors in list order. One delivery and two
// refusals return 1; two refusals without a delivery return -2.
int DeliverToWindowSelectors(WindowRecord& window, std::span<WireEvent> events,
                             std::uint32_t filter, GrabRecord* grab) {
    if (events.empty()) return 0;
    int deliveries = 0;
    int refusals = 0;
    ClientRecord* lastClient = nullptr;
    std::uint32_t lastMask = 0;
    auto tally = [&](ClientRecord* client, std::uint32_t mask) {
        const SendResult result = SendEventsToClient(client, events, mask, filter, grab);
        if (result == SendResult::Sent) {
            ++deliveries;
            lastClient = client;
            lastMask = mask;
        } else if (result == SendResult::RefusedByGrab) {
            ++refusals;
        }
    };
    // The SendEvent bit does not make a core event an extension's.
    const std::uint8_t code = EventCode(events[0]);
    // Core events and unfiltered ones are offered to the creator through window.eventMask. A
    // filtered extension event (code 64 or higher) skips this and reaches only the clients in
    // otherClients.
    if (code < 64 || filter == 0) {
        if (filter != 0 && !(WindowAllEventMasks(window) & filter)) return 0;
        tally(CreatorClient(window), window.eventMask);
    }
    // With filter 0 the list is skipped; otherwise each of these clients would receive an event it
    // never selected.
    if (filter != 0 && window.optional) {
        for (OtherClientRecord* other = window.optional->otherClients; other; other = other->next) {
            tally(ClientOfRecord(*other), other->mask);
        }
    }
    if (deliveries > 0) {
        if (code == ButtonPress && !grab && lastClient) {
            StartAutomaticPointerGrab(*lastClient, window, lastMask,
                                      (lastMask & OwnerGrabButtonMask) != 0);
        } else if (code == MotionNotify) {
            // Set only after every selector was tried. Setting it inside the loop would withhold
            // the first hint from the second hint selector on the same window.
            motionHintWindow = &window;
        }
        return deliveries;
    }
    return -refusals;
}

int DeliverToFirstSelector(WindowRecord& window, std::span<WireEvent> events, std::uint32_t filter,
                           ClientRecord* excluded) {
    ClientRecord* client = nullptr;
    std::uint32_t mask = 0;
    // The creator's own selection wins over the list. The redirect masks are in
    // ExclusiveEventMasks, so normally no second selector is passed over.
    if (window.eventMask & filter) {
        client = CreatorClient(window);
        mask = window.eventMask;
    } else if (window.optional) {
        for (OtherClientRecord* other = window.optional->otherClients; other; other = other->next) {
            if (other->mask & filter) {
                client = ClientOfRecord(*other);
                mask = other->mask;
                break;
            }
        }
    }
    if (!client && mask == 0) return static_cast<int>(RedirectResult::NoSelector);
    if (client == excluded) return static_cast<int>(RedirectResult::ExcludedClient);
    // SendResult and RedirectResult share numbers here: Sent and Redirected are both 1, NotSent
    // and ExcludedClient both 0. RefusedByGrab cannot occur, since no grab is passed.
    return static_cast<int>(SendEventsToClient(client, events, mask, filter, nullptr));
}

int DeliverWindowEvents(WindowRecord& window, std::span<WireEvent> events,
                        WindowRecord* otherParent) {
    if (events.empty()) return 0;
    WireEvent& event = events[0];
    const std::uint8_t code = EventCode(event);
    const std::uint32_t filter = eventMaskByType[code];
    // These events share a layout whose first window field names the window the event is reported
    // on. In CreateNotify that place holds the parent, so it must stay as the caller filled it.
    if ((filter & SubstructureNotifyMask) && code != CreateNotify) {
        event.u.destroyNotify.event = window.id;
    }
    if (filter != StructureEventsMask)
        return std::max(0, DeliverToWindowSelectors(window, events, filter, nullptr));

    int deliveries =
        std::max(0, DeliverToWindowSelectors(window, events, StructureNotifyMask, nullptr));
    WindowRecord* parent = window.parent;
    if (!parent) return deliveries;
    // Mapping or unmapping a top-level window goes to its frame instead of the parent's selectors.
    // The event still names the window itself at this point.
    if ((code == MapNotify || code == UnmapNotify) && IsTopLevelWindow(window)) {
        if (code == MapNotify) {
            ShowFrame(event);
        } else {
            HideFrame(event);
        }
        return deliveries;
    }
    // The field is rewritten between deliveries, because a SubstructureNotify selector must see
    // the parent it selected on.
    event.u.destroyNotify.event = parent->id;
    deliveries +=
        std::max(0, DeliverToWindowSelectors(*parent, events, SubstructureNotifyMask, nullptr));
    // The comparison with parent keeps a reparenting under the same parent from being reported
    // there twice.
    if (code == ReparentNotify && otherParent && otherParent != parent) {
        event.u.destroyNotify.event = otherParent->id;
        deliveries += std::max(
            0, DeliverToWindowSelectors(*otherParent, events, SubstructureNotifyMask, nullptr));
    }
    return deliveries;
}

void FillEventWindowFields(WireEvent& event, WindowRecord& window, ResourceId child,
                           bool computeChild) {
    // Climbs from the window under the pointer to the direct child of this window. If the pointer
    // is in this window itself or outside its subtree, child stays None.
    if (computeChild) {
        child = None;
        for (WindowRecord* w = WindowUnderPointer(); w; w = w->parent) {
            if (w == &window) break;
            if (w->parent == &window) {
                child = w->id;
                break;
            }
        }
    }
    auto& fields = event.u.keyButtonPointer;
    WindowRecord* root = PointerRootWindow();
    fields.root = root ? root->id : 0;
    fields.event = window.id;
    if (root && root->screen == window.screen) {
        fields.sameScreen = xTrue;
        fields.child = child;
        // The root position must be filled in beforehand. With rootX 300 and a window whose inside
        // starts at 120, eventX is 180; it is negative when the pointer lies to the left.
        fields.eventX = static_cast<INT16>(fields.rootX - window.x);
        fields.eventY = static_cast<INT16>(fields.rootY - window.y);
    } else {
        fields.sameScreen = xFalse;
        fields.child = None;
        fields.eventX = 0;
        fields.eventY = 0;
    }
}

int PropagateDeviceEvent(WindowRecord& window, WireEvent& event, GrabRecord* grab,
                         WindowRecord* stopWindow, InputDeviceRecord*) {
    const std::uint8_t code = EventCode(event);
    const std::uint32_t filter = eventMaskByType[code];
    // A quick way out for core events: deliverableEvents already tells whether the climb could
    // find a taker.
    if (code < 64 && !(filter & window.deliverableEvents)) return 0;
    ResourceId child = None;
    for (WindowRecord* w = &window; w; w = w->parent) {
        if (WindowAllEventMasks(*w) & filter) {
            FillEventWindowFields(event, *w, child, false);
            const int result = DeliverToWindowSelectors(*w, {&event, 1}, filter, grab);
            if (result > 0) return result;
            // A refusal by the grab ends the climb, so no ancestor gets the event instead.
            if (result < 0) return 0;
        }
        // Tested after the delivery, so the stop window and a window that blocks propagation still
        // get their own chance at the event.
        if (w == stopWindow || (filter & WindowDontPropagateMask(*w))) return 0;
        child = w->id;
    }
    return 0;
}

// ---------------------------------------------------------------- SendEvent

XError HandleSendEvent(ClientRecord& client) {
    const auto request = ReadRequest<xSendEventReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WireEvent event = request->event;
    const std::uint8_t code = event.u.u.type;
    // Bit 7 is not stripped from the client's code, so 130 does not pass as core event 2.
    const bool core = code >= 2 && code <= 34;
    if (!core && !(code >= 64 && code <= lastExtensionEventCode)) {
        return client.Reject(XError::Value, code);
    }
    if (code == ClientMessage && !cfgR3Bugs) {
        const unsigned format = event.u.u.detail;
        if (format != 8 && format != 16 && format != 32)
            return client.Reject(XError::Value, format);
    }
    // Every bit up to the highest allowed one: 0x1000000 gives 0x1FFFFFF. For the top bit the
    // shift wraps to 0 and the subtraction yields all ones.
    const std::uint32_t valid = (lastEventMaskBit << 1) - 1;
    if ((request->eventMask & ~valid) && !cfgR3Bugs) {
        return client.Reject(XError::Value, request->eventMask);
    }

    WindowRecord* window = nullptr;
    WindowRecord* focus = nullptr;
    if (request->destination == PointerWindow) {
        window = WindowUnderPointer();
    } else if (request->destination == InputFocus) {
        bool none = false;
        bool pointerRoot = false;
        WindowRecord* focusWindow = FocusWindow(none, pointerRoot);
        // Without a focus the event is dropped and the request still succeeds.
        if (none) return client.exceptionCode;
        focus = pointerRoot ? PointerRootWindow() : focusWindow;
        // The event starts under the pointer when that lies inside the focus.
        window = focus;
        for (WindowRecord* w = WindowUnderPointer(); w; w = w->parent) {
            if (w == focus) {
                window = WindowUnderPointer();
                break;
            }
        }
    } else {
        window = LookupWindowForClient(request->destination, client);
    }
    if (!window) return client.Reject(XError::Window, request->destination);
    if (request->propagate > 1) return client.Reject(XError::Value, request->propagate);

    // Set after the checks, which need the plain code. Delivery strips it again through EventCode.
    event.u.u.type = static_cast<BYTE>(code | SentEventBit);
    if (!request->propagate) {
        DeliverToWindowSelectors(*window, {&event, 1}, request->eventMask, nullptr);
        return client.exceptionCode;
    }
    std::uint32_t mask = request->eventMask;
    for (WindowRecord* w = window; w; w = w->parent) {
        if (DeliverToWindowSelectors(*w, {&event, 1}, mask, nullptr) != 0) break;
        // Only an InputFocus destination sets focus; for the others it is null and the climb may
        // reach the root.
        if (w == focus) break;
        mask &= ~WindowDontPropagateMask(*w);
        // An emptied mask must end the climb, because filter 0 would hand the event to the
        // parent's creator unasked. A mask of 0x3 less a blocked 0x1 goes on as 0x2.
        if (mask == 0) break;
    }
    return client.exceptionCode;
}

// ---------------------------------------------------------------- per generation

void ResetDontPropagateTable();  // selection.cpp

void ResetEventState() {
    lastEventMaskBit = 0x1000000;
    // eventMaskByType can be changed from outside this module, so the motion entry is put back to
    // its initial value.
    eventMaskByType[MotionNotify] = PointerMotionMask;
    // The pointer must not outlive the windows of the generation that ended.
    motionHintWindow = nullptr;
    currentServerTime = TimeStamp{0, GetMillisecondClock()};
    ResetDontPropagateTable();
}
