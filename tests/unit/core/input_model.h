/*
 * Puts a keyboard and a pointer on top of the window model and feeds them hand-made events, so
 * that a test sees what clients receive once grabs, focus and propagation have had their say. The
 * constructor creates and starts the devices. A test then makes windows under small numbers, sets
 * grabs through the request handlers, injects input and reads a client's output back as short
 * records. Device and grab state is global, so both the constructor and the destructor reset it.
 */
#pragma once
// The window model with a core keyboard and pointer whose events take the real grab,
// focus and delivery paths: keycodes 8 to 255 (50 is Shift, 64 is Alt/Mod1), three
// buttons, and helpers that press keys and buttons and move the pointer.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/events.h"
#include "core/input/devices.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/window.h"
#include "core/window_map.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>
#include <X11/Xproto.h>

constexpr std::uint8_t ShiftKey = 50;
constexpr std::uint8_t AltKey = 64;
constexpr std::uint8_t LetterKey = 38;

// Acts only on Initialise; every other device request succeeds and does nothing, so the device
// needs no hardware.
inline XError ModelKeyboard(InputDeviceRecord& device, DeviceRequest request) {
    if (request != DeviceRequest::Initialise) return XError::NoError;
    // One keysym for each keycode: 255 - 8 + 1 = 248 entries, all alike.
    static const std::vector<std::uint32_t> keysyms(248, 0x61);
    std::array<std::uint8_t, 256> modifiers{};
    // The array is indexed by keycode and holds modifier bits. Entries left at 0 are plain keys,
    // so LetterKey carries no modifier.
    modifiers[ShiftKey] = ShiftMask;
    modifiers[AltKey] = Mod1Mask;
    return InitKeyboardDevice(device, {keysyms, 8, 255, 1}, modifiers, nullptr, nullptr)
               ? XError::NoError
               : XError::Alloc;
}

inline XError ModelPointer(InputDeviceRecord& device, DeviceRequest request) {
    if (request != DeviceRequest::Initialise) return XError::NoError;
    // Entry n holds n, so buttons 1 to 3 report as themselves.
    const std::uint8_t map[4] = {0, 1, 2, 3};
    return InitPointerDevice(device, map, 3, nullptr, nullptr, 0) ? XError::NoError : XError::Alloc;
}

class InputModelTest : public ::testing::Test {
protected:
    // The tables are emptied before the devices are created, and the devices become the core ones
    // before they start. The check is an EXPECT because a fatal gtest assertion expands to a
    // return that a constructor cannot contain.
    InputModelTest() {
        ResetInputDeviceTable();
        ResetGrabState();
        SetCoreKeyboard(*CreateInputDevice(ModelKeyboard, true));
        SetCorePointer(*CreateInputDevice(ModelPointer, true));
        EXPECT_EQ(StartInputDevices(), XError::NoError);
    }
    // The body runs before the members are destroyed, so both client records still exist while
    // their grabs are released.
    ~InputModelTest() override {
        ReleaseClientGrabs(client.record());
        ReleaseClientGrabs(other.record());
        ResetGrabState();
        CloseAllInputDevices();
        ResetInputDeviceTable();
    }

    // Must stay declared before the two references, which bind to its members.
    WindowModel model;
    TestClient& client = model.client;
    TestClient& other = model.other;

    // Numbers belong to the first client unless `by` names another.
    ResourceId Id(int n, TestClient* by = nullptr) {
        return (by ? by : &client)->record().idBase + static_cast<ResourceId>(n);
    }
    WindowRecord* W(int n, TestClient* by = nullptr) {
        return WindowOf(
            static_cast<DrawableHeader*>(LookupResourceByType(Id(n, by), WindowResourceType)));
    }
    /// A mapped window; `parent` 0 is the root.
    void Make(int n, int parent, WindowGeometry g, std::uint32_t mask) {
        // The parent number is taken among the first client's windows, and that client sends both
        // requests. A failed ASSERT leaves only this helper; the test itself goes on.
        const ResourceId parentId = parent ? Id(parent) : model.root->id;
        ASSERT_EQ(CreateWindowRequest(client, Id(n), parentId, g, {{EventMaskBit, mask}}),
                  XError::NoError);
        ASSERT_EQ(MapRequestOf(client, Id(n)), XError::NoError);
    }
    /// The window number of an id, 0 for the root, -1 for another.
    int NumberOf(ResourceId id) {
        if (id == model.root->id) return 0;
        // Only numbers 1 to 19 of the first client are tried, so a window of the other client, or
        // one numbered 20, gives -1.
        for (int n = 1; n < 20; ++n) {
            if (id == Id(n)) return n;
        }
        return -1;
    }

