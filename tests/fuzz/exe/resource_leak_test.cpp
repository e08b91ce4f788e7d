// Nothing left behind: clients that each connect, make every kind of resource, draw and die,
// and server resets in between, must leave the server's heap, GDI objects, kernel handles and
// windows where they were. The start is measured after one warm-up round, so that caches
// filled on first use do not count. VORLANE_LEAK_CLIENTS sets the number of clients (100).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "fuzz/exe/request_generator.h"
#include "protocol/support/harness.h"

namespace {

using namespace protocol_test;
using request_fuzz::ResourceClient;

constexpr int kResets = 20;
constexpr std::string_view kMarkName = "VORLANE_LEAK_CHECK_MARK";
// A new generation starts its fonts and its in-process client anew: slow on a busy machine.
constexpr auto kGenerationLimit = std::chrono::seconds(60);

struct Figures {
    long heapBlocks = -1;
    long heapBytes = -1;
    long gdiObjects = -1;
    long handles = -1;
    long windows = -1;
    bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
    return out << "heap " << f.heapBlocks << " blocks of " << f.heapBytes << " bytes, "
               << f.gdiObjects << " GDI objects, " << f.handles << " handles, " << f.windows
               << " windows";
}

Figures ReadFigures() {
    std::istringstream words(User("figures VorlaneWClass").output);
    Figures figures;
    std::string name;
    long value = 0;
    while (words >> name >> value) {
        if (name == "heap-blocks") figures.heapBlocks = value;
        if (name == "heap-bytes") figures.heapBytes = value;
        if (name == "gdi") figures.gdiObjects = value;
        if (name == "handles") figures.handles = value;
        if (name == "windows") figures.windows = value;
    }
    return figures;
}

int ClientCount() {
    const char* text = std::getenv("VORLANE_LEAK_CLIENTS");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 100;
}

std::vector<std::uint8_t> InternAtom(protocol_test::RawClient& client, bool onlyIfExists) {
    Wire wire = client.NewWire();
    wire.U8(16).U8(onlyIfExists ? 1 : 0).U16(0);
    wire.U16(static_cast<std::uint32_t>(kMarkName.size())).U16(0).Text(kMarkName);
    return wire.FinishRequest().Bytes();
}

class ResourceLeakTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto monitor = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(monitor);
        const auto found = request_fuzz::QueryExtensions(*monitor);
        ASSERT_TRUE(found);
        extensions_ = *found;
    }

    /// One client after another, of both byte orders, each making everything and drawing.
    void RunClients(int count) {
        for (int i = 0; i < count; ++i) {
            const auto order = i % 2 ? ByteOrder::MsbFirst : ByteOrder::LsbFirst;
            auto client = ResourceClient::Open(order, extensions_);
            ASSERT_TRUE(client) << "client " << i;
            ASSERT_TRUE(client->MakeEveryKindOfResource(i * 37 % 600));
            ASSERT_TRUE(client->DrawWithEveryPrimitive());
            ASSERT_TRUE(client->RoundTrip(10s)) << "client " << i;
            ASSERT_EQ(client->ErrorsSeen(), 0)
                << "client " << i << ", request " << client->LastErrorSequence();
        }
    }

    /// The anchor holds the generation while the clients come and go ("reset" is 0 here:
    /// the last client's leaving starts a new one).
    void OpenAnchor() {
        anchor_ = RawClient::Open(ByteOrder::LsbFirst);
        ASSERT_TRUE(anchor_);
        const auto reply = anchor_->Ask(InternAtom(*anchor_, false));
        ASSERT_TRUE(reply && reply->IsReply());
    }

    void Reset() {
        ASSERT_TRUE(WaitUntil(InProcessClientIsUp, kGenerationLimit));
        anchor_.reset();
        // A fresh generation has forgotten the mark.
        ASSERT_TRUE(WaitUntil(
            [] {
                auto client = RawClient::Open(ByteOrder::LsbFirst);
                if (!client) return false;
                const auto reply = client->Ask(InternAtom(*client, true));
                return reply && reply->IsReply() && client->U32(*reply, 8) == 0;
            },
            kGenerationLimit));
        ASSERT_TRUE(WaitUntil(InProcessClientIsUp, kGenerationLimit));
        OpenAnchor();
    }

    request_fuzz::Extensions extensions_;
    std::optional<RawClient> anchor_;
};

TEST_F(ResourceLeakTest, ClientsAndResetsLeaveNothingBehind) {
    // A failed step ends the test: the steps after it would only wait out their limits.
    ASSERT_NO_FATAL_FAILURE(OpenAnchor());
    ASSERT_NO_FATAL_FAILURE(RunClients(5));  // the warm-up: caches, first-use tables, fonts
    ASSERT_NO_FATAL_FAILURE(Reset());
    const Figures start = ReadFigures();
    ASSERT_GE(start.heapBlocks, 0);
    ASSERT_GE(start.gdiObjects, 0);
    ASSERT_GE(start.handles, 0);

    const int clients = ClientCount();
    for (int reset = 0; reset < kResets; ++reset) {
        ASSERT_NO_FATAL_FAILURE(
            RunClients(clients / kResets + (reset < clients % kResets ? 1 : 0)));
        ASSERT_NO_FATAL_FAILURE(Reset()) << "reset " << reset;
    }
    // What the in-process client of the new generation does settles within a moment. A block
    // or two may differ in size by a few bytes from one generation to the next (seen: 16); a
    // leak is a block more, or growth at every reset, which twenty resets carry past this.
    constexpr long kHeapByteSlack = 64;
    const auto settled = [&](const Figures& end) {
        Figures same = end;
        if (std::labs(end.heapBytes - start.heapBytes) <= kHeapByteSlack) {
            same.heapBytes = start.heapBytes;
        }
        return same == start;
    };
    Figures end;
    WaitUntil([&] { return settled(end = ReadFigures()); }, 10s);
    EXPECT_TRUE(settled(end)) << "at the start: " << start << "\nat the end: " << end;
}

}  // namespace
