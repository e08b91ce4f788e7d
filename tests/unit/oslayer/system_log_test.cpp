#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "base/log.h"
#include "base/settings.h"
#include "oslayer/system_log.h"
#include "support/unique_name.h"

#include <X11/Xwindows.h>

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(SystemLogEntryTest, ClassDateTimeAndTemplateBackToBack) {
    const std::tm time = At(1997, 2, 3, 9, 5, 7);
    struct Case {
        LogClass entryClass;
        const char* expected;
    };
    const std::array<Case, 7> cases = {{
        {LogClass::Plain, "002/03/9709:05:07VORLN0000: abc"},
        {LogClass::Error, "102/03/9709:05:07VORLN0001: abc"},
        {LogClass::FileOpenFailed, "202/03/9709:05:07VORLN1000: abc: file open failed"},
        {LogClass::MemoryFailed, "302/03/9709:05:07VORLN2000: abc: memory allocation failed"},
        {LogClass::MemoryFailedAgain, "402/03/9709:05:07VORLN2001: abc: memory allocation failed"},
        {LogClass::Unknown, "502/03/9709:05:07VORLN9999: unknown error"},
        {static_cast<LogClass>(9), "502/03/9709:05:07VORLN9999: unknown error"},
    }};
    for (const Case& test : cases) {
        EXPECT_EQ(FormatSystemLogEntry(test.entryClass, time, "abc"), test.expected);
    }
    EXPECT_EQ(FormatSystemLogEntry(LogClass::Plain, At(2005, 12, 31, 23, 59, 0), "%s"),
              "012/31/0523:59:00VORLN0000: %s");
}

class SystemLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::array<char, MAX_PATH> temp{};
        GetTempPathA(static_cast<DWORD>(temp.size()), temp.data());
        folder_ = std::string(temp.data()) + "vorlane-log-" + UniqueTestToken();
        CreateDirectoryA(folder_.c_str(), nullptr);
        cfgInstalledPath = folder_;  // without the closing backslash
        cfgSystemLog = 1;
    }
    void TearDown() override {
        cfgSystemLog = 0;
        DeleteFileA(LogPath().c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string LogPath() const { return folder_ + "\\system.log"; }
    std::string Contents() const {
        std::ifstream file(LogPath(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string folder_;
};

TEST_F(SystemLogFileTest, EntriesFollowEachOtherAndLongMessagesAreCut) {
    LogPlainMessage("started %d", 7);
    const std::string longText(1000, 'x');
    LogErrorMessage("%s", longText.c_str());
    const std::string log = Contents();
    constexpr std::size_t kStamp = 17;  // class digit, mm/dd/yy, hh:mm:ss
    ASSERT_EQ(log.size(), kStamp + 20 + kStamp + 11 + 255);
    EXPECT_EQ(log[0], '0');
    EXPECT_EQ(log.substr(kStamp, 20), "VORLN0000: started 7");
    EXPECT_EQ(log[kStamp + 20], '1');
    EXPECT_EQ(log.substr(2 * kStamp + 20), "VORLN0001: " + std::string(255, 'x'));
}

TEST_F(SystemLogFileTest, NothingIsWrittenWhileTheLogIsOff) {
    cfgSystemLog = 0;
    WriteSystemLog(LogClass::Plain, "quiet");
    EXPECT_EQ(GetFileAttributesA(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

// A window that stands for the trace and log viewer and counts what it is told.
class ViewerWindow {
public:
    explicit ViewerWindow(const char* title) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "Trevo-Frame";
        RegisterClassA(&windowClass);  // a second registration fails harmlessly
        window_ = CreateWindowExA(0, "Trevo-Frame", title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
        notifications = 0;
    }
    ~ViewerWindow() { DestroyWindow(window_); }
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    static inline int notifications = 0;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == RegisterWindowMessageA("ReceiveMoreSyslogData")) {
            ++notifications;
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
};

TEST_F(SystemLogFileTest, TheViewerIsToldOfEachEntry) {
    {
        ViewerWindow viewer("Trevo - system.log");
        WriteSystemLog(LogClass::Plain, "one");
        LogPlainMessage("two");
        EXPECT_EQ(ViewerWindow::notifications, 2);
    }
    {
        ViewerWindow stranger("Another program");  // same class, other title
        WriteSystemLog(LogClass::Plain, "three");
        EXPECT_EQ(ViewerWindow::notifications, 0);
    }
}

}  // namespace
