// Polygon fills and span sets against the protocol's definition: a pixel is filled when
// its centre, at whole coordinates, lies inside; a centre on an edge counts when the
// inside lies just right of it, or just below a horizontal one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "core/drawing.h"
#include "core/host/held_spans.h"
#include "portable/polygons.h"
#include "portable/span_batch.h"
#include "unit/portable/span_canvas.h"

#include <X11/X.h>

namespace {

// Coordinates are doubles so that one model serves both whole-number polygons and fractional ones.
struct Vertex {
    double x;
    double y;
};

/// Crossings and winding number of the polygon around a point just right of and a little
/// less just below (x, y), which settles the centres on edges as the protocol does.
void Surround(const std::vector<Vertex>& polygon, double x, double y, int& crossings,
              int& winding) {
    // The step to the right is much larger than the one down, so that on a sloping edge the
    // right-hand side decides. For the random polygons an edge moves at most 48 pixels sideways
    // per row, so 1e-9 down shifts the crossing by 4.8e-8, well under 1e-6.
    const double sx = x + 1e-6;
    const double sy = y + 1e-9;
    crossings = 0;
    winding = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vertex a = polygon[i];
        const Vertex b = polygon[(i + 1) % polygon.size()];
        // An edge counts when exactly one end lies at or above the sample's height. Horizontal
        // edges drop out here, which also keeps the division below from having a zero divisor.
        if ((a.y <= sy) == (b.y <= sy)) continue;
        const double cx = a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y);
        // The ray runs to the right from the sample, so crossings at or left of it do not count.
        if (cx <= sx) continue;
        ++crossings;
        // Edges going down the screen add one and edges going up take one away. The sign depends
        // on the polygon's direction, but the winding rule asks just whether the sum is zero.
        winding += b.y > a.y ? 1 : -1;
    }
}

enum class Rule { EvenOdd, Winding };

// Returns a count instead of asserting, so that the calling test can stop at the first bad polygon
// and name its round.
int ModelMismatches(const SpanCanvas& canvas, const std::vector<Vertex>& polygon, Rule rule) {
    int mismatches = 0;
    for (int y = 0; y < canvas.drawable.height; ++y) {
        for (int x = 0; x < canvas.drawable.width; ++x) {
            int crossings = 0;
            int winding = 0;
            Surround(polygon, x, y, crossings, winding);
            const bool inside = rule == Rule::EvenOdd ? (crossings & 1) != 0 : winding != 0;
            if (inside != (canvas.At(x, y) != 0)) ++mismatches;
        }
    }
    return mismatches;
}

// The casts drop fractions, so this suits polygons with whole coordinates within 16 bits;
// fractional ones go to FillSubpixelPolygon instead.
std::vector<xPoint> ToWire(const std::vector<Vertex>& polygon) {
    std::vector<xPoint> points;
    for (const Vertex& v : polygon) {
        points.push_back({static_cast<std::int16_t>(v.x), static_cast<std::int16_t>(v.y)});
    }
    return points;
}

std::vector<Vertex> RandomPolygon(std::mt19937& random, int size, int vertices) {
    // Vertices may fall up to 4 outside the given size. For 40 that is -4 to 44, which crosses the
    // left, top and bottom borders of the 48 by 40 canvas and brings clipping into the comparison.
    std::uniform_int_distribution<int> coordinate(-4, size + 4);
    std::vector<Vertex> polygon;
    for (int i = 0; i < vertices; ++i)
        polygon.push_back({double(coordinate(random)), double(coordinate(random))});
    return polygon;
}

