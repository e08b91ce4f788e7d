// Keyboard and mouse input made on the Windows side, against the real server: keys with their
// modifiers, crossing events, a synchronous passive grab released by AllowEvents, an active grab
// that ends with its client, and the emulated middle button.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "protocol/support/harness.h"

#include <xcb/xcb.h>

namespace {

using protocol_test::RoundTrip;
using protocol_test::UserDoes;

struct Key {
    std::uint8_t type = 0;
    std::uint8_t keycode = 0;
    std::uint16_t state = 0;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const xcb_setup_t* setup = xcb_get_setup(c);
        root = xcb_setup_roots_iterator(setup).data->root;
        firstKeycode = setup->min_keycode;
        auto* map = xcb_get_keyboard_mapping_reply(
            c,
            xcb_get_keyboard_mapping(
                c, setup->min_keycode,
                static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        ASSERT_NE(map, nullptr);
        perKey = map->keysyms_per_keycode;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map);
        keymap.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(map));
        free(map);
        // Where the root's origin is on the Windows screen: put the pointer somewhere and ask.
        const auto origin = protocol_test::RootPointAt(c, root, 300, 300);
        ASSERT_TRUE(origin);
        screenX = 300 - origin->first;
        screenY = 300 - origin->second;
    }
    void TearDown() override { xcb_disconnect(c); }

    xcb_query_pointer_reply_t* Pointer() {
        RoundTrip(c);
        return xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    }

    // The server takes Windows input after the requests already waiting, so the move is
    // taken once the pointer shows it; a later request must not overtake it.
    void MoveTo(int rootX, int rootY) {
        ASSERT_TRUE(UserDoes("mouse move " + std::to_string(rootX + screenX) + " " +
                             std::to_string(rootY + screenY)));
        ASSERT_TRUE(protocol_test::WaitUntil([&] {
            xcb_query_pointer_reply_t* pointer = Pointer();
            const bool there = pointer && pointer->root_x == rootX && pointer->root_y == rootY;
            free(pointer);
            return there;
        })) << "the pointer never reached "
            << rootX << "," << rootY;
    }

    xcb_keysym_t KeysymOf(std::uint8_t keycode, int column) const {
        const std::size_t at = static_cast<std::size_t>(keycode - firstKeycode) * perKey +
                               static_cast<std::size_t>(column);
        return at < keymap.size() ? keymap[at] : 0;
    }

