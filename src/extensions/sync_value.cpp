#include "extensions/sync_value.h"

namespace {
// Wide enough that no step count or product of two 64-bit values leaves it.
__extension__ typedef __int128 WideInt;
}  // namespace

std::optional<SyncValue> AddSyncValues(SyncValue a, SyncValue b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a.AsInt64(), b.AsInt64(), &sum)) return std::nullopt;
    return SyncValue::From(sum);
}

std::optional<SyncValue> SubtractSyncValues(SyncValue a, SyncValue b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a.AsInt64(), b.AsInt64(), &difference)) return std::nullopt;
    return SyncValue::From(difference);
}

bool SyncTestHolds(SyncTestType type, SyncValue old, SyncValue value, SyncValue test) {
    switch (type) {
    case SyncTestType::PositiveTransition:
        return old < test && value >= test;
    case SyncTestType::NegativeTransition:
        return old > test && value <= test;
    case SyncTestType::PositiveComparison:
        return value >= test;
    case SyncTestType::NegativeComparison:
        return value <= test;
    }
    return false;
}

std::optional<SyncValue> StepAlarmTestValue(SyncTestType type, SyncValue test, SyncValue delta,
                                            SyncValue value) {
    const WideInt step = delta.AsInt64();
    const WideInt start = test.AsInt64();
    WideInt steps = 1;
    if (IsComparison(type) && step != 0) {
        // The test holds while the test value is on the counter's side of it; the quotient
        // counts the whole deltas that still leave it there.
        const WideInt distance = WideInt{value.AsInt64()} - start;
        const WideInt whole = distance / step;
        if (whole > 0) steps = whole + 1;
    }
    const WideInt result = start + steps * step;
    if (result > INT64_MAX || result < INT64_MIN) return std::nullopt;
    return SyncValue::From(static_cast<std::int64_t>(result));
}

void NarrowSyncBracket(SyncBracket& bracket, SyncCounterKind kind, SyncTestType type,
                       SyncValue value, SyncValue test) {
    const bool canRise = kind != SyncCounterKind::NeverIncreases;
    const bool canFall = kind != SyncCounterKind::NeverDecreases;
    const auto raiseLower = [&] {
        if (test > bracket.lower) {
            bracket.lower = test;
            bracket.lowerMoved = true;
        }
    };
    const auto dropUpper = [&] {
        if (test < bracket.upper) {
            bracket.upper = test;
            bracket.upperMoved = true;
        }
    };
    // A transition comes true on the way to its value, as the comparison of its side does.
    switch (type) {
    case SyncTestType::PositiveComparison:
    case SyncTestType::PositiveTransition:
        if (canRise && test > value) dropUpper();
        break;
    case SyncTestType::NegativeComparison:
    case SyncTestType::NegativeTransition:
        if (canFall && test < value) raiseLower();
        break;
    }
}
