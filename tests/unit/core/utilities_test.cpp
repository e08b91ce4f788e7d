/*
 * Tests the server clock, the block and wakeup hooks and the putting to sleep of clients, with the
 * layers below replaced by functions defined here. Those functions answer from, or append to, a
 * few variables that a test sets before the call and reads afterwards. The order of the names in
 * the call list is thus what most of the hook and sleep tests compare. These variables, the server
 * time and the hook list outlive a test, so each test sets or clears what it relies on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/clock.h"
#include "core/block_wakeup.h"
#include "core/client_work.h"
#include "core/server_time.h"
#include "support/test_client.h"

// What these utilities call in the layers below, answered by the test.
namespace {
std::uint32_t tick = 0;
bool inputPending = false;
int inputDrains = 0;
std::vector<std::string> calls;
}  // namespace
// Defined outside the unnamed namespace, like the functions below it, because the utilities under
// test must be able to link to it.
std::uint32_t GetMillisecondClock() {
    return tick;
}
bool InputIsPending() {
    return inputPending;
}
// Clears the flag as real draining would, so that a caller which checks again finds no input.
void ProcessQueuedInput() {
    ++inputDrains;
    inputPending = false;
}
void RunScreenBlockHooks(WaitTime**, SocketMask*) {
    calls.push_back("screen block");
}
void RunScreenWakeupHooks(int, SocketMask*) {
    calls.push_back("screen wakeup");
}
void IgnoreClientInput(ClientRecord&) {
    calls.push_back("ignore");
}
void AttendClientInput(ClientRecord&) {
    calls.push_back("attend");
}
void CloseClient(ClientRecord&) {
    calls.push_back("close");
}

namespace {

// A client sends 32 bits without the month, so the month is chosen that puts the time nearest to
// now. At {3, 10} the time 0xFFFFFFF0 lies more than half the range ahead, so it is read as
// shortly before, in month 2.
TEST(ServerTime, ClientTimesAreReadNearTheServerTime) {
    const struct {
        TimeStamp now;
        std::uint32_t clientTime;
        TimeStamp expected;
    } cases[] = {
        {{0, 0xFFFFFF00}, 0xFFFFFF01, {0, 0xFFFFFF01}},
        {{0, 0xFFFFFF00}, 5, {1, 5}},  // the tick has wrapped since
        {{3, 10}, 0xFFFFFFF0, {2, 0xFFFFFFF0}},
        {{3, 10}, 0, {3, 10}},                  // CurrentTime
        {{3, 0}, 0x80000000, {3, 0x80000000}},  // exactly half the range keeps the month
    };
    for (const auto& c : cases) {
        currentServerTime = c.now;
        const TimeStamp got = ClientTimeToTimeStamp(c.clientTime);
        EXPECT_EQ(got.months, c.expected.months) << c.clientTime;
        EXPECT_EQ(got.milliseconds, c.expected.milliseconds) << c.clientTime;
    }
}

TEST(ServerTime, NeverRunsBackwardsAndCarriesTheClockWrap) {
    currentServerTime = {0, 0xFFFFFFF0};
    // The clock reads less than the last time, 0xFFFFFFF0, so it must have wrapped: the month goes
    // from 0 to 1.
    tick = 20;  // wrapped
    inputPending = true;
    UpdateServerTime();
    EXPECT_EQ(inputDrains, 1);
    EXPECT_EQ(currentServerTime.months, 1u);
    EXPECT_EQ(currentServerTime.milliseconds, 20u);

    currentServerTime = {1, 500};
    tick = 400;  // read as the next month: later, so taken
    UpdateServerTimeIfNoInput();
    EXPECT_EQ(currentServerTime.months, 2u);
    inputPending = true;
    tick = 900;
    UpdateServerTimeIfNoInput();  // input waits: the time stays
    EXPECT_EQ(currentServerTime.milliseconds, 400u);
    inputPending = false;
}

void NoteBlock(void* data, WaitTime**, SocketMask*) {
    calls.push_back("block " + std::to_string(reinterpret_cast<std::intptr_t>(data)));
}
void RemoveTwo(void*, int, SocketMask*) {
    calls.push_back("wakeup 1");
    // Names the pair by the same three values it was added with, while the list is being run.
    RemoveBlockWakeupPair(NoteBlock, nullptr, reinterpret_cast<void*>(2));
}

TEST(BlockWakeup, PairsRunInOrderAndARemovalDuringARunTakesEffectAfterIt) {
    ClearBlockWakeupPairs();
    calls.clear();
    ASSERT_TRUE(AddBlockWakeupPair(NoteBlock, RemoveTwo, reinterpret_cast<void*>(1)));
    ASSERT_TRUE(AddBlockWakeupPair(NoteBlock, nullptr, reinterpret_cast<void*>(2)));
    RunBlockHandlers(nullptr, nullptr);
    RunWakeupHandlers(0, nullptr);
    RunBlockHandlers(nullptr, nullptr);
    // The screen's hook comes first when blocking and last when waking. Pair 2 is missing from the
    // second block run, as pair 1 removed it during the wakeup.
    EXPECT_EQ(calls, (std::vector<std::string>{"screen block", "block 1", "block 2", "wakeup 1",
                                               "screen wakeup", "screen block", "block 1"}));
    ClearBlockWakeupPairs();
}

bool Restart(ClientRecord* client, void*) {
    WakeSleepingClient(*client);
    return true;
}

TEST(ClientWork, ASleepingClientRestartsOnceHoweverOftenSignalled) {
    TestClient client;
    calls.clear();
    EXPECT_FALSE(SignalSleepingClient(client.record()));  // not asleep: nothing queued
    ASSERT_TRUE(PutClientToSleep(client.record(), Restart, nullptr));
    EXPECT_TRUE(IsClientSleeping(client.record()));
    // Decides what waking does: a client that is gone is closed, where any other gets its input
    // attended to again.
    client.record().gone = true;
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    RunClientWork();
    RunClientWork();
    // "ignore" comes from falling asleep and "close" from waking; the second signal and the second
    // run add nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"ignore", "close"}));
    EXPECT_FALSE(IsClientSleeping(client.record()));
}

int restartsLeftAsleep = 0;

/// Stays asleep while it has rounds left, as an operation that must wait again does.
bool RestartOrWaitAgain(ClientRecord* client, void*) {
    calls.push_back("restart");
    // Compares before it decrements. With 1 round left the first call stays asleep, and the second
    // finds 0 and wakes the client.
    if (restartsLeftAsleep-- > 0) return true;
    WakeSleepingClient(*client);
    return true;
}

TEST(ClientWork, ARestartThatWaitsAgainIsRestartedByTheNextSignal) {
    TestClient client;
    calls.clear();
    restartsLeftAsleep = 1;
    ASSERT_TRUE(PutClientToSleep(client.record(), RestartOrWaitAgain, nullptr));
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    RunClientWork();
    EXPECT_TRUE(IsClientSleeping(client.record()));
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    EXPECT_TRUE(SignalSleepingClient(client.record()));
    RunClientWork();
    RunClientWork();
    EXPECT_FALSE(IsClientSleeping(client.record()));
    EXPECT_EQ(calls, (std::vector<std::string>{"ignore", "restart", "restart", "attend"}));
}

}  // namespace
