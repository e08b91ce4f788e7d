// Wide lines against the protocol's definition: the pixels whose centres lie inside the
// union of the segments' rectangles, the joins (miter, bevel or disc) and the caps (a
// disc, a projection half a line width long, or nothing). Centres within rounding of the
// boundary may go either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "base/settings.h"
#include "core/drawing.h"
#include "core/host/held_spans.h"
#include "portable/wide_lines.h"
#include "unit/portable/span_canvas.h"

#include <X11/X.h>

namespace {

// In pixels, and applied on both sides of the boundary. A line of width 1 is only about 0.5 deep
// along its middle, so for such lines the comparison mainly finds stray pixels.
constexpr double Tolerance = 0.5;

struct Vec {
    double x;
    double y;
};
Vec operator-(Vec a, Vec b) {
    return {a.x - b.x, a.y - b.y};
}
Vec operator+(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec operator*(double s, Vec a) {
    return {s * a.x, s * a.y};
}
// Positive when b is reached from a by a clockwise turn on the screen, where y grows downwards:
// (1, 0) and (0, 1) give 1.
double Cross(Vec a, Vec b) {
    return a.x * b.y - a.y * b.x;
}
double Length(Vec a) {
    return std::hypot(a.x, a.y);
}

/// Signed depth inside a convex polygon (positive inside), either orientation.
double PolygonDepth(const std::vector<Vec>& polygon, Vec p) {
    // Twice the signed area. Only its sign is used, to make the inside positive whichever way the
    // corners run.
    double area = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        area += Cross(polygon[i], polygon[(i + 1) % polygon.size()]);
    }
    const double sign = area > 0 ? 1 : -1;
    double depth = HUGE_VAL;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec a = polygon[i];
        const Vec b = polygon[(i + 1) % polygon.size()];
        const double edge = Length(b - a);
        // Repeated corners make an edge of length 0, which has no direction and would divide by
        // zero.
        if (edge == 0) continue;
        // Distances are to the edges' endless lines, so the value is exact inside but too small in
        // magnitude beyond a corner. A point 3 left of and 4 above a square's top left corner gets
        // -4, though it is 5 away.
        depth = std::min(depth, sign * Cross(b - a, p - a) / edge);
    }
    return depth;
}

/// The shape of a wide line as pieces, each answering a signed depth.
struct LineModel {
    // Each must be convex, as PolygonDepth takes the least distance over all edges.
    std::vector<std::vector<Vec>> polygons;
    std::vector<Vec> discs;
    // Half the line width, which is the radius of every disc.
    double half = 0;
    /// Joins too close to the miter limit, whose choice is within rounding.
    bool unsure = false;

    // The union is as deep as its deepest piece. Where two pieces only touch, the depth is about 0
    // even in the middle of the line, so those pixels are left undecided. Without pieces it is
    // minus infinity, and the canvas must be blank.
    double Depth(Vec p) const {
        double depth = -HUGE_VAL;
        for (const auto& polygon : polygons) depth = std::max(depth, PolygonDepth(polygon, p));
        for (const Vec c : discs) depth = std::max(depth, half - Length(p - c));
        return depth;
    }
};

/// The rectangle of a stretch of a segment, from t0 to t1 along it.
std::vector<Vec> Band(Vec a, Vec b, double half, double t0, double t1) {
    // Needs two different points. From (0, 0) to (10, 0) with half 2, t0 -2 and t1 12, the band
    // covers x -2 to 12 and y -2 to 2.
    const Vec u = (1 / Length(b - a)) * (b - a);
    const Vec n{-u.y, u.x};
    return {a + t0 * u + half * n, a + t1 * u + half * n, a + t1 * u - half * n,
            a + t0 * u - half * n};
}

