/*
 * Checks the SERVERTIME counter against a clock that the tests set by hand. Requests go through
 * the extension's entry in the request table, while NextWait and RunWakeupHandlers play the two
 * halves of the wait loop: the block handlers bound the coming wait, and the wakeup handlers then
 * release waiters whose time has come. A test therefore moves modelClock first, asks for the wait,
 * and runs the wakeup afterwards.
 */
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/block_wakeup.h"
#include "core/dispatch.h"
#include "core/extension_registry.h"
#include "extensions/sync.h"
#include "support/window_model.h"

#include <X11/X.h>
#include <X11/extensions/syncproto.h>

namespace {

/// SERVERTIME over the model's clock: the wait loop's handlers are run by hand.
class ServerTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the extension starts, so the counter begins from a known time.
        modelClock = 1000;
        InitRequestVectors();
        InitSyncExtension();
        ASSERT_NE(syncMajorOpcode, 0);
        ASSERT_TRUE(serverTimeCounter);
    }
    void TearDown() override {
        // Resources go first, while the extension that owns their types is still registered.
        ReleaseAllResources();
        CloseDownExtensions();
        ClearBlockWakeupPairs();
    }

    SyncValue QueryServerTime() {
        xSyncQueryCounterReq request{};
        request.reqType = syncMajorOpcode;
        request.syncReqType = X_SyncQueryCounter;
        request.counter = serverTimeCounter->id;
        EXPECT_EQ(model.client.Run(ClientRequestVector[syncMajorOpcode], request), XError::NoError);
        const auto reply = model.client.TakeOutput();
        EXPECT_EQ(reply.size(), 32u);
        if (reply.size() < 32) return {};
        // The reply carries the signed high word at offset 8 and the unsigned low word at 12.
        return {LoadAt<INT32>(reply, 8), LoadAt<CARD32>(reply, 12)};
    }

    /// How long the coming wait may last, in milliseconds; none for no limit.
    std::optional<std::uint32_t> NextWait() {
        WaitTime* wait = nullptr;
        RunBlockHandlers(&wait, nullptr);
        // The pointer stays null when no handler set a limit, which is different from a wait of 0.
        if (!wait) return std::nullopt;
        return wait->seconds * 1000 + wait->microseconds / 1000;
    }

    WindowModel model;
};

TEST_F(ServerTimeTest, TheCounterCountsTheClocksWraps) {
    modelClock = 0xFFFFFFF0;
    EXPECT_EQ(QueryServerTime(), (SyncValue{0, 0xFFFFFFF0}));
    // The clock reads less than before, which counts as one wrap: the high word rises to 1, and
    // the value goes on as 2^32 + 16 instead of falling.
    modelClock = 0x10;
    EXPECT_EQ(QueryServerTime(), (SyncValue{1, 0x10}));
    modelClock = 0x20;
    EXPECT_EQ(QueryServerTime(), (SyncValue{1, 0x20}));
}

TEST_F(ServerTimeTest, AWaiterBoundsTheWaitAndIsWokenOnTime) {
    EXPECT_EQ(NextWait(), std::nullopt);  // nothing waits: no handlers at all

    xSyncAwaitReq head{};
    head.reqType = syncMajorOpcode;
    head.syncReqType = X_SyncAwait;
    xSyncWaitCondition condition{};
    condition.counter = serverTimeCounter->id;
    condition.value_type = 0;  // Absolute
    condition.wait_value_lo = 2000;
    condition.test_type = 2;  // PositiveComparison
    ASSERT_EQ(
        model.client.Run(ClientRequestVector[syncMajorOpcode], head,
                         {reinterpret_cast<const std::uint8_t*>(&condition), sizeof condition}),
        XError::NoError);
    // While it waits, the client's further requests are held back; the flag must fall again when
    // the await ends.
    EXPECT_TRUE(model.client.record().connection->ignored);
    // The await is for 2000 and the clock stands at 1000, so 1000 milliseconds remain; at 1600
    // there are 400.
    EXPECT_EQ(NextWait(), 1000u);

    modelClock = 1600;
    EXPECT_EQ(NextWait(), 400u);
    // A wakeup before the time, as other input would cause, must not release the waiter.
    RunWakeupHandlers(0, nullptr);
    EXPECT_TRUE(WindowModel::EventsOf(model.client).empty());

    modelClock = 2003;
    // The time is three milliseconds past. The remainder must stop at 0, because -3 as an unsigned
    // number would be a wait of weeks.
    EXPECT_EQ(NextWait(), 0u);
    RunWakeupHandlers(0, nullptr);
    const auto events = WindowModel::EventsOf(model.client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].u.u.type, syncEventBase);
    EXPECT_FALSE(model.client.record().connection->ignored);
    EXPECT_EQ(NextWait(), std::nullopt);  // the await is gone, and with it the handlers
}

}  // namespace
