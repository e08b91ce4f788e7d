// Thin lines by GDI. A line's pixels are those of Bresenham's walk from its start: at major
// distance s the minor distance is s * minor / major rounded half up. Clipped ends and dash
// ends are computed from that rule in 64 bits, always from the unclipped start, and a
// slanted line reaches GDI as its runs of pixels along the major axis, which GDI draws
// exactly, or as those pixels in a one-bit mask; so clipping and dashing never change which
// pixels of a line are lit.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "base/settings.h"
#include "core/gc.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/line_batch.h"
#include "display/line_mask.h"
#include "display/pixel_values.h"
#include "display/zero_lines.h"
#include "portable/dash.h"
#include "portable/thin_lines.h"

#include <X11/X.h>

namespace {

constexpr int OutLeft = 8;
constexpr int OutRight = 4;
constexpr int OutAbove = 2;
constexpr int OutBelow = 1;

std::int64_t FloorDivide(std::int64_t numerator, std::int64_t divisor) {
    const std::int64_t quotient = numerator / divisor;
    return quotient * divisor > numerator ? quotient - 1 : quotient;
}

int Sign(std::int64_t value) {
    return (value > 0) - (value < 0);
}

std::int64_t Major(const LineSteps& line) {
    return line.yMajor ? line.ady : line.adx;
}
std::int64_t Minor(const LineSteps& line) {
    return line.yMajor ? line.adx : line.ady;
}
/// The major distance of a point of the line from its start.
std::int64_t MajorDistance(const LineSteps& line, LinePoint p) {
    return line.yMajor ? std::abs(std::int64_t{p.y} - line.y0)
                       : std::abs(std::int64_t{p.x} - line.x0);
}

int OutcodeOf(const Box& box, LinePoint p) {
    int code = 0;
    if (p.x < box.x1) code |= OutLeft;
    if (p.x > box.x2 - 1) code |= OutRight;
    if (p.y < box.y1) code |= OutAbove;
    if (p.y > box.y2 - 1) code |= OutBelow;
    return code;
}

bool Inside(const Box& box, LinePoint p) {
    return OutcodeOf(box, p) == 0;
}

// ---------------------------------------------------------------- pens

/// One pen and its operation, or for a partial plane mask the and pen and the xor pen.
/// Both passes of a piece are drawn before the next piece: were all and lines drawn before
/// all xor lines, a pixel where two lines cross would get the xor twice and keep its value.
class PenSet {
public:
    PenSet() = default;
    PenSet(const PenSet&) = delete;
    PenSet& operator=(const PenSet&) = delete;
    ~PenSet() {
        FlushLineBatches();
        for (int i = 0; i < count_; ++i) ReleaseCachedPen(pens_[i].pen);
    }
    bool Add(int style, std::uint32_t pixel, DrawableHeader& drawable, int rop) {
        HPEN pen = GetCachedPen(style, GdiPixelToRgb(pixel, drawable),
                                GdiPixelToColorRef(pixel, drawable));
        if (!pen) return false;
        pens_[count_++] = {pen, rop};
        return true;
    }
    /// The GC's pixel with its function, under the plane mask.
    bool AddForPixel(GcRecord& gc, DrawableHeader& drawable, std::uint32_t pixel) {
        if (IsFullPlaneMask(gc.planeMask, drawable.depth)) {
            return Add(PS_SOLID, pixel, drawable, AluToBinaryRop(gc.function));
        }
        std::uint32_t andMask = 0;
        std::uint32_t xorMask = 0;
        ReduceRasterOp(gc.function, pixel, gc.planeMask, andMask, xorMask);
        return Add(PS_SOLID, andMask, drawable, R2_MASKPEN) &&
               Add(PS_SOLID, xorMask, drawable, R2_XORPEN);
    }
    /// The mask when it can stand for the pens of the pixel, else those pens.
    bool ForPixelOrMask(LineMask& mask, GcRecord& gc, DrawableHeader& drawable,
                        std::uint32_t pixel) {
        if (!mask) return AddForPixel(gc, drawable, pixel);
        mask_ = &mask;
        return true;
    }
    /// One run of a piece; the runs of one piece never share a pixel.
    void Line(HDC hdc, LinePoint from, LinePoint to) const {
        if (mask_) return mask_->AddRun(from.x, from.y, to.x, to.y);
        for (int i = 0; i < count_; ++i) {
            AddLineToBatch(hdc, pens_[i].pen, pens_[i].rop, from.x, from.y, to.x, to.y);
        }
    }
    /// The mask that stands for the pens, if any.
    LineMask* Mask() const { return mask_; }
    /// After each piece (a line within one box, a dash, a point).
    void EndPiece() const {
        if (!mask_ && count_ > 1) FlushLineBatches();
    }
    void Point(HDC hdc, LinePoint p) const {
        Line(hdc, p, LinePoint{p.x, p.y + 1});
        EndPiece();
    }

private:
    struct Entry {
        HPEN pen = nullptr;
        int rop = 0;
    };
    std::array<Entry, 2> pens_{};
    int count_ = 0;
    LineMask* mask_ = nullptr;
};

/// The DC's background mode and colour, put back at the end of the scope: the one-bit
/// fills expect what the dotted pen changes.
class BackgroundScope {
public:
    explicit BackgroundScope(HDC hdc)
        : hdc_(hdc), mode_(GetBkMode(hdc)), colour_(GetBkColor(hdc)) {}
    ~BackgroundScope() {
        FlushLineBatches();
        SetBkMode(hdc_, mode_);
        SetBkColor(hdc_, colour_);
    }
    BackgroundScope(const BackgroundScope&) = delete;
    BackgroundScope& operator=(const BackgroundScope&) = delete;

private:
    HDC hdc_;
    int mode_;
    COLORREF colour_;
};

// ---------------------------------------------------------------- solid pieces

/// What a segment of a request lights: PolySegment lights its end unless the cap style
/// is CapNotLast; a polyline's segments never do, the next one starts there.
struct SegmentRule {
    bool lightEnd;
};

/// A vertical or horizontal run [from, to) at `at`, clipped band by band.
void AddVerticalRun(HDC hdc, const PenSet& pens, const Region& clip, std::int32_t x,
                    std::int64_t from, std::int64_t to) {
    if (from >= to) return;
    for (const Box& box : clip.Rects()) {
        if (box.y2 <= from) continue;
        if (box.y1 >= to) break;
        if (x < box.x1 || x >= box.x2) continue;
        const std::int64_t a = std::max<std::int64_t>(from, box.y1);
        const std::int64_t b = std::min<std::int64_t>(to, box.y2);
        if (a < b) {
            pens.Line(hdc, {x, static_cast<std::int32_t>(a)}, {x, static_cast<std::int32_t>(b)});
            pens.EndPiece();
        }
    }
}

void AddHorizontalRun(HDC hdc, const PenSet& pens, const Region& clip, std::int32_t y,
                      std::int64_t from, std::int64_t to) {
    if (from >= to) return;
    const std::span<const Box> boxes = clip.Rects();
    std::size_t i = 0;
    while (i < boxes.size() && boxes[i].y2 <= y) ++i;
    if (i == boxes.size() || boxes[i].y1 > y) return;
    const std::int16_t band = boxes[i].y1;
    for (; i < boxes.size() && boxes[i].y1 == band; ++i) {
        const Box& box = boxes[i];
        if (box.x1 >= to) break;
        const std::int64_t a = std::max<std::int64_t>(from, box.x1);
        const std::int64_t b = std::min<std::int64_t>(to, box.x2);
        if (a < b) {
            pens.Line(hdc, {static_cast<std::int32_t>(a), y}, {static_cast<std::int32_t>(b), y});
            pens.EndPiece();
        }
    }
}

/// The runs of the line's pixels at major distances [first, end) that lie in the box, each
/// as a line from its first pixel to one past its last along the major axis.
void AddRuns(HDC hdc, const PenSet& pens, const Box& box, const LineSteps& line, std::int64_t first,
             std::int64_t end) {
    if (pens.Mask() && pens.Mask()->AddLine(line, first, end, box)) return;
    const std::int64_t major = Major(line);
    const std::int64_t minor = Minor(line);
    const int majorSign = line.yMajor ? (line.sy ? line.sy : 1) : line.sx;
    const int minorSign = line.yMajor ? line.sx : line.sy;
    const auto emit = [&](std::int64_t from, std::int64_t to, std::int64_t m) {
        // ClipLineToBox keeps every run inside the box; this only guards its arithmetic.
        const std::int64_t u0 = line.yMajor ? line.y0 : line.x0;
        const std::int64_t v = (line.yMajor ? line.x0 : line.y0) + minorSign * m;
        std::int64_t a = u0 + majorSign * from;
        std::int64_t b = u0 + majorSign * (to - 1);
        if (a > b) std::swap(a, b);
        const std::int64_t low = line.yMajor ? box.y1 : box.x1;
        const std::int64_t high = line.yMajor ? box.y2 : box.x2;
        const std::int64_t minorLow = line.yMajor ? box.x1 : box.y1;
        const std::int64_t minorHigh = line.yMajor ? box.x2 : box.y2;
        a = std::max(a, low);
        b = std::min(b, high - 1);
        if (a > b || v < minorLow || v >= minorHigh) return;
        const auto at = [&](std::int64_t u) {
            return line.yMajor
                       ? LinePoint{static_cast<std::int32_t>(v), static_cast<std::int32_t>(u)}
                       : LinePoint{static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)};
        };
        pens.Line(hdc, at(a), at(b + 1));
    };
    if (first >= end) return;
    if (major == 0) return emit(first, end, 0);
    // The minor distance of pixel s is floor((2 s minor + major) / 2 major); `remainder`
    // carries that division from pixel to pixel.
    const std::int64_t numerator = 2 * first * minor + major;
    std::int64_t m = FloorDivide(numerator, 2 * major);
    std::int64_t remainder = numerator - m * 2 * major;
    std::int64_t runStart = first;
    for (std::int64_t s = first; s < end; ++s) {
        remainder += 2 * minor;
        if (remainder >= 2 * major) {
            remainder -= 2 * major;
            emit(runStart, s + 1, m);
            ++m;
            runStart = s + 1;
        }
    }
    if (runStart < end) emit(runStart, end, m);
}

