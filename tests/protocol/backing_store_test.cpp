// With backing store on, a window that asks for it keeps what another window covers: drawing
// done while it is covered is kept too, and uncovering it sends no Expose.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "protocol/covered_window_fixture.h"

namespace {

// The server reads the value list from the lowest mask bit up, so the list in Backed() has to
// follow the same order: back pixel, bit gravity, backing store, event mask. A further attribute
// must go in at the place of its bit, in the mask and in the list alike.
constexpr std::uint32_t WindowMask =
    XCB_CW_BACK_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_BACKING_STORE | XCB_CW_EVENT_MASK;

// The tests count on one piece of geometry. The backed window spans (100, 100)-(200, 200) on the
// screen and the cover starts at (150, 150), so in window coordinates the covered part is (50,
// 50)-(100, 100): a pixel is under the cover when both its x and its y are 50 or more. Backed()
// must run before Cover(), since a new window goes on top of its siblings.
class BackingStoreTest : public CoveredWindowFixture {
public:
    /// A 100x100 window at (100, 100) with a white background that keeps its contents.
    xcb_window_t Backed(std::uint32_t gravity) {
        const xcb_window_t window =
            Window(100, 100, 100, 100, WindowMask,
                   {White, gravity, XCB_BACKING_STORE_ALWAYS, XCB_EVENT_MASK_EXPOSURE});
        xcb_map_window(connection(), window);
        // Mapping brings the window's first Expose. It is taken here because the tests later check
        // for an empty list after uncovering and would otherwise find this one in it.
        TakeExposes(window);
        return window;
    }
    /// A window over the lower right of the backed one, from its (50, 50) on.
    xcb_window_t Cover() {
        const xcb_window_t cover = Window(150, 150, 200, 200, XCB_CW_BACK_PIXEL, {Blue});
        xcb_map_window(connection(), cover);
        Sync();
        return cover;
    }
};

TEST_F(BackingStoreTest, ScreenAnnouncesBackingStore) {
    EXPECT_EQ(screen().backing_stores, XCB_BACKING_STORE_ALWAYS);
}

TEST_F(BackingStoreTest, DrawingWhileCoveredIsKeptAndUncoveringSendsNoExpose) {
    const xcb_window_t window = Backed(XCB_GRAVITY_NORTH_WEST);
    const xcb_gcontext_t gc = Gc(window, Red);
    FillWith(window, gc, 60, 10, 10, 10);  // before the cover, where it will not reach
    FillWith(window, gc, 55, 65, 10, 10);  // before the cover, under it
    // The cover goes up after the two red fills, so the server has to save what is already there
    // as well as catch what is drawn later.
    const xcb_window_t cover = Cover();
    const xcb_pixmap_t source = xcb_generate_id(connection());
    // The pixmap has the root's depth because a copy between drawables of different depths is a
    // BadMatch.
    xcb_create_pixmap(connection(), screen().root_depth, source, window, 10, 10);
    const xcb_gcontext_t sourceGc = Gc(source, Yellow);
    FillWith(source, sourceGc, 0, 0, 10, 10);
    const std::vector<std::uint8_t> image = ImageOf(Blue, 6 * 6);
    // From here on the shared gc draws green, so a red pixel at the end must stem from before the
    // cover.
    SetForeground(gc, Green);

    // Each kind of drawing, once in a cell that stays visible and once in a covered one:
    // after the cover goes, the covered cell must show what the visible one does.
    struct Kind {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which is why what they
        // use comes in as arguments. The two ints are the upper left corner of a 10x10 cell; a
        // drawing must stay inside it to be compared in full.
        void (*draw)(BackingStoreTest&, xcb_window_t, xcb_gcontext_t, xcb_pixmap_t,
                     const std::vector<std::uint8_t>&, int, int);
    };
    // The position in this table is the cell number, four to a row. Eight kinds fill two rows; a
    // ninth would get a covered cell at y = 76 + 12 * 2 = 100, which is outside the window.
    const Kind kinds[] = {
        {"fill", [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
                    const std::vector<std::uint8_t>&, int cx,
                    int cy) { t.FillWith(w, g, cx + 2, cy + 2, 6, 6); }},
        {"copy",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t p,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             xcb_copy_area(t.connection(), p, w, g, 0, 0, static_cast<std::int16_t>(cx + 1),
                           static_cast<std::int16_t>(cy + 1), 7, 7);
         }},
        {"image",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>& bytes, int cx, int cy) {
             xcb_put_image(t.connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, w, g, 6, 6,
                           static_cast<std::int16_t>(cx + 2), static_cast<std::int16_t>(cy + 2), 0,
                           t.screen().root_depth, static_cast<std::uint32_t>(bytes.size()),
                           bytes.data());
         }},
        {"points",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             const auto at = [&](int dx, int dy) {
                 return xcb_point_t{static_cast<std::int16_t>(cx + dx),
                                    static_cast<std::int16_t>(cy + dy)};
             };
             const std::array<xcb_point_t, 3> points{at(2, 2), at(5, 5), at(8, 3)};
             xcb_poly_point(t.connection(), XCB_COORD_MODE_ORIGIN, w, g, points.size(),
                            points.data());
         }},
        {"lines",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             // Relative to the first point, which alone is moved onto the pixmap.
             const std::array<xcb_point_t, 3> points{
                 {{static_cast<std::int16_t>(cx + 1), static_cast<std::int16_t>(cy + 1)},
                  {7, 0},
                  {0, 7}}};
             // From cell (2, 2) this runs through (3, 3), (10, 3) and (10, 10), so it ends eight
             // pixels from the corner and still inside the cell.
             xcb_poly_line(t.connection(), XCB_COORD_MODE_PREVIOUS, w, g, points.size(),
                           points.data());
         }},
        {"rectangle outline",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             const xcb_rectangle_t box{static_cast<std::int16_t>(cx + 1),
                                       static_cast<std::int16_t>(cy + 1), 7, 7};
             xcb_poly_rectangle(t.connection(), w, g, 1, &box);
         }},
        {"filled arc",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             const xcb_arc_t arc{static_cast<std::int16_t>(cx + 1),
                                 static_cast<std::int16_t>(cy + 1),
                                 8,
                                 8,
                                 0,
                                 360 * 64};
             xcb_poly_fill_arc(t.connection(), w, g, 1, &arc);
         }},
        {"polygon",
         [](BackingStoreTest& t, xcb_window_t w, xcb_gcontext_t g, xcb_pixmap_t,
            const std::vector<std::uint8_t>&, int cx, int cy) {
             const auto at = [&](int dx, int dy) {
                 return xcb_point_t{static_cast<std::int16_t>(cx + dx),
                                    static_cast<std::int16_t>(cy + dy)};
             };
             const std::array<xcb_point_t, 3> points{at(1, 1), at(9, 1), at(1, 9)};
             // The convex shape is a promise to the server about the path, and a triangle keeps
             // it. The path is closed by the server, so the first point is not repeated.
             xcb_fill_poly(t.connection(), w, g, XCB_POLY_SHAPE_CONVEX, XCB_COORD_MODE_ORIGIN,
                           points.size(), points.data());
         }},
    };
    // Visible cells in the upper left, covered ones in the lower right.
    const auto visibleCell = [](int n) { return std::pair{2 + 12 * (n % 4), 2 + 12 * (n / 4)}; };
    // Cell 5 is at (52 + 12, 76 + 12) = (64, 88). The first row starts at y = 76 because the red
    // fill under the cover reaches down to y = 74, and the last cell ends at (97, 97).
    const auto coveredCell = [](int n) { return std::pair{52 + 12 * (n % 4), 76 + 12 * (n / 4)}; };
    int n = 0;
    for (const Kind& kind : kinds) {
        const auto [vx, vy] = visibleCell(n);
        const auto [cx, cy] = coveredCell(n);
        kind.draw(*this, window, gc, source, image, vx, vy);
        kind.draw(*this, window, gc, source, image, cx, cy);
        ++n;
    }
    Sync();

    xcb_unmap_window(connection(), cover);
    EXPECT_TRUE(TakeExposes(window).empty());
    EXPECT_EQ(PixelAt(window, 65, 15), Red);
    EXPECT_EQ(PixelAt(window, 60, 70), Red);
    // A covered pixel that nothing was drawn on has to come back as background: this one is right
    // of the red fill and above the cells.
    EXPECT_EQ(PixelAt(window, 97, 60), White);
    n = 0;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto [vx, vy] = visibleCell(n);
        const auto [cx, cy] = coveredCell(n);
        const std::vector<std::uint32_t> visible = Pixels(window, vx, vy, 10, 10);
        EXPECT_EQ(Pixels(window, cx, cy, 10, 10), visible);
        // Two blank cells would be equal too, so at least one of the 100 pixels must differ from
        // the background.
        EXPECT_NE(std::count(visible.begin(), visible.end(), White), 100);
        ++n;
    }
}

