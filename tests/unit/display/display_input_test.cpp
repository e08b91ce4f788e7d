/*
 * Feeds button messages through three-button emulation, and X cursors through their conversion to
 * Windows cursors, then compares what comes out. Button messages enter by EnqueueButtonMessage,
 * wait in the input queue and reach the Record callback when TakeButtons delivers them; PumpFor
 * runs the message loop so that the emulation's timer can fire. For cursors, TestCursor builds X
 * source and mask rows, the display code realizes a handle, and CursorPixels reads that handle's
 * bits back through GDI. Settings, main window and delivered events are globals, so the fixture
 * sets them before a test and settles pending buttons after it.
 */
#include <gtest/gtest.h>

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include <cstring>
#include <vector>

#include "core/cursor.h"
#include "core/input/devices.h"
#include "core/screen.h"
#include "display/cursors.h"
#include "display/display_peers.h"
#include "display/input_devices.h"
#include "portable/pointer_layer.h"

#include <X11/X.h>

namespace {

std::vector<WireEvent> delivered;

void Record(WireEvent* events, InputDeviceRecord&, int count) {
    delivered.insert(delivered.end(), events, events + count);
}

/// The buttons that reached the pointer since the last call, as +n for a press of n and
/// -n for a release.
std::vector<int> TakeButtons() {
    // Events sit in the queue until this call hands them to the devices' processInput, which is
    // Record; without it the list would be empty however many buttons were sent.
    DeliverQueuedInput();
    std::vector<int> buttons;
    for (const WireEvent& event : delivered) {
        if (event.u.u.type == ButtonPress) buttons.push_back(event.u.u.detail);
        if (event.u.u.type == ButtonRelease) buttons.push_back(-event.u.u.detail);
    }
    delivered.clear();
    return buttons;
}

/// Runs the main window's messages for `milliseconds`, flushing on the button timer as
/// the input translation does.
void PumpFor(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // GetTickCount wraps after about 49.7 days; the unsigned difference stays right across the
    // wrap, where comparing with start + milliseconds would not.
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // The window is a STATIC control, whose procedure knows nothing of this timer, so its
            // message is acted on here instead of being dispatched.
            if (message.message == WM_TIMER && message.wParam == ButtonTimerId) {
                FlushPendingButtons();
            } else {
                DispatchMessageA(&message);
            }
        }
        Sleep(5);
    }
}

class EmulationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow = CreateWindowExA(0, "STATIC", "emulation", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(mainWindow, nullptr);
        keyboard.processInput = Record;
        pointer.processInput = Record;
        InitInputQueue(&keyboard, &pointer);
        delivered.clear();
        cfgEmulate3Buttons = 1;
        cfgButtonInterval = 100;
    }
    void TearDown() override {
        // A press still held back belongs to state outside the fixture. Flushing it and then
        // draining the queue keeps it from showing up in the next test; both come before the
        // window goes.
        FlushPendingButtons();
        TakeButtons();
        DestroyWindow(mainWindow);
        mainWindow = nullptr;
    }

    InputDeviceRecord keyboard;
    InputDeviceRecord pointer;
};

TEST_F(EmulationTest, OuterButtonWaitsForTheInterval) {
    EnqueueButtonMessage(1, 1, 0, 0);
    EXPECT_TRUE(TakeButtons().empty());
    EnqueueButtonMessage(1, -1, 0, 0);  // released early: both at the release
    EXPECT_EQ(TakeButtons(), (std::vector<int>{1, -1}));

    EnqueueButtonMessage(3, 1, 0, 0);
    PumpFor(30);
    EXPECT_TRUE(TakeButtons().empty());
    PumpFor(300);  // held past the interval: the press comes with the timer
    EXPECT_EQ(TakeButtons(), (std::vector<int>{3}));
    EnqueueButtonMessage(3, -1, 0, 0);
    EXPECT_EQ(TakeButtons(), (std::vector<int>{-3}));
}

TEST_F(EmulationTest, BothOuterButtonsMakeTheMiddleOne) {
    EnqueueButtonMessage(1, 1, 0, 0);
    EnqueueButtonMessage(3, 1, 0, 0);
    EXPECT_EQ(TakeButtons(), (std::vector<int>{2}));
    // Letting go of one of the pair sends nothing, even after twice the interval; the release of 2
    // comes once the other button is up too.
    EnqueueButtonMessage(1, -1, 0, 0);
    PumpFor(200);
    EXPECT_TRUE(TakeButtons().empty());
    EnqueueButtonMessage(3, -1, 0, 0);
    EXPECT_EQ(TakeButtons(), (std::vector<int>{-2}));
}

TEST_F(EmulationTest, RealMiddleButtonIsSentWholeAndWithoutEmulationAllAre) {
    EnqueueButtonMessage(2, 1, 0, 0);
    EnqueueButtonMessage(2, -1, 0, 0);
    EXPECT_EQ(TakeButtons(), (std::vector<int>{2, -2}));

    cfgEmulate3Buttons = 0;
    EnqueueButtonMessage(1, 1, 0, 0);
    EnqueueButtonMessage(3, 1, 0, 0);
    EnqueueButtonMessage(3, -1, 0, 0);
    EXPECT_EQ(TakeButtons(), (std::vector<int>{1, 3, -3}));
}

/// A cursor of the given size whose source and mask rows come from the functions.
struct TestCursor {
    CursorRecord cursor;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> mask;

