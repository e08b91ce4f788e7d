// Zero-width and wide arcs against the protocol's definitions: a wide arc covers the
// pixels whose centres lie on a normal of the ellipse within half the line width of it,
// between the end faces; dashes are measured along the ellipse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "core/drawing.h"
#include "core/gc.h"
#include "core/resources.h"
#include "portable/arc_spans.h"
#include "portable/polygons.h"
#include "portable/wide_arcs.h"
#include "portable/zero_width_arcs.h"
#include "support/host_heap.h"
#include "support/test_client.h"

#include <X11/X.h>

namespace {

using Pixel = std::pair<int, int>;

/// Every pixel drawn: how often, and in which foreground last.
struct Surface {
    std::map<Pixel, int> hits;
    std::map<Pixel, std::uint32_t> colour;
    int spanCalls = 0;
    int pointCalls = 0;
    bool countOnly = false;  // for huge shapes: only how many pixels came
    std::int64_t painted = 0;

    void Paint(const GcRecord& gc, int x, int y) {
        if (x < -100 || y < -100 || x >= 1000 || y >= 1000) return;  // the drawable's area
        ++painted;
        if (countOnly) return;
        ++hits[{x, y}];
        colour[{x, y}] = gc.foreground;
    }
    int Twice() const {
        return static_cast<int>(
            std::count_if(hits.begin(), hits.end(), [](const auto& h) { return h.second > 1; }));
    }
};
Surface surface;

void FillSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
               const std::int32_t* widths, bool) {
    ++surface.spanCalls;
    for (int i = 0; i < count; ++i) {
        if (surface.countOnly) {
            const int y = points[i].y - drawable.y;
            const int from = std::max(points[i].x - drawable.x, -100);
            const int to = std::min(points[i].x - drawable.x + widths[i], 1000);
            if (y >= -100 && y < 1000 && to > from) surface.painted += to - from;
            continue;
        }
        const int from = std::max(points[i].x - drawable.x, -100);
        const int to = std::min(points[i].x - drawable.x + widths[i], 1000);
        for (int x = from; x < to; ++x) surface.Paint(gc, x, points[i].y - drawable.y);
    }
}

void PolyPoint(DrawableHeader&, GcRecord& gc, int, int count, const xPoint* points) {
    ++surface.pointCalls;
    for (int i = 0; i < count; ++i) surface.Paint(gc, points[i].x, points[i].y);
}

void FillRectangles(DrawableHeader&, GcRecord& gc, int count, const xRectangle* rectangles) {
    for (int i = 0; i < count; ++i) {
        const xRectangle& r = rectangles[i];
        for (int y = std::max<int>(r.y, -100); y < std::min(r.y + r.height, 1000); ++y) {
            for (int x = std::max<int>(r.x, -100); x < std::min(r.x + r.width, 1000); ++x) {
                surface.Paint(gc, x, y);
            }
        }
    }
}

class ArcTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = Surface{};
        ops.FillSpanList = FillSpans;
        ops.PolyPoint = PolyPoint;
        ops.PolyFillRectangle = FillRectangles;
        gc.ops = &ops;
        gc.style.translate = 1;
        gc.pendingChanges = 0;
        gc.foreground = 1;
        gc.background = 2;
        gc.dashList = dashes.data();
        gc.dashCount = 2;
        drawable.width = drawable.height = 1000;
        drawable.x = 7;  // a window's origin, which span coordinates include
        drawable.y = 5;
        TakeDrawingAllocFailure();
        // The span cache keeps a resource of the server's own.
        allClients[0] = &server.record();
        clientSlotCount = 1;
        ASSERT_TRUE(SetUpClientResourceTable(server.record()));
    }
    void TearDown() override {
        ReleaseAllResources();
        allClients = {};
        clientSlotCount = 0;
    }
    void Dashes(std::vector<std::uint8_t> list, int offset, int style) {
        dashes = std::move(list);
        gc.dashList = dashes.data();
        gc.dashCount = static_cast<std::uint32_t>(dashes.size());
        gc.dashOffset = static_cast<std::uint16_t>(offset);
        gc.style.lineStyle = static_cast<std::uint32_t>(style);
    }
    void Wide(const xArc& arc, int lineWidth) {
        gc.lineWidth = static_cast<std::uint16_t>(lineWidth);
        PolyArcWide(drawable, gc, 1, &arc);
    }

    TestClient server{0};
    std::vector<std::uint8_t> dashes{4, 4};
    GcDrawingProcedures ops;
    GcRecord gc;
    DrawableHeader drawable;
};

// ---------------------------------------------------------------- the model

constexpr double Pi = std::numbers::pi;

/// The ellipse of an arc, y down, parametrised by the protocol's skewed angle.
struct Ellipse {
    double cx;
    double cy;
    double a;
    double b;
    double X(double t) const { return cx + a * std::cos(t); }
    double Y(double t) const { return cy - b * std::sin(t); }
    double Dx(double t) const { return -a * std::sin(t); }
    double Dy(double t) const { return -b * std::cos(t); }
    double Speed(double t) const { return std::hypot(Dx(t), Dy(t)); }
};

Ellipse EllipseOf(const xArc& arc) {
    return {arc.x + arc.width / 2.0, arc.y + arc.height / 2.0, arc.width / 2.0, arc.height / 2.0};
}