    xcb_window_t Window(xcb_window_t parent, int x, int y, int width, int height,
                        std::uint32_t mask) {
        const xcb_window_t id = xcb_generate_id(c);
        const std::uint32_t values[] = {0xFFFFFF, 1, mask};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, id);
        RoundTrip(c);
        return id;
    }

    // The events that arrive within a short while, of the wanted types.
    std::vector<std::vector<std::uint8_t>> Events(std::initializer_list<std::uint8_t> types,
                                                  std::size_t atLeast = 1) {
        std::vector<std::vector<std::uint8_t>> events;
        const auto collect = [&] {
            RoundTrip(c);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                for (std::uint8_t type : types) {
                    if ((event->response_type & 0x7F) == type) {
                        const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
                        events.emplace_back(bytes, bytes + 32);
                    }
                }
                free(event);
            }
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            collect();
            if (events.size() >= atLeast) {
                // Let stragglers of the same action arrive too.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                collect();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return events;
    }

    std::vector<Key> Keys(std::size_t atLeast) {
        std::vector<Key> keys;
        for (const auto& e : Events({XCB_KEY_PRESS, XCB_KEY_RELEASE}, atLeast)) {
            const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(e.data());
            keys.push_back(
                {static_cast<std::uint8_t>(key.response_type & 0x7F), key.detail, key.state});
        }
        return keys;
    }

    // The presses, as the keysym of the column that their state selects.
    std::vector<xcb_keysym_t> PressedKeysyms(const std::vector<Key>& keys, int shiftColumn = 1) {
        std::vector<xcb_keysym_t> keysyms;
        for (const Key& key : keys) {
            if (key.type != XCB_KEY_PRESS) continue;
            const bool shifted = (key.state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK)) != 0;
            xcb_keysym_t keysym = KeysymOf(key.keycode, shifted ? shiftColumn : 0);
            if (keysym == 0) keysym = KeysymOf(key.keycode, 0);
            keysyms.push_back(keysym);
        }
        return keysyms;
    }

    // A crossing or focus event: its type, the window it reports and its detail.
    struct Notify {
        std::uint8_t type;
        xcb_window_t window;
        std::uint8_t detail;
        bool operator==(const Notify&) const = default;
    };
    std::vector<Notify> Notifies(std::size_t atLeast) {
        std::vector<Notify> seen;
        for (const auto& e :
             Events({XCB_ENTER_NOTIFY, XCB_LEAVE_NOTIFY, XCB_FOCUS_IN, XCB_FOCUS_OUT}, atLeast)) {
            const std::uint8_t type = e[0] & 0x7F;
            const bool focus = type == XCB_FOCUS_IN || type == XCB_FOCUS_OUT;
            const xcb_window_t window =
                focus ? reinterpret_cast<const xcb_focus_in_event_t*>(e.data())->event
                      : reinterpret_cast<const xcb_enter_notify_event_t*>(e.data())->event;
            seen.push_back({type, window, e[1]});
        }
        return seen;
    }

    // Whether a press of the left Alt key reaches a focused window as Alt_L.
    bool AltReachesX() {
        const xcb_window_t window =
            Window(root, 10, 10, 200, 100, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        RoundTrip(c);
        EXPECT_TRUE(UserDoes("key Alt"));
        // An Alt that Windows keeps puts the window into menu mode, which Escape leaves.
        EXPECT_TRUE(UserDoes("key Escape"));
        bool pressed = false;
        for (const Key& key : Keys(1)) {
            pressed |= key.type == XCB_KEY_PRESS && KeysymOf(key.keycode, 0) == 0xFFE9;
        }
        return pressed;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int firstKeycode = 8;
    int perKey = 1;
    std::vector<xcb_keysym_t> keymap;
    int screenX = 0;
    int screenY = 0;
};

TEST_F(InputTest, TypedKeysArriveWithTheirModifiers) {
    const xcb_window_t window =
        Window(root, 10, 10, 200, 100, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    RoundTrip(c);

    ASSERT_TRUE(UserDoes("type aB1"));
    std::vector<Key> keys = Keys(8);
    EXPECT_EQ(PressedKeysyms(keys), (std::vector<xcb_keysym_t>{'a', 0xFFE1, 'B', '1'}));
    for (const Key& key : keys) {
        if (key.type == XCB_KEY_PRESS && KeysymOf(key.keycode, 1) == 'B') {
            EXPECT_TRUE(key.state & XCB_MOD_MASK_SHIFT) << "B is typed with Shift held";
        }
    }

    // Ctrl and an arrow, which must not be taken for the keypad's.
    ASSERT_TRUE(UserDoes("key Control down"));
    ASSERT_TRUE(UserDoes("key c"));
    ASSERT_TRUE(UserDoes("key Control up"));
    ASSERT_TRUE(UserDoes("key Left"));
    keys = Keys(6);
    const std::vector<xcb_keysym_t> pressed = PressedKeysyms(keys);
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(pressed[0], 0xFFE3u);  // Control_L
    EXPECT_EQ(pressed[1], static_cast<xcb_keysym_t>('c'));
    EXPECT_EQ(pressed[2], 0xFF51u);  // Left
    for (const Key& key : keys) {
        if (key.type == XCB_KEY_PRESS && KeysymOf(key.keycode, 0) == 'c') {
            EXPECT_TRUE(key.state & XCB_MOD_MASK_CONTROL);
        }
    }

    // Caps Lock locks: the next letter comes with the lock modifier.
    ASSERT_TRUE(UserDoes("key CapsLock"));
    ASSERT_TRUE(UserDoes("key q"));
    ASSERT_TRUE(UserDoes("key CapsLock"));
    keys = Keys(6);
    bool lockedQ = false;
    for (const Key& key : keys) {
        if (key.type == XCB_KEY_PRESS && KeysymOf(key.keycode, 0) == 'q') {
            lockedQ = (key.state & XCB_MOD_MASK_LOCK) != 0;
        }
    }
    EXPECT_TRUE(lockedQ);
}

TEST_F(InputTest, CrossingEventsCarryTheirDetails) {
    const std::uint32_t crossing = XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW;
    MoveTo(400, 300);
    const xcb_window_t outer = Window(root, 20, 20, 200, 150, crossing);
    const xcb_window_t inner = Window(outer, 50, 40, 60, 40, crossing);
    Events({XCB_ENTER_NOTIFY, XCB_LEAVE_NOTIFY}, 0);

    // From the root into the inner window: the outer one is entered virtually.
    MoveTo(90, 80);
    EXPECT_EQ(Notifies(2),
              (std::vector<Notify>{{XCB_ENTER_NOTIFY, outer, XCB_NOTIFY_DETAIL_VIRTUAL},
                                   {XCB_ENTER_NOTIFY, inner, XCB_NOTIFY_DETAIL_ANCESTOR}}));
    // Out of the inner window into its parent.
    MoveTo(30, 30);
    EXPECT_EQ(Notifies(2),
              (std::vector<Notify>{{XCB_LEAVE_NOTIFY, inner, XCB_NOTIFY_DETAIL_ANCESTOR},
                                   {XCB_ENTER_NOTIFY, outer, XCB_NOTIFY_DETAIL_INFERIOR}}));
    // Out to the root.
    MoveTo(400, 300);
    EXPECT_EQ(Notifies(1),
              (std::vector<Notify>{{XCB_LEAVE_NOTIFY, outer, XCB_NOTIFY_DETAIL_ANCESTOR}}));
}

TEST_F(InputTest, SynchronousPassiveGrabWaitsForAllowEvents) {
    const xcb_window_t window =
        Window(root, 20, 20, 120, 80, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
    xcb_grab_button(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                    XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 1,
                    XCB_MOD_MASK_ANY);
    MoveTo(60, 50);
    RoundTrip(c);
    ASSERT_TRUE(UserDoes("mouse click left"));
    // The press activates the grab and freezes the pointer: the release is held back.
    std::vector<std::vector<std::uint8_t>> events = Events({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0] & 0x7F, XCB_BUTTON_PRESS);
    xcb_allow_events(c, XCB_ALLOW_ASYNC_POINTER, XCB_CURRENT_TIME);
    events = Events({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0][0] & 0x7F, XCB_BUTTON_RELEASE);
}

TEST_F(InputTest, AnActiveGrabEndsWithItsClient) {
    const xcb_window_t window = Window(root, 20, 20, 120, 80, XCB_EVENT_MASK_BUTTON_PRESS);
    MoveTo(60, 50);
    {
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(other), 0);
        const xcb_window_t otherWindow = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, otherWindow, root, 300, 300, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        auto* grab = xcb_grab_pointer_reply(
            other,
            xcb_grab_pointer(other, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        ASSERT_NE(grab, nullptr);
        EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
        free(grab);
        ASSERT_TRUE(UserDoes("mouse click left"));
        EXPECT_TRUE(Events({XCB_BUTTON_PRESS}).empty()) << "the grab takes the click";
        xcb_disconnect(other);
        // The server has closed the client once its window is gone.
        ASSERT_TRUE(protocol_test::WaitUntil([&] {
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, otherWindow), nullptr);
            free(geometry);
            return geometry == nullptr;
        }));
    }
    ASSERT_TRUE(UserDoes("mouse click left"));
    EXPECT_EQ(Events({XCB_BUTTON_PRESS}).size(), 1u) << "the dead client's grab is gone";
    (void)window;
}

TEST_F(InputTest, LeftAndRightTogetherAreTheMiddleButton) {
    Window(root, 20, 20, 120, 80, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
    MoveTo(60, 50);
    ASSERT_TRUE(UserDoes("mouse chord left right"));
    std::vector<std::uint8_t> buttons;
    for (const auto& e : Events({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}, 2)) {
        buttons.push_back(e[1]);
    }
    EXPECT_EQ(buttons, (std::vector<std::uint8_t>{2, 2}));
    // The real middle button is sent as it is, press and release.
    ASSERT_TRUE(UserDoes("mouse click middle"));
    buttons.clear();
    for (const auto& e : Events({XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}, 2)) {
        buttons.push_back(e[1]);
    }
    EXPECT_EQ(buttons, (std::vector<std::uint8_t>{2, 2}));
}

TEST_F(InputTest, ReplayPointerHandsThePressOnToTheWindow) {
    // The outer window's owner grabs the button synchronously; the inner window's selects it.
    const xcb_window_t outer = Window(root, 20, 20, 200, 150, 0);
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);
    const xcb_window_t inner = Window(outer, 30, 30, 100, 80, XCB_EVENT_MASK_BUTTON_PRESS);
    xcb_grab_button(other, 0, outer, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC,
                    XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 1, XCB_MOD_MASK_ANY);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    MoveTo(80, 80);
    ASSERT_TRUE(UserDoes("mouse down left"));
    // The grabber sees the press first; the window's client sees nothing yet.
    xcb_generic_event_t* grabbed = nullptr;
    protocol_test::WaitUntil([&] {
        RoundTrip(other);
        return (grabbed = xcb_poll_for_event(other)) != nullptr;
    });
    ASSERT_NE(grabbed, nullptr);
    EXPECT_EQ(grabbed->response_type & 0x7F, XCB_BUTTON_PRESS);
    free(grabbed);
    EXPECT_TRUE(Events({XCB_BUTTON_PRESS}, 1).empty());
    // Replayed, the press goes to the inner window as if no grab had been there.
    xcb_allow_events(other, XCB_ALLOW_REPLAY_POINTER, XCB_CURRENT_TIME);
    xcb_flush(other);
    const auto presses = Events({XCB_BUTTON_PRESS});
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const xcb_button_press_event_t*>(presses[0].data())->event, inner);
    ASSERT_TRUE(UserDoes("mouse up left"));
    xcb_disconnect(other);
}

TEST_F(InputTest, FocusEventsCarryTheirDetails) {
    const std::uint32_t focus = XCB_EVENT_MASK_FOCUS_CHANGE;
    const xcb_window_t first = Window(root, 10, 10, 100, 100, focus);
    const xcb_window_t child = Window(first, 10, 10, 50, 50, focus);
    const xcb_window_t second = Window(root, 200, 10, 100, 100, focus);
    MoveTo(500, 400);  // the pointer outside all three
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, first, XCB_CURRENT_TIME);
    Events({XCB_FOCUS_IN, XCB_FOCUS_OUT}, 0);
    // Down to an inferior, then across to an unrelated window.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, child, XCB_CURRENT_TIME);
    EXPECT_EQ(Notifies(2),
              (std::vector<Notify>{{XCB_FOCUS_OUT, first, XCB_NOTIFY_DETAIL_INFERIOR},
                                   {XCB_FOCUS_IN, child, XCB_NOTIFY_DETAIL_ANCESTOR}}));
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_NONE, second, XCB_CURRENT_TIME);
    EXPECT_EQ(Notifies(3),
              (std::vector<Notify>{{XCB_FOCUS_OUT, child, XCB_NOTIFY_DETAIL_NONLINEAR},
                                   {XCB_FOCUS_OUT, first, XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL},
                                   {XCB_FOCUS_IN, second, XCB_NOTIFY_DETAIL_NONLINEAR}}));
}

