// Clients that misbehave: wrong lengths, unknown opcodes, requests a byte at a time, clients
// that stop reading or vanish in mid-request or holding the server grab, and one too many.
// None of them may cost the other clients anything.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"

namespace {

using namespace protocol_test;

// This request takes no arguments and brings a reply, which makes it the round trip of these
// tests.
constexpr std::uint8_t GetInputFocusOpcode = 43;
constexpr std::uint8_t GrabServerOpcode = 36;
constexpr std::uint8_t BadRequestCode = 1;
constexpr std::uint8_t BadLengthCode = 16;
constexpr std::string_view ServerFull = "Maximum number of clients reached";

// A whole request in four bytes. The length counts 4-byte words with the header included, hence 1,
// and it is the one field here that shows the byte order: 01 00 or 00 01.
std::vector<std::uint8_t> Simple(ByteOrder order, std::uint8_t opcode) {
    return Wire(order).U8(opcode).U8(0).U16(1).Bytes();
}

std::vector<std::uint8_t> InternAtom(ByteOrder order, std::string_view name) {
    Wire wire(order);
    // The first 16-bit field is the request length, left 0 for FinishRequest() to fill in. The
    // name's own length is given without padding.
    wire.U8(16).U8(0).U16(0).U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
    return wire.FinishRequest().Bytes();
}

/// A client that answers a round trip within a second.
bool Answers(RawClient& client) {
    const auto reply = client.Ask(Simple(client.Order(), GetInputFocusOpcode), 1s);
    return reply && reply->IsReply();
}

TEST(BadInput, WrongLengthsAndUnknownOpcodesGetErrorsAndTheConnectionGoesOn) {
    for (ByteOrder order : {ByteOrder::LsbFirst, ByteOrder::MsbFirst}) {
        auto client = RawClient::Open(order);
        ASSERT_TRUE(client);
        // GetGeometry of 3 words, CreateWindow of 7 (shorter than its fixed part), and opcodes
        // that no request has, with the sequence numbers they were read with.
        Wire geometry(order);
        geometry.U8(14).U8(0).U16(3).U32(client->RootWindow()).U32(0);
        Wire window(order);
        window.U8(1).U8(0).U16(7);
        // The header and six words make up the seven that the length field states, so the server
        // can find the start of the next request although this one is too short for its kind.
        for (int i = 0; i < 6; ++i) window.U32(0);
        const std::vector<std::pair<std::vector<std::uint8_t>, std::uint8_t>> cases{
            {geometry.Bytes(), BadLengthCode},
            {window.Bytes(), BadLengthCode},
            {Simple(order, 121), BadRequestCode},
            {Simple(order, 200), BadRequestCode},
        };
        std::uint16_t sequence = 0;
        for (const auto& [request, code] : cases) {
            const auto error = client->Ask(request);
            // The server counts refused requests as well, so the four errors carry the sequence
            // numbers 1 to 4.
            ++sequence;
            ASSERT_TRUE(error && error->IsError());
            EXPECT_EQ(error->bytes[1], code);
            EXPECT_EQ(client->U16(*error, 2), sequence);
            EXPECT_EQ(error->bytes[10], request[0]) << "the major opcode";
            EXPECT_EQ(client->U16(*error, 8), 0) << "the minor opcode";
        }
        EXPECT_TRUE(Answers(*client));
    }
}

TEST(BadInput, ARequestDribbledByteByByteIsServed) {
    auto client = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->SendSlowly(InternAtom(ByteOrder::LsbFirst, "PRIMARY"), 20ms));
    const auto reply = client->Next();
    ASSERT_TRUE(reply && reply->IsReply());
    // A predefined atom has the same number in a fresh server as in a used one, so the result does
    // not depend on the tests that ran before.
    EXPECT_EQ(client->U32(*reply, 8), 1u) << "PRIMARY is atom 1";
}