/// The major distances of the line from `start` to `end` that are lit inside one box:
/// [first, end). False when none are.
bool ClippedRange(const Box& box, const LineSteps& line, LinePoint start, LinePoint end,
                  bool lightEnd, std::int64_t& first, std::int64_t& last, ClippedEnds& clipped) {
    LinePoint from = start;
    LinePoint to = end;
    clipped = {};
    const int startCode = OutcodeOf(box, start);
    const int endCode = OutcodeOf(box, end);
    if (startCode & endCode) return false;
    if ((startCode | endCode) && !ClipLineToBox(box, line, from, to, clipped)) return false;
    first = MajorDistance(line, from);
    // A clipped end is the last pixel inside the box: it is lit.
    last = MajorDistance(line, to) + (clipped.end != 0 || lightEnd ? 1 : 0);
    return first < last;
}

void AddSolidSegment(HDC hdc, const PenSet& pens, const Region& clip, LinePoint p1, LinePoint p2,
                     SegmentRule rule) {
    if (p1.x == p2.x) {
        const std::int64_t from = p1.y <= p2.y ? p1.y : std::int64_t{p2.y} + !rule.lightEnd;
        const std::int64_t to = p1.y <= p2.y ? std::int64_t{p2.y} + rule.lightEnd : p1.y + 1;
        return AddVerticalRun(hdc, pens, clip, p1.x, from, to);
    }
    if (p1.y == p2.y) {
        const std::int64_t from = p1.x <= p2.x ? p1.x : std::int64_t{p2.x} + !rule.lightEnd;
        const std::int64_t to = p1.x <= p2.x ? std::int64_t{p2.x} + rule.lightEnd : p1.x + 1;
        return AddHorizontalRun(hdc, pens, clip, p1.y, from, to);
    }
    const LineSteps line = StepsOf(p1.x, p1.y, p2.x, p2.y);
    for (const Box& box : clip.Rects()) {
        std::int64_t first = 0;
        std::int64_t last = 0;
        ClippedEnds clipped;
        if (ClippedRange(box, line, p1, p2, rule.lightEnd, first, last, clipped)) {
            AddRuns(hdc, pens, box, line, first, last);
            pens.EndPiece();
        }
    }
}