    // Hands one event to the device's own processInput, stamped with the current server time. Only
    // Move passes a position; key and button events carry 0, 0.
    void Device(InputDeviceRecord& device, int type, int detail, int x = 0, int y = 0) {
        WireEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(detail);
        event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
        event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
        event.u.keyButtonPointer.time = currentServerTime.milliseconds;
        device.processInput(&event, device, 1);
    }
    void Move(int x, int y) { Device(*inputDevices.pointer, MotionNotify, 0, x, y); }
    void Press(int button) { Device(*inputDevices.pointer, ButtonPress, button); }
    void Release(int button) { Device(*inputDevices.pointer, ButtonRelease, button); }
    void KeyDown(int key) { Device(*inputDevices.keyboard, KeyPress, key); }
    void KeyUp(int key) { Device(*inputDevices.keyboard, KeyRelease, key); }

    /// The device events a client got, as (type, detail, window number).
    struct Seen {
        int type;
        int detail;
        int window;
        // Lets a test compare a whole list of events in one EXPECT_EQ.
        bool operator==(const Seen&) const = default;
    };
    // An empty `types` keeps every event; replies and errors are dropped either way.
    std::vector<Seen> EventsOf(TestClient& who, std::vector<int> types = {}) {
        std::vector<Seen> seen;
        for (const WireEvent& e : WindowModel::EventsOf(who)) {
            const int code = EventCode(e);
            if (code == X_Reply || code == X_Error) continue;
            if (!types.empty() && std::find(types.begin(), types.end(), code) == types.end()) {
                continue;
            }
            // Focus events carry their window at byte 4; key, button, motion and crossing events
            // carry it at byte 12. Other types are read in the second layout too, so filter them
            // out with `types` before relying on the number.
            const ResourceId window =
                code == FocusIn || code == FocusOut ? e.u.focus.window : e.u.keyButtonPointer.event;
            seen.push_back({code, e.u.u.detail, NumberOf(window)});
        }
        return seen;
    }

    std::uint8_t GrabPointerStatus(TestClient& who, int window, int pointerMode,
                                   int keyboardMode = GrabModeAsync,
                                   std::uint32_t mask = ButtonPressMask | ButtonReleaseMask |
                                                        PointerMotionMask) {
        // Fields left at zero mean no owner events, no confining window, no cursor and
        // CurrentTime. The window number is the first client's even when `who` is the other one.
        xGrabPointerReq request{};
        request.reqType = X_GrabPointer;
        request.grabWindow = window ? Id(window) : model.root->id;
        request.eventMask = static_cast<CARD16>(mask);
        request.pointerMode = static_cast<BYTE>(pointerMode);
        request.keyboardMode = static_cast<BYTE>(keyboardMode);
        EXPECT_EQ(who.Run(HandleGrabPointer, request), XError::NoError);
        return ReplyStatus(who);
    }
    /// The status byte of the reply that a client got, past the events before it.
    static std::uint8_t ReplyStatus(TestClient& who) {
        const auto bytes = who.TakeOutput();
        // Each step is one 32-byte unit, the size of an event and of a grab reply. Byte 1 of that
        // reply is the status, 0 for GrabSuccess; 0xFF is no grab status and tells that no reply
        // came. The output has been taken as a whole, so events queued before the reply are gone
        // for later checks.
        for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32) {
            if (bytes[at] == X_Reply) return bytes[at + 1];
        }
        return 0xFF;
    }
    XError AllowEvents(TestClient& who, int mode) {
        // The time stays 0, which is CurrentTime.
        xAllowEventsReq request{};
        request.reqType = X_AllowEvents;
        request.mode = static_cast<CARD8>(mode);
        return who.Run(HandleAllowEvents, request);
    }
    XError GrabButton(TestClient& who, int window, int button, int modifiers, int pointerMode,
                      ResourceId confineTo = None) {
        xGrabButtonReq request{};
        request.reqType = X_GrabButton;
        // Unlike in GrabPointerStatus, 0 is not the root here: Id(0) is the bare id base.
        request.grabWindow = Id(window);
        request.eventMask = ButtonPressMask | ButtonReleaseMask;
        request.pointerMode = static_cast<BYTE>(pointerMode);
        request.keyboardMode = GrabModeAsync;
        request.button = static_cast<CARD8>(button);
        request.modifiers = static_cast<CARD16>(modifiers);
        request.confineTo = confineTo;
        return who.Run(HandleGrabButton, request);
    }
    // Both modes are asynchronous, so a key grab made here freezes neither device when it
    // activates.
    XError GrabKey(TestClient& who, int window, int key, int modifiers) {
        xGrabKeyReq request{};
        request.reqType = X_GrabKey;
        request.grabWindow = Id(window);
        request.key = static_cast<CARD8>(key);
        request.modifiers = static_cast<CARD16>(modifiers);
        request.pointerMode = GrabModeAsync;
        request.keyboardMode = GrabModeAsync;
        return who.Run(HandleGrabKey, request);
    }
};
