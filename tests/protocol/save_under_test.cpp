// With save-unders on, a pop-up that asks for them leaves what it covered as it was: no
// Expose reaches the window beneath when it goes.
#include <gtest/gtest.h>

#include "protocol/xcb_session.h"

namespace {

TEST(SaveUnderTest, PopUpLeavesNoExpose) {
    XcbSession x;
    ASSERT_TRUE(x.Connected());
    EXPECT_TRUE(x.screen().save_unders);
    const std::uint32_t white = x.Pixel(255, 255, 255);
    const std::uint32_t red = x.Pixel(255, 0, 0);
    const xcb_window_t window = x.Window(100, 100, 200, 200, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                                         {white, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(x.connection(), window);
    x.TakeExposes(window);
    const xcb_gcontext_t gc = x.Gc(window, red);
    x.Fill(window, gc, 40, 40, 120, 120);

    const xcb_window_t popUp =
        x.Window(150, 150, 80, 80, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER,
                 {x.Pixel(0, 0, 255), 1, 1});
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        xcb_map_window(x.connection(), popUp);
        x.Sync();
        xcb_unmap_window(x.connection(), popUp);
        EXPECT_TRUE(x.TakeExposes(window).empty());
        EXPECT_EQ(x.PixelAt(window, 80, 80), red);
        EXPECT_EQ(x.PixelAt(window, 170, 170), white);
    }
}

}  // namespace
