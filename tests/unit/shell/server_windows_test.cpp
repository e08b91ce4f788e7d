#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/ui_text.h"
#include "core/dispatch.h"
#include "core/server_main.h"
#include "core/validation.h"
#include "oslayer/wait_loop.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_services.h"
#include "shell_seams.h"

namespace {

struct Mode {
    bool desktop;
    bool windowManager;
};

/// The server's windows made in a mode, and taken away again with their classes.
class ServerWindowsTest : public testing::Test {
protected:
    void Make(Mode mode, bool win95 = false) {
        cfgDesktop = mode.desktop;
        cfgLocalWindowManager = mode.windowManager;
        platformFlags = {};
        platformFlags.isWin95 = win95;
        platformFlags.isNT = !win95;
        ASSERT_EQ(RegisterWindowClasses(instance_), 1);
        ASSERT_EQ(CreateMainWindows(instance_, SW_SHOWNORMAL), 1);
    }
    void TearDown() override {
        if (iconWindow) DestroyWindow(iconWindow);
        if (mainWindow) DestroyWindow(mainWindow);
        mainWindow = iconWindow = menuWindow = nullptr;
        for (const char* name : {kIconWindowClass, kMainWindowClass}) {
            UnregisterClassA(name, instance_);
        }
        cfgDesktop = cfgLocalWindowManager = cfgShowScrollBar = cfgEnablePanning = 0;
        scrollUnitsX = scrollUnitsY = lastScrollX = lastScrollY = 0;
        serverReady = false;
        windowServices = {};
        platformFlags = {};
        dispatchException = 0;
    }

    static DWORD Style(HWND window) {
        return static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    }

    HINSTANCE instance_ = GetModuleHandleA(nullptr);
};

/// The ids of a menu's entries in order: 0 for a separator, -1 for a popup.
std::vector<int> MenuIds(HMENU menu) {
    std::vector<int> ids;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        if (GetSubMenu(menu, position)) {
            ids.push_back(-1);
        } else {
            ids.push_back(static_cast<int>(GetMenuItemID(menu, position)));
        }
    }
    return ids;
}

/// The server's entries after the standard ones (from the reset entry on), without the
/// entries that the platform adds after the standard ones (a separator and a command).
std::vector<int> ServerEntries(HWND window) {
    std::vector<int> ids = MenuIds(GetSystemMenu(window, FALSE));
    std::vector<int> tail;
    bool seen = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        seen = seen || ids[i] == MenuReset;
        if (!seen) continue;
        if (ids[i] >= 0xF000) continue;
        if (ids[i] == 0 && i + 1 < ids.size() && ids[i + 1] >= 0xF000) continue;
        tail.push_back(ids[i]);
    }
    return tail;
}

TEST_F(ServerWindowsTest, OrdinaryModeCarriesTheMenuOnTheMainWindow) {
    Make({false, false});
    EXPECT_EQ(iconWindow, nullptr);
    EXPECT_EQ(menuWindow, mainWindow);
    EXPECT_EQ(Style(mainWindow) & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_POPUP),
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
    char caption[64] = {};
    GetWindowTextA(mainWindow, caption, sizeof caption);
    EXPECT_EQ(std::string(caption), LoadUiText(UiText::ServerCaption));

    const std::vector<int> standard = MenuIds(GetSystemMenu(mainWindow, FALSE));
    ASSERT_GE(standard.size(), 8u);
    EXPECT_EQ(standard[7], MenuReset);  // after the seven standard entries
    const std::vector<int> expected{MenuReset, MenuDesktopProgram, MenuConfigureProgram,
                                    MenuViewerProgram, -1};
    EXPECT_EQ(ServerEntries(mainWindow), expected);

    HMENU system = GetSystemMenu(mainWindow, FALSE);
    HMENU help = GetSubMenu(system, GetMenuItemCount(system) - 1);
    const std::vector<int> helpIds{MenuHelpContents, MenuHelpNothing, MenuHelpOnHelp, 0, MenuAbout};
    EXPECT_EQ(MenuIds(help), helpIds);
}

TEST_F(ServerWindowsTest, Windows95HasNoDesktopProgramEntry) {
    Make({false, false}, true);
    const std::vector<int> expected{MenuReset, MenuConfigureProgram, MenuViewerProgram, -1};
    EXPECT_EQ(ServerEntries(mainWindow), expected);
}

