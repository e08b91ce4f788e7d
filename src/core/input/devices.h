#pragma once
// The input devices as the core keeps them: one record per device with the keys and
// buttons that are down, the modifier state, the keyboard and button mappings, the
// control values and the grab and freeze state; the device table; the life cycle of
// devices; and the processing of the key and button events that the event queue hands
// to the core keyboard and pointer.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/heap.h"
#include "core/events.h"
#include "core/server_time.h"
#include "core/xerror.h"

struct GrabRecord;
struct InputDeviceRecord;
struct ScreenRecord;
struct WindowRecord;

/// What a device's control procedure is asked to do.
enum class DeviceRequest : int {
    Initialise = 0,
    TurnOn = 1,
    TurnOff = 2,
    Close = 3,
};

using ProcessInputProcedure = void (*)(WireEvent* events, InputDeviceRecord& device, int count);
using DeviceControlProcedure = XError (*)(InputDeviceRecord& device, DeviceRequest request);
using GrabStartProcedure = void (*)(InputDeviceRecord& device, GrabRecord* grab, TimeStamp time,
                                    bool fromPassive);
using GrabEndProcedure = void (*)(InputDeviceRecord& device);

/// A keyboard's keysyms: keysymsPerKeycode columns for each keycode from min to max.
struct KeySymbolTable {
    std::span<const std::uint32_t> keysyms;
    std::uint8_t minKeycode = 0;
    std::uint8_t maxKeycode = 0;
    int keysymsPerKeycode = 0;
};

/// The key class's own copy of the keysyms.
struct KeySymbols {
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> keysyms;
    std::uint8_t minKeycode = 0;
    std::uint8_t maxKeycode = 0;
    int keysymsPerKeycode = 0;

    KeySymbolTable View() const { return {keysyms, minKeycode, maxKeycode, keysymsPerKeycode}; }
};

using KeyBits = std::array<std::uint8_t, 32>;  // one bit per keycode or button

