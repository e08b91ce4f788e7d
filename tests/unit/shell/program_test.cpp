#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/server_main.h"
#include "oslayer/fatal_error.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell_seams.h"

namespace {

struct OptionCase {
    const char* commandLine;
    bool wait;
    const char* remainder;
    bool xdmcpOff;
};

TEST(StartOptions, WaitAndXdmcpOptions) {
    const OptionCase cases[] = {
        {"", false, "", false},
        {"-?", true, "", false},
        {"-? -0", true, " -0", true},
        {"-0", false, "-0", true},
        {"  -0 -x", false, "  -0 -x", true},
        // Only the first '-' counts: another option in front leaves XDMCP alone.
        {"-x -0", false, "-x -0", false},
        {"-? -x -0", true, " -x -0", false},
        {"-?-0", true, "-0", true},
        {"-", false, "-", false},
    };
    for (const OptionCase& c : cases) {
        const StartOptions options = ParseStartOptions(c.commandLine);
        EXPECT_EQ(options.waitForPreviousServer, c.wait) << c.commandLine;
        EXPECT_EQ(options.remainder, c.remainder) << c.commandLine;
        EXPECT_EQ(options.xdmcpOff, c.xdmcpOff) << c.commandLine;
    }
}

/// A window of the server's class, owned by a thread of its own, destroyed after a delay.
void HoldServerWindow(std::chrono::milliseconds lifetime, const char* className) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, className, "old server", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    const auto end = std::chrono::steady_clock::now() + lifetime;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
    DestroyWindow(window);
}

TEST(WaitForPreviousServer, OneTickWithoutAServer) {
    const auto start = std::chrono::steady_clock::now();
    WaitForPreviousServer();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

TEST(WaitForPreviousServer, WaitsUntilTheOldWindowIsGone) {
    std::thread old(HoldServerWindow, std::chrono::milliseconds(700), kMainWindowClass);
    Sleep(100);  // the window exists before the wait begins
    const auto start = std::chrono::steady_clock::now();
    WaitForPreviousServer();
    const auto waited = std::chrono::steady_clock::now() - start;
    old.join();
    UnregisterClassA(kMainWindowClass, GetModuleHandleA(nullptr));
    EXPECT_GE(waited, std::chrono::milliseconds(500));
}

struct RootSizeCase {
    int panning, scrollBars, desktop;
    bool win95;
    int width, height;  // -1: the screen's, -2: the maximized captioned client's
};

/// The client height of a real maximized captioned window.
int MaximizedClientHeight() {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(window, SW_MAXIMIZE);
    RECT client{};
    GetClientRect(window, &client);
    DestroyWindow(window);
    return client.bottom - client.top;
}

TEST(RootWindowSize, FollowsTheModes) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    const int border = GetSystemMetrics(SM_CYBORDER);
    const RootSizeCase cases[] = {
        {0, 0, 0, false, screenWidth, -2},
        {0, 0, 0, true, screenWidth, screenHeight - caption + border},
        {0, 0, 1, false, screenWidth, screenHeight},
        {0, 0, 1, true, screenWidth, screenHeight},
        {1, 0, 0, false, 1600, 1200},
        {0, 1, 1, false, 1600, 1200},
        {1, 1, 0, true, 1600, 1200},
    };
    cfgRootWidth = 1600;
    cfgRootHeight = 1200;
    for (const RootSizeCase& c : cases) {
        cfgEnablePanning = c.panning;
        cfgShowScrollBar = c.scrollBars;
        cfgDesktop = c.desktop;
        platformFlags = {};
        platformFlags.isWin95 = c.win95;
        platformFlags.isNT = !c.win95;
        EXPECT_EQ(RootWindowWidth(), c.width) << c.panning << c.scrollBars << c.desktop << c.win95;
        if (c.height == -2) {
            // All of the root shows in a maximized window.
            const int shown = MaximizedClientHeight();
            EXPECT_LE(RootWindowHeight(), shown);
            EXPECT_GE(RootWindowHeight(), shown - 1);
        } else {
            EXPECT_EQ(RootWindowHeight(), c.height)
                << c.panning << c.scrollBars << c.desktop << c.win95;
        }
    }
    cfgEnablePanning = cfgShowScrollBar = cfgDesktop = 0;
    platformFlags = {};
}

