// The server as a Windows program: a second start raises the first and ends, "-?" waits for
// the running server to go, and the settings re-read asks before a restart and applies the rest
// at once ("closedown" among them). The tests run in order on one server.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"
#include "support/unique_name.h"

namespace {

using namespace protocol_test;

constexpr std::string_view MarkName = "VORLANE_SHELL_MARK";

/// In the server's own temporary folder, which goes with it: a copy that is still waiting when
/// the server is stopped writes its status after the test has ended.
std::string StatusFile(const std::string& what) {
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string folder = prefix ? std::string(prefix) + "/.." : "/tmp";
    return folder + "/vorlane-shell-" + what + "-" + UniqueTestToken();
}

std::optional<int> ReadStatus(const std::string& path) {
    std::ifstream in(path);
    int status = 0;
    if (!(in >> status)) return std::nullopt;
    return status;
}

int CountMainWindows() {
    const std::string windows = User("windows").output;
    int count = 0;
    for (std::size_t at = windows.find("\tVorlaneWClass\t"); at != std::string::npos;
         at = windows.find("\tVorlaneWClass\t", at + 1)) {
        ++count;
    }
    return count;
}

std::optional<std::uint32_t> AtomOf(RawClient& client, std::string_view name, bool create) {
    Wire wire(ByteOrder::LsbFirst);
    wire.U8(16).U8(create ? 0 : 1).U16(0);
    wire.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
    const auto reply = client.Ask(wire.FinishRequest().Bytes());
    if (!reply || !reply->IsReply()) return std::nullopt;
    return client.U32(*reply, 8);
}

TEST(Shell, ASecondStartRaisesTheFirstAndEnds) {
    const std::string status = StatusFile("second");
    StartAnotherServer("", status);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadStatus(status).has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(ReadStatus(status), 0);
    std::remove(status.c_str());
    EXPECT_TRUE(ServerServes());
    EXPECT_EQ(CountMainWindows(), 1);
}

TEST(Shell, ARestartSettingAsksAndNoKeepsTheServer) {
    ChangeSetting("Desktop", "1");
    ASSERT_EQ(User("message VorlaneWClass PelmoraChanged").status, 0);
    std::string boxes;
    EXPECT_TRUE(WaitUntil([&] {
        boxes = User("boxes").output;
        return !boxes.empty();
    }));
    EXPECT_NE(boxes.find("[Yes, No]"), std::string::npos) << boxes;
    ASSERT_EQ(User("answer No").status, 0);
    ChangeSetting("Desktop", "0");
    EXPECT_TRUE(ServerServes());
    EXPECT_EQ(User("boxes").status, 1) << "no question is left";
}

// The re-read applies "closedown" at once: the next client to leave ends the server, and a
// copy started with "-?" meanwhile takes over once its window is gone.
TEST(Shell, ClosedownFromTheReReadEndsTheServerAndTheWaitingCopyTakesOver) {
    auto client = RawClient::Open(ByteOrder::LsbFirst);
    ASSERT_TRUE(client);
    ASSERT_NE(AtomOf(*client, MarkName, true).value_or(0), 0u);

    const std::string status = StatusFile("waiting");
    StartAnotherServer("-?", status);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(ReadStatus(status)) << "the copy with -? waits";
    EXPECT_EQ(CountMainWindows(), 1);
    ASSERT_NE(AtomOf(*client, MarkName, false).value_or(0), 0u) << "the first server serves";

    ChangeSetting("closedown", "1");
    ASSERT_EQ(User("message VorlaneWClass PelmoraChanged").status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the server reads the file anew
    ChangeSetting("closedown", "0");                       // the copy starts without it
    client.reset();  // the last client leaves: the first server ends

    // The waiting copy comes up in its place, with a first generation of its own.
    EXPECT_TRUE(WaitUntil(
        [] {
            auto fresh = RawClient::Open(ByteOrder::LsbFirst);
            return fresh && AtomOf(*fresh, MarkName, false) == 0u;
        },
        std::chrono::seconds(40)))
        << User("windows").output;
    EXPECT_EQ(CountMainWindows(), 1);
    std::remove(status.c_str());
}

}  // namespace
