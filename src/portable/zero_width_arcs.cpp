#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/drawable.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "portable/arc_angles.h"
#include "portable/dash.h"
#include "portable/heap_array.h"
#include "portable/span_batch.h"
#include "portable/wide_arcs.h"
#include "portable/zero_width_arcs.h"

#include <X11/X.h>

namespace {

constexpr double RadiansPerUnit = 0.000272707695624114;  // pi / 11520
/// Arcs up to this size (and all circles) are walked here; larger ellipses would need
/// terms beyond what the walk keeps exact.
constexpr int LargestWalkedSide = 800;

double UnitCosine(int angle) {
    switch (angle) {
    case 0:
        return 1.0;
    case Quadrant:
        return 0.0;
    case HalfCircle:
        return -1.0;
    case ThreeQuadrants:
        return 0.0;
    default:
        return std::cos(angle * RadiansPerUnit);
    }
}

double UnitSine(int angle) {
    switch (angle) {
    case 0:
        return 0.0;
    case Quadrant:
        return 1.0;
    case HalfCircle:
        return 0.0;
    case ThreeQuadrants:
        return -1.0;
    default:
        return std::sin(angle * RadiansPerUnit);
    }
}

/// An angle brought into 0..23039.
int NormaliseAngle(int angle) {
    if (angle < 0) angle = FullCircle - ((-angle) % FullCircle);
    if (angle >= FullCircle) angle %= FullCircle;
    return angle;
}

bool SamePlace(const ZeroArcPoint& p, const ZeroArcPoint& q) {
    return p.x == q.x && p.y == q.y;
}

/// The step position of an angle. Where the ellipse is flatter than 45 degrees the walk
/// steps across, one column at a time, and the column identifies the position (y is -1,
/// matching no row); where it is steeper it steps down, and the row does (x is out of
/// range). On a circle that is by octant; an eccentric ellipse turns at another angle,
/// and a position found by the coordinate the walk does not step would be off by the
/// length of a whole run of pixels.
ZeroArcPoint AnglePosition(int angle, int width, int height, int h) {
    const int octant = angle / Octant;
    const bool steepOctant = octant == 1 || octant == 2 || octant == 5 || octant == 6;
    const bool flat =
        width == height ? steepOctant
                        : std::abs(UnitSine(angle)) * width > std::abs(UnitCosine(angle)) * height;
    if (height == 0 || (width > 0 && flat)) {
        return {static_cast<int>(std::abs(UnitCosine(angle) * ((width + 1) / 2.0))), -1, 0};
    }
    return {ZeroArcNowhere, h - static_cast<int>(std::abs(UnitSine(angle) * (height / 2.0))), 0};
}

/// In the second octant the walk steps down rather than across: the terms turn round.
void ChangeOctant(ZeroArcRecord& r) {
    if (r.a >= 0) return;
    if (r.y == r.h) {
        r.d = -1;
        r.a = r.b = r.k1 = 0;
        return;
    }
    const std::int64_t t = 2 * r.k1 - r.k3;
    r.k1 = t - r.k1;
    r.k3 = -r.k3;
    r.b = r.b + r.a - (r.k1 >> 1);
    r.d = r.b + ((-r.a) >> 1) - r.d + (r.k3 >> 3);
    r.a = (t < 0 ? -((-t) >> 1) : t >> 1) - r.a;
    r.dx = 0;
    r.dy = 1;
}

void StepArc(ZeroArcRecord& r) {
    r.b -= r.k1;
    if (r.d < 0) {
        r.x += r.dx;
        r.y += r.dy;
        r.a += r.k1;
        r.d += r.b;
    } else {
        r.x += 1;
        r.y += 1;
        r.a += r.k3;
        r.d -= r.a;
    }
}

void StepEvenCircle(ZeroArcRecord& r) {
    r.b -= r.k1;
    r.x += 1;
    if (r.d < 0) {
        r.a += r.k1;
        r.d += r.b;
    } else {
        r.y += 1;
        r.a += r.k3;
        r.d -= r.a;
    }
}

/// Every iteration moves x or y on by at least one, so a walk never needs more; the
/// bound keeps a walk that went wrong finite.
std::int64_t WalkLimit(const ZeroArcRecord& r) {
    return std::int64_t{r.w} + r.h + 2;
}

/// The mirror images of the step position, quadrant by quadrant, under the mask.
template <class Put>
void PutMirrors(const ZeroArcRecord& r, int mask, Put&& put) {
    if (mask & 1) put(0, r.xorg + r.x, r.yorg + r.y);
    if (mask & 2) put(1, r.xorgo - r.x, r.yorg + r.y);
    if (mask & 4) put(2, r.xorgo - r.x, r.yorgo - r.y);
    if (mask & 8) put(3, r.xorg + r.x, r.yorgo - r.y);
}

/// The walk of an arc with masks: the centre pixels of an even width, every step of the
/// quadrant with the mask changes at the start and end positions, and the last step.
/// `atStep` sees each position before its start-mask test.
template <class Put, class AtStep>
void WalkMaskedArc(ZeroArcRecord& r, const xArc& arc, Put&& put, AtStep&& atStep) {
    int mask = r.initialMask;
    if (!(arc.width & 1)) {
        if (mask & 2) put(1, r.xorgo, r.yorg);
        if (mask & 8) put(3, r.xorgo, r.yorgo);
    }
    if (!r.end.x || !r.end.y) {
        mask = r.end.mask;
        r.end = r.altend;
    }
    for (std::int64_t steps = WalkLimit(r); (r.y < r.h || r.x < r.w) && steps > 0; --steps) {
        ChangeOctant(r);
        atStep();
        if (r.x == r.start.x || r.y == r.start.y) {
            mask = r.start.mask;
            r.start = r.altstart;
        }
        PutMirrors(r, mask, put);
        if (r.x == r.end.x || r.y == r.end.y) {
            mask = r.end.mask;
            r.end = r.altend;
        }
        StepArc(r);
    }
    atStep();
    if (r.x == r.start.x || r.y == r.start.y) mask = r.start.mask;
    PutMirrors(r, mask & ((arc.height & 1) ? 0xF : 0x5), put);
}

/// Writes into a fixed array and never past it.
class PixelWriter {
public:
    explicit PixelWriter(std::span<ArcPixel> room) : room_(room) {}
    void operator()(int, int x, int y) {
        if (count_ < room_.size()) room_[count_++] = {x, y};
    }
    std::size_t count() const { return count_; }
    void Withdraw(std::size_t n) { count_ -= std::min(n, count_); }
    const ArcPixel& FromEnd(std::size_t n) const { return room_[count_ - n]; }

private:
    std::span<ArcPixel> room_;
    std::size_t count_ = 0;
};

/// A stretch of one quadrant's array, walked by index from `from` towards `to`
/// (exclusive) in steps of +1 or -1.
struct PixelRun {
    const ArcPixel* pixels = nullptr;
    std::int64_t from = 0;
    std::int64_t to = 0;
    int step = 1;

