// The terminal that a person types into: a real xterm runs a shell on the server, and a
// command typed on the Windows side, with Shift for its symbols, reaches the shell whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/support/harness.h"
#include "support/unique_name.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using protocol_test::UserDoes;

std::string Contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Xterm, ACommandTypedOnTheWindowsSideRunsInItsShell) {
    ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
    const std::string output = "/tmp/vorlane-xterm-" + UniqueTestToken() + ".txt";
    std::remove(output.c_str());

    const pid_t xterm = fork();
    ASSERT_GE(xterm, 0);
    if (xterm == 0) {
        execlp("xterm", "xterm", "-geometry", "60x10+10+10", "-e", "sh",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The shell is ready once xterm has mapped its window and drawn the prompt.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(waitpid(xterm, nullptr, WNOHANG), 0) << "xterm ended early";
    // Under the pointer, so that the keys go to it.
    ASSERT_TRUE(UserDoes("mouse move 150 80"));
    ASSERT_TRUE(UserDoes("type \"echo \\$((6*7)) 'A&B' > " + output + "\""));
    ASSERT_TRUE(UserDoes("key Return"));

    std::string text;
    for (int tries = 0; tries < 100 && text.empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        text = Contents(output);
    }
    EXPECT_EQ(text, "42 A&B\n");
    kill(xterm, SIGTERM);
    waitpid(xterm, nullptr, 0);
    std::remove(output.c_str());
}

}  // namespace
