/*
 * Drives the XDMCP display state machine with hand-made datagrams and a simulated millisecond
 * clock, so no socket and no real waiting is involved. The fixture plugs recording callbacks into
 * the display's host table; Start, Receive and Advance then feed the machine time and packets, and
 * the tests compare the recorded sends, fatals, deaths and cookies with the display's state. A
 * test changes the configuration first, then calls Start, and calls ReachManage after that when it
 * needs an accepted session.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/xdmcp_display.h"

namespace {

// The lowest byte of the first value is the first number of the dotted address: the 0x0A in
// kStranger's is the leading 10 that the chooser row test prints. Both peers share the second
// value, so they differ by address alone.
constexpr XdmcpPeer kManager{0x0100007F, 0xB100};
constexpr XdmcpPeer kStranger{0x0200000A, 0xB100};
constexpr std::uint32_t kSession = 0x1234;

// One datagram handed to host.send. It keeps the fixture's clock at that moment, which lets a test
// work out the gaps between retransmissions.
struct Sent {
    XdmcpOpcode opcode;
    XdmcpPeer to;
    std::uint32_t at;
};

/// A datagram sink and the rest of the surroundings, recording what the machine asks.
struct XdmcpDisplayTest : ::testing::Test {
    XdmcpDisplay display;
    std::vector<Sent> sent;
    std::vector<int> fatals;
    std::vector<int> deaths;
    std::vector<std::string> cookies;
    int offered = 0;
    bool userStops = false;
    int asked = 0;
    std::uint32_t now = 0;

    void SetUp() override {
        display.host.context = this;
        // The callbacks capture nothing and find the fixture through the context pointer. The send
        // time is taken from `now`, so Start and Advance have to set the clock before they call
        // into the machine.
        display.host.send = [](void* context, const std::vector<std::uint8_t>& datagram,
                               XdmcpPeer to) {
            auto& self = *static_cast<XdmcpDisplayTest*>(context);
            self.sent.push_back({ReadXdmcpPacket(datagram)->opcode, to, self.now});
        };
        display.host.fatal = [](void* context, int text, Bytes) {
            static_cast<XdmcpDisplayTest*>(context)->fatals.push_back(text);
        };
        display.host.sessionDead = [](void* context, int text) {
            static_cast<XdmcpDisplayTest*>(context)->deaths.push_back(text);
        };
        display.host.offerHost = [](void* context, int) {
            ++static_cast<XdmcpDisplayTest*>(context)->offered;
        };
        display.host.addAuthorization = [](void* context, Bytes, Bytes data) {
            static_cast<XdmcpDisplayTest*>(context)->cookies.emplace_back(data.begin(), data.end());
        };
        // Counts how often the machine asks and answers with userStops, which stays false
        // throughout these tests.
        display.host.askStop = [](void* context) {
            auto& self = *static_cast<XdmcpDisplayTest*>(context);
            ++self.asked;
            return self.userStops;
        };
        // Only configuration: the machine does not run until Start, so a test can still replace
        // the initial state or add broadcast addresses.
        display.manager = kManager;
        display.initialState = XdmcpState::Query;
    }

    // Also usable in the middle of a test to begin again, as the broadcast test does after setting
    // takeFirstHost.
    void Start(std::uint32_t at) {
        now = at;
        RestartXdmcp(display, now);
    }
    // Delivers the datagram at the current time without moving the clock, so an answer costs none
    // of the pending timeout.
    void Receive(const std::vector<std::uint8_t>& datagram, XdmcpPeer from) {
        ReceiveXdmcpPacket(display, datagram, from, now, 0);
    }
    /// Moves the clock on by `milliseconds` and lets an expired deadline act.
    void Advance(std::uint32_t milliseconds) {
        // Unsigned addition wraps as a real 32-bit tick would. At most one deadline acts per call,
        // so a long wait has to be walked in small steps; one huge step would fire a single
        // timeout.
        now += milliseconds;
        if (XdmcpDeadlinePassed(display, now)) OnXdmcpDeadline(display, now);
    }
    /// Query, Willing, Request, Accept, Manage: the manager now awaits the session.
    void ReachManage() {
        // Needs a machine that Start has put into the direct query. The ASSERT leaves only this
        // helper when it fails, so the calling test would still go on.
        Receive(Willing(), kManager);
        Receive(Accept("cookie"), kManager);
        ASSERT_EQ(display.state, XdmcpState::AwaitManageAnswer);
    }

    // The empty first array is the authentication name; then come the host name "h" and the status
    // "ok", which the broadcast test looks for in the host list.
    static std::vector<std::uint8_t> Willing() {
        XdmcpWriter writer;
        writer.Array8({});
        writer.Array8(std::vector<std::uint8_t>{'h'});
        writer.Array8(std::vector<std::uint8_t>{'o', 'k'});
        return *writer.Finish(XdmcpOpcode::Willing);
    }
    // Session id, empty authentication name and data, then the authorization name "M" and its
    // data. The cookie is the last array, and it is what addAuthorization records.
    static std::vector<std::uint8_t> Accept(const std::string& cookie) {
        XdmcpWriter writer;
        writer.Card32(kSession);
        writer.Array8({});
        writer.Array8({});
        writer.Array8(std::vector<std::uint8_t>{'M'});
        writer.Array8(std::vector<std::uint8_t>(cookie.begin(), cookie.end()));
        return *writer.Finish(XdmcpOpcode::Accept);
    }
    // The layout depends on the opcode: Failed is session id and text, Refuse is the session id
    // alone, and Decline is text followed by empty authentication name and data.
    static std::vector<std::uint8_t> Status(XdmcpOpcode opcode) {
        XdmcpWriter writer;
        if (opcode == XdmcpOpcode::Failed || opcode == XdmcpOpcode::Refuse) {
            writer.Card32(kSession);
        }
        if (opcode != XdmcpOpcode::Refuse) writer.Array8(std::vector<std::uint8_t>{'n', 'o'});
        if (opcode == XdmcpOpcode::Decline) {
            writer.Array8({});
            writer.Array8({});
        }
        return *writer.Finish(opcode);
    }
    static std::vector<std::uint8_t> Alive(bool running, std::uint32_t session) {
        XdmcpWriter writer;
        writer.Card8(running ? 1 : 0);
        writer.Card32(session);
        return *writer.Finish(XdmcpOpcode::Alive);
    }
};

// Each send is the reaction to one step: Start gives Query, Willing gives Request, Accept gives
// Manage. The clock stands at 0, so no retransmission can add to the count of three.
TEST_F(XdmcpDisplayTest, TheDirectQueryRunsThroughToManage) {
    Start(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, XdmcpOpcode::Query);
    EXPECT_EQ(sent[0].to, kManager);
    ReachManage();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].opcode, XdmcpOpcode::Request);
    EXPECT_EQ(sent[2].opcode, XdmcpOpcode::Manage);
    EXPECT_EQ(cookies, std::vector<std::string>{"cookie"});
    EXPECT_EQ(display.sessionId, kSession);
}

// At each stage the stranger sends answers of the kind being awaited, so its address is what must
// rule them out.
TEST_F(XdmcpDisplayTest, AnswersFromAnotherHostChangeNothing) {
    Start(0);
    Receive(Willing(), kStranger);  // not the host that was asked
    // After a direct Query the machine waits for Willing in the Broadcast state, so this means it
    // is still waiting.
    EXPECT_EQ(display.state, XdmcpState::Broadcast);
    Receive(Status(XdmcpOpcode::Unwilling), kStranger);
    Receive(Willing(), kManager);
    const auto deadline = display.timeoutTime;

    Receive(Accept("forged"), kStranger);
    Receive(Status(XdmcpOpcode::Decline), kStranger);
    EXPECT_EQ(display.state, XdmcpState::AwaitRequestAnswer);
    EXPECT_TRUE(cookies.empty());
    EXPECT_EQ(display.timeoutTime, deadline);

    // The real Accept still works after the forged one, and the single recorded cookie shows that
    // "forged" was not stored.
    Receive(Accept("cookie"), kManager);
    Receive(Status(XdmcpOpcode::Failed), kStranger);
    Receive(Status(XdmcpOpcode::Refuse), kStranger);
    EXPECT_EQ(display.state, XdmcpState::AwaitManageAnswer);
    EXPECT_TRUE(fatals.empty());
    EXPECT_EQ(cookies, std::vector<std::string>{"cookie"});
}

// The same Decline is sent twice. In AwaitManageAnswer it comes too late and is ignored; once
// Refuse has led back to AwaitRequestAnswer it is the awaited answer, and fatal is called with
// text 89.
TEST_F(XdmcpDisplayTest, RefusalsAreFatalOnlyWhileTheirAnswerIsAwaited) {
    Start(0);
    ReachManage();
    Receive(Status(XdmcpOpcode::Unwilling), kManager);
    Receive(Status(XdmcpOpcode::Decline), kManager);
    EXPECT_TRUE(fatals.empty());
    Receive(Status(XdmcpOpcode::Refuse), kManager);  // our session: Request again
    EXPECT_EQ(display.state, XdmcpState::AwaitRequestAnswer);
    Receive(Status(XdmcpOpcode::Decline), kManager);
    EXPECT_EQ(fatals, std::vector<int>{89});
}

TEST_F(XdmcpDisplayTest, AStrayDatagramDoesNotEndRetransmission) {
    Start(0);
    Receive(Alive(true, kSession), kManager);  // wrong state: ignored
    // A complete six-byte header: version 1, opcode 99 and length 0. It parses by size, but the
    // opcode is none the machine waits for.
    Receive({0, 1, 0, 99, 0, 0}, kStranger);
    EXPECT_TRUE(display.timeoutSet);
    // The first wait lasts 2000 ms, so this step alone must bring the second Query.
    Advance(2000);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(XdmcpDisplayTest, QueriesBackOffAcrossTheTickWrapThenAsk) {
    // 0xFFFFF000 lies 4096 ms before the wrap. Queries leave 0, 2000, 6000, 14000, 30000, 62000
    // and 94000 ms after the start, so the clock wraps between the second and the third.
    Start(0xFFFFF000u);  // the tick wraps during the first wait
    for (std::uint32_t ms = 0; ms < 200'000; ms += 100) Advance(100);
    std::vector<std::uint32_t> gaps;
    // Unsigned subtraction stays right across the wrap: the third Query is stamped 1904 and the
    // second 2^32 - 2096, which gives 4000.
    for (std::size_t i = 1; i < sent.size(); ++i) gaps.push_back(sent[i].at - sent[i - 1].at);
    EXPECT_EQ(gaps, (std::vector<std::uint32_t>{2000, 4000, 8000, 16000, 32000, 32000}));
    for (const Sent& query : sent) EXPECT_EQ(query.opcode, XdmcpOpcode::Query);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(display.state, XdmcpState::AwaitUserInput);
    EXPECT_FALSE(display.timeoutSet);
}

TEST_F(XdmcpDisplayTest, KeepAliveAcrossTheTickWrap) {
    Start(0xFFFF0000u);
    ReachManage();
    // Setting the state by hand takes the place of a session connection; PostponeXdmcpKeepAlive
    // then arms the full interval from `now`.
    display.state = XdmcpState::Running;  // the session's connection came
    PostponeXdmcpKeepAlive(display, now);
    sent.clear();
    // The start lies 65536 ms before the wrap, so the deadline of 180000 ms falls at tick 114464,
    // numerically far below the start. A plain comparison of the two ticks would call it overdue
    // at once.
    Advance(179'999);  // wraps; not yet due
    EXPECT_TRUE(sent.empty());
    Advance(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].opcode, XdmcpOpcode::KeepAlive);
    EXPECT_EQ(display.state, XdmcpState::AwaitAlive);

    Receive(Alive(true, kSession), kStranger);  // forged
    EXPECT_EQ(display.state, XdmcpState::AwaitAlive);
    Receive(Alive(true, kSession), kManager);
    EXPECT_EQ(display.state, XdmcpState::Running);
    EXPECT_EQ(XdmcpTimeLeft(display, now), 180'000u);
}

TEST_F(XdmcpDisplayTest, ASilentSessionDiesAfterFourKeepAlives) {
    Start(0);
    ReachManage();
    display.state = XdmcpState::Running;
    PostponeXdmcpKeepAlive(display, now);
    sent.clear();
    // Stops at the first death; the bound on the loop keeps a machine that does not give up from
    // hanging the test. Steps of one second suit Advance, which serves one deadline per call.
    for (int i = 0; i < 100'000 && deaths.empty(); ++i) Advance(1000);
    EXPECT_EQ(deaths, std::vector<int>{83});
    ASSERT_EQ(sent.size(), 5u);  // four KeepAlives, then the query starts again
    EXPECT_EQ(sent[3].opcode, XdmcpOpcode::KeepAlive);
    EXPECT_EQ(sent[4].opcode, XdmcpOpcode::Query);
}

TEST_F(XdmcpDisplayTest, AnAliveForAnotherSessionEndsIt) {
    Start(0);
    ReachManage();
    display.state = XdmcpState::AwaitAlive;
    // The flag says that a session is running, so the differing id alone is what ends ours.
    Receive(Alive(true, kSession + 1), kManager);
    EXPECT_EQ(deaths, std::vector<int>{91});
    EXPECT_EQ(display.state, XdmcpState::Broadcast);  // queried again
}

TEST_F(XdmcpDisplayTest, BroadcastListsEachHostOnceAndCanTakeTheFirst) {
    display.initialState = XdmcpState::Broadcast;
    display.broadcastAddresses = {kManager, kStranger};
    Start(0);
    EXPECT_EQ(sent.size(), 2u);
    Receive(Willing(), kStranger);
    Receive(Willing(), kStranger);
    EXPECT_EQ(offered, 1);
    ASSERT_EQ(display.willingHosts.size(), 1u);
    EXPECT_EQ(display.willingHosts[0].hostName, XdmcpArray8{'h'});
    EXPECT_EQ(display.willingHosts[0].status, (XdmcpArray8{'o', 'k'}));
    // The list holds one host, so row 5 is out of range. The choice is answered by emptying the
    // list and collecting again, which is why the stranger has to answer anew before row 0 can be
    // chosen.
    ChooseXdmcpDisplayHost(display, 1, 5, now);  // no such row: asks again
    EXPECT_EQ(display.state, XdmcpState::CollectBroadcast);
    EXPECT_TRUE(display.willingHosts.empty());
    Receive(Willing(), kStranger);
    ChooseXdmcpDisplayHost(display, 1, 0, now);
    EXPECT_EQ(display.state, XdmcpState::AwaitRequestAnswer);
    EXPECT_EQ(sent.back().to, kStranger);
    // The roles are reversed here: the stranger was chosen, so even the configured manager is now
    // an outsider.
    Receive(Accept("c"), kManager);  // only the chosen host may accept
    EXPECT_TRUE(cookies.empty());

    display.takeFirstHost = true;
    Start(now);
    Receive(Willing(), kManager);
    EXPECT_EQ(offered, 2);  // the first time and after asking again; none with xdmfirst
    EXPECT_EQ(display.chosenManager, kManager);
    EXPECT_EQ(sent.back().opcode, XdmcpOpcode::Request);
}

// The row carries each field whole, whatever brackets or blanks the host put in them.
TEST(XdmcpChooserRow, FieldsStayWholeAndNamelessHostsShowTheirStatus) {
    struct Case {
        std::string name, status;
        XdmcpChooserRow row;
    };
    // A host without a name shows its status in the name column and leaves the status column
    // empty. Control characters each become '?', NUL included; the explicit length 4 keeps that
    // NUL in the string, which would otherwise end after "n".
    const Case cases[] = {
        {"alpha", "load 0.5", {"alpha", "(10.0.0.2)", "load 0.5"}},
        {"b (lab) x", "up (2 users)", {"b (lab) x", "(10.0.0.2)", "up (2 users)"}},
        {"", "Willing to manage", {"Willing to manage", "(10.0.0.2)", ""}},
        {std::string("n\0m\n", 4), "ok\t", {"n?m?", "(10.0.0.2)", "ok?"}},
    };
    for (const Case& c : cases) {
        XdmcpWillingHost host;
        host.peer = {0x0200000A, 0xB100};
        host.hostName.assign(c.name.begin(), c.name.end());
        host.status.assign(c.status.begin(), c.status.end());
        const XdmcpChooserRow row = ChooserRowOf(host);
        EXPECT_EQ(row.name, c.row.name);
        EXPECT_EQ(row.address, c.row.address);
        EXPECT_EQ(row.status, c.row.status);
    }
}

}  // namespace