    bool Empty() const { return (to - from) * step <= 0; }
    const ArcPixel& First() const { return pixels[from]; }
    const ArcPixel& Last() const { return pixels[to - step]; }
    PixelRun Reversed() const { return {pixels, to - step, from - step, -step}; }
};

/// The request's arcs as far as this walk can draw them.
bool WalkedHere(const xArc& arc) {
    return arc.width == arc.height ||
           (arc.width <= LargestWalkedSide && arc.height <= LargestWalkedSide);
}

/// The arc pixels in the protocol's 16-bit form, as the GC's point or span procedure wants
/// them; pixels that no 16-bit coordinate reaches are left out.
class ArcPixelOutput {
public:
    ArcPixelOutput(DrawableHeader& drawable, GcRecord& gc, bool spans, xPoint* points,
                   std::int32_t* widths)
        : drawable_(drawable), gc_(gc), spans_(spans), points_(points), widths_(widths) {}

    void Draw(const ArcPixel* first, std::size_t count) {
        const bool translate = spans_ && gc_.style.translate;
        const int dx = translate ? drawable_.x : 0;
        const int dy = translate ? drawable_.y : 0;
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t x = std::int64_t{first[i].x} + dx;
            const std::int64_t y = std::int64_t{first[i].y} + dy;
            if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX) continue;
            points_[n++] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
        }
        if (n == 0) return;
        if (spans_) {
            if (gc_.ops->FillSpanList) {
                gc_.ops->FillSpanList(drawable_, gc_, static_cast<int>(n), points_, widths_, false);
            }
        } else if (gc_.ops->PolyPoint) {
            gc_.ops->PolyPoint(drawable_, gc_, CoordModeOrigin, static_cast<int>(n), points_);
        }
    }

