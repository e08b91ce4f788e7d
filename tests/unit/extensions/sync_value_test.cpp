/*
 * Checks the arithmetic behind SYNC counters and alarms: 64-bit values kept as a signed high and
 * an unsigned low word, sums that report overflow as nullopt, the four trigger tests, the stepping
 * of an alarm's test value, and the bracket of values worth watching. The functions are called
 * directly with plain numbers, without a client or a counter, and the tests share no state. V
 * turns an ordinary integer into the two words.
 */
#include <gtest/gtest.h>

#include "extensions/sync_value.h"

namespace {

constexpr SyncValue V(std::int64_t value) {
    return SyncValue::From(value);
}

TEST(SyncValueTest, WordsCompareAsOneSignedValue) {
    // In two's complement -1 has all bits set in both words.
    EXPECT_EQ(V(-1), (SyncValue{-1, 0xFFFFFFFF}));
    EXPECT_EQ(V(0x100000000), (SyncValue{1, 0}));
    EXPECT_LT((SyncValue{0, 0xFFFFFFFF}), (SyncValue{1, 0}));   // lo is unsigned
    EXPECT_LT((SyncValue{-1, 0xFFFFFFFF}), (SyncValue{0, 0}));  // hi is signed
    EXPECT_EQ(MaxSyncValue.AsInt64(), INT64_MAX);
    EXPECT_EQ(MinSyncValue.AsInt64(), INT64_MIN);
}

TEST(SyncValueTest, SumsCarryAndOverflowIsRefused) {
    // The low word overflows to 0 and carries 1 into the high word.
    EXPECT_EQ(AddSyncValues({0, 0xFFFFFFFF}, V(1)), (SyncValue{1, 0}));
    EXPECT_EQ(AddSyncValues(V(-5), V(3)), V(-2));
    EXPECT_EQ(AddSyncValues(MaxSyncValue, V(1)), std::nullopt);
    EXPECT_EQ(AddSyncValues(MinSyncValue, V(-1)), std::nullopt);
    // The sum of the two extremes is -1, which fits.
    EXPECT_EQ(AddSyncValues(MaxSyncValue, MinSyncValue), V(-1));  // opposite signs never do
    // Subtraction needs its own check at the low end, as the smallest value has no room below it.
    EXPECT_EQ(SubtractSyncValues(MinSyncValue, V(1)), std::nullopt);
    EXPECT_EQ(SubtractSyncValues(V(10), V(-10)), V(20));
}

TEST(SyncValueTest, TestsByType) {
    using enum SyncTestType;
    struct Case {
        SyncTestType type;
        std::int64_t old, value, test;
        bool holds;
    };
    // A transition needs the old value on the far side of the test value: 9 to 10 crosses 10,
    // while 10 to 11 started there and does not. Comparisons ignore the old value, which is why it
    // is 0 in their rows. The last row crosses from negative to zero, where the high word changes
    // sign.
    constexpr Case cases[] = {
        {PositiveTransition, 9, 10, 10, true},  {PositiveTransition, 10, 11, 10, false},
        {PositiveTransition, 11, 9, 10, false}, {NegativeTransition, 11, 10, 10, true},
        {NegativeTransition, 10, 9, 10, false}, {PositiveComparison, 0, 10, 10, true},
        {PositiveComparison, 0, 9, 10, false},  {NegativeComparison, 0, 10, 10, true},
        {NegativeComparison, 0, 11, 10, false}, {PositiveTransition, -1, 0, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyncTestHolds(c.type, V(c.old), V(c.value), V(c.test)), c.holds)
            << static_cast<int>(c.type) << " " << c.old << "->" << c.value << " at " << c.test;
    }
}

TEST(SyncValueTest, AlarmsStepPastTheCounterByDivision) {
    using enum SyncTestType;
    // Comparisons step until the test no longer holds; transitions once.
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(10), V(5), V(27)), V(30));
    // The counter is exactly on a step: 10, 15, 20 and 25 all still hold at 25, so the answer is
    // one step further. By division that is (25 - 10) / 5 = 3 steps, plus one.
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(10), V(5), V(25)), V(30));
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(10), V(5), V(10)), V(15));
    // Falling steps run 10, 7, 4, 1; a counter at 3 is still at or below 4 but no longer at or
    // below 1.
    EXPECT_EQ(StepAlarmTestValue(NegativeComparison, V(10), V(-3), V(3)), V(1));
    // A transition moves by one delta even with the counter far beyond, so the result 15 may lie
    // behind it.
    EXPECT_EQ(StepAlarmTestValue(PositiveTransition, V(10), V(5), V(100)), V(15));
    EXPECT_EQ(StepAlarmTestValue(NegativeTransition, V(10), V(-5), V(-100)), V(5));
    // With a delta of 0 the test value stays where it is.
    EXPECT_EQ(StepAlarmTestValue(PositiveTransition, V(10), V(0), V(10)), V(10));

    // Far from the counter with a small delta: the answer at once, not 2^62 additions.
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(0), V(1), V(std::int64_t{1} << 62)),
              V((std::int64_t{1} << 62) + 1));
    // A step past the largest value stops the alarm.
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(0), V(1), MaxSyncValue), std::nullopt);
    // Here a single step already overflows, without any search for a value past the counter.
    EXPECT_EQ(StepAlarmTestValue(PositiveTransition, MaxSyncValue, V(1), MaxSyncValue),
              std::nullopt);
    EXPECT_EQ(StepAlarmTestValue(NegativeComparison, V(0), V(-7), MinSyncValue), std::nullopt);
    // The distance from the smallest to the largest value does not fit a signed 64-bit number. Two
    // steps reach INT64_MAX - 1, where the test still holds, and the third would overflow.
    EXPECT_EQ(StepAlarmTestValue(PositiveComparison, V(INT64_MIN), V(INT64_MAX), V(INT64_MAX)),
              std::nullopt);
}