LineModel ModelOf(const std::vector<Vec>& points, int lw, int cap, int join) {
    LineModel model;
    model.half = lw / 2.0;
    const double h = model.half;
    // Points equal to the one before are dropped, so every remaining segment has a length to
    // divide by.
    std::vector<Vec> p;
    for (const Vec v : points) {
        if (p.empty() || v.x != p.back().x || v.y != p.back().y) p.push_back(v);
    }
    // Judged on the points as given. A line that is closed has no caps, but gets one more join at
    // its first point.
    const bool closed = points.size() > 2 && points.front().x == points.back().x &&
                        points.front().y == points.back().y;
    // With one distinct point there is no direction: a projecting cap gives an upright square as
    // wide as the line, a round one gives a disc, and a butt cap gives nothing.
    if (p.size() == 1) {
        if (cap == CapProjecting) {
            const Vec c = p[0];
            model.polygons.push_back(
                {{c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}});
        }
        if (cap == CapRound) model.discs.push_back(p[0]);
        return model;
    }
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const double length = Length(p[i + 1] - p[i]);
        // Only the two outer ends of an open line are lengthened, by half the line width each.
        // Inner ends stop at the corner and leave the rest to the join.
        const double t0 = (i == 0 && !closed && cap == CapProjecting) ? -h : 0;
        const double t1 =
            (i + 2 == p.size() && !closed && cap == CapProjecting) ? length + h : length;
        model.polygons.push_back(Band(p[i], p[i + 1], h, t0, t1));
    }
    if (!closed && cap == CapRound) {
        model.discs.push_back(p.front());
        model.discs.push_back(p.back());
    }
    std::vector<std::size_t> corners;
    for (std::size_t i = 1; i + 1 < p.size(); ++i) corners.push_back(i);
    // Point 0 stands for the corner where the line closes. Its neighbour before is the second to
    // last point, since the last one repeats point 0.
    if (closed) corners.push_back(0);
    for (const std::size_t i : corners) {
        const Vec v = p[i];
        const Vec before = i == 0 ? p[p.size() - 2] : p[i - 1];
        const Vec after = p[i + 1];
        if (join == JoinRound) {
            model.discs.push_back(v);
            continue;
        }
        const Vec u1 = (1 / Length(v - before)) * (v - before);
        const Vec u2 = (1 / Length(after - v)) * (after - v);
        const double turn = Cross(u1, u2);
        // Segments that run straight on or double back have no outer side here, and the division
        // below would be by zero.
        if (turn == 0) continue;
        // The outer side is away from the turn.
        const double side = turn > 0 ? -1 : 1;
        // The outer corners of the two segments' ends. Going right and then down, the turn is
        // positive and side is -1, so a lies h above v and b lies h to its right.
        const Vec a = v + side * h * Vec{-u1.y, u1.x};
        const Vec b = v + side * h * Vec{-u2.y, u2.x};
        bool bevel = join == JoinBevel;
        if (join == JoinMiter) {
            // Finds m, where the outer edges meet, by following the first edge from a. In the
            // example of right and then down, t is h and m lies h right of and h above v, which is
            // a ratio of about 1.41.
            const double t = Cross(b - a, u2) / Cross(u1, u2);
            const Vec m = a + t * u1;
            const double ratio = Length(m - v) / h;
            // The protocol turns a miter into a bevel below an angle of 11 degrees. The ratio is 1
            // over the sine of half the angle, so the limit is about 10.4.
            const double limit = 1 / std::sin(5.5 * 3.14159265358979 / 180);
            // Between ratios of about 8.3 and 12.5 the model could choose differently from the
            // drawing, so callers should leave such lines out.
            if (std::abs(ratio - limit) < 0.2 * limit) model.unsure = true;
            if (ratio > limit) {
                bevel = true;
            } else {
                model.polygons.push_back({v, a, m, b});
            }
        }
        // The triangle fills the notch between the two ends, for a bevel asked for as well as for
        // a miter beyond the limit.
        if (bevel) model.polygons.push_back({v, a, b});
    }
    return model;
}

class WideLineTest : public ::testing::Test {
protected:
    SpanCanvas canvas{64, 64, 11, 6};
    // Built after the canvas it refers to, and so destroyed before it.
    CanvasScope scope{canvas};
    CanvasGc gc;