private:
    DrawableHeader& drawable_;
    GcRecord& gc_;
    bool spans_;
    xPoint* points_;
    std::int32_t* widths_;
};

}  // namespace

bool SetupZeroArc(const xArc& arc, ZeroArcRecord& r, bool allowFull) {
    r = ZeroArcRecord{};
    const int width = arc.width;
    const int height = arc.height;
    const int l = width & 1;
    if (width == height) {
        r.alpha = r.beta = 4;
        r.k1 = -8;
        r.k3 = -16;
        r.b = 12;
        r.a = (std::int64_t{width} << 2) - 12;
        r.d = 17 - (std::int64_t{width} << 1);
        if (l) {
            r.b -= 4;
            r.a += 4;
            r.d -= 7;
        }
    } else if (!width || !height) {
        r.a = -height;
        r.d = -1;
    } else {
        // The ellipse x^2 / w^2 + y^2 / h^2 = 1 scaled by 4 w^2 h^2 so that every term is
        // whole, started half a pixel in and turned into the second octant's form, which
        // the walk turns back at its first step.
        r.alpha = 4 * std::int64_t{width} * width;
        r.beta = 4 * std::int64_t{height} * height;
        r.k1 = r.beta << 1;
        r.k3 = r.k1 + (r.alpha << 1);
        r.b = l ? 0 : -r.beta;
        r.a = r.alpha * height;
        r.d = r.b - (r.a >> 1) - (r.alpha >> 2);
        if (l) r.d -= r.beta >> 2;
        r.a -= r.b;
        r.b -= r.k1;
        r.a += r.k1;
        r.d += r.b;
        r.k1 = -r.k1;
        r.k3 = -r.k3;
        r.b = -r.b;
        r.d = r.b - r.a - r.d;
        r.a = r.a - (r.b << 1);
    }
    r.dx = 1;
    r.dy = 0;
    r.w = (width + 1) >> 1;
    r.h = height >> 1;
    r.xorg = arc.x + (width >> 1);
    r.yorg = arc.y;
    r.xorgo = r.xorg + l;
    r.yorgo = arc.y + height;
    if (width > 0) {
        r.x = 1;
    } else if (height > 0) {
        r.y = 1;
    } else {
        r.start = r.altstart = r.end = r.altend = ZeroArcOutOfRange;
        return false;
    }

    if (arc.angle1 == 0 && arc.angle2 >= FullCircle) {
        r.startAngle = r.endAngle = 0;
    } else {
        const int extent = std::clamp<int>(arc.angle2, -FullCircle, FullCircle);
        const int from = extent < 0 ? arc.angle1 + extent : arc.angle1;
        const int to = extent < 0 ? arc.angle1 : arc.angle1 + extent;
        r.startAngle = NormaliseAngle(from);
        r.endAngle = NormaliseAngle(to);
    }
    if (allowFull && r.startAngle == r.endAngle && arc.angle2 != 0 && width && height) {
        r.initialMask = 0xF;
        r.start = r.altstart = r.end = r.altend = ZeroArcOutOfRange;
        return true;
    }

    ZeroArcPoint start = AnglePosition(r.startAngle, width, height, r.h);
    ZeroArcPoint end = AnglePosition(r.endAngle, width, height, r.h);
    r.firstx = start.x;
    r.firsty = start.y;

    // The quadrants that the angle range touches; with overlap the range wraps past 0.
    const bool overlap = arc.angle2 != 0 && r.endAngle <= r.startAngle;
    for (int i = 0; i < 4; ++i) {
        const bool beforeEnd = i * Quadrant <= r.endAngle;
        const bool afterStart = (i + 1) * Quadrant > r.startAngle;
        if (overlap ? (beforeEnd || afterStart) : (beforeEnd && afterStart)) {
            r.initialMask |= 1 << i;
        }
    }
    start.mask = end.mask = r.initialMask;

    // The end quadrants are drawn only from or up to the end positions; quadrants 0 and 2
    // are walked clockwise, 1 and 3 counterclockwise.
    const int ss = (r.startAngle / Octant) >> 1;
    const int es = (r.endAngle / Octant) >> 1;
    const bool overlap2 = overlap && ss == es;
    const bool same = SamePlace(start, end);
    const bool startAfter = start.x > end.x || start.y > end.y;
    const bool startBefore = start.x < end.x || start.y < end.y;
    if (!(same && overlap2)) {
        if (ss & 1) {
            if (!overlap2) r.initialMask &= ~(1 << ss);
            if (startAfter) end.mask &= ~(1 << ss);
        } else {
            start.mask &= ~(1 << ss);
            if (!overlap2 && (startBefore || (same && (es & 1)))) end.mask &= ~(1 << ss);
        }
        if (es & 1) {
            end.mask &= ~(1 << es);
            if (!overlap2 && (startAfter || (same && !(ss & 1)))) start.mask &= ~(1 << es);
        } else {
            if (!overlap2) r.initialMask &= ~(1 << es);
            if (startBefore) start.mask &= ~(1 << es);
        }
    }

    // Near 45 degrees one end is placed by x and the other by y, and both may fall on the
    // same step: the two must then agree.
    const auto nearDiagonal = [](int angle) {
        const int rest = angle % Octant;
        return rest < 64 || rest > Octant - 64;
    };
    if (r.startAngle && ((start.y == -1) != (end.y == -1)) && nearDiagonal(r.startAngle) &&
        nearDiagonal(r.endAngle)) {
        if (start.y == -1) {
            const int i = static_cast<int>(std::abs(UnitSine(r.startAngle) * height / 2.0));
            if (r.h - i == end.y) start.mask = end.mask;
        } else {
            const int i = static_cast<int>(std::abs(UnitSine(r.endAngle) * height / 2.0));
            if (r.h - i == start.y) end.mask = start.mask;
        }
    }

    if (ss & 1) {
        r.start = start;
        r.end = ZeroArcOutOfRange;
    } else {
        r.end = start;
        r.start = ZeroArcOutOfRange;
    }
    if (es & 1) {
        r.altend = end;
        if (r.altend.x < r.end.x || r.altend.y < r.end.y) std::swap(r.altend, r.end);
        r.altstart = ZeroArcOutOfRange;
    } else {
        r.altstart = end;
        if (r.altstart.x < r.start.x || r.altstart.y < r.start.y) std::swap(r.altstart, r.start);
        r.altend = ZeroArcOutOfRange;
    }
    if (!r.start.x || !r.start.y) {
        r.initialMask = r.start.mask;
        r.start = r.altstart;
    }
    if (!width && height == 1) {
        // Both pixels lie on the centre column: each end mask covers both mirror sides.
        r.initialMask |= r.end.mask;
        r.initialMask |= r.initialMask << 1;
        r.end.mask = 0;
    }
    return false;
}

