/*
 * Runs the dispatch loop over in-memory connections and checks the bytes each one receives, from
 * the handshake to the end of the generation. A test connects its clients, then RunUntilIdle
 * drives the loop, which calls onWait with a running number each time it waits. The tests act
 * there in steps: by wait 3 the handshakes are over, so requests are usually fed from then on. The
 * run ends by closing the clients, so anything about a live client must be recorded inside onWait.
 * Tests that run the loop more than once set serverRunning again in between.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/client.h"
#include "core/client_work.h"
#include "core/host/connection.h"
#include "core/private_client.h"
#include "core/screen.h"
#include "core/swap_reply.h"
#include "core/window.h"
#include "unit/core/dispatch_fixture.h"

namespace {

// Text pads the name to a multiple of four while the length field keeps the true size, so
// "WM_NAME" is sent as length 7 with 8 bytes of text.
std::vector<std::uint8_t> InternAtom(bool msbFirst, std::string_view name, int onlyIfExists = 0,
                                     bool big = false) {
    return MakeRequest(
        msbFirst, X_InternAtom, static_cast<std::uint8_t>(onlyIfExists),
        [&](Wire& w) { w.Card16(static_cast<std::uint32_t>(name.size())).Card16(0).Text(name); },
        big);
}

// One word long, which is also how the table below makes a request that is too short for its
// opcode.
std::vector<std::uint8_t> Simple(bool msbFirst, std::uint8_t opcode, std::uint8_t data = 0) {
    return MakeRequest(msbFirst, opcode, data, [](Wire&) {});
}

// Two words long, so giving it an opcode that takes no fields, such as GrabServer, yields a length
// error.
std::vector<std::uint8_t> WithId(bool msbFirst, std::uint8_t opcode, std::uint32_t id) {
    return MakeRequest(msbFirst, opcode, 0, [&](Wire& w) { w.Card32(id); });
}

/// The 32-byte units of a client's output: replies with their tails, events and errors.
std::vector<std::vector<std::uint8_t>> Units(const std::vector<std::uint8_t>& output,
                                             bool msbFirst) {
    // Events and errors are 32 bytes; a reply adds four bytes for each unit of its length field,
    // so a length of 2 makes 40. A reply cut short is clipped to what is there, and a remainder
    // under 32 bytes is dropped.
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t at = 0; at + 32 <= output.size();) {
        std::size_t size = 32;
        if (output[at] == X_Reply) size += 4 * std::size_t{ReadWire(output, at + 4, 4, msbFirst)};
        size = std::min(size, output.size() - at);
        units.emplace_back(output.begin() + static_cast<std::ptrdiff_t>(at),
                           output.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return units;
}

// The parts of a 32-byte error that the tests compare: the code in byte 1, the sequence number at
// 2, the bad value at 4, the minor opcode at 8 and the major opcode in byte 10.
struct ErrorSeen {
    int code;
    std::uint32_t sequence;
    std::uint32_t badValue;
    std::uint32_t minor;
    int major;
};

ErrorSeen ReadError(std::span<const std::uint8_t> unit, bool msbFirst) {
    return {unit[1], ReadWire(unit, 2, 2, msbFirst), ReadWire(unit, 4, 4, msbFirst),
            ReadWire(unit, 8, 2, msbFirst), unit[10]};
}

// ---------------------------------------------------------------------------------------
// The handshake.

TEST_F(DispatchTest, TheSetUpBlockDescribesTheScreens) {
    // The fixed part is 32 bytes, the 19-byte vendor text is padded to 20, and then come one
    // format of 8, one root of 40, one depth of 8 and one visual of 24: 132 bytes, or 33 words.
    EXPECT_EQ(ConnectionSetupBlock.size(), 32u + 20 + 8 + 40 + 8 + 24);
    EXPECT_EQ(SetupReplyPrefix.length, ConnectionSetupBlock.size() / 4);
    EXPECT_EQ(SetupReplyPrefix.success, 1);
    EXPECT_EQ(SetupReplyPrefix.majorVersion, 11);
    EXPECT_EQ(std::vector<std::uint8_t>(ConnectionSetupBlock.begin(), ConnectionSetupBlock.end()),
              TestSetupBlock(false));

    // Three screens at most; a screen whose set-up fails is not counted.
    EXPECT_EQ(RegisterScreen([](int, ScreenRecord&, int, char**) { return false; }, 0, nullptr),
              -1);
    // The fixture registered screen 0, so index 1 here shows that the failed attempt before it
    // used up no place.
    EXPECT_EQ(RegisterScreen(InitTestScreen, 0, nullptr), 1);
    EXPECT_EQ(RegisterScreen(InitTestScreen, 0, nullptr), 2);
    EXPECT_EQ(RegisterScreen(InitTestScreen, 0, nullptr), -1);
    EXPECT_EQ(screenTable.screenCount, 3);
    // At 32 bits per pixel and a 32-bit scanline pad, one pixel fills a unit and there is nothing
    // to round up. For bitmaps, 32 pixels share a unit: round up by 31, 2^5 pixels and 2^2 bytes
    // per unit.
    EXPECT_EQ(DepthPaddingTable[24].roundUp, 0);
    SetBitmapDepthPadding();
    EXPECT_EQ(DepthPaddingTable[1].roundUp, 31);
    EXPECT_EQ(DepthPaddingTable[1].pixelsLog2, 5);
    EXPECT_EQ(DepthPaddingTable[1].bytesLog2, 2);
}

TEST_F(DispatchTest, SetUpInBothByteOrdersCarriesEachClientsIdBase) {
    // The set-up block was built before this line, so the mask can reach the clients only if it is
    // filled in when the block is sent.
    root.eventMask = SubstructureRedirectMask;  // selected by a window manager meanwhile
    ConnectionRecord& little = Connect(false);
    ConnectionRecord& big = Connect(true);
    int littleIndex = 0;
    int bigIndex = 0;
    // The indexes are taken during the run because the clients are gone once it returns. The
    // pointers are null until the connections have been accepted.
    memoryHost().onWait = [&](int) {
        if (little.client) littleIndex = little.client->index;
        if (big.client) bigIndex = big.client->index;
        return true;
    };
    RunUntilIdle();

    const std::size_t blockSize = ConnectionSetupBlock.size();
    for (const auto& [connection, msbFirst, index] :
         {std::tuple{&little, false, littleIndex}, std::tuple{&big, true, bigIndex}}) {
        const auto& output = connection->output;
        ASSERT_EQ(output.size(), 8 + blockSize) << msbFirst;
        EXPECT_EQ(output[0], 1);
        EXPECT_EQ(ReadWire(output, 2, 2, msbFirst), 11u);
        EXPECT_EQ(ReadWire(output, 4, 2, msbFirst), 0u);
        EXPECT_EQ(ReadWire(output, 6, 2, msbFirst), blockSize / 4);
        // The whole block as the fixture describes it in that order, but for the id base
        // and mask.
        auto expected = TestSetupBlock(msbFirst);
        Wire ids(msbFirst);
        // Each client owns 22 bits of ids below its index: client 1 starts at 0x400000 and client
        // 2 at 0x800000.
        ids.Card32(static_cast<std::uint32_t>(index) << 22).Card32(0x3FFFFF);
        // The id base and mask follow the 4-byte release number at the start of the block.
        std::copy(ids.bytes().begin(), ids.bytes().end(), expected.begin() + 4);
        Wire masks(msbFirst);
        masks.Card32(SubstructureRedirectMask);
        // The root begins at 32 + 20 + 8 = 60. Its id, colormap, white pixel and black pixel take
        // 16 bytes, and the current event masks come next.
        std::copy(masks.bytes().begin(), masks.bytes().end(), expected.begin() + 60 + 16);
        EXPECT_EQ(std::vector<std::uint8_t>(output.begin() + 8, output.end()), expected)
            << msbFirst;
    }
    // Slot 0 belongs to the server's own client, so connections are numbered from 1 in the order
    // they were made.
    EXPECT_EQ(littleIndex, 1);
    EXPECT_EQ(bigIndex, 2);
}

TEST_F(DispatchTest, RefusalsCarryTheirReasonAndClose) {
    for (bool msbFirst : {false, true}) {
        SCOPED_TRACE(msbFirst);
        ConnectionRecord& connection = memoryHost().Connect();
        memoryHost().Feed(connection, ConnectionPrefix(msbFirst, {}, 1));  // asks for 11.1
        RunUntilIdle();
        Wire expected(msbFirst);
        // A refusal is 0, the reason's length of 25, version 11.0 and the length in words. The 25
        // characters pad to 28 bytes, hence 7.
        expected.Card8(0).Card8(25).Card16(11).Card16(0).Card16(7).Text(
            "Protocol version mismatch");
        EXPECT_EQ(connection.output, expected.bytes());
        EXPECT_TRUE(connection.closed);
        serverRunning = true;
    }

    memoryHost().refuseAuthorization = true;
    ConnectionRecord& refused = Connect(false, false, "MIT-MAGIC-COOKIE-1");
    RunUntilIdle();
    ASSERT_GE(refused.output.size(), 8u);
    // Byte 1 holds the length of the reason, which starts after the 8-byte header, so the padding
    // is left out of the comparison.
    const std::string reason(refused.output.begin() + 8,
                             refused.output.begin() + 8 + refused.output[1]);
    EXPECT_EQ(reason, "Client is not authorized to connect to Server");
    EXPECT_TRUE(refused.closed);
}

TEST_F(DispatchTest, AnUnknownByteOrderClosesWithoutAnswer) {
    ConnectionRecord& connection = memoryHost().Connect();
    auto prefix = ConnectionPrefix(false);
    // Only 'B' and 'l' name a byte order. With any other value there is no order in which a
    // refusal could be written, so the connection gets no bytes.
    prefix[0] = 'x';
    memoryHost().Feed(connection, prefix);
    RunUntilIdle();
    EXPECT_TRUE(connection.output.empty());
    EXPECT_TRUE(connection.closed);
}

TEST_F(DispatchTest, ThePrivateNameCountsOnlyWholeAndOnlyFromThePrivateSocket) {
    // The name has to match exactly and come from the private socket. The rows after the first
    // each break one condition: the wrong socket, one character too many, and only the first seven
    // characters.
    const struct {
        bool fromPrivateSocket;
        std::string name;
        bool becomesPrivate;
    } cases[] = {
        {true, std::string(PrivateAuthorizationName), true},
        {false, std::string(PrivateAuthorizationName), false},
        {true, std::string(PrivateAuthorizationName) + "X", false},
        {true, std::string(PrivateAuthorizationName.substr(0, 7)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.fromPrivateSocket ? " private" : " ordinary"));
        // The host records the names it is asked to authorize; clearing them makes entry 0 belong
        // to this case.
        memoryHost().authorizationNames.clear();
        ConnectionRecord& connection = Connect(false, c.fromPrivateSocket, c.name);
        bool wasPrivate = false;
        memoryHost().onWait = [&](int) {
            // Before the connection is accepted both pointers are null and would compare equal, so
            // the null check comes first. Each wait overwrites the result, and the last one sees
            // the client after its handshake.
            wasPrivate = connection.client && connection.client == privateClient;
            return true;
        };
        RunUntilIdle();
        EXPECT_EQ(wasPrivate, c.becomesPrivate);
        EXPECT_EQ(connection.output.size(), 8 + ConnectionSetupBlock.size());
        // A private client is let in without asking the host, so no name is recorded for it; the
        // other cases go through the ordinary check and are accepted there.
        EXPECT_EQ(memoryHost().authorizationNames.empty(), c.becomesPrivate);
        if (!c.becomesPrivate) {
            EXPECT_EQ(memoryHost().authorizationNames.at(0), c.name);
        }
        EXPECT_EQ(privateClient, nullptr);  // cleared when it closed
        serverRunning = true;
    }
}

// ---------------------------------------------------------------------------------------
// The same requests from clients of both byte orders give the same answers.

TEST_F(DispatchTest, BothByteOrdersGetTheSameAnswers) {
    // One request that can be built in either byte order, with the parts of its reply that must be
    // swapped before the two answers can be compared. A run is an offset, a field size and a
    // count, so {8, 4, 1} is one 4-byte field at offset 8.
    struct Case {
        const char* what;
        std::function<std::vector<std::uint8_t>(bool msbFirst)> request;
        std::vector<FieldRun> replyRuns;  // beyond the sequence number and the length
    };
    // The position in this table is part of the test: entry i becomes request i + 1, and the error
    // table further down names cases by that number. Adding or moving a row means renumbering it
    // there.
    const Case cases[] = {
        {"intern", [](bool o) { return InternAtom(o, "WM_NAME"); }, {{8, 4, 1}}},
        {"intern new", [](bool o) { return InternAtom(o, "VORLANE_TEST"); }, {{8, 4, 1}}},
        {"intern big", [](bool o) { return InternAtom(o, "BIG_ONE", 0, true); }, {{8, 4, 1}}},
        {"intern bad flag", [](bool o) { return InternAtom(o, "X", 2); }, {}},
        {"intern short",
         [](bool o) {
             // Announces a name of 9 bytes and sends none, so the request is shorter than its own
             // fields require.
             return MakeRequest(o, X_InternAtom, 0, [](Wire& w) { w.Card16(9).Card16(0); });
         },
         {}},
        {"atom name", [](bool o) { return WithId(o, X_GetAtomName, 39); }, {{8, 2, 1}}},
        {"atom name big",
         [](bool o) {
             return MakeRequest(
                 o, X_GetAtomName, 0, [](Wire& w) { w.Card32(1); }, true);
         },
         {{8, 2, 1}}},
        {"no atom", [](bool o) { return WithId(o, X_GetAtomName, 9999); }, {}},
        {"no operation", [](bool o) { return Simple(o, X_NoOperation); }, {}},
        {"long no operation",
         [](bool o) {
             // NoOperation may carry extra words, so three words are not a length error and give
             // no answer.
             return MakeRequest(o, X_NoOperation, 0, [](Wire& w) { w.Card32(1).Card32(2); });
         },
         {}},
        {"opcode 120", [](bool o) { return Simple(o, 120); }, {}},
        {"opcode 126", [](bool o) { return Simple(o, 126); }, {}},
        {"extension 200", [](bool o) { return Simple(o, 200, 7); }, {}},
        {"no such window", [](bool o) { return WithId(o, X_MapWindow, 0x00C0002A); }, {}},
        {"close-down mode", [](bool o) { return Simple(o, X_SetCloseDownMode, 3); }, {}},
        {"kill length", [](bool o) { return Simple(o, X_KillClient); }, {}},
        {"grab length", [](bool o) { return WithId(o, X_GrabServer, 1); }, {}},
        {"kill none", [](bool o) { return WithId(o, X_KillClient, 0x00C00005); }, {}},
    };

    ConnectionRecord& little = Connect(false);
    ConnectionRecord& big = Connect(true);
    memoryHost().onWait = [&](int wait) {
        // The client records exist from this wait on, and bigRequests must be set before the loop
        // reaches the cases that use the extended length field. The requests queue up behind the
        // connection prefixes that were sent first.
        if (wait == 2) {  // both are accepted: let them speak BIG-REQUESTS
            little.client->bigRequests = true;
            big.client->bigRequests = true;
            for (const Case& c : cases) {
                memoryHost().Feed(little, c.request(false));
                memoryHost().Feed(big, c.request(true));
            }
        }
        return true;
    };
    RunUntilIdle();

    const auto littleUnits = Units(AfterSetup(little, false), false);
    const auto bigUnits = Units(AfterSetup(big, true), true);
    ASSERT_EQ(littleUnits.size(), bigUnits.size());
    // Counts the answers, while i counts the requests. Silent cases such as NoOperation advance
    // only i, so the two drift apart.
    std::size_t unit = 0;
    for (std::size_t i = 0; i < std::size(cases) && unit < littleUnits.size(); ++i) {
        const Case& c = cases[i];
        // Only the cases that answer have a unit; the sequence number tells which.
        if (ReadWire(littleUnits[unit], 2, 2, false) != i + 1) continue;
        SCOPED_TRACE(c.what);
        // Swaps a copy of the big-endian client's answer back to native order, after which the
        // units must match byte for byte. Names inside replies are plain bytes and are left alone.
        auto turned = bigUnits[unit];
        std::vector<FieldRun> runs{{2, 2, 1}};
        if (turned[0] == X_Reply) runs.push_back({4, 4, 1});
        // In an error, the bad value at 4 and the minor opcode at 8 are swapped as well; the code
        // and the major opcode are single bytes.
        if (turned[0] == X_Error) runs.insert(runs.end(), {{4, 4, 1}, {8, 2, 1}});
        if (turned[0] == X_Reply) runs.insert(runs.end(), c.replyRuns.begin(), c.replyRuns.end());
        SwapFieldRuns(turned, runs);
        EXPECT_EQ(turned, littleUnits[unit]);
        ++unit;
    }
    // An answer whose sequence number matched no case would stop the walk and leave units over.
    EXPECT_EQ(unit, littleUnits.size());

    // What the table expects of the answers themselves, read from the native client.
    // The bad value of BadRequest and BadLength is unused.
    constexpr std::int64_t Unused = -1;
    // The comparison above shows only that both clients agree, so the errors themselves are
    // checked here. The bad value is 64 bits wide so that -1 can stand for unused without matching
    // a real 32-bit value.
    const struct {
        std::size_t sequence;
        int code;
        std::int64_t badValue;
        int major;
    } errors[] = {
        {4, ErrorCode(XError::Value), 2, X_InternAtom},
        {5, ErrorCode(XError::Length), Unused, X_InternAtom},
        {8, ErrorCode(XError::Atom), 9999, X_GetAtomName},
        {11, ErrorCode(XError::Request), Unused, 120},
        {12, ErrorCode(XError::Request), Unused, 126},
        {13, ErrorCode(XError::Request), Unused, 200},
        {14, ErrorCode(XError::Window), 0x00C0002A, X_MapWindow},
        {15, ErrorCode(XError::Value), 3, X_SetCloseDownMode},
        {16, ErrorCode(XError::Length), Unused, X_KillClient},
        {17, ErrorCode(XError::Length), Unused, X_GrabServer},
        {18, ErrorCode(XError::Value), 0x00C00005, X_KillClient},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.sequence);
        bool found = false;
        // Units are searched by sequence number and not by position, because the silent cases
        // leave gaps.
        for (const auto& u : littleUnits) {
            if (u[0] != X_Error || ReadWire(u, 2, 2, false) != e.sequence) continue;
            const ErrorSeen seen = ReadError(u, false);
            EXPECT_EQ(seen.code, e.code);
            if (e.badValue != Unused) {
                EXPECT_EQ(seen.badValue, e.badValue);
            }
            EXPECT_EQ(seen.minor, 0u);
            EXPECT_EQ(seen.major, e.major);
            found = true;
        }
        EXPECT_TRUE(found);
    }
    // Replies for 1-3 and 6-7; the no-operations answer nothing.
    int replies = 0;
    // Three InternAtom and two GetAtomName requests succeed, which gives the five.
    for (const auto& u : littleUnits) replies += u[0] == X_Reply;
    EXPECT_EQ(replies, 5);
}

// ---------------------------------------------------------------------------------------
// The loop's rules.

TEST_F(DispatchTest, AFailedRequestEndsTheTurn) {
    ConnectionRecord& client = Connect(false);
    // Both requests are queued before the loop starts, so if the second is answered one wait
    // later, that is the loop's doing and not a matter of when the bytes arrived.
    memoryHost().Feed(client, InternAtom(false, "X", 2));
    memoryHost().Feed(client, InternAtom(false, "PRIMARY"));
    std::vector<std::size_t> seen;
    memoryHost().onWait = [&](int) {
        seen.push_back(AfterSetup(client, false).size());
        return true;
    };
    RunUntilIdle();
    // Accepted; prefix read; set-up and the failing request; then the next one.
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 0, 32, 64}));
    const auto units = Units(AfterSetup(client, false), false);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0][0], X_Error);
    EXPECT_EQ(units[1][0], X_Reply);
    // The failed request used number 1, so the next one is 2.
    EXPECT_EQ(ReadWire(units[1], 2, 2, false), 2u);
}

TEST_F(DispatchTest, TheServerGrabHoldsOthersButThePrivateClientCannotStarveIt) {
    ConnectionRecord& grabber = Connect(false);
    ConnectionRecord& inProcess = Connect(false, true, PrivateAuthorizationName);
    ConnectionRecord& other = Connect(false);
    bool grabberServedDuringGrab = false;
    bool othersHeld = false;
    // Wait 3 takes the grab, wait 4 gives all three clients a request while it is held, wait 5
    // looks at who was served and ends the grab.
    memoryHost().onWait = [&](int wait) {
        if (wait == 3) memoryHost().Feed(grabber, Simple(false, X_GrabServer));
        if (wait == 4) {
            memoryHost().Feed(inProcess, InternAtom(false, "FROM_PRIVATE"));
            memoryHost().Feed(other, InternAtom(false, "FROM_OTHER"));
            memoryHost().Feed(grabber, InternAtom(false, "FROM_GRABBER"));
        }
        if (wait == 5) {
            // GrabServer sends no reply, so the 32 bytes are the grabber's InternAtom reply.
            grabberServedDuringGrab = AfterSetup(grabber, false).size() == 32;
            othersHeld = AfterSetup(inProcess, false).empty() && AfterSetup(other, false).empty();
            memoryHost().Feed(grabber, Simple(false, X_UngrabServer));
        }
        return wait < 20;  // a starving loop is stopped here
    };
    RunUntilIdle();
    EXPECT_TRUE(grabberServedDuringGrab);
    EXPECT_TRUE(othersHeld);
    EXPECT_EQ(AfterSetup(inProcess, false).size(), 32u);  // served once the grab ended
    EXPECT_EQ(AfterSetup(other, false).size(), 32u);
    // Fewer than 20 waits means that the loop came to rest by itself and was not stopped by
    // onWait.
    EXPECT_LT(memoryHost().waits, 20);
}

TEST_F(DispatchTest, AWaitingGrabServerKeepsItsSequenceNumber) {
    for (bool msbFirst : {false, true}) {
        SCOPED_TRACE(msbFirst);
        // The holder stays little-endian; only the waiter, whose request is put back and read
        // again, takes both byte orders.
        ConnectionRecord& holder = Connect(false);
        ConnectionRecord& waiter = Connect(msbFirst);
        memoryHost().onWait = [&](int wait) {
            if (wait == 3) memoryHost().Feed(holder, Simple(false, X_GrabServer));
            if (wait == 4) {
                // Run the waiter's GrabServer while the grab is held, as a restarted
                // request would be.
                memoryHost().Feed(waiter, Simple(msbFirst, X_GrabServer));
                // Queued behind the GrabServer so that its reply shows which number the count has
                // reached.
                memoryHost().Feed(waiter, InternAtom(msbFirst, "AFTER_GRAB"));
                ClientRecord& client = *waiter.client;
                // These lines do by hand what the loop does for a request: read it, count it and
                // call its handler through the client's vector.
                EXPECT_GT(ReceiveNextRequest(client), 0);
                ++client.sequence;
                // The handler cannot grant the grab, so it makes the client a waiter and takes the
                // count back from 1 to 0. When the request runs again it becomes number 1 once
                // more, and the InternAtom after it is 2.
                EXPECT_EQ(client.requestVector[X_GrabServer](client), XError::NoError);
                EXPECT_EQ(client.sequence, 0u);
                EXPECT_TRUE(grabWaiters.test(static_cast<std::size_t>(client.index)));
                memoryHost().Feed(holder, Simple(false, X_UngrabServer));
            }
            return wait < 20;
        };
        RunUntilIdle();
        const auto units = Units(AfterSetup(waiter, msbFirst), msbFirst);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0][0], X_Reply);
        EXPECT_EQ(ReadWire(units[0], 2, 2, msbFirst), 2u);  // GrabServer was 1 both times
        serverRunning = true;
        // Drops this round's connections and its onWait, whose captured references end with the
        // loop body.
        memoryHost().Reset();
    }
}

// A resource the test gives a client, so that KillClient can name it.
void NoDelete(void*, ResourceId) {}
// Several resources can share this one variable because NoDelete never touches or frees the value
// it is given.
int resourceValue = 0;

TEST_F(DispatchTest, KillClientClosesItsOwnerButNeverThePrivateClient) {
    const ResourceType type = RegisterResourceType(NoDelete);
    ConnectionRecord& killer = Connect(false);
    ConnectionRecord& victim = Connect(false);
    ConnectionRecord& inProcess = Connect(false, true, PrivateAuthorizationName);
    ConnectionRecord& suicide = Connect(false);
    bool privateSurvived = false;
    memoryHost().onWait = [&](int wait) {
        if (wait == 3) {
            // Setting the lowest bit on a client's id base gives an id in that client's own range,
            // and KillClient finds the owner from it.
            for (ConnectionRecord* c : {&victim, &inProcess, &suicide}) {
                AddResource(c->client->idBase | 1, type, &resourceValue);
            }
            memoryHost().Feed(killer, WithId(false, X_KillClient, victim.client->idBase | 1));
            memoryHost().Feed(killer, WithId(false, X_KillClient, inProcess.client->idBase | 1));
            memoryHost().Feed(suicide, WithId(false, X_KillClient, suicide.client->idBase | 1));
            // Queued behind the client's own death; an answer to it would show that the closed
            // client's turn had gone on.
            memoryHost().Feed(suicide, InternAtom(false, "NEVER_READ"));
        }
        // The last wait, when nothing is left to do, sees how the kills ended.
        if (wait > 3) privateSurvived = !inProcess.closed && privateClient == inProcess.client;
        return true;
    };
    RunUntilIdle();
    EXPECT_TRUE(victim.closed);
    EXPECT_TRUE(privateSurvived);
    EXPECT_TRUE(AfterSetup(suicide, false).empty());  // no Error, and its turn ended
    const auto units = Units(AfterSetup(killer, false), false);
    // KillClient has no reply, so killing the victim leaves no trace here and the single unit is
    // the refusal to kill the private client, request 2.
    ASSERT_EQ(units.size(), 1u);
    const ErrorSeen error = ReadError(units[0], false);
    EXPECT_EQ(error.code, ErrorCode(XError::Value));
    EXPECT_EQ(error.sequence, 2u);
    EXPECT_EQ(error.major, X_KillClient);
}

TEST_F(DispatchTest, TheLastClientRuleFollowsTheSettings) {
    // The first row starts with a reset already pending and expects it to be dropped; the other
    // two start with nothing pending and expect the last client's exit to raise a reset or a
    // terminate.
    const struct {
        int closeDown;
        int reset;
        std::uint8_t pending;
        std::uint8_t expected;
    } cases[] = {
        {0, 1, ResetRequested, 0},  // the defaults: the generation goes on
        {0, 0, 0, ResetRequested},
        {1, 1, 0, TerminateRequested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closeDown * 10 + c.reset);
        cfgCloseDown = c.closeDown;
        cfgReset = c.reset;
        // The private client stays connected throughout, so `last` is the last ordinary client and
        // not the last client of all.
        Connect(false, true, PrivateAuthorizationName);
        ConnectionRecord& last = Connect(false);
        // None of the expected results is 0xFF, so a run that never reached wait 3 would fail the
        // comparison.
        std::uint8_t after = 0xFF;
        memoryHost().onWait = [&](int wait) {
            if (wait != 3) return true;
            // Set right before the close and read right after it, so that only the effect of
            // CloseClient is measured and not what the end of the run does to the flags.
            dispatchException = c.pending;
            CloseClient(*last.client);
            after = dispatchException;
            // Stops the loop, since the wait has already given its result.
            return false;
        };
        RunUntilIdle();
        EXPECT_EQ(after, c.expected);
        dispatchException = 0;
        serverRunning = true;
        memoryHost().Reset();
    }
}

TEST_F(DispatchTest, EndingTheGenerationKeepsAPendingTerminate) {
    Connect(false, true, PrivateAuthorizationName);
    Connect(false);
    memoryHost().onWait = [&](int wait) {
        if (wait == 3) dispatchException |= TerminateRequested;  // as XDMCP would
        return true;
    };
    RunUntilIdle();
    // The run ends the generation and closes the clients on the way; closing the last ordinary one
    // must not wipe out the terminate bit.
    EXPECT_TRUE(dispatchException & TerminateRequested);
    // Only the server's own client in slot 0 is left.
    EXPECT_EQ(clientSlotCount, 1);
    EXPECT_EQ(privateClient, nullptr);
}

TEST_F(DispatchTest, RetainedClientsStayUntilKilledOrTheGenerationEnds) {
    const ResourceType type = RegisterResourceType(NoDelete);
    ConnectionRecord& keeper = Connect(false);
    ConnectionRecord& killer = Connect(false);
    ClientRecord* kept = nullptr;
    std::size_t keptIndex = 0;
    bool keptAfterAllTemporary = false;
    memoryHost().onWait = [&](int wait) {
        if (wait == 3) {
            kept = keeper.client;
            // Saved apart from the record, because the slot is still looked at after the record is
            // gone.
            keptIndex = static_cast<std::size_t>(kept->index);
            AddResource(kept->idBase | 1, type, &resourceValue);
            // The mode has to be set before the client kills itself: the close then ends the
            // connection but keeps the record and its resources.
            memoryHost().Feed(keeper, Simple(false, X_SetCloseDownMode, RetainPermanent));
            memoryHost().Feed(keeper, WithId(false, X_KillClient, kept->idBase | 1));
        }
        if (wait == 4) {
            EXPECT_TRUE(keeper.closed);
            EXPECT_EQ(allClients[keptIndex], kept);
            EXPECT_EQ(kept->state, ClientState::Retained);
            memoryHost().Feed(killer, WithId(false, X_KillClient, 0));  // AllTemporary
        }
        if (wait == 5) {
            // Id 0 removes only clients retained temporarily, so this one, retained permanently,
            // must still be in its slot.
            keptAfterAllTemporary = allClients[keptIndex] == kept;
            memoryHost().Feed(killer, WithId(false, X_KillClient, kept->idBase | 1));
        }
        if (wait == 6) {
            // Naming one of its resources removes even a permanently retained client. Only the
            // slot is compared, since `kept` may no longer be followed.
            EXPECT_EQ(allClients[keptIndex], nullptr);
        }
        return true;
    };
    RunUntilIdle();
    EXPECT_TRUE(keptAfterAllTemporary);
    // KillClient answers only on failure, so empty output means that both kills were accepted.
    EXPECT_TRUE(AfterSetup(killer, false).empty());
}

// Counts the restarts for the test below, which sets it to 0 before its run.
int restarts = 0;
bool RestartSleeper(ClientRecord* client, void*) {
    ++restarts;
    // Waking the client is what ends its sleep, and with it the reason for keeping a closed
    // client's record.
    WakeSleepingClient(*client);
    return true;
}

TEST_F(DispatchTest, ASleepingClientClosedTwiceIsRestartedOnce) {
    ConnectionRecord& sleeper = Connect(false);
    bool freed = false;
    memoryHost().onWait = [&](int wait) {
        if (wait != 3) return true;
        ClientRecord& client = *sleeper.client;
        // Copied out because the record may be gone by the time the slot is checked.
        const auto index = static_cast<std::size_t>(client.index);
        EXPECT_TRUE(PutClientToSleep(client, RestartSleeper, nullptr));
        CloseClient(client);
        CloseClient(client);  // the record stays until the restart has run
        EXPECT_EQ(allClients[index], &client);
        // Runs the restart by hand inside this wait, so that the slot can be checked straight
        // after it.
        RunClientWork();
        freed = allClients[index] == nullptr;
        // Had the second close queued another restart, this pass would run it and the count would
        // be 2.
        RunClientWork();
        return true;
    };
    restarts = 0;
    RunUntilIdle();
    EXPECT_TRUE(freed);
    EXPECT_EQ(restarts, 1);
}

}  // namespace