TEST_F(InputTest, WarpPointerMovesThePointerWithItsCrossings) {
    const xcb_window_t window = Window(root, 40, 40, 100, 100, XCB_EVENT_MASK_ENTER_WINDOW);
    MoveTo(400, 400);
    Events({XCB_ENTER_NOTIFY}, 0);
    xcb_warp_pointer(c, XCB_NONE, window, 0, 0, 0, 0, 25, 30);
    const auto entered = Events({XCB_ENTER_NOTIFY});
    ASSERT_EQ(entered.size(), 1u);
    const auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->win_x, 25);
    EXPECT_EQ(pointer->win_y, 30);
    EXPECT_EQ(pointer->root_x, 65);
    free(const_cast<xcb_query_pointer_reply_t*>(pointer));
}

// The left Alt key goes to X only when the "AltKeyMap" setting gives it; by default Windows
// keeps both Alt keys for its menus.
TEST_F(InputTest, AltStaysWithWindowsByDefault) {
    EXPECT_FALSE(AltReachesX());
}

// Run against a server started with AltKeyMap=1.
TEST_F(InputTest, LeftAltGoesToXWhenTheSettingGivesIt) {
    EXPECT_TRUE(AltReachesX());
}

// Run against a root wider than the screen with edge panning on: the pointer at the screen's
// right edge pans the main window, so that the same screen point then shows more of the root.
TEST_F(InputTest, PanningAtTheEdgeShowsMoreOfTheRoot) {
    const int edge = 1023;  // the right edge of the Windows screen
    ASSERT_TRUE(UserDoes("mouse move 500 300"));
    ASSERT_TRUE(UserDoes("mouse move " + std::to_string(edge) + " 300"));
    auto* before = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    ASSERT_NE(before, nullptr);
    ASSERT_TRUE(UserDoes("mouse move " + std::to_string(edge - 1) + " 300"));
    ASSERT_TRUE(UserDoes("mouse move " + std::to_string(edge) + " 300"));
    auto* after = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(after->root_x, before->root_x) << "the root moved under the pointer";
    free(before);
    free(after);
}

// Run against a server started with the "de" keyboard map.
TEST_F(InputTest, GermanAltGrQGivesTheAtSign) {
    const xcb_window_t window =
        Window(root, 10, 10, 200, 100, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    RoundTrip(c);
    ASSERT_TRUE(UserDoes("key AltGr down"));
    ASSERT_TRUE(UserDoes("key q"));
    ASSERT_TRUE(UserDoes("key AltGr up"));
    const std::vector<Key> keys = Keys(4);
    // AltGr is one key for X (the fake Ctrl is dropped) and selects the map's third column.
    std::vector<Key> presses;
    for (const Key& key : keys) {
        if (key.type == XCB_KEY_PRESS) presses.push_back(key);
    }
    ASSERT_EQ(presses.size(), 2u);
    EXPECT_NE(KeysymOf(presses[0].keycode, 0), 0xFFE3u) << "no Control_L for AltGr";
    EXPECT_EQ(KeysymOf(presses[1].keycode, 0), static_cast<xcb_keysym_t>('q'));
    EXPECT_EQ(KeysymOf(presses[1].keycode, 2), static_cast<xcb_keysym_t>('@'));
    EXPECT_NE(presses[1].state & 0xFF, 0) << "Q comes with AltGr's modifier held";
}

}  // namespace
