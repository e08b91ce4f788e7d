/*
 * Runs the keyboard, pointer, bell and motion-history request handlers, and the key and button
 * event paths, against a core keyboard and a core pointer built afresh for each test. Requests go
 * through the test client straight to a handler, while events go through the device's own
 * processInput. Results are read from the device class records, the bytes queued for the client
 * and the client's errorValue. Taking the output also empties it, so exact byte counts hold only
 * after earlier output has been taken. The device table, client table and server time are globals,
 * so a test must put back what it changes there.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/client.h"
#include "core/input/devices.h"
#include "core/server_time.h"
#include "core/window.h"
#include "input_doubles.h"
#include "support/host_heap.h"
#include "support/host_log.h"
#include "support/test_client.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

namespace {

// A small keyboard: keycodes 8 to 15, two keysyms each; 9 is Shift, 10 is Lock.
constexpr std::uint8_t ShiftKey = 9;
constexpr std::uint8_t LockKey = 10;
// With two keysyms per keycode, keycode 12 has its row at (12 - 8) * 2 = 8 in the table below,
// which holds XK_a and XK_A.
constexpr std::uint8_t LetterKey = 12;

// RecordBell is a plain function with nowhere of its own to keep results, so the volumes are
// collected here in the order of the rings. SetUp empties the list for the next test.
std::vector<int> bellVolumes;

void RecordBell(int volume, InputDeviceRecord&, const KeyboardControls&, int) {
    bellVolumes.push_back(volume);
}

// Only Initialise does work. Other requests answer NoError, so the device can be started and
// closed with no hardware behind it. A key class that could not be made is reported as Alloc.
XError KeyboardControl(InputDeviceRecord& device, DeviceRequest request) {
    if (request != DeviceRequest::Initialise) return XError::NoError;
    // The sixteen entries are keycodes 8 to 15 times two; the row of keycode k begins at (k - 8) *
    // 2, so Shift, 9, is at index 2. The range and width passed to InitKeyboardDevice must change
    // together with this table.
    static const std::array<std::uint32_t, 16> keysyms = {
        XK_Escape, 0,    XK_Shift_L, 0,    XK_Caps_Lock, 0,    XK_1, XK_exclam,
        XK_a,      XK_A, XK_b,       XK_B, XK_c,         XK_C, XK_d, XK_D};
    // Indexed by keycode, with a modifier mask as the value; 256 entries cover each value of a
    // one-byte keycode. Shift and Lock get one key each, so the modifier map starts one key wide.
    std::array<std::uint8_t, 256> modifiers{};
    modifiers[ShiftKey] = ShiftMask;
    modifiers[LockKey] = LockMask;
    return InitKeyboardDevice(device, {keysyms, 8, 15, 2}, modifiers, RecordBell, nullptr)
               ? XError::NoError
               : XError::Alloc;
}

XError PointerControl(InputDeviceRecord& device, DeviceRequest request) {
    if (request != DeviceRequest::Initialise) return XError::NoError;
    // Buttons are numbered from 1, so entry 0 is only a filler and buttons 1 to 3 start out mapped
    // to themselves.
    const std::uint8_t map[4] = {0, 1, 2, 3};
    return InitPointerDevice(device, map, 3, nullptr, nullptr, 0) ? XError::NoError : XError::Alloc;
}

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInputDeviceTable();
        inputDoubles = {};
        bellVolumes.clear();
        // CreateInputDevice returns null once the table is full, so this dereference relies on the
        // reset above.
        SetCoreKeyboard(*CreateInputDevice(KeyboardControl, true));
        SetCorePointer(*CreateInputDevice(PointerControl, true));
        // Keys() and Buttons() dereference class records that exist only after the control
        // functions have initialised the devices. A failure here skips the test body instead of
        // letting it run into a null pointer.
        ASSERT_EQ(StartInputDevices(), XError::NoError);
        allClients[1] = &client.record();
        clientSlotCount = 2;
    }
    void TearDown() override {
        // The record belongs to the client member, which is destroyed after TearDown, so the table
        // must not go on pointing at it.
        allClients[1] = nullptr;
        clientSlotCount = 0;
        CloseAllInputDevices();
        EXPECT_EQ(inputDevices.on, nullptr);
    }

    KeyClassRecord& Keys() { return *inputDevices.keyboard->key; }
    ButtonClassRecord& Buttons() { return *inputDevices.pointer->button; }

    // Sends one event the way the display layer would, through whatever handler the device has
    // installed. Fields other than the type and the keycode stay zero.
    void Key(int type, int keycode) {
        WireEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(keycode);
        InputDeviceRecord& keyboard = *inputDevices.keyboard;
        keyboard.processInput(&event, keyboard, 1);
    }
    void Button(int type, int button) {
        WireEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(button);
        InputDeviceRecord& pointer = *inputDevices.pointer;
        pointer.processInput(&event, pointer, 1);
    }

    // The keycodes are eight rows of `width` entries, in the order Shift, Lock, Control, Mod1 to
    // Mod5, with 0 for an empty place. A vector that is not 8 * width long gives a Length error.
    XError SetModifiers(int width, std::vector<std::uint8_t> keycodes) {
        xSetModifierMappingReq request{};
        request.reqType = X_SetModifierMapping;
        request.numKeyPerModifier = static_cast<CARD8>(width);
        return client.Run(HandleSetModifierMapping, request, keycodes);
    }

    /// The reply of the last request and the events before it, split.
    struct Output {
        std::vector<std::uint8_t> events;
        std::vector<std::uint8_t> reply;
    };
    // Events are 32 bytes long and their type codes start at 2, so stepping by 32 until a first
    // byte of X_Reply finds the reply. After a successful mapping change, 64 bytes split into a
    // 32-byte MappingNotify and a 32-byte reply. Without a reply the second part is empty, and
    // callers must not index it.
    Output TakeOutput() {
        auto bytes = client.TakeOutput();
        Output output;
        std::size_t at = 0;
        while (at < bytes.size() && bytes[at] != X_Reply) at += 32;
        output.events.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        output.reply.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
        return output;
    }

    TestClient client;
};

TEST_F(DevicesTest, KeyClassStartsFromTheGivenMap) {
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    KeycodeRange(minimum, maximum);
    EXPECT_EQ(minimum, 8);
    EXPECT_EQ(maximum, 15);
    EXPECT_EQ(Keys().maxKeysPerModifier, 1);
    // The map is one key wide here, so the index is the modifier itself: row 0 is Shift and row 1
    // is Lock.
    EXPECT_EQ(Keys().modifierKeyMap[0], ShiftKey);
    EXPECT_EQ(Keys().modifierKeyMap[1], LockKey);
    EXPECT_EQ(inputDevices.keyboard->focus->kind, FocusKind::FollowPointer);
    EXPECT_EQ(inputDevices.keyboard->keyboardFeedback->controls.bellPercent, 50);
    EXPECT_EQ(inputDevices.pointer->valuator->axes.size(), 2u);
}

TEST_F(DevicesTest, KeyboardAndPointerMappingRequests) {
    xGetKeyboardMappingReq get{};
    get.reqType = X_GetKeyboardMapping;
    get.firstKeyCode = 15;  // exactly the last keycode
    get.count = 1;
    ASSERT_EQ(client.Run(HandleGetKeyboardMapping, get), XError::NoError);
    auto reply = client.TakeOutput();
    // A 32-byte header and one keycode's two keysyms of 4 bytes each make 40; the length field
    // counts only the tail, in 4-byte units, hence 2.
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(reply[1], 2);
    EXPECT_EQ(LoadAt<CARD32>(reply, 4), 2u);
    EXPECT_EQ(LoadAt<CARD32>(reply, 32), XK_d);
    EXPECT_EQ(LoadAt<CARD32>(reply, 36), XK_D);

    // The bad value names the field at fault. 7 and 16 lie outside 8 to 15, so the first keycode
    // is reported; 15 is valid, but two keycodes from there would reach 16, so the count is
    // reported.
    const struct {
        int first, count;
        std::uint32_t value;
    } bad[] = {{7, 1, 7}, {16, 1, 16}, {15, 2, 2}};
    for (const auto& c : bad) {
        get.firstKeyCode = static_cast<KeyCode>(c.first);
        get.count = static_cast<CARD8>(c.count);
        EXPECT_EQ(client.Run(HandleGetKeyboardMapping, get), XError::Value) << c.first;
        EXPECT_EQ(client.record().errorValue, c.value);
    }

    // Three keysyms for keycode 12 widen every row; the others get NoSymbol.
    xChangeKeyboardMappingReq change{};
    change.reqType = X_ChangeKeyboardMapping;
    change.keyCodes = 1;
    change.firstKeyCode = LetterKey;
    change.keySymsPerKeyCode = 3;
    const std::uint32_t keysyms[3] = {XK_q, XK_Q, XK_at};
    ASSERT_EQ(client.Run(HandleChangeKeyboardMapping, change,
                         {reinterpret_cast<const std::uint8_t*>(keysyms), sizeof keysyms}),
              XError::NoError);
    // The change has no reply, so the notify event is the whole output. Bytes 4, 5 and 6 are the
    // kind of mapping, the first keycode and the number of keycodes.
    const auto notify = client.TakeOutput();
    ASSERT_EQ(notify.size(), 32u);
    EXPECT_EQ(notify[0], MappingNotify);
    EXPECT_EQ(notify[4], MappingKeyboard);
    EXPECT_EQ(notify[5], LetterKey);
    EXPECT_EQ(notify[6], 1);
    const KeySymbols& symbols = Keys().symbols;
    EXPECT_EQ(symbols.keysymsPerKeycode, 3);
    // Rows are now three wide, so the new third keysym of keycode 12 is at (12 - 8) * 3 + 2 = 14.
    EXPECT_EQ(symbols.keysyms[(LetterKey - 8) * 3 + 2], XK_at);
    // XK_b belongs to keycode 13, whose row began at index 10 and now begins at 15. This shows
    // that untouched rows were moved to the new width and not left where they were.
    EXPECT_EQ(symbols.keysyms[(LetterKey + 1 - 8) * 3 + 0], XK_b);
    EXPECT_EQ(symbols.keysyms[(LetterKey + 1 - 8) * 3 + 2], 0u);

    // With no keysyms per keycode the expected body is empty, so leaving it out is no Length error
    // and the zero itself is what gets refused.
    change.keySymsPerKeyCode = 0;
    EXPECT_EQ(client.Run(HandleChangeKeyboardMapping, change), XError::Value);
    EXPECT_EQ(client.record().errorValue, 0u);

    // Pointer: a repeated entry is BadValue; a changed entry for a button that is down is Busy.
    xSetPointerMappingReq pointer{};
    pointer.reqType = X_SetPointerMapping;
    pointer.nElts = 3;
    const std::uint8_t twice[3] = {1, 1, 3};
    EXPECT_EQ(client.Run(HandleSetPointerMapping, pointer, twice), XError::Value);
    EXPECT_EQ(client.record().errorValue, 1u);
    Button(ButtonPress, 1);
    const std::uint8_t swapped[3] = {3, 2, 1};
    ASSERT_EQ(client.Run(HandleSetPointerMapping, pointer, swapped), XError::NoError);
    // Busy is a status in byte 1 of a normal reply, so the handler still returns NoError. Byte 1
    // can be read from the unsplit output because no MappingNotify comes before a refused change.
    EXPECT_EQ(client.TakeOutput()[1], MappingBusy);
    EXPECT_EQ(Buttons().map[1], 1);
    Button(ButtonRelease, 1);
    ASSERT_EQ(client.Run(HandleSetPointerMapping, pointer, swapped), XError::NoError);
    auto set = TakeOutput();
    // The same request succeeds once button 1 is up, and now one MappingNotify precedes the reply.
    EXPECT_EQ(set.events.size(), 32u);
    EXPECT_EQ(set.reply[1], MappingSuccess);
    xReq plain{};
    plain.reqType = X_GetPointerMapping;
    ASSERT_EQ(client.Run(HandleGetPointerMapping, plain), XError::NoError);
    reply = client.TakeOutput();
    // The three map bytes are padded to four, giving 32 + 4; the comparison below leaves the pad
    // byte out.
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin() + 32, reply.begin() + 35),
              (std::vector<std::uint8_t>{3, 2, 1}));
}

TEST_F(DevicesTest, ModifierMappingWithNoKeysSucceeds) {
    // Width 0 makes the body 8 * 0 = 0 bytes, which is a valid request that takes the keys away
    // from all modifiers.
    ASSERT_EQ(SetModifiers(0, {}), XError::NoError);
    auto output = TakeOutput();
    EXPECT_EQ(output.events.size(), 32u);  // MappingNotify
    ASSERT_EQ(output.reply.size(), 32u);
    EXPECT_EQ(output.reply[1], MappingSuccess);
    EXPECT_EQ(Keys().maxKeysPerModifier, 0);
    // The map by keycode has to follow the map by modifier, or Shift would still act as a modifier
    // after losing its row.
    EXPECT_EQ(Keys().modifierMap[ShiftKey], 0);

    xReq get{};
    get.reqType = X_GetModifierMapping;
    ASSERT_EQ(client.Run(HandleGetModifierMapping, get), XError::NoError);
    const auto reply = client.TakeOutput();
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[1], 0);
    EXPECT_EQ(LoadAt<CARD32>(reply, 4), 0u);

    // Two keys per modifier: 11 joins Shift, and Shift now changes state.
    ASSERT_EQ(SetModifiers(2, {ShiftKey, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              XError::NoError);
    EXPECT_EQ(TakeOutput().reply[1], MappingSuccess);
    EXPECT_EQ(Keys().modifierMap[11], ShiftMask);
    Key(KeyPress, 11);
    EXPECT_EQ(Keys().state, ShiftMask);
    // A held modifier key that would move to another modifier makes the mapping Busy.
    ASSERT_EQ(SetModifiers(1, {ShiftKey, 11, 0, 0, 0, 0, 0, 0}), XError::NoError);
    // At width 1, keycode 11 stands in row 1, Lock, while the press above still holds it down as
    // Shift. The refused mapping leaves the old masks in place.
    EXPECT_EQ(TakeOutput().reply[1], MappingBusy);
    EXPECT_EQ(Keys().modifierMap[11], ShiftMask);

    // The highest keycode is 15, so 16 is refused. Keycode 11 is still down, yet the answer is a
    // Value error and not Busy.
    EXPECT_EQ(SetModifiers(1, {ShiftKey, 16, 0, 0, 0, 0, 0, 0}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 16u);
    // Width 1 needs eight keycodes and only one is sent.
    EXPECT_EQ(SetModifiers(1, {ShiftKey}), XError::Length);
}

TEST_F(DevicesTest, KeyboardControlAppliesAllOrNothing) {
    // The values must stand in the order of their mask bits, lowest bit first, with one 32-bit
    // value for each bit set.
    const auto change = [this](std::uint32_t mask, std::vector<std::uint32_t> values) {
        xChangeKeyboardControlReq request{};
        request.reqType = X_ChangeKeyboardControl;
        request.mask = mask;
        return client.Run(
            HandleChangeKeyboardControl, request,
            {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4});
    };
    const KeyboardControls& controls = inputDevices.keyboard->keyboardFeedback->controls;
    // A LED mode without a LED number applies to all 32 LEDs.
    EXPECT_EQ(change(KBLedMode, {LedModeOn}), XError::NoError);
    EXPECT_EQ(controls.leds, 0xFFFFFFFFu);
    // LEDs are numbered from 1, so LED 3 is bit 2, and clearing 0x4 from 0xFFFFFFFF leaves
    // 0xFFFFFFFB.
    EXPECT_EQ(change(KBLed | KBLedMode, {3, LedModeOff}), XError::NoError);
    EXPECT_EQ(controls.leds, 0xFFFFFFFBu);
    EXPECT_EQ(change(KBBellPercent | KBKey | KBAutoRepeatMode, {70, LetterKey, AutoRepeatModeOn}),
              XError::NoError);
    EXPECT_EQ(controls.bellPercent, 70);
    EXPECT_TRUE(BitIsSet(controls.autoRepeats, LetterKey));

    // The first row is the one that tests all-or-nothing: a bell percent of 20 is valid and comes
    // before the bad pitch, so applying values one at a time would leave 20 behind. A LED or key
    // without its mode is a Match error, and 0x100 lies above the eight defined mask bits.
    const struct {
        std::uint32_t mask;
        std::vector<std::uint32_t> values;
        XError error;
    } bad[] = {
        {KBBellPercent | KBBellPitch, {20, static_cast<std::uint32_t>(-2)}, XError::Value},
        {KBKeyClickPercent, {101}, XError::Value},
        {KBLed, {3}, XError::Match},
        {KBLed | KBLedMode, {33, 1}, XError::Value},
        {KBKey | KBAutoRepeatMode, {16, 1}, XError::Value},
        {KBKey, {LetterKey}, XError::Match},
        {KBAutoRepeatMode, {3}, XError::Value},
        {0x100, {0}, XError::Value},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(change(c.mask, c.values), c.error) << c.mask;
        EXPECT_EQ(controls.bellPercent, 70) << "nothing changes on an error";
    }
    // -1 asks for the default, which takes the bell from 70 back to 50.
    EXPECT_EQ(change(KBBellPercent, {static_cast<std::uint32_t>(-1)}), XError::NoError);
    EXPECT_EQ(controls.bellPercent, 50);

    xReq get{};
    get.reqType = X_GetKeyboardControl;
    ASSERT_EQ(client.Run(HandleGetKeyboardControl, get), XError::NoError);
    const auto reply = client.TakeOutput();
    // The length of 5 words adds 20 bytes to the 32-byte header. The LED mask is at offset 8, the
    // bell percent at 13 and the bell pitch at 14.
    ASSERT_EQ(reply.size(), 52u);
    EXPECT_EQ(LoadAt<CARD32>(reply, 4), 5u);
    EXPECT_EQ(LoadAt<CARD32>(reply, 8), 0xFFFFFFFBu);
    EXPECT_EQ(reply[13], 50);
    EXPECT_EQ(LoadAt<CARD16>(reply, 14), 400);
}

TEST_F(DevicesTest, BellVolumeAndPointerControl) {
    for (const int percent : {-100, -50, 0, 50, 100}) {
        xBellReq bell{};
        bell.reqType = X_Bell;
        bell.percent = static_cast<INT8>(percent);
        ASSERT_EQ(client.Run(HandleBell, bell), XError::NoError);
    }
    // The base volume is 50. A negative percent scales it down, so -50 gives 50 - 25 = 25; a
    // positive one moves it towards 100, so 50 gives 50 - 25 + 50 = 75.
    EXPECT_EQ(bellVolumes, (std::vector<int>{0, 25, 50, 75, 100}));
    xBellReq loud{};
    loud.reqType = X_Bell;
    loud.percent = -101;
    EXPECT_EQ(client.Run(HandleBell, loud), XError::Value);

    xChangePointerControlReq change{};
    change.reqType = X_ChangePointerControl;
    change.doAccel = 1;
    change.accelNum = 3;
    change.accelDenum = 0;
    EXPECT_EQ(client.Run(HandleChangePointerControl, change), XError::Value);
    // Where 0 was refused as a denominator, -1 selects the default, read back below as 1; the
    // numerator stays 3.
    change.accelDenum = -1;
    change.doThresh = 1;
    change.threshold = 7;
    ASSERT_EQ(client.Run(HandleChangePointerControl, change), XError::NoError);
    xReq get{};
    get.reqType = X_GetPointerControl;
    ASSERT_EQ(client.Run(HandleGetPointerControl, get), XError::NoError);
    const auto reply = client.TakeOutput();
    EXPECT_EQ(LoadAt<CARD16>(reply, 8), 3);
    EXPECT_EQ(LoadAt<CARD16>(reply, 10), 1);
    EXPECT_EQ(LoadAt<CARD16>(reply, 12), 7);
}

TEST_F(DevicesTest, KeyProcessing) {
    // The keys go to the focus window, which the client selects them on.
    WindowRecord focusWindow;
    focusWindow.id = client.record().idBase + 1;
    focusWindow.eventMask = KeyPressMask | KeyReleaseMask;
    // With the focus on a fixed window, delivery does not depend on where the pointer is.
    FocusClassRecord& focus = *inputDevices.keyboard->focus;
    focus.kind = FocusKind::SomeWindow;
    focus.window = &focusWindow;
    std::vector<WireEvent> focused;
    // Appends to `focused`, so the counts checked below run from the start of the test. The bytes
    // are copied because the output buffer promises no alignment for a WireEvent.
    const auto takeFocused = [&] {
        const auto bytes = client.TakeOutput();
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            WireEvent event;
            std::memcpy(&event, bytes.data() + at, 32);
            focused.push_back(event);
        }
    };

    Key(KeyPress, ShiftKey);
    Key(KeyPress, LetterKey);
    Key(KeyPress, LetterKey);  // the display layer's repeat
    Key(KeyPress, ShiftKey);   // a held modifier key gives nothing
    takeFocused();
    ASSERT_EQ(focused.size(), 4u);
    // Shift and the letter give one press each, the repeat gives a release and a press, and the
    // second Shift press gives nothing: 1 + 1 + 2 + 0 = 4.
    const int types[] = {KeyPress, KeyPress, KeyRelease, KeyPress};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(focused[i].u.u.type, types[i]);
    EXPECT_EQ(focused[1].u.keyButtonPointer.state, ShiftMask);

    xReq query{};
    query.reqType = X_QueryKeymap;
    ASSERT_EQ(client.Run(HandleQueryKeymap, query), XError::NoError);
    const auto reply = client.TakeOutput();
    ASSERT_EQ(reply.size(), 40u);
    // The key bitmap starts at offset 8, with keycode k in byte k / 8 at bit k % 8. Keycodes 9 and
    // 12 are both in byte 1, at bits 1 and 4, so the byte is 0x12.
    EXPECT_EQ(reply[8 + 1], (1 << (ShiftKey - 8)) | (1 << (LetterKey - 8)));

    Key(KeyRelease, ShiftKey);
    Key(KeyRelease, ShiftKey);  // a key that is up gives nothing
    takeFocused();
    EXPECT_EQ(focused.size(), 5u);
    EXPECT_EQ(Keys().state, 0);
    // The count of held Shift keys must return to exactly 0; the second release must not take it
    // lower.
    EXPECT_EQ(Keys().modifierKeyCount[0], 0);
    EXPECT_THROW(Key(MotionNotify, 0), FatalError);
}

TEST_F(DevicesTest, ButtonProcessing) {
    Button(ButtonRelease, 1);  // nothing down: the count stays at 0
    EXPECT_EQ(Buttons().buttonsDown, 0);
    Button(ButtonPress, 3);
    EXPECT_EQ(Buttons().state, Button3Mask);
    EXPECT_EQ(Buttons().motionMask, static_cast<std::uint32_t>(ButtonMotionMask));
    // The mask that motion events are matched against follows the held buttons, so clients that
    // selected only motion with button 3 down, or with some button down, receive them too.
    EXPECT_EQ(eventMaskByType[MotionNotify], PointerMotionMask | Button3Mask | ButtonMotionMask);
    Button(ButtonRelease, 3);
    EXPECT_EQ(Buttons().state, 0);
    EXPECT_EQ(Buttons().motionMask, 0u);

    Buttons().map[2] = 0;  // a disabled button still counts as down but sets no state
    Button(ButtonPress, 2);
    EXPECT_EQ(Buttons().state, 0);
    // The down bits are kept by physical button, whatever the map says, so the release can still
    // be matched to its press.
    EXPECT_TRUE(BitIsSet(Buttons().down, 2));
    EXPECT_THROW(Button(KeyPress, 1), FatalError);
}

// Plays the device's history function: it writes three points into the caller's buffer and returns
// how many. The buffer must have room for three, which the test arranges through historySize.
int ThreeMotions(InputDeviceRecord&, std::span<xTimecoord> buffer, std::uint32_t start,
                 std::uint32_t stop, ScreenRecord*) {
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(stop, 500u);      // limited to the current time
    buffer[0] = {150, 5, 5};    // outside the window
    buffer[1] = {160, 9, 9};    // on its border
    buffer[2] = {170, 29, 15};  // inside
    return 3;
}

TEST_F(DevicesTest, MotionHistoryInsideTheWindow) {
    xGetMotionEventsReq request{};
    request.reqType = X_GetMotionEvents;
    request.window = 0x123;
    request.start = 100;
    request.stop = 900;
    EXPECT_EQ(client.Run(HandleGetMotionEvents, request), XError::Window);
    EXPECT_EQ(client.record().errorValue, 0x123u);

    WindowRecord window;
    window.x = 10;
    window.y = 10;
    window.width = 20;
    window.height = 20;
    window.borderWidth = 1;
    client.record().lastDrawable = &window;  // found through the client's cache
    client.record().lastDrawableId = 0x123;
    ASSERT_EQ(client.Run(HandleGetMotionEvents, request), XError::NoError);
    // The request succeeds even though the pointer has no history function yet; the event count at
    // offset 8 is simply 0.
    EXPECT_EQ(LoadAt<CARD32>(client.TakeOutput(), 8), 0u);  // no history kept

    // The requested stop of 900 lies in the future, so the history function must be asked for 100
    // to 500.
    currentServerTime = {0, 500};
    inputDevices.pointer->valuator->history = ThreeMotions;
    inputDevices.pointer->valuator->historySize = 3;
    ASSERT_EQ(client.Run(HandleGetMotionEvents, request), XError::NoError);
    const auto reply = client.TakeOutput();
    // Each point takes 8 bytes, and two of the three pass. The window covers 10 to 29 in both
    // directions and its border adds one pixel, so (9, 9) and (29, 15) count while (5, 5) does
    // not.
    ASSERT_EQ(reply.size(), 48u);
    EXPECT_EQ(LoadAt<CARD32>(reply, 8), 2u);
    EXPECT_EQ(LoadAt<CARD32>(reply, 32), 160u);
    // Coordinates are relative to the window origin: 9 - 10 = -1 for the border point, and 15 - 10
    // = 5 for the y of the second point, whose entry begins at offset 40.
    EXPECT_EQ(LoadAt<INT16>(reply, 36), -1);
    EXPECT_EQ(LoadAt<INT16>(reply, 46), 5);
    // The server time is a global that SetUp does not reset.
    currentServerTime = {};
}

TEST_F(DevicesTest, TenthDeviceIsRefusedAndShortMemoryMakesNone) {
    std::vector<InputDeviceRecord*> made;
    while (InputDeviceRecord* device = CreateInputDevice(KeyboardControl, false)) {
        made.push_back(device);
    }
    // SetUp has already taken two places for the core devices. Ids count from 0, so the last one
    // made has the highest id, one below the limit.
    EXPECT_EQ(made.size(), static_cast<std::size_t>(MaxInputDevices - 2));
    EXPECT_EQ(made.back()->id, MaxInputDevices - 1);

    // Host heap allocations fail while this object lives, so it is declared only after the devices
    // above have been made.
    HeapFailureScope failing(0);
    InputDeviceRecord device;
    // The symbols and modifiers come from the working core keyboard, so lack of memory is the only
    // reason left for the refusal. No half-built key class may stay on the device.
    EXPECT_FALSE(
        InitKeyboardDevice(device, Keys().symbols.View(), Keys().modifierMap, nullptr, nullptr));
    EXPECT_EQ(device.key, nullptr);
}

}  // namespace