TEST_F(ServerWindowsTest, WindowManagerAddsArrangeBetweenSeparators) {
    Make({false, true});
    const std::vector<int> expected{MenuReset,
                                    MenuDesktopProgram,
                                    MenuConfigureProgram,
                                    MenuViewerProgram,
                                    0,
                                    MenuArrangeIcons,
                                    0,
                                    -1};
    EXPECT_EQ(ServerEntries(mainWindow), expected);
}

TEST_F(ServerWindowsTest, DesktopModeGivesTheMenuToAnOwnedIconWindow) {
    Make({true, false});
    ASSERT_NE(iconWindow, nullptr);
    EXPECT_EQ(menuWindow, iconWindow);
    EXPECT_EQ(Style(mainWindow) & (WS_POPUP | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME),
              static_cast<DWORD>(WS_POPUP | WS_CLIPCHILDREN));
    EXPECT_EQ(GetWindow(iconWindow, GW_OWNER), mainWindow);
    EXPECT_EQ(Style(iconWindow) & (WS_MINIMIZE | WS_OVERLAPPEDWINDOW),
              static_cast<DWORD>(WS_MINIMIZE | WS_OVERLAPPEDWINDOW));
    // A borderless pop-up: the client area is the whole window.
    SetWindowPos(mainWindow, nullptr, 0, 0, 640, 480, SWP_NOZORDER);
    RECT client{};
    GetClientRect(mainWindow, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    const FrameExtents frame = WindowFrameExtents(mainWindow);
    EXPECT_EQ(frame.left + frame.top + frame.right + frame.bottom, 0);

    ShowServerWindows();
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(IsIconic(iconWindow));
    const std::vector<int> ids = MenuIds(GetSystemMenu(iconWindow, FALSE));
    ASSERT_GE(ids.size(), 4u);
    EXPECT_EQ(ids[0], MenuIconize);
    EXPECT_EQ(ids[1], MenuZoom);
    EXPECT_EQ(ids[2], SC_MOVE);  // Restore, Size, Minimize and Maximize are gone
    for (int gone : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), gone), 0) << gone;
    }
    EXPECT_EQ(ServerEntries(iconWindow).front(), MenuReset);
    // Only the icon window's menu is the server's.
    EXPECT_TRUE(ServerEntries(mainWindow).empty());
    SendMessageA(mainWindow, WM_SYSCOMMAND, MenuReset, 0);
    EXPECT_EQ(dispatchException, 0);

    SendMessageA(iconWindow, WM_SYSCOMMAND, MenuIconize, 0);
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    SendMessageA(iconWindow, WM_SYSCOMMAND, MenuZoom, 0);
    EXPECT_TRUE(IsWindowVisible(mainWindow));
    // The icon window stays minimized.
    SendMessageA(iconWindow, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsIconic(iconWindow));
}

TEST_F(ServerWindowsTest, DesktopWithWindowManagerHidesTheMainWindow) {
    Make({true, true});
    ASSERT_NE(iconWindow, nullptr);
    EXPECT_EQ(GetWindow(iconWindow, GW_OWNER), nullptr);
    ShowServerWindows();
    EXPECT_FALSE(IsWindowVisible(mainWindow));
    EXPECT_TRUE(IsIconic(iconWindow));
    const std::vector<int> ids = MenuIds(GetSystemMenu(iconWindow, FALSE));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MenuIconize), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MenuZoom), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MenuArrangeIcons), 0);
    EXPECT_EQ(ids.front(), SC_MOVE);
}

TEST_F(ServerWindowsTest, ResetCommandAsksForAResetAfterThePass) {
    Make({false, false});
    EXPECT_EQ(SendMessageA(mainWindow, WM_SYSCOMMAND, MenuReset, 0), 0);
    EXPECT_EQ(dispatchException & ResetRequested, ResetRequested);
}

TEST_F(ServerWindowsTest, HelpWithoutItsFileAsksNothing) {
    Make({false, false});
    EXPECT_EQ(SendMessageA(mainWindow, WM_SYSCOMMAND, MenuHelpContents, 0), 0);
    EXPECT_EQ(SendMessageA(mainWindow, WM_SYSCOMMAND, MenuHelpOnHelp, 0), 0);
    EXPECT_EQ(FindWindowA("MS_WINHELP", nullptr), nullptr);
}

struct CompanionCase {
    SystemMenuId command;
    const char* windowClass;
    UiText caption;
    bool raisesOwnedWindow;  // the configuration program shows its dialog in an owned window
};