std::size_t ZeroArcQuadrantRoom(const xArc& arc) {
    // The walk's steps, the two centre pixels of an even width and the last step.
    return ((std::size_t{arc.width} + 1) >> 1) + (arc.height >> 1) + 4;
}

std::size_t ZeroArcPoints(const xArc& arc, std::span<ArcPixel> points) {
    ZeroArcRecord r;
    const bool full = SetupZeroArc(arc, r, true);
    PixelWriter out(points);
    if (!full || arc.width != arc.height || (arc.width & 1)) {
        WalkMaskedArc(r, arc, out, [] {});
        return out.count();
    }
    // A whole even circle: the top and bottom centre pixels, then one octant mirrored
    // eightfold, the second octant by exchanging x and y about the centre.
    out(1, r.xorgo, r.yorg);
    out(3, r.xorgo, r.yorgo);
    for (std::int64_t steps = WalkLimit(r); steps > 0; --steps) {
        PutMirrors(r, 0xF, out);
        if (r.a < 0) break;
        out(0, r.xorg + r.h - r.y, r.yorg + r.h - r.x);
        out(1, r.xorg - r.h + r.y, r.yorg + r.h - r.x);
        out(2, r.xorg - r.h + r.y, r.yorg + r.h + r.x);
        out(3, r.xorg + r.h - r.y, r.yorg + r.h + r.x);
        StepEvenCircle(r);
    }
    // The octants meet on the diagonal: its group of four must not come twice.
    if (r.x > 1 && out.count() >= 8 && out.FromEnd(1) == out.FromEnd(5)) out.Withdraw(4);
    r.x = r.w;
    r.y = r.h;
    PutMirrors(r, 0xF & ((arc.height & 1) ? 0xF : 0x5), out);
    return out.count();
}

