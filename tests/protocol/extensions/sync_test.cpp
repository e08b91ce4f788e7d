// SYNC against the real server: counters, awaits that block only their client, alarms,
// SERVERTIME waking an idle server, and priorities choosing among ready clients.

#include <cstring>
#include <string>
#include <thread>

#include "protocol/extensions/xcb_client.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The high half keeps the sign and the low half is plain bits: -3 becomes hi -1 and lo 4294967293,
// while 2^40 becomes hi 256 and lo 0.
constexpr xcb_sync_int64_t Int64(std::int64_t value) {
    return {static_cast<std::int32_t>(value >> 32), static_cast<std::uint32_t>(value)};
}
// The inverse of Int64. The high half passes through uint32 first, so a negative one neither
// spreads its sign bits nor is shifted as a signed number: hi -1 with lo 4294967293 gives -3
// again.
constexpr std::int64_t Value(xcb_sync_int64_t value) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.hi)) << 32) | value.lo);
}

// Holds the connection x and the run-time bases to which the tests add the extension's event and
// error offsets. Clients that are to be blocked are opened by the tests themselves, so that x
// stays free to move counters and let them go.
class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server hands out the extension's first event and error codes at run time, so both
        // are read before any test compares against them. A fatal failure here keeps the test body
        // from running.
        const auto* data = ExtensionData(x, &xcb_sync_id);
        ASSERT_TRUE(data && data->present);
        eventBase = data->first_event;
        errorBase = data->first_error;
        // Asks for 3.1 and expects 3.0: the server answers with the version it speaks and does not
        // echo the request.
        XcbReply<xcb_sync_initialize_reply_t> version(
            xcb_sync_initialize_reply(x, xcb_sync_initialize(x, 3, 1), nullptr));
        ASSERT_TRUE(version);
        EXPECT_EQ(version->major_version, 3);
        EXPECT_EQ(version->minor_version, 0);
    }

    // The id comes from the given client's own range, which makes that client the owner; this
    // matters to the tests in which the owner disconnects. The check is an EXPECT because a fatal
    // assertion cannot be used in a function that returns a value.
    xcb_sync_counter_t CreateCounter(XcbClient& client, std::int64_t value) {
        const xcb_sync_counter_t counter = xcb_generate_id(client);
        EXPECT_EQ(client.ErrorOf(xcb_sync_create_counter_checked(client, counter, Int64(value))),
                  0);
        return counter;
    }

    // An error reply becomes nullopt, so comparing the result with a number fails the test instead
    // of reading through a null pointer. The error itself is dropped, as no place is given for it.
    std::optional<std::int64_t> Query(XcbClient& client, xcb_sync_counter_t counter) {
        XcbReply<xcb_sync_query_counter_reply_t> reply(
            xcb_sync_query_counter_reply(client, xcb_sync_query_counter(client, counter), nullptr));
        if (!reply) return std::nullopt;
        return Value(reply->counter_value);
    }

    // Takes the first listed system counter without looking at its name;
    // CountersAreSetChangedAndGuarded pins that the list has exactly one entry, SERVERTIME.
    // Answers 0, which is no valid counter, on failure or an empty list, so callers must test for
    // it.
    xcb_sync_counter_t ServerTime() {
        XcbReply<xcb_sync_list_system_counters_reply_t> reply(
            xcb_sync_list_system_counters_reply(x, xcb_sync_list_system_counters(x), nullptr));
        EXPECT_TRUE(reply);
        if (!reply) return 0;
        auto counters = xcb_sync_list_system_counters_counters_iterator(reply.get());
        return counters.rem > 0 ? counters.data->counter : 0;
    }

    // The event threshold is fixed at 0: when the Await ends, a condition is reported if its
    // counter has reached or passed the test value in the tested direction, even if that condition
    // did not end the wait.
    static xcb_sync_waitcondition_t Condition(
        xcb_sync_counter_t counter, std::int64_t value, xcb_sync_testtype_t test,
        xcb_sync_valuetype_t type = XCB_SYNC_VALUETYPE_ABSOLUTE) {
        return {{counter, type, Int64(value), test}, Int64(0)};
    }

    /// Sends an Await and a GetInputFocus behind it; answers the second's sequence number.
    unsigned int AwaitThenAsk(XcbClient& client, std::vector<xcb_sync_waitcondition_t> conditions) {
        // Await has no reply of its own, so the request behind it serves as the probe. The server
        // handles one client's requests in order, hence the focus reply cannot come while the
        // client is blocked.
        xcb_sync_await(client, static_cast<std::uint32_t>(conditions.size()), conditions.data());
        const unsigned int sequence = xcb_get_input_focus(client).sequence;
        // Without the flush both requests could stay in the client's output buffer, and a missing
        // reply would say nothing about blocking.
        xcb_flush(client);
        return sequence;
    }

    /// Whether the reply of `sequence` has come, waiting at most `limit` for it.
    static bool Answered(XcbClient& client, unsigned int sequence,
                         std::chrono::milliseconds limit) {
        // The deadline is tested after the poll, so even a limit of 0 polls once and a reply that
        // came during the last sleep still counts.
        const auto end = Clock::now() + limit;
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // An error counts as an answer too, since it also shows that the server got to the
            // request. A hit takes the reply out of the connection, so a sequence can be found
            // answered once; asking again would run to the limit and give false.
            if (xcb_poll_for_reply(client, sequence, &reply, &error) && (reply || error)) {
                std::free(reply);
                std::free(error);
                return true;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    // Waits for a CounterNotify and hands over its memory: release() gives up the generic event
    // and the typed pointer takes it, so it is freed once. The result is empty if none came within
    // the limit, which some tests expect.
    XcbReply<xcb_sync_counter_notify_event_t> NextCounterNotify(
        XcbClient& client, std::chrono::milliseconds limit = 3s) {
        auto event = client.NextEventOf(eventBase + XCB_SYNC_COUNTER_NOTIFY, limit);
        return XcbReply<xcb_sync_counter_notify_event_t>(
            reinterpret_cast<xcb_sync_counter_notify_event_t*>(event.release()));
    }

    // The same hand-over as in NextCounterNotify, for the alarm event, which has another offset
    // from eventBase.
    XcbReply<xcb_sync_alarm_notify_event_t> NextAlarmNotify(XcbClient& client,
                                                            std::chrono::milliseconds limit = 3s) {
        auto event = client.NextEventOf(eventBase + XCB_SYNC_ALARM_NOTIFY, limit);
        return XcbReply<xcb_sync_alarm_notify_event_t>(
            reinterpret_cast<xcb_sync_alarm_notify_event_t*>(event.release()));
    }

    // As a member of the fixture it outlives the locals of the test body, so the additional
    // clients disconnect before it does.
    XcbClient x;
    std::uint8_t eventBase = 0;
    std::uint8_t errorBase = 0;
};

TEST_F(SyncTest, CountersAreSetChangedAndGuarded) {
    XcbReply<xcb_sync_list_system_counters_reply_t> list(
        xcb_sync_list_system_counters_reply(x, xcb_sync_list_system_counters(x), nullptr));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->counters_len, 1u);
    // In units of 4 bytes: one entry of 4 (id) + 8 (resolution) + 2 (name length) + 10 (name) = 24
    // bytes, which is 6 units with no padding.
    EXPECT_EQ(list->length, 6u);
    auto counters = xcb_sync_list_system_counters_counters_iterator(list.get());
    // The name follows the 14 bytes of the item's fields (the binding's struct is padded to 16).
    const char* name = reinterpret_cast<const char*>(counters.data) + 14;
    // The name has no terminating zero on the wire, so the string is built from its length.
    EXPECT_EQ(std::string(name, counters.data->name_len), "SERVERTIME");
    EXPECT_EQ(Value(counters.data->resolution), 4);
    const xcb_sync_counter_t serverTime = counters.data->counter;

    const xcb_sync_counter_t counter = CreateCounter(x, 5);
    EXPECT_EQ(Query(x, counter), 5);
    // A step of 2^40 lies wholly in the high half, so the sum 2^40 + 5 comes out right only if
    // both halves are carried.
    xcb_sync_change_counter(x, counter, Int64(std::int64_t{1} << 40));
    EXPECT_EQ(Query(x, counter), (std::int64_t{1} << 40) + 5);
    xcb_sync_set_counter(x, counter, Int64(-3));
    EXPECT_EQ(Query(x, counter), -3);

    // Past the largest value: refused, the counter as it was.
    xcb_sync_set_counter(x, counter, Int64(INT64_MAX - 1));
    EXPECT_EQ(x.ErrorOf(xcb_sync_change_counter_checked(x, counter, Int64(2))), XCB_VALUE);
    EXPECT_EQ(Query(x, counter), INT64_MAX - 1);

    // SERVERTIME is the server's alone; it moves on.
    EXPECT_EQ(x.ErrorOf(xcb_sync_set_counter_checked(x, serverTime, Int64(0))), XCB_ACCESS);
    EXPECT_EQ(x.ErrorOf(xcb_sync_destroy_counter_checked(x, serverTime)), XCB_ACCESS);
    const auto before = Query(x, serverTime);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(before);
    // The time counts milliseconds and moves in steps of 4, so a sleep of 50 must show up as at
    // least 40; the rest is slack for the coarse steps.
    EXPECT_GE(*Query(x, serverTime), *before + 40);

    // Another client may change and destroy it; afterwards it is gone.
    XcbClient other;
    // Starts from INT64_MAX - 1, the value kept after the refused change, so -10 leads to
    // INT64_MAX - 11. Query goes over the same connection and is therefore handled after the
    // change.
    xcb_sync_change_counter(other, counter, Int64(-10));
    EXPECT_EQ(Query(other, counter), INT64_MAX - 11);
    // Checked, so the destruction is done before x, on a connection of its own, tries the counter
    // again.
    EXPECT_EQ(other.ErrorOf(xcb_sync_destroy_counter_checked(other, counter)), 0);
    EXPECT_EQ(x.ErrorOf(xcb_sync_set_counter_checked(x, counter, Int64(0))),
              errorBase + XCB_SYNC_COUNTER);
    // 5 lies outside the range of ids given to this client, so it is refused as an id and not for
    // its value.
    EXPECT_EQ(x.ErrorOf(xcb_sync_create_counter_checked(x, 5, Int64(0))), XCB_ID_CHOICE);
}