TEST(BadInput, AClientThatStopsReadingCostsTheOthersNothing) {
    auto greedy = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(greedy);
    auto other = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(other);
    // GetInputFocus replies are small; asked for often enough they fill every buffer between
    // the server and a client that never reads.
    std::vector<std::uint8_t> burst;
    // One burst is 20000 * 4 = 80000 bytes of requests and asks for 20000 * 32 = 640000 bytes of
    // replies; ten rounds ask for 6.4 million.
    for (int i = 0; i < 20000; ++i) {
        const auto request = Simple(ByteOrder::LsbFirst, GetInputFocusOpcode);
        burst.insert(burst.end(), request.begin(), request.end());
    }
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(greedy->Send(burst));
        EXPECT_TRUE(Answers(*other)) << "round " << round;
    }
}

TEST(BadInput, AClientThatDiesInMidRequestCostsTheOthersNothing) {
    auto other = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(other);
    {
        auto dying = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(dying);
        const auto request = InternAtom(ByteOrder::LsbFirst, "A_NAME_NEVER_FINISHED");
        // Ten bytes hold the header, the name's length with its padding and two letters of the
        // name. The client goes away at the end of the block with the rest unsent.
        ASSERT_TRUE(dying->Send(std::span(request).first(10)));
    }
    EXPECT_TRUE(Answers(*other));
    EXPECT_TRUE(RawClient::Open(ByteOrder::LsbFirst));
}

TEST(BadInput, AClientThatDiesHoldingTheServerGrabReleasesIt) {
    auto waiting = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(waiting);
    auto grabbing = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(grabbing);
    ASSERT_TRUE(grabbing->Send(Simple(ByteOrder::LsbFirst, GrabServerOpcode)));
    // This round trip shows that the grab is in force before the other client asks. Requests on
    // two connections have no order between them, so without it the waiting client might be served
    // first.
    ASSERT_TRUE(Answers(*grabbing)) << "the grabbing client is served";
    ASSERT_TRUE(waiting->Send(Simple(ByteOrder::LsbFirst, GetInputFocusOpcode)));
    EXPECT_FALSE(waiting->Next(500ms)) << "nobody else is served during the grab";
    grabbing.reset();
    const auto reply = waiting->Next();
    ASSERT_TRUE(reply && reply->IsReply()) << "the grab ends with its client";
    // Sequence number 1 means that the request held back during the grab is the one answered now.
    EXPECT_EQ(waiting->U16(*reply, 2), 1);
    EXPECT_TRUE(Answers(*waiting));
}

TEST(BadInput, TheClientOverTheLimitIsRefusedAndTheOthersGoOn) {
    std::vector<RawClient> clients;
    std::optional<SetupAnswer> refusal;
    // The cap of 200 ends the loop should no refusal come, and the assertion behind the loop then
    // fails.
    while (clients.size() < 200 && !refusal) {
        // Connecting and shaking hands are separate steps here because the server's refusal is
        // itself what gets examined.
        auto client = RawClient::Connect(ByteOrder::MsbFirst);
        ASSERT_TRUE(client);
        auto answer = client->Handshake();
        ASSERT_TRUE(answer) << "every connection gets an answer";
        if (!answer->success) {
            refusal = std::move(answer);
        } else {
            clients.push_back(std::move(*client));
        }
    }
    ASSERT_TRUE(refusal) << "the server has a limit";
    EXPECT_EQ(refusal->reason, ServerFull);
    EXPECT_EQ(refusal->prefix[1], ServerFull.size());
    EXPECT_EQ(Wire::Load16(ByteOrder::MsbFirst, refusal->prefix, 2), 11) << "in the client's order";
    // The 33 characters of the reason are padded to the next multiple of 4.
    EXPECT_EQ(refusal->block.size(), 36u);
    EXPECT_GT(clients.size(), 50u);
    EXPECT_TRUE(Answers(clients.front()));
    EXPECT_TRUE(Answers(clients.back()));
    clients.pop_back();
    // A place is free again once a client has gone.
    EXPECT_TRUE(WaitUntil([] { return RawClient::Open(ByteOrder::LsbFirst).has_value(); }));
}

}  // namespace