// ---------------------------------------------------------------- dashes

/// The pens of a dashed line: the foreground's, and for LineDoubleDash the background's.
struct DashPens {
    PenSet foreground;
    PenSet background;
    bool doubleDash = false;
    bool dotted = false;

    const PenSet* For(const DashPosition& position) const {
        if (!position.IsGap()) return &foreground;
        return doubleDash ? &background : nullptr;
    }
};

/// Whether the dotted pen may stand for the dash list.
bool UsesDottedPen(const GcRecord& gc, const DrawableHeader& drawable) {
    if (!IsFullPlaneMask(gc.planeMask, drawable.depth)) return false;
    if (cfgFastZero != 0) return true;
    return gc.style.lineStyle == LineOnOffDash && gc.style.capStyle == CapButt &&
           gc.style.joinStyle == JoinMiter && gc.dashList == defaultDashList.data();
}

/// The pens of a dashed line. The dotted pen draws its gaps through the DC's background,
/// which the caller's BackgroundScope gives back.
bool MakeDashPens(HDC hdc, GcRecord& gc, DrawableHeader& drawable, LineMask& mask, DashPens& pens) {
    pens.dotted = UsesDottedPen(gc, drawable);
    pens.doubleDash = gc.style.lineStyle == LineDoubleDash;
    if (!pens.dotted && !pens.doubleDash) {
        return pens.foreground.ForPixelOrMask(mask, gc, drawable, gc.foreground);
    }
    if (!pens.dotted) {
        return pens.foreground.AddForPixel(gc, drawable, gc.foreground) &&
               pens.background.AddForPixel(gc, drawable, gc.background);
    }
    if (!pens.foreground.Add(PS_DOT, gc.foreground, drawable, AluToBinaryRop(gc.function))) {
        return false;
    }
    SetBkMode(hdc, pens.doubleDash ? OPAQUE : TRANSPARENT);
    if (pens.doubleDash) SetBkColor(hdc, GdiPixelToColorRef(gc.background, drawable));
    return true;
}

