// The requests that read and change the keyboard and pointer mappings and controls.

#include <algorithm>

#include "core/client.h"
#include "core/input/devices.h"
#include "core/input/input_peers.h"
#include "core/reply.h"
#include "core/window.h"
#include "core/window_peers.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

constexpr std::uint8_t MappingSuccessStatus = 0;  // MappingSuccess
constexpr std::uint8_t MappingBusyStatus = 1;     // MappingBusy

// Needs a keyboard with a key class; neither pointer is checked. The reference is to the live
// state, so writes through it take effect at once.
KeyClassRecord& Keys() {
    return *inputDevices.keyboard->key;
}

// Takes an int so that 32-bit values from a request are compared unshortened: 264 is out of range
// rather than wrapping to 8.
bool KeycodeInRange(int keycode) {
    const KeySymbols& symbols = Keys().symbols;
    return keycode >= symbols.minKeycode && keycode <= symbols.maxKeycode;
}

/// True when every key that is down has the same modifier row in both maps.
bool DownKeysKeepTheirModifiers(const KeyClassRecord& keys, std::span<const std::uint8_t> from,
                                int fromWidth, std::span<const std::uint8_t> to, int toWidth) {
    // The eight rows are Shift, Lock, Control and Mod1 to Mod5, each with the same number of
    // columns.
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < fromWidth; ++column) {
            const int keycode = from[static_cast<std::size_t>(row * fromWidth + column)];
            // Keycode 0 marks an unused column, and keys that are up may change their modifiers
            // freely.
            if (!keycode || !BitIsSet(keys.down, keycode)) continue;
            const auto rowStart = to.begin() + row * toWidth;
            // The place within the row does not matter, only membership. With a width of 0 the row
            // is empty, so a pressed modifier key is not found.
            if (std::find(rowStart, rowStart + toWidth, keycode) == rowStart + toWidth) {
                return false;
            }
        }
    }
    return true;
}

// Like Keys, this is the live record and must exist; handlers that validate several values work on
// a copy of its controls.
KeyboardFeedbackRecord& KeyboardFeedback() {
    return *inputDevices.keyboard->keyboardFeedback;
}

PointerFeedbackRecord& PointerFeedback() {
    return *inputDevices.pointer->pointerFeedback;
}

}  // namespace