    void SetUp() override {
        continueSpanBatch = false;
        // Drawing that goes through the rectangle slot lands on the same canvas as the spans, so
        // the pixel counts include it.
        gc.ops.PolyFillRectangle = FillRectangles;
    }
    // The draft setting is global and would carry over into later tests. The flush runs here while
    // the canvas and its scope still exist, as members are destroyed only after TearDown.
    void TearDown() override {
        cfgDraftMode = 0;
        FlushHeldSpans();
    }
    /// Rectangles as the display layer fills them: drawable-relative, in the foreground.
    static void FillRectangles(DrawableHeader& drawable, GcRecord& gc, int count,
                               const xRectangle* rectangles) {
        for (int i = 0; i < count; ++i) {
            const xRectangle& r = rectangles[i];
            std::vector<xPoint> points;
            std::vector<std::int32_t> widths;
            // Turns each row into a span and adds the drawable's origin, because rectangles are
            // relative to the drawable while the spans handed on here are not.
            for (int y = r.y; y < r.y + r.height; ++y) {
                points.push_back({static_cast<std::int16_t>(r.x + drawable.x),
                                  static_cast<std::int16_t>(y + drawable.y)});
                widths.push_back(r.width);
            }
            CanvasFillSpans(drawable, gc, static_cast<int>(points.size()), points.data(),
                            widths.data(), true);
        }
    }
    /// Draws the points through a PolyLine slot onto a cleared canvas.
    void DrawWith(void (*polyLine)(DrawableHeader&, GcRecord&, int, int, const xPoint*),
                  const std::vector<Vec>& points, int lw, int cap, int join, int function) {
        gc.gc.lineWidth = static_cast<std::uint16_t>(lw);
        gc.gc.style.capStyle = static_cast<std::uint32_t>(cap);
        gc.gc.style.joinStyle = static_cast<std::uint32_t>(join);
        gc.gc.function = static_cast<std::uint8_t>(function);
        std::vector<xPoint> wire;
        for (const Vec v : points) {
            // The cast drops fractions, so the points must be whole numbers for the model and the
            // drawing to describe the same line.
            wire.push_back({static_cast<std::int16_t>(v.x), static_cast<std::int16_t>(v.y)});
        }
        canvas.Clear();
        polyLine(canvas.drawable, gc.gc, CoordModeOrigin, static_cast<int>(wire.size()),
                 wire.data());
        // Spans may still be held back after the call, so the canvas is complete only from here
        // on.
        FlushHeldSpans();
    }
    void Draw(const std::vector<Vec>& points, int lw, int cap, int join, int function = GXcopy) {
        DrawWith(PolyLineWide, points, lw, cap, join, function);
    }
    /// Pixels that the model is sure of and the drawing has otherwise.
    int Mismatches(const LineModel& model) {
        // Compares drawn with blank and ignores which colour was drawn. A blank pixel 1.2 deep
        // counts, while a drawn one 0.4 outside doesn't.
        int mismatches = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double depth = model.Depth({double(x), double(y)});
                if (std::abs(depth) <= Tolerance) continue;
                if ((depth > 0) != (canvas.At(x, y) != 0)) ++mismatches;
            }
        }
        return mismatches;
    }
};

TEST_F(WideLineTest, RandomPolylinesMatchTheShapeForEveryCapAndJoin) {
    // The fixed seed gives the same sequence on each run, so the round number in a failure is
    // enough to find its line again.
    std::mt19937 random(17);
    std::uniform_int_distribution<int> coordinate(4, 60);
    std::uniform_int_distribution<int> width(1, 16);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<Vec> points;
        const int count = 2 + round % 4;
        for (int i = 0; i < count; ++i)
            points.push_back({double(coordinate(random)), double(coordinate(random))});
        // Closes the line before the points are changed below. The changes touch only points[1],
        // so the line stays closed.
        if (round % 5 == 0) points.push_back(points.front());
        // Rounds divisible by both 7 and 11, such as 0 and 77, apply both changes and make the
        // first two points coincide.
        if (round % 7 == 0) points[1].x = points[0].x;  // axis-parallel segments
        if (round % 11 == 0) points[1].y = points[0].y;
        const int lw = width(random);
        // The cap changes every round and the join every three, so nine rounds in a row meet each
        // pair once. Round 7 draws round caps with bevel joins.
        const int cap = CapButt + round % 3;
        const int join = (round / 3) % 3;
        const LineModel model = ModelOf(points, lw, cap, join);
        if (model.unsure) continue;
        // With copy, painting a pixel twice does no harm. With xor, it would turn the pixel blank
        // again, which Mismatches sees as a hole.
        for (const int function : {GXcopy, GXxor}) {
            Draw(points, lw, cap, join, function);
            ASSERT_EQ(Mismatches(model), 0) << "round " << round << " lw " << lw << " cap " << cap
                                            << " join " << join << " function " << function;
            // Under xor every pixel of the line is met once, as the protocol asks.
            ASSERT_EQ(canvas.Count(0) + canvas.Count(1), 64 * 64);
        }
        ++checked;
    }
    // Keeps the skipping of unsure miters from quietly emptying the test.
    EXPECT_GT(checked, 300);
}