/// A window standing for a running server: its class and caption.
class RunningWindow {
public:
    RunningWindow(const char* className, const std::string& caption) : className_(className) {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassA(&windowClass);
        window_ = CreateWindowExA(0, className, caption.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                  100, nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~RunningWindow() {
        DestroyWindow(window_);
        UnregisterClassA(className_, GetModuleHandleA(nullptr));
    }
    RunningWindow(const RunningWindow&) = delete;
    RunningWindow& operator=(const RunningWindow&) = delete;
    HWND get() const { return window_; }

private:
    const char* className_;
    HWND window_;
};

TEST(RaiseRunningServer, NeedsTheServersCaption) {
    EXPECT_EQ(RaiseRunningServer(), 0);
    {
        RunningWindow other(kMainWindowClass, "Some other program");
        EXPECT_EQ(RaiseRunningServer(), 0);
    }
    RunningWindow server(kMainWindowClass, LoadUiText(UiText::ServerCaption));
    EXPECT_EQ(RaiseRunningServer(), 1);
    EXPECT_TRUE(IsWindowVisible(server.get()));
}

TEST(RaiseRunningServer, DesktopWindowManagerLooksForTheIconWindow) {
    cfgDesktop = 1;
    cfgLocalWindowManager = 1;
    const std::string caption = LoadUiText(UiText::ServerCaption);
    RunningWindow server(kMainWindowClass, caption);
    EXPECT_EQ(RaiseRunningServer(), 0);  // no icon window
    {
        RunningWindow icon(kIconWindowClass, "Another icon");
        EXPECT_EQ(RaiseRunningServer(), 0);
    }
    RunningWindow icon(kIconWindowClass, caption);
    EXPECT_EQ(RaiseRunningServer(), 1);
    // The hidden main window of that server stays hidden.
    EXPECT_FALSE(IsWindowVisible(server.get()));
    cfgDesktop = 0;
    cfgLocalWindowManager = 0;
}

TEST(StartProgramBeside, StartsByFullPathAndFailsQuietly) {
    EXPECT_FALSE(StartProgramBeside("missing-companion.exe", ""));
    // This test program sits in its own folder: started by its file name alone, it runs.
    std::array<char, MAX_PATH + 1> path{};
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
    const std::string self(path.data(), length);
    const std::string file = self.substr(self.find_last_of("\\/") + 1);
    EXPECT_EQ(ProgramFolder() + file, self);
    EXPECT_TRUE(StartProgramBeside(file, " --gtest_list_tests"));
}

TEST(ShutdownDeathTest, OrdinaryEndIsZeroAndFatalEndIsNot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ShutdownServer(), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ShutdownAfterError(), testing::ExitedWithCode(kFatalExitStatus), "");
    EXPECT_EXIT(
        {
            InstallShutdownPaths();
            AbortWithError("test failure");
        },
        testing::ExitedWithCode(kFatalExitStatus), "");
}

TEST(ShutdownDeathTest, TearsTheServerDownOnlyAfterAGeneration) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto stepsThenExit = [](int generation) {
        serverGeneration = generation;
        std::atexit([] {
            std::fprintf(stderr, "steps %d %d %d", shutdownSteps.dispatchFinished,
                         shutdownSteps.tornDown, shutdownSteps.listenerStopped);
        });
        ShutdownServer();
    };
    EXPECT_EXIT(stepsThenExit(0), testing::ExitedWithCode(0), "steps 0 0 1");
    EXPECT_EXIT(stepsThenExit(1), testing::ExitedWithCode(0), "steps 1 1 1");
}

}  // namespace