TEST_F(SyncTest, AnAwaitBlocksOnlyItsClientUntilTheConditionHolds) {
    XcbClient waiter;
    const xcb_sync_counter_t counter = CreateCounter(x, 0);
    x.Sync();
    const unsigned int asked =
        AwaitThenAsk(waiter, {Condition(counter, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)});
    EXPECT_FALSE(Answered(waiter, asked, 300ms));
    x.Sync();  // the others go on
    // One short of the test value 5, so the waiter must stay blocked.
    xcb_sync_set_counter(x, counter, Int64(4));
    x.Sync();
    EXPECT_FALSE(Answered(waiter, asked, 200ms));

    // Jumps over 5 to 7. The event carries both numbers, the value waited for and the value found,
    // and its count of 0 says that no further event of this Await follows.
    xcb_sync_set_counter(x, counter, Int64(7));
    x.Sync();
    const auto notify = NextCounterNotify(waiter);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->counter, counter);
    EXPECT_EQ(Value(notify->wait_value), 5);
    EXPECT_EQ(Value(notify->counter_value), 7);
    EXPECT_EQ(notify->count, 0);
    EXPECT_FALSE(notify->destroyed);
    EXPECT_TRUE(Answered(waiter, asked, 2s));

    // Already true: the client goes on within the same request.
    const unsigned int again =
        AwaitThenAsk(waiter, {Condition(counter, 7, XCB_SYNC_TESTTYPE_NEGATIVE_COMPARISON)});
    EXPECT_TRUE(NextCounterNotify(waiter));
    EXPECT_TRUE(Answered(waiter, again, 2s));

    // A transition that the counter has passed waits for the next crossing.
    const unsigned int crossing =
        AwaitThenAsk(waiter, {Condition(counter, 3, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION)});
    EXPECT_FALSE(Answered(waiter, crossing, 300ms));
    // The counter stands at 7, already above 3. Going to 0 puts it below the test value, and the
    // step from 0 to 3 is then the crossing that the transition needs.
    xcb_sync_set_counter(x, counter, Int64(0));
    xcb_sync_set_counter(x, counter, Int64(3));
    x.Sync();
    EXPECT_TRUE(NextCounterNotify(waiter));
    EXPECT_TRUE(Answered(waiter, crossing, 2s));
}