TEST_F(BackingStoreTest, TextWhileCoveredIsKept) {
    const xcb_window_t window = Backed(XCB_GRAVITY_NORTH_WEST);
    const xcb_window_t cover = Cover();
    const xcb_gcontext_t gc = Gc(window, Red);
    xcb_image_text_8(connection(), 2, window, gc, 5, 20, "Ab");
    // The second string is 50 right and 50 down from the first, and so are the rectangles read
    // below, (2, 5) and (52, 55). Equal pixels therefore mean that the text came out the same
    // under the cover.
    xcb_image_text_8(connection(), 2, window, gc, 55, 70, "Ab");
    Sync();
    xcb_unmap_window(connection(), cover);
    EXPECT_TRUE(TakeExposes(window).empty());
    const std::vector<std::uint32_t> visible = Pixels(window, 2, 5, 40, 20);
    EXPECT_EQ(Pixels(window, 52, 55, 40, 20), visible);
    EXPECT_NE(std::count(visible.begin(), visible.end(), White), 40 * 20);
}

TEST_F(BackingStoreTest, ImageOfACoveredWindowHoldsTheKeptPart) {
    const xcb_window_t window = Backed(XCB_GRAVITY_NORTH_WEST);
    const xcb_window_t cover = Cover();
    const xcb_gcontext_t gc = Gc(window, Red);
    FillWith(window, gc, 70, 70, 10, 10);
    FillWith(window, gc, 10, 10, 10, 10);
    Sync();
    // One image across the visible and the covered part.
    const std::vector<std::uint32_t> pixels = Pixels(window, 0, 0, 100, 100);
    // The indices below are y * 100 + x, for example 75 * 100 + 75 = 7575 in the covered fill.
    // They would run past the end of a shorter result, hence the assertion.
    ASSERT_EQ(pixels.size(), 100u * 100u);
    EXPECT_EQ(pixels[15 * 100 + 15], Red);
    EXPECT_EQ(pixels[40 * 100 + 40], White);
    EXPECT_EQ(pixels[75 * 100 + 75], Red);
    EXPECT_EQ(pixels[90 * 100 + 90], White);
    xcb_destroy_window(connection(), cover);
}

