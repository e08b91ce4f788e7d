// Polygons, filled arcs and wide lines drawn by the real server into a pixmap and read back
// with GetImage. Requests sent together in one write are batched by the server: each must
// still act on its own, and under GXxor a wide line must meet each of its pixels once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

namespace {

constexpr int Size = 64;
// Every byte is non-zero and the cleared background is 0, so a pixel XORed with this once reads
// Ink, twice reads 0 and three times reads Ink again.
constexpr std::uint32_t Ink = 0xA05A3C;

// Each test gets its own connection, two Size by Size pixmaps and one GC. The pixmaps and the GC
// are not freed one by one: the server drops them when TearDown disconnects. Tests that compare
// functions draw the GXcopy picture into pixmaps[0] and the GXxor one into pixmaps[1].
class ShapeFillsTest : public ::testing::Test {
protected:
    void SetUp() override {
        int screenNumber = 0;
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for before the set-up data is used. A failed ASSERT here skips the test body, but
        // TearDown still runs.
        c = xcb_connect(nullptr, &screenNumber);
        ASSERT_EQ(xcb_connection_has_error(c), 0) << "cannot reach the server";
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        ASSERT_EQ(screen->root_depth, 24) << "pixels are taken as 0xRRGGBB";
        msbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        for (xcb_pixmap_t& pixmap : pixmaps) {
            pixmap = xcb_generate_id(c);
            xcb_create_pixmap(c, 24, pixmap, screen->root, Size, Size);
        }
        gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, pixmaps[0], 0, nullptr);
    }
    void TearDown() override {
        if (c) xcb_disconnect(c);
    }
    // The values must stand in the order of the mask's bits from lowest to highest (function,
    // foreground, background, line width, line style, cap, join), not in the order the mask is
    // written. A swapped pair would set the wrong attributes without an error.
    void Set(std::uint32_t mask, std::vector<std::uint32_t> values) {
        xcb_change_gc(c, gc, mask, values.data());
    }
    // Leaves the GC at GXcopy with foreground 0, so a test must set its own function and
    // foreground after this call or its shapes are drawn in the background value.
    void Clear(xcb_pixmap_t pixmap) {
        Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND, {XCB_GX_COPY, 0});
        const xcb_rectangle_t all{0, 0, Size, Size};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    }
    // Asking for the reply sends what is still queued and waits, so the picture includes the
    // drawing requests made before it on this connection. The result is row by row, with pixel (x,
    // y) at y * Size + x, and is empty when the server gave no image.
    std::vector<std::uint32_t> Read(xcb_pixmap_t pixmap) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, Size, Size, 0xFFFFFFFF),
            nullptr);
        std::vector<std::uint32_t> pixels;
        if (!reply) return pixels;
        const std::uint8_t* data = xcb_get_image_data(reply);
        // The row length comes from the reply: 16384 bytes over 64 rows is 256 per row, which is
        // the 4 bytes per pixel stepped over below.
        const int stride = xcb_get_image_data_length(reply) / Size;
        for (int row = 0; row < Size; ++row) {
            for (int column = 0; column < Size; ++column) {
                const std::uint8_t* p = data + row * stride + column * 4;
                // Ink arrives as pad, A0, 5A, 3C from an MSB-first server and as 3C, 5A, A0, pad
                // from the other kind. The pad byte is left out, so its content cannot spoil a
                // comparison.
                pixels.push_back(msbFirst
                                     ? static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8 | p[3])
                                     : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16));
            }
        }
        free(reply);
        return pixels;
    }

    xcb_connection_t* c = nullptr;
    bool msbFirst = false;
    xcb_pixmap_t pixmaps[2]{};
    xcb_gcontext_t gc = 0;
};