/// The convex hull, counterclockwise on the screen when `reverse` is clear.
std::vector<Vertex> Hull(std::vector<Vertex> points, bool reverse) {
    // Andrew's monotone chain: after sorting by x and then y, one pass builds the chain from left
    // to right and a second one the chain back. At least one point is needed, as the second pass
    // starts from size() - 1.
    std::sort(points.begin(), points.end(),
              [](Vertex a, Vertex b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    // Zero means that the three points are in line. The passes remove a middle point on zero as
    // well, so repeated and collinear vertices do not stay in the hull.
    const auto cross = [](Vertex o, Vertex a, Vertex b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Vertex> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    // t keeps the second pass from removing points of the finished first chain. The last sorted
    // point is skipped because it already ends that chain.
    for (std::size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) --k;
        hull[k++] = points[i - 1];
    }
    // The second pass ends on the starting point again, so that copy is dropped. Points in one
    // line leave just their two ends.
    hull.resize(k > 1 ? k - 1 : k);
    if (reverse) std::reverse(hull.begin(), hull.end());
    return hull;
}

class PolygonTest : public ::testing::Test {
protected:
    SpanCanvas canvas{48, 40, 7, 3};
    // Declared after the canvas, so it is destroyed first and the canvas is taken off the list
    // while it still exists.
    CanvasScope scope{canvas};
    CanvasGc gc;

    // The flag is shared by the whole program, so a value left by another test would change when
    // spans are drawn.
    void SetUp() override { continueSpanBatch = false; }
    void TearDown() override {
        continueSpanBatch = false;
        // Spans still held are drawn now, while the canvas and the GC exist; members are destroyed
        // after TearDown.
        FlushHeldSpans();
    }
    void Fill(const std::vector<Vertex>& polygon, int shape, Rule rule = Rule::EvenOdd) {
        gc.gc.style.fillRule = rule == Rule::Winding ? WindingRule : EvenOddRule;
        const std::vector<xPoint> points = ToWire(polygon);
        FillPolygonDispatch(canvas.drawable, gc.gc, shape, CoordModeOrigin,
                            static_cast<int>(points.size()), points.data());
    }
};

TEST_F(PolygonTest, RandomPolygonsFollowBothRules) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Three to nine vertices in random order mostly cross themselves, which is where the two
        // rules part. The same polygon is filled under both.
        const auto polygon = RandomPolygon(random, 40, 3 + round % 7);
        for (const Rule rule : {Rule::EvenOdd, Rule::Winding}) {
            canvas.Clear();
            Fill(polygon, Complex, rule);
            ASSERT_EQ(ModelMismatches(canvas, polygon, rule), 0) << "round " << round;
        }
    }
}

TEST_F(PolygonTest, ConvexFillMatchesInEitherOrientation) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds reverse the vertices, so the left and right edge chains change roles.
        const auto hull = Hull(RandomPolygon(random, 40, 3 + round % 9), round % 2 == 1);
        if (hull.size() < 3) continue;
        canvas.Clear();
        Fill(hull, Convex);
        // The outline of a convex polygon goes round once, so both rules describe the same pixels
        // and testing one is enough.
        ASSERT_EQ(ModelMismatches(canvas, hull, Rule::EvenOdd), 0) << "round " << round;
        ASSERT_FALSE(canvas.unsortedButFlagged);
    }
}