/// The feet of the normals through a point: the angles in [t0, t1] where the point lies
/// on the ellipse's normal.
std::vector<double> NormalFeet(const Ellipse& e, double t0, double t1, double px, double py) {
    const auto g = [&](double t) { return (px - e.X(t)) * e.Dx(t) + (py - e.Y(t)) * e.Dy(t); };
    std::vector<double> feet;
    const int steps = 360;
    double prev = g(t0);
    for (int i = 1; i <= steps; ++i) {
        const double lo0 = t0 + (t1 - t0) * (i - 1) / steps;
        const double hi0 = t0 + (t1 - t0) * i / steps;
        const double value = g(hi0);
        if ((prev <= 0) != (value <= 0)) {
            double lo = lo0;
            double hi = hi0;
            const bool loNegative = g(lo) <= 0;
            for (int k = 0; k < 60; ++k) {
                const double mid = (lo + hi) / 2;
                ((g(mid) <= 0) == loNegative ? lo : hi) = mid;
            }
            feet.push_back((lo + hi) / 2);
        }
        prev = value;
    }
    return feet;
}

enum class Expect { Out, In, Unsure };

/// How many normals through the point reach it within the half width: more than one
/// where the stroke folds over itself.
int InsideFeet(const Ellipse& e, double t0, double t1, double half, double px, double py) {
    int n = 0;
    for (double t : NormalFeet(e, t0, t1, px, py)) {
        n += std::hypot(px - e.X(t), py - e.Y(t)) < half + 0.5;
    }
    return n;
}

/// Whether a wide stroke from t0 to t1 (radians, counterclockwise) with butt ends covers
/// the pixel centre, or whether it lies within `eps` of an edge.
Expect StrokeCovers(const Ellipse& e, double t0, double t1, bool whole, double half, double px,
                    double py, double eps, double* footOut = nullptr) {
    Expect result = Expect::Out;
    // A whole ellipse has no seam: look a little past both ends.
    const double seam = whole ? 0.01 : 0.0;
    for (double t : NormalFeet(e, t0 - seam, t1 + seam, px, py)) {
        const double s = std::hypot(px - e.X(t), py - e.Y(t));
        if (std::abs(s - half) < eps) return Expect::Unsure;
        if (s < half) {
            result = Expect::In;
            if (footOut) *footOut = t;
        }
    }
    if (!whole) {
        for (double t : {t0, t1}) {
            // Near an end face: the normal segment at the end.
            const double dx = px - e.X(t);
            const double dy = py - e.Y(t);
            const double along = std::abs(dx * e.Dx(t) + dy * e.Dy(t)) / e.Speed(t);
            const double across = std::abs(dx * e.Dy(t) - dy * e.Dx(t)) / e.Speed(t);
            if (along < eps && across < half + eps) return Expect::Unsure;
        }
    }
    return result;
}

double Radians(int angle) {
    return angle / 64.0 * Pi / 180.0;
}

/// Length along the ellipse from t0 to t (t >= t0).
double ArcLength(const Ellipse& e, double t0, double t) {
    const int n = 2000;
    const double h = (t - t0) / n;
    double sum = e.Speed(t0) + e.Speed(t);
    for (int i = 1; i < n; ++i) sum += (i & 1 ? 4 : 2) * e.Speed(t0 + i * h);
    return sum * h / 3;
}

/// The pixels within `reach` of the ellipse between t0 and t1: no other can be covered.
std::vector<Pixel> NearPixels(const Ellipse& e, double t0, double t1, double reach) {
    std::map<Pixel, bool> near;
    const double step = 0.25 / std::max({e.a, e.b, 1.0});
    const int r = static_cast<int>(std::ceil(reach));
    for (double t = t0; t <= t1 + step; t += step) {
        const double u = std::min(t, t1);
        const int x = static_cast<int>(std::lround(e.X(u)));
        const int y = static_cast<int>(std::lround(e.Y(u)));
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) near[{x + dx, y + dy}] = true;
        }
    }
    std::vector<Pixel> pixels;
    for (const auto& [pixel, yes] : near) pixels.push_back(pixel);
    return pixels;
}

struct Mismatch {
    int wrong = 0;
    int checked = 0;
    std::string first;
};

/// Compares what the stroke drew with the model over the arc's box.
Mismatch CompareStroke(const xArc& arc, int lineWidth, double eps) {
    const Ellipse e = EllipseOf(arc);
    const int extent = std::clamp<int>(arc.angle2, -23040, 23040);
    const bool whole = extent == 23040 || extent == -23040;
    double t0 = Radians(arc.angle1);
    double t1 = Radians(arc.angle1 + extent);
    if (t1 < t0) std::swap(t0, t1);
    Mismatch m;
    const std::vector<Pixel> near = NearPixels(e, t0, t1, lineWidth / 2.0 + 2);
    for (const auto& [x, y] : near) {
        const Expect expect = StrokeCovers(e, t0, t1, whole, lineWidth / 2.0, x, y, eps);
        if (expect == Expect::Unsure) continue;
        ++m.checked;
        const bool drawn = surface.hits.count({x, y}) != 0;
        if (drawn != (expect == Expect::In) && !m.wrong++) {
            m.first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " +
                      (drawn ? "drawn" : "missing");
        }
    }
    for (const auto& [pixel, n] : surface.hits) {
        if (!std::binary_search(near.begin(), near.end(), pixel) && !m.wrong++) {
            m.first = "(" + std::to_string(pixel.first) + "," + std::to_string(pixel.second) +
                      ") drawn far away";
        }
    }
    return m;
}

