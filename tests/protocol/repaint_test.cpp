// A Windows repaint of part of the main window becomes Expose events for the X windows there,
// at the place that part shows: with the root scrolled, in scrolled root coordinates.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "protocol/support/harness.h"

#include <xcb/xcb.h>

namespace {

using protocol_test::RoundTrip;
using protocol_test::UserDoes;

using Pixels = std::set<std::pair<int, int>>;

class RepaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    void TearDown() override { xcb_disconnect(c); }

    // The pixels that the window's Expose events name, until a short quiet.
    Pixels Exposed(xcb_window_t window) {
        Pixels pixels;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto quietSince = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < until) {
            RoundTrip(c);
            bool any = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7F) == XCB_EXPOSE) {
                    const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
                    if (expose->window == window) {
                        any = true;
                        for (int y = expose->y; y < expose->y + expose->height; ++y) {
                            for (int x = expose->x; x < expose->x + expose->width; ++x) {
                                pixels.insert({x, y});
                            }
                        }
                    }
                }
                free(event);
            }
            const auto now = std::chrono::steady_clock::now();
            if (any) quietSince = now;
            if (!pixels.empty() && now - quietSince > std::chrono::milliseconds(300)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pixels;
    }

    static Pixels Box(int x, int y, int width, int height) {
        Pixels pixels;
        for (int py = y; py < y + height; ++py) {
            for (int px = x; px < x + width; ++px) pixels.insert({px, py});
        }
        return pixels;
    }

    void RepaintShowsAtTheRightPlace() {
        const xcb_window_t window = xcb_generate_id(c);
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 40, 30, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, window);
        ASSERT_FALSE(Exposed(window).empty()) << "the first exposure";

        // The main window's client area starts at the root's origin less the scroll offset.
        const auto at = protocol_test::RootPointAt(c, root, 500, 400);
        ASSERT_TRUE(at);
        ASSERT_TRUE(UserDoes("scroll VorlaneWClass h 3"));
        ASSERT_TRUE(UserDoes("scroll VorlaneWClass v 2"));
        const auto scrolled = protocol_test::RootPointAt(c, root, 500, 400);
        ASSERT_TRUE(scrolled);
        scrollX = scrolled->first - at->first;
        scrollY = scrolled->second - at->second;
        Exposed(window);  // what the scroll itself brought into view

        // Client point (70, 50) shows root point (70 + scroll x, 50 + scroll y).
        ASSERT_TRUE(UserDoes("repaint VorlaneWClass 70 50 25 12"));
        EXPECT_EQ(Exposed(window), Box(70 + scrollX - 40, 50 + scrollY - 30, 25, 12))
            << "scrolled by " << scrollX << "," << scrollY;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    int scrollX = 0;
    int scrollY = 0;
};

TEST_F(RepaintTest, RepaintBecomesExposeAtItsPlace) {
    RepaintShowsAtTheRightPlace();
}

// Run against a root larger than the window, with scroll bars.
TEST_F(RepaintTest, ScrolledRepaintBecomesExposeAtItsScrolledPlace) {
    RepaintShowsAtTheRightPlace();
    EXPECT_EQ(scrollX, 30) << "three lines of ten pixels";
    EXPECT_EQ(scrollY, 20);
}

}  // namespace