// The random lines ignore centres near the boundary, so the exact counts here settle those: a
// centre on the top or left edge belongs to the line, one on the bottom or right edge doesn't.
TEST_F(WideLineTest, AxisSegmentsAndCoincidentPointsOfEachCap) {
    struct Case {
        std::vector<Vec> points;
        int lw;
        int cap;
        int pixels;
    };
    // The projecting line gains 2 pixels at each end, so 14 columns by 4 rows make 56. Coincident
    // points give a square of the line width, 25 for 5 and 36 for 6, however often the point is
    // repeated.
    const std::vector<Case> cases{
        {{{10, 10}, {20, 10}}, 4, CapButt, 40},        // rows 8 to 11, x 10 to 19
        {{{10, 10}, {20, 10}}, 4, CapProjecting, 56},  // x 8 to 21
        {{{30, 30}, {30, 30}}, 5, CapButt, 0},
        {{{30, 30}, {30, 30}}, 5, CapProjecting, 25},
        {{{30, 30}, {30, 30}, {30, 30}}, 6, CapProjecting, 36},
    };
    for (const Case& c : cases) {
        Draw(c.points, c.lw, c.cap, JoinMiter);
        EXPECT_EQ(canvas.Count(1), c.pixels) << c.lw << " " << c.cap;
    }
    // A count alone would accept a shifted rectangle. These pixels fix its place, with x 21 the
    // last column and 22 the first outside.
    Draw({{10, 10}, {20, 10}}, 4, CapProjecting, JoinMiter);
    EXPECT_EQ(canvas.At(8, 8), 1u);
    EXPECT_EQ(canvas.At(21, 11), 1u);
    EXPECT_EQ(canvas.At(22, 11), 0u);
    Draw({{30, 30}, {30, 30}}, 9, CapRound, JoinRound);
    EXPECT_EQ(Mismatches(ModelOf({{30, 30}}, 9, CapRound, JoinRound)), 0);
    // A disc of diameter 9 has an area of about 64, so the bound rules out a nearly empty drawing
    // whose missing pixels all fall within the tolerance.
    EXPECT_GT(canvas.Count(1), 50);
}

TEST_F(WideLineTest, DraftModeEndsRoundCappedLinesButt) {
    cfgDraftMode = 1;
    const std::vector<Vec> line{{10, 12}, {50, 40}};
    Draw(line, 9, CapRound, JoinMiter);
    // The line is drawn with round caps but compared with the butt model, so any trace of a disc
    // clearly beyond the ends fails.
    EXPECT_EQ(Mismatches(ModelOf(line, 9, CapButt, JoinMiter)), 0);
}

