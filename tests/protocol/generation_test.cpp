// Server generations: with "reset" at 0 the last client's leaving starts a fresh generation, and
// the system menu's reset command does so at once; each new generation serves as the first did.
#include <gtest/gtest.h>

#include <string>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"

namespace {

using namespace protocol_test;

constexpr std::string_view MarkName = "VORLANE_GENERATION_MARK";

std::vector<std::uint8_t> InternAtom(std::string_view name, bool onlyIfExists) {
    Wire wire(ByteOrder::LsbFirst);
    wire.U8(16).U8(onlyIfExists ? 1 : 0).U16(0);
    wire.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
    return wire.FinishRequest().Bytes();
}

/// The atom of the name, or 0 when the generation does not know it (none without an answer).
std::optional<std::uint32_t> AtomOf(RawClient& client, std::string_view name, bool create) {
    const auto reply = client.Ask(InternAtom(name, !create));
    if (!reply || !reply->IsReply()) return std::nullopt;
    return client.U32(*reply, 8);
}

/// True once a new client finds that the mark is gone: a fresh generation serves.
bool FreshGenerationServes() {
    auto client = RawClient::Open(ByteOrder::LsbFirst);
    return client && AtomOf(*client, MarkName, false) == 0u;
}

TEST(Generations, TheLastClientLeavingStartsAFreshGeneration) {
    {
        auto client = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(client);
        ASSERT_NE(AtomOf(*client, MarkName, true).value_or(0), 0u);
        // Only with the in-process client running is this client's leaving the last one's.
        ASSERT_TRUE(WaitUntil(InProcessClientIsUp));
        ASSERT_NE(AtomOf(*client, MarkName, false).value_or(0), 0u);
    }
    EXPECT_TRUE(WaitUntil(FreshGenerationServes));
    const CommandResult info = RunCommand("xdpyinfo");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.output.find("Quillon Corporation"), std::string::npos);
}

// Each generation connects its in-process client anew, and admits it.
TEST(Generations, TheNextGenerationAdmitsItsInProcessClient) {
    EXPECT_TRUE(WaitUntil(InProcessClientIsUp));
}

TEST(Generations, TheMenuResetClosesEveryClientAndServesAgain) {
    auto first = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(first);
    auto second = RawClient::Open(ByteOrder::MsbFirst);
    ASSERT_TRUE(second);
    ASSERT_NE(AtomOf(*first, MarkName, true).value_or(0), 0u);
    ASSERT_EQ(User("command VorlaneWClass 0x300").status, 0);
    EXPECT_TRUE(first->ClosedByServer());
    EXPECT_TRUE(second->ClosedByServer());
    EXPECT_TRUE(WaitUntil(FreshGenerationServes));
}

}  // namespace
