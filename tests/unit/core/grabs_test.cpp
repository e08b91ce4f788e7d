#include <string>
#include <vector>

#include "core/client_lifecycle.h"
#include "input_model.h"

namespace {

constexpr std::uint32_t PointerEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

// root > 1 (10,10 100x100) > 2 (20,20 40x40 on the screen); 3 (120,10 50x50) beside 1.
class GrabsTest : public InputModelTest {
protected:
    void SetUp() override {
        Make(1, 0, {10, 10, 100, 100, 0}, PointerEvents);
        Make(2, 1, {10, 10, 40, 40, 0}, PointerEvents);
        Make(3, 0, {120, 10, 50, 50, 0}, PointerEvents);
        Move(30, 30);
        ASSERT_EQ(WindowUnderPointer(), W(2));
        model.ClearRecords();
    }
    std::vector<int> Types(TestClient& who) {
        std::vector<int> types;
        for (const Seen& seen : EventsOf(who, {MotionNotify, ButtonPress, ButtonRelease})) {
            types.push_back(seen.type);
        }
        return types;
    }
    bool PointerFrozen() {
        return inputDevices.pointer->processInput != inputDevices.pointer->realInput;
    }
};

TEST_F(GrabsTest, SynchronousGrabHoldsEventsUntilAllowEvents) {
    struct Step {
        int mode;
        std::vector<int> out;  // the event types that must come out
    };
    struct Row {
        std::string name;
        int keyboardMode;
        std::vector<Step> steps;
    };
    const std::vector<Row> table = {
        // The held motions come out merged into one, then the button.
        {"AsyncPointer",
         GrabModeAsync,
         {{AsyncPointer, {MotionNotify, ButtonPress, ButtonRelease}}}},
        // Each delivered button freezes the pointer again; motions do not.
        {"SyncPointer",
         GrabModeAsync,
         {{SyncPointer, {MotionNotify, ButtonPress}},
          {SyncPointer, {ButtonRelease}},
          {AsyncPointer, {}}}},
        // Without a frozen event there is nothing to replay.
        {"ReplayPointer",
         GrabModeAsync,
         {{ReplayPointer, {}}, {AsyncPointer, {MotionNotify, ButtonPress, ButtonRelease}}}},
        // The keyboard's freeze comes from the pointer grab: AsyncBoth thaws both.
        {"AsyncBoth", GrabModeSync, {{AsyncBoth, {MotionNotify, ButtonPress, ButtonRelease}}}},
        // AsyncKeyboard lets the keyboard go; the pointer stays frozen by its own grab.
        {"AsyncKeyboard",
         GrabModeSync,
         {{AsyncKeyboard, {}},
          {AsyncBoth, {}},
          {AsyncPointer, {MotionNotify, ButtonPress, ButtonRelease}}}},
        {"SyncBoth",
         GrabModeSync,
         {{SyncBoth, {MotionNotify, ButtonPress}}, {AsyncBoth, {ButtonRelease}}}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(GrabPointerStatus(client, 1, GrabModeSync, row.keyboardMode), GrabSuccess);
        EXPECT_TRUE(PointerFrozen());
        Move(35, 35);
        Move(40, 40);
        Press(1);
        Release(1);
        EXPECT_TRUE(Types(client).empty());
        for (const Step& step : row.steps) {
            ASSERT_EQ(AllowEvents(client, step.mode), XError::NoError);
            EXPECT_EQ(Types(client), step.out) << "after mode " << step.mode;
        }
        EXPECT_FALSE(PointerFrozen());
        ReleaseClientGrabs(client.record());
        Move(30, 30);
        model.ClearRecords();
    }
    EXPECT_EQ(AllowEvents(client, 8), XError::Value);
}

TEST_F(GrabsTest, StatusesOfGrabPointer) {
    ASSERT_EQ(GrabPointerStatus(client, 1, GrabModeSync, GrabModeSync), GrabSuccess);
    EXPECT_EQ(GrabPointerStatus(other, 1, GrabModeAsync), AlreadyGrabbed);
    ReleaseClientGrabs(client.record());
    ASSERT_EQ(GrabPointerStatus(client, 1, GrabModeAsync, GrabModeSync), GrabSuccess);
    // The keyboard is held by the client's grab: another client's keyboard grab fails.
    xGrabKeyboardReq keyboard{};
    keyboard.reqType = X_GrabKeyboard;
    keyboard.grabWindow = Id(1);
    keyboard.pointerMode = keyboard.keyboardMode = GrabModeAsync;
    ASSERT_EQ(other.Run(HandleGrabKeyboard, keyboard), XError::NoError);
    EXPECT_EQ(ReplyStatus(other), GrabFrozen);
    ReleaseClientGrabs(client.record());
    ASSERT_EQ(UnmapRequestOf(client, Id(3)), XError::NoError);
    EXPECT_EQ(GrabPointerStatus(client, 3, GrabModeAsync), GrabNotViewable);
    // A time later than the server's is refused.
    xGrabPointerReq late{};
    late.reqType = X_GrabPointer;
    late.grabWindow = Id(1);
    late.pointerMode = late.keyboardMode = GrabModeAsync;
    late.time = currentServerTime.milliseconds + 5000;
    ASSERT_EQ(client.Run(HandleGrabPointer, late), XError::NoError);
    EXPECT_EQ(ReplyStatus(client), GrabInvalidTime);
    late.eventMask = KeyPressMask;
    EXPECT_EQ(client.Run(HandleGrabPointer, late), XError::Value);
}

TEST_F(GrabsTest, ReplayPointerGivesThePressToTheWindowBelow) {
    ASSERT_EQ(GrabButton(client, 1, Button1, AnyModifier, GrabModeSync), XError::NoError);
    Press(1);
    EXPECT_EQ(EventsOf(client, {ButtonPress}), (std::vector<Seen>{{ButtonPress, 1, 1}}));
    EXPECT_TRUE(PointerFrozen());
    ASSERT_EQ(AllowEvents(client, ReplayPointer), XError::NoError);
    EXPECT_FALSE(PointerFrozen());
    // No passive grab below 1: the selecting window gets it, with an automatic grab.
    EXPECT_EQ(EventsOf(client, {ButtonPress}), (std::vector<Seen>{{ButtonPress, 1, 2}}));
    EXPECT_TRUE(IsPointerGrabbed());
    Release(1);
    EXPECT_EQ(EventsOf(client, {ButtonRelease}), (std::vector<Seen>{{ButtonRelease, 1, 2}}));
    EXPECT_FALSE(IsPointerGrabbed());
}

TEST_F(GrabsTest, PassiveGrabsActivateOnTheirButtonOrKeyAndModifiers) {
    struct Row {
        bool key;  // a key grab, else a button grab
        int detail;
        int modifiers;
        std::vector<int> held;  // keys held before the press
        int pressed;
        bool activates;
    };
    const std::vector<Row> table = {
        {false, Button1, 0, {}, 1, true},
        {false, Button1, ShiftMask, {}, 1, false},
        {false, Button1, ShiftMask, {ShiftKey}, 1, true},
        {false, Button1, AnyModifier, {ShiftKey, AltKey}, 1, true},
        {false, AnyButton, Mod1Mask, {AltKey}, 3, true},
        {false, Button1, AnyModifier, {}, 2, false},
        {true, LetterKey, 0, {}, LetterKey, true},
        {true, LetterKey, Mod1Mask, {}, LetterKey, false},
        {true, AnyKey, ShiftMask, {ShiftKey}, LetterKey, true},
        {true, ShiftKey, ShiftMask, {}, ShiftKey, false},  // Shift's own press lacks Shift
        {true, ShiftKey, 0, {}, ShiftKey, true},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(::testing::Message() << "detail " << row.detail << " modifiers "
                                          << row.modifiers << " pressed " << row.pressed);
        if (row.key) {
            ASSERT_EQ(GrabKey(client, 1, row.detail, row.modifiers), XError::NoError);
        } else {
            ASSERT_EQ(GrabButton(client, 1, row.detail, row.modifiers, GrabModeAsync),
                      XError::NoError);
        }
        for (const int key : row.held) KeyDown(key);
        InputDeviceRecord& device = row.key ? *inputDevices.keyboard : *inputDevices.pointer;
        if (row.key) {
            KeyDown(row.pressed);
        } else {
            Press(row.pressed);
        }
        // Window 1 holds the passive grabs; an automatic grab would be on window 2.
        EXPECT_EQ(device.grab && device.grab->window == W(1), row.activates);
        // The release of what activated it ends the grab.
        if (row.key) {
            KeyUp(row.pressed);
        } else {
            Release(row.pressed);
        }
        EXPECT_EQ(device.grab, nullptr);
        for (const int key : row.held) KeyUp(key);
        ReleaseClientGrabs(client.record());
        xUngrabButtonReq ungrab{};
        ungrab.reqType = row.key ? X_UngrabKey : X_UngrabButton;
        ungrab.button = AnyButton;
        ungrab.grabWindow = Id(1);
        ungrab.modifiers = AnyModifier;
        ASSERT_EQ(client.Run(row.key ? HandleUngrabKey : HandleUngrabButton, ungrab),
                  XError::NoError);
        EXPECT_EQ(W(1)->optional ? W(1)->optional->passiveGrabs : nullptr, nullptr);
    }
}

TEST_F(GrabsTest, ASecondButtonDoesNotActivateAPassiveGrab) {
    ASSERT_EQ(GrabButton(client, 1, Button3, AnyModifier, GrabModeAsync), XError::NoError);
    for (const int n : {1, 2}) {
        ASSERT_EQ(ChangeAttributesRequest(client, Id(n), {{EventMaskBit, PointerMotionMask}}),
                  XError::NoError);
    }
    Press(1);  // nobody selects it: no automatic grab either
    EXPECT_FALSE(IsPointerGrabbed());
    Press(3);
    EXPECT_FALSE(IsPointerGrabbed());
}

TEST_F(GrabsTest, PartialUngrabKeepsTheRestAndConflictsAreRefused) {
    ASSERT_EQ(GrabKey(client, 1, AnyKey, AnyModifier), XError::NoError);
    xUngrabKeyReq ungrab{};
    ungrab.reqType = X_UngrabKey;
    ungrab.key = LetterKey;
    ungrab.grabWindow = Id(1);
    ungrab.modifiers = ControlMask;
    ASSERT_EQ(client.Run(HandleUngrabKey, ungrab), XError::NoError);
    // What another client may now grab on the same window is what the first let go of.
    const struct {
        int key;
        int modifiers;
        XError result;
    } rows[] = {
        {LetterKey, ControlMask, XError::NoError},
        {LetterKey, 0, XError::Access},
        {LetterKey + 1, ControlMask, XError::Access},
        {AnyKey, ControlMask, XError::Access},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GrabKey(other, 1, row.key, row.modifiers), row.result)
            << row.key << " " << row.modifiers;
    }
    // Button grabs of two clients: AnyButton then button 1 conflict.
    ASSERT_EQ(GrabButton(client, 2, AnyButton, 0, GrabModeAsync), XError::NoError);
    EXPECT_EQ(GrabButton(other, 2, Button1, 0, GrabModeAsync), XError::Access);
    EXPECT_EQ(GrabKey(client, 1, 3, 0), XError::Value);  // below the keycode range
}

TEST_F(GrabsTest, AGrabEndsWithItsClientOrItsWindow) {
    ASSERT_EQ(GrabPointerStatus(client, 1, GrabModeSync, GrabModeSync), GrabSuccess);
    Press(1);
    ReleaseClientGrabs(client.record());
    EXPECT_FALSE(IsPointerGrabbed());
    EXPECT_FALSE(PointerFrozen());
    EXPECT_EQ(inputDevices.keyboard->processInput, inputDevices.keyboard->realInput);
    Release(1);
    model.ClearRecords();

    ASSERT_EQ(GrabPointerStatus(client, 3, GrabModeSync, GrabModeSync), GrabSuccess);
    xGrabKeyboardReq keyboard{};
    keyboard.reqType = X_GrabKeyboard;
    keyboard.grabWindow = Id(3);
    keyboard.pointerMode = keyboard.keyboardMode = GrabModeAsync;
    ASSERT_EQ(client.Run(HandleGrabKeyboard, keyboard), XError::NoError);
    ASSERT_NE(inputDevices.keyboard->grab, nullptr);
    ASSERT_EQ(DestroyRequestOf(client, Id(3)), XError::NoError);
    EXPECT_FALSE(IsPointerGrabbed());
    EXPECT_EQ(inputDevices.keyboard->grab, nullptr);
    EXPECT_FALSE(PointerFrozen());
}

TEST_F(GrabsTest, ClosingAClientEndsItsGrabs) {
    // Another client's window with a passive grab, and a synchronous grab of the pointer.
    ASSERT_EQ(CreateWindowRequest(other, Id(1, &other), Id(1), {0, 0, 10, 10, 0}), XError::NoError);
    ASSERT_EQ(GrabButton(other, 2, Button2, AnyModifier, GrabModeAsync), XError::NoError);
    ASSERT_EQ(GrabPointerStatus(other, 1, GrabModeSync, GrabModeSync), GrabSuccess);
    ASSERT_TRUE(PointerFrozen());
    other.record().closeDownMode = static_cast<CloseDownMode>(RetainPermanent);  // kept
    CloseClient(other.record());
    EXPECT_FALSE(IsPointerGrabbed());
    EXPECT_FALSE(PointerFrozen());
    // The passive grab went with the client even though its resources are kept.
    EXPECT_EQ(W(2)->optional ? W(2)->optional->passiveGrabs : nullptr, nullptr);
    Press(2);
    EXPECT_EQ(EventsOf(client, {ButtonPress}), (std::vector<Seen>{{ButtonPress, 2, 2}}));
    Release(2);
}

TEST_F(GrabsTest, ADestroyedConfineToWindowStopsThePassiveGrab) {
    Make(4, 0, {120, 80, 20, 20, 0}, 0);
    ASSERT_EQ(GrabButton(client, 1, Button1, AnyModifier, GrabModeAsync, Id(4)), XError::NoError);
    // Unmapped and mapped again, the window still confines.
    ASSERT_EQ(UnmapRequestOf(client, Id(4)), XError::NoError);
    ASSERT_EQ(MapRequestOf(client, Id(4)), XError::NoError);
    Press(1);
    ASSERT_TRUE(IsPointerGrabbed());
    EXPECT_EQ(ActivePointerGrab()->window, W(1));
    Release(1);
    Move(30, 30);
    model.ClearRecords();
    ASSERT_EQ(DestroyRequestOf(client, Id(4)), XError::NoError);
    Press(1);
    // The grab no longer activates; the press goes to the selecting window instead.
    EXPECT_EQ(EventsOf(client, {ButtonPress}), (std::vector<Seen>{{ButtonPress, 1, 2}}));
    ASSERT_TRUE(IsPointerGrabbed());
    EXPECT_EQ(ActivePointerGrab()->window, W(2));  // the automatic grab
    Release(1);
    // The window's own grabs go with it.
    ASSERT_EQ(DestroyRequestOf(client, Id(1)), XError::NoError);
}

TEST_F(GrabsTest, EventTimesFollowTheServerTime) {
    currentServerTime = {0, 100000};
    WireEvent event{};
    event.u.keyButtonPointer.time = 98000;  // 2 s behind: raised
    NoticeEventTime(event);
    EXPECT_EQ(event.u.keyButtonPointer.time, 100000u);
    EXPECT_EQ(currentServerTime.months, 0u);
    event.u.keyButtonPointer.time = 1000;  // far behind: the clock wrapped
    currentServerTime = {0, 700000};
    NoticeEventTime(event);
    EXPECT_EQ(currentServerTime.months, 1u);
    EXPECT_EQ(currentServerTime.milliseconds, 1000u);
}

}  // namespace