XError HandleSetModifierMapping(ClientRecord& client) {
    const auto request = ReadRequest<xSetModifierMappingReq>(client);
    if (!request) return XError::Length;
    const int width = request->numKeyPerModifier;
    // Eight rows of one byte per key: a width of 2 needs 16 bytes. The product is a multiple of 4,
    // so no padding follows.
    if (!request.TailIs(static_cast<std::uint64_t>(8 * width))) return XError::Length;
    const auto keycodes = request.Tail().first(static_cast<std::size_t>(8 * width));
    // The whole list is checked before any state changes; 0 is let through as an unused column.
    for (const std::uint8_t keycode : keycodes) {
        if (keycode && !KeycodeInRange(keycode)) return client.Reject(XError::Value, keycode);
    }

    KeyClassRecord& keys = Keys();
    xSetModifierMappingReply reply{};
    reply.success = MappingSuccessStatus;
    // Compared both ways, because one pass finds only lost modifiers. The first pass refuses to
    // take a modifier from a pressed key, the second refuses to give it a new one.
    if (!DownKeysKeepTheirModifiers(keys, keys.modifierKeyMap, keys.maxKeysPerModifier, keycodes,
                                    width) ||
        !DownKeysKeepTheirModifiers(keys, keycodes, width, keys.modifierKeyMap,
                                    keys.maxKeysPerModifier)) {
        reply.success = MappingBusyStatus;
        // Busy is a normal reply, not an X error; the map stays as it was and nobody is notified.
        return SendReply(client, reply);
    }
    // An empty list is a keyboard without modifier keys: it succeeds like any other.
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> map;
    // The copy is made aside, so a failed allocation leaves the old map and its width in
    // agreement; the swap itself cannot fail.
    try {
        map.assign(keycodes.begin(), keycodes.end());
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    keys.modifierKeyMap.swap(map);
    keys.maxKeysPerModifier = static_cast<std::uint8_t>(width);
    // The per-key masks are derived from the row map, so they are cleared and rebuilt whenever it
    // is replaced.
    keys.modifierMap.fill(0);
    for (std::size_t i = 0; i < keys.modifierKeyMap.size(); ++i) {
        const std::uint8_t keycode = keys.modifierKeyMap[i];
        if (keycode) {
            // The index divided by the width is the row, which is also the modifier bit: with a
            // width of 2, index 5 lies in row 2 and sets mask 4. Bits are ORed because a key may
            // stand in several rows. A width of 0 leaves the map empty, so the division is never
            // reached.
            keys.modifierMap[keycode] =
                static_cast<std::uint8_t>(keys.modifierMap[keycode] | (1u << (i / width)));
        }
    }
    BroadcastMappingNotify(MappingRequest::Modifier, 0, 0, &client);
    return SendReply(client, reply);
}

XError HandleGetModifierMapping(ClientRecord& client) {
    if (!ReadRequest<xReq>(client).IsExactly()) return XError::Length;
    const KeyClassRecord& keys = Keys();
    xGetModifierMappingReply reply{};
    reply.numKeyPerModifier = keys.maxKeysPerModifier;
    // The map holds 8 bytes per column and the length counts 4-byte units, hence twice the width.
    reply.length = static_cast<CARD32>(2 * keys.maxKeysPerModifier);
    SendReply(client, reply);
    WriteReplyTail(client, keys.modifierKeyMap, 1);
    return client.exceptionCode;
}

XError HandleChangeKeyboardMapping(ClientRecord& client) {
    const auto request = ReadRequest<xChangeKeyboardMappingReq>(client);
    if (!request) return XError::Length;
    const int count = request->keyCodes;
    const int width = request->keySymsPerKeyCode;
    // Widened before multiplying. Three keys of two keysyms each need 3 x 2 x 4 = 24 bytes.
    if (!request.TailIs(static_cast<std::uint64_t>(count) * width * 4)) return XError::Length;
    const int first = request->firstKeyCode;
    if (!KeycodeInRange(first)) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(first));
    }
    // The last key changed is first + count - 1: from 250, six keys end at 255. A width of 0 is
    // refused even when the count is 0.
    if (first + count - 1 > Keys().symbols.maxKeycode || width == 0) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(width));
    }
    if (count == 0) {
        // Nothing to store; the clients still learn that the mapping was set.
        BroadcastMappingNotify(MappingRequest::Keyboard, first, count, &client);
        return client.exceptionCode;
    }
    // The keysyms are read one by one into a buffer of their own, so the table passed on does not
    // refer to the request's bytes.
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> keysyms;
    try {
        keysyms.resize(static_cast<std::size_t>(count * width));
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    for (std::size_t i = 0; i < keysyms.size(); ++i) keysyms[i] = request.TailCard32(i);
    // Describes just the changed range, both ends included; SetKeySymbols merges it into the
    // keyboard's table, whose width may differ.
    const KeySymbolTable source{keysyms, static_cast<std::uint8_t>(first),
                                static_cast<std::uint8_t>(first + count - 1), width};
    if (!SetKeySymbols(Keys().symbols, source)) return XError::Alloc;
    // Sent only once the new symbols are stored, so a client that asks again on the event reads
    // the new mapping.
    BroadcastMappingNotify(MappingRequest::Keyboard, first, count, &client);
    return client.exceptionCode;
}