TEST(SyncValueTest, TheBracketHoldsTheNearestWatchedValues) {
    using enum SyncTestType;
    const SyncValue value = V(100);
    SyncBracket bracket;
    // Positive tests lower the upper bound and negative ones raise the lower bound, and the nearer
    // value wins: 150 gives way to 120, and 50 to 80.
    NarrowSyncBracket(bracket, SyncCounterKind::Unrestricted, PositiveComparison, value, V(150));
    NarrowSyncBracket(bracket, SyncCounterKind::Unrestricted, PositiveTransition, value, V(120));
    NarrowSyncBracket(bracket, SyncCounterKind::Unrestricted, NegativeComparison, value, V(50));
    NarrowSyncBracket(bracket, SyncCounterKind::Unrestricted, NegativeTransition, value, V(80));
    EXPECT_EQ(bracket.upper, V(120));
    EXPECT_EQ(bracket.lower, V(80));
    EXPECT_TRUE(bracket.upperMoved && bracket.lowerMoved);

    // Already true, or out of reach of a counter that only rises: not counted.
    SyncBracket rising;
    NarrowSyncBracket(rising, SyncCounterKind::NeverDecreases, PositiveComparison, value, V(90));
    // The counter already stands at 100 and cannot fall below it, so it can never cross 100
    // upwards again.
    NarrowSyncBracket(rising, SyncCounterKind::NeverDecreases, PositiveTransition, value, V(100));
    NarrowSyncBracket(rising, SyncCounterKind::NeverDecreases, NegativeComparison, value, V(50));
    NarrowSyncBracket(rising, SyncCounterKind::NeverDecreases, NegativeTransition, value, V(50));
    // An untouched bracket spans the full range, and the moved flags stay false, which tells it
    // from one narrowed to those same values.
    EXPECT_EQ(rising.upper, MaxSyncValue);
    EXPECT_EQ(rising.lower, MinSyncValue);
    EXPECT_FALSE(rising.upperMoved || rising.lowerMoved);
}

}  // namespace