std::string Describe(const xArc& arc, int lineWidth) {
    return "arc " + std::to_string(arc.x) + "," + std::to_string(arc.y) + " " +
           std::to_string(arc.width) + "x" + std::to_string(arc.height) + " angles " +
           std::to_string(arc.angle1) + "," + std::to_string(arc.angle2) + " lw " +
           std::to_string(lineWidth);
}

// ---------------------------------------------------------------- wide arcs

TEST_F(ArcTest, WideArcsCoverThePixelsOfTheirStroke) {
    std::mt19937 random(20261229);
    std::uniform_int_distribution<int> size(2, 140);
    std::uniform_int_distribution<int> width(1, 32);
    std::uniform_int_distribution<int> angle(-30000, 30000);
    for (int round = 0; round < 40; ++round) {
        surface = Surface{};
        const bool whole = round % 4 == 0;
        const xArc arc{100,
                       120,
                       static_cast<std::uint16_t>(size(random)),
                       static_cast<std::uint16_t>(round % 5 == 1 ? 0 + 60 : size(random)),
                       static_cast<std::int16_t>(angle(random)),
                       static_cast<std::int16_t>(whole ? 23040 : angle(random))};
        const int lineWidth = width(random);
        gc.lineWidth = static_cast<std::uint16_t>(lineWidth);
        PolyArcWide(drawable, gc, 1, &arc);
        const Mismatch m = CompareStroke(arc, lineWidth, 0.3);
        // Where the stroke is wider than the ellipse's curvature its inner edge folds;
        // the fold's tail is found numerically and may miss a pixel.
        const double a = arc.width / 2.0;
        const double b = arc.height / 2.0;
        const bool folds = b > 0 && a > 0 && lineWidth / 2.0 > std::min(a * a / b, b * b / a);
        EXPECT_LE(m.wrong, folds ? 2 : 0)
            << Describe(arc, lineWidth) << ": " << m.first << " of " << m.checked;
        EXPECT_EQ(surface.Twice(), 0) << Describe(arc, lineWidth);
    }
}

TEST_F(ArcTest, DashedWideArcsFollowThePatternAlongTheEllipse) {
    struct Case {
        xArc arc;
        int lineWidth;
        std::vector<std::uint8_t> dashes;
        int offset;
    };
    const std::vector<Case> cases = {
        {{50, 40, 200, 200, 0, 23040}, 6, {20, 10}, 0},
        {{50, 40, 300, 120, 1000, 15000}, 9, {15, 7, 3, 7}, 11},
        {{50, 40, 90, 260, -3000, -16000}, 4, {12, 12}, 30},
    };
    for (const Case& c : cases) {
        surface = Surface{};
        Dashes(c.dashes, c.offset, LineDoubleDash);
        Wide(c.arc, c.lineWidth);
        EXPECT_EQ(gc.foreground, 1u) << "the foreground is the GC's own again";
        const Ellipse e = EllipseOf(c.arc);
        const int extent = c.arc.angle2;
        const double from = Radians(c.arc.angle1);
        const double to = Radians(c.arc.angle1 + extent);
        const double t0 = std::min(from, to);
        const double t1 = std::max(from, to);
        int pattern = 0;
        for (std::uint8_t d : c.dashes) pattern += d;
        int wrong = 0;
        int checked = 0;
        for (const auto& [x, y] : NearPixels(e, t0, t1, c.lineWidth / 2.0 + 2)) {
            {
                double foot = 0;
                const Expect expect =
                    StrokeCovers(e, t0, t1, extent == 23040, c.lineWidth / 2.0, x, y, 0.3, &foot);
                if (expect != Expect::In || InsideFeet(e, t0, t1, c.lineWidth / 2.0, x, y) != 1) {
                    continue;
                }
                // The pattern runs from the arc's first angle in the arc's direction.
                const double along =
                    extent > 0 ? ArcLength(e, from, foot) : ArcLength(e, foot, from);
                double position = std::fmod(along + c.offset, pattern);
                int index = 0;
                double boundary = 0;
                while (position >= c.dashes[static_cast<std::size_t>(index)]) {
                    position -= c.dashes[static_cast<std::size_t>(index)];
                    boundary = position;
                    ++index;
                }
                (void)boundary;
                const double toEnd = c.dashes[static_cast<std::size_t>(index)] - position;
                if (position < 0.75 || toEnd < 0.75) continue;  // at a dash boundary
                ++checked;
                const std::uint32_t want = (index & 1) ? 2u : 1u;
                const auto it = surface.colour.find({x, y});
                if (it == surface.colour.end() || it->second != want) ++wrong;
            }
        }
        EXPECT_GT(checked, 100);
        EXPECT_EQ(wrong, 0) << Describe(c.arc, c.lineWidth);
    }
}

