/*
 * Feeds hand-built Windows messages to the input translation and checks its answer, the X events
 * that come out, and the key and capture state left behind. Send passes a message straight to the
 * translation, which queues events; ProcessQueuedInput then hands them to the devices'
 * processInput hook, where Record appends them to delivered. TakeKeys runs that last half for key
 * tests and empties the list. The fixture starts real input devices from a temporary settings
 * file, so the settings must be in place before the devices are initialised and the hooks replaced
 * after they start.
 */
#include <gtest/gtest.h>

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/settings.h"
#include "core/host/input.h"
#include "core/input/devices.h"
#include "core/screen.h"
#include "display/display_peers.h"
#include "display/input_devices.h"
#include "display/input_translation.h"
#include "oslayer/wait_loop.h"
#include "portable/pointer_layer.h"
#include "support/keyboard/keyxlt.h"

#include <X11/X.h>

namespace {

// Shared by the whole file because the processInput hook is a plain function without a context
// argument; a test that reads it directly must clear it before its next check.
std::vector<WireEvent> delivered;

void Record(WireEvent* events, InputDeviceRecord&, int count) {
    delivered.insert(delivered.end(), events, events + count);
}

// Cuts the program's path at its last backslash: C:\t\a.exe gives C:\t. Without a backslash rfind
// returns npos and the whole path comes back.
std::string ProgramFolder() {
    std::array<char, MAX_PATH> path{};
    GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const std::string folder(path.data());
    return folder.substr(0, folder.rfind('\\'));
}

// Builds lParam as Windows packs it for key messages: repeat count 1 in the low word, the scan
// code from bit 16 up, then the extended flag. Scan 0x10 without the flag gives 0x00100001.
LPARAM KeyParam(unsigned scan, bool extended) {
    return static_cast<LPARAM>(1 | (scan << 16) | (extended ? ExtendedKeyFlag : 0));
}

/// The translated messages' keys as +keycode for a press and -keycode for a release.
std::vector<int> TakeKeys() {
    // Events wait in the queue until this call, so reading delivered without it would miss what
    // Send has just caused.
    ProcessQueuedInput();
    std::vector<int> keys;
    for (const WireEvent& event : delivered) {
        if (event.u.u.type == KeyPress) keys.push_back(event.u.u.detail);
        if (event.u.u.type == KeyRelease) keys.push_back(-event.u.u.detail);
    }
    delivered.clear();
    return keys;
}

class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow = CreateWindowExA(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                     nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(mainWindow, nullptr);
        child = CreateWindowExA(0, "STATIC", "frame", WS_CHILD | WS_VISIBLE, 50, 40, 100, 100,
                                mainWindow, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(child, nullptr);
        screen.width = 400;
        screen.height = 300;
        screenTable.screens[0] = &screen;

        // The settings file and the paths must exist before InitInputConfiguration runs. The file
        // sits beside the test program and names the German layout, and TearDown deletes it.
        ini = ProgramFolder() + "\\translation_test.ini";
        WritePrivateProfileStringA("XSettings", "keyboard", "de", ini.c_str());
        cfgIniFilePath = ini;
        cfgInstalledPath = ProgramFolder();
        cfgAltKeyMap = 3;
        ResetInputDeviceTable();
        InitInputConfiguration();
        InitInputDevices();
        ASSERT_EQ(StartInputDevices(), XError::NoError);
        // Replaces the devices' handlers after the start, so that events end in the recorder
        // instead of the server's own processing.
        inputDevices.keyboard->processInput = Record;
        inputDevices.pointer->processInput = Record;
        delivered.clear();
    }
    void TearDown() override {
        // Runs while the devices still exist, because held keys are tracked outside the fixture
        // and would otherwise count as down in the next test.
        ReleaseStuckModifiers();
        delivered.clear();
        CloseAllInputDevices();
        ResetInputDeviceTable();
        screenTable.screens[0] = nullptr;
        DestroyWindow(child);
        DestroyWindow(mainWindow);
        mainWindow = nullptr;
        DeleteFileA(ini.c_str());
    }

    // Calls the translation directly, so this message never enters the thread's queue. A test that
    // needs a following message to be found there must post it before calling Send. A null window
    // stands for the main window.
    InputTranslation Send(UINT message, WPARAM wParam, LPARAM lParam, HWND window = nullptr) {
        MSG msg{};
        msg.hwnd = window ? window : mainWindow;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        return TranslateWindowsInput(msg);
    }

    HWND child = nullptr;
    ScreenRecord screen;
    std::string ini;
};

// X keycodes start at 8, so a plain key's scan code is shifted by that much: 0x10 becomes 24.
constexpr int Keycode(unsigned scan) {
    return static_cast<int>(scan) + 8;
}

TEST_F(TranslationTest, KeyMessagesBecomeQueuedKeyEvents) {
    // Cleared first, since the flag is global and an earlier test's input may have set it.
    waitInputQueued = false;
    EXPECT_EQ(Send(WM_KEYDOWN, 'Q', KeyParam(0x10, false)), InputTranslation::ClientReady);
    // With no client ready, only this flag ends the wait for the queued key.
    EXPECT_TRUE(waitInputQueued);
    EXPECT_EQ(Send(WM_KEYUP, 'Q', KeyParam(0x10, false)), InputTranslation::ClientReady);
    EXPECT_EQ(TakeKeys(), (std::vector<int>{Keycode(0x10), -Keycode(0x10)}));
    EXPECT_EQ(userInputSeen, 1);
    // A key the map lacks is consumed all the same.
    EXPECT_EQ(Send(WM_KEYDOWN, 0, KeyParam(0x5F, false)), InputTranslation::ClientReady);
    EXPECT_TRUE(TakeKeys().empty());
    EXPECT_EQ(Send(WM_CHAR, 'q', 0), InputTranslation::NotInput);
}

TEST_F(TranslationTest, AltGrDropsTheFakeCtrl) {
    // Windows reports AltGr as a left Ctrl followed at once by the extended right Alt.
    PostMessageA(mainWindow, WM_KEYDOWN, VK_MENU, KeyParam(0x38, true));
    // The Alt is already waiting in the queue, so the translation can look ahead from this Ctrl
    // and recognise the pair.
    Send(WM_KEYDOWN, VK_CONTROL, KeyParam(0x1D, false));
    const std::vector<int> pressed = TakeKeys();
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_GT(pressed[0], Keycode(0x7F));  // an extended key's keycode
    MSG left{};
    // The look-ahead must also take the Alt out of the queue; if it stayed, the message loop would
    // translate the same press a second time.
    EXPECT_FALSE(PeekMessageA(&left, mainWindow, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    // The dropped Ctrl must not be remembered as held either, or a release would later be sent for
    // a key that X never saw pressed.
    EXPECT_FALSE(IsTranslatedKeyDown(0x1D, false));
    EXPECT_TRUE(IsTranslatedKeyDown(0x38, true));
    PostMessageA(mainWindow, WM_KEYUP, VK_MENU, KeyParam(0x38, true));
    Send(WM_KEYUP, VK_CONTROL, KeyParam(0x1D, false));
    // The release pair collapses in the same way, to one release of the keycode that was pressed.
    EXPECT_EQ(TakeKeys(), (std::vector<int>{-pressed[0]}));

    // A Ctrl whose next message is another key stays a Ctrl, and both arrive in order.
    PostMessageA(mainWindow, WM_KEYDOWN, 'Q', KeyParam(0x10, false));
    Send(WM_KEYDOWN, VK_CONTROL, KeyParam(0x1D, false));
    MSG next{};
    // Here the look-ahead must leave the message where it was, so the test removes and translates
    // it as the message loop would.
    ASSERT_TRUE(PeekMessageA(&next, mainWindow, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    TranslateWindowsInput(next);
    EXPECT_EQ(TakeKeys(), (std::vector<int>{Keycode(0x1D), Keycode(0x10)}));
}

TEST_F(TranslationTest, LosingTheFocusReleasesEveryHeldKey) {
    // Left and right Ctrl share the virtual key and differ in the extended flag, so both must be
    // tracked separately to get five releases.
    Send(WM_KEYDOWN, VK_CONTROL, KeyParam(0x1D, false));
    Send(WM_KEYDOWN, VK_CONTROL, KeyParam(0x1D, true));
    Send(WM_KEYDOWN, VK_SHIFT, KeyParam(0x2A, false));
    Send(WM_SYSKEYDOWN, VK_MENU, KeyParam(0x38, false));
    Send(WM_KEYDOWN, 'Q', KeyParam(0x10, false));
    const std::vector<int> pressed = TakeKeys();
    ASSERT_EQ(pressed.size(), 5u);
    ReleaseStuckModifiers();
    std::vector<int> released = TakeKeys();
    std::vector<int> expected;
    for (const int key : pressed) expected.push_back(-key);
    // The order of the releases is not part of the contract, so both lists are sorted before they
    // are compared.
    std::sort(released.begin(), released.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(released, expected);
    ReleaseStuckModifiers();  // nothing is held any more
    EXPECT_TRUE(TakeKeys().empty());
}

TEST_F(TranslationTest, AltKeyMapKeepsASideForWindows) {
    cfgAltKeyMap = 1;  // the left Alt goes to X, the right one to Windows
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_MENU, KeyParam(0x38, true)), InputTranslation::NotInput);
    // F4 follows the Alt held before it: with the right Alt it is left to Windows, and after the
    // left Alt the identical message goes to X.
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F4, KeyParam(0x3E, false)), InputTranslation::NotInput);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_MENU, KeyParam(0x38, false)), InputTranslation::ClientReady);
    EXPECT_EQ(Send(WM_SYSKEYDOWN, VK_F4, KeyParam(0x3E, false)), InputTranslation::ClientReady);
    // The left Alt and the second F4; the two messages answered with NotInput queued nothing.
    EXPECT_EQ(TakeKeys().size(), 2u);
}