TEST_F(ShapeFillsTest, BatchedPolygonsEachActOnTheirOwn) {
    Clear(pixmaps[0]);
    Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND, {XCB_GX_XOR, Ink});
    // Three overlapping squares in one write: the batch holds them for each other.
    for (const int at : {4, 14, 24}) {
        // Under the polygon fill rule the right and bottom edges are not painted, so the square at
        // 4 covers 4 to 23 in both directions, which is what the x < at + 20 test below counts.
        const xcb_point_t square[] = {
            {static_cast<std::int16_t>(at), static_cast<std::int16_t>(at)},
            {static_cast<std::int16_t>(at + 20), static_cast<std::int16_t>(at)},
            {static_cast<std::int16_t>(at + 20), static_cast<std::int16_t>(at + 20)},
            {static_cast<std::int16_t>(at), static_cast<std::int16_t>(at + 20)}};
        xcb_fill_poly(c, pixmaps[0], gc, XCB_POLY_SHAPE_CONVEX, XCB_COORD_MODE_ORIGIN, 4, square);
    }
    const std::vector<std::uint32_t> pixels = Read(pixmaps[0]);
    ASSERT_EQ(pixels.size(), std::size_t{Size * Size});
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            int covers = 0;
            for (const int at : {4, 14, 24})
                covers += x >= at && x < at + 20 && y >= at && y < at + 20;
            // Under GXxor an odd number of covers leaves Ink and an even number leaves 0. Pixel
            // (5, 5) lies in one square and is Ink; (15, 15) lies in the squares at 4 and 14 and
            // is back to 0.
            ASSERT_EQ(pixels[static_cast<std::size_t>(y * Size + x)], covers % 2 ? Ink : 0u)
                << x << "," << y;
        }
    }
}

TEST_F(ShapeFillsTest, WideXorLinesMeetEachPixelOnce) {
    // The last segment crosses the first two, so the stroke overlaps itself at the crossings as
    // well as at the joins.
    const xcb_point_t line[] = {{6, 6}, {56, 20}, {10, 40}, {50, 58}, {30, 4}};
    for (const std::uint32_t cap :
         {XCB_CAP_STYLE_BUTT, XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING}) {
        for (const std::uint32_t join :
             {XCB_JOIN_STYLE_MITER, XCB_JOIN_STYLE_ROUND, XCB_JOIN_STYLE_BEVEL}) {
            // The first pass draws with GXcopy, where painting a pixel twice does no harm, and the
            // second with GXxor, where it would turn the pixel back to 0. Equal pictures therefore
            // mean that no pixel was hit an even number of times.
            for (int i = 0; i < 2; ++i) {
                Clear(pixmaps[i]);
                Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH | XCB_GC_CAP_STYLE |
                        XCB_GC_JOIN_STYLE,
                    {i ? XCB_GX_XOR : XCB_GX_COPY, Ink, 9, cap, join});
                xcb_poly_line(c, XCB_COORD_MODE_ORIGIN, pixmaps[i], gc, 5, line);
            }
            const std::vector<std::uint32_t> copied = Read(pixmaps[0]);
            EXPECT_EQ(Read(pixmaps[1]), copied) << cap << " " << join;
            // Two failed reads are both empty and would compare equal; this count rejects that
            // case and a line that was never drawn.
            EXPECT_GT(std::count(copied.begin(), copied.end(), Ink), 500);
        }
    }
    Set(XCB_GC_LINE_WIDTH, {0});
}

TEST_F(ShapeFillsTest, WideXorArcsApartFromEachOtherMatchTheirCopies) {
    // Under GXxor each arc's group is pushed from the part of the request's box around it:
    // none may lose a cap, a join or a dash, nor leave bits for a later group to push again.
    std::vector<xcb_arc_t> arcs{{4, 4, 12, 12, 0, 5760}, {4, 4, 12, 12, 5760, 9000}};
    // The first two arcs share the top left cell and meet at 90 degrees (5760 in 64ths of a
    // degree), so they exercise a join. These eight take the other cells of a 3 by 3 grid with a
    // step of 20: i = 5 lands at (44, 24). Boxes of 12 by 9 leave room between neighbours for a
    // stroke 3 wide and its caps.
    for (int i = 1; i < 9; ++i) {
        arcs.push_back({static_cast<std::int16_t>(4 + 20 * (i % 3)),
                        static_cast<std::int16_t>(4 + 20 * (i / 3)), 12, 9,
                        static_cast<std::int16_t>(2300 * i), 15000});
    }
    const std::uint8_t dashes[] = {5, 3};
    for (const std::uint32_t style :
         {XCB_LINE_STYLE_SOLID, XCB_LINE_STYLE_ON_OFF_DASH, XCB_LINE_STYLE_DOUBLE_DASH}) {
        for (const std::uint32_t cap : {XCB_CAP_STYLE_ROUND, XCB_CAP_STYLE_PROJECTING}) {
            for (int i = 0; i < 2; ++i) {
                Clear(pixmaps[i]);
                // The background colour matters for the double dash style, which paints the gaps
                // with it; the count of Ink further down then sees the even dashes alone.
                Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                        XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE,
                    {i ? XCB_GX_XOR : XCB_GX_COPY, Ink, 0x3C5AA0, 3, style, cap,
                     XCB_JOIN_STYLE_MITER});
                xcb_set_dashes(c, gc, 0, 2, dashes);
                xcb_poly_arc(c, pixmaps[i], gc, static_cast<std::uint32_t>(arcs.size()),
                             arcs.data());
            }
            const std::vector<std::uint32_t> copied = Read(pixmaps[0]);
            EXPECT_EQ(Read(pixmaps[1]), copied) << style << " " << cap;
            EXPECT_GT(std::count(copied.begin(), copied.end(), Ink), 200);
        }
    }
    Set(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {0, XCB_LINE_STYLE_SOLID});
}

