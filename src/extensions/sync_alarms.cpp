/*
 * Keeps alarms, which are triggers that notify clients and re-arm themselves, and reads and sets
 * client priorities. Create and Change requests both go through ChangeAlarmAttributes, which reads
 * the value list, checks it, sets up the trigger and marks the alarm active; the handler then
 * fires the alarm if its test already holds. Later firings come in through the hooks stored in the
 * trigger part. SendAlarmNotify tells the owner and the other selecting clients about firings,
 * loss of the counter and destruction. Alarms and the selections of other clients are both
 * resources, so freeing an id is what runs their cleanup.
 */
#include <algorithm>
#include <cstring>

#include "base/heap.h"
#include "base/log.h"
#include "base/wire.h"
#include "core/dispatch.h"
#include "core/events.h"
#include "core/input/devices.h"
#include "core/server_time.h"
#include "core/window_lookup.h"
#include "extensions/extension_swap.h"
#include "extensions/sync.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncconst.h>
#include <X11/extensions/syncproto.h>

namespace {

enum class AlarmState : std::uint8_t { Active = 0, Inactive = 1, Destroyed = 2 };

/// A client other than the owner that selected the alarm's events; its id is a resource of
/// that client, so the selection ends with it.
struct SyncAlarmClientLink {
    ClientRecord* client = nullptr;
    ResourceId id = 0;
};

// Inherits the trigger, so the trigger pointer that a hook receives leads back to the whole alarm.
// The trigger part can also be saved and restored on its own, which ChangeAlarmAttributes uses to
// undo a failed change.
struct SyncAlarmRecord : SyncTriggerRecord {
    ClientRecord* owner = nullptr;
    ResourceId id = 0;
    // Starts at 1, which agrees in sign with the default PositiveComparison. A CreateAlarm list
    // that asks for a negative test without giving a delta is therefore answered with Match.
    SyncValue delta{0, 1};
    // The owner's own selection; other clients that select events are entered in eventClients
    // instead.
    bool events = true;
    AlarmState state = AlarmState::Inactive;
    /// Newest first.
    std::vector<SyncAlarmClientLink, HeapAllocator<SyncAlarmClientLink>> eventClients;
};

/// The value-list bits of CreateAlarm and ChangeAlarm, after the trigger's four.
constexpr std::uint32_t AlarmDeltaBit = XSyncCADelta;
constexpr std::uint32_t AlarmEventsBit = XSyncCAEvents;
constexpr std::uint32_t AlarmKnownBits = TriggerAllBits | AlarmDeltaBit | AlarmEventsBit;
/// The items of two words each.
constexpr std::uint32_t AlarmDoubleItems = TriggerValueBit | AlarmDeltaBit;

// Valid only for a trigger that is the base of a SyncAlarmRecord, which holds for the hooks below
// because CreateAlarm installs them on such records.
SyncAlarmRecord& AlarmOf(SyncTriggerRecord& trigger) {
    return static_cast<SyncAlarmRecord&>(trigger);
}

// Reports the alarm as it stands at the call, so callers set the state first and change the test
// value or drop the counter afterwards. Without a counter the counter value stays zero.
void SendAlarmNotify(SyncAlarmRecord& alarm) {
    UpdateServerTime();
    xSyncAlarmNotifyEvent event{};
    event.type = static_cast<BYTE>(syncEventBase + XSyncAlarmNotify);
    event.kind = XSyncAlarmNotify;
    event.alarm = alarm.id;
    if (alarm.counter) {
        event.counter_value_hi = alarm.counter->value.hi;
        event.counter_value_lo = alarm.counter->value.lo;
    }
    event.alarm_value_hi = alarm.testValue.hi;
    event.alarm_value_lo = alarm.testValue.lo;
    event.time = currentServerTime.milliseconds;
    event.state = static_cast<CARD8>(alarm.state);
    static_assert(sizeof event == sizeof(WireEvent));
    const auto send = [&](ClientRecord& client) {
        if (client.gone) return;
        // The event is shared by all receivers, but the sequence number belongs to each client's
        // own request stream and is filled in per send.
        event.sequenceNumber = static_cast<CARD16>(client.sequence);
        WireEvent wire{};
        std::memcpy(&wire, &event, sizeof wire);
        WriteClientEvents(client, {&wire, 1});
    };
    if (alarm.events) send(*alarm.owner);
    for (const SyncAlarmClientLink& link : alarm.eventClients) send(*link.client);
}

// Decides the next test value and whether the alarm stays active, reports, and only then re-arms.
// Example: PositiveComparison at 10 with delta 5 and a counter at 22 gives 12 / 5 = 2 whole steps,
// so three are taken; the event carries 10 and the alarm waits for 25.
void OnAlarmTriggerFired(SyncTriggerRecord& trigger) {
    SyncAlarmRecord& alarm = AlarmOf(trigger);
    if (alarm.state != AlarmState::Active) return;
    // With a zero delta a comparison would hold again at once and never move on, so the alarm
    // stops. A transition may keep a zero delta, since the counter must cross the value again.
    if (!alarm.counter || (alarm.delta.IsZero() && IsComparison(alarm.testType))) {
        alarm.state = AlarmState::Inactive;
    }
    SyncValue next = alarm.testValue;
    if (alarm.state == AlarmState::Active) {
        const std::optional<SyncValue> stepped =
            StepAlarmTestValue(alarm.testType, alarm.testValue, alarm.delta, alarm.counter->value);
        if (stepped) {
            next = *stepped;
        } else {
            // The next value would leave the 64-bit range: the alarm stops and keeps the test
            // value it reached.
            alarm.state = AlarmState::Inactive;
        }
    }
    SendAlarmNotify(alarm);  // with the value that was reached
    alarm.testValue = next;
}

// The event goes out while the counter is still attached, because it carries the counter's last
// value.
void OnAlarmCounterDestroyed(SyncTriggerRecord& trigger) {
    SyncAlarmRecord& alarm = AlarmOf(trigger);
    alarm.state = AlarmState::Inactive;
    SendAlarmNotify(alarm);
    alarm.counter = nullptr;
}

// The order matters: the Destroyed event needs both the selections and the counter, so it is sent
// before either is let go, and the record is freed last.
void ReleaseSyncAlarm(void* value, ResourceId) {
    auto* alarm = static_cast<SyncAlarmRecord*>(value);
    alarm->state = AlarmState::Destroyed;
    SendAlarmNotify(*alarm);
    // Freeing the id runs ReleaseAlarmClient, which erases the link from this list; that is what
    // ends the loop.
    while (!alarm->eventClients.empty()) {
        FreeResourceById(alarm->eventClients.front().id, NoResourceType);
    }
    RemoveTriggerFromCounter(*alarm);
    HeapDelete(alarm);
}

// The resource's value is the alarm, not the link, so the link is found by its id. An id without a
// link means that the resources and the list disagree, which is treated as fatal.
void ReleaseAlarmClient(void* value, ResourceId id) {
    auto* alarm = static_cast<SyncAlarmRecord*>(value);
    auto& links = alarm->eventClients;
    const auto link = std::find_if(links.begin(), links.end(),
                                   [&](const SyncAlarmClientLink& each) { return each.id == id; });
    if (link == links.end()) AbortWithError("alarm client not on event list");
    links.erase(link);
}

// The pointer refers into the vector and is good only until a link is added or erased.
SyncAlarmClientLink* FindEventClient(SyncAlarmRecord& alarm, const ClientRecord& client) {
    for (SyncAlarmClientLink& link : alarm.eventClients) {
        if (link.client == &client) return &link;
    }
    return nullptr;
}

/// A new selection of a client other than the owner.
XError AddEventClient(SyncAlarmRecord& alarm, ClientRecord& client) {
    // Room is reserved before the resource is made, so the insertion below needs no memory and
    // cannot fail once the id exists.
    try {
        alarm.eventClients.reserve(alarm.eventClients.size() + 1);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    const ResourceId id = NewServerId(client.index);
    if (!AddResource(id, SyncAlarmClientType, &alarm)) return XError::Alloc;
    // The newest link goes to the front; the undo step in ChangeAlarmAttributes relies on finding
    // it there.
    alarm.eventClients.insert(alarm.eventClients.begin(), {&client, id});
    return XError::NoError;
}

/// The items of a value list, read in mask order before anything is stored.
struct AlarmValues {
    ResourceId counter = 0;
    std::uint32_t valueType = 0;
    SyncValue waitValue;
    std::uint32_t testType = 0;
    SyncValue delta;
    std::uint32_t events = 0;
};

// One word for each mask bit and a second for the 64-bit items. A mask of value and delta, 0x14,
// gives 2 + 2 = 4 words, or 16 bytes. Unknown bits count as one word each, so the length is judged
// before they are refused.
std::size_t AlarmListWords(std::uint32_t mask) {
    return static_cast<std::size_t>(CountBits(mask) + CountBits(mask & AlarmDoubleItems));
}

/// Sets the alarm's attributes from the value list. A failed request changes nothing.
XError ChangeAlarmAttributes(ClientRecord& client, SyncAlarmRecord& alarm, std::uint32_t mask,
                             Bytes list) {
    // Items absent from the list keep the alarm's present settings, so the checks below see the
    // combined result.
    AlarmValues values{alarm.counter ? alarm.counter->id : 0,
                       static_cast<std::uint32_t>(alarm.valueType),
                       alarm.waitValue,
                       static_cast<std::uint32_t>(alarm.testType),
                       alarm.delta,
                       0};
    std::size_t word = 0;
    // Each call takes the following word, so the reads must stay in mask-bit order. The bound is
    // the caller's: AlarmListFits has to pass first.
    const auto next = [&] { return LoadAt<CARD32>(list, 4 * word++); };
    const auto nextValue = [&] {
        const auto hi = static_cast<std::int32_t>(next());
        return SyncValue{hi, next()};
    };
    if (mask & TriggerCounterBit) values.counter = next();
    if (mask & TriggerValueTypeBit) values.valueType = next();
    if (mask & TriggerValueBit) values.waitValue = nextValue();
    if (mask & TriggerTestTypeBit) values.testType = next();
    if (mask & AlarmDeltaBit) values.delta = nextValue();
    if (mask & AlarmEventsBit) {
        values.events = next();
        if (values.events > 1) return client.Reject(XError::Value, values.events);
    }
    // Clearing the lowest set bit gives the reported value: unknown bits 0xC0 report 0x80, and
    // 0x40 alone reports 0.
    if (const std::uint32_t unknown = mask & ~AlarmKnownBits) {
        // Reported as the bits that would still have been left after the first unknown one.
        return client.Reject(XError::Value, unknown & (unknown - 1));
    }
    // A positive test needs a delta of zero or more, a negative one zero or less, so that
    // re-arming moves away from the counter. Changing just the test type is also checked, against
    // the delta the alarm already has.
    if ((mask & (TriggerTestTypeBit | AlarmDeltaBit)) && values.testType <= LastSyncTestType) {
        const bool positive = IsPositiveTest(static_cast<SyncTestType>(values.testType));
        const bool mismatched = positive ? values.delta.IsNegative()
                                         : !values.delta.IsNegative() && !values.delta.IsZero();
        if (mismatched) return XError::Match;
    }

    // Copies the trigger part alone. Delta, the owner's flag and the state are not written until
    // nothing can fail any more.
    const SyncTriggerRecord saved = alarm;
    alarm.valueType = static_cast<SyncValueType>(values.valueType);
    alarm.waitValue = values.waitValue;
    alarm.testType = static_cast<SyncTestType>(values.testType);
    // A selection that needs memory is made first, so that its failure changes nothing and
    // a failure after it can be undone.
    const bool owner = &client == alarm.owner;
    const bool select = (mask & AlarmEventsBit) != 0;
    bool added = false;
    if (select && !owner && values.events == 1 && !FindEventClient(alarm, client)) {
        if (const XError error = AddEventClient(alarm, client); error != XError::NoError) {
            static_cast<SyncTriggerRecord&>(alarm) = saved;
            return error;
        }
        added = true;
    }
    if (const XError error = InitSyncTrigger(client, alarm, values.counter, mask & TriggerAllBits);
        error != XError::NoError) {
        static_cast<SyncTriggerRecord&>(alarm) = saved;
        // The link just added is the front one; freeing its id takes it off the list again.
        if (added) FreeResourceById(alarm.eventClients.front().id, NoResourceType);
        return error;
    }
    alarm.delta = values.delta;
    if (select && owner) alarm.events = values.events == 1;
    if (select && !owner && values.events == 0) {
        if (const SyncAlarmClientLink* link = FindEventClient(alarm, client)) {
            FreeResourceById(link->id, NoResourceType);
        }
    }
    // Set even when there is no counter; the callers put such an alarm back to Inactive.
    alarm.state = AlarmState::Active;
    return XError::NoError;
}

/// The length rule of CreateAlarm and ChangeAlarm: the head and the items of the mask.
template <class Request>
bool AlarmListFits(const RequestView<Request>& request) {
    return request.TailIs(4 * AlarmListWords(request->valueMask));
}

/// Fires the alarm when it holds now; one without a counter only reports that it stopped.
void FireIfHolding(SyncAlarmRecord& alarm) {
    // The present value also serves as the old one, so no crossing is seen and a transition does
    // not fire here; a comparison can.
    if (!alarm.counter || SyncTriggerHolds(alarm, alarm.counter->value)) alarm.fired(alarm);
}

/// The client that an id names for SetPriority and GetPriority: 0 is the caller.
ClientRecord* PriorityClient(ClientRecord& client, ResourceId id) {
    if (id == 0) return &client;
    ClientRecord* other = LookupClientOfResource(id);
    if (!other) client.errorValue = id;
    return other;
}

}  // namespace

void RegisterSyncAlarmTypes() {
    SyncAlarmType = RegisterResourceType(ReleaseSyncAlarm);
    SyncAlarmClientType = RegisterResourceType(ReleaseAlarmClient);
    // The flag is added only to a registered type, because it would turn a zero, the sign of
    // failure, into something that looks valid.
    if (SyncAlarmClientType) SyncAlarmClientType |= NeverRetainResourceClass;
}

XError HandleSyncCreateAlarm(ClientRecord& client) {
    const auto request = ReadRequest<xSyncCreateAlarmReq>(client);
    if (!IsLegalNewId(request->id, client)) return client.Reject(XError::IDChoice, request->id);
    if (!AlarmListFits(request)) return XError::Length;

    auto* alarm = HeapNew<SyncAlarmRecord>();
    if (!alarm) return XError::Alloc;
    alarm->fired = OnAlarmTriggerFired;
    alarm->counterDestroyed = OnAlarmCounterDestroyed;
    // Sets up the default trigger with no counter, giving ChangeAlarmAttributes a complete alarm
    // to start from.
    if (const XError error = InitSyncTrigger(client, *alarm, 0, TriggerAllBits);
        error != XError::NoError) {
        HeapDelete(alarm);
        return error;
    }
    // Must precede the call below, which compares the caller with the owner to decide where an
    // event selection is kept.
    alarm->owner = &client;
    alarm->id = request->id;
    if (const XError error =
            ChangeAlarmAttributes(client, *alarm, request->valueMask, request.Tail());
        error != XError::NoError) {
        RemoveTriggerFromCounter(*alarm);
        HeapDelete(alarm);
        return error;
    }
    if (!AddResource(request->id, SyncAlarmType, alarm)) return XError::Alloc;
    // A new alarm without a counter becomes inactive silently, whereas ChangeAlarm sends an event
    // in that case.
    if (!alarm->counter) {
        alarm->state = AlarmState::Inactive;
    } else if (SyncTriggerHolds(*alarm, alarm->counter->value)) {
        alarm->fired(*alarm);
    }
    return XError::NoError;
}

XError HandleSyncChangeAlarm(ClientRecord& client) {
    const auto request = ReadRequest<xSyncChangeAlarmReq>(client);
    auto* alarm =
        static_cast<SyncAlarmRecord*>(LookupResourceByType(request->alarm, SyncAlarmType));
    if (!alarm) return client.Reject(SyncAlarmError(), request->alarm);
    if (!AlarmListFits(request)) return XError::Length;
    if (const XError error =
            ChangeAlarmAttributes(client, *alarm, request->valueMask, request.Tail());
        error != XError::NoError) {
        return error;
    }
    FireIfHolding(*alarm);
    return XError::NoError;
}

XError HandleSyncQueryAlarm(ClientRecord& client) {
    const auto request = ReadRequest<xSyncQueryAlarmReq>(client);
    auto* alarm =
        static_cast<SyncAlarmRecord*>(LookupResourceByType(request->alarm, SyncAlarmType));
    if (!alarm) return client.Reject(SyncAlarmError(), request->alarm);
    xSyncQueryAlarmReply reply{};
    reply.length = (sizeof reply - 32) / 4;
    reply.counter = alarm->counter ? alarm->counter->id : 0;
    // The test value is reported as absolute, whatever it was given as.
    reply.value_type = static_cast<CARD32>(SyncValueType::Absolute);
    reply.wait_value_hi = alarm->testValue.hi;
    reply.wait_value_lo = alarm->testValue.lo;
    reply.test_type = static_cast<CARD32>(alarm->testType);
    reply.delta_hi = alarm->delta.hi;
    reply.delta_lo = alarm->delta.lo;
    // This is the owner's flag, whichever client asks.
    reply.events = alarm->events;
    reply.state = static_cast<BYTE>(alarm->state);
    // Seven four-byte fields from offset 8, counter to delta_lo, need swapping; events and state
    // are single bytes.
    constexpr FieldRun runs[] = {{8, 4, 7}};
    return SendExtensionReply(client, reply, runs);
}

XError HandleSyncDestroyAlarm(ClientRecord& client) {
    const auto request = ReadRequest<xSyncDestroyAlarmReq>(client);
    if (!LookupResourceByType(request->alarm, SyncAlarmType)) {
        return client.Reject(SyncAlarmError(), request->alarm);
    }
    // Runs ReleaseSyncAlarm, which also frees the record, so the alarm must not be used after
    // this.
    FreeResourceById(request->alarm, NoResourceType);
    return client.exceptionCode;
}

XError HandleSyncSetPriority(ClientRecord& client) {
    const auto request = ReadRequest<xSyncSetPriorityReq>(client);
    ClientRecord* target = PriorityClient(client, request->id);
    if (!target) return XError::Match;
    if (target->priority != request->priority) {
        target->priority = request->priority;
        // The wait loop picks among the ready clients by priority: make it choose again.
        timeToYield = true;
        dispatchException |= PriorityChanged;
    }
    return XError::NoError;
}

XError HandleSyncGetPriority(ClientRecord& client) {
    const auto request = ReadRequest<xSyncGetPriorityReq>(client);
    const ClientRecord* target = PriorityClient(client, request->id);
    if (!target) return XError::Match;
    xSyncGetPriorityReply reply{};
    reply.priority = target->priority;
    constexpr FieldRun runs[] = {{8, 4, 1}};
    return SendExtensionReply(client, reply, runs);
}

void SwapAlarmNotify(const WireEvent& event, WireEvent& copy) {
    std::memcpy(&copy, &event, sizeof copy);
    // Swaps the sequence number at offset 2, then six words from offset 4: the alarm, both halves
    // of the two values, and the time. Type, kind and state are single bytes.
    constexpr FieldRun runs[] = {{2, 2, 1}, {4, 4, 6}};
    SwapFieldRuns({reinterpret_cast<std::uint8_t*>(&copy), sizeof copy}, runs);
}