TEST_F(ArcTest, OnOffDashesLeaveTheGapsAndCapEachDash) {
    Dashes({10, 10}, 0, LineOnOffDash);
    gc.style.capStyle = CapRound;
    const xArc arc{100, 100, 200, 200, 0, 11520};
    Wide(arc, 8);
    // A round cap is a disc at the dash's end: it reaches half the line width beyond it.
    const Ellipse e = EllipseOf(arc);
    const double t = 10.0 / 100.0;  // the first dash ends 10 pixels along the circle
    const int tipX = static_cast<int>(std::lround(e.X(t) + 3 * std::sin(t)));
    const int tipY = static_cast<int>(std::lround(e.Y(t) + 3 * std::cos(t)));
    EXPECT_TRUE(surface.hits.count({tipX, tipY})) << tipX << "," << tipY;
    // The middle of the first gap stays empty.
    const double gap = 15.0 / 100.0;
    EXPECT_FALSE(surface.hits.count(
        {static_cast<int>(std::lround(e.X(gap))), static_cast<int>(std::lround(e.Y(gap)))}));
    for (const auto& [pixel, colour] : surface.colour) EXPECT_EQ(colour, 1u);
}

TEST_F(ArcTest, ArcsThatMeetAreJoinedAndAWholeCircleHasNoEnds) {
    struct Case {
        std::vector<WideArc> arcs;
        std::size_t caps;
        std::size_t joins;
    };
    const std::vector<Case> cases = {
        {{{100, 100, 200, 200, 0, 11520}}, 2, 0},
        {{{100, 100, 200, 200, 0, 11520}, {100, 100, 200, 200, 11520, 11520}}, 0, 2},
        {{{100, 100, 200, 200, 0, 11520}, {100, 100, 200, 200, 11520, 5760}}, 2, 1},
        // A whole circle's one cap is skipped when it is drawn.
        {{{100, 100, 200, 200, 0, 23040}}, 1, 0},
        {{{100, 100, 200, 200, 0, 11520}, {100, 400, 200, 200, 0, 11520}}, 4, 0},
    };
    for (const Case& c : cases) {
        ArcLists lists;
        ASSERT_TRUE(ComputeArcLists(c.arcs.data(), static_cast<int>(c.arcs.size()), gc, lists));
        EXPECT_EQ(lists.phases[0].arcs.size(), c.arcs.size());
        EXPECT_EQ(lists.phases[0].caps.size(), c.caps) << c.arcs.size() << " arcs";
        EXPECT_EQ(lists.phases[0].joins.size(), c.joins) << c.arcs.size() << " arcs";
    }
    // Drawn, two halves meeting with mitered joins are the ring, give or take the tips.
    gc.style.joinStyle = JoinMiter;
    gc.style.capStyle = CapProjecting;
    gc.lineWidth = 10;
    const std::vector<xArc> halves = {{100, 100, 200, 200, 0, 11520},
                                      {100, 100, 200, 200, 11520, 11520}};
    PolyArcWide(drawable, gc, 2, halves.data());
    const Mismatch m = CompareStroke({100, 100, 200, 200, 0, 23040}, 10, 0.6);
    EXPECT_LE(m.wrong, 4) << m.first;
}

TEST_F(ArcTest, FlatArcsAreFilledRectangles) {
    gc.lineWidth = 4;
    const xArc flat{10, 20, 30, 0, 0, 11520};
    PolyArcWide(drawable, gc, 1, &flat);
    EXPECT_EQ(surface.hits.size(), 30u * 4u);
    EXPECT_TRUE(surface.hits.count({10, 18}));
    EXPECT_TRUE(surface.hits.count({39, 21}));
    // A thin flat arc of the zero-width code has no faces to fill in.
    gc.lineWidth = 0;
    const xArc tall{10, 20, 0, 900, 5760, 11520};
    PolyArcZeroWidth(drawable, gc, 1, &tall);
    EXPECT_FALSE(TakeDrawingAllocFailure());
}

TEST_F(ArcTest, NonIdempotentFunctionsDrawEachPixelOnce) {
    // Caps, joins and overlapping dashes would hit pixels twice without the merge.
    Dashes({30, 5}, 0, LineOnOffDash);
    gc.style.capStyle = CapRound;
    gc.style.joinStyle = JoinRound;
    gc.lineWidth = 9;
    const std::vector<xArc> arcs = {{100, 100, 200, 200, 0, 11520},
                                    {100, 100, 200, 200, 11520, 11520}};
    PolyArcWide(drawable, gc, 2, arcs.data());
    EXPECT_GT(surface.hits.size(), 100u);
    // Each piece's spans are merged: only where a cap polygon overlaps its own dash may a
    // pixel come twice on the direct path.
    surface = Surface{};
    gc.style.lineStyle = LineSolid;
    gc.style.capStyle = CapButt;
    const xArc thin{100, 100, 60, 20, 0, 20000};  // its inner edge folds over itself
    Wide(thin, 30);
    EXPECT_EQ(surface.Twice(), 0);
}

// ---------------------------------------------------------------- zero-width arcs

/// Distance from a point to the ellipse (its nearest normal foot).
double DistanceToEllipse(const Ellipse& e, double px, double py, double* footOut) {
    double best = 1e300;
    for (double t : NormalFeet(e, -0.01, 2 * Pi + 0.01, px, py)) {
        const double d = std::hypot(px - e.X(t), py - e.Y(t));
        if (d < best) {
            best = d;
            if (footOut) *footOut = t;
        }
    }
    return best;
}