/// Walks the dashes over major distances [first, end) of the line inside the box, from
/// the dash position at `first`.
void WalkDashes(HDC hdc, const DashPens& pens, const Box& box, const LineSteps& line,
                std::int64_t first, std::int64_t end, DashPosition position,
                std::span<const std::uint8_t> dashes) {
    for (std::int64_t s = first; s < end;) {
        const std::int64_t rest =
            dashes[static_cast<std::size_t>(position.index)] - position.offset;
        const std::int64_t o = std::min(rest, end - s);
        if (const PenSet* pen = pens.For(position)) {
            AddRuns(hdc, *pen, box, line, s, s + o);
            pen->EndPiece();
        }
        AdvanceDash(o, position, dashes);
        s += o;
    }
}

/// One dashed segment from `p1` to `p2`, each visible piece from `start`, the dash position
/// at the segment's start.
void AddDashedSegment(HDC hdc, const DashPens& pens, const Region& clip, LinePoint p1, LinePoint p2,
                      SegmentRule rule, const DashPosition& start,
                      std::span<const std::uint8_t> dashes) {
    const LineSteps line = StepsOf(p1.x, p1.y, p2.x, p2.y);
    for (const Box& box : clip.Rects()) {
        if (pens.dotted) {
            // The pen's own pattern: the piece as one line, its end unlit.
            LinePoint from = p1;
            LinePoint to = p2;
            ClippedEnds clipped;
            if (OutcodeOf(box, p1) & OutcodeOf(box, p2)) continue;
            if ((OutcodeOf(box, p1) | OutcodeOf(box, p2)) &&
                !ClipLineToBox(box, line, from, to, clipped)) {
                continue;
            }
            if (from.x != to.x || from.y != to.y) pens.foreground.Line(hdc, from, to);
            continue;
        }
        std::int64_t first = 0;
        std::int64_t last = 0;
        ClippedEnds clipped;
        if (!ClippedRange(box, line, p1, p2, rule.lightEnd, first, last, clipped)) continue;
        DashPosition position = start;
        AdvanceDash(first, position, dashes);
        WalkDashes(hdc, pens, box, line, first, last, position, dashes);
    }
}

