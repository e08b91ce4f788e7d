#pragma once
// The 64-bit values of SYNC and the arithmetic that counters, triggers and alarms do on
// them. Pure: no server state, so that the rules are tested on their own.

#include <compare>
#include <cstdint>
#include <optional>

/// A signed 64-bit value as the protocol carries it: hi (signed), then lo (unsigned).
struct SyncValue {
    std::int32_t hi = 0;
    std::uint32_t lo = 0;

    static constexpr SyncValue From(std::int64_t value) {
        return {static_cast<std::int32_t>(value >> 32), static_cast<std::uint32_t>(value)};
    }
    constexpr std::int64_t AsInt64() const {
        return static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hi)) << 32) | lo);
    }
    constexpr bool IsNegative() const { return hi < 0; }
    constexpr bool IsZero() const { return hi == 0 && lo == 0; }

    friend constexpr auto operator<=>(const SyncValue& a, const SyncValue& b) {
        return a.AsInt64() <=> b.AsInt64();
    }
    friend constexpr bool operator==(const SyncValue& a, const SyncValue& b) = default;
};

constexpr SyncValue MaxSyncValue{0x7FFFFFFF, 0xFFFFFFFF};
constexpr SyncValue MinSyncValue{INT32_MIN, 0};

/// a + b, or nothing when the sum leaves the 64-bit range.
std::optional<SyncValue> AddSyncValues(SyncValue a, SyncValue b);
/// a - b, or nothing when the difference leaves the 64-bit range.
std::optional<SyncValue> SubtractSyncValues(SyncValue a, SyncValue b);

/// What a trigger compares the counter's value with its test value by.
enum class SyncTestType : std::uint32_t {
    PositiveTransition = 0,
    NegativeTransition = 1,
    PositiveComparison = 2,
    NegativeComparison = 3,
};
constexpr std::uint32_t LastSyncTestType = 3;

enum class SyncValueType : std::uint32_t { Absolute = 0, Relative = 1 };

constexpr bool IsPositiveTest(SyncTestType type) {
    return type == SyncTestType::PositiveTransition || type == SyncTestType::PositiveComparison;
}
constexpr bool IsComparison(SyncTestType type) {
    return type == SyncTestType::PositiveComparison || type == SyncTestType::NegativeComparison;
}

/// Whether a trigger of `type` holds: the counter went from `old` to `value`, and the
/// trigger waits for `test`.
bool SyncTestHolds(SyncTestType type, SyncValue old, SyncValue value, SyncValue test);

/// The test value that an alarm re-arms at after firing: `test` plus the smallest positive
/// number of deltas after which the test no longer holds for `value` (the counter's value
/// both before and after, so a transition steps once). Nothing when that leaves the 64-bit
/// range. Computed by division, so that a small delta far from the value costs no time.
std::optional<SyncValue> StepAlarmTestValue(SyncTestType type, SyncValue test, SyncValue delta,
                                            SyncValue value);

/// The nearest values above and below a counter's value at which one of its triggers could
/// come true: what a system counter's owner must watch for.
struct SyncBracket {
    SyncValue upper = MaxSyncValue;
    SyncValue lower = MinSyncValue;
    bool upperMoved = false;
    bool lowerMoved = false;
};

/// How a system counter may move: its type.
enum class SyncCounterKind : std::uint32_t {
    NeverChanges = 0,
    NeverIncreases = 1,
    NeverDecreases = 2,
    Unrestricted = 3,
};

/// Narrows the bracket for one trigger of `type` testing `test` on a counter of `kind` at
/// `value`; triggers that cannot come true by the counter's moves are not counted.
void NarrowSyncBracket(SyncBracket& bracket, SyncCounterKind kind, SyncTestType type,
                       SyncValue value, SyncValue test);
