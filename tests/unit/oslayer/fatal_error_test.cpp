// A fatal error ends the process: each case runs this program again as a child that
// calls AbortWithError, and checks how the child ended.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "oslayer/fatal_error.h"
#include "oslayer/heap.h"
#include "support/unique_name.h"

#include <X11/Xwindows.h>

namespace {

// Marks a run of this program as the child. main looks for it before GoogleTest sees the
// arguments.
constexpr char kChildFlag[] = "--fatal-child";

// The child's side: `mode` chooses the shutdown procedure.
[[noreturn]] void RunFatalChild(const std::string& mode, const std::string& folder) {
    // The log is written to the folder that the parent made, where RunChild reads it after the
    // child has ended.
    cfgInstalledPath = folder;
    cfgSystemLog = 1;
    if (mode == "returns") {
        InstallShutdownProcedure([](int status) { LogPlainMessage("shutdown %d", status); });
    } else if (mode == "fails") {
        // Fails again from inside the shutdown, which the first failure started.
        InstallShutdownProcedure([](int) { AbortWithError("second %s", "failure"); });
    } else if (mode == "memory") {
        InitHeap();
        MustSucceedScope mustSucceed;
        AllocateMemory(std::int64_t{1} << 61);  // more than any system gives
        // Reached only if the failed allocation did not end the process. The status 0 then makes
        // the parent's check fail.
        std::exit(0);
    }
    // The mode "none" matches no branch and gets here with no shutdown procedure installed.
    AbortWithError("first failure %d", 42);
}

struct ChildResult {
    bool ended = false;
    DWORD exitCode = 0;
    std::string log;
    std::string boxText;  // what the error box said, when one was answered
};

// Waits for the child's error box, reads its text and presses OK.
std::string AnswerErrorBox(HANDLE process) {
    // Waiting 100 ms for the process also paces the search, so 200 tries take about 20 seconds. A
    // child that ends without showing a box gives an empty text.
    for (int tries = 0; tries < 200; ++tries) {
        if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return {};
        // "#32770" is the window class of Windows dialogs, message boxes included.
        HWND box = FindWindowA("#32770", LoadUiText(UiText::FatalErrorCaption));
        if (!box) continue;
        std::array<char, 512> text{};
        // 0xFFFF is the id of the text in a message box. It is read before OK is posted, because
        // the box is gone afterwards.
        GetDlgItemTextA(box, 0xFFFF, text.data(), static_cast<int>(text.size()));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return text.data();
    }
    return {};
}

ChildResult RunChild(const std::string& mode, bool showBox = false) {
    std::array<char, MAX_PATH> self{}, temp{};
    GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
    GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
    // The mode and the token keep runs at the same time from sharing a log.
    const std::string folder =
        std::string(temp.data()) + "vorlane-fatal-" + mode + "-" + UniqueTestToken();
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string logPath = folder + "\\system.log";
    DeleteFileA(logPath.c_str());

    std::string command =
        "\"" + std::string(self.data()) + "\" " + kChildFlag + " " + mode + " \"" + folder + "\"";
    // Only a box that this test answers may be shown.
    SetEnvironmentVariableA(kNoErrorBoxVariable, showBox ? nullptr : "1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ChildResult result;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return result;
    }
    if (showBox) result.boxText = AnswerErrorBox(process.hProcess);
    SetEnvironmentVariableA(kNoErrorBoxVariable, "1");
    result.ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
    // A child that hangs for 30 seconds is stopped, and ended stays false, which the tests check
    // first.
    if (!result.ended) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::ifstream file(logPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    result.log = text.str();
    // Closed before the delete, and the file is deleted before the folder, since Windows removes
    // only empty folders.
    file.close();
    DeleteFileA(logPath.c_str());
    RemoveDirectoryA(folder.c_str());
    return result;
}

TEST(FatalErrorTest, WithoutAShutdownTheProcessEndsWithAFailureStatus) {
    const ChildResult child = RunChild("none");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, DWORD(kFatalExitStatus));
    // The log has the message without the box's prefix.
    EXPECT_NE(child.log.find("VORLN0001: first failure 42"), std::string::npos) << child.log;
}

TEST(FatalErrorTest, TheBoxShowsTheMessageBehindItsPrefix) {
    const ChildResult child = RunChild("none", true);
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, DWORD(kFatalExitStatus));
    EXPECT_EQ(child.boxText,
              std::string(LoadUiText(UiText::FatalErrorPrefix)) + "first failure 42");
}

TEST(FatalErrorTest, AShutdownThatReturnsStillEndsTheProcess) {
    const ChildResult child = RunChild("returns");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, DWORD(kFatalExitStatus));
    // The shutdown gets status 1, and its plain message is logged under number 0, not 1 as an
    // error is.
    EXPECT_NE(child.log.find("VORLN0000: shutdown 1"), std::string::npos) << child.log;
}

TEST(FatalErrorTest, AFatalErrorDuringTheShutdownEndsAtOnce) {
    const ChildResult child = RunChild("fails");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, DWORD(kFatalExitStatus));
    const std::size_t first = child.log.find("VORLN0001: first failure 42");
    const std::size_t second = child.log.find("VORLN0001: second failure");
    EXPECT_NE(first, std::string::npos) << child.log;
    EXPECT_NE(second, std::string::npos) << child.log;
    // The search starts behind the first match. A second match would mean that the nested failure
    // had run the shutdown again.
    EXPECT_EQ(child.log.find("VORLN0001: second failure", second + 1), std::string::npos);
}

TEST(FatalErrorTest, AnAllocationThatMustSucceedEndsTheServerWhenItFails) {
    const ChildResult child = RunChild("memory");
    ASSERT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, DWORD(kFatalExitStatus));
    EXPECT_NE(child.log.find("VORLN0001: Out of Memory"), std::string::npos) << child.log;
}

}  // namespace

int main(int argc, char** argv) {
    // The four arguments are the program, the flag, the mode and the folder. The call does not
    // return, so the child runs no tests.
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0) RunFatalChild(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
