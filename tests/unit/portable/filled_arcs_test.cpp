// Filled arcs against the protocol's definition: a pixel is filled when its centre lies
// inside the ellipse inscribed in the arc's box and inside the pie or chord slice, whose
// angles are those of the ellipse's own parameter. Centres within rounding of the
// boundary may go either way.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

#include "portable/filled_arcs.h"
#include "unit/portable/span_canvas.h"

#include <X11/X.h>

namespace {

// Half-width, in pixels, of the band around the ellipse and the slice's edges where either result
// is accepted. Widening it turns more centres into Unsure and so weakens the comparison.
constexpr double Tolerance = 0.75;

enum class Verdict { Inside, Outside, Unsure };

/// Distance from p to the segment from a to b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length = dx * dx + dy * dy;
    const double t =
        length > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0;
    return std::hypot(px - ax - t * dx, py - ay - t * dy);
}

// The ellipse is tested twice, with both radii shrunk and then grown by Tolerance, and the ring
// between the two is Unsure. A box of width 1 has radius 0.5, which shrinks below zero, so no
// centre in it is demanded as Inside.
Verdict Classify(const xArc& arc, int mode, double px, double py) {
    const double a = arc.width / 2.0;
    const double b = arc.height / 2.0;
    const double cx = arc.x + a;
    const double cy = arc.y + b;
    const auto inEllipse = [&](double ra, double rb) {
        if (ra <= 0 || rb <= 0) return false;
        const double u = (px - cx) / ra;
        const double v = (py - cy) / rb;
        return u * u + v * v < 1;
    };
    const bool surely = inEllipse(a - Tolerance, b - Tolerance);
    const bool maybe = inEllipse(a + Tolerance, b + Tolerance);
    if (!maybe) return Verdict::Outside;
    // A full turn is 360 * 64 = 23040 in either direction. It has no slice edges, so it must be
    // settled before the pie and chord tests, which would mark centres along the start angle as
    // Unsure.
    const bool full = arc.angle2 >= 23040 || arc.angle2 <= -23040;
    if (full) return surely ? Verdict::Inside : Verdict::Unsure;

    const double start = arc.angle1 / 64.0 * std::numbers::pi / 180;
    const double extent = arc.angle2 / 64.0 * std::numbers::pi / 180;
    // Sine is subtracted because y grows downwards on the screen while positive angles turn
    // counterclockwise: 5760 is 90 degrees and gives the top of the ellipse, (cx, cy - b).
    const auto pointAt = [&](double angle) {
        return std::pair{cx + a * std::cos(angle), cy - b * std::sin(angle)};
    };
    const auto [x1, y1] = pointAt(start);
    const auto [x2, y2] = pointAt(start + extent);
    bool inSlice = false;
    double nearEdge = 0;
    if (mode == ArcPieSlice) {
        // Dividing by the radii first gives the ellipse's parameter and not the angle seen on the
        // screen. With a = 20 and b = 10, the offset (10, -5) has parameter 45 degrees, though it
        // is seen at about 27.
        double angle = std::atan2(-(py - cy) / b, (px - cx) / a);
        // A negative extent runs clockwise, so the slice is measured from its other end. Start
        // 11520 with extent -17280 is 180 and -270 degrees: low becomes -90, and a centre at 0
        // lies 90 into a slice of 270.
        const double low = extent >= 0 ? start : start + extent;
        angle = std::fmod(angle - low, 2 * std::numbers::pi);
        // fmod keeps the sign of its first operand, so negative remainders are brought into one
        // positive turn before the comparison with the extent.
        if (angle < 0) angle += 2 * std::numbers::pi;
        inSlice = angle <= std::abs(extent);
        nearEdge = std::min(SegmentDistance(px, py, cx, cy, x1, y1),
                            SegmentDistance(px, py, cx, cy, x2, y2));
    } else {
        // The chord's side that holds the middle of the arc.
        const auto [mx, my] = pointAt(start + extent / 2);
        // The sign of this cross product tells on which side of the line through both arc ends a
        // point lies. Divided by the chord's length, its size is the distance to that line.
        const auto side = [&](double x, double y) {
            return (x2 - x1) * (y - y1) - (y2 - y1) * (x - x1);
        };
        const double chord = std::hypot(x2 - x1, y2 - y1);
        inSlice = (side(px, py) > 0) == (side(mx, my) > 0);
        // When both ends coincide there is no line to measure from; a distance of 0 makes the
        // centre Unsure and avoids dividing by zero.
        nearEdge = chord > 0 ? std::abs(side(px, py)) / chord : 0;
    }
    // This must come before the slice test, since rounding may put a centre this close to an edge
    // on the wrong side.
    if (nearEdge < Tolerance) return Verdict::Unsure;
    if (!inSlice) return Verdict::Outside;
    return surely ? Verdict::Inside : Verdict::Unsure;
}

class FilledArcTest : public ::testing::Test {
protected:
    // The origin is not zero, so a fill that forgets to add the drawable's position lands in the
    // wrong pixels.
    SpanCanvas canvas{64, 64, 9, 5};
    CanvasScope scope{canvas};
    CanvasGc gc;

    // Pixels painted over the Check calls of one test, which lets the test show that its shapes
    // were really drawn.
    long drawn = 0;