XError HandleGetKeyboardMapping(ClientRecord& client) {
    const auto request = ReadRequest<xGetKeyboardMappingReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const KeySymbols& symbols = Keys().symbols;
    const int first = request->firstKeyCode;
    const int count = request->count;
    if (first < symbols.minKeycode || first > symbols.maxKeycode) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(first));
    }
    // The end is exclusive: with a highest keycode of 255, first 250 and count 6 give 256 and
    // pass, while count 7 is refused.
    if (first + count > symbols.maxKeycode + 1) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(count));
    }
    xGetKeyboardMappingReply reply{};
    reply.keySymsPerKeyCode = static_cast<CARD8>(symbols.keysymsPerKeycode);
    reply.length = static_cast<CARD32>(count * symbols.keysymsPerKeycode);
    SendReply(client, reply);
    // The table begins at the lowest keycode, not at 0. With a minimum of 8 and 2 keysyms per key,
    // keycode 10 starts at index 4, and three keys take 6 words.
    const auto start =
        static_cast<std::size_t>((first - symbols.minKeycode) * symbols.keysymsPerKeycode);
    const auto words = std::span(symbols.keysyms).subspan(start, reply.length);
    // The unit of 4 marks the tail as 32-bit words, where the byte maps in this file pass 1.
    WriteReplyTail(client,
                   {reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()}, 4);
    return client.exceptionCode;
}

XError HandleSetPointerMapping(ClientRecord& client) {
    const auto request = ReadRequest<xSetPointerMappingReq>(client);
    if (!request || !request.TailIs(request->nElts)) return XError::Length;
    ButtonClassRecord& buttons = *inputDevices.pointer->button;
    const int count = request->nElts;
    // The map must cover exactly the buttons the pointer has; a shorter list does not leave the
    // rest unchanged.
    if (count != buttons.numButtons) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(count));
    }
    const auto map = request.Tail().first(static_cast<std::size_t>(count));
    // No two buttons may map to the same non-zero number. Zero, which disables a button, may
    // repeat: 1 0 0 passes, 1 2 2 is refused with 2.
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] && std::find(map.begin() + static_cast<std::ptrdiff_t>(i) + 1, map.end(),
                                map[i]) != map.end()) {
            return client.Reject(XError::Value, map[i]);
        }
    }
    xSetPointerMappingReply reply{};
    reply.success = MappingSuccessStatus;
    // Buttons count from 1 while the request's list starts at 0, hence the index less one. A
    // pressed button must keep its number, or its release would not match its press.
    for (int button = 1; button <= count; ++button) {
        if (BitIsSet(buttons.down, button) && buttons.map[static_cast<std::size_t>(button)] !=
                                                  map[static_cast<std::size_t>(button - 1)]) {
            reply.success = MappingBusyStatus;
            return SendReply(client, reply);
        }
    }
    // Element 0 of the stored map belongs to no button and is left alone.
    std::copy(map.begin(), map.end(), buttons.map.begin() + 1);
    BroadcastMappingNotify(MappingRequest::Pointer, 0, 0, &client);
    return SendReply(client, reply);
}

XError HandleGetPointerMapping(ClientRecord& client) {
    if (!ReadRequest<xReq>(client).IsExactly()) return XError::Length;
    const ButtonClassRecord& buttons = *inputDevices.pointer->button;
    xGetPointerMappingReply reply{};
    reply.nElts = buttons.numButtons;
    // Bytes rounded up to 4-byte units: 5 buttons take 2 units.
    reply.length = static_cast<CARD32>((buttons.numButtons + 3) / 4);
    SendReply(client, reply);
    // Starts at element 1, skipping the entry that belongs to no button.
    WriteReplyTail(client, std::span(buttons.map).subspan(1, buttons.numButtons), 1);
    return client.exceptionCode;
}