TEST_F(ArcTest, ZeroWidthArcsLieOnTheEllipseOnceEach) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(1, 160);
    std::uniform_int_distribution<int> angle(-23040, 23040);
    for (int round = 0; round < 80; ++round) {
        surface = Surface{};
        const bool circle = round % 3 == 0;
        const auto w = static_cast<std::uint16_t>(size(random));
        const auto h = circle ? w : static_cast<std::uint16_t>(size(random));
        const bool whole = round % 4 == 0;
        const xArc arc{200,
                       200,
                       w,
                       h,
                       static_cast<std::int16_t>(angle(random)),
                       static_cast<std::int16_t>(whole ? 23040 : angle(random))};
        PolyArcZeroWidth(drawable, gc, 1, &arc);
        EXPECT_EQ(surface.Twice(), 0) << Describe(arc, 0);
        const Ellipse e = EllipseOf(arc);
        double t0 = Radians(arc.angle1);
        double t1 = Radians(arc.angle1 + arc.angle2);
        if (t1 < t0) std::swap(t0, t1);
        for (const auto& [pixel, n] : surface.hits) {
            double foot = 0;
            const double d = DistanceToEllipse(e, pixel.first, pixel.second, &foot);
            EXPECT_LE(d, 1.0) << Describe(arc, 0) << " at " << pixel.first << "," << pixel.second;
            if (whole) continue;
            // On the arc's own part of the ellipse, give or take a pixel or two at its
            // ends, which are placed by the column or the row that the walk steps.
            double u = foot;
            while (u < t0) u += 2 * Pi;
            while (u > t0 + 2 * Pi) u -= 2 * Pi;
            if (u <= t1) continue;
            const double beyond =
                std::min(std::hypot(pixel.first - e.X(t1), pixel.second - e.Y(t1)),
                         std::hypot(pixel.first - e.X(t0), pixel.second - e.Y(t0)));
            EXPECT_LE(beyond, 2.5)
                << Describe(arc, 0) << " at " << pixel.first << "," << pixel.second;
        }
        if (!whole) continue;
        // A whole ellipse is one closed 8-connected ring.
        for (const auto& [pixel, n] : surface.hits) {
            int neighbours = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx || dy) && surface.hits.count({pixel.first + dx, pixel.second + dy})) {
                        ++neighbours;
                    }
                }
            }
            EXPECT_GE(neighbours, w > 2 && h > 2 ? 2 : 1) << Describe(arc, 0);
        }
    }
}

TEST_F(ArcTest, ZeroWidthDoubleDashesAlternateAlongTheArc) {
    const xArc arc{100, 100, 80, 80, 2000, 17000};
    PolyArcZeroWidth(drawable, gc, 1, &arc);
    const std::map<Pixel, int> solid = surface.hits;
    surface = Surface{};
    Dashes({5, 3}, 2, LineDoubleDash);
    PolyArcZeroWidth(drawable, gc, 1, &arc);
    EXPECT_EQ(gc.foreground, 1u);
    EXPECT_EQ(surface.hits, solid) << "dashes and gaps together are the solid arc";
    // In order along the arc the colours run 3 (what the offset leaves), then 3, 5, 3, ...
    std::vector<std::pair<double, std::uint32_t>> along;
    for (const auto& [pixel, colour] : surface.colour) {
        // From a little before the start, which the first pixel may lie at.
        double a = std::atan2(-(pixel.second - 140.0), pixel.first - 140.0) - Radians(2000 - 128);
        while (a < 0) a += 2 * Pi;
        along.push_back({a, colour});
    }
    std::sort(along.begin(), along.end());
    std::vector<std::pair<std::uint32_t, int>> runs;
    for (const auto& [a, colour] : along) {
        if (runs.empty() || runs.back().first != colour) runs.push_back({colour, 0});
        ++runs.back().second;
    }
    ASSERT_GT(runs.size(), 6u);
    EXPECT_EQ(runs[0], (std::pair<std::uint32_t, int>{1u, 3}));
    for (std::size_t i = 1; i + 1 < runs.size(); ++i) {
        EXPECT_EQ(runs[i].second, runs[i].first == 1u ? 5 : 3) << "run " << i;
    }
}

TEST_F(ArcTest, ConsecutiveDashedArcsContinueThePattern) {
    Dashes({4, 4}, 0, LineOnOffDash);
    // Two quarter circles end to start, and the same as one half circle.
    const std::vector<xArc> quarters = {{100, 100, 60, 60, 0, 5760},
                                        {100, 100, 60, 60, 5760, 5760}};
    PolyArcZeroWidth(drawable, gc, 2, quarters.data());
    const std::map<Pixel, int> twoArcs = surface.hits;
    surface = Surface{};
    const xArc half{100, 100, 60, 60, 0, 11520};
    PolyArcZeroWidth(drawable, gc, 1, &half);
    std::size_t differing = 0;
    for (const auto& [pixel, n] : twoArcs) differing += surface.hits.count(pixel) ? 0 : 1;
    EXPECT_LE(differing, 2u);
}

