// A real window manager on the server: twm starts, frames a client's window with its title
// bar, and moves it when the title bar is dragged with the mouse on the Windows side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "protocol/support/harness.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using protocol_test::UserDoes;

class TwmTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        twm = fork();
        ASSERT_GE(twm, 0);
        if (twm == 0) {
            // The system's own settings, where the title bar's first button moves the window.
            execlp("twm", "twm", "-f", "/etc/X11/twm/system.twmrc", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (twm > 0) {
            kill(twm, SIGTERM);
            waitpid(twm, nullptr, 0);
        }
        xcb_disconnect(c);
    }

    struct Place {
        int x = 0;
        int y = 0;
        xcb_window_t parent = 0;
    };
    // The window's place on the root and its parent.
    Place PlaceOf(xcb_window_t window) {
        Place place;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (tree) place.parent = tree->parent;
        free(tree);
        auto* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (at) {
            place.x = at->dst_x;
            place.y = at->dst_y;
        }
        free(at);
        return place;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    pid_t twm = -1;
};

TEST_F(TwmTest, FramesAWindowAndMovesItByItsTitleBar) {
    // twm has taken the root once the redirect is its.
    bool managed = false;
    for (int tries = 0; tries < 100 && !managed; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
        managed =
            attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT) != 0;
        free(attributes);
    }
    ASSERT_TRUE(managed) << "twm did not start";

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t background = 0xFFFFFF;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 100, 120, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      &background);
    const char* title = "moved";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(title)), title);
    // A position the user chose, so that twm places the window without asking.
    std::uint32_t hints[18] = {};
    hints[0] = 1 | 2;  // USPosition, USSize
    hints[1] = 100;
    hints[2] = 120;
    hints[3] = 200;
    hints[4] = 100;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    xcb_map_window(c, window);
    xcb_flush(c);

    // Framed: its parent is twm's frame, whose title bar is above it.
    Place before;
    for (int tries = 0; tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        before = PlaceOf(window);
        if (before.parent != root && before.parent != 0) break;
    }
    ASSERT_NE(before.parent, root) << "twm did not reparent the window";
    const Place frame = PlaceOf(before.parent);
    ASSERT_LT(frame.y, before.y) << "a title bar above the window";

    // The root's origin on the Windows screen.
    const auto origin = protocol_test::RootPointAt(c, root, 500, 500);
    ASSERT_TRUE(origin);
    const int screenX = 500 - origin->first;
    const int screenY = 500 - origin->second;

    // Drag the title bar by (150, 80) in five steps, at once after the press as a hand does.
    const int grabX = before.x + 60 + screenX;
    const int grabY = frame.y + (before.y - frame.y) / 2 + screenY;
    ASSERT_TRUE(UserDoes("mouse move " + std::to_string(grabX) + " " + std::to_string(grabY)));
    ASSERT_TRUE(UserDoes("mouse down left"));
    for (int step = 1; step <= 5; ++step) {
        ASSERT_TRUE(UserDoes("mouse move " + std::to_string(grabX + 30 * step) + " " +
                             std::to_string(grabY + 16 * step)));
    }
    ASSERT_TRUE(UserDoes("mouse up left"));

    Place after;
    for (int tries = 0; tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = PlaceOf(window);
        if (after.x != before.x) break;
    }
    EXPECT_NEAR(after.x - before.x, 150, 2);
    EXPECT_NEAR(after.y - before.y, 80, 2);
}

}  // namespace