TEST_F(PolygonTest, PentagramCentreFollowsTheRule) {
    // From (20, 20) the ray to the right meets two edges, near x = 25.8 and x = 30.1, both going
    // down. Two crossings are even, so EvenOdd leaves the centre empty, while a winding number of
    // 2 fills it.
    const std::vector<Vertex> star{{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    Fill(star, Complex, Rule::EvenOdd);
    EXPECT_EQ(canvas.At(20, 20), 0u);
    EXPECT_EQ(ModelMismatches(canvas, star, Rule::EvenOdd), 0);
    canvas.Clear();
    Fill(star, Complex, Rule::Winding);
    EXPECT_EQ(canvas.At(20, 20), 1u);
    EXPECT_EQ(ModelMismatches(canvas, star, Rule::Winding), 0);
}

TEST_F(PolygonTest, DegenerateShapesDrawNothingAndWrongConvexEndsSafely) {
    // Three points on one row enclose nothing, and two points make no polygon; neither may leave a
    // pixel under either shape.
    Fill({{1, 5}, {30, 5}, {12, 5}}, Convex);
    Fill({{1, 5}, {30, 5}, {12, 5}}, Complex);
    Fill({{1, 5}, {30, 9}}, Convex);
    EXPECT_EQ(canvas.Count(1), 0);
    // A bow-tie called convex: the walkers cross, and the fill stops without harm.
    Fill({{2, 2}, {30, 30}, {30, 2}, {2, 30}}, Convex);
    EXPECT_FALSE(canvas.unsortedButFlagged);
}

TEST_F(PolygonTest, RelativeCoordinatesAreSummed) {
    // The steps add up to the corners (4, 4), (24, 4), (24, 24) and (4, 24), so 20 by 20 pixels
    // are filled. Column 24 stays empty, because there the inside lies to the left of the centre.
    const std::vector<xPoint> relative{{4, 4}, {20, 0}, {0, 20}, {-20, 0}};
    FillPolygonDispatch(canvas.drawable, gc.gc, Convex, CoordModePrevious, 4, relative.data());
    EXPECT_EQ(canvas.Count(1), 400);
    EXPECT_EQ(canvas.At(4, 4), 1u);
    EXPECT_EQ(canvas.At(24, 4), 0u);
}

TEST_F(PolygonTest, BatchesConsecutivePolygonsAndKeepsThemApart) {
    // The flag says that another polygon follows, so the spans of this one are held and no call
    // reaches the canvas until the next Fill with the flag cleared.
    continueSpanBatch = true;
    Fill({{2, 20}, {12, 20}, {12, 30}}, Convex);
    EXPECT_TRUE(SpansAreHeldFor(canvas.drawable, gc.gc));
    EXPECT_EQ(canvas.calls, 0);
    // The next polygon lies above the first: the batch is no longer in row order.
    continueSpanBatch = false;
    Fill({{20, 2}, {30, 2}, {30, 12}}, Convex);
    EXPECT_EQ(canvas.calls, 1);
    EXPECT_FALSE(canvas.unsortedButFlagged);
    // Each triangle has rows of 10, 9, down to 1 pixels, 55 in all, and the two do not overlap.
    EXPECT_EQ(canvas.Count(1), 2 * 55);
}

TEST_F(PolygonTest, BatchedSpansMeetingOnARowJoinWhereDrawingTwiceChangesNothing) {
    // Two squares overlapping by half: under GXcopy each row reaches the display once, as
    // their union; under GXxor both are drawn whole and the overlap cancels.
    const std::vector<Vertex> first{{2, 2}, {12, 2}, {12, 12}, {2, 12}};
    // The squares cover columns 2 to 11 and 7 to 16. Joined, a row is one span of 15, giving 10
    // spans and 150 pixels; under GXxor the 5 shared columns cancel and leave 10 a row, 100 in
    // all.
    const std::vector<Vertex> second{{7, 2}, {17, 2}, {17, 12}, {7, 12}};
    for (const int function : {GXcopy, GXxor}) {
        canvas.Clear();
        // Clear resets the pixels but not the counters, so the span count of the previous function
        // would carry over.
        canvas.spans = 0;
        gc.gc.function = static_cast<std::uint8_t>(function);
        continueSpanBatch = true;
        Fill(first, Convex);
        continueSpanBatch = false;
        Fill(second, Convex);
        EXPECT_EQ(canvas.spans, function == GXcopy ? 10 : 20);
        EXPECT_EQ(canvas.Count(1), function == GXcopy ? 150 : 100);
    }
}

TEST_F(PolygonTest, HeldSpansGoToTheirOwnDrawableInTheirOwnPixel) {
    SpanCanvas other(20, 20);
    CanvasScope otherScope(other);
    continueSpanBatch = true;
    Fill({{2, 2}, {12, 2}, {12, 12}, {2, 12}}, Convex);
    // The foreground changes while spans wait. They must still come out in pixel 1, the value they
    // were filled with, and the GC must hold 5 again afterwards.
    gc.gc.foreground = 5;
    continueSpanBatch = false;
    const std::vector<xPoint> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    // Another drawable cannot join the batch: the held 10 by 10 square goes to its own canvas
    // before or apart from this 4 by 4 one.
    FillPolygonDispatch(other.drawable, gc.gc, Convex, CoordModeOrigin, 4, square.data());
    EXPECT_EQ(canvas.Count(1), 100);
    EXPECT_EQ(other.Count(5), 16);
    EXPECT_EQ(other.Count(1), 0);
    EXPECT_EQ(gc.gc.foreground, 5u);
}

TEST_F(PolygonTest, HeldSpansAreDrawnWhenTheRequestEnds) {
    // The flag stays set for both fills, yet two calls are expected: the held triangle and then
    // the complex one, which is not held.
    continueSpanBatch = true;
    Fill({{2, 2}, {12, 2}, {12, 12}}, Convex);
    // The next polygon is not convex: the held spans come first.
    Fill({{2, 2}, {12, 2}, {12, 12}}, Complex);
    EXPECT_EQ(canvas.calls, 2);
    continueSpanBatch = true;
    Fill({{20, 20}, {30, 20}, {30, 30}}, Convex);
    // Draws the waiting spans without another polygon, which is the third call, and leaves nothing
    // held for this GC and drawable.
    FlushHeldSpans();
    EXPECT_EQ(canvas.calls, 3);
    EXPECT_FALSE(SpansAreHeldFor(canvas.drawable, gc.gc));
}

TEST(PolygonBatchTest, TallPolygonAfterAHeldOneIsNotCutShort) {
    SpanCanvas canvas(40, 3000);
    CanvasScope scope(canvas);
    CanvasGc gc;
    continueSpanBatch = true;
    const std::vector<xPoint> small{{0, 0}, {4, 0}, {4, 4}};
    FillPolygonDispatch(canvas.drawable, gc.gc, Convex, CoordModeOrigin, 3, small.data());
    continueSpanBatch = false;
    // The small triangle holds 4 spans with 10 pixels, and this one adds 3000 rows of 20. Room
    // measured for the first polygon alone would lose rows here.
    const std::vector<xPoint> tall{{10, 0}, {30, 0}, {30, 3000}, {10, 3000}};
    FillPolygonDispatch(canvas.drawable, gc.gc, Convex, CoordModeOrigin, 4, tall.data());
    EXPECT_EQ(canvas.Count(1), 10 + 20 * 3000);
}

TEST(PolygonExtremesTest, HugeAndRelativeCoordinatesEndQuickly) {
    SpanCanvas canvas(64, 64, 30000, -30000);
    CanvasScope scope(canvas);
    CanvasGc gc;
    const auto start = std::chrono::steady_clock::now();
    // With the canvas's origin added, these corners leave the 16-bit range. The square still
    // contains the whole canvas, so a wrapped coordinate would show as missing pixels.
    const std::vector<xPoint> wide{
        {-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}};
    for (const int shape : {Convex, Complex}) {
        canvas.Clear();
        FillPolygonDispatch(canvas.drawable, gc.gc, shape, CoordModeOrigin, 4, wide.data());
        EXPECT_EQ(canvas.Count(1), 64 * 64);
    }
    std::vector<xPoint> zigzag;
    for (int i = 0; i < 200; ++i) {
        // Read as relative steps, y gains 32767 every three points and ends at 66 * 32767 =
        // 2162622, far past 16 bits. The outline is not convex either, so the Convex runs check
        // that a false claim still ends.
        zigzag.push_back({static_cast<std::int16_t>(i % 2 ? 32767 : -32768),
                          static_cast<std::int16_t>(i % 3 ? 32767 : -32767)});
    }
    for (const int shape : {Convex, Complex}) {
        for (const int mode : {CoordModeOrigin, CoordModePrevious}) {
            gc.gc.style.fillRule = WindingRule;
            FillPolygonDispatch(canvas.drawable, gc.gc, shape, mode, 200, zigzag.data());
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(SubpixelPolygonTest, FractionalConvexPolygonsFillCentresInside) {
    SpanCanvas canvas(50, 50);
    CanvasScope scope(canvas);
    CanvasGc gc;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(0, 6.283);
    std::uniform_real_distribution<double> size(0.3, 15);
    std::uniform_real_distribution<double> fraction(-1, 1);
    for (int round = 0; round < 200; ++round) {
        // A rotated rectangle around a fractional centre, drawn at offsets of both kinds.
        const double a = angle(random);
        // These are half-sizes, so a corner lies at most about 21.2 from the middle. With the
        // offsets added the shape stays between 0.8 and 48.2 and fits the canvas.
        const double w = size(random);
        const double h = size(random);
        const Vertex c{20 + fraction(random), 20 + fraction(random)};
        std::vector<SubpixelPoint> quad;
        std::vector<Vertex> model;
        for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
            const double x = c.x + sx * w * std::cos(a) - sy * h * std::sin(a);
            const double y = c.y + sx * w * std::sin(a) + sy * h * std::cos(a);
            quad.push_back({x, y});
        }
        const double xf = fraction(random);
        const double yf = fraction(random);
        // The model adds both parts of the offset, the whole 5 and 4 and the fractions, which the
        // fill receives as separate arguments.
        for (const SubpixelPoint& p : quad) model.push_back({p.x + xf + 5, p.y + yf + 4});
        canvas.Clear();
        FillSubpixelPolygon(canvas.drawable, gc.gc, 4, quad.data(), 5, 4, xf, yf);
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 50; ++x) {
                int crossings = 0;
                int winding = 0;
                Surround(model, x, y, crossings, winding);
                // Centres within rounding of an edge may go either way.
                int nearCrossings = 0;
                // The samples are moved by more than Surround's own step of 1e-6, so they fall on
                // both sides of the centre. If their parity differs, an edge passes between them
                // and the pixel is skipped.
                Surround(model, x - 2e-6, y - 2e-6, nearCrossings, winding);
                int farCrossings = 0;
                Surround(model, x + 2e-6, y + 2e-6, farCrossings, winding);
                if ((nearCrossings & 1) != (farCrossings & 1)) continue;
                ASSERT_EQ((crossings & 1) != 0, canvas.At(x, y) != 0)
                    << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

// One span a row from top to bottom, so a single list is already in order and without overlaps.
SpanList Rectangle(int x, int y, int width, int height) {
    SpanList list;
    for (int row = y; row < y + height; ++row) {
        list.points.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(row)});
        list.widths.push_back(width);
    }
    return list;
}

TEST(SpanSetTest, OverlapsAreDrawnOnceAndTheOtherSetGivesWay) {
    SpanCanvas canvas(30, 30);
    CanvasScope scope(canvas);
    CanvasGc gc;
    gc.gc.function = GXxor;
    SpanSet foreground;
    SpanSet background;
    InitSpanSet(foreground);
    InitSpanSet(background);
    // The foreground's two rectangles share columns 5 to 9 on rows 3 and 4, so their union is 60 +
    // 20 - 10 = 70 pixels. Without another set, nothing gives way.
    AppendSpanList(foreground, nullptr, Rectangle(0, 0, 10, 6));
    AppendSpanList(foreground, nullptr, Rectangle(5, 3, 10, 2));
    // Shares only row 5 with the foreground set, which must give those pixels up.
    AppendSpanList(background, &foreground, Rectangle(5, 5, 10, 4));
    AppendSpanList(foreground, nullptr, SpanList{});
    // Under GXxor mistakes stay visible: a pixel drawn by both sets becomes 1 ^ 2 = 3, and one
    // drawn twice by the same set goes back to 0.
    gc.gc.foreground = 2;
    FillUniqueSpanSet(canvas.drawable, gc.gc, background);
    gc.gc.foreground = 1;
    FillUniqueSpanSet(canvas.drawable, gc.gc, foreground);
    EXPECT_EQ(canvas.Count(3), 0);
    EXPECT_EQ(canvas.Count(2), 40);
    // The union of 70 loses the 5 pixels of row 5 that the background took, columns 5 to 9, while
    // the background keeps its full 40.
    EXPECT_EQ(canvas.Count(1), 10 * 6 + 5 * 2 - 5);
    EXPECT_EQ(canvas.At(7, 5), 2u);
    EXPECT_TRUE(foreground.lists.empty());
    FreeSpanSet(foreground);
    FreeSpanSet(background);
}

TEST(SpanSetTest, ASingleListIsMergedAndSortedToo) {
    SpanCanvas canvas(20, 20);
    CanvasScope scope(canvas);
    CanvasGc gc;
    gc.gc.function = GXxor;
    SpanSet set;
    InitSpanSet(set);
    SpanList list;
    // Row 3 has columns 0 to 5 and 4 to 9, which join to 10 pixels, and row 6 has 5. Drawn
    // unmerged under GXxor, columns 4 and 5 would cancel.
    list.points = {{2, 6}, {0, 3}, {4, 3}};  // rows out of order, two spans overlapping
    list.widths = {5, 6, 6};
    AppendSpanList(set, nullptr, std::move(list));
    FillUniqueSpanSet(canvas.drawable, gc.gc, set);
    EXPECT_EQ(canvas.Count(1), 5 + 10);
    EXPECT_FALSE(canvas.unsortedButFlagged);
    FreeSpanSet(set);
}

TEST(CubeRootTest, TakesEverySign) {
    // Negative values need their own care, since std::pow with a fractional exponent gives NaN for
    // them.
    for (const auto& [x, root] : {std::pair{8.0, 2.0}, {-27.0, -3.0}, {0.0, 0.0}, {0.001, 0.1}}) {
        EXPECT_NEAR(CubeRoot(x), root, 1e-12) << x;
    }
}

}  // namespace