// ---------------------------------------------------------------- shared set-up

struct LineTarget {
    DrawableHeader& drawable;
    GcRecord& gc;
    const Region& clip;
};

LinePoint Absolute(const DrawableHeader& drawable, std::int16_t x, std::int16_t y) {
    return {drawable.x + x, drawable.y + y};
}

/// The box around a request's lines, which holds every pixel of them, and the runs of their
/// slanted ones.
class LineBounds {
public:
    void Add(LinePoint a, LinePoint b) {
        x1_ = std::min({x1_, a.x, b.x});
        y1_ = std::min({y1_, a.y, b.y});
        x2_ = std::max({x2_, a.x, b.x});
        y2_ = std::max({y2_, a.y, b.y});
        // A slanted line has a run for each step along its minor axis, and one more; a
        // straight one is a single polyline, which the mask would only make dearer.
        const std::int64_t minor =
            std::min(std::abs(std::int64_t{b.x} - a.x), std::abs(std::int64_t{b.y} - a.y));
        if (minor > 0) runs_ += minor + 1;
    }
    /// The part inside the clip's extents; an empty box when there is none.
    LineCover Within(const Region& clip) const {
        const Box& e = clip.extents;
        const auto x1 = std::max<std::int32_t>(x1_, e.x1);
        const auto y1 = std::max<std::int32_t>(y1_, e.y1);
        const auto x2 = std::min<std::int32_t>(x2_ + 1, e.x2);
        const auto y2 = std::min<std::int32_t>(y2_ + 1, e.y2);
        if (x1 >= x2 || y1 >= y2) return {};
        return {Box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                    static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)},
                runs_};
    }

private:
    std::int32_t x1_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t y1_ = std::numeric_limits<std::int32_t>::max();
    std::int32_t x2_ = std::numeric_limits<std::int32_t>::min();
    std::int32_t y2_ = std::numeric_limits<std::int32_t>::min();
    std::int64_t runs_ = 0;
};

LineCover SegmentCover(const DrawableHeader& drawable, int count, const xSegment* segments,
                       const Region& clip) {
    LineBounds bounds;
    for (int i = 0; i < count; ++i) {
        bounds.Add(Absolute(drawable, segments[i].x1, segments[i].y1),
                   Absolute(drawable, segments[i].x2, segments[i].y2));
    }
    return bounds.Within(clip);
}

/// Calls `draw` with the DC when there is anything to draw into.
template <class Draw>
void WithDrawableDC(DrawableHeader& drawable, GcRecord& gc, Draw draw) {
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    DrawableDC dc(drawable);
    if (!dc) return;
    draw(dc.get(), *clip);
}

/// The last point of a polyline, lit unless the figure is closed (and more than a line).
bool LightsLastPoint(const GcRecord& gc, int count, LinePoint first, LinePoint last) {
    if (gc.style.capStyle == CapNotLast) return false;
    return count == 2 || first.x != last.x || first.y != last.y;
}

bool InClip(const Region& clip, LinePoint p) {
    for (const Box& box : clip.Rects()) {
        if (box.y1 > p.y) break;
        if (Inside(box, p)) return true;
    }
    return false;
}

/// A line seen from the axis of a clip edge: how far the edge lies from the start along
/// that axis, the line's extent along it and across it, and where and which way it runs
/// across it.
struct EdgeView {
    std::int64_t distance;
    std::int64_t along;
    std::int64_t across;
    std::int64_t start;
    std::int64_t sign;
};

/// The coordinate across the edge's axis where the line's pixels meet the edge, as its
/// steps place them; an exchanged line is walked from its other end.
std::int64_t CrossingOf(const EdgeView& view, bool alongIsMajor, bool exchanged) {
    const std::int64_t d = std::abs(view.distance) * view.across;
    if (alongIsMajor) {
        return view.start + view.sign * FloorDivide(2 * d + view.along, 2 * view.along);
    }
    const std::int64_t u = exchanged ? 2 * d + view.across : 2 * d - view.across;
    const std::int64_t crossing = view.start + view.sign * (FloorDivide(u - 1, 2 * view.along) + 1);
    return exchanged ? crossing - view.sign : crossing;
}