XError HandleChangeKeyboardControl(ClientRecord& client) {
    const auto request = ReadRequest<xChangeKeyboardControlReq>(client);
    if (!request) return XError::Length;
    const std::uint32_t mask = request->mask;
    // One 4-byte value is expected per set bit, unknown bits included; those are refused later, in
    // the switch.
    if (!request.TailIs(static_cast<std::uint64_t>(CountBits(mask)) * 4)) return XError::Length;

    KeyboardControls controls = KeyboardFeedback().controls;  // applied only when all are good
    std::size_t next = 0;
    // Each call consumes the next value, so every accepted case must call it exactly once to stay
    // in step with the mask.
    const auto value = [&] { return static_cast<std::int32_t>(request.TailCard32(next++)); };
    // -1 means that the request named no LED or key; accepted values are always positive.
    int led = -1;
    int key = -1;
    for (std::uint32_t rest = mask; rest;) {
        // Isolates the lowest set bit: 0x30 yields 0x10, then 0x20. Values arrive in that order,
        // and it also makes the LED and key known before the modes that act on them.
        const std::uint32_t bit = rest & (~rest + 1);
        rest &= ~bit;
        switch (bit) {
        case KBKeyClickPercent:
        case KBBellPercent: {
            std::int32_t percent = value();
            int& field = bit == KBKeyClickPercent ? controls.click : controls.bellPercent;
            // -1 asks for the server's default, so it is tested before the range check that
            // refuses other negatives.
            if (percent == -1) {
                percent = bit == KBKeyClickPercent ? keyboardControlDefaults.click
                                                   : keyboardControlDefaults.bellPercent;
            } else if (percent < 0 || percent > 100) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(percent));
            }
            field = percent;
            break;
        }
        case KBBellPitch:
        case KBBellDuration: {
            std::int32_t amount = value();
            int& field = bit == KBBellPitch ? controls.bellPitch : controls.bellDuration;
            if (amount == -1) {
                // Pitch and duration have no upper bound here, unlike the percentages.
                amount = bit == KBBellPitch ? keyboardControlDefaults.bellPitch
                                            : keyboardControlDefaults.bellDuration;
            } else if (amount < 0) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(amount));
            }
            field = amount;
            break;
        }
        case KBLed:
            led = value();
            // LEDs count from 1. The range is checked before the missing mode, so a bad number
            // answers Value even where Match would also apply.
            if (led < 1 || led > 32) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(led));
            }
            if (!(mask & KBLedMode)) return XError::Match;
            break;
        case KBLedMode: {
            const std::int32_t mode = value();
            if (mode != LedModeOff && mode != LedModeOn) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(mode));
            }
            // Without an LED number the mode applies to all 32 at once. Otherwise LED n is bit n -
            // 1: LED 3 sets or clears mask 4.
            if (led == -1) {
                controls.leds = mode == LedModeOn ? 0xFFFFFFFFu : 0;
            } else if (mode == LedModeOn) {
                controls.leds |= 1u << (led - 1);
            } else {
                controls.leds &= ~(1u << (led - 1));
            }
            break;
        }
        case KBKey:
            key = value();
            if (!KeycodeInRange(key)) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(key));
            }
            // A key alone says nothing about what to do with it, so it is refused without a mode.
            if (!(mask & KBAutoRepeatMode)) return XError::Match;
            break;
        case KBAutoRepeatMode: {
            const std::int32_t mode = value();
            if (mode != AutoRepeatModeOff && mode != AutoRepeatModeOn &&
                mode != AutoRepeatModeDefault) {
                return client.Reject(XError::Value, static_cast<std::uint32_t>(mode));
            }
            // Without a key the mode sets the global switch and leaves the per-key bits alone;
            // with one, only that key's bit changes.
            if (key == -1) {
                controls.autoRepeat = mode == AutoRepeatModeDefault
                                          ? keyboardControlDefaults.autoRepeat
                                          : mode == AutoRepeatModeOn;
            } else {
                // The default for a single key comes from its own bit in the default key map, not
                // from the global default.
                const bool on = mode == AutoRepeatModeDefault
                                    ? BitIsSet(keyboardControlDefaults.autoRepeats, key)
                                    : mode == AutoRepeatModeOn;
                SetBit(controls.autoRepeats, key, on);
            }
            break;
        }
        default:
            return client.Reject(XError::Value, mask);
        }
    }
    // Reached only when every value was good, so a refused request changes nothing. The device's
    // control procedure, if there is one, is told after the store.
    KeyboardFeedback().controls = controls;
    if (KeyboardFeedback().control) KeyboardFeedback().control(*inputDevices.keyboard, controls);
    return client.exceptionCode;
}