TEST_F(SyncTest, ConditionsPastTheirThresholdsAreReportedTogether) {
    XcbClient waiter;
    const xcb_sync_counter_t first = CreateCounter(x, 0);
    const xcb_sync_counter_t second = CreateCounter(x, 10);
    x.Sync();
    // Neither condition holds at first: 0 is below 1, and the second counter already rests at 10,
    // which is no downward crossing.
    const unsigned int asked =
        AwaitThenAsk(waiter, {Condition(first, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                              Condition(second, 10, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION)});
    EXPECT_FALSE(Answered(waiter, asked, 200ms));
    xcb_sync_set_counter(x, first, Int64(1));
    x.Sync();
    const auto one = NextCounterNotify(waiter);
    const auto two = NextCounterNotify(waiter);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->counter, first);
    // The count tells how many events of the same batch are still to come, so two conditions give
    // 1 and then 0.
    EXPECT_EQ(one->count, 1);
    EXPECT_EQ(two->counter, second);  // at its test value: difference 0, threshold 0
    EXPECT_EQ(two->count, 0);
    EXPECT_TRUE(Answered(waiter, asked, 2s));

    // Both conditions on one counter and both holding: answered once.
    const unsigned int once =
        AwaitThenAsk(waiter, {Condition(second, 30, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                              Condition(second, 40, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION)});
    xcb_sync_set_counter(x, second, Int64(50));
    x.Sync();
    ASSERT_TRUE(NextCounterNotify(waiter));
    ASSERT_TRUE(NextCounterNotify(waiter));
    EXPECT_TRUE(Answered(waiter, once, 2s));
    xcb_sync_set_counter(x, second, Int64(10));

    // The await has left both counters: changing them wakes no one and sends nothing.
    xcb_sync_set_counter(x, second, Int64(20));
    xcb_sync_set_counter(x, second, Int64(5));
    x.Sync();
    // When no event is expected the whole limit is spent waiting, hence a shorter one than the
    // default 3 seconds.
    EXPECT_FALSE(NextCounterNotify(waiter, 200ms));

    // A bad condition fails the Await and leaves the client awake.
    xcb_sync_waitcondition_t bad[] = {Condition(first, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                                      Condition(0, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)};
    EXPECT_EQ(waiter.ErrorOf(xcb_sync_await_checked(waiter, 2, bad)), errorBase + XCB_SYNC_COUNTER);
    xcb_sync_waitcondition_t relative[] = {
        Condition(0, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON, XCB_SYNC_VALUETYPE_RELATIVE)};
    relative[0].trigger.counter = first;
    // A relative value is added to the counter's current one: 1 + INT64_MAX does not fit in 64
    // bits, so the request is refused with a Value error.
    relative[0].trigger.wait_value = Int64(INT64_MAX);
    EXPECT_EQ(waiter.ErrorOf(xcb_sync_await_checked(waiter, 1, relative)), XCB_VALUE);
}

TEST_F(SyncTest, WaitersAreReleasedWhenTheCounterOrItsClientGoes) {
    XcbClient waiter;
    const xcb_sync_counter_t destroyed = CreateCounter(x, 0);
    x.Sync();
    const unsigned int first =
        AwaitThenAsk(waiter, {Condition(destroyed, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)});
    EXPECT_FALSE(Answered(waiter, first, 200ms));
    // The counter is still 0, so the test value 5 is not what ends the wait; the destroyed flag in
    // the event tells the two causes apart.
    xcb_sync_destroy_counter(x, destroyed);
    x.Sync();
    const auto notify = NextCounterNotify(waiter);
    ASSERT_TRUE(notify);
    EXPECT_TRUE(notify->destroyed);
    EXPECT_TRUE(Answered(waiter, first, 2s));

    // Two conditions on one counter that goes: one batch for both, and the client resumes.
    const xcb_sync_counter_t shared = CreateCounter(x, 0);
    x.Sync();
    // Two entries for one client hang on the same counter, so its destruction must release the
    // client once and send a single batch with counts 1 and 0. The last check below makes sure
    // that no third event follows.
    const unsigned int both =
        AwaitThenAsk(waiter, {Condition(shared, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON),
                              Condition(shared, 9, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION)});
    EXPECT_FALSE(Answered(waiter, both, 200ms));
    xcb_sync_destroy_counter(x, shared);
    x.Sync();
    const auto firstOfTwo = NextCounterNotify(waiter);
    const auto secondOfTwo = NextCounterNotify(waiter);
    ASSERT_TRUE(firstOfTwo && secondOfTwo);
    EXPECT_EQ(firstOfTwo->count, 1);
    EXPECT_EQ(secondOfTwo->count, 0);
    EXPECT_TRUE(secondOfTwo->destroyed);
    EXPECT_TRUE(Answered(waiter, both, 2s));
    EXPECT_FALSE(NextCounterNotify(waiter, 200ms));

    // The counter's owner disconnects.
    unsigned int second = 0;
    {
        // The end of this block closes the connection, and by default a client's counters go with
        // it. The sequence number is declared outside because the answer is looked for afterwards.
        XcbClient owner;
        const xcb_sync_counter_t counter = CreateCounter(owner, 0);
        owner.Sync();
        second =
            AwaitThenAsk(waiter, {Condition(counter, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)});
        // Done inside the block, so the waiter is known to be blocked while the owner still lives.
        EXPECT_FALSE(Answered(waiter, second, 200ms));
    }
    const auto gone = NextCounterNotify(waiter);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->destroyed);
    EXPECT_TRUE(Answered(waiter, second, 2s));

    // A client that waits on its own counter and disconnects leaves a working server.
    {
        XcbClient lonely;
        const xcb_sync_counter_t own = CreateCounter(lonely, 0);
        AwaitThenAsk(lonely, {Condition(own, 5, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON)});
        // Gives the server time to take the Await, so that the client leaves while it is blocked
        // on a counter that goes away with it.
        std::this_thread::sleep_for(100ms);
    }
    // Lets the server finish clearing up after the lost client; the round trip that follows then
    // shows that it still answers.
    std::this_thread::sleep_for(200ms);
    x.Sync();
    EXPECT_EQ(xcb_connection_has_error(x), 0);
}

TEST_F(SyncTest, AlarmsFireStepAndReportToEverySelector) {
    XcbClient watcher;
    const xcb_sync_counter_t counter = CreateCounter(x, 0);
    const xcb_sync_alarm_t alarm = xcb_generate_id(x);
    // The aux calls send just the members named in the mask, so each list must be read together
    // with its mask; zeros under unnamed members have no effect. This one names them all: fire at
    // 10, step by 5, report to the creator.
    const xcb_sync_create_alarm_value_list_t values{
        counter,   XCB_SYNC_VALUETYPE_ABSOLUTE,
        Int64(10), XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON,
        Int64(5),  1};
    constexpr std::uint32_t all = XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                                  XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS;
    ASSERT_EQ(x.ErrorOf(xcb_sync_create_alarm_aux_checked(x, alarm, all, &values)), 0);
    // Only the events flag is sent. Selection is kept per client, so the watcher joins in and x
    // stays selected from the creation.
    const xcb_sync_change_alarm_value_list_t select{0, 0, {}, 0, {}, 1};
    ASSERT_EQ(watcher.ErrorOf(
                  xcb_sync_change_alarm_aux_checked(watcher, alarm, XCB_SYNC_CA_EVENTS, &select)),
              0);

    // The alarm fires for its value 10 with the counter at 27, then steps 15, 20, 25, 30 and stops
    // at the first value that no longer holds. One event covers the whole jump.
    xcb_sync_set_counter(x, counter, Int64(27));
    x.Sync();
    for (XcbClient* client : {&x, &watcher}) {
        const auto notify = NextAlarmNotify(*client);
        ASSERT_TRUE(notify);
        EXPECT_EQ(notify->alarm, alarm);
        EXPECT_EQ(Value(notify->alarm_value), 10);
        EXPECT_EQ(Value(notify->counter_value), 27);
        EXPECT_EQ(notify->state, XCB_SYNC_ALARMSTATE_ACTIVE);
    }
    // Asks the server anew at each call, since the trigger moves whenever the alarm fires.
    const auto query = [&] {
        return XcbReply<xcb_sync_query_alarm_reply_t>(
            xcb_sync_query_alarm_reply(x, xcb_sync_query_alarm(x, alarm), nullptr));
    };
    auto state = query();
    ASSERT_TRUE(state);
    EXPECT_EQ(Value(state->trigger.wait_value), 30);  // stepped past the counter

    // Far away: stepped at once, to the first multiple of the delta past the counter.
    xcb_sync_set_counter(x, counter, Int64(std::int64_t{1} << 62));
    x.Sync();
    // Both clients' events are taken here, or the later checks would find these older ones first.
    ASSERT_TRUE(NextAlarmNotify(x));
    ASSERT_TRUE(NextAlarmNotify(watcher));
    state = query();
    ASSERT_TRUE(state);
    EXPECT_EQ(Value(state->trigger.wait_value), (std::int64_t{1} << 62) + 1);

    // A refused change keeps every value.
    const xcb_sync_change_alarm_value_list_t mismatched{0, 0, Int64(0), 0, Int64(-1), 0};
    EXPECT_EQ(x.ErrorOf(xcb_sync_change_alarm_aux_checked(
                  x, alarm, XCB_SYNC_CA_VALUE | XCB_SYNC_CA_DELTA, &mismatched)),
              XCB_MATCH);
    state = query();
    ASSERT_TRUE(state);
    EXPECT_EQ(Value(state->trigger.wait_value), (std::int64_t{1} << 62) + 1);
    EXPECT_EQ(Value(state->delta), 5);

    // Delta 0 on a comparison: it fires once and stops.
    const xcb_sync_change_alarm_value_list_t still{0, 0, Int64(100), 0, Int64(0), 0};
    ASSERT_EQ(x.ErrorOf(xcb_sync_change_alarm_aux_checked(
                  x, alarm, XCB_SYNC_CA_VALUE | XCB_SYNC_CA_DELTA, &still)),
              0);
    auto stopped = NextAlarmNotify(x);  // the counter is far past 100 already
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->state, XCB_SYNC_ALARMSTATE_INACTIVE);
    ASSERT_TRUE(NextAlarmNotify(watcher));

    // Destroyed: both hear of it.
    xcb_sync_destroy_alarm(x, alarm);
    x.Sync();
    // An inactive alarm still reports its destruction, to the client that destroyed it and to the
    // other alike.
    for (XcbClient* client : {&x, &watcher}) {
        const auto notify = NextAlarmNotify(*client);
        ASSERT_TRUE(notify);
        EXPECT_EQ(notify->state, XCB_SYNC_ALARMSTATE_DESTROYED);
    }
    EXPECT_EQ(x.ErrorOf(xcb_sync_destroy_alarm_checked(x, alarm)), errorBase + XCB_SYNC_ALARM);
}