TEST_F(BackingStoreTest, ClearingWithExposuresClearsAndExposesTheKeptPart) {
    const xcb_window_t window = Backed(XCB_GRAVITY_NORTH_WEST);
    const xcb_window_t cover = Cover();
    const xcb_gcontext_t gc = Gc(window, Red);
    FillWith(window, gc, 60, 60, 20, 20);
    // Width and height 0 reach to the window's edges, so the whole window is cleared, and the 1
    // asks for Expose events for it.
    xcb_clear_area(connection(), 1, window, 0, 0, 0, 0);
    int coveredArea = 0;
    for (const xcb_expose_event_t& e : TakeExposes(window)) {
        // The part of each rectangle inside the covered (50, 50)-(100, 100).
        const int w = std::min(e.x + e.width, 100) - std::max<int>(e.x, 50);
        const int h = std::min(e.y + e.height, 100) - std::max<int>(e.y, 50);
        // Both sides must be positive: a 20x20 rectangle at (0, 0) gives w = h = -30, whose
        // product would add 900. A rectangle of the whole window gives 50 * 50.
        if (w > 0 && h > 0) coveredArea += w * h;
    }
    EXPECT_EQ(coveredArea, 50 * 50);
    xcb_unmap_window(connection(), cover);
    EXPECT_TRUE(TakeExposes(window).empty());
    EXPECT_EQ(PixelAt(window, 70, 70), White);
}