TEST_F(TranslationTest, CapturedPointsLeftOfAFrameStayNegativeUntilTheRoot) {
    struct Case {
        int clientX, clientY, rootX, rootY;
    };
    // The frame's client area starts at (50, 40) in the main window, so (-20, -10) maps to (30,
    // 30). (500, 400) would give (550, 440) and is limited to the last pixel of the 400 x 300
    // screen.
    const Case cases[] = {
        {10, 20, 60, 60},      // inside the frame
        {-20, -10, 30, 30},    // dragged past the frame's left and top edges
        {-100, -100, 0, 0},    // past the root: limited to it
        {500, 400, 399, 299},  // past the root's far edges
    };
    for (const Case& c : cases) {
        // No limited result can be -1, so an output that was never written shows up.
        int x = -1;
        int y = -1;
        // MAKELPARAM keeps 16 bits of each number, so -20 travels as 0xFFEC. It has to be read
        // back as signed: as 65516 it would land on the root's right edge.
        MapPointToRoot(child, MAKELPARAM(c.clientX, c.clientY), x, y);
        EXPECT_EQ(x, c.rootX) << c.clientX;
        EXPECT_EQ(y, c.rootY) << c.clientY;
    }
}

TEST_F(TranslationTest, ButtonsCaptureTheMouseAndTimersAreAnswered) {
    // With the emulation off a press is not combined with another button, so one press and one
    // release give exactly two events.
    cfgEmulate3Buttons = 0;
    EXPECT_EQ(Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), InputTranslation::InputQueued);
    EXPECT_EQ(GetCapture(), mainWindow);
    EXPECT_EQ(Send(WM_LBUTTONUP, 0, MAKELPARAM(5, 5)), InputTranslation::InputQueued);
    // The capture must end with the release, or the main window would go on taking mouse input
    // meant for other windows.
    EXPECT_EQ(GetCapture(), nullptr);
    ProcessQueuedInput();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].u.u.type, ButtonPress);
    EXPECT_EQ(delivered[1].u.u.type, ButtonRelease);
    delivered.clear();
    cfgEmulate3Buttons = 1;

    // WM_TIMER carries the timer's id in wParam, and the id alone decides here: 2 ends the wait, 1
    // counts as queued input, and an unknown id such as 7 is left alone.
    EXPECT_EQ(Send(WM_TIMER, 2, 0), InputTranslation::WaitTimerFired);
    EXPECT_EQ(Send(WM_TIMER, 1, 0), InputTranslation::InputQueued);
    EXPECT_EQ(Send(WM_TIMER, 7, 0), InputTranslation::NotInput);
}

}  // namespace
