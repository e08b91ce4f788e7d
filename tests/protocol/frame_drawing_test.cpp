// In local-window-manager mode a top-level window lives in a Windows frame of its own: it must
// be exposed there, and what is drawn into it must land in it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

namespace {

// Opens an X connection per test, maps a green window, waits until it is exposed, then reads
// single pixels back before and after a fill. Creation, mapping and drawing are only queued by
// xcb; Exposed flushes them, and the reply that PixelAt waits for comes after the server has
// handled all earlier requests. The exposure must come first, since GetImage fails on a window
// that is not viewable.
class FrameDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        const xcb_setup_t* setup = xcb_get_setup(c);
        root = xcb_setup_roots_iterator(setup).data->root;
        msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    }
    void TearDown() override { xcb_disconnect(c); }

    // The pixel at (x, y) of a depth-24 drawable as 0xRRGGBB.
    std::uint32_t PixelAt(xcb_drawable_t drawable, int x, int y) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, 0xFFFFFFFF),
            nullptr);
        // No 24-bit pixel can equal this value, so a failed read fails the comparison.
        if (!reply) return 0xFFFFFFFF;
        const std::uint8_t* p = xcb_get_image_data(reply);
        // Assumes four bytes per pixel. 0xC01020 arrives as 20 10 C0 00 with the least significant
        // byte first, as 00 C0 10 20 otherwise.
        const std::uint32_t pixel = msbFirst
                                        ? static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8 | p[3])
                                        : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        free(reply);
        return pixel;
    }

    // Waits (a bounded time) for the window's first Expose.
    bool Exposed(xcb_window_t window) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            xcb_flush(c);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                // The mask drops the flag for events sent by clients; other events are discarded.
                const bool expose = (event->response_type & 0x7F) == XCB_EXPOSE &&
                                    reinterpret_cast<xcb_expose_event_t*>(event)->window == window;
                free(event);
                if (expose) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    bool msbFirst = false;
};

TEST_F(FrameDrawingTest, TopLevelWindowIsExposedAndDrawnInItsFrame) {
    const xcb_window_t window = xcb_generate_id(c);
    // Values follow the order of the mask bits, background before event mask. Selecting Exposure
    // at creation ensures that the first one is not missed.
    const std::uint32_t values[] = {0x00FF00, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 30, 40, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, window);
    ASSERT_TRUE(Exposed(window));
    EXPECT_EQ(PixelAt(window, 50, 40), 0x00FF00u) << "the background is painted in the frame";

    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t foreground = 0xC01020;
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &foreground);
    // Covers x and y from 0 to 19, so (5, 5) is inside and (25, 5) keeps the background.
    const xcb_rectangle_t square{0, 0, 20, 20};
    xcb_poly_fill_rectangle(c, window, gc, 1, &square);
    EXPECT_EQ(PixelAt(window, 5, 5), 0xC01020u);
    EXPECT_EQ(PixelAt(window, 25, 5), 0x00FF00u);
}

}  // namespace