    TestCursor(int width, int height, int hotX, int hotY, bool (*shown)(int x, int y),
               bool (*black)(int x, int y)) {
        const auto bytes = static_cast<std::size_t>(CursorImageBytes(width, height));
        source.assign(bytes, 0);
        mask.assign(bytes, 0);
        // Rows are padded to 32 bits: a width of 16 gives 4 bytes, 33 would give 8. Within a row
        // the leftmost pixel is the high bit, so x = 10 is 0x20 of byte 1.
        const int row = (width + 31) / 32 * 4;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const auto at = static_cast<std::size_t>(y * row + x / 8);
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                if (shown(x, y)) mask[at] |= bit;
                if (black(x, y)) source[at] |= bit;
            }
        }
        cursor.ownBits = {source.data(),
                          mask.data(),
                          static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height),
                          static_cast<std::uint16_t>(hotX),
                          static_cast<std::uint16_t>(hotY),
                          -1,
                          {}};
        // The record points at its own ownBits, which point into the two vectors, so a TestCursor
        // has to stay where it was built; a copy would still refer to the original.
        cursor.bits = &cursor.ownBits;
    }
};

/// The AND and XOR bits of a monochrome Windows cursor at (x, y).
struct CursorPixels {
    int width = 0;
    int height = 0;
    POINT hot{};
    std::vector<std::uint8_t> bits;  // the AND plane above the XOR plane
    int stride = 0;

    explicit CursorPixels(HCURSOR cursor) {
        ICONINFO info{};
        EXPECT_TRUE(GetIconInfo(cursor, &info));
        hot = {static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
        BITMAP bitmap{};
        GetObjectA(info.hbmMask, sizeof bitmap, &bitmap);
        width = bitmap.bmWidth;
        // For a cursor without a colour bitmap, hbmMask is twice the cursor's height: a 32x32
        // cursor gives 64 rows, AND in 0 to 31 and XOR in 32 to 63.
        height = bitmap.bmHeight / 2;
        stride = bitmap.bmWidthBytes;
        bits.resize(static_cast<std::size_t>(stride * bitmap.bmHeight));
        GetBitmapBits(info.hbmMask, static_cast<LONG>(bits.size()), bits.data());
        // GetIconInfo makes new bitmaps that the caller owns, so they are deleted here or each
        // reading would leak them.
        DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    bool Bit(int x, int y) const {
        return (bits[static_cast<std::size_t>(y * stride + x / 8)] >> (7 - x % 8)) & 1;
    }
    bool And(int x, int y) const { return Bit(x, y); }
    bool Xor(int x, int y) const { return Bit(x, y + height); }
};

TEST(Cursors, SmallCursorKeepsItsHotSpotAtTheTopLeft) {
    const int cx = GetSystemMetrics(SM_CXCURSOR);
    const int cy = GetSystemMetrics(SM_CYCURSOR);
    ASSERT_GE(cx, 32);
    // Left half black, right half white, the bottom row not shown.
    TestCursor image(
        16, 16, 3, 7, [](int, int y) { return y < 15; }, [](int x, int) { return x < 8; });
    ScreenRecord screen;
    ASSERT_TRUE(GdiRealizeCursor(screen, &image.cursor));
    const auto handle = static_cast<HCURSOR>(image.cursor.deviceData[0]);
    ASSERT_NE(handle, nullptr);
    const CursorPixels pixels(handle);
    // The Windows cursor has the system's size although the X cursor is 16x16; the image sits at
    // the top left and the rest is filled with AND 1, XOR 0, which leaves the screen as it is.
    EXPECT_EQ(pixels.width, cx);
    EXPECT_EQ(pixels.height, cy);
    EXPECT_EQ(pixels.hot.x, 3);
    EXPECT_EQ(pixels.hot.y, 7);
    const struct {
        int x, y;
        bool andBit, xorBit;
    } expected[] = {
        {0, 0, false, false},  // black
        {12, 3, false, true},  // white
        {5, 15, true, false},  // not shown
        {20, 4, true, false},  // outside the image: transparent
        {4, cy - 1, true, false},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(pixels.And(e.x, e.y), e.andBit) << e.x << "," << e.y;
        EXPECT_EQ(pixels.Xor(e.x, e.y), e.xorBit) << e.x << "," << e.y;
    }

    // The handle that the windows show is forgotten with the cursor.
    GdiSetCursor(screen, &image.cursor, 0, 0);
    EXPECT_EQ(currentCursorHandle, handle);
    ASSERT_TRUE(GdiUnrealizeCursor(screen, &image.cursor));
    EXPECT_EQ(image.cursor.deviceData[0], nullptr);
    EXPECT_EQ(currentCursorHandle, LoadCursor(nullptr, IDC_ARROW));
}

TEST(Cursors, LargeCursorShrinksWithItsHotSpot) {
    const int cx = GetSystemMetrics(SM_CXCURSOR);
    const int cy = GetSystemMetrics(SM_CYCURSOR);
    TestCursor image(
        2 * cx, 2 * cy, 2 * cx - 1, 10, [](int, int) { return true; },
        [](int, int) { return true; });
    ScreenRecord screen;
    ASSERT_TRUE(GdiRealizeCursor(screen, &image.cursor));
    const auto handle = static_cast<HCURSOR>(image.cursor.deviceData[0]);
    const CursorPixels pixels(handle);
    // An image twice the system size is halved, and the hot spot with it, rounding down: for cx =
    // 32 the x of 63 becomes 31, and the y of 10 becomes 5.
    EXPECT_EQ(pixels.hot.x, cx - 1);
    EXPECT_EQ(pixels.hot.y, 5);
    EXPECT_FALSE(pixels.And(cx - 1, cy - 1));  // all black, to the far corner
    EXPECT_FALSE(pixels.Xor(cx - 1, cy - 1));
    GdiUnrealizeCursor(screen, &image.cursor);
}

}  // namespace