void ZeroArcDashPoints(const GcRecord& gc, const xArc& arc, ZeroArcDashState& dash,
                       ZeroArcDashLists& lists) {
    ZeroArcRecord r;
    SetupZeroArc(arc, r, false);
    std::array<ArcPixel*, 4> quadrant{};
    std::array<std::size_t, 4> filled{};
    for (std::size_t q = 0; q < 4; ++q) quadrant[q] = lists.quadrants + q * lists.maxPts;
    const int startq = r.startAngle / Quadrant;
    std::size_t startIndex = 0;  // where the start angle's pixel lies in its quadrant
    const auto put = [&](int q, int x, int y) {
        const auto i = static_cast<std::size_t>(q);
        if (filled[i] < lists.maxPts) quadrant[i][filled[i]++] = {x, y};
    };
    WalkMaskedArc(r, arc, put, [&] {
        if (r.x == r.firstx || r.y == r.firsty) {
            startIndex = filled[static_cast<std::size_t>(startq)];
        }
    });

    // The arc counterclockwise from its start: the start quadrant from the start pixel,
    // the three others whole, and the start quadrant's pixels before the start.
    // Quadrants 1 and 3 were walked counterclockwise, 0 and 2 clockwise.
    const auto whole = [&](int q) {
        const auto n = static_cast<std::int64_t>(filled[static_cast<std::size_t>(q)]);
        const ArcPixel* pixels = quadrant[static_cast<std::size_t>(q)];
        return (q & 1) ? PixelRun{pixels, 0, n, 1} : PixelRun{pixels, n - 1, -1, -1};
    };
    std::array<PixelRun, 5> runs;
    for (int i = 0; i < 4; ++i) runs[static_cast<std::size_t>(i)] = whole((startq + i) & 3);
    const auto sp = static_cast<std::int64_t>(startIndex);
    const auto n = static_cast<std::int64_t>(filled[static_cast<std::size_t>(startq)]);
    if (startq & 1) {
        runs[0].from = sp;
        runs[4] = {runs[0].pixels, 0, std::max<std::int64_t>(sp - 1, 0), 1};
    } else {
        runs[0].from = std::min(sp, n - 1);
        runs[4] =
            sp >= n ? PixelRun{runs[0].pixels, 0, 0, 1} : PixelRun{runs[0].pixels, n - 1, sp, -1};
    }
    if (arc.angle2 < 0) {
        std::swap(runs[0], runs[4]);
        std::swap(runs[1], runs[3]);
        for (PixelRun& run : runs) run = run.Reversed();
    }

    const PixelRun* firstRun = nullptr;
    const PixelRun* lastRun = nullptr;
    for (const PixelRun& run : runs) {
        if (run.Empty()) continue;
        if (!firstRun) firstRun = &run;
        lastRun = &run;
    }
    if (!firstRun) return;
    const ArcPixel* firstPixel = &firstRun->First();
    const ArcPixel* lastPixel = &lastRun->Last();

    bool skipFirst = false;
    if (dash.haveLast && dash.endPt == *firstPixel) {
        skipFirst = true;  // this arc continues the previous one: so does the pattern
    } else {
        dash.dashIndex = dash.dashIndexInit;
        dash.dashOffset = dash.dashOffsetInit;
    }
    bool skipLastPixel = false;
    if (!dash.skipStart && r.startAngle != r.endAngle) {
        dash.startPt = *firstPixel;
        dash.haveStart = true;
    } else if (!dash.skipLast && dash.haveStart && *lastPixel == dash.startPt &&
               lastPixel != firstPixel) {
        skipLastPixel = true;  // a closed chain draws its joining pixel once
    }
    if (r.startAngle != r.endAngle) {
        dash.endPt = *lastPixel;
        dash.haveLast = true;
    }

    const std::span<const std::uint8_t> dashes = gc.Dashes();
    const auto dashLength = [&](int index) {
        return static_cast<int>(dashes[static_cast<std::size_t>(index)]);
    };
    int index = dash.dashIndex;
    int remaining = dashLength(index) - dash.dashOffset;
    for (const PixelRun& run : runs) {
        for (std::int64_t i = run.from; (run.to - i) * run.step > 0; i += run.step) {
            const ArcPixel* pixel = &run.pixels[i];
            if ((skipFirst && pixel == firstPixel) || (skipLastPixel && pixel == lastPixel)) {
                continue;
            }
            if (index & 1) {
                *lists.odd-- = *pixel;
            } else {
                *lists.even++ = *pixel;
            }
            if (--remaining <= 0) {
                index = (index + 1) % static_cast<int>(dashes.size());
                remaining = dashLength(index);
            }
        }
    }
    dash.dashIndex = index;
    dash.dashOffset = dashLength(index) - remaining;
}