TEST_F(BackingStoreTest, ResizeKeepsCoveredContentsUnderEachBitGravity) {
    struct Case {
        const char* name;
        std::uint32_t gravity;
        int dx;  // where the contents move when the window shrinks to 80x80
        int dy;
    };
    // Shrinking from 100 to 80 takes 20 off each axis. Contents held at the near edge stay,
    // centred ones move by half of it, -10, and those held at the far edge by -20. Static gravity
    // follows the window's origin, which does not move here.
    const Case cases[] = {
        {"north-west", XCB_GRAVITY_NORTH_WEST, 0, 0},     {"north", XCB_GRAVITY_NORTH, -10, 0},
        {"north-east", XCB_GRAVITY_NORTH_EAST, -20, 0},   {"west", XCB_GRAVITY_WEST, 0, -10},
        {"center", XCB_GRAVITY_CENTER, -10, -10},         {"east", XCB_GRAVITY_EAST, -20, -10},
        {"south-west", XCB_GRAVITY_SOUTH_WEST, 0, -20},   {"south", XCB_GRAVITY_SOUTH, -10, -20},
        {"south-east", XCB_GRAVITY_SOUTH_EAST, -20, -20}, {"static", XCB_GRAVITY_STATIC, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t window = Backed(c.gravity);
        const xcb_gcontext_t gc = Gc(window, Red);
        FillWith(window, gc, 60, 60, 10, 10);  // before the cover
        const xcb_window_t cover = Cover();
        SetForeground(gc, Green);
        FillWith(window, gc, 70, 52, 6, 6);  // while covered
        const std::uint32_t size[] = {80, 80};
        // With south-east gravity the red pixel moves from (65, 65) to (45, 45), out from under
        // the cover while that is still mapped, so the kept contents must reach the screen as well
        // as be shifted.
        xcb_configure_window(connection(), window,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        Sync();
        xcb_unmap_window(connection(), cover);
        EXPECT_TRUE(TakeExposes(window).empty());
        EXPECT_EQ(PixelAt(window, 65 + c.dx, 65 + c.dy), Red);
        EXPECT_EQ(PixelAt(window, 73 + c.dx, 55 + c.dy), Green);
        xcb_destroy_window(connection(), cover);
        xcb_destroy_window(connection(), window);
        Sync();
    }
}

TEST_F(BackingStoreTest, ResizeWithForgetGravityExposesTheCoveredPart) {
    const xcb_window_t window = Backed(XCB_GRAVITY_BIT_FORGET);
    const xcb_gcontext_t gc = Gc(window, Red);
    FillWith(window, gc, 60, 60, 10, 10);
    const xcb_window_t cover = Cover();
    const std::uint32_t size[] = {80, 80};
    xcb_configure_window(connection(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         size);
    // Forget gravity drops the contents on a resize, so Expose events come although the window has
    // only shrunk.
    EXPECT_FALSE(TakeExposes(window).empty());
    xcb_unmap_window(connection(), cover);
    Sync();
    EXPECT_EQ(PixelAt(window, 65, 65), White);  // forgotten: the background
}

}  // namespace