TEST_F(ServerWindowsTest, CompanionEntriesRaiseOnlyTheirOwnPrograms) {
    Make({false, false});
    WNDCLASSA plain{};
    plain.lpfnWndProc = DefWindowProcA;
    plain.hInstance = instance_;
    for (const CompanionCase c :
         {CompanionCase{MenuConfigureProgram, "PelmoraWClass", UiText::ConfigureCaption, true},
          CompanionCase{MenuViewerProgram, "Trevo-Frame", UiText::ViewerCaption, false},
          CompanionCase{MenuDesktopProgram, "MorvyFrameWClass", UiText::DesktopCaption, false}}) {
        plain.lpszClassName = c.windowClass;
        ASSERT_NE(RegisterClassA(&plain), 0) << c.windowClass;
        for (const bool ownCaption : {false, true}) {
            const std::string caption = ownCaption ? LoadUiText(c.caption) : "Another program";
            HWND found = CreateWindowExA(0, c.windowClass, caption.c_str(), WS_OVERLAPPEDWINDOW, 0,
                                         0, 200, 100, nullptr, nullptr, instance_, nullptr);
            HWND owned = CreateWindowExA(0, "STATIC", "dialog", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50,
                                         found, nullptr, instance_, nullptr);
            HWND raised = c.raisesOwnedWindow ? owned : found;
            ShowWindow(found, SW_SHOWMINNOACTIVE);
            ShowWindow(owned, SW_SHOWMINNOACTIVE);
            ASSERT_TRUE(IsIconic(raised));
            EXPECT_EQ(SendMessageA(mainWindow, WM_SYSCOMMAND, c.command, 0), 0);
            EXPECT_EQ(IsIconic(raised) == 0, ownCaption) << c.windowClass << " " << caption;
            DestroyWindow(owned);
            DestroyWindow(found);
        }
        UnregisterClassA(c.windowClass, instance_);
    }
}

struct SizeCase {
    int scrollBars;
    int width, height;
};

TEST_F(ServerWindowsTest, FrameExtentsGiveTheClientSize) {
    for (const SizeCase c : {SizeCase{0, 400, 300}, SizeCase{1, 500, 350}}) {
        cfgShowScrollBar = c.scrollBars;
        cfgRootWidth = 2000;
        cfgRootHeight = 2000;
        Make({false, false});
        SetWindowPos(mainWindow, nullptr, 0, 0, c.width, c.height, SWP_NOZORDER | SWP_NOMOVE);
        RECT client{};
        GetClientRect(mainWindow, &client);
        const FrameExtents frame = WindowFrameExtents(mainWindow);
        EXPECT_EQ(client.right, c.width - frame.left - frame.right) << c.scrollBars;
        EXPECT_EQ(client.bottom, c.height - frame.top - frame.bottom) << c.scrollBars;
        TearDown();
    }
}

TEST_F(ServerWindowsTest, VisibleRootFollowsTheWindowOntoTheScreen) {
    Make({false, false});
    serverReady = true;
    int reexposed = 0;
    static int* counter;
    counter = &reexposed;
    windowServices.ReexposeVisibleRoot = [] { ++*counter; };
    SetWindowPos(mainWindow, nullptr, -100, 50, 400, 300, SWP_NOZORDER);
    const FrameExtents frame = WindowFrameExtents(mainWindow);
    const Box expected{static_cast<std::int16_t>(100 - frame.left), 0,
                       static_cast<std::int16_t>(400 - frame.left - frame.right),
                       static_cast<std::int16_t>(300 - frame.top - frame.bottom)};
    EXPECT_EQ(visibleRootRegion.extents, expected);
    EXPECT_GE(reexposed, 1);
}

struct ScrollCase {
    int code, thumb, position, range, expected;
};

TEST(ScrollPosition, StaysWithinTheRange) {
    const ScrollCase cases[] = {
        {SB_LINEDOWN, 0, 4, 5, 5},      {SB_LINEDOWN, 0, 5, 5, 5},
        {SB_LINEUP, 0, 0, 5, 0},        {SB_PAGEDOWN, 0, 1, 5, 5},
        {SB_PAGEUP, 0, 12, 20, 2},      {SB_PAGEUP, 0, 3, 20, 0},
        {SB_THUMBPOSITION, 7, 0, 9, 7}, {SB_THUMBPOSITION, 30, 0, 9, 9},
        {SB_THUMBTRACK, 7, 2, 9, 2},    {SB_ENDSCROLL, 0, 3, 9, 3},
        {SB_LINEDOWN, 0, 0, -4, 0},  // a client larger than the root keeps the view at 0
    };
    for (const ScrollCase& c : cases) {
        EXPECT_EQ(NextScrollPosition(c.code, c.thumb, c.position, c.range), c.expected)
            << c.code << " " << c.position << " " << c.range;
    }
}