constexpr bool BitIsSet(const KeyBits& bits, int index) {
    return (bits[static_cast<std::size_t>(index) >> 3] >> (index & 7)) & 1;
}
constexpr void SetBit(KeyBits& bits, int index, bool on) {
    const auto mask = static_cast<std::uint8_t>(1u << (index & 7));
    auto& byte = bits[static_cast<std::size_t>(index) >> 3];
    byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

struct KeyClassRecord {
    KeyBits down{};
    /// 8 rows of maxKeysPerModifier keycodes: Shift, Lock, Control, Mod1 to Mod5.
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> modifierKeyMap;
    KeySymbols symbols;
    std::array<int, 8> modifierKeyCount{};        // keys of each modifier that are down
    std::array<std::uint8_t, 256> modifierMap{};  // each keycode's modifier bits
    std::uint8_t maxKeysPerModifier = 0;
    std::uint16_t state = 0;
    std::uint16_t prevState = 0;
};

struct ButtonClassRecord {
    std::uint8_t numButtons = 0;
    std::uint8_t buttonsDown = 0;
    std::uint16_t state = 0;       // Button1Mask to Button5Mask
    std::uint32_t motionMask = 0;  // ButtonMotionMask while a button is down
    KeyBits down{};
    std::array<std::uint8_t, 256> map{};  // entry n: the logical button of physical button n
};

/// Fills up to the history size of entries between two times; answers the count.
using MotionHistoryProcedure = int (*)(InputDeviceRecord& device, std::span<xTimecoord> buffer,
                                       std::uint32_t start, std::uint32_t stop,
                                       ScreenRecord* screen);

struct AxisInfo {
    int resolution = 0;
    int minResolution = 0;
    int maxResolution = 0;
    int minValue = 0;
    int maxValue = 0;
};

struct ValuatorClassRecord {
    MotionHistoryProcedure history = nullptr;
    int historySize = 0;
    std::vector<AxisInfo, HeapAllocator<AxisInfo>> axes;
    std::vector<int, HeapAllocator<int>> axisValues;
    int mode = 0;  // 0 relative
};

/// The protocol's None, PointerRoot, or a window.
enum class FocusKind : int { NoWindow = 0, FollowPointer = 1, SomeWindow = 2 };

struct FocusClassRecord {
    FocusKind kind = FocusKind::FollowPointer;
    WindowRecord* window = nullptr;  // for FocusKind::SomeWindow
    int revertTo = 0;
    TimeStamp time;
    /// The focus window's ancestors, owned by the focus code.
    std::vector<WindowRecord*, HeapAllocator<WindowRecord*>> trace;
};

/// The keyboard control values.
struct KeyboardControls {
    int click = 0;
    int bellPercent = 50;
    int bellPitch = 400;
    int bellDuration = 100;
    bool autoRepeat = false;
    KeyBits autoRepeats{};
    std::uint32_t leds = 0;
    std::uint8_t id = 0;
};

struct PointerControls {
    int numerator = 2;
    int denominator = 1;
    int threshold = 4;
    std::uint8_t id = 0;
};

extern const KeyboardControls keyboardControlDefaults;
extern const PointerControls pointerControlDefaults;

using BellProcedure = void (*)(int volume, InputDeviceRecord& device,
                               const KeyboardControls& controls, int bellClass);
using KeyboardControlProcedure = void (*)(InputDeviceRecord& device,
                                          const KeyboardControls& controls);
using PointerControlProcedure = void (*)(InputDeviceRecord& device,
                                         const PointerControls& controls);

struct KeyboardFeedbackRecord {
    BellProcedure bell = nullptr;
    KeyboardControlProcedure control = nullptr;
    KeyboardControls controls;
    KeyboardFeedbackRecord* next = nullptr;
};

struct PointerFeedbackRecord {
    PointerControlProcedure control = nullptr;
    PointerControls controls;
    PointerFeedbackRecord* next = nullptr;
};

/// How a device's events are held while it is frozen (the grab code owns the values).
struct DeviceFreezeState {
    bool frozen = false;
    int state = 0;
    GrabRecord* other = nullptr;  // a grab of another device that keeps this one frozen
    std::vector<WireEvent, HeapAllocator<WireEvent>> savedEvents;
};

struct InputDeviceRecord {
    // The public part.
    void* devicePrivate = nullptr;
    ProcessInputProcedure processInput = nullptr;  // every event of the device goes here
    ProcessInputProcedure realInput = nullptr;     // the processing while not frozen
    ProcessInputProcedure enqueueInput = nullptr;  // the processing while frozen
    bool on = false;

    InputDeviceRecord* next = nullptr;
    TimeStamp grabTime;
    bool startOnInit = false;
    DeviceControlProcedure control = nullptr;
    bool initialised = false;
    GrabRecord* grab = nullptr;  // the active grab, or none
    DeviceFreezeState freeze;
    std::uint32_t type = 0;
    std::string name;
    std::uint8_t id = 0;
    std::uint8_t activatingKey = 0;
    bool fromPassiveGrab = false;
    /// The grab code's copy of an activated grab; it allocates and frees it.
    GrabRecord* activeGrab = nullptr;
    GrabStartProcedure activateGrab = nullptr;
    GrabEndProcedure deactivateGrab = nullptr;

    KeyClassRecord* key = nullptr;
    ValuatorClassRecord* valuator = nullptr;
    ButtonClassRecord* button = nullptr;
    FocusClassRecord* focus = nullptr;
    KeyboardFeedbackRecord* keyboardFeedback = nullptr;
    PointerFeedbackRecord* pointerFeedback = nullptr;
};

constexpr int MaxInputDevices = 9;

struct InputDeviceTable {
    int count = 0;  // made in this generation
    InputDeviceRecord* on = nullptr;
    InputDeviceRecord* off = nullptr;
    InputDeviceRecord* keyboard = nullptr;
    InputDeviceRecord* pointer = nullptr;
};
extern InputDeviceTable inputDevices;

/// None when nine devices were made in this generation or memory is short.
InputDeviceRecord* CreateInputDevice(DeviceControlProcedure control, bool startOnInit);
void SetCoreKeyboard(InputDeviceRecord& device);
void SetCorePointer(InputDeviceRecord& device);
/// Success, or BadImplementation unless the core keyboard and pointer are then on.
XError StartInputDevices();
bool EnableInputDevice(InputDeviceRecord& device);
void CloseInputDevice(InputDeviceRecord* device);
void CloseAllInputDevices();
/// Forgets the devices of the last generation (the records are closed by then).
void ResetInputDeviceTable();

bool InitKeyClass(InputDeviceRecord& device, const KeySymbolTable& symbols,
                  std::span<const std::uint8_t, 256> modifierMap);
bool InitButtonClass(InputDeviceRecord& device, int count, std::span<const std::uint8_t> map);
bool InitValuatorClass(InputDeviceRecord& device, int axes, MotionHistoryProcedure history,
                       int historySize, int mode);
bool InitFocusClass(InputDeviceRecord& device);
bool InitKeyboardFeedback(InputDeviceRecord& device, BellProcedure bell,
                          KeyboardControlProcedure control);
bool InitPointerFeedback(InputDeviceRecord& device, PointerControlProcedure control);
bool InitKeyboardDevice(InputDeviceRecord& device, const KeySymbolTable& symbols,
                        std::span<const std::uint8_t, 256> modifierMap, BellProcedure bell,
                        KeyboardControlProcedure control);
bool InitPointerDevice(InputDeviceRecord& device, std::span<const std::uint8_t> map, int buttons,
                       MotionHistoryProcedure history, PointerControlProcedure control,
                       int historySize);

/// Copies `source` into `destination`, widening it when the source is wider; false on a
/// memory shortage, with the destination unchanged.
bool SetKeySymbols(KeySymbols& destination, const KeySymbolTable& source);

int MotionHistorySize();
void KeycodeRange(std::uint8_t& minimum, std::uint8_t& maximum);

/// The processing installed by SetCoreKeyboard and SetCorePointer.
void DeliverKeyboardDeviceEvent(WireEvent* event, InputDeviceRecord& keyboard, int count);
void DeliverPointerDeviceEvent(WireEvent* event, InputDeviceRecord& pointer, int count);
void DoNothing(WireEvent* events, InputDeviceRecord& device, int count);

enum class MappingRequest : std::uint8_t { Modifier = 0, Keyboard = 1, Pointer = 2 };
void BroadcastMappingNotify(MappingRequest request, int firstKeycode, int count,
                            ClientRecord* client);

int CountBits(std::uint32_t mask);

XError HandleSetModifierMapping(ClientRecord& client);
XError HandleGetModifierMapping(ClientRecord& client);
XError HandleChangeKeyboardMapping(ClientRecord& client);
XError HandleGetKeyboardMapping(ClientRecord& client);
XError HandleSetPointerMapping(ClientRecord& client);
XError HandleGetPointerMapping(ClientRecord& client);
XError HandleChangeKeyboardControl(ClientRecord& client);
XError HandleGetKeyboardControl(ClientRecord& client);
XError HandleBell(ClientRecord& client);
XError HandleChangePointerControl(ClientRecord& client);
XError HandleGetPointerControl(ClientRecord& client);
XError HandleGetMotionEvents(ClientRecord& client);
XError HandleQueryKeymap(ClientRecord& client);