    // Paints one arc on a cleared canvas and compares it with Classify, pixel by pixel. A failed
    // ASSERT_EQ returns from this helper alone, so the calling loop goes on with its next arc.
    void Check(const xArc& arc, int mode) {
        gc.gc.style.arcMode = static_cast<std::uint32_t>(mode);
        canvas.Clear();
        PolyFillArcSpans(canvas.drawable, gc.gc, 1, &arc);
        drawn += canvas.Count(1);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const Verdict verdict = Classify(arc, mode, x, y);
                if (verdict == Verdict::Unsure) continue;
                ASSERT_EQ(verdict == Verdict::Inside, canvas.At(x, y) != 0)
                    << "arc " << arc.x << "," << arc.y << " " << arc.width << "x" << arc.height
                    << " " << arc.angle1 << "+" << arc.angle2 << " mode " << mode << " at " << x
                    << "," << y;
            }
        }
    }
};

TEST_F(FilledArcTest, RandomEllipsesPiesAndChordsFillCentresInside) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> size(1, 60);
    std::uniform_int_distribution<int> angle(-40000, 40000);
    for (int round = 0; round < 600; ++round) {
        xArc arc{};
        // Sizes reach 60 and the box starts at (2, 1), so it ends by 62 and 61 and fits the 64 by
        // 64 canvas without clipping.
        arc.width = static_cast<std::uint16_t>(size(random));
        // One round in five draws a circle, and below one in seven a full turn; round 0 is both.
        arc.height = static_cast<std::uint16_t>(round % 5 == 0 ? arc.width : size(random));
        arc.x = static_cast<std::int16_t>(2);
        arc.y = static_cast<std::int16_t>(1);
        // The remainder keeps the sign and stays within 23039 either way, which fits 16 bits:
        // -40000 becomes -16960.
        arc.angle1 = static_cast<std::int16_t>(angle(random) % 23040);
        arc.angle2 = static_cast<std::int16_t>(round % 7 == 0 ? 23040 : angle(random) % 23040);
        for (const int mode : {ArcPieSlice, ArcChord}) Check(arc, mode);
    }
    EXPECT_GT(drawn, 200000);  // the shapes are not all left out as unsure
}

TEST_F(FilledArcTest, AxisAnglesAndLargeArcsOfBothSteppings) {
    // The angles put slice edges on the axes, and boxes of even and odd size put the centre on or
    // between pixel centres. The last arc is centred at (0, 0) with radii 30000 and 100, so it
    // must fill the whole canvas.
    const std::vector<xArc> arcs{
        {2, 2, 40, 30, 0, 11520},
        {2, 2, 41, 31, 0, 11520},
        {2, 2, 40, 30, 5760, 5760},
        {2, 2, 40, 31, 11520, -17280},
        {2, 2, 33, 33, 17280, 8000},
        {2, 2, 40, 30, 0, 23039},
        // Beyond 800 a side, not circles: double precision; circles stay in integers.
        {-400, -10, 900, 90, 1000, 9000},
        {-10, -800, 90, 1700, 20000, 3000},
        {-900, -900, 1000, 1000, 2000, 16000},
        {-30000, -100, 60000, 200, 0, 23040},
    };
    for (const xArc& arc : arcs) {
        for (const int mode : {ArcPieSlice, ArcChord}) Check(arc, mode);
    }
}

TEST_F(FilledArcTest, EmptyArcsDrawNothing) {
    // The 1 by 3 box has its middle at (2.5, 3.5), so the nearest centres, such as (2, 3), have u
    // = -1 and v = -1/3 and fall outside the ellipse.
    const std::vector<xArc> arcs{{2, 2, 10, 10, 0, 0},
                                 {2, 2, 0, 10, 0, 23040},
                                 {2, 2, 10, 0, 0, 23040},
                                 {2, 2, 1, 3, 0, 23040}};
    PolyFillArcSpans(canvas.drawable, gc.gc, static_cast<int>(arcs.size()), arcs.data());
    EXPECT_EQ(canvas.Count(1), 0);
    // With height 2 the middle moves to (2.5, 3), and the centre (2, 3) lies exactly on the
    // ellipse, where a pixel is expected.
    const xArc thin{2, 2, 1, 2, 0, 23040};
    PolyFillArcSpans(canvas.drawable, gc.gc, 1, &thin);
    EXPECT_GT(canvas.Count(1), 0);
}

TEST(FilledArcExtremesTest, HugeArcsAndAnglesEndQuicklyAndSafely) {
    // This origin added to the request's coordinates leaves the 16-bit range. No pixel is compared
    // here; the test asks that the 54 requests of four arcs come back in time.
    SpanCanvas canvas(32, 32, 32700, -32700);
    CanvasScope scope(canvas);
    CanvasGc gc;
    const auto start = std::chrono::steady_clock::now();
    for (const int mode : {ArcPieSlice, ArcChord}) {
        gc.gc.style.arcMode = static_cast<std::uint32_t>(mode);
        for (const std::int16_t x : {std::int16_t{-32768}, std::int16_t{0}, std::int16_t{32767}}) {
            for (const std::int16_t angle1 :
                 {std::int16_t{-32768}, std::int16_t{5760}, std::int16_t{32767}}) {
                for (const std::int16_t angle2 :
                     {std::int16_t{-32768}, std::int16_t{1}, std::int16_t{32767}}) {
                    const std::vector<xArc> arcs{{x, x, 65535, 65535, angle1, angle2},
                                                 {x, x, 65535, 1, angle1, angle2},
                                                 {x, x, 2, 65535, angle1, angle2},
                                                 {x, x, 65535, 40000, angle1, angle2}};
                    PolyFillArcSpans(canvas.drawable, gc.gc, static_cast<int>(arcs.size()),
                                     arcs.data());
                }
            }
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