TEST_F(ShapeFillsTest, HugeWideArcsOnASmallPixmapAreDrawnPromptly) {
    // Strokes over the whole coordinate range: drawing them costs the pixmap's rows, so
    // the server answers at once, with the pixmap inked where the widest circle covers it.
    const xcb_arc_t arcs[] = {{-32768, -32768, 65535, 65535, 0, 23040},
                              {-32768, -32768, 65535, 65535, 1000, 17000},
                              {-32768, -30000, 65535, 801, 5760, -32768}};
    // A dash length is one byte, so 255 is the longest there is; even so, a circle this large
    // holds a great many dashes.
    const std::uint8_t dashes[] = {255, 200};
    for (const std::uint32_t style : {XCB_LINE_STYLE_ON_OFF_DASH, XCB_LINE_STYLE_DOUBLE_DASH}) {
        for (const std::uint32_t function : {XCB_GX_COPY, XCB_GX_XOR}) {
            Clear(pixmaps[0]);
            // Half of 65535 reaches from the circle's edge back to its centre, which lies next to
            // the pixmap's origin, so the stroke passes over the whole pixmap. Foreground and
            // background are both Ink, so in the double dash style the gaps ink it too.
            Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_LINE_WIDTH |
                    XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE | XCB_GC_JOIN_STYLE,
                {function, Ink, Ink, 65535, style, XCB_CAP_STYLE_ROUND, XCB_JOIN_STYLE_ROUND});
            xcb_set_dashes(c, gc, 0, 2, dashes);
            xcb_poly_arc(c, pixmaps[0], gc, 3, arcs);
            const std::vector<std::uint32_t> pixels = Read(pixmaps[0]);
            ASSERT_EQ(pixels.size(), std::size_t{Size * Size}) << style << " " << function;
            // How dashes and arcs overlap under GXxor is left open, so one inked pixel is enough
            // here.
            EXPECT_GT(std::count(pixels.begin(), pixels.end(), Ink), 0) << style << " " << function;
        }
    }
    Set(XCB_GC_LINE_WIDTH | XCB_GC_LINE_STYLE, {0, XCB_LINE_STYLE_SOLID});
}

TEST_F(ShapeFillsTest, FilledArcsStayInsideTheirBox) {
    Clear(pixmaps[0]);
    Set(XCB_GC_FUNCTION | XCB_GC_FOREGROUND, {XCB_GX_COPY, Ink});
    const xcb_arc_t arcs[] = {{8, 8, 40, 30, 0, 23040}, {20, 40, 30, 20, 0, 11520}};
    xcb_poly_fill_arc(c, pixmaps[0], gc, 2, arcs);
    const std::vector<std::uint32_t> pixels = Read(pixmaps[0]);
    ASSERT_EQ(pixels.size(), std::size_t{Size * Size});
    // The first box starts at (8, 8) and is 40 by 30, which puts the centre at (28, 23). The
    // second arc's centre is (35, 50), and its 180 degrees run counterclockwise from three
    // o'clock, so y = 45 is inside the filled half and y = 55 is not.
    EXPECT_EQ(pixels[static_cast<std::size_t>(23 * Size + 28)], Ink);  // the ellipse's centre
    EXPECT_EQ(pixels[static_cast<std::size_t>(45 * Size + 35)], Ink);  // the upper half
    EXPECT_EQ(pixels[static_cast<std::size_t>(55 * Size + 35)], 0u);   // not the lower one
    // This point is within the box but in its corner, where a filled rectangle would show and an
    // ellipse does not.
    EXPECT_EQ(pixels[static_cast<std::size_t>(9 * Size + 9)], 0u);     // outside the ellipse
}

}  // namespace
