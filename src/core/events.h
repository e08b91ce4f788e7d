#pragma once
// Event selection on windows and the delivery of events to the clients that selected
// them: structure events through a window and its parent, device events up the tree,
// SendEvent, and the writing of events into a client's output.

#include <array>
#include <cstdint>
#include <span>

#include "core/resources.h"
#include "core/xerror.h"

#include <X11/Xproto.h>

struct ClientRecord;
struct GrabRecord;
struct InputDeviceRecord;
struct WindowRecord;

/// The protocol's 32-byte event.
using WireEvent = xEvent;

/// Bit 7 of an event code: the event came from SendEvent.
constexpr std::uint8_t SentEventBit = 0x80;
constexpr std::uint8_t EventCode(const WireEvent& event) {
    return static_cast<std::uint8_t>(event.u.u.type & 0x7F);
}

/// The event-mask bit that selects each event code; 0 means the event cannot be filtered.
extern std::array<std::uint32_t, 128> eventMaskByType;
/// Codes whose sending flushes output before the next wait (key and button events).
bool IsCriticalEvent(std::uint8_t code);

/// The highest event-mask bit a selection may hold.
extern std::uint32_t lastEventMaskBit;
/// The bits that propagate from a window to its ancestors.
constexpr std::uint32_t PropagateMask = 0x3F4F;
/// Selections that at most one client may hold on one window.
constexpr std::uint32_t ExclusiveEventMasks = 0x100000 | 0x40000 | 0x4;

/// A selection on a window by a client other than its creator.
struct OtherClientRecord {
    OtherClientRecord* next = nullptr;
    ResourceId resource = 0;  // made in the client's id range; its value is the window
    std::uint32_t mask = 0;
};

/// The window whose last MotionNotify went to a PointerMotionHint selector.
extern WindowRecord* motionHintWindow;

/// The event-mask attribute for one client.
XError SelectEventsForClient(WindowRecord& window, ClientRecord& client, std::uint32_t mask);
/// The do-not-propagate-mask attribute; `recordChecked` is set when the optional record
/// took the mask and may be dropped later.
XError SuppressPropagation(WindowRecord& window, ClientRecord& client, std::uint32_t mask,
                           bool& recordChecked);
/// Recomputes the other clients' mask union and the deliverable events of the window and
/// every descendant.
void RecalculateDeliverableEvents(WindowRecord& window);
std::uint32_t EventMaskForClient(const WindowRecord& window, const ClientRecord& client);

/// What a try to send answers.
enum class SendResult : int {
    RefusedByGrab = -1,
    NotSent = 0,
    Sent = 1,
};
SendResult SendEventsToClient(ClientRecord* client, std::span<WireEvent> events, std::uint32_t mask,
                              std::uint32_t filter, GrabRecord* grab);
/// The number of clients that received the events, or minus the number refused because
/// of the grab when none did.
int DeliverToWindowSelectors(WindowRecord& window, std::span<WireEvent> events,
                             std::uint32_t filter, GrabRecord* grab);

/// What the delivery of a redirect request answers.
enum class RedirectResult : int {
    ExcludedClient = 0,  // the first selector is the requester itself
    Redirected = 1,
    NoSelector = 2,
};
/// For MapRequest, ConfigureRequest, CirculateRequest and ResizeRequest.
int DeliverToFirstSelector(WindowRecord& window, std::span<WireEvent> events, std::uint32_t filter,
                           ClientRecord* excluded);

/// Structure and other window events: to the window and, for the structure events, to
/// its parent and, for ReparentNotify, to the other parent too.
int DeliverWindowEvents(WindowRecord& window, std::span<WireEvent> events,
                        WindowRecord* otherParent);
/// Device events from a window upwards to the stop window.
int PropagateDeviceEvent(WindowRecord& window, WireEvent& event, GrabRecord* grab,
                         WindowRecord* stopWindow, InputDeviceRecord* device);
void FillEventWindowFields(WireEvent& event, WindowRecord& window, ResourceId child,
                           bool computeChild);
/// What the event callback list's procedures receive.
struct EventCallbackInfo {
    ClientRecord* client;
    std::span<const WireEvent> events;
};

/// Traces, byte-swaps for a client of the other order, and queues the events.
void WriteClientEvents(ClientRecord& client, std::span<const WireEvent> events);
/// The delete procedure of OtherClientResourceType.
void DeleteOtherClientSelection(void* value, ResourceId id);
/// Per generation.
void ResetEventState();
/// A window that goes away gives back its share of the do-not-propagate table.
void DropDontPropagateReference(WindowRecord& window);

XError HandleSendEvent(ClientRecord& client);

/// Writes a copy of an event in the other byte order; indexed by the event code without
/// bit 7. The byte-swapping module fills it.
using EventSwapper = void (*)(const WireEvent& event, WireEvent& copy);
extern EventSwapper EventSwapVector[128];

/// Gives the window code's resource types their delete procedures; once at start.
void RegisterWindowResourceTypes();
