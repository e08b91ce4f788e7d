/*
 * Checks which pixels zero-width lines, segments and rectangle outlines fill, and how a position
 * moves through a dash pattern. The drawing tests put RecordSpans into the GC's span slot, so
 * whatever is drawn ends up in two shared records: a fill count per pixel and a text for each
 * call. These records only grow, so SetUp empties them and tests with several drawings clear them
 * in between. The dash tests draw nothing and compare the resulting positions directly.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "core/drawing.h"
#include "core/gc.h"
#include "portable/dash.h"
#include "portable/rectangle_outline.h"
#include "portable/thin_lines.h"
#include "support/host_heap.h"

#include <X11/X.h>

namespace {

using Pixel = std::pair<int, int>;
/// How often each pixel was filled, and every span as it came.
std::map<Pixel, int> filled;
std::vector<std::string> spanCalls;

// Stands in for the GC's span filler. Counting instead of marking lets a pixel filled twice show
// up as 2, which matters where lines share a corner.
void RecordSpans(DrawableHeader&, GcRecord&, int count, const xPoint* points,
                 const std::int32_t* widths, bool sorted) {
    std::string call = sorted ? "sorted" : "unsorted";
    for (int i = 0; i < count; ++i) {
        call += " (" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")w" +
                std::to_string(widths[i]);
        // A span of width w covers x to x + w - 1, so one of width 0 adds no pixel.
        for (int x = points[i].x; x < points[i].x + widths[i]; ++x) ++filled[{x, points[i].y}];
    }
    spanCalls.push_back(call);
}

/// A GC whose spans are recorded, drawing on a pixmap or a window at an origin.
class ThinLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        filled.clear();
        spanCalls.clear();
        ops.FillSpanList = RecordSpans;
        // Segments and outlines are expected to draw through this slot, so it must be filled
        // before they are called.
        ops.PolyLine = PolyLineZeroWidth;
        gc.ops = &ops;
        gc.style.translate = 1;
        drawable.width = drawable.height = 64;
    }
    void Line(std::vector<xPoint> points, int mode = CoordModeOrigin) {
        PolyLineZeroWidth(drawable, gc, mode, static_cast<int>(points.size()), points.data());
    }
    // Builds the expected record with a count of one per listed pixel. Comparing whole maps
    // catches missing, stray and repeated pixels together.
    static std::map<Pixel, int> Pixels(std::vector<Pixel> pixels) {
        std::map<Pixel, int> result;
        for (const Pixel& p : pixels) ++result[p];
        return result;
    }

    GcDrawingProcedures ops;
    GcRecord gc;
    DrawableHeader drawable;
};

TEST_F(ThinLineTest, SegmentsBecomeTheSpansOfTheirPixels) {
    // Without the last point, the line from 0 to 5 is 5 pixels wide, and the leftward one covers 1
    // to 5, leaving out its end at 0.
    gc.style.capStyle = CapNotLast;
    Line({{0, 0}, {5, 0}});
    Line({{5, 1}, {0, 1}});
    // The line falls half a row per column. At x = 1 and x = 3 it passes midway between two rows
    // and takes the lower one, so the rows are 3, 4, 4, 5; the end at x = 4 is left out.
    Line({{0, 3}, {4, 5}});
    Line({{10, 0}, {10, 3}});
    EXPECT_EQ(spanCalls, (std::vector<std::string>{
                             "unsorted (0,0)w5",
                             "unsorted (1,1)w5",  // leftwards: from its leftmost pixel
                             "unsorted (0,3)w1 (1,4)w2 (3,5)w1",
                             "unsorted (10,0)w1 (10,1)w1 (10,2)w1",
                         }));
}

TEST_F(ThinLineTest, TheLastPointFollowsTheCapStyleAndClosedFigures) {
    struct Case {
        int cap;
        std::vector<xPoint> points;
        std::vector<Pixel> expected;
    };
    // A line of no length is one pixel unless the cap leaves out the last point, and a single
    // point is no line at all. The closed triangle returns to (0, 0), which its first side has
    // already filled, so a count of 2 there would fail.
    const std::vector<Case> cases = {
        {CapButt, {{3, 3}, {3, 3}}, {{3, 3}}},
        {CapNotLast, {{3, 3}, {3, 3}}, {}},
        {CapButt, {{3, 3}}, {}},
        {CapRound, {{0, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}},
        // Closed: the shared corner once.
        {CapButt,
         {{0, 0}, {2, 0}, {2, 2}, {0, 0}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 1}}},
    };
    for (const Case& c : cases) {
        // The recorder adds to what is there, so pixels of the previous case would be counted
        // again.
        filled.clear();
        gc.style.capStyle = static_cast<std::uint32_t>(c.cap);
        Line(c.points);
        EXPECT_EQ(filled, Pixels(c.expected)) << "cap " << c.cap << ", " << c.points.size();
    }
}

TEST_F(ThinLineTest, RelativePointsAndTheWindowOrigin) {
    drawable.x = 100;
    drawable.y = 200;
    gc.style.capStyle = CapButt;
    // The steps lead through (1, 1), (3, 1) and (3, 3), and the origin is added once to the
    // result. The corner (103, 201) belongs to both lines but is filled once.
    Line({{1, 1}, {2, 0}, {0, 2}}, CoordModePrevious);
    EXPECT_EQ(filled, Pixels({{101, 201}, {102, 201}, {103, 201}, {103, 202}, {103, 203}}));
}

TEST_F(ThinLineTest, ClippingToTheDrawableKeepsTheLinesPixels) {
    // The same shallow and steep lines on a large pixmap and, shifted, on a small window.
    const std::vector<std::vector<xPoint>> lines = {
        {{-300, -20}, {500, 97}}, {{700, 5}, {-90, 40}}, {{13, -400}, {40, 300}}};
    for (const auto& points : lines) {
        drawable = {};
        // Moved by 1000, the ends lie between 600 and 1700, inside this pixmap, so the reference
        // lines are drawn without clipping.
        drawable.width = drawable.height = 2000;
        drawable.x = drawable.y = 0;
        filled.clear();
        std::vector<xPoint> shifted;
        for (const xPoint& p : points)
            shifted.push_back(
                {static_cast<std::int16_t>(p.x + 1000), static_cast<std::int16_t>(p.y + 1000)});
        Line(shifted);
        std::map<Pixel, int> whole;
        for (const auto& [pixel, n] : filled) {
            const int x = pixel.first - 1000;
            const int y = pixel.second - 1000;
            // Cuts the window's 64 by 48 pixels out of the reference and moves them to its origin.
            // A clipped line that restarted its rounding at the border would differ from this by a
            // row or column in places.
            if (x >= 0 && x < 64 && y >= 0 && y < 48) whole[{x + 30, y + 40}] = n;
        }
        drawable = {};
        drawable.x = 30;
        drawable.y = 40;
        drawable.width = 64;
        drawable.height = 48;
        filled.clear();
        Line(points);
        EXPECT_EQ(filled, whole);
        // Two empty records would also be equal, so the line must really cross the window.
        EXPECT_FALSE(filled.empty());
    }
}

TEST_F(ThinLineTest, ExtremeCoordinatesStayInsideTheDrawable) {
    // The window's origin pushes the request's coordinates past 16 bits.
    drawable.x = 32000;
    drawable.y = -32000;
    drawable.width = drawable.height = 700;
    // Adding the origin gives values such as 32000 + 32767 = 64767, which would wrap in 16 bits
    // and could bring far-off pixels into the drawable.
    Line({{-32768, -32000}, {32767, 32700}, {350, -32768}, {351, 32767}});
    ASSERT_FALSE(filled.empty());
    for (const auto& [pixel, n] : filled) {
        EXPECT_GE(pixel.first, 32000);
        EXPECT_LT(pixel.first, 32700);
        EXPECT_GE(pixel.second, -32000);
        EXPECT_LT(pixel.second, -31300);
    }
}

TEST_F(ThinLineTest, SegmentsAndOutlinesGoThroughTheGcsOwnSlots) {
    gc.style.capStyle = CapButt;
    ops.PolySegment = PolySegmentAsLines;
    // The second segment has no length and still gives one pixel, because CapButt keeps the last
    // point.
    const std::vector<xSegment> segments = {{0, 0, 2, 0}, {5, 5, 5, 5}};
    ops.PolySegment(drawable, gc, 2, segments.data());
    EXPECT_EQ(filled, Pixels({{0, 0}, {1, 0}, {2, 0}, {5, 5}}));

    // Each corner of an outline belongs to one side; the cap style is left as it was.
    filled.clear();
    // The outline runs through x + width and y + height, so a 3 by 2 rectangle spans columns 10 to
    // 13 and rows 10 to 12 and has 2 * (3 + 2) = 10 pixels. The one of size zero adds none.
    const std::vector<xRectangle> rectangles = {{10, 10, 3, 2}, {20, 20, 0, 0}};
    PolyRectangleOutlines(drawable, gc, 2, rectangles.data());
    EXPECT_EQ(gc.style.capStyle, unsigned{CapButt});
    EXPECT_EQ(filled, Pixels({{10, 10},
                              {11, 10},
                              {12, 10},
                              {13, 10},
                              {13, 11},
                              {13, 12},
                              {12, 12},
                              {11, 12},
                              {10, 12},
                              {10, 11}}));
}

TEST_F(ThinLineTest, RunningOutOfMemoryIsReported) {
    drawable.height = 5000;
    // Takes away a failure that earlier drawing may have left, so that the one found below comes
    // from this line.
    TakeDrawingAllocFailure();
    {
        // The inner block ends the failing heap before the checks, which may allocate themselves.
        // The same line is then drawn again without a failure being reported.
        HeapFailureScope failing(0);
        Line({{0, 0}, {3, 3}});
    }
    EXPECT_TRUE(TakeDrawingAllocFailure());
    EXPECT_TRUE(filled.empty());
    Line({{0, 0}, {3, 3}});
    EXPECT_FALSE(TakeDrawingAllocFailure());
}

// A step from one position over a distance to the expected one, where a position is a dash's index
// and the pixels already used of it.
struct DashCase {
    std::vector<std::uint8_t> dashes;
    DashPosition from;
    std::int64_t distance;
    DashPosition to;
};

TEST(AdvanceDashTest, StepsThroughDashesAndWholePatterns) {
    // In the third case 21 is two patterns of 8 and 5 more: 4 use up the first dash and 1 goes
    // into the second. Distances of zero or less leave the position as it was. The huge distances
    // would take far too long if walked dash by dash.
    const std::vector<DashCase> cases = {
        {{4, 4}, {0, 0}, 3, {0, 3}},
        {{4, 4}, {0, 0}, 4, {1, 0}},  // a dash used up exactly: the next one begins
        {{4, 4}, {0, 0}, 21, {1, 1}},
        {{4, 4}, {1, 2}, 0, {1, 2}},
        {{4, 4}, {1, 2}, -5, {1, 2}},
        {{4, 4}, {1, 3}, 1, {0, 0}},                   // wraps to the first dash
        {{1, 2, 3, 4}, {2, 1}, 2, {3, 0}},             // 3-1 left in dash 2
        {{1, 2, 3, 4}, {0, 0}, 10 * 1000003, {0, 0}},  // whole patterns by the modulo
        {{1, 2, 3, 4}, {0, 0}, 10 * 1000003 + 9, {3, 3}},
        {{255, 255}, {0, 0}, std::int64_t{1} << 40, {1, 1}},  // 2^40 mod 510 is 256
    };
    for (const DashCase& c : cases) {
        // AdvanceDash changes the position in place, so it works on a copy of the case's start.
        DashPosition position = c.from;
        AdvanceDash(c.distance, position, c.dashes);
        EXPECT_EQ(position.index, c.to.index) << "distance " << c.distance;
        EXPECT_EQ(position.offset, c.to.offset) << "distance " << c.distance;
    }
}

TEST(AdvanceDashTest, InitialPositionIsTheOffsetFromTheFirstDash) {
    GcRecord gc;
    std::array<std::uint8_t, 4> dashes{3, 1, 2, 6};
    gc.dashList = dashes.data();
    gc.dashCount = 4;
    gc.dashOffset = 13;  // one pattern of 12, then 1 into the first dash
    const DashPosition position = InitialDashPosition(gc);
    EXPECT_EQ(position.index, 0);
    EXPECT_EQ(position.offset, 1);
    // The pattern starts with a drawn dash, so index 0 must not count as a gap.
    EXPECT_FALSE(position.IsGap());
}

}  // namespace