TEST_F(SyncTest, AnAlarmWhoseOwnerHasGoneStillReportsToTheOthers) {
    xcb_sync_counter_t counter = 0;
    xcb_sync_alarm_t alarm = 0;
    {
        XcbClient owner;  // gone, its alarm and counter kept
        // Keeps the owner's counter and alarm alive beyond its connection, which by default would
        // take them with it.
        xcb_set_close_down_mode(owner, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        counter = CreateCounter(owner, 0);
        alarm = xcb_generate_id(owner);
        // Only the counter and the value are in the mask, so the protocol's defaults apply to the
        // rest: absolute value, positive comparison, delta 1.
        const xcb_sync_create_alarm_value_list_t values{counter, 0, Int64(3), 0, {}, 0};
        ASSERT_EQ(owner.ErrorOf(xcb_sync_create_alarm_aux_checked(
                      owner, alarm, XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE, &values)),
                  0);
        // Selected while the owner is still connected, so x is already on the alarm's list when
        // the owner drops off it.
        const xcb_sync_change_alarm_value_list_t select{0, 0, {}, 0, {}, 1};
        ASSERT_EQ(
            x.ErrorOf(xcb_sync_change_alarm_aux_checked(x, alarm, XCB_SYNC_CA_EVENTS, &select)), 0);
    }
    // Lets the server notice the disconnect first; otherwise the alarm might fire while the owner
    // still counts as a receiver.
    std::this_thread::sleep_for(200ms);
    xcb_sync_set_counter(x, counter, Int64(3));
    x.Sync();
    const auto notify = NextAlarmNotify(x);
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->alarm, alarm);
    EXPECT_EQ(Value(notify->counter_value), 3);
    // With their owner gone, no disconnect will remove these two any more, so they are destroyed
    // by hand and do not linger in the server.
    xcb_sync_destroy_alarm(x, alarm);
    xcb_sync_destroy_counter(x, counter);
    x.Sync();
}