XError HandleGetKeyboardControl(ClientRecord& client) {
    if (!ReadRequest<xReq>(client).IsExactly()) return XError::Length;
    const KeyboardControls& controls = KeyboardFeedback().controls;
    xGetKeyboardControlReply reply{};
    reply.globalAutoRepeat = controls.autoRepeat;
    // The reply is longer than the standard 32 bytes by 20 bytes, the end of the key bitmap, which
    // makes 5 units.
    reply.length = 5;
    reply.ledMask = controls.leds;
    reply.keyClickPercent = static_cast<CARD8>(controls.click);
    reply.bellPercent = static_cast<CARD8>(controls.bellPercent);
    reply.bellPitch = static_cast<CARD16>(controls.bellPitch);
    reply.bellDuration = static_cast<CARD16>(controls.bellDuration);
    std::copy(controls.autoRepeats.begin(), controls.autoRepeats.end(), reply.map);
    return SendReply(client, reply);
}

XError HandleBell(ClientRecord& client) {
    const auto request = ReadRequest<xBellReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const int percent = request->percent;
    if (percent < -100 || percent > 100) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(percent));
    }
    KeyboardFeedbackRecord& feedback = KeyboardFeedback();
    const int base = feedback.controls.bellPercent;
    // A negative percent scales the base volume towards 0, a positive one towards 100. With a base
    // of 50, -50 gives 25, 50 gives 50 - 25 + 50 = 75, and 100 gives 100.
    const int volume =
        percent < 0 ? base + base * percent / 100 : base - base * percent / 100 + percent;
    // A keyboard without a bell procedure makes the request succeed silently.
    if (feedback.bell) feedback.bell(volume, *inputDevices.keyboard, feedback.controls, 0);
    return client.exceptionCode;
}

XError HandleChangePointerControl(ClientRecord& client) {
    const auto request = ReadRequest<xChangePointerControlReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // The two flags are protocol booleans, so anything above 1 is refused, even before the values
    // they govern are looked at.
    if (request->doAccel > 1) return client.Reject(XError::Value, request->doAccel);
    if (request->doThresh > 1) return client.Reject(XError::Value, request->doThresh);
    // Changes are made to a copy, so a bad threshold also discards an acceleration accepted before
    // it.
    PointerControls controls = PointerFeedback().controls;
    if (request->doAccel) {
        const int numerator = request->accelNum;
        const int denominator = request->accelDenum;
        // -1 restores the default. A numerator of 0 is accepted, but the denominator below must be
        // positive because it divides.
        if (numerator == -1) {
            controls.numerator = pointerControlDefaults.numerator;
        } else if (numerator < 0) {
            return client.Reject(XError::Value, static_cast<std::uint32_t>(numerator));
        } else {
            controls.numerator = numerator;
        }
        if (denominator == -1) {
            controls.denominator = pointerControlDefaults.denominator;
        } else if (denominator <= 0) {
            return client.Reject(XError::Value, static_cast<std::uint32_t>(denominator));
        } else {
            controls.denominator = denominator;
        }
    }
    if (request->doThresh) {
        const int threshold = request->threshold;
        if (threshold == -1) {
            controls.threshold = pointerControlDefaults.threshold;
        } else if (threshold < 0) {
            return client.Reject(XError::Value, static_cast<std::uint32_t>(threshold));
        } else {
            controls.threshold = threshold;
        }
    }
    // With both flags 0 the old values are stored back and the control procedure still runs.
    PointerFeedback().controls = controls;
    if (PointerFeedback().control) PointerFeedback().control(*inputDevices.pointer, controls);
    return client.exceptionCode;
}

XError HandleGetPointerControl(ClientRecord& client) {
    if (!ReadRequest<xReq>(client).IsExactly()) return XError::Length;
    const PointerControls& controls = PointerFeedback().controls;
    xGetPointerControlReply reply{};
    reply.accelNumerator = static_cast<CARD16>(controls.numerator);
    reply.accelDenominator = static_cast<CARD16>(controls.denominator);
    reply.threshold = static_cast<CARD16>(controls.threshold);
    return SendReply(client, reply);
}