TEST_F(ArcTest, DegenerateAndExtremeArcsEndQuickly) {
    const auto started = std::chrono::steady_clock::now();
    const std::vector<xArc> arcs = {
        {0, 0, 0, 0, 0, 23040},
        {5, 5, 0, 1, 0, 23040},
        {5, 5, 1, 0, 100, -23040},
        {5, 5, 1, 1, 0, 32767},
        {-32768, -32768, 65535, 65535, -32768, 32767},
        {32767, 32767, 65535, 3, 1, 1},
        {100, 100, 900, 500, 0, 23040},
        {-30000, 30000, 801, 65535, 5760, -32768},
    };
    for (const xArc& arc : arcs) {
        for (int lineWidth : {0, 3, 65535}) {
            for (int style : {LineSolid, LineOnOffDash, LineDoubleDash}) {
                // The widest strokes solid only: each dash of them covers every row.
                if (lineWidth == 65535 && style != LineSolid) continue;
                surface = Surface{};
                surface.countOnly = true;
                Dashes({1, 255}, 65535, style);
                gc.lineWidth = static_cast<std::uint16_t>(lineWidth);
                gc.style.capStyle = CapRound;
                gc.style.joinStyle = JoinRound;
                (lineWidth ? PolyArcWide : PolyArcZeroWidth)(drawable, gc, 1, &arc);
                EXPECT_FALSE(TakeDrawingAllocFailure()) << Describe(arc, lineWidth);
            }
        }
    }
    // The 0 x 1 arc is its two pixels, each once.
    surface = Surface{};
    gc.lineWidth = 0;
    gc.style.lineStyle = LineSolid;
    const xArc dot{5, 5, 0, 1, 0, 23040};
    PolyArcZeroWidth(drawable, gc, 1, &dot);
    EXPECT_EQ(surface.hits, (std::map<Pixel, int>{{{5, 5}, 1}, {{5, 6}, 1}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

TEST_F(ArcTest, HugeArcsOnASmallDrawableCostTheRowsItShows) {
    // Strokes reaching every row of the 16-bit range, on 100 rows: each piece may draw
    // each shown row a few times (its upper and lower quadrants, the folded inner edge),
    // never the 65535 rows it spans.
    drawable.width = drawable.height = 100;
    const std::vector<xArc> arcs = {
        {-32768, -32768, 65535, 65535, 0, 23040},
        {-32768, -32768, 65535, 65535, 1000, 17000},
        {-32768, -30000, 65535, 801, 5760, -32768},
        {-30000, -32768, 801, 65535, -2000, 9000},
    };
    struct Style {
        int lineStyle;
        int capStyle;
        std::vector<std::uint8_t> dashes;
    };
    const std::vector<Style> styles = {
        {LineSolid, CapButt, {4, 4}},
        {LineOnOffDash, CapRound, {255, 255}},
        {LineDoubleDash, CapProjecting, {200, 40, 255, 90}},
    };
    for (const xArc& arc : arcs) {
        for (int lineWidth : {30000, 65535}) {
            for (const Style& style : styles) {
                surface = Surface{};
                surface.countOnly = true;
                Dashes(style.dashes, 0, style.lineStyle);
                gc.lineWidth = static_cast<std::uint16_t>(lineWidth);
                gc.style.capStyle = static_cast<std::uint32_t>(style.capStyle);
                gc.style.joinStyle = JoinRound;
                const WideArc wide = ToWideArc(arc);
                ArcLists lists;
                ASSERT_TRUE(ComputeArcLists(&wide, 1, gc, lists));
                const std::size_t pieces = std::max<std::size_t>(
                    lists.phases[0].arcs.size() + lists.phases[1].arcs.size(), 1);
                const std::uint64_t before = ArcRowsDrawn();
                PolyArcWide(drawable, gc, 1, &arc);
                const std::uint64_t rows = ArcRowsDrawn() - before;
                EXPECT_LE(rows, pieces * 4 * (2 * 100 + 2))
                    << Describe(arc, lineWidth) << " style " << style.lineStyle;
                // The widest circles cover their centre, in the drawable.
                if (lineWidth == 65535 && arc.width == arc.height) {
                    EXPECT_GT(surface.painted, 0) << Describe(arc, lineWidth);
                }
                EXPECT_FALSE(TakeDrawingAllocFailure()) << Describe(arc, lineWidth);
            }
        }
    }
}

TEST_F(ArcTest, ArcsOnAFewRowsOrColumnsShowThePixelsOfTheWholeDrawable) {
    // The same arcs drawn on 1000 x 1000 pixels and on 37 rows or 41 columns of them: those
    // agree pixel for pixel, caps, joins and the folded inner edges of thin ellipses
    // included, and the short dashes whose caps reach beyond their neighbours.
    const std::vector<xArc> arcs = {
        {-40, -60, 200, 140, 0, 23040},   {10, -90, 60, 120, 3000, 15000},
        {-20, 10, 300, 30, 20000, 9000},  {30, -5, 40, 40, 0, 23040},
        {5, -200, 20, 230, 17280, -8000},
    };
    struct Style {
        int lineStyle;
        int capStyle;
        int joinStyle;
        int lineWidth;
        std::vector<std::uint8_t> dashes;
    };
    const std::vector<Style> styles = {
        {LineSolid, CapButt, JoinMiter, 30, {25, 7}},
        {LineOnOffDash, CapRound, JoinRound, 9, {25, 7}},
        {LineDoubleDash, CapProjecting, JoinBevel, 17, {25, 7}},
        {LineOnOffDash, CapRound, JoinMiter, 70, {1, 2}},
    };
    const auto draw = [&](const xArc& arc, const Style& style, int columns, int rows) {
        surface = Surface{};
        drawable.width = static_cast<std::uint16_t>(columns);
        drawable.height = static_cast<std::uint16_t>(rows);
        Dashes(style.dashes, 3, style.lineStyle);
        gc.style.capStyle = static_cast<std::uint32_t>(style.capStyle);
        gc.style.joinStyle = static_cast<std::uint32_t>(style.joinStyle);
        Wide(arc, style.lineWidth);
        std::map<Pixel, std::uint32_t> rowsShown;
        std::map<Pixel, std::uint32_t> columnsShown;
        for (const auto& [pixel, colour] : surface.colour) {
            if (pixel.second >= 0 && pixel.second < 37 && pixel.first >= 0 && pixel.first < 1000) {
                rowsShown[pixel] = colour;
            }
            if (pixel.first >= 0 && pixel.first < 41 && pixel.second >= 0 && pixel.second < 1000) {
                columnsShown[pixel] = colour;
            }
        }
        return std::pair{rowsShown, columnsShown};
    };
    for (const xArc& arc : arcs) {
        for (const Style& style : styles) {
            const auto whole = draw(arc, style, 1000, 1000);
            EXPECT_FALSE(whole.first.empty()) << Describe(arc, style.lineWidth);
            EXPECT_EQ(draw(arc, style, 1000, 37).first, whole.first)
                << Describe(arc, style.lineWidth) << " style " << style.lineStyle;
            EXPECT_EQ(draw(arc, style, 41, 1000).second, whole.second)
                << Describe(arc, style.lineWidth) << " style " << style.lineStyle;
        }
    }
    drawable.width = drawable.height = 1000;
}

TEST_F(ArcTest, CapsAndJoinsOfTheWidestShortDashesCostTheRowsShown) {
    // One-pixel dashes of the widest line: two round caps a dash, each a polygon of up to
    // 1,024 chords of a circle far larger than the drawable. A row looks at the chords that
    // cross it only, and a cap beside the drawable at none.
    drawable.width = drawable.height = 100;
    const std::vector<xArc> arcs = {{-300, -300, 1200, 1200, 1000, 9000},
                                    {-32468, -32468, 65535, 65535, 3000, 1000}};
    for (const xArc& arc : arcs) {
        for (const int style : {LineOnOffDash, LineDoubleDash}) {
            for (const int cap : {CapRound, CapProjecting}) {
                surface = Surface{};
                surface.countOnly = true;
                Dashes({1, 1}, 0, style);
                gc.lineWidth = 65535;
                gc.style.capStyle = static_cast<std::uint32_t>(cap);
                gc.style.joinStyle = JoinRound;
                const WideArc wide = ToWideArc(arc);
                ArcLists lists;
                ASSERT_TRUE(ComputeArcLists(&wide, 1, gc, lists));
                std::size_t polygons = 0;
                for (const ArcPhase& phase : lists.phases) {
                    polygons += phase.caps.size() + phase.joins.size();
                }
                // On-off dashes are capped one by one; double dashes at the arc's ends only.
                if (style == LineOnOffDash) {
                    ASSERT_GT(polygons, 100u) << Describe(arc, 65535);
                }
                const std::uint64_t before = SubpixelEdgesVisited();
                PolyArcWide(drawable, gc, 1, &arc);
                const std::uint64_t visited = SubpixelEdgesVisited() - before;
                // Each polygon's vertices once, and a few crossings on each row shown.
                EXPECT_LE(visited, polygons * (1030 + 4 * 100))
                    << Describe(arc, 65535) << " style " << style << " cap " << cap;
                EXPECT_GT(surface.painted, 0) << Describe(arc, 65535);
            }
        }
    }
}

TEST_F(ArcTest, LargeEllipsesGoToTheWideCodeFirst) {
    const std::vector<xArc> arcs = {{10, 10, 20, 20, 0, 23040}, {10, 10, 900, 500, 0, 23040}};
    PolyArcZeroWidth(drawable, gc, 2, arcs.data());
    EXPECT_EQ(surface.spanCalls, 1);   // the large one, drawn by the wide code as spans
    EXPECT_EQ(surface.pointCalls, 1);  // the small one, as points, after it
    surface = Surface{};
    PolyArcZeroWidth(drawable, gc, 1, &arcs[1]);
    const Mismatch m = CompareStroke(arcs[1], 1, 0.3);
    EXPECT_EQ(m.wrong, 0) << m.first;
}

TEST_F(ArcTest, RunningOutOfMemoryIsReported) {
    const xArc arc{10, 10, 100, 60, 0, 9000};
    {
        HeapFailureScope failing(0);
        PolyArcZeroWidth(drawable, gc, 1, &arc);
    }
    EXPECT_TRUE(TakeDrawingAllocFailure());
    {
        HeapFailureScope failing(0);
        Wide(arc, 5);
    }
    EXPECT_TRUE(TakeDrawingAllocFailure());
    EXPECT_TRUE(surface.hits.empty());
    Wide(arc, 5);
    EXPECT_FALSE(TakeDrawingAllocFailure());
    EXPECT_FALSE(surface.hits.empty());
}

// ---------------------------------------------------------------- spans and the cache

TEST_F(ArcTest, TheAccumulatorMergesOverlappingAndTouchingRuns) {
    AddFinalSpan(3, 10, 20);
    AddFinalSpan(3, 15, 25);  // overlaps
    AddFinalSpan(3, 25, 30);  // touches
    AddFinalSpan(3, 40, 41);
    AddFinalSpan(-50, 0, 2);  // above the first: the rows grow upwards
    EXPECT_EQ(FinalSpanCount(), 3u);
    FlushFinalSpans(drawable, gc);
    EXPECT_EQ(FinalSpanCount(), 0u);
    EXPECT_EQ(surface.hits.size(), 20u + 1u + 2u);
    EXPECT_TRUE(surface.hits.count({10 - 7, 3 - 5}));
    EXPECT_TRUE(surface.hits.count({29 - 7, 3 - 5}));
    EXPECT_TRUE(surface.hits.count({1 - 7, -50 - 5}));
}

TEST_F(ArcTest, SpanTablesAreCachedByShape) {
    const WideArc a{0, 0, 100, 80, 0, 23040};
    const WideArc moved{500, 300, 100, 80, 0, 23040};
    {
        const ArcSpanTable first = ComputeWideEllipse(5, a);
        const ArcSpanTable second = ComputeWideEllipse(5, moved);
        EXPECT_EQ(&*first, &*second);
        EXPECT_FALSE(first.IsPrivate());
    }
    EXPECT_TRUE(ComputeWideEllipse(5, WideArc{0, 0, 10, 1501, 0, 0}).IsPrivate());
    EXPECT_FALSE(ComputeWideEllipse(5, WideArc{0, 0, 10, 1500, 0, 0}).IsPrivate());
    // The one used last outlives 24 other shapes; the end of a generation empties the
    // cache and the next table registers its resource again.
    const ArcSpanData* kept = &*ComputeWideEllipse(5, a);
    for (int i = 0; i < ArcSpanCacheSize - 1; ++i) {
        ComputeWideEllipse(7, WideArc{0, 0, 30 + i, 20, 0, 0});
    }
    EXPECT_EQ(&*ComputeWideEllipse(5, moved), kept);
    const ResourceType type = ArcSpanCacheType();
    EXPECT_NE(type, 0u);
    ReleaseAllResources();
    EXPECT_EQ(ArcSpanCacheType(), 0u);
    ASSERT_TRUE(SetUpClientResourceTable(server.record()));
    EXPECT_EQ(ComputeWideEllipse(5, a)->k, (80 >> 1) + 2);
    EXPECT_NE(ArcSpanCacheType(), 0u);
}

TEST_F(ArcTest, TheEndOfAGenerationGivesBackTheTallArcAndTheSpanStore) {
    ReleaseAllResources();
    const std::int64_t before = LiveHeapBlocks();
    ASSERT_TRUE(SetUpClientResourceTable(server.record()));
    ASSERT_TRUE(ComputeWideEllipse(5, WideArc{0, 0, 10, 1501, 0, 0}));  // the tall arc's entry
    AddFinalSpan(-3000, 10, 20);
    AddFinalSpan(3000, 10, 20);
    FlushFinalSpans(drawable, gc);
    ReleaseAllResources();
    EXPECT_EQ(LiveHeapBlocks(), before);
    ASSERT_TRUE(SetUpClientResourceTable(server.record()));
}

TEST_F(ArcTest, APieceOfAWideArcMakesSpansOnlyInTheRowsThatCanBeSeen) {
    // A quarter of the widest line's ring would make tens of thousands of rows.
    const WideArc arc{0, 0, 400, 300, 0, 0};
    DrawWideArc(arc, 65535, 0, 5760, nullptr, nullptr, SpanArea{100, 110});
    const std::size_t seen = FinalSpanCount();
    FlushFinalSpans(drawable, gc);
    EXPECT_GT(seen, 0u);
    EXPECT_LE(seen, 10u * 2);
    for (const auto& [pixel, count] : surface.hits) {
        EXPECT_GE(pixel.second + drawable.y, 100);
        EXPECT_LE(pixel.second + drawable.y, 109);
    }
}

TEST_F(ArcTest, ARingOfACircleHasTwoSpansWhereItIsHollow) {
    const ArcSpanTable table = ComputeWideEllipse(10, WideArc{0, 0, 100, 100, 0, 23040});
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->top);
    EXPECT_TRUE(table->bot);
    EXPECT_GT(table->count1, 0);
    EXPECT_GT(table->count2, 0);
    // A solid complete circle is filled straight from the table: every ring pixel once.
    const xArc ring{20, 20, 100, 100, 0, 23040};
    Wide(ring, 10);
    EXPECT_EQ(surface.spanCalls, 1);
    EXPECT_EQ(surface.Twice(), 0);
    const Mismatch m = CompareStroke(ring, 10, 0.3);
    EXPECT_EQ(m.wrong, 0) << m.first;
    EXPECT_FALSE(surface.hits.count({70, 70}));  // the centre stays open
}

TEST(ArcGeometryTest, DegreeArcTanAndDashMapsAreExactWhereTheyShouldBe) {
    EXPECT_EQ(DegreeArcTan2(-1, 1), 315.0);
    EXPECT_EQ(DegreeArcTan2(-1, -1), 225.0);
    EXPECT_EQ(DegreeArcTan2(0, -3), 180.0);
    EXPECT_EQ(DegreeArcTan2(2, 0), 90.0);
    const DashMap map = ComputeDashMap(WideArc{0, 0, 200, 100, 0, 0});
    EXPECT_DOUBLE_EQ(AngleToLength(5760, map), map.map[90]);
    EXPECT_EQ(LengthToAngle(map.map[90], map), 5760);
    EXPECT_NEAR(LengthToAngle(2 * map.map[90] + map.map[30], map), 2 * 5760 + 30 * 64, 1);
    EXPECT_NEAR(LengthToAngle(map.map[90] + map.map[90] - map.map[30], map), 5760 + 60 * 64, 1);
    EXPECT_EQ(LengthToAngle(1.0, ComputeDashMap(WideArc{})), 2 * 23040);
}

}  // namespace
