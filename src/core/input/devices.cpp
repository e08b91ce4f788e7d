#include <algorithm>

#include "base/log.h"
#include "base/ui_text.h"
#include "core/client.h"
#include "core/input/devices.h"
#include "core/input/grabs.h"
#include "core/input/input_peers.h"
#include "core/window.h"

#include <X11/X.h>

const KeyboardControls keyboardControlDefaults{};
const PointerControls pointerControlDefaults{};

InputDeviceTable inputDevices;

namespace {

void LinkAtHead(InputDeviceRecord*& list, InputDeviceRecord& device) {
    device.next = list;
    list = &device;
}

bool Unlink(InputDeviceRecord*& list, InputDeviceRecord& device) {
    for (InputDeviceRecord** link = &list; *link; link = &(*link)->next) {
        if (*link == &device) {
            *link = device.next;
            device.next = nullptr;
            return true;
        }
    }
    return false;
}

bool IsOnList(const InputDeviceRecord* list, const InputDeviceRecord* device) {
    for (; list; list = list->next) {
        if (list == device) return true;
    }
    return false;
}

/// Builds the 8 rows of the modifier key map from the 256-byte modifier map.
bool BuildModifierKeyMap(KeyClassRecord& keys) {
    std::array<int, 8> perModifier{};
    for (int keycode = 8; keycode < 256; ++keycode) {
        for (int i = 0; i < 8; ++i) {
            if (keys.modifierMap[keycode] & (1 << i)) ++perModifier[i];
        }
    }
    const int width = *std::max_element(perModifier.begin(), perModifier.end());
    try {
        keys.modifierKeyMap.assign(static_cast<std::size_t>(8 * width), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    keys.maxKeysPerModifier = static_cast<std::uint8_t>(width);
    std::array<int, 8> used{};
    for (int keycode = 8; keycode < 256; ++keycode) {
        for (int i = 0; i < 8; ++i) {
            if (keys.modifierMap[keycode] & (1 << i)) {
                keys.modifierKeyMap[static_cast<std::size_t>(i * width + used[i]++)] =
                    static_cast<std::uint8_t>(keycode);
            }
        }
    }
    return true;
}

template <class Feedback>
void FreeFeedbacks(Feedback* feedback) {
    while (feedback) {
        Feedback* next = feedback->next;
        HeapDelete(feedback);
        feedback = next;
    }
}

}  // namespace

int CountBits(std::uint32_t mask) {
    return __builtin_popcount(mask);
}

void DoNothing(WireEvent*, InputDeviceRecord&, int) {}

InputDeviceRecord* CreateInputDevice(DeviceControlProcedure control, bool startOnInit) {
    if (inputDevices.count >= MaxInputDevices) return nullptr;
    auto* device = HeapNew<InputDeviceRecord>();
    if (!device) return nullptr;
    device->id = static_cast<std::uint8_t>(inputDevices.count++);
    device->processInput = DoNothing;
    device->realInput = DoNothing;
    device->enqueueInput = QueueDeviceEvent;
    device->control = control;
    device->startOnInit = startOnInit;
    device->grabTime = currentServerTime;
    LinkAtHead(inputDevices.off, *device);
    return device;
}

void SetCoreKeyboard(InputDeviceRecord& device) {
    inputDevices.keyboard = &device;
    device.processInput = DeliverKeyboardDeviceEvent;
    device.realInput = DeliverKeyboardDeviceEvent;
    device.activateGrab = StartKeyboardGrab;
    device.deactivateGrab = EndKeyboardGrab;
}

void SetCorePointer(InputDeviceRecord& device) {
    inputDevices.pointer = &device;
    device.processInput = DeliverPointerDeviceEvent;
    device.realInput = DeliverPointerDeviceEvent;
    device.activateGrab = StartPointerGrab;
    device.deactivateGrab = EndPointerGrab;
}

XError StartInputDevices() {
    for (InputDeviceRecord* device = inputDevices.off; device; device = device->next) {
        device->initialised =
            device->control(*device, DeviceRequest::Initialise) == XError::NoError;
    }
    // Enabling moves devices to the other list, so walk a copy of this one.
    std::array<InputDeviceRecord*, MaxInputDevices> waiting{};
    std::size_t count = 0;
    for (InputDeviceRecord* device = inputDevices.off; device; device = device->next) {
        waiting[count++] = device;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (waiting[i]->initialised && waiting[i]->startOnInit) EnableInputDevice(*waiting[i]);
    }
    if (!inputDevices.keyboard || !IsOnList(inputDevices.on, inputDevices.keyboard) ||
        !inputDevices.pointer || !IsOnList(inputDevices.on, inputDevices.pointer)) {
        return XError::Implementation;
    }
    return XError::NoError;
}

bool EnableInputDevice(InputDeviceRecord& device) {
    if (!IsOnList(inputDevices.off, &device) || !device.initialised) return false;
    if (device.control(device, DeviceRequest::TurnOn) != XError::NoError) return false;
    Unlink(inputDevices.off, device);
    LinkAtHead(inputDevices.on, device);
    return true;
}

void CloseInputDevice(InputDeviceRecord* device) {
    if (!device) return;
    if (device->initialised) device->control(*device, DeviceRequest::Close);
    HeapDelete(device->key);
    HeapDelete(device->valuator);
    HeapDelete(device->button);
    HeapDelete(device->focus);
    HeapDelete(device->activeGrab);
    FreeFeedbacks(device->keyboardFeedback);
    FreeFeedbacks(device->pointerFeedback);
    if (inputDevices.keyboard == device) inputDevices.keyboard = nullptr;
    if (inputDevices.pointer == device) inputDevices.pointer = nullptr;
    HeapDelete(device);
}

void CloseAllInputDevices() {
    for (InputDeviceRecord** list : {&inputDevices.on, &inputDevices.off}) {
        while (InputDeviceRecord* device = *list) {
            *list = device->next;
            CloseInputDevice(device);
        }
    }
}

void ResetInputDeviceTable() {
    inputDevices = {};
}

bool SetKeySymbols(KeySymbols& destination, const KeySymbolTable& source) {
    if (source.minKeycode < destination.minKeycode || source.maxKeycode > destination.maxKeycode ||
        source.keysymsPerKeycode <= 0) {
        return false;
    }
    const int rows = destination.maxKeycode - destination.minKeycode + 1;
    if (source.keysymsPerKeycode > destination.keysymsPerKeycode) {
        // Widen: every old row moves into a row of the new width, NoSymbol behind it.
        std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> wider;
        try {
            wider.assign(static_cast<std::size_t>(rows * source.keysymsPerKeycode), 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (int row = 0; row < rows && destination.keysymsPerKeycode > 0; ++row) {
            std::copy_n(destination.keysyms.begin() + row * destination.keysymsPerKeycode,
                        destination.keysymsPerKeycode,
                        wider.begin() + row * source.keysymsPerKeycode);
        }
        destination.keysyms.swap(wider);
        destination.keysymsPerKeycode = source.keysymsPerKeycode;
    }
    const int width = destination.keysymsPerKeycode;
    const int sourceRows = source.maxKeycode - source.minKeycode + 1;
    for (int row = 0; row < sourceRows; ++row) {
        auto target = destination.keysyms.begin() +
                      (source.minKeycode - destination.minKeycode + row) * width;
        auto from = source.keysyms.begin() + row * source.keysymsPerKeycode;
        std::copy_n(from, source.keysymsPerKeycode, target);
        std::fill(target + source.keysymsPerKeycode, target + width, 0u);
    }
    return true;
}

bool InitKeyClass(InputDeviceRecord& device, const KeySymbolTable& symbols,
                  std::span<const std::uint8_t, 256> modifierMap) {
    auto* keys = HeapNew<KeyClassRecord>();
    if (!keys) return false;
    keys->symbols.minKeycode = symbols.minKeycode;
    keys->symbols.maxKeycode = symbols.maxKeycode;
    std::copy(modifierMap.begin(), modifierMap.end(), keys->modifierMap.begin());
    if (!SetKeySymbols(keys->symbols, symbols) || !BuildModifierKeyMap(*keys)) {
        HeapDelete(keys);
        return false;
    }
    device.key = keys;
    return true;
}

bool InitButtonClass(InputDeviceRecord& device, int count, std::span<const std::uint8_t> map) {
    auto* buttons = HeapNew<ButtonClassRecord>();
    if (!buttons) return false;
    buttons->numButtons = static_cast<std::uint8_t>(count);
    for (int i = 1; i <= count && static_cast<std::size_t>(i) < map.size(); ++i) {
        buttons->map[static_cast<std::size_t>(i)] = map[static_cast<std::size_t>(i)];
    }
    device.button = buttons;
    return true;
}

bool InitValuatorClass(InputDeviceRecord& device, int axes, MotionHistoryProcedure history,
                       int historySize, int mode) {
    auto* valuator = HeapNew<ValuatorClassRecord>();
    if (!valuator) return false;
    try {
        valuator->axes.resize(static_cast<std::size_t>(axes));
        valuator->axisValues.resize(static_cast<std::size_t>(axes));
    } catch (const std::bad_alloc&) {
        HeapDelete(valuator);
        return false;
    }
    valuator->history = history;
    valuator->historySize = historySize;
    valuator->mode = mode;
    device.valuator = valuator;
    return true;
}

bool InitFocusClass(InputDeviceRecord& device) {
    auto* focus = HeapNew<FocusClassRecord>();
    if (!focus) return false;
    focus->kind = FocusKind::FollowPointer;
    focus->revertTo = None;
    focus->time = currentServerTime;
    device.focus = focus;
    return true;
}

bool InitKeyboardFeedback(InputDeviceRecord& device, BellProcedure bell,
                          KeyboardControlProcedure control) {
    auto* feedback = HeapNew<KeyboardFeedbackRecord>();
    if (!feedback) return false;
    feedback->bell = bell;
    feedback->control = control;
    feedback->controls = keyboardControlDefaults;
    feedback->controls.id =
        device.keyboardFeedback
            ? static_cast<std::uint8_t>(device.keyboardFeedback->controls.id + 1)
            : 0;
    feedback->next = device.keyboardFeedback;
    device.keyboardFeedback = feedback;
    if (control) control(device, feedback->controls);
    return true;
}

bool InitPointerFeedback(InputDeviceRecord& device, PointerControlProcedure control) {
    auto* feedback = HeapNew<PointerFeedbackRecord>();
    if (!feedback) return false;
    feedback->control = control;
    feedback->controls = pointerControlDefaults;
    feedback->controls.id = device.pointerFeedback
                                ? static_cast<std::uint8_t>(device.pointerFeedback->controls.id + 1)
                                : 0;
    feedback->next = device.pointerFeedback;
    device.pointerFeedback = feedback;
    if (control) control(device, feedback->controls);
    return true;
}

bool InitKeyboardDevice(InputDeviceRecord& device, const KeySymbolTable& symbols,
                        std::span<const std::uint8_t, 256> modifierMap, BellProcedure bell,
                        KeyboardControlProcedure control) {
    return InitKeyClass(device, symbols, modifierMap) && InitFocusClass(device) &&
           InitKeyboardFeedback(device, bell, control);
}

bool InitPointerDevice(InputDeviceRecord& device, std::span<const std::uint8_t> map, int buttons,
                       MotionHistoryProcedure history, PointerControlProcedure control,
                       int historySize) {
    return InitButtonClass(device, buttons, map) &&
           InitValuatorClass(device, 2, history, historySize, 0) &&
           InitPointerFeedback(device, control);
}

int MotionHistorySize() {
    const InputDeviceRecord* pointer = inputDevices.pointer;
    return pointer && pointer->valuator ? pointer->valuator->historySize : 0;
}

void KeycodeRange(std::uint8_t& minimum, std::uint8_t& maximum) {
    const KeyClassRecord* keys = inputDevices.keyboard ? inputDevices.keyboard->key : nullptr;
    minimum = keys ? keys->symbols.minKeycode : 0;
    maximum = keys ? keys->symbols.maxKeycode : 0;
}

void DeliverKeyboardDeviceEvent(WireEvent* event, InputDeviceRecord& keyboard, int count) {
    KeyClassRecord& keys = *keyboard.key;
    const InputDeviceRecord* pointer = inputDevices.pointer;
    if (!IsReplayingHeldEvents()) NoticeEventTime(*event);
    auto& fields = event->u.keyButtonPointer;
    fields.state =
        static_cast<CARD16>(keys.state | (pointer && pointer->button ? pointer->button->state : 0));
    int rootX = 0;
    int rootY = 0;
    PointerRootPosition(rootX, rootY);
    fields.rootX = static_cast<INT16>(rootX);
    fields.rootY = static_cast<INT16>(rootY);

    const int key = event->u.u.detail;
    const std::uint8_t modifiers = keys.modifierMap[static_cast<std::size_t>(key)];
    bool endGrab = false;
    switch (EventCode(*event)) {
    case KeyPress:
        if (BitIsSet(keys.down, key)) {
            // The display layer repeats a held key by pressing it again: a key without
            // modifiers is released and pressed anew, a modifier key stays as it is.
            if (modifiers) return;
            event->u.u.type = KeyRelease;
            DeliverKeyboardDeviceEvent(event, keyboard, count);
            event->u.u.type = KeyPress;
            DeliverKeyboardDeviceEvent(event, keyboard, count);
            return;
        }
        motionHintWindow = nullptr;
        SetBit(keys.down, key, true);
        keys.prevState = keys.state;
        for (int i = 0; i < 8; ++i) {
            if (modifiers & (1 << i)) {
                ++keys.modifierKeyCount[static_cast<std::size_t>(i)];
                keys.state = static_cast<std::uint16_t>(keys.state | (1 << i));
            }
        }
        if (!keyboard.grab && CheckPassiveGrabsFor(keyboard, event, 0, count)) {
            keyboard.activatingKey = static_cast<std::uint8_t>(key);
            return;
        }
        break;
    case KeyRelease:
        if (!BitIsSet(keys.down, key)) return;
        motionHintWindow = nullptr;
        SetBit(keys.down, key, false);
        keys.prevState = keys.state;
        for (int i = 0; i < 8; ++i) {
            if (!(modifiers & (1 << i))) continue;
            int& held = keys.modifierKeyCount[static_cast<std::size_t>(i)];
            if (--held <= 0) {
                held = 0;
                keys.state = static_cast<std::uint16_t>(keys.state & ~(1 << i));
            }
        }
        endGrab = keyboard.grab && keyboard.fromPassiveGrab && key == keyboard.activatingKey;
        break;
    default:
        AbortWithError("%s", LoadUiText(UiText::UnknownKeyEvent));
    }
    if (keyboard.grab) {
        DeliverGrabbedInput(event, keyboard, endGrab, count);
    } else {
        DeliverFocusedInput(keyboard, event, WindowUnderPointer(), count);
    }
    if (endGrab) keyboard.deactivateGrab(keyboard);
}

void DeliverPointerDeviceEvent(WireEvent* event, InputDeviceRecord& pointer, int count) {
    ButtonClassRecord& buttons = *pointer.button;
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    NoticeEventTime(*event);
    auto& fields = event->u.keyButtonPointer;
    fields.state =
        static_cast<CARD16>(buttons.state | (keyboard && keyboard->key ? keyboard->key->state : 0));

    const auto updateMotionMask = [&buttons] {
        eventMaskByType[MotionNotify] = PointerMotionMask | buttons.state | buttons.motionMask;
    };
    const auto takeRootPosition = [&fields] {
        int rootX = 0;
        int rootY = 0;
        PointerRootPosition(rootX, rootY);
        fields.rootX = static_cast<INT16>(rootX);
        fields.rootY = static_cast<INT16>(rootY);
    };
    bool endGrab = false;
    switch (EventCode(*event)) {
    case MotionNotify:
        // A motion into another window becomes crossing events only.
        if (!FollowPointerMotion(event)) return;
        break;
    case ButtonPress: {
        takeRootPosition();
        motionHintWindow = nullptr;
        ++buttons.buttonsDown;
        buttons.motionMask = ButtonMotionMask;
        const int physical = event->u.u.detail;
        SetBit(buttons.down, physical, true);
        const int logical = buttons.map[static_cast<std::size_t>(physical)];
        event->u.u.detail = static_cast<BYTE>(logical);
        if (logical == 0) return;
        if (logical <= 5) {
            buttons.state = static_cast<std::uint16_t>(buttons.state | (0x80 << logical));
        }
        updateMotionMask();
        if (!pointer.grab && CheckPassiveGrabsFor(pointer, event, 0, count)) return;
        break;
    }
    case ButtonRelease: {
        takeRootPosition();
        motionHintWindow = nullptr;
        if (buttons.buttonsDown == 0) buttons.buttonsDown = 1;
        if (--buttons.buttonsDown == 0) buttons.motionMask = 0;
        const int physical = event->u.u.detail;
        SetBit(buttons.down, physical, false);
        const int logical = buttons.map[static_cast<std::size_t>(physical)];
        event->u.u.detail = static_cast<BYTE>(logical);
        if (logical == 0) return;
        if (logical <= 5) {
            buttons.state = static_cast<std::uint16_t>(buttons.state & ~(0x80 << logical));
        }
        updateMotionMask();
        endGrab = !(buttons.state &
                    (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) &&
                  pointer.grab && pointer.fromPassiveGrab;
        break;
    }
    default:
        AbortWithError("%s", LoadUiText(UiText::UnknownButtonEvent));
    }
    if (pointer.grab) {
        DeliverGrabbedInput(event, pointer, endGrab, count);
    } else if (WindowRecord* window = WindowUnderPointer()) {
        PropagateDeviceEvent(*window, *event, nullptr, nullptr, &pointer);
    }
    if (endGrab) pointer.deactivateGrab(pointer);
}

void BroadcastMappingNotify(MappingRequest request, int firstKeycode, int count, ClientRecord*) {
    WireEvent event{};
    event.u.u.type = MappingNotify;
    event.u.mappingNotify.request = static_cast<CARD8>(request);
    if (request == MappingRequest::Keyboard) {
        event.u.mappingNotify.firstKeyCode = static_cast<KeyCode>(firstKeycode);
        event.u.mappingNotify.count = static_cast<CARD8>(count);
    }
    for (int i = 1; i < clientSlotCount; ++i) {
        ClientRecord* client = allClients[static_cast<std::size_t>(i)];
        if (!client || client->state != ClientState::Running || client->gone) continue;
        event.u.u.sequenceNumber = static_cast<CARD16>(client->sequence);
        WriteClientEvents(*client, {&event, 1});
    }
}
