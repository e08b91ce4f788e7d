// Thin lines on the real server, read back with GetImage: the pixels that the protocol's
// caps, coordinate modes and dashes light, many crossing lines of every slope, rectangle
// outlines whose corners belong to one side each, and requests at the ends of the coordinate
// range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "protocol/support/xcb_fixture.h"

namespace protocol_test {
namespace {

// Draws thin lines through a connection to the server and compares the pixels read back with
// pixels worked out on the client side. The fixture gives each test a fresh window and graphics
// context; the tests change that context between requests, and each change holds for the requests
// after it. Two tests list their expected pixels by hand, one computes them with an independent
// line rule, and the last looks for errors and for the ink that must cross the window.
constexpr std::uint32_t Paper = 0xFFFFFF;
constexpr std::uint32_t Ink = 0x1F4A7C;
constexpr std::uint32_t Back = 0xC06010;
constexpr int W = 48;
constexpr int H = 32;

class LinesTest : public XcbFixture {
protected:
    void SetUp() override {
        XcbFixture::SetUp();
        window = MapWindow(10, 10, W, H, Paper);
        // The values follow the order of the mask bits, foreground before background, as the
        // protocol requires.
        gc = CreateGc(window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, {Ink, Back});
    }
    // Compares the whole window, so a stray pixel fails as surely as a missing one. Where the
    // lists overlap, back wins because it is written last.
    void Expect(const std::vector<std::pair<int, int>>& ink,
                const std::vector<std::pair<int, int>>& back = {}) {
        PixelImage expected(W, H, Paper);
        for (auto [x, y] : ink) expected.At(x, y) = Ink;
        for (auto [x, y] : back) expected.At(x, y) = Back;
        EXPECT_EQ(GetImage(window, 0, 0, W, H), expected);
    }
    // Both ends are included, so Row(4, 0, 3) is four pixels; x2 below x1 gives none.
    static std::vector<std::pair<int, int>> Row(int y, int x1, int x2) {
        std::vector<std::pair<int, int>> pixels;
        for (int x = x1; x <= x2; ++x) pixels.push_back({x, y});
        return pixels;
    }
    static std::vector<std::pair<int, int>> Column(int x, int y1, int y2) {
        std::vector<std::pair<int, int>> pixels;
        for (int y = y1; y <= y2; ++y) pixels.push_back({x, y});
        return pixels;
    }

    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
};

// Keeps duplicates, which do no harm because Expect only sets pixels.
template <class... Lists>
std::vector<std::pair<int, int>> Join(Lists... lists) {
    std::vector<std::pair<int, int>> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

TEST_F(LinesTest, SegmentsPolylinesPointsAndOutlines) {
    const std::vector<xcb_segment_t> segments{{2, 2, 2, 12}, {5, 2, 12, 9}};
    xcb_poly_segment(connection(), window, gc, 2, segments.data());
    ChangeGc(gc, XCB_GC_CAP_STYLE, {XCB_CAP_STYLE_NOT_LAST});
    // Drawn upwards, so the last point is the top one: (15, 2) stays paper and the column expected
    // is 3 to 12.
    const std::vector<xcb_segment_t> notLast{{15, 12, 15, 2}};
    xcb_poly_segment(connection(), window, gc, 1, notLast.data());
    // Relative points: (20, 2), (25, 2), (25, 6); not the last with CapNotLast.
    const std::vector<xcb_point_t> path{{20, 2}, {5, 0}, {0, 4}};
    xcb_poly_line(connection(), XCB_COORD_MODE_PREVIOUS, window, gc, 3, path.data());
    const std::vector<xcb_point_t> points{{30, 2}, {2, 1}, {0, 3}};
    xcb_poly_point(connection(), XCB_COORD_MODE_PREVIOUS, window, gc, 3, points.data());
    ChangeGc(gc, XCB_GC_CAP_STYLE, {XCB_CAP_STYLE_BUTT});
    // An outline covers one pixel more than its width and height: x 2 to 10 and y 20 to 25. The
    // expected columns stop at 21 and 24 because the rows already hold the corners.
    const std::vector<xcb_rectangle_t> outline{{2, 20, 8, 5}};
    xcb_poly_rectangle(connection(), window, gc, 1, outline.data());
    Expect(Join(Column(2, 2, 12),
                std::vector<std::pair<int, int>>{
                    {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9}},
                Column(15, 3, 12), Row(2, 20, 24), Column(25, 2, 5),
                std::vector<std::pair<int, int>>{{30, 2}, {32, 3}, {32, 6}}, Row(20, 2, 10),
                Row(25, 2, 10), Column(2, 21, 24), Column(10, 21, 24)));
}

TEST_F(LinesTest, DashesContinueAlongAPolylineAndDoubleDashesFillTheGaps) {
    ChangeGc(gc, XCB_GC_LINE_STYLE | XCB_GC_CAP_STYLE,
             {XCB_LINE_STYLE_ON_OFF_DASH, XCB_CAP_STYLE_ROUND});
    // The default dashes are 4 on, 4 off. The pattern runs on through the joint at x = 4, giving
    // ink at 0 to 3 and 8 to 11; starting afresh there would light 4 to 7.
    const std::vector<xcb_point_t> path{{0, 4}, {4, 4}, {12, 4}};
    xcb_poly_line(connection(), XCB_COORD_MODE_ORIGIN, window, gc, 3, path.data());
    const std::vector<std::uint8_t> dashes{2, 1, 3};  // odd: kept twice over
    xcb_set_dashes(connection(), gc, 1, 3, dashes.data());
    // The gaps now take the background colour, where the on-off style above leaves them as paper.
    ChangeGc(gc, XCB_GC_LINE_STYLE, {XCB_LINE_STYLE_DOUBLE_DASH});
    const std::vector<xcb_segment_t> segment{{0, 10, 13, 10}};
    xcb_poly_segment(connection(), window, gc, 1, segment.data());
    // From 1 into 2,1,3,2,1,3: 1 on, 1 off, 3 on, 2 off, 1 on, 3 off, then 2 on, 1 off.
    Expect(Join(Row(4, 0, 3), Row(4, 8, 11), Row(10, 0, 0), Row(10, 2, 4), Row(10, 7, 7),
                Row(10, 11, 12)),
           Join(Row(10, 1, 1), Row(10, 5, 6), Row(10, 8, 10), Row(10, 13, 13)));
}

/// A zero-width line's pixels by the rule, both ends included: at major distance s the minor
/// distance is the whole number nearest s * minor / major, a half rounded up.
std::vector<std::pair<int, int>> RuleLine(const xcb_segment_t& s) {
    const int adx = std::abs(s.x2 - s.x1);
    const int ady = std::abs(s.y2 - s.y1);
    const int sx = (s.x2 > s.x1) - (s.x2 < s.x1);
    const int sy = (s.y2 > s.y1) - (s.y2 < s.y1);
    const int major = std::max(adx, ady);
    const int minor = std::min(adx, ady);
    std::vector<std::pair<int, int>> pixels;
    for (int d = 0; d <= major; ++d) {
        // From (24, 16) to (26, -20) major is 36 and minor 2. At d = 9 the product 18 divides to 0
        // with remainder 18, and twice that reaches 36, so m is 1 and the pixel (25, 7). Drawn
        // from the other end the half falls the other way, to (24, 7), so direction matters. A
        // single point has major 0 and must skip the division.
        const int m = major == 0 ? 0 : d * minor / major + (2 * (d * minor % major) >= major);
        // An exact diagonal may take either branch, since m then equals d.
        pixels.push_back(ady >= adx ? std::pair{s.x1 + sx * m, s.y1 + sy * d}
                                    : std::pair{s.x1 + sx * d, s.y1 + sy * m});
    }
    return pixels;
}

TEST_F(LinesTest, ManyCrossingSegmentsInOneRequestLightTheRulesPixels) {
    // A fan of every slope from the middle, out past the window's edges, and its mirror.
    std::vector<xcb_segment_t> segments;
    for (int end = -30; end <= 30; end += 4) {
        segments.push_back({24, 16, static_cast<std::int16_t>(24 + end), -20});
        segments.push_back({24, 16, static_cast<std::int16_t>(24 + end), 52});
        segments.push_back({24, 16, -20, static_cast<std::int16_t>(16 + end)});
        segments.push_back(
            {static_cast<std::int16_t>(16 + end), 30, 70, static_cast<std::int16_t>(10 - end)});
    }
    // Counts crossings per window pixel, row by row. The fan's 48 segments all start at (24, 16),
    // so that pixel is counted at least 48 times.
    std::vector<int> times(W * H, 0);
    for (const xcb_segment_t& s : segments) {
        for (auto [x, y] : RuleLine(s)) {
            // The segments run past the window's edges, and those pixels have no place in the
            // vector.
            if (x >= 0 && x < W && y >= 0 && y < H) ++times[y * W + x];
        }
    }
    // Copied, every lit pixel is the ink; xored, the ink shows where lines cross an odd number
    // of times.
    for (const bool xored : {false, true}) {
        // The xor pass must start from paper, not from the copied lines. Clearing takes no
        // graphics context, so the drawing function does not affect it.
        xcb_clear_area(connection(), 0, window, 0, 0, W, H);
        ChangeGc(gc, XCB_GC_FUNCTION, {xored ? XCB_GX_XOR : XCB_GX_COPY});
        xcb_poly_segment(connection(), window, gc, static_cast<std::uint32_t>(segments.size()),
                         segments.data());
        PixelImage expected(W, H, Paper);
        for (int i = 0; i < W * H; ++i) {
            if (xored ? times[i] % 2 == 1 : times[i] > 0) {
                // One xor over paper gives 0xE0B583, and a second restores the paper.
                expected.At(i % W, i / W) = xored ? Paper ^ Ink : Ink;
            }
        }
        EXPECT_EQ(GetImage(window, 0, 0, W, H), expected) << (xored ? "xor" : "copy");
    }
}

TEST_F(LinesTest, TheEndsOfTheCoordinateRangeAreDrawnAndAnswered) {
    // The diagonal spans 65535 in each direction, more than a signed 16-bit difference can hold.
    const std::vector<xcb_segment_t> extremes{{-32768, -32768, 32767, 32767},
                                              {-32768, 5, 32767, 5}};
    EXPECT_EQ(ErrorOf(xcb_poly_segment_checked(connection(), window, gc, 2, extremes.data())), 0);
    ChangeGc(gc, XCB_GC_LINE_STYLE, {XCB_LINE_STYLE_ON_OFF_DASH});
    // Along this line x + y is always -1, so it misses the window and cannot disturb the pixels
    // checked below; only its error code is tested.
    const std::vector<xcb_point_t> path{{32767, -32768}, {-32768, 32767}};
    EXPECT_EQ(ErrorOf(xcb_poly_line_checked(connection(), XCB_COORD_MODE_ORIGIN, window, gc, 2,
                                            path.data())),
              0);
    const PixelImage image = GetImage(window, 0, 0, W, H);
    // The diagonal leaves through the bottom edge at (31, 31), so H steps cover all of it that
    // shows.
    for (int i = 0; i < H; ++i) EXPECT_EQ(image.At(i, i), Ink) << i;
    for (int x = 0; x < W; ++x) EXPECT_EQ(image.At(x, 5), Ink) << x;
}

}  // namespace
}  // namespace protocol_test