namespace {

/// Stops the motion hint for a client whose grab or selection asks for PointerMotionHint.
void StopMotionHintFor(ClientRecord& client) {
    WindowRecord* hint = motionHintWindow;
    if (!hint) return;
    GrabRecord* grab = ActivePointerGrab();
    bool stop = false;
    if (grab && GrabClient(*grab) == &client) {
        // For the grabbing client the hint may come from the grab's own mask or, with owner
        // events, from what it selected on the window.
        stop =
            (GrabEventMask(*grab) & PointerMotionHintMask) ||
            (GrabOwnerEvents(*grab) && (EventMaskForClient(*hint, client) & PointerMotionHintMask));
    } else if (!grab) {
        stop = EventMaskForClient(*hint, client) & PointerMotionHintMask;
    }
    if (stop) motionHintWindow = nullptr;
}

}  // namespace

XError HandleGetMotionEvents(ClientRecord& client) {
    const auto request = ReadRequest<xGetMotionEventsReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    // Done before the time range is examined, so even a request that yields no events ends the
    // hint.
    StopMotionHintFor(client);

    InputDeviceRecord& pointer = *inputDevices.pointer;
    std::vector<xTimecoord, HeapAllocator<xTimecoord>> entries;
    const TimeStamp start = ClientTimeToTimeStamp(request->start);
    TimeStamp stop = ClientTimeToTimeStamp(request->stop);
    const int size = pointer.valuator ? pointer.valuator->historySize : 0;
    // A start later than the stop or than now, or a pointer without history, is no error: the list
    // stays empty and a reply with 0 events is sent.
    if (OrderTimeStamps(start, stop) <= 0 && OrderTimeStamps(start, currentServerTime) <= 0 &&
        size) {
        // A stop in the future is cut to the present, after the check above has shown that the
        // start is not later than that.
        if (OrderTimeStamps(stop, currentServerTime) > 0) stop = currentServerTime;
        try {
            entries.resize(static_cast<std::size_t>(size));
        } catch (const std::bad_alloc&) {
            return XError::Alloc;
        }
        const int count = pointer.valuator->history(pointer, entries, start.milliseconds,
                                                    stop.milliseconds, window->screen);
        // The buffer was sized for the whole history; it is cut to what was filled in, and a
        // negative count becomes an empty list.
        entries.resize(static_cast<std::size_t>(std::clamp(count, 0, size)));
        // Keep what lies in the window with its border, relative to its inside corner.
        const int border = window->borderWidth;
        // With x 100, width 50 and border 2, positions 98 to 151 are kept and become -2 to 51
        // below.
        std::erase_if(entries, [&](const xTimecoord& entry) {
            return entry.x < window->x - border || entry.x >= window->x + window->width + border ||
                   entry.y < window->y - border || entry.y >= window->y + window->height + border;
        });
        for (xTimecoord& entry : entries) {
            entry.x = static_cast<INT16>(entry.x - window->x);
            entry.y = static_cast<INT16>(entry.y - window->y);
        }
    }
    xGetMotionEventsReply reply{};
    reply.nEvents = static_cast<CARD32>(entries.size());
    // Each record is 8 bytes, a time and two coordinates, so it counts as 2 units.
    reply.length = static_cast<CARD32>(entries.size() * 2);
    SendReply(client, reply);
    // The records mix 32- and 16-bit fields, so they need a writer of their own for byte swapping
    // instead of a single unit size.
    WriteReplyList(client,
                   {reinterpret_cast<const std::uint8_t*>(entries.data()),
                    entries.size() * sizeof(xTimecoord)},
                   SwapMotionRecordsAndWrite);
    return client.exceptionCode;
}

XError HandleQueryKeymap(ClientRecord& client) {
    if (!ReadRequest<xReq>(client).IsExactly()) return XError::Length;
    xQueryKeymapReply reply{};
    // The key bitmap is 32 bytes, one bit per keycode; 24 fit in the standard 32-byte reply and
    // the other 8 make 2 units.
    reply.length = 2;
    std::copy(Keys().down.begin(), Keys().down.end(), reply.map);
    return SendReply(client, reply);
}