void PolyArcZeroWidth(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) {
    const std::uint32_t foreground = gc.foreground;
    // Large ellipses go to the wide-arc code at once, alone; the room of one quadrant's
    // pixels comes from the largest of the others.
    std::size_t maxPts = 0;
    for (int i = 0; i < count; ++i) {
        if (WalkedHere(arcs[i])) {
            maxPts = std::max(maxPts, ZeroArcQuadrantRoom(arcs[i]));
        } else {
            PolyArcWide(drawable, gc, 1, &arcs[i]);
        }
    }
    if (maxPts == 0) return;
    const bool spans = gc.style.fillStyle != FillSolid || gc.style.lineStyle != LineSolid;
    const bool dashed = gc.style.lineStyle != LineSolid;
    const std::size_t listRoom = 4 * maxPts;  // every pixel of one arc
    HeapArray<ArcPixel> pixels;
    HeapArray<xPoint> points;
    HeapArray<std::int32_t> widths;
    if (!pixels.Allocate(dashed ? 2 * listRoom : listRoom) || !points.Allocate(listRoom) ||
        (spans && !widths.Allocate(listRoom))) {
        NoteDrawingAllocFailure();
        return;
    }
    if (spans) std::fill_n(widths.data(), listRoom, 1);
    ArcPixelOutput output(drawable, gc, spans, points.data(), widths.data());

    ZeroArcDashState dash;
    if (dashed) {
        const DashPosition initial = InitialDashPosition(gc);
        dash.dashIndexInit = initial.index;
        dash.dashOffsetInit = initial.offset;
    }
    int remaining = 0;
    for (int i = 0; i < count; ++i) {
        if (WalkedHere(arcs[i])) ++remaining;
    }
    for (int i = 0; i < count; ++i) {
        const xArc& arc = arcs[i];
        if (!WalkedHere(arc)) continue;
        --remaining;
        if (!dashed) {
            output.Draw(pixels.data(), ZeroArcPoints(arc, pixels.span()));
            continue;
        }
        ArcPixel* const even = pixels.data();
        ArcPixel* const odd = pixels.data() + listRoom - 1;
        ZeroArcDashLists lists{even, odd, pixels.data() + listRoom, maxPts};
        dash.skipLast = remaining > 0;
        ZeroArcDashPoints(gc, arc, dash, lists);
        dash.skipStart = true;
        output.Draw(even, static_cast<std::size_t>(lists.even - even));
        if (gc.style.lineStyle != LineDoubleDash) continue;
        const bool recolour = gc.style.fillStyle == FillSolid || gc.style.fillStyle == FillStippled;
        const ForegroundScope colour(drawable, gc, recolour ? gc.background : foreground);
        output.Draw(lists.odd + 1, static_cast<std::size_t>(odd - lists.odd));
    }
}