template <class Visit>
void ForEachPolylinePoint(const DrawableHeader& drawable, int mode, int count, const xPoint* points,
                          Visit visit) {
    xPoint point{};
    for (int i = 0; i < count; ++i) {
        point = AbsoluteRequestPoint(point, points[i], mode, i == 0);
        visit(i, Absolute(drawable, point.x, point.y));
    }
}

LineCover PolylineCover(const DrawableHeader& drawable, int mode, int count, const xPoint* points,
                        const Region& clip) {
    LineBounds bounds;
    LinePoint previous;
    ForEachPolylinePoint(drawable, mode, count, points, [&](int i, LinePoint p) {
        bounds.Add(i == 0 ? p : previous, p);
        previous = p;
    });
    return bounds.Within(clip);
}

/// Whether a dashed line's one pen may become a mask: not for two colours, nor for the
/// dotted pen, whose pattern is GDI's own.
bool DashesMayUseMask(const GcRecord& gc, const DrawableHeader& drawable) {
    return gc.style.lineStyle == LineOnOffDash && !UsesDottedPen(gc, drawable);
}

}  // namespace

LineSteps StepsOf(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    LineSteps line;
    line.x0 = x1;
    line.y0 = y1;
    const std::int64_t dx = std::int64_t{x2} - x1;
    const std::int64_t dy = std::int64_t{y2} - y1;
    line.adx = std::abs(dx);
    line.ady = std::abs(dy);
    line.sx = Sign(dx);
    line.sy = Sign(dy);
    line.yMajor = line.ady >= line.adx;
    return line;
}

bool ClipLineToBox(const Box& box, const LineSteps& line, LinePoint& p1, LinePoint& p2,
                   ClippedEnds& clipped) {
    const std::int64_t xmin = box.x1;
    const std::int64_t ymin = box.y1;
    const std::int64_t xmax = box.x2 - 1;
    const std::int64_t ymax = box.y2 - 1;
    bool exchanged = false;
    int clip1 = 0;
    int clip2 = 0;
    // Each pass puts one end on an edge; four passes an end are the most there can be.
    for (int pass = 0; pass < 16; ++pass) {
        int code1 = OutcodeOf(box, p1);
        const int code2 = OutcodeOf(box, p2);
        if ((code1 | code2) == 0) {
            if (exchanged) {
                std::swap(p1, p2);
                std::swap(clip1, clip2);
            }
            clipped = {clip1, clip2};
            return true;
        }
        if (code1 & code2) return false;
        if (code1 == 0) {
            std::swap(p1, p2);
            std::swap(clip1, clip2);
            exchanged = !exchanged;
            code1 = code2;
        }
        clip1 |= code1;
        // The first edge that the end is outside of, in the order left, above, right, below.
        if (code1 & (OutLeft | OutAbove)) {
            code1 &= (code1 & OutLeft) ? OutLeft : OutAbove;
        } else {
            code1 &= (code1 & OutRight) ? OutRight : OutBelow;
        }
        if (code1 & (OutLeft | OutRight)) {
            const std::int64_t edge = code1 == OutLeft ? xmin : xmax;
            const std::int64_t y = CrossingOf(
                {edge - line.x0, line.adx, line.ady, line.y0, line.sy}, !line.yMajor, exchanged);
            p1 = {static_cast<std::int32_t>(edge), static_cast<std::int32_t>(y)};
        } else {
            const std::int64_t edge = code1 == OutAbove ? ymin : ymax;
            const std::int64_t x = CrossingOf(
                {edge - line.y0, line.ady, line.adx, line.x0, line.sx}, line.yMajor, exchanged);
            p1 = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(edge)};
        }
    }
    return false;
}

