/*
 * Answers the SYNC requests on counters and awaits, and drives the triggers that alarms and awaits
 * hang on counters. A new counter value goes through ChangeSystemCounterValue, which stores it,
 * calls the fired hook of the triggers that hold, and then recomputes the bracket a system
 * counter's owner watches. Counters and awaits are resources, so they end in their release
 * functions, whether a request or a closing client frees them. Trigger lists hold plain pointers:
 * a trigger must leave its counter's list before its memory goes. InitSyncExtension must run
 * before requests are dispatched, since it sets the opcode and the event and error bases.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/wire.h"
#include "core/events.h"
#include "core/extension_registry.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/server_time.h"
#include "extensions/extension_swap.h"
#include "extensions/sync.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/syncconst.h>
#include <X11/extensions/syncproto.h>

// Set by InitSyncExtension, and put back to 0 when registration fails. The two bases below are
// added to the protocol's event and error offsets.
std::uint8_t syncMajorOpcode = 0;
std::uint8_t syncEventBase = 0;
std::uint8_t syncErrorBase = 0;
// 0 means not registered yet. CreateSystemCounter or InitSyncExtension registers it, whichever
// runs first, and ResetSyncExtension clears it so that the next generation registers afresh.
ResourceType SyncCounterType = 0;
ResourceType SyncAlarmType = 0;
ResourceType SyncAwaitType = 0;
ResourceType SyncAlarmClientType = 0;

namespace {

/// The version this server answers, whatever the client asks for.
constexpr std::uint8_t SyncMajorVersion = 3;
constexpr std::uint8_t SyncMinorVersion = 0;

/// The system counters of this generation, SERVERTIME alone here.
std::vector<SyncCounterRecord*, HeapAllocator<SyncCounterRecord*>> systemCounterList;

/// One condition of an Await: a trigger, the event threshold and its block.
struct SyncAwaitBlock;
// Derives from the trigger record so that a hook, which is handed just the trigger, can cast back
// to the condition and reach its block.
struct SyncAwaitCondition : SyncTriggerRecord {
    // Compared with the counter's value minus the test value when the await ends. It decides
    // whether this condition is reported, not whether the await fires.
    SyncValue eventThreshold;
    SyncAwaitBlock* block = nullptr;
};

/// One Await request. Its conditions never move: counters' lists point at them.
struct SyncAwaitBlock {
    ClientRecord* client = nullptr;
    // A server-made id the client is not told of; it lets the await be freed as a resource, by the
    // firing or by the client's end.
    ResourceId id = 0;
    std::vector<SyncAwaitCondition, HeapAllocator<SyncAwaitCondition>> conditions;
    /// While the request is still adding conditions, a firing (a system counter refreshed by
    /// a later condition) is only noted: the request finishes it once the block is whole.
    bool building = false;
    bool firedWhileBuilding = false;
};

// Compares addresses and does not read the trigger, so it can be asked about one that a hook has
// already released.
bool IsOnList(const SyncCounterRecord& counter, const SyncTriggerRecord& trigger) {
    return std::find(counter.triggers.begin(), counter.triggers.end(), &trigger) !=
           counter.triggers.end();
}

/// Calls the fired hook of every trigger that holds after the counter left `old`. A hook may
/// release other triggers of the list (an await answers once); those are not visited.
void FireHoldingTriggers(SyncCounterRecord& counter, SyncValue old) {
    // Hooks unlink triggers, and alarms may relink them, so the walk goes over a copy: erasing
    // from the live list would invalidate its iterators.
    std::vector<SyncTriggerRecord*, HeapAllocator<SyncTriggerRecord*>> walk;
    {
        // The new value is already stored and this function returns nothing, so a failed copy
        // could not be reported. The braces end the scope before the hooks run, which deal with
        // their own allocation failures.
        MustSucceedScope mustSucceed;
        walk = counter.triggers;
    }
    for (SyncTriggerRecord* trigger : walk) {
        // Must come before the trigger is read. If an await has two conditions on this counter and
        // the first fires, both are freed, and the second pointer in the copy is stale.
        if (!IsOnList(counter, *trigger)) continue;
        if (SyncTriggerHolds(*trigger, old)) trigger->fired(*trigger);
    }
}

void ReleaseSyncCounter(void* value, ResourceId) {
    auto* counter = static_cast<SyncCounterRecord*>(value);
    // Set before the hooks run: awaits report the counter as destroyed because of it, and
    // RemoveTriggerFromCounter stops recomputing the bracket.
    counter->beingDestroyed = true;
    // Taken off one at a time from the front: a hook that releases other triggers of the
    // list unlinks them, so they are not visited.
    while (!counter->triggers.empty()) {
        SyncTriggerRecord* trigger = counter->triggers.front();
        // Unlinked before the hook is called, because the hook may free the trigger, as an await's
        // does. It also makes the loop end, since the list shrinks on each pass whatever the hook
        // does.
        counter->triggers.erase(counter->triggers.begin());
        trigger->counterDestroyed(*trigger);
    }
    if (counter->system) {
        // Its owner stops watching a bracket that is about to go.
        if (counter->system->bracketChanged)
            counter->system->bracketChanged(*counter, nullptr, nullptr);
        // The entry may be missing, for ResetSyncExtension empties the list on its own.
        const auto entry = std::find(systemCounterList.begin(), systemCounterList.end(), counter);
        if (entry != systemCounterList.end()) systemCounterList.erase(entry);
        HeapDelete(counter->system);
    }
    HeapDelete(counter);
}

// Makes the counter and files it under its id. The owner is null for system counters, and the
// system record is left for CreateSystemCounter to attach.
SyncCounterRecord* CreateSyncCounter(ClientRecord* owner, ResourceId id, SyncValue value) {
    auto* counter = HeapNew<SyncCounterRecord>();
    if (!counter) return nullptr;
    counter->owner = owner;
    counter->id = id;
    counter->value = value;
    if (!AddResource(id, SyncCounterType, counter)) return nullptr;
    return counter;
}

/// The counter named by a request, or none with the Counter error's value set.
SyncCounterRecord* LookupCounter(ClientRecord& client, ResourceId id) {
    auto* counter = static_cast<SyncCounterRecord*>(LookupResourceByType(id, SyncCounterType));
    if (!counter) client.errorValue = id;
    return counter;
}

// Lets the owner's query hook bring a system counter up to date before its value is used. Client
// counters, and system counters without a hook, keep the value they have.
void RefreshSystemCounter(SyncCounterRecord& counter) {
    if (counter.system && counter.system->query) counter.system->query(counter, counter.value);
}

// Links a trigger to the counter it already names. No counter, or a link that is already there,
// counts as success, so a trigger does not get on the list twice. New triggers go to the front and
// are therefore visited first.
XError AddTriggerToCounter(SyncTriggerRecord& trigger) {
    if (!trigger.counter || IsOnList(*trigger.counter, trigger)) return XError::NoError;
    try {
        trigger.counter->triggers.insert(trigger.counter->triggers.begin(), &trigger);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    // A new trigger can bring the next interesting value closer, so the owner needs the new
    // bracket at once.
    if (trigger.counter->system) ComputeCounterBracket(*trigger.counter, true);
    return XError::NoError;
}

// ---------------------------------------------------------------- awaits

void ReleaseSyncAwait(void* value, ResourceId) {
    auto* block = static_cast<SyncAwaitBlock*>(value);
    // The conditions live inside the block, so the counters' lists must drop their pointers before
    // the block is deleted. A condition whose counter is just being destroyed is already off the
    // list, which the removal tolerates.
    for (SyncAwaitCondition& condition : block->conditions) RemoveTriggerFromCounter(condition);
    HeapDelete(block);
}

// Sends one event per fired condition in a single write. A closed client or an empty list gets
// nothing, and if memory runs out the events are dropped while the caller goes on to wake the
// client.
void SendCounterNotify(ClientRecord& client, std::span<const SyncAwaitCondition* const> fired) {
    if (client.gone || fired.empty()) return;
    std::vector<WireEvent, HeapAllocator<WireEvent>> events;
    try {
        events.resize(fired.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    UpdateServerTime();
    for (std::size_t i = 0; i < fired.size(); ++i) {
        const SyncAwaitCondition& condition = *fired[i];
        xSyncCounterNotifyEvent event{};
        event.type = static_cast<BYTE>(syncEventBase + XSyncCounterNotify);
        event.kind = XSyncCounterNotify;
        event.sequenceNumber = static_cast<CARD16>(client.sequence);
        event.counter = condition.counter->id;
        event.wait_value_hi = condition.testValue.hi;
        event.wait_value_lo = condition.testValue.lo;
        event.counter_value_hi = condition.counter->value.hi;
        event.counter_value_lo = condition.counter->value.lo;
        event.time = currentServerTime.milliseconds;
        // The number of events still to follow: three fired conditions give 2, 1 and 0, so the
        // client knows the last one by its 0.
        event.count = static_cast<CARD16>(fired.size() - i - 1);
        event.destroyed = condition.counter->beingDestroyed;
        static_assert(sizeof event == sizeof(WireEvent));
        std::memcpy(&events[i], &event, sizeof event);
    }
    WriteClientEvents(client, events);
}

/// The fired and counter-destroyed hook of every await condition: the conditions past their
/// thresholds are reported, the client wakes and the await is gone.
void OnAwaitTriggerFired(SyncTriggerRecord& trigger) {
    // The cast holds because HandleSyncAwait sets this hook on await conditions and on nothing
    // else.
    SyncAwaitBlock& block = *static_cast<SyncAwaitCondition&>(trigger).block;
    if (block.building) {
        block.firedWhileBuilding = true;
        return;
    }
    std::vector<const SyncAwaitCondition*, HeapAllocator<const SyncAwaitCondition*>> fired;
    try {
        for (const SyncAwaitCondition& condition : block.conditions) {
            // A destroyed counter is reported whatever its value, with the event's destroyed flag
            // set.
            if (condition.counter->beingDestroyed) {
                fired.push_back(&condition);
                continue;
            }
            const std::optional<SyncValue> difference =
                SubtractSyncValues(condition.counter->value, condition.testValue);
            // A difference that does not fit 64 bits cannot be compared with the threshold, so the
            // condition is left out of the events; the await still ends.
            if (!difference) continue;
            // With a test value of 100, a counter at 120 and a positive test, the difference is
            // 20: a threshold of 10 is reported, one of 30 is not. Negative tests compare the
            // other way round.
            const bool past = IsPositiveTest(condition.testType)
                                  ? *difference >= condition.eventThreshold
                                  : *difference <= condition.eventThreshold;
            if (past) fired.push_back(&condition);
        }
    } catch (const std::bad_alloc&) {
        fired.clear();  // the client still wakes, without events
    }
    ClientRecord& client = *block.client;
    SendCounterNotify(client, fired);
    // A client that is closing may own the counter whose end fired this: its connection
    // is gone and nothing is to be read from it again.
    if (!client.gone) AttendClientInput(client);
    // Runs ReleaseSyncAwait, which deletes the block and its conditions, the trigger passed in
    // among them. Callers must touch neither afterwards.
    FreeResourceById(block.id, NoResourceType);
}

// ---------------------------------------------------------------- requests

XError HandleSyncInitialize(ClientRecord& client) {
    xSyncInitializeReply reply{};
    reply.majorVersion = SyncMajorVersion;
    reply.minorVersion = SyncMinorVersion;
    return SendExtensionReply(client, reply, {});
}

XError HandleSyncListSystemCounters(ClientRecord& client) {
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> list;
    try {
        for (const SyncCounterRecord* counter : systemCounterList) {
            const std::string_view name = counter->system->name;
            const std::size_t at = list.size();
            // Each entry is padded to a multiple of 4 bytes, with zeros in the gap. The fixed part
            // is 14 bytes, so a 10-character name gives 24 and an 11-character one 25, rounded up
            // to 28.
            list.resize(at + Pad4(sz_xSyncSystemCounter + name.size()), 0);
            const MutableBytes item(list.data() + at, list.size() - at);
            StoreAt<CARD32>(item, 0, counter->id);
            StoreAt<INT32>(item, 4, counter->system->resolution.hi);
            StoreAt<CARD32>(item, 8, counter->system->resolution.lo);
            StoreAt<CARD16>(item, 12, static_cast<CARD16>(name.size()));
            std::memcpy(item.data() + sz_xSyncSystemCounter, name.data(), name.size());
            // The entries are swapped here as they are built, because the field runs given with
            // the reply cover its header alone.
            if (client.swapped) {
                SwapWordsAt<std::uint32_t>(item, 0, 3);
                SwapWordsAt<std::uint16_t>(item, 12, 1);
            }
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    xSyncListSystemCountersReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client.sequence);
    // Counted in 4-byte units, which the padding of every entry makes exact.
    reply.length = static_cast<CARD32>(list.size() / 4);
    reply.nCounters = static_cast<INT32>(systemCounterList.size());
    constexpr FieldRun runs[] = {{8, 4, 1}};
    QueueExtensionReply(client, {reinterpret_cast<const std::uint8_t*>(&reply), sizeof reply},
                        runs);
    if (!list.empty()) QueueClientOutput(client, list.size(), list.data());
    return client.exceptionCode;
}

XError HandleSyncCreateCounter(ClientRecord& client) {
    const auto request = ReadRequest<xSyncCreateCounterReq>(client);
    if (!IsLegalNewId(request->cid, client)) return client.Reject(XError::IDChoice, request->cid);
    const SyncValue initial{request->initial_value_hi, request->initial_value_lo};
    if (!CreateSyncCounter(&client, request->cid, initial)) return XError::Alloc;
    return client.exceptionCode;
}

/// The counter of SetCounter and ChangeCounter, which a system counter's owner alone moves.
XError LookupClientCounter(ClientRecord& client, ResourceId id, SyncCounterRecord*& counter) {
    counter = LookupCounter(client, id);
    if (!counter) return SyncCounterError();
    if (counter->system) return client.Reject(XError::Access, id);
    return XError::NoError;
}

XError HandleSyncSetCounter(ClientRecord& client) {
    const auto request = ReadRequest<xSyncSetCounterReq>(client);
    SyncCounterRecord* counter = nullptr;
    if (const XError error = LookupClientCounter(client, request->cid, counter);
        error != XError::NoError) {
        return error;
    }
    SetCounterValue(*counter, {request->value_hi, request->value_lo});
    return XError::NoError;
}

XError HandleSyncChangeCounter(ClientRecord& client) {
    const auto request = ReadRequest<xSyncChangeCounterReq>(client);
    SyncCounterRecord* counter = nullptr;
    if (const XError error = LookupClientCounter(client, request->cid, counter);
        error != XError::NoError) {
        return error;
    }
    // The amount is signed, with its sign in the high word: high -1 and low 0xFFFFFFF9 is -7,
    // which takes a counter from 5 to -2. A sum outside 64 bits is refused and the counter keeps
    // its value.
    const std::optional<SyncValue> sum =
        AddSyncValues(counter->value, {request->value_hi, request->value_lo});
    if (!sum) return client.Reject(XError::Value, static_cast<std::uint32_t>(request->value_hi));
    SetCounterValue(*counter, *sum);
    return XError::NoError;
}

XError HandleSyncQueryCounter(ClientRecord& client) {
    const auto request = ReadRequest<xSyncQueryCounterReq>(client);
    SyncCounterRecord* counter = LookupCounter(client, request->counter);
    if (!counter) return SyncCounterError();
    RefreshSystemCounter(*counter);
    xSyncQueryCounterReply reply{};
    reply.value_hi = counter->value.hi;
    reply.value_lo = counter->value.lo;
    constexpr FieldRun runs[] = {{8, 4, 2}};
    return SendExtensionReply(client, reply, runs);
}

XError HandleSyncDestroyCounter(ClientRecord& client) {
    const auto request = ReadRequest<xSyncDestroyCounterReq>(client);
    SyncCounterRecord* counter = LookupCounter(client, request->counter);
    if (!counter) return SyncCounterError();
    if (counter->system) return client.Reject(XError::Access, request->counter);
    // Ends in ReleaseSyncCounter, so awaits on this counter fire before the request returns.
    FreeResourceById(request->counter, NoResourceType);
    return XError::NoError;
}

XError HandleSyncAwait(ClientRecord& client) {
    const auto request = ReadRequest<xSyncAwaitReq>(client);
    const std::size_t tail = request.Tail().size();
    // A condition takes 28 bytes on the wire: a tail of 56 holds two, a tail of 60 is refused.
    if (tail % sz_xSyncWaitCondition != 0) return XError::Length;
    const std::size_t count = tail / sz_xSyncWaitCondition;
    if (count == 0) return client.Reject(XError::Value, 0);

    auto* block = HeapNew<SyncAwaitBlock>();
    if (!block) return XError::Alloc;
    try {
        // Room for the whole request is taken here, so the emplace_back calls below neither move
        // the linked conditions nor throw.
        block->conditions.reserve(count);
    } catch (const std::bad_alloc&) {
        HeapDelete(block);
        return XError::Alloc;
    }
    block->client = &client;
    block->id = NewServerId(client.index);
    block->building = true;
    // Filed before any condition is linked, so that the error paths below can undo everything by
    // freeing the id.
    if (!AddResource(block->id, SyncAwaitType, block)) return XError::Alloc;

    for (std::size_t i = 0; i < count; ++i) {
        const auto wire = LoadAt<xSyncWaitCondition>(request.Tail(), i * sz_xSyncWaitCondition);
        // InitSyncTrigger accepts id 0 as a trigger without a counter, but the await hooks read
        // the counter unchecked, so it is refused here.
        if (wire.counter == 0) {
            FreeResourceById(block->id, NoResourceType);
            return client.Reject(SyncCounterError(), 0);
        }
        SyncAwaitCondition& condition = block->conditions.emplace_back();
        condition.waitValue = {wire.wait_value_hi, wire.wait_value_lo};
        // Values out of range are stored as they are; InitSyncTrigger refuses them.
        condition.valueType = static_cast<SyncValueType>(wire.value_type);
        condition.testType = static_cast<SyncTestType>(wire.test_type);
        condition.fired = OnAwaitTriggerFired;
        condition.counterDestroyed = OnAwaitTriggerFired;
        condition.eventThreshold = {wire.event_threshold_hi, wire.event_threshold_lo};
        condition.block = block;
        // Looking up a system counter refreshes it, which may fire an earlier condition of this
        // same block. The building flag keeps the block alive through that.
        const XError error = InitSyncTrigger(client, condition, wire.counter, TriggerAllBits);
        if (error != XError::NoError) {
            block->conditions.pop_back();  // never linked
            FreeResourceById(block->id, NoResourceType);
            return error;
        }
    }

    // The client must be put to sleep before a condition can fire, because the hook is what wakes
    // it. In the other order an await that holds at once would leave its client ignored.
    IgnoreClientInput(client);
    block->building = false;
    if (block->firedWhileBuilding) {
        // Any condition would do, since the hook examines the whole block. The block is gone
        // afterwards, hence the return.
        OnAwaitTriggerFired(block->conditions.front());
        return XError::NoError;
    }
    for (SyncAwaitCondition& condition : block->conditions) {
        // The current value is passed as the old one too, so a comparison may hold at once, while
        // a transition test sees no crossing and waits for a later change.
        if (SyncTriggerHolds(condition, condition.counter->value)) {
            condition.fired(condition);
            // The hook has freed the conditions this loop walks, so it must not take another step.
            break;
        }
    }
    return XError::NoError;
}

// ---------------------------------------------------------------- dispatch

using enum RequestLengthRule;
using enum RequestTailRule;

/// Length rules and fields of every request, by minor opcode; Await's own rule (whole
/// conditions) and the alarms' (by their masks) are checked by their handlers.
constexpr ExtensionRequestSwap syncRequests[] = {
    {X_SyncInitialize, Exactly, 2, NoList, {}},
    {X_SyncListSystemCounters, Exactly, 1, NoList, {}},
    {X_SyncCreateCounter, Exactly, 4, NoList, {{{4, 4, 3}}}},
    {X_SyncSetCounter, Exactly, 4, NoList, {{{4, 4, 3}}}},
    {X_SyncChangeCounter, Exactly, 4, NoList, {{{4, 4, 3}}}},
    {X_SyncQueryCounter, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_SyncDestroyCounter, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_SyncAwait, AtLeast, 1, List32, {}},
    {X_SyncCreateAlarm, AtLeast, 3, List32, {{{4, 4, 2}}}},
    {X_SyncChangeAlarm, AtLeast, 3, List32, {{{4, 4, 2}}}},
    {X_SyncQueryAlarm, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_SyncDestroyAlarm, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_SyncSetPriority, Exactly, 3, NoList, {{{4, 4, 2}}}},
    {X_SyncGetPriority, Exactly, 2, NoList, {{{4, 4, 1}}}},
};

// Indexed by minor opcode, in the same order as syncRequests. The asserts below check the equal
// length and the order of the request table, but not the order here: a new handler must be put in
// its place by hand.
constexpr RequestHandler syncHandlers[] = {
    HandleSyncInitialize,     HandleSyncListSystemCounters,
    HandleSyncCreateCounter,  HandleSyncSetCounter,
    HandleSyncChangeCounter,  HandleSyncQueryCounter,
    HandleSyncDestroyCounter, HandleSyncAwait,
    HandleSyncCreateAlarm,    HandleSyncChangeAlarm,
    HandleSyncQueryAlarm,     HandleSyncDestroyAlarm,
    HandleSyncSetPriority,    HandleSyncGetPriority,
};
static_assert(std::size(syncHandlers) == std::size(syncRequests));
static_assert(RowsStandByMinorOpcode(syncRequests));

XError DispatchSyncRequest(ClientRecord& client) {
    return RunExtensionRequest(client, syncRequests, syncHandlers);
}

XError DispatchSwappedSyncRequest(ClientRecord& client) {
    return RunSwappedExtensionRequest(client, syncRequests, syncHandlers);
}

void SwapCounterNotify(const WireEvent& event, WireEvent& copy) {
    std::memcpy(&copy, &event, sizeof copy);
    // Offset, size and count: the sequence number at 2, six 4-byte fields from the counter id at 4
    // to the time at 24, and the count at 28. The single-byte fields need no swap.
    constexpr FieldRun runs[] = {{2, 2, 1}, {4, 4, 6}, {28, 2, 1}};
    SwapFieldRuns({reinterpret_cast<std::uint8_t*>(&copy), sizeof copy}, runs);
}

// Drops the list without deleting the counters, which belong to the resource table.
void ResetSyncExtension(ExtensionRecord&) {
    systemCounterList = {};
    SyncCounterType = 0;
}

}  // namespace

XError SyncCounterError() {
    return static_cast<XError>(syncErrorBase + XSyncBadCounter);
}

XError SyncAlarmError() {
    return static_cast<XError>(syncErrorBase + XSyncBadAlarm);
}

// Tests the move from the old value to the counter's present one, so the new value must be stored
// first. A trigger without a counter holds at once.
bool SyncTriggerHolds(const SyncTriggerRecord& trigger, SyncValue old) {
    if (!trigger.counter) return true;
    return SyncTestHolds(trigger.testType, old, trigger.counter->value, trigger.testValue);
}

void InitSyncExtension() {
    if (!SyncCounterType) SyncCounterType = RegisterResourceType(ReleaseSyncCounter);
    SyncAwaitType = RegisterResourceType(ReleaseSyncAwait);
    // The class bit is added only to a real type; on a failed registration it would turn 0 into a
    // nonzero value and hide the failure from the test below.
    if (SyncAwaitType) SyncAwaitType |= NeverRetainResourceClass;
    RegisterSyncAlarmTypes();
    const ExtensionRecord* extension =
        SyncCounterType && SyncAlarmType && SyncAwaitType && SyncAlarmClientType
            ? RegisterExtension(SYNC_NAME, XSyncNumberEvents, XSyncBadAlarm + 1,
                                DispatchSyncRequest, DispatchSwappedSyncRequest, ResetSyncExtension,
                                DefaultMinorOpcode)
            : nullptr;
    if (!extension) {
        LogErrorMessage("Sync Extension %d.%d failed to Initialise\n", SyncMajorVersion,
                        SyncMinorVersion);
        syncMajorOpcode = 0;
        return;
    }
    syncMajorOpcode = extension->majorOpcode;
    syncEventBase = extension->firstEvent;
    syncErrorBase = extension->firstError;
    // The event slots depend on the base, so they are filled once it is known.
    EventSwapVector[syncEventBase + XSyncCounterNotify] = SwapCounterNotify;
    EventSwapVector[syncEventBase + XSyncAlarmNotify] = SwapAlarmNotify;
    CreateServerTimeCounter();
}

// Makes a counter owned by the server and lists it. It may run before InitSyncExtension, hence the
// type registration here. Null means failure, with nothing added to the list.
SyncCounterRecord* CreateSystemCounter(std::string_view name, SyncValue initial,
                                       SyncValue resolution, SyncCounterKind kind,
                                       SyncQueryHook query, SyncBracketHook bracket) {
    try {
        // Taken before the counter exists, so that the push_back at the end cannot throw with a
        // finished counter in hand.
        systemCounterList.reserve(systemCounterList.size() + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!SyncCounterType) SyncCounterType = RegisterResourceType(ReleaseSyncCounter);
    if (!SyncCounterType) return nullptr;
    const ResourceId id = NewServerId(0);
    SyncCounterRecord* counter = CreateSyncCounter(nullptr, id, initial);
    if (!counter) return nullptr;
    auto* info = HeapNew<SystemCounterInfoRecord>();
    if (!info) {
        // The counter has no system record yet, so its release treats it as a plain one and does
        // not look for it on the list.
        FreeResourceById(id, NoResourceType);
        return nullptr;
    }
    info->name = name;
    info->resolution = resolution;
    info->kind = kind;
    info->query = query;
    info->bracketChanged = bracket;
    counter->system = info;
    systemCounterList.push_back(counter);  // room was made above
    return counter;
}

void SetCounterValue(SyncCounterRecord& counter, SyncValue value) {
    // The old value is passed by copy, so it survives the store to the same counter.
    ChangeSystemCounterValue(counter, counter.value, value);
}

// The old value is a parameter of its own because counter.value may already have been refreshed by
// the query hook. The store comes first, since the triggers are tested against counter.value.
void ChangeSystemCounterValue(SyncCounterRecord& counter, SyncValue old, SyncValue value) {
    counter.value = value;
    FireHoldingTriggers(counter, old);
    // Afresh: the triggers that fired may have moved on, and a bracket left in the past
    // would have the owner report every later value.
    if (counter.system) ComputeCounterBracket(counter, true);
}

// Checks the fields named in the mask, works out the test value and links the trigger. The caller
// has already written the wait value and both types into the trigger; a refusal leaves those as
// they are, and the counter and test value unchanged.
XError InitSyncTrigger(ClientRecord& client, SyncTriggerRecord& trigger, ResourceId counterId,
                       std::uint32_t mask) {
    SyncCounterRecord* counter = trigger.counter;
    if (mask & TriggerCounterBit) {
        counter = nullptr;
        if (counterId != 0) {
            counter = LookupCounter(client, counterId);
            if (!counter) return SyncCounterError();
        }
    }
    // Done before the sum below, so that a relative wait starts from the present value rather than
    // a stale one.
    if (counter) RefreshSystemCounter(*counter);
    if ((mask & TriggerValueTypeBit) && static_cast<std::uint32_t>(trigger.valueType) >
                                            static_cast<std::uint32_t>(SyncValueType::Relative)) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(trigger.valueType));
    }
    if ((mask & TriggerTestTypeBit) &&
        static_cast<std::uint32_t>(trigger.testType) > LastSyncTestType) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(trigger.testType));
    }
    SyncValue testValue = trigger.testValue;
    if (mask & (TriggerValueTypeBit | TriggerValueBit)) {
        if (trigger.valueType == SyncValueType::Absolute) {
            testValue = trigger.waitValue;
        } else {
            if (!counter) return XError::Match;
            // A relative wait becomes an absolute test value once: with the counter at 1000 and a
            // wait of 50 it is 1050, and later moves of the counter do not shift it.
            const std::optional<SyncValue> sum = AddSyncValues(counter->value, trigger.waitValue);
            if (!sum) {
                return client.Reject(XError::Value,
                                     static_cast<std::uint32_t>(trigger.waitValue.hi));
            }
            testValue = *sum;
        }
    }

    // Every check has passed: only a new counter's link may still fail, before any change.
    if (counter != trigger.counter) {
        if (counter) {
            try {
                counter->triggers.reserve(counter->triggers.size() + 1);
            } catch (const std::bad_alloc&) {
                return XError::Alloc;
            }
        }
        // The old link must go while trigger.counter still names the old counter, as that is the
        // list it is searched in.
        RemoveTriggerFromCounter(trigger);
        trigger.counter = counter;
        trigger.testValue = testValue;
        return AddTriggerToCounter(trigger);  // room was made above
    }
    trigger.testValue = testValue;
    // The counter is the same but the test may be new, so the bracket is recomputed although the
    // list has not changed.
    if (counter && counter->system) ComputeCounterBracket(*counter, true);
    return XError::NoError;
}

void RemoveTriggerFromCounter(SyncTriggerRecord& trigger) {
    SyncCounterRecord* counter = trigger.counter;
    if (!counter) return;
    const auto link = std::find(counter->triggers.begin(), counter->triggers.end(), &trigger);
    if (link != counter->triggers.end()) counter->triggers.erase(link);
    // Skipped during destruction: ReleaseSyncCounter tells the owner itself, once, that nothing is
    // watched any more.
    if (counter->system && !counter->beingDestroyed) ComputeCounterBracket(*counter, true);
}

// Works out the nearest values below and above the present one that matter to a trigger, and tells
// the owner when either side differs. Starting over lets the bracket widen again; otherwise the
// triggers are applied to the existing bounds.
void ComputeCounterBracket(SyncCounterRecord& counter, bool startOver) {
    SystemCounterInfoRecord* info = counter.system;
    if (!info || info->kind == SyncCounterKind::NeverChanges) return;
    SyncBracket& bracket = info->bracket;
    const SyncBracket before = bracket;
    if (startOver) bracket = {};
    bracket.upperMoved = bracket.lowerMoved = false;
    for (const SyncTriggerRecord* trigger : counter.triggers) {
        NarrowSyncBracket(bracket, info->kind, trigger->testType, counter.value,
                          trigger->testValue);
    }
    // The owner hears of every change, also of a side that nothing watches any more.
    const bool upperChanged = bracket.upperMoved || bracket.upper != before.upper;
    const bool lowerChanged = bracket.lowerMoved || bracket.lower != before.lower;
    if (!upperChanged && !lowerChanged) return;
    if (!info->bracketChanged) return;
    // A bound at the end of the value range stands for no bound, and the owner gets null for that
    // side. The pointers lead into the counter's own bracket, which a later call overwrites.
    const SyncValue* lower = bracket.lower != MinSyncValue ? &bracket.lower : nullptr;
    const SyncValue* upper = bracket.upper != MaxSyncValue ? &bracket.upper : nullptr;
    info->bracketChanged(counter, lower, upper);
}
