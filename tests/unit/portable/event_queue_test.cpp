/*
 * Drives the input event queue and the pointer layer over two 800x600 screens and checks what
 * comes out at the far end. Events enter either directly through EnqueueInputEvent or as motions
 * from MovePointerAbsolute, and stay queued until DeliverQueuedInput passes them to the device's
 * processInput, here a recorder. Sprite and screen-crossing callbacks append text to a log instead
 * of drawing. The fixture sets the clock before the queue is initialised and sets up the pointer
 * layer on both screens before a test body runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/input/devices.h"
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window_map.h"
#include "portable/pointer_layer.h"
#include "support/window_model.h"

#include <X11/X.h>

namespace {

// The recorders are free functions and captureless lambdas with no fixture to write to, so their
// results live here and SetUp has to empty them before each test.
std::vector<WireEvent> keyboardEvents;
std::vector<WireEvent> pointerEvents;
std::vector<std::string> spriteCalls;

// Copies the events out, so the tests can inspect them after delivery has returned; one call may
// bring several.
void RecordKeyboard(WireEvent* events, InputDeviceRecord&, int count) {
    keyboardEvents.insert(keyboardEvents.end(), events, events + count);
}
void RecordPointer(WireEvent* events, InputDeviceRecord&, int count) {
    pointerEvents.insert(pointerEvents.end(), events, events + count);
}

std::string ScreenName(const ScreenRecord& screen) {
    return "s" + std::to_string(screen.index);
}

// The first two entries only report success; setting and moving the sprite are what leave a trace
// in spriteCalls.
const SpriteProcedures sprite{
    [](ScreenRecord&, CursorRecord*) { return true; },
    [](ScreenRecord&, CursorRecord*) { return true; },
    [](ScreenRecord& screen, CursorRecord* cursor, int x, int y) {
        // A null cursor is logged as "none", which lets a test tell taking the sprite away from
        // showing one: "set s0 none 0,0" against "set s0 cursor 0,0".
        spriteCalls.push_back("set " + ScreenName(screen) + (cursor ? " cursor " : " none ") +
                              std::to_string(x) + "," + std::to_string(y));
    },
    [](ScreenRecord& screen, int x, int y) {
        spriteCalls.push_back("move " + ScreenName(screen) + " " + std::to_string(x) + "," +
                              std::to_string(y));
    },
};

const PointerScreenProcedures pointerScreen{
    [](ScreenRecord**, int*, int*) { return false; },
    [](ScreenRecord& screen, bool entering) {
        spriteCalls.push_back((entering ? "enter " : "leave ") + ScreenName(screen));
    },
    [](ScreenRecord& screen, int x, int y) { WarpPointerTo(screen, x, y); },
    nullptr,
    nullptr,
};

// Fields not set here stay zero. Type and detail are cut to one byte, so callers keep them within
// 0 to 255.
WireEvent Event(int type, std::uint32_t time, int detail = 0) {
    WireEvent event{};
    event.u.u.type = static_cast<BYTE>(type);
    event.u.u.detail = static_cast<BYTE>(detail);
    event.u.keyButtonPointer.time = time;
    return event;
}

class EventQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyboardEvents.clear();
        pointerEvents.clear();
        spriteCalls.clear();
        for (int i = 0; i < 2; ++i) {
            screens[i].index = i;
            screens[i].width = 800;
            screens[i].height = 600;
            screenTable.screens[static_cast<std::size_t>(i)] = &screens[i];
        }
        screenTable.screenCount = 2;
        keyboard.processInput = RecordKeyboard;
        pointer.processInput = RecordPointer;
        // Set before InitInputQueue, because the queue's start time comes from this clock and the
        // time stamp tests count from 100000.
        modelClock = 100000;
        InitInputQueue(&keyboard, &pointer);
        ++serverGeneration;
        for (ScreenRecord& screen : screens) {
            ASSERT_TRUE(InitPointerLayer(screen, sprite, pointerScreen, false));
        }
    }
    void TearDown() override {
        // The screens are members of the fixture, so they are closed while they still exist and
        // the global table then drops its pointers to them.
        for (ScreenRecord& screen : screens) screen.procs.Close(screen.index, screen);
        screenTable = {};
    }

    ScreenRecord screens[2];
    InputDeviceRecord keyboard;
    InputDeviceRecord pointer;
};

// One slot stays free, so 255 of the 300 key presses fit. They carry times 100000 to 100254, and
// the last of these shows that the later 45 were dropped rather than the oldest overwritten.
TEST_F(EventQueueTest, FullQueueDropsTheNewest) {
    for (int i = 0; i < 300; ++i) EnqueueInputEvent(Event(KeyPress, 100000 + i, 8 + i % 100));
    EXPECT_EQ(QueuedInputCount(), InputQueueSlots - 1);
    DeliverQueuedInput();
    ASSERT_EQ(keyboardEvents.size(), 255u);
    EXPECT_EQ(keyboardEvents.back().u.keyButtonPointer.time, 100254u);
    EXPECT_EQ(QueuedInputCount(), 0);
}

// Ten motions become one event holding the last position, rootX 9. The key press ends that run, so
// the motions at 100011 and 100012 merge into a new event behind it: three queued in all, with
// order against the key kept.
TEST_F(EventQueueTest, MotionsMergeUntilAnotherEventComes) {
    for (int i = 0; i < 10; ++i) {
        WireEvent motion = Event(MotionNotify, 100000 + i);
        motion.u.keyButtonPointer.rootX = static_cast<INT16>(i);
        EnqueueInputEvent(motion);
    }
    EXPECT_EQ(QueuedInputCount(), 1);
    EnqueueInputEvent(Event(KeyPress, 100010, 9));
    EnqueueInputEvent(Event(MotionNotify, 100011));
    EnqueueInputEvent(Event(MotionNotify, 100012));
    EXPECT_EQ(QueuedInputCount(), 3);
    DeliverQueuedInput();
    ASSERT_EQ(pointerEvents.size(), 2u);
    EXPECT_EQ(pointerEvents[0].u.keyButtonPointer.rootX, 9);
    EXPECT_EQ(pointerEvents[1].u.keyButtonPointer.time, 100012u);
    EXPECT_EQ(keyboardEvents.size(), 1u);
}

// The key press that ends the saver is still delivered, as is its release.
TEST_F(EventQueueTest, InputEndsTheScreenSaver) {
    screenSaverState = SaverState::On;
    EnqueueInputEvent(Event(KeyPress, 100001, 9));
    EnqueueInputEvent(Event(KeyRelease, 100002, 9));
    DeliverQueuedInput();
    EXPECT_EQ(screenSaverState, SaverState::Off);
    EXPECT_EQ(keyboardEvents.size(), 2u);
}

// A stamp 5000 before the start becomes 100000, while one 20000 before it passes through as 80000,
// so the limit for raising lies between the two. Later stamps are left as they are.
TEST_F(EventQueueTest, EventsJustBeforeTheStartAreRaisedToIt) {
    EnqueueInputEvent(Event(KeyPress, 100000 - 5000, 9));
    EnqueueInputEvent(Event(KeyPress, 100000 - 20000, 9));
    EnqueueInputEvent(Event(KeyPress, 100000 + 7, 9));
    DeliverQueuedInput();
    ASSERT_EQ(keyboardEvents.size(), 3u);
    EXPECT_EQ(keyboardEvents[0].u.keyButtonPointer.time, 100000u);
    EXPECT_EQ(keyboardEvents[1].u.keyButtonPointer.time, 80000u);
    EXPECT_EQ(keyboardEvents[2].u.keyButtonPointer.time, 100007u);
}

TEST_F(EventQueueTest, PointerMotionIsClampedZeroedAndRecorded) {
    screens[0].procs.SetCurrentCursor(screens[0], nullptr, 0, 0);
    // The right and lower edges are exclusive, so (900, 700) is held at (799, 599).
    const Box limits{0, 0, 800, 600};
    screens[0].procs.ConfineCursor(screens[0], &limits);
    const struct { int x, y, wantX, wantY; } moves[] = {{-5, 10, 0, 10}, {900, 700, 799, 599}};
    std::uint32_t time = 200;
    for (const auto& move : moves) {
        MovePointerAbsolute(move.x, move.y, ++time);
        int x = -1;
        int y = -1;
        // The position already reflects the move here, although its event is still waiting in the
        // queue.
        GetPointerPosition(x, y);
        EXPECT_EQ(x, move.wantX);
        EXPECT_EQ(y, move.wantY);
    }
    DeliverQueuedInput();
    ASSERT_EQ(pointerEvents.size(), 1u);  // the two motions merged
    WireEvent expected{};
    expected.u.u.type = MotionNotify;
    expected.u.keyButtonPointer.rootX = 799;
    expected.u.keyButtonPointer.rootY = 599;
    expected.u.keyButtonPointer.time = 202;
    // Comparing all bytes also proves that every field not set in expected is zero in the
    // delivered event.
    EXPECT_EQ(std::memcmp(&pointerEvents[0], &expected, sizeof expected), 0);

    // Two motions with one time stamp keep one history entry, the later position.
    const int before = PointerHistoryCount();
    MovePointerAbsolute(10, 10, 300);
    MovePointerAbsolute(20, 30, 300);
    EXPECT_EQ(PointerHistoryCount(), before + 1);
    EXPECT_EQ(PointerHistoryNewest().x, 20);
    EXPECT_EQ(PointerHistoryNewest().y, 30);
    MovePointerAbsolute(20, 30, 301);  // unchanged: nothing at all
    EXPECT_EQ(PointerHistoryCount(), before + 1);
}

// The log fixes the order of a crossing: the old screen loses its sprite and is left before the
// new one is entered and shows the cursor.
TEST_F(EventQueueTest, CursorOnAnotherScreenCrossesBoth) {
    CursorRecord cursor;
    screens[0].procs.SetCurrentCursor(screens[0], &cursor, 0, 0);
    screens[1].procs.SetCurrentCursor(screens[1], &cursor, 0, 0);
    EXPECT_EQ(spriteCalls,
              (std::vector<std::string>{"enter s0", "set s0 cursor 0,0", "set s0 none 0,0",
                                        "leave s0", "enter s1", "set s1 cursor 0,0"}));
    spriteCalls.clear();
    screens[1].procs.MoveCursorTo(screens[1], 5, 6, false);  // a warp without events
    EXPECT_EQ(spriteCalls, (std::vector<std::string>{"move s1 5,6"}));
    EXPECT_EQ(QueuedInputCount(), 0);

    // Events queued for another screen than the one being delivered move the pointer
    // there and are not delivered themselves.
    SwitchInputQueueScreen(screens[1], false);
    EnqueueInputEvent(Event(KeyPress, 100001, 9));
    DeliverQueuedInput();
    EXPECT_TRUE(keyboardEvents.empty());
}

}  // namespace