TEST(WideLineExtremesTest, ExtremeCoordinatesAndWidthsEndQuickly) {
    SpanCanvas canvas(32, 32, 32000, -32000);
    CanvasScope scope(canvas);
    CanvasGc gc;
    // Rectangles are dropped, as only the time counts in this test and no pixel is looked at.
    gc.ops.PolyFillRectangle = [](DrawableHeader&, GcRecord&, int, const xRectangle*) {};
    const auto start = std::chrono::steady_clock::now();
    // Segments span the whole 16-bit range, with differences of 65535 that no longer fit in 16
    // bits.
    const std::vector<xPoint> points{
        {-32768, -32768}, {32767, 32767}, {32767, -32768}, {-32768, 32767},
        {-32768, -32768}, {0, 0},         {1, 1}};
    for (const std::uint16_t lw :
         {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{101}, std::uint16_t{65535}}) {
        for (const int cap : {CapButt, CapRound, CapProjecting}) {
            for (const int join : {JoinMiter, JoinRound, JoinBevel}) {
                for (const int function : {GXcopy, GXxor}) {
                    gc.gc.lineWidth = lw;
                    gc.gc.style.capStyle = static_cast<std::uint32_t>(cap);
                    gc.gc.style.joinStyle = static_cast<std::uint32_t>(join);
                    gc.gc.function = static_cast<std::uint8_t>(function);
                    PolyLineWide(canvas.drawable, gc.gc, CoordModeOrigin, 7, points.data());
                    // The same points read as steps from one to the next reach other positions,
                    // which again can lie outside 16 bits.
                    PolyLineWide(canvas.drawable, gc.gc, CoordModePrevious, 7, points.data());
                    FlushHeldSpans();
                }
            }
        }
    }
    // One limit covers all 72 combinations in both coordinate modes. It is wide enough for slow
    // machines, yet work that grew with the full extent of the lines should exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

/// The start face of a segment leaving (x, y) along (dx, dy), as DrawWideSegment makes it;
/// or, a fraction along both axes from there, the start face of a dash as the dashed lines
/// make it, its corner and cut line relative to (x, y).
LineFace StartFace(int x, int y, int dx, int dy, int lw, double fraction = 0) {
    // The corner (xa, ya) is half a line width from the centre, at right angles to the segment.
    // For direction (3, 4) and width 10 the length is 5, the corner is (4, -3) and k is 25. The
    // direction must not be (0, 0).
    const double length = std::hypot(double(dx), double(dy));
    const double l = lw / 2.0;
    LineFace face{l * dy / length, -l * dx / length, dx, dy, x, y, l * length};
    // A dash's k describes another line: the cut through its end, with k as the product of corner
    // and direction. In the example of (3, 4), a fraction of 0.5 gives the corner (4.5, -2.5) and
    // k 3.5.
    if (fraction != 0) {
        face.xa += fraction;
        face.ya += fraction;
        face.k = face.xa * dx + face.ya * dy;
    }
    return face;
}

TEST(WideLineDiscTest, DiscsOfTheWidestLinesStepTheRowsShownWithTheirPixels) {
    // Caps and joins of lines up to the widest, drawn on 20 rows at several heights across
    // them: each steps those rows only, never its whole width, and they hold the pixels a
    // drawable showing every row of the disc has there. The disc moves, not the drawable:
    // the rows k.. of the tall drawable are the short one's with the disc k rows higher,
    // and the disc is put where the ends of those rows fall inside the 24 columns.
    SpanCanvas tall(24, 65535, 0, -32768);
    SpanCanvas shown(24, 20);
    CanvasScope tallScope(tall);
    CanvasScope shownScope(shown);
    CanvasGc gc;
    struct Case {
        int lineStyle;
        int capStyle;
        int joinStyle;
        int dx;  // the direction of the start face's segment
        int dy;
        bool join;        // both faces, else a cap on the start face
        double fraction;  // of the centre, for a dash's cap; an integer centre when < 0
    };
    const std::vector<Case> cases{
        {LineSolid, CapRound, JoinRound, 5, 3, false, -1},      // whole, integer centre
        {LineOnOffDash, CapRound, JoinMiter, 5, 3, false, -1},  // clipped, integer centre
        {LineOnOffDash, CapRound, JoinBevel, 5, 3, false, 0.37},
        {LineOnOffDash, CapRound, JoinBevel, -5, -3, false, 0.81},
        {LineDoubleDash, CapButt, JoinRound, 5, 3, true, -1},  // a clipped round join
    };
    // From this row a disc of width 65533 reaches rows 1 to 65533, so the tall drawable shows all
    // of it.
    const int centre = 32767;  // the middle row of the tall drawable
    for (const int lw : {65533, 6001}) {
        for (const Case& c : cases) {
            gc.gc.lineWidth = static_cast<std::uint16_t>(lw);
            gc.gc.style.lineStyle = static_cast<std::uint32_t>(c.lineStyle);
            gc.gc.style.capStyle = static_cast<std::uint32_t>(c.capStyle);
            gc.gc.style.joinStyle = static_cast<std::uint32_t>(c.joinStyle);
            // Draws the same disc on either canvas, with only the centre changing. The right face
            // is passed for joins alone, so its absence is what makes the call a cap.
            const auto draw = [&](SpanCanvas& canvas, int x, int y) {
                canvas.Clear();
                const bool integer = c.fraction < 0;
                const double offset = integer ? 0 : c.fraction;
                const LineFace left = StartFace(x, y, c.dx, c.dy, lw, offset);
                const LineFace right = StartFace(x, y, -2, 7, lw);
                DrawLineArc(canvas.drawable, gc.gc, 1, nullptr, &left, c.join ? &right : nullptr,
                            x + offset, y + offset, integer);
                FlushHeldSpans();
            };
            int edgesShown = 0;
            // Over the top, in the upper half, across the centre, just below it where the
            // rows' ends hardly move, in the lower half, over the bottom.
            for (int k : {centre - lw / 2 - 8, centre - lw / 4, centre - 10, centre + 60,
                          centre + lw / 3, centre + lw / 2 - 8}) {
                // Keeps all 20 rows inside the tall drawable. For width 65533 the first window
                // would start at row -7 and the last at 65525, and they become 0 and 65515.
                k = std::clamp(k, 0, 65535 - 20);
                // The distance from the centre to the middle of the window. Half the disc's width
                // on that row follows from it, with max keeping the root real for rows beyond the
                // rim.
                const double d = k + 10 - centre;
                const int half =
                    static_cast<int>(std::sqrt(std::max(double(lw) * lw / 4 - d * d, 0.0)));
                // Puts the right end and then the left end of that row at column 12. For width
                // 6001 across the centre, half is 3000 and x is -2988 or 3012.
                for (const int x : {12 - half, 12 + half}) {
                    if (x > 32000) continue;  // beyond the coordinates of a face
                    draw(tall, x, centre);
                    // Read after the tall drawing, so that the difference counts only the rows
                    // stepped for the short drawable.
                    const std::uint64_t before = DiscRowsDrawn();
                    draw(shown, x, centre - k);
                    EXPECT_LE(DiscRowsDrawn() - before, 20u)
                        << lw << " style " << c.lineStyle << " at " << k;
                    // Pixels are stored row by row, 24 to a row, so this range is rows k to k +
                    // 19.
                    const std::vector<std::uint32_t> window(tall.pixels.begin() + k * 24,
                                                            tall.pixels.begin() + (k + 20) * 24);
                    EXPECT_EQ(shown.pixels, window)
                        << lw << " style " << c.lineStyle << " at " << k << "," << x;
                    // Counts windows that hold both drawn and blank pixels, since two blank or two
                    // full canvases would be equal without proving much.
                    edgesShown += shown.Count(1) > 0 && shown.Count(0) > 0;
                }
            }
            // A clipped disc turns its cut side away from some of the windows.
            EXPECT_GE(edgesShown, 3) << lw << " style " << c.lineStyle;
        }
    }
}

TEST_F(WideLineTest, DashedLinesOfTheWidestWidthCostTheirDiscsTheRowsShown) {
    // One-pixel dashes, each capped round at both ends: a hundred discs of 65535 rows,
    // on a drawable of 64.
    std::array<std::uint8_t, 2> dashes{1, 1};
    gc.gc.dashList = dashes.data();
    gc.gc.dashCount = 2;
    gc.gc.style.lineStyle = LineOnOffDash;
    const std::uint64_t before = DiscRowsDrawn();
    canvas.spans = 0;
    // The line is about 200 long and its middle lies in the canvas. With a radius of over 32000,
    // the discs cover all 64 columns of every row.
    DrawWith(PolyLineWideDashed, {{-68, 30}, {132, 36}}, 65535, CapRound, JoinRound, GXcopy);
    // About 101 dashes are drawn, each with two discs, and two more are allowed for the line's own
    // ends. Each disc may step at most the canvas's 64 rows.
    EXPECT_LE(DiscRowsDrawn() - before, (2 * 101 + 2) * 64u);
    EXPECT_EQ(canvas.Count(1), 64 * 64);
    // The discs overlap: each row reaches the display once.
    EXPECT_EQ(canvas.spans, 64);
}

class WideDashTest : public WideLineTest {
protected:
    // The GC points at this array, so a test changes the pattern just by assigning to it. Both
    // entries must stay above zero for the dash loops to advance.
    std::array<std::uint8_t, 2> dashes{4, 4};

    void SetUp() override {
        WideLineTest::SetUp();
        gc.gc.dashList = dashes.data();
        gc.gc.dashCount = 2;
        // Differs from both the foreground's 1 and the blank 0, so the odd dashes of a
        // double-dashed line can be told apart.
        gc.gc.background = 2;
    }
    void DrawDashed(const std::vector<Vec>& points, int lw, int style, int cap, int join,
                    int function = GXcopy) {
        gc.gc.style.lineStyle = static_cast<std::uint32_t>(style);
        DrawWith(PolyLineWideDashed, points, lw, cap, join, function);
    }
};

TEST_F(WideDashTest, HorizontalDashesAndTheDashPositionAfterwards) {
    gc.gc.lineWidth = 3;
    gc.gc.style.lineStyle = LineOnOffDash;
    gc.gc.style.capStyle = CapButt;
    int offset = 0;
    int index = 0;
    // The segment is 20 long, which is five dashes of 4: drawn from x 2, 10 and 18, with gaps
    // between. The last drawn dash is used up exactly, so the position moves on to the gap at
    // index 1 with offset 0, where a next segment would continue.
    DrawWideDashSegment(canvas.drawable, gc.gc, nullptr, offset, index, 2, 10, 22, 10, false, false,
                        nullptr, nullptr);
    FlushHeldSpans();
    EXPECT_EQ(index, 1);
    EXPECT_EQ(offset, 0);
    for (int x = 0; x < 30; ++x) {
        // Width 3 around y 10 covers 8.5 to 11.5, which is rows 9 to 11.
        const bool drawn = x >= 2 && x < 22 && ((x - 2) / 4) % 2 == 0;
        for (int y = 8; y < 13; ++y) {
            EXPECT_EQ(canvas.At(x, y) != 0, drawn && y >= 9 && y <= 11) << x << "," << y;
        }
    }
}

TEST_F(WideDashTest, RandomSegmentsCutIntoDashesOfBothColours) {
    std::mt19937 random(23);
    std::uniform_int_distribution<int> coordinate(4, 60);
    std::uniform_int_distribution<int> width(1, 9);
    std::uniform_int_distribution<int> dash(1, 9);
    for (int round = 0; round < 200; ++round) {
        const Vec a{double(coordinate(random)), double(coordinate(random))};
        const Vec b{double(coordinate(random)), double(coordinate(random))};
        // A segment without length has no direction for Band.
        if (a.x == b.x && a.y == b.y) continue;
        dashes = {static_cast<std::uint8_t>(dash(random)), static_cast<std::uint8_t>(dash(random))};
        gc.gc.dashOffset = static_cast<std::uint16_t>(round % 5);
        const int lw = width(random);
        const int style = round % 2 ? LineDoubleDash : LineOnOffDash;
        DrawDashed({a, b}, lw, style, CapButt, JoinMiter);
        // The dashes as bands along the segment, from the dash offset on.
        const double length = Length(b - a);
        std::vector<std::pair<std::vector<Vec>, std::uint32_t>> bands;
        // Starts before the segment by the offset within one period. With dashes 3 and 2 and
        // offset 4, t is -4: the first dash ends at -1 and is left out, and the gap from -1 to 1
        // is cut to 0 to 1.
        double t = -double(gc.gc.dashOffset % (dashes[0] + dashes[1]));
        for (int i = 0; t < length; i ^= 1) {
            const double next = t + dashes[static_cast<std::size_t>(i)];
            // Gaps become bands only when double-dashed. Otherwise they stay out of the list and
            // their pixels must be 0.
            if (next > 0 && (i == 0 || style == LineDoubleDash)) {
                bands.push_back({Band(a, b, lw / 2.0, std::max(t, 0.0), std::min(next, length)),
                                 i == 0 ? 1u : 2u});
            }
            t = next;
        }
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                double deepest = -HUGE_VAL;
                std::uint32_t colour = 0;
                // Set near the edge of any band, so pixels at the border between two colours are
                // skipped as well as those at the line's outline.
                bool near = false;
                for (const auto& [band, pixel] : bands) {
                    const double depth = PolygonDepth(band, {double(x), double(y)});
                    if (std::abs(depth) <= Tolerance) near = true;
                    if (depth > deepest) {
                        deepest = depth;
                        colour = pixel;
                    }
                }
                if (near) continue;
                // If even the deepest band has a negative depth, the pixel lies outside them all
                // and must be blank.
                ASSERT_EQ(canvas.At(x, y), deepest > 0 ? colour : 0u)
                    << "round " << round << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(WideDashTest, XorMeetsEveryPixelOnceAndTiledDoubleDashesAreSolid) {
    const std::vector<Vec> line{{5, 5}, {50, 20}, {20, 50}, {55, 58}};
    for (const int cap : {CapButt, CapRound, CapProjecting}) {
        for (const int style : {LineOnOffDash, LineDoubleDash}) {
            DrawDashed(line, 7, style, cap, JoinRound, GXxor);
            // Under xor, a pixel given both colours would become 3 and be missing from the sum.
            EXPECT_EQ(canvas.Count(0) + canvas.Count(1) + canvas.Count(2), 64 * 64);
            EXPECT_GT(canvas.Count(1), 100);
        }
    }
    // Projections of neighbouring dashes overlap across short gaps, even on one segment.
    dashes = {4, 2};
    // The gap of 2 is shorter than the two projections of 3.5 that reach into it. A pixel painted
    // twice keeps its value under copy but is blank under xor, so equal canvases show that each
    // was met once.
    DrawDashed({{5, 30}, {58, 36}}, 7, LineOnOffDash, CapProjecting, JoinMiter);
    const std::vector<std::uint32_t> copied = canvas.pixels;
    DrawDashed({{5, 30}, {58, 36}}, 7, LineOnOffDash, CapProjecting, JoinMiter, GXxor);
    EXPECT_EQ(canvas.pixels, copied);
    dashes = {4, 4};
    // A tile supplies the pixels for odd and even dashes alike, so the double-dashed line must
    // equal the solid one drawn below, caps and joins included.
    gc.gc.style.fillStyle = FillTiled;
    DrawDashed(line, 7, LineDoubleDash, CapRound, JoinMiter);
    const std::vector<std::uint32_t> dashed = canvas.pixels;
    Draw(line, 7, CapRound, JoinMiter);
    EXPECT_EQ(dashed, canvas.pixels);
}

TEST_F(WideDashTest, ThinDashedLinesAreOnePixelWideAndKeepTheirWidth) {
    DrawDashed({{2, 30}, {60, 30}}, 0, LineOnOffDash, CapButt, JoinMiter);
    // Width 0 is drawn as one pixel, but the GC must still hold 0 afterwards, as it belongs to the
    // client's state.
    EXPECT_EQ(gc.gc.lineWidth, 0);
    EXPECT_EQ(canvas.Count(1), 7 * 4 + 2);  // x 2-5, 10-13, ..., 50-53 and 58-59
}

TEST_F(WideDashTest, CoincidentPointsDrawTheSolidLinesSquare) {
    // A line without length has no dashes to cut, so the result is the same square, 6 by 6, that
    // the solid line gives.
    DrawDashed({{30, 30}, {30, 30}}, 6, LineOnOffDash, CapProjecting, JoinMiter);
    EXPECT_EQ(canvas.Count(1), 36);
    DrawDashed({{30, 30}, {30, 30}}, 6, LineOnOffDash, CapButt, JoinMiter);
    EXPECT_EQ(canvas.Count(1), 0);
}

TEST_F(WideDashTest, ProjectingCapsLieHalfALineWidthBeyondTheStart) {
    gc.gc.lineWidth = 6;
    struct Case {
        Vec a;
        Vec b;
    };
    // Both directions along each axis and one slanted segment, since the cap has to point away
    // from the second point in each.
    for (const Case& c :
         {Case{{20, 20}, {20, 40}}, Case{{20, 20}, {40, 20}}, Case{{40, 20}, {20, 20}},
          Case{{20, 40}, {20, 20}}, Case{{20, 20}, {35, 31}}}) {
        LineFace face;
        canvas.Clear();
        // Drawn only to have the start face filled in. Its pixels are then flushed and cleared, so
        // that the cap is judged alone.
        DrawWideSegment(canvas.drawable, gc.gc, 1, nullptr, int(c.a.x), int(c.a.y), int(c.b.x),
                        int(c.b.y), false, false, &face, nullptr);
        FlushHeldSpans();
        canvas.Clear();
        DrawProjectingCap(canvas.drawable, gc.gc, 1, nullptr, face);
        FlushHeldSpans();
        LineModel model;
        // The band runs from the start away from the segment, 3 long for half of width 6. For the
        // first case it covers x 17 to 23 and y 17 to 20.
        model.polygons.push_back(Band(c.a, c.a + (c.a - c.b), 3, 0, 3));
        EXPECT_EQ(Mismatches(model), 0) << c.b.x << "," << c.b.y;
        // A full cap holds about 18 pixels, so this catches one that is mostly missing inside the
        // tolerance.
        EXPECT_GT(canvas.Count(1), 12);
    }
}

TEST(WideDashExtremesTest, ExtremeDashedLinesEndQuickly) {
    SpanCanvas canvas(32, 32, 100, 100);
    CanvasScope scope(canvas);
    CanvasGc gc;
    gc.ops.PolyFillRectangle = [](DrawableHeader&, GcRecord&, int, const xRectangle*) {};
    // Short dashes make many pieces: one diagonal of the 16-bit range is about 92,680 long and
    // holds some 23,170 periods of 4.
    std::array<std::uint8_t, 2> dashes{1, 3};
    gc.gc.dashList = dashes.data();
    gc.gc.dashCount = 2;
    const auto start = std::chrono::steady_clock::now();
    // Two points coincide, and the last equals the first, so the dashes also meet a segment
    // without length and a closed line.
    const std::vector<xPoint> points{{-32768, -32768}, {32767, 32767}, {32767, -32768},
                                     {0, 0},           {0, 0},         {-32768, -32768}};
    for (const std::uint16_t lw : {std::uint16_t{1}, std::uint16_t{40}, std::uint16_t{65535}}) {
        for (const int cap : {CapButt, CapRound, CapProjecting}) {
            for (const int style : {LineOnOffDash, LineDoubleDash}) {
                for (const int function : {GXcopy, GXxor}) {
                    gc.gc.lineWidth = lw;
                    gc.gc.style.capStyle = static_cast<std::uint32_t>(cap);
                    gc.gc.style.lineStyle = static_cast<std::uint32_t>(style);
                    gc.gc.function = static_cast<std::uint8_t>(function);
                    // The widest lines cost their width in rows a dash: a short line for them.
                    const std::vector<xPoint> shortLine{{90, 90}, {140, 120}, {100, 160}};
                    const std::vector<xPoint>& used = lw > 1000 ? shortLine : points;
                    PolyLineWideDashed(canvas.drawable, gc.gc, CoordModeOrigin,
                                       static_cast<int>(used.size()), used.data());
                    FlushHeldSpans();
                }
            }
        }
    }
    // As for solid lines, only the total time is judged, here over 36 combinations.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

}  // namespace
