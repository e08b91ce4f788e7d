/*
 * Connects the Windows keyboard and mouse to the server's input core. Key and button messages
 * become X events in the input queue, which ProcessQueuedInput later delivers; pointer motion is
 * passed on at once. With two-button emulation on, the first press of an outer button is held back
 * until the other button, a release, a movement or a flush decides whether it becomes a middle
 * press. InitInputConfiguration has to run before InitInputDevices, because it fills the procedure
 * table from which the devices are created.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/host/input.h"
#include "display/display_peers.h"
#include "display/input_devices.h"
#include "oslayer/config.h"
#include "support/keyboard/keyxlt.h"

#include <X11/X.h>
#include <X11/keysym.h>

InputProcedures inputProcedures;
int cfgEmulate3Buttons = 1;
// How long the first outer press is held, in milliseconds, as SetTimer takes it.
int cfgButtonInterval = 100;
// Tick count of the latest key or mouse message; 0 stands for none so far, which
// GetInputClockMillis relies on.
DWORD lastInputTick = 0;
bool hostInputInProgress = false;
bool necJapaneseKeymap = false;

namespace {

std::string cfgKeyboardName = "us";

const SettingKey emulateKey{"Emulate3Buttons", SettingKind::Integer, "1"};
const SettingKey intervalKey{"Interval", SettingKind::Integer, "100"};
const SettingKey keyboardKey{"keyboard", SettingKind::String, "us"};

/// The keymap as the keyboard library loads it; it lives until the key class copied it.
struct KeymapLoadBuffers {
    std::array<std::uint32_t, KeymapKeysymCapacity> keysyms{};
    int modifiers[KeymapModifierRows][KeymapModifierColumns]{};
    int keyCount = 0;
    int keysymsPerKey = 0;
};

// The path must be shorter than this, so that at most 127 characters and the terminating zero fit.
constexpr std::size_t KeymapPathLimit = 128;

// Middle-button emulation.
struct PendingButton {
    // Only the time is kept in the event; QueueButton builds the one that is sent from the button
    // and direction.
    WireEvent event;
    int button;
    int direction;
};
struct EmulationState {
    // Indexed by X button number, so entry 0 stays unused. Entry 2 is set only by the emulation;
    // the physical middle button has its own flag below, so that the release of one cannot end the
    // other.
    std::array<bool, 4> down{};  // buttons 1 and 3, and 2 for the emulated middle button
    bool realMiddleDown = false;
    // False only while a first outer press is waiting; once true, further presses are sent without
    // delay.
    bool decided = true;
    std::array<PendingButton, 3> pending{};
    int pendingCount = 0;
};
EmulationState emulation;

void QueueButton(int button, int direction, DWORD time) {
    WireEvent event{};
    event.u.u.type = direction == -1 ? ButtonRelease : ButtonPress;
    event.u.u.detail = static_cast<BYTE>(button);
    event.u.keyButtonPointer.time = time;
    EnqueueInputEvent(event);
}

void StopButtonTimer() {
    KillTimer(mainWindow, ButtonTimerId);
}

void AppendPending(int button, int direction, DWORD time) {
    // When all entries are taken, a further one is dropped rather than written past the end.
    if (emulation.pendingCount == static_cast<int>(emulation.pending.size())) return;
    PendingButton& entry = emulation.pending[static_cast<std::size_t>(emulation.pendingCount++)];
    entry = {};
    entry.event.u.keyButtonPointer.time = time;
    entry.button = button;
    entry.direction = direction;
}

/// The keymap path: the installation folder, "keyboard\" and the name with ".kbh".
std::string KeymapPath(const std::string& name) {
    std::string path = cfgInstalledPath;
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + "keyboard\\" + name + ".kbh";
}

void LoadKeymap(KeymapLoadBuffers& buffers, KeySymbolTable& table,
                std::array<std::uint8_t, 256>& modifierMap) {
    const SettingBinding binding[] = {{&keyboardKey, nullptr, &cfgKeyboardName}};
    ReadSettingsTable(binding, kServerSection);
    necJapaneseKeymap = lstrcmpiA(cfgKeyboardName.c_str(), "JPNEC") == 0;
    const std::string path = KeymapPath(cfgKeyboardName);
    // A path too long for the map buffer is as unreadable as a missing file.
    const int columns =
        path.size() < KeymapPathLimit
            ? LoadKeymapFile(path.c_str(), buffers.keysyms.data(), buffers.modifiers,
                             necJapaneseKeymap, &buffers.keyCount, &buffers.keysymsPerKey)
            : -1;
    if (columns < 0) {
        AbortWithError("%s <%s>\n\n%s", LoadUiText(UiText::KeymapUnreadable), path.c_str(),
                       LastKeymapError());
    }
    modifierMap.fill(0);
    for (int row = 0; row < KeymapModifierRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int keycode = buffers.modifiers[row][column];
            // Unused columns hold 0, which is no key.
            if (keycode) {
                // The row number is the X modifier index and becomes its bit: row 0, Shift, gives
                // 1 and row 2, Control, gives 4. A keycode named in several rows keeps only the
                // bit of the last.
                modifierMap[static_cast<std::size_t>(keycode)] =
                    static_cast<std::uint8_t>(1 << row);
            }
        }
    }
    // The table only points into the buffers, so they must live at least until InitKeyboardDevice
    // has returned.
    table.keysyms = std::span<const std::uint32_t>(
        buffers.keysyms.data(), static_cast<std::size_t>(buffers.keyCount * buffers.keysymsPerKey));
    table.minKeycode = 8;
    // X keycodes start at 8, so the last one is 8 + count - 1: 101 keys span 8 to 108.
    table.maxKeycode = static_cast<std::uint8_t>(buffers.keyCount + 7);
    table.keysymsPerKeycode = buffers.keysymsPerKey;
}

void RingKeyboardBell(int, InputDeviceRecord&, const KeyboardControls&, int) {
    // Reads the core keyboard's own settings and ignores the arguments. A bell percentage of 0
    // keeps silent and any other rings the same simple beep, without regard to volume, pitch or
    // duration.
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    if (keyboard && keyboard->keyboardFeedback &&
        keyboard->keyboardFeedback->controls.bellPercent) {
        MessageBeep(0xFFFFFFFF);
    }
}

KeyboardControls appliedKeyboardControls;
PointerControls appliedPointerControls;

void ApplyKeyboardControl(InputDeviceRecord&, const KeyboardControls& controls) {
    appliedKeyboardControls.bellPitch = controls.bellPitch;
    appliedKeyboardControls.bellDuration = controls.bellDuration;
    // Clears the top three bits and keeps the other 29.
    appliedKeyboardControls.leds = controls.leds & 0x1FFFFFFF;
}

void ApplyPointerControl(InputDeviceRecord&, const PointerControls& controls) {
    appliedPointerControls.numerator = controls.numerator;
    appliedPointerControls.threshold = controls.threshold;
}

int NoMotionHistory(InputDeviceRecord&, std::span<xTimecoord>, std::uint32_t, std::uint32_t,
                    ScreenRecord*) {
    return 0;
}

// Hands the event straight to the device's input handler instead of the queue, so it has taken
// effect on return.
void ProcessKey(InputDeviceRecord& keyboard, int type, int keycode) {
    WireEvent event{};
    event.u.u.type = static_cast<BYTE>(type);
    event.u.u.detail = static_cast<BYTE>(keycode);
    event.u.keyButtonPointer.time = GetTickCount();
    keyboard.processInput(&event, keyboard, 1);
}

/// X's lock keys follow Windows's toggles when the keyboard is switched on.
void SyncLockKeys(InputDeviceRecord& keyboard) {
    const KeyClassRecord& keys = *keyboard.key;
    const KeySymbols& symbols = keys.symbols;
    // First every key that X believes to be down is released, so that the presses below start from
    // a clean state. The counter is an int because an 8-bit one could never pass a maximum of 255.
    for (int keycode = symbols.minKeycode; keycode <= symbols.maxKeycode; ++keycode) {
        if (BitIsSet(keys.down, keycode)) ProcessKey(keyboard, KeyRelease, keycode);
    }
    for (int keycode = symbols.minKeycode; keycode <= symbols.maxKeycode; ++keycode) {
        // Looks only at the first keysym of each keycode, which is the unshifted one.
        const std::uint32_t keysym = symbols.keysyms[static_cast<std::size_t>(
            (keycode - symbols.minKeycode) * symbols.keysymsPerKeycode)];
        int toggle = 0;
        if (keysym == XK_Scroll_Lock || keysym == XK_Kana_Lock) toggle = VK_SCROLL;
        if (keysym == XK_Num_Lock) toggle = VK_NUMLOCK;
        if (keysym == XK_Caps_Lock || keysym == XK_Shift_Lock) toggle = VK_CAPITAL;
        // Only a press is sent, with no release after it, for a lock key whose Windows toggle is
        // on.
        if (toggle && IsKeyToggled(toggle)) ProcessKey(keyboard, KeyPress, keycode);
    }
}

void NoticeInputTick(DWORD tick) {
    lastInputTick = tick;
}

bool NeverLeaveScreen(ScreenRecord**, int*, int*) {
    return false;
}

void CrossScreenNoop(ScreenRecord&, bool) {}

ScreenRecord* warpScreen = nullptr;

void WarpCursorOnScreen(ScreenRecord& screen, int x, int y) {
    warpScreen = &screen;
    WarpPointerTo(screen, x, y);
}

}  // namespace

const PointerScreenProcedures displayPointerScreenProcedures{NeverLeaveScreen, CrossScreenNoop,
                                                             WarpCursorOnScreen, nullptr, nullptr};

void InitInputConfiguration() {
    inputProcedures = {KeyboardDeviceProc, EnqueueKeyMessage, PointerDeviceProc,
                       EnqueueButtonMessage};
    const SettingBinding bindings[] = {{&emulateKey, &cfgEmulate3Buttons, nullptr},
                                       {&intervalKey, &cfgButtonInterval, nullptr}};
    ReadSettingsTable(bindings, kServerSection);
}

void InitInputDevices() {
    InputDeviceRecord* keyboard = CreateInputDevice(inputProcedures.keyboardDevice, true);
    InputDeviceRecord* pointer = CreateInputDevice(inputProcedures.pointerDevice, true);
    // Either device may be missing when its creation failed; the other is still set up.
    if (keyboard) SetCoreKeyboard(*keyboard);
    if (pointer) SetCorePointer(*pointer);
    SetPointerLayerDevice(pointer);
    InitInputQueue(keyboard, pointer);
}

void CloseInputDevices() {
    if (InputDeviceRecord* pointer = inputDevices.pointer) {
        pointer->control(*pointer, DeviceRequest::Close);
    }
    if (InputDeviceRecord* keyboard = inputDevices.keyboard) {
        keyboard->control(*keyboard, DeviceRequest::Close);
    }
}

XError KeyboardDeviceProc(InputDeviceRecord& device, DeviceRequest request) {
    switch (request) {
    case DeviceRequest::Initialise: {
        KeymapLoadBuffers buffers;
        KeySymbolTable table;
        std::array<std::uint8_t, 256> modifierMap{};
        LoadKeymap(buffers, table, modifierMap);
        device.on = false;
        InitKeyboardDevice(device, table, modifierMap, RingKeyboardBell, ApplyKeyboardControl);
        break;
    }
    case DeviceRequest::TurnOn:
        device.on = true;
        SyncLockKeys(device);
        break;
    case DeviceRequest::TurnOff:
    case DeviceRequest::Close:
        device.on = false;
        break;
    }
    return XError::NoError;
}

XError PointerDeviceProc(InputDeviceRecord& device, DeviceRequest request) {
    switch (request) {
    case DeviceRequest::Initialise: {
        device.on = false;
        // Entry 0 is unused; buttons 1 to 3 each map to themselves.
        const std::uint8_t map[4] = {0, 1, 2, 3};
        InitPointerDevice(device, map, 3, NoMotionHistory, ApplyPointerControl, 0);
        break;
    }
    case DeviceRequest::TurnOn:
        device.on = true;
        break;
    case DeviceRequest::TurnOff:
    case DeviceRequest::Close:
        device.on = false;
        break;
    }
    return XError::NoError;
}

void EnqueueKeyMessage(unsigned scan, int pressed, std::uint32_t extended) {
    InputDeviceRecord* keyboard = inputDevices.keyboard;
    if (!keyboard || !keyboard->key) return;
    int wrap = 0;
    int wrapPressed = 0;
    int keycode = 0;
    // The mask removes the top bit of an 8-bit scan code, so 0x9E is looked up as 0x1E. The
    // translation gets the address of pressed and may change it, so the value is read again only
    // afterwards. An answer of -1 means that there is nothing to send.
    if (TranslateKeyToX(scan & 0x7F, &pressed, extended, *keyboard->key, &wrap, &wrapPressed,
                        &keycode) == -1) {
        return;
    }
    const DWORD time = GetTickCount();
    NoticeInputTick(time);
    const auto queueKey = [time](int type, int code) {
        WireEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(code);
        event.u.keyButtonPointer.time = time;
        EnqueueInputEvent(event);
    };
    if (!wrap) {
        queueKey(pressed ? KeyPress : KeyRelease, keycode);
        return;
    }
    const KeyClassRecord& keys = *keyboard->key;
    // The map holds maxKeysPerModifier keycodes for each modifier in turn, so this is the first
    // key of the eighth, Mod5: with two keys per modifier, entry 14.
    const int wrapKey =
        keys.maxKeysPerModifier ? keys.modifierKeyMap[7u * keys.maxKeysPerModifier] : 0;
    // The key is enclosed by a change of the modifier key and its reversal, so that X sees it with
    // the modifier in the state that the translation asked for. All three events carry the same
    // time, and their order must stay.
    queueKey(wrapPressed ? KeyPress : KeyRelease, wrapKey);
    queueKey(pressed ? KeyPress : KeyRelease, keycode);
    queueKey(wrapPressed ? KeyRelease : KeyPress, wrapKey);
}

void EnqueueButtonMessage(int button, int direction, int x, int y) {
    const DWORD time = GetTickCount();
    NoticeInputTick(time);
    // A press held for the emulation goes out before the pointer moves on: otherwise a drag
    // begun within the interval would press where the pointer has got to, not where it was.
    if (direction == 0 && cfgEmulate3Buttons && emulation.pendingCount > 0) FlushPendingButtons();
    // The flag covers just the move, marking it as coming from the host, and is taken back before
    // any button is handled.
    hostInputInProgress = true;
    MovePointerAbsolute(x, y, time);
    hostInputInProgress = false;
    if (direction == 0) return;
    if (!cfgEmulate3Buttons) {
        QueueButton(button, direction, time);
        return;
    }
    if (button == 2) {
        // The real middle button is sent as it is, press and release; a press while the
        // emulated middle button is down is already down for X and gives nothing.
        FlushPendingButtons();
        if (direction == 1 && !emulation.down[2] && !emulation.realMiddleDown) {
            emulation.realMiddleDown = true;
            QueueButton(2, 1, time);
        } else if (direction == -1 && emulation.realMiddleDown) {
            emulation.realMiddleDown = false;
            QueueButton(2, -1, time);
        }
        return;
    }
    // Button 2 has left above, so anything but 3 counts as the left button.
    const std::size_t index = static_cast<std::size_t>(button == 3 ? 3 : 1);
    if (direction == 1) {
        // Only a press with no other button down opens the waiting period. The timer limits how
        // long it lasts.
        if (!emulation.down[1] && !emulation.down[2] && !emulation.down[3]) {
            emulation.decided = false;
            SetTimer(mainWindow, ButtonTimerId, static_cast<UINT>(cfgButtonInterval), nullptr);
        }
        emulation.down[index] = true;
        if (emulation.down[2]) return;  // both outer buttons make the middle one meanwhile
        // The second outer button came in time, so the held press is discarded and one middle
        // press replaces both. With an interval of 100, left at 0 ms and right at 60 ms send only
        // button 2. Had a flush already sent the left press, the right one would follow as button
        // 3.
        if (emulation.down[1] && emulation.down[3] && !emulation.decided &&
            !emulation.realMiddleDown) {
            StopButtonTimer();
            emulation.pendingCount = 0;
            emulation.decided = true;
            emulation.down[2] = true;
            QueueButton(2, 1, time);
            return;
        }
        AppendPending(button, 1, time);
        // A press that opened the waiting period stays pending here; one made after the decision
        // goes out at once.
        if (emulation.decided) FlushPendingButtons();
        return;
    }
    emulation.down[index] = false;
    StopButtonTimer();
    emulation.decided = true;
    if (emulation.down[2]) {
        // The emulated middle button is released only when both outer buttons are up: the first
        // release sends nothing, the second sends the release of button 2.
        if (emulation.down[1] || emulation.down[3]) return;
        emulation.down[2] = false;
        AppendPending(2, -1, time);
    } else {
        // After a quick click the held press is still pending, so the flush below sends press and
        // release in order, each with its own time.
        AppendPending(button, -1, time);
    }
    FlushPendingButtons();
}

void FlushPendingButtons() {
    // Marks the matter as decided before sending, so an outer button pressed later counts as
    // itself and is not merged into a middle press. The events keep the times at which the buttons
    // were really used.
    emulation.decided = true;
    StopButtonTimer();
    for (int i = 0; i < emulation.pendingCount; ++i) {
        const PendingButton& entry = emulation.pending[static_cast<std::size_t>(i)];
        QueueButton(entry.button, entry.direction, entry.event.u.keyButtonPointer.time);
    }
    emulation.pendingCount = 0;
}

void ProcessQueuedInput() {
    hostInputInProgress = true;
    DeliverQueuedInput();
    UpdatePointerSprite();
    hostInputInProgress = false;
    int x = 0;
    int y = 0;
    GetPointerPosition(x, y);
}

bool IsEmulatedMiddleDown() {
    return emulation.down[2];
}

void EmptyInputHook() {}

DWORD GetInputClockMillis() {
    // The first call without any input starts the clock now instead of measuring from system
    // start. The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    if (lastInputTick == 0) lastInputTick = GetTickCount();
    return GetTickCount() - lastInputTick;
}

bool IsKeyToggled(int virtualKey) {
    // The lowest bit of GetKeyState is the toggle; whether the key is held down is in the highest
    // bit and does not matter here.
    return (GetKeyState(virtualKey) & 1) != 0;
}

int AcceptAnyModifier(int, InputDeviceRecord&) {
    return 1;
}
