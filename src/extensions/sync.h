#pragma once
// SYNC: 64-bit counters that clients make and change, system counters that the server keeps
// (SERVERTIME), triggers that test a counter against a value, Await, which puts a client to
// sleep until one of its conditions holds, and alarms that re-arm themselves by a delta.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/heap.h"
#include "core/client.h"
#include "core/resources.h"
#include "core/swap_event.h"
#include "extensions/sync_value.h"

struct SyncCounterRecord;
struct SyncTriggerRecord;

using SyncTriggerHook = void (*)(SyncTriggerRecord& trigger);

/// A test of a counter against a value. Alarms and await conditions are triggers; the hooks
/// are theirs, called when the test holds and when the counter goes away.
struct SyncTriggerRecord {
    SyncCounterRecord* counter = nullptr;
    SyncValue waitValue;
    SyncValueType valueType = SyncValueType::Absolute;
    SyncTestType testType = SyncTestType::PositiveComparison;
    SyncValue testValue;
    SyncTriggerHook fired = nullptr;
    SyncTriggerHook counterDestroyed = nullptr;
};

/// The test of the trigger, after its counter went from `old` to its present value; a
/// trigger without a counter always holds.
bool SyncTriggerHolds(const SyncTriggerRecord& trigger, SyncValue old);

/// Writes a system counter's present value into the counter.
using SyncQueryHook = void (*)(SyncCounterRecord& counter, SyncValue& value);
/// Tells a system counter's owner the nearest values at which a trigger could come true;
/// none for a side that no trigger watches. The references stay valid for the counter's
/// life and are updated in place.
using SyncBracketHook = void (*)(SyncCounterRecord& counter, const SyncValue* lower,
                                 const SyncValue* upper);

struct SystemCounterInfoRecord {
    std::string_view name;
    SyncValue resolution;
    SyncBracket bracket;
    SyncCounterKind kind = SyncCounterKind::Unrestricted;
    SyncQueryHook query = nullptr;
    SyncBracketHook bracketChanged = nullptr;
};

struct SyncCounterRecord {
    ClientRecord* owner = nullptr;  // none for a system counter
    ResourceId id = 0;
    SyncValue value;
    /// Newest first.
    std::vector<SyncTriggerRecord*, HeapAllocator<SyncTriggerRecord*>> triggers;
    bool beingDestroyed = false;
    SystemCounterInfoRecord* system = nullptr;
};

// Codes of this generation.
extern std::uint8_t syncMajorOpcode;
extern std::uint8_t syncEventBase;  // CounterNotify; AlarmNotify is one more
extern std::uint8_t syncErrorBase;  // Counter; Alarm is one more
extern ResourceType SyncCounterType;
extern ResourceType SyncAlarmType;
extern ResourceType SyncAwaitType;
extern ResourceType SyncAlarmClientType;

enum class SyncEvent : std::uint8_t { CounterNotify = 0, AlarmNotify = 1 };

/// The counter error (0) and the alarm error (1) as request answers.
XError SyncCounterError();
XError SyncAlarmError();

void InitSyncExtension();

/// None when memory runs out.
SyncCounterRecord* CreateSystemCounter(std::string_view name, SyncValue initial,
                                       SyncValue resolution, SyncCounterKind kind,
                                       SyncQueryHook query, SyncBracketHook bracket);
/// Gives the counter a new value and fires the triggers that then hold.
void SetCounterValue(SyncCounterRecord& counter, SyncValue value);
/// The same for a system counter whose owner has already stored `value` by its query hook:
/// the triggers are tested against `old`, the value they last saw.
void ChangeSystemCounterValue(SyncCounterRecord& counter, SyncValue old, SyncValue value);

/// Takes the fields of the mask (counter 0x1, value type 0x2, value 0x4, test type 0x8)
/// from the trigger as they stand and sets it up; on an error nothing has changed.
XError InitSyncTrigger(ClientRecord& client, SyncTriggerRecord& trigger, ResourceId counterId,
                       std::uint32_t mask);
void RemoveTriggerFromCounter(SyncTriggerRecord& trigger);
void ComputeCounterBracket(SyncCounterRecord& counter, bool startOver);

/// The trigger mask bits.
enum SyncTriggerBit : std::uint32_t {
    TriggerCounterBit = 0x1,
    TriggerValueTypeBit = 0x2,
    TriggerValueBit = 0x4,
    TriggerTestTypeBit = 0x8,
    TriggerAllBits = 0xF,
};

// The alarms' and priorities' half (sync_alarms.cpp).
void RegisterSyncAlarmTypes();
XError HandleSyncCreateAlarm(ClientRecord& client);
XError HandleSyncChangeAlarm(ClientRecord& client);
XError HandleSyncQueryAlarm(ClientRecord& client);
XError HandleSyncDestroyAlarm(ClientRecord& client);
XError HandleSyncSetPriority(ClientRecord& client);
XError HandleSyncGetPriority(ClientRecord& client);
/// Writes a copy of AlarmNotify in the other byte order.
void SwapAlarmNotify(const WireEvent& event, WireEvent& copy);

// SERVERTIME (server_time_counter.cpp).
void CreateServerTimeCounter();
extern SyncCounterRecord* serverTimeCounter;