TEST_F(SyncTest, ServerTimeWakesAnIdleServerOnTime) {
    const xcb_sync_counter_t serverTime = ServerTime();
    ASSERT_NE(serverTime, 0u);
    XcbClient waiter;
    // Taken before the request is sent, so delays on the way can lengthen the measured time but
    // not shorten it. The lower bound of 550 ms leaves 50 ms for coarse clock steps, and the upper
    // one catches a server that oversleeps.
    const auto start = Clock::now();
    const unsigned int asked =
        AwaitThenAsk(waiter, {Condition(serverTime, 600, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON,
                                        XCB_SYNC_VALUETYPE_RELATIVE)});
    const auto notify = NextCounterNotify(waiter, 5s);
    const auto waited = Clock::now() - start;
    ASSERT_TRUE(notify);
    EXPECT_GE(waited, 550ms);
    EXPECT_LT(waited, 1500ms);
    // The wait value in the event is the absolute one, the time at the request plus 600, so it can
    // be compared directly with the counter.
    EXPECT_GE(Value(notify->counter_value), Value(notify->wait_value));
    EXPECT_TRUE(Answered(waiter, asked, 2s));

    // A transition is not lost when another client reads the time just after it passed.
    XcbClient reader;
    const unsigned int crossing =
        AwaitThenAsk(waiter, {Condition(serverTime, 300, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION,
                                        XCB_SYNC_VALUETYPE_RELATIVE)});
    // The window of 700 ms reaches well past the crossing at 300 ms, so reads surround the moment
    // at which the time passes the test value.
    const auto readUntil = Clock::now() + 700ms;
    while (Clock::now() < readUntil) {
        std::vector<xcb_sync_query_counter_cookie_t> reads;
        // All 200 requests are sent before the first reply is collected, which keeps the server
        // reading the time in close succession.
        for (int i = 0; i < 200; ++i) reads.push_back(xcb_sync_query_counter(reader, serverTime));
        for (const auto cookie : reads) {
            // Each reply has to be fetched and freed, or it would stay queued in the connection.
            std::free(xcb_sync_query_counter_reply(reader, cookie, nullptr));
        }
    }
    EXPECT_TRUE(NextCounterNotify(waiter, 3s));
    EXPECT_TRUE(Answered(waiter, crossing, 2s));

    // An alarm on the time steps by its delta, again and again.
    const xcb_sync_alarm_t alarm = xcb_generate_id(x);
    const xcb_sync_create_alarm_value_list_t values{
        serverTime, XCB_SYNC_VALUETYPE_RELATIVE,
        Int64(150), XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON,
        Int64(150), 1};
    ASSERT_EQ(x.ErrorOf(xcb_sync_create_alarm_aux_checked(
                  x, alarm,
                  XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE |
                      XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
                  &values)),
              0);
    std::int64_t last = 0;
    for (int i = 0; i < 4; ++i) {
        const auto fired = NextAlarmNotify(x, 2s);
        ASSERT_TRUE(fired) << i;
        EXPECT_EQ(fired->state, XCB_SYNC_ALARMSTATE_ACTIVE);
        const std::int64_t value = Value(fired->alarm_value);
        // The first event has no predecessor. Later ones must differ by a multiple of 150, not by
        // exactly 150: if the server comes late, the alarm skips values already passed, so a gap
        // of 450 is as valid as one of 150.
        if (i > 0) {
            EXPECT_GT(value, last);
            EXPECT_EQ((value - last) % 150, 0);
        }
        last = value;
    }
    xcb_sync_destroy_alarm(x, alarm);
    x.Sync();
}