/// What the paint hand-on received.
Box paintedBox{};
int paintCount = 0;

TEST_F(ServerWindowsTest, PaintShiftsByTheScrollPositionOnlyWithScrollBars) {
    for (int scrollBars : {0, 1}) {
        cfgShowScrollBar = scrollBars;
        cfgRootWidth = 3000;
        cfgRootHeight = 3000;
        Make({false, false});
        ShowWindow(mainWindow, SW_SHOWNORMAL);
        UpdateWindow(mainWindow);  // the first paint, before the server is ready
        serverReady = true;
        windowServices.ScreenExists = [] { return true; };
        windowServices.RepaintRootWindow = [](HDC, const Box& area) {
            paintedBox = area;
            ++paintCount;
        };
        scrollUnitsX = 3;
        scrollUnitsY = 2;
        paintCount = 0;
        const RECT dirty{10, 20, 30, 40};
        InvalidateRect(mainWindow, &dirty, FALSE);
        UpdateWindow(mainWindow);
        ASSERT_EQ(paintCount, 1) << scrollBars;
        const std::int16_t dx = scrollBars ? 30 : 0;
        const std::int16_t dy = scrollBars ? 20 : 0;
        EXPECT_EQ(paintedBox.x1, 10 + dx) << scrollBars;
        EXPECT_EQ(paintedBox.y1, 20 + dy) << scrollBars;
        EXPECT_EQ(paintedBox.x2, 30 + dx) << scrollBars;
        EXPECT_EQ(paintedBox.y2, 40 + dy) << scrollBars;
        TearDown();
    }
}

TEST_F(ServerWindowsTest, ScrollingPastTheEndDoesNotMoveTheView) {
    cfgShowScrollBar = 1;
    cfgRootWidth = 3000;
    cfgRootHeight = 3000;
    Make({false, false});
    SetWindowPos(mainWindow, nullptr, 0, 0, 600, 400, SWP_NOZORDER);
    SendMessageA(mainWindow, WM_HSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(scrollUnitsX, 0);
    EXPECT_EQ(lastScrollX, 0);
    SendMessageA(mainWindow, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10000), 0);
    EXPECT_EQ(scrollUnitsY, scrollRangeY);
    EXPECT_EQ(lastScrollY, scrollRangeY);
    SendMessageA(mainWindow, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(scrollUnitsY, scrollRangeY);
    SendMessageA(mainWindow, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 5), 0);
    EXPECT_EQ(scrollUnitsX, 0);
}

TEST_F(ServerWindowsTest, PanningLimitsTheTrackingSize) {
    cfgEnablePanning = 1;
    cfgRootWidth = 800;
    cfgRootHeight = 600;
    Make({false, false});
    SetWindowPos(mainWindow, nullptr, 0, 0, 5000, 5000, SWP_NOZORDER);
    RECT window{};
    GetWindowRect(mainWindow, &window);
    EXPECT_EQ(window.right - window.left, 800);
    EXPECT_EQ(window.bottom - window.top, 600);
    SetWindowPos(mainWindow, nullptr, 0, 0, 10, 10, SWP_NOZORDER);
    GetWindowRect(mainWindow, &window);
    EXPECT_EQ(window.right - window.left, 100);
    EXPECT_EQ(window.bottom - window.top, 30);
}

TEST_F(ServerWindowsTest, SocketNotificationsAreOnlyNoted) {
    Make({false, false});
    SendMessageA(mainWindow, SocketEventMessage, 77, MAKELPARAM(FD_READ, 0));
    EXPECT_EQ(shutdownSteps.notedSocket, SOCKET{77});
    EXPECT_EQ(shutdownSteps.notedEvent, MAKELPARAM(FD_READ, 0));
}

}  // namespace

TEST_F(ServerWindowsTest, ClientAreaShowsTheCursorOfTheXCursor) {
    Make({false, false});
    static HCURSOR shown = nullptr;
    windowServices.CurrentCursorHandle = [] { return shown; };
    const LPARAM inClient = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    const auto setCursor = [](LPARAM hit) {
        return SendMessageA(mainWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(mainWindow), hit);
    };

    shown = LoadCursorA(nullptr, IDC_IBEAM);
    SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));  // as the frame's edge left it
    EXPECT_EQ(setCursor(inClient), TRUE);
    EXPECT_EQ(GetCursor(), shown);

    // On the frame Windows chooses; before the first X cursor nothing is chosen for it.
    SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
    EXPECT_EQ(setCursor(MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)), FALSE);
    shown = nullptr;
    EXPECT_EQ(setCursor(inClient), FALSE);
}