void GdiPolySegmentSolid(DrawableHeader& drawable, GcRecord& gc, int count,
                         const xSegment* segments) {
    WithDrawableDC(drawable, gc, [&](HDC hdc, const Region& clip) {
        LineMask mask(hdc, drawable, gc, gc.foreground,
                      SegmentCover(drawable, count, segments, clip));
        PenSet pens;
        if (!pens.ForPixelOrMask(mask, gc, drawable, gc.foreground)) return;
        const SegmentRule rule{gc.style.capStyle != CapNotLast};
        for (int i = 0; i < count; ++i) {
            const xSegment& s = segments[i];
            AddSolidSegment(hdc, pens, clip, Absolute(drawable, s.x1, s.y1),
                            Absolute(drawable, s.x2, s.y2), rule);
        }
    });
}

void GdiPolyLineSolid(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                      const xPoint* points) {
    WithDrawableDC(drawable, gc, [&](HDC hdc, const Region& clip) {
        LineMask mask(hdc, drawable, gc, gc.foreground,
                      PolylineCover(drawable, mode, count, points, clip));
        PenSet pens;
        if (!pens.ForPixelOrMask(mask, gc, drawable, gc.foreground)) return;
        LinePoint first;
        LinePoint previous;
        ForEachPolylinePoint(drawable, mode, count, points, [&](int i, LinePoint p) {
            if (i == 0) {
                first = p;
            } else {
                AddSolidSegment(hdc, pens, clip, previous, p, SegmentRule{false});
            }
            previous = p;
        });
        if (LightsLastPoint(gc, count, first, previous) && InClip(clip, previous)) {
            pens.Point(hdc, previous);
        }
    });
}

void GdiPolySegmentDashed(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xSegment* segments) {
    WithDrawableDC(drawable, gc, [&](HDC hdc, const Region& clip) {
        LineMask mask(hdc, drawable, gc, gc.foreground,
                      DashesMayUseMask(gc, drawable) ? SegmentCover(drawable, count, segments, clip)
                                                     : LineCover{});
        DashPens pens;
        BackgroundScope background(hdc);
        if (!MakeDashPens(hdc, gc, drawable, mask, pens)) return;
        const DashPosition start = InitialDashPosition(gc);
        const SegmentRule rule{gc.style.capStyle != CapNotLast};
        for (int i = 0; i < count; ++i) {
            const xSegment& s = segments[i];
            AddDashedSegment(hdc, pens, clip, Absolute(drawable, s.x1, s.y1),
                             Absolute(drawable, s.x2, s.y2), rule, start, gc.Dashes());
        }
    });
}

void GdiPolyLineDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                       const xPoint* points) {
    WithDrawableDC(drawable, gc, [&](HDC hdc, const Region& clip) {
        LineMask mask(hdc, drawable, gc, gc.foreground,
                      DashesMayUseMask(gc, drawable)
                          ? PolylineCover(drawable, mode, count, points, clip)
                          : LineCover{});
        DashPens pens;
        BackgroundScope background(hdc);
        if (!MakeDashPens(hdc, gc, drawable, mask, pens)) return;
        DashPosition running = InitialDashPosition(gc);
        LinePoint first;
        LinePoint previous;
        ForEachPolylinePoint(drawable, mode, count, points, [&](int i, LinePoint p) {
            if (i == 0) {
                first = p;
            } else {
                AddDashedSegment(hdc, pens, clip, previous, p, SegmentRule{false}, running,
                                 gc.Dashes());
                AdvanceDash(MajorDistance(StepsOf(previous.x, previous.y, p.x, p.y), p), running,
                            gc.Dashes());
            }
            previous = p;
        });
        // The dotted pen keeps no dash position: its last point stays unlit.
        if (pens.dotted || !LightsLastPoint(gc, count, first, previous) ||
            !InClip(clip, previous)) {
            return;
        }
        if (const PenSet* pen = pens.For(running)) pen->Point(hdc, previous);
    });
}

void GdiPolyPoint(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                  const xPoint* points) {
    WithDrawableDC(drawable, gc, [&](HDC hdc, const Region& clip) {
        PenSet pens;
        if (!pens.AddForPixel(gc, drawable, gc.foreground)) return;
        for (const Box& box : clip.Rects()) {
            ForEachPolylinePoint(drawable, mode, count, points, [&](int, LinePoint p) {
                if (Inside(box, p)) pens.Point(hdc, p);
            });
        }
    });
}