TEST_F(SyncTest, TheHigherPriorityClientIsServedFirst) {
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 14, "VORLANE_ORDER_"), nullptr));
    ASSERT_TRUE(atom);

    XcbClient a;
    XcbClient b;
    // Each round raises one of the two above the other; its appends must all come first.
    for (const bool raiseA : {false, true}) {
        // The clients append, so letters left from the previous round would spoil the comparison.
        xcb_delete_property(x, x.root(), atom->atom);
        const xcb_sync_counter_t gate = CreateCounter(x, 0);
        x.Sync();
        // Id 0 names the requesting client itself. Both priorities are set in each round, which
        // undoes the previous one.
        xcb_sync_set_priority(a, 0, raiseA ? 20 : 0);
        xcb_sync_set_priority(b, 0, raiseA ? 0 : 20);
        for (auto [client, letter] : {std::pair{&a, "a"}, std::pair{&b, "b"}}) {
            // The round trip makes sure that the new priority is in force before the client
            // blocks.
            client->Sync();
            const auto condition = Condition(gate, 1, XCB_SYNC_TESTTYPE_POSITIVE_COMPARISON);
            xcb_sync_await(*client, 1, &condition);
            // Thirty one-byte appends queue up behind the Await, so the property's content later
            // records the order in which the server ran them.
            for (int i = 0; i < 30; ++i) {
                xcb_change_property(*client, XCB_PROP_MODE_APPEND, x.root(), atom->atom,
                                    XCB_ATOM_STRING, 8, 1, letter);
            }
            xcb_flush(*client);
        }
        // Both batches have to be waiting in the server before the gate opens; otherwise the order
        // would show which arrived first and not which client was preferred.
        std::this_thread::sleep_for(300ms);
        // A single change releases both clients at once, so they become ready together and
        // priority has to decide.
        xcb_sync_set_counter(x, gate, Int64(1));
        x.Sync();
        // The appends run on two other connections, so each must complete a round trip before x
        // reads the property.
        a.Sync();
        b.Sync();
        // The length is in units of 4 bytes, so 100 allows 400 bytes, ample for the 60 letters.
        XcbReply<xcb_get_property_reply_t> order(xcb_get_property_reply(
            x, xcb_get_property(x, 0, x.root(), atom->atom, XCB_ATOM_STRING, 0, 100), nullptr));
        ASSERT_TRUE(order);
        const std::string text(
            static_cast<const char*>(xcb_get_property_value(order.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(order.get())));
        const std::string first(30, raiseA ? 'a' : 'b');
        const std::string second(30, raiseA ? 'b' : 'a');
        // Exact equality also rules out interleaving: a single letter of the lower client among
        // the first 30 fails the round.
        EXPECT_EQ(text, first + second);
    }

    XcbReply<xcb_sync_get_priority_reply_t> priority(
        xcb_sync_get_priority_reply(a, xcb_sync_get_priority(a, 0), nullptr));
    ASSERT_TRUE(priority);
    // The last round raised this client, so its 20 is still in force.
    EXPECT_EQ(priority->priority, 20);
    // An id that no client owns.
    xcb_generic_error_t* error = nullptr;
    // The reply is expected to be null, which free accepts. The error is allocated by the library
    // and belongs to the caller, hence the second free below.
    std::free(xcb_sync_get_priority_reply(a, xcb_sync_get_priority(a, 100u << 22), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->error_code, XCB_MATCH);
    std::free(error);
}

}  // namespace
