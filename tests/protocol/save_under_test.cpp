// With save-unders on, a pop-up that asks for them leaves what it covered as it was: no
// Expose reaches the window beneath when it goes.
#include <gtest/gtest.h>

#include "protocol/covered_window_fixture.h"

namespace {

using SaveUnderTest = CoveredWindowFixture;

TEST_F(SaveUnderTest, PopUpLeavesNoExpose) {
    EXPECT_TRUE(screen().save_unders);
    const xcb_window_t window = Window(100, 100, 200, 200, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                                       {White, XCB_EVENT_MASK_EXPOSURE});
    xcb_map_window(connection(), window);
    TakeExposes(window);
    const xcb_gcontext_t gc = Gc(window, Red);
    FillWith(window, gc, 40, 40, 120, 120);

    const xcb_window_t popUp =
        Window(150, 150, 80, 80, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_SAVE_UNDER,
               {Blue, 1, 1});
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        xcb_map_window(connection(), popUp);
        Sync();
        xcb_unmap_window(connection(), popUp);
        EXPECT_TRUE(TakeExposes(window).empty());
        EXPECT_EQ(PixelAt(window, 80, 80), Red);
        EXPECT_EQ(PixelAt(window, 170, 170), White);
    }
}

}  // namespace
