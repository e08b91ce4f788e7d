// Zero-width lines as spans. Each segment is walked with Bresenham's algorithm along its
// major axis: one pixel per major step, and a minor step whenever the error term says the
// true line has crossed the middle between two pixel rows (or columns). The walk is limited
// to the drawable's rectangle, which every clip lies within, so that the work and the span
// coordinates stay bounded whatever the request's coordinates are.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "base/heap.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "portable/thin_lines.h"

#include <X11/X.h>

namespace {

/// A point in drawable-absolute coordinates, which may lie outside 16 bits.
struct WidePoint {
    std::int32_t x;
    std::int32_t y;
};

/// The drawable's rectangle, drawable-absolute: half-open on the right and bottom.
struct Limits {
    std::int32_t x1;
    std::int32_t y1;
    std::int32_t x2;
    std::int32_t y2;

    bool Contains(WidePoint p) const { return p.x >= x1 && p.x < x2 && p.y >= y1 && p.y < y2; }
};

Limits LimitsOf(const DrawableHeader& drawable) {
    return {drawable.x, drawable.y, drawable.x + drawable.width, drawable.y + drawable.height};
}

/// The request's points made absolute. CoordModePrevious sums in the protocol's 16 bits,
/// where request coordinates live; the drawable's origin is then added in 32.
template <class Visit>
void ForEachAbsolutePoint(const DrawableHeader& drawable, const GcRecord& gc, int mode, int count,
                          const xPoint* points, Visit visit) {
    const int originX = gc.style.translate ? drawable.x : 0;
    const int originY = gc.style.translate ? drawable.y : 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    for (int i = 0; i < count; ++i) {
        if (mode == CoordModePrevious && i > 0) {
            x = static_cast<std::int16_t>(x + points[i].x);
            y = static_cast<std::int16_t>(y + points[i].y);
        } else {
            x = points[i].x;
            y = points[i].y;
        }
        visit(WidePoint{originX + x, originY + y});
    }
}

/// The spans of one segment, collected for one FillSpanList call.
class SpanCollector {
public:
    explicit SpanCollector(std::size_t capacity) {
        try {
            points_.reserve(capacity);
            widths_.reserve(capacity);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

    /// A run inside the limits' columns; rows outside them are left out.
    void Add(std::int32_t x, std::int32_t y, std::int32_t width, const Limits& limits) {
        if (width <= 0 || y < limits.y1 || y >= limits.y2) return;
        if (points_.size() == points_.capacity()) return;  // cannot happen: one span a row
        points_.push_back(xPoint{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
        widths_.push_back(width);
    }
    void Fill(DrawableHeader& drawable, GcRecord& gc, bool sorted) {
        if (!points_.empty()) {
            gc.ops->FillSpanList(drawable, gc, static_cast<int>(points_.size()), points_.data(),
                                 widths_.data(), sorted);
        }
        points_.clear();
        widths_.clear();
    }

private:
    std::vector<xPoint, HeapAllocator<xPoint>> points_;
    std::vector<std::int32_t, HeapAllocator<std::int32_t>> widths_;
    bool failed_ = false;
};

/// The quotient rounded down, for a positive divisor.
std::int64_t FloorDivide(std::int64_t numerator, std::int64_t divisor) {
    const std::int64_t quotient = numerator / divisor;
    return quotient * divisor > numerator ? quotient - 1 : quotient;
}

int Sign(std::int64_t value) {
    return (value > 0) - (value < 0);
}

/// The first and one past the last major step whose major coordinate `start + step * sign`
/// lies in [low, high), within the segment's `length` steps.
std::pair<std::int64_t, std::int64_t> StepsWithin(std::int64_t start, int sign, std::int64_t length,
                                                  std::int64_t low, std::int64_t high) {
    const std::int64_t first = sign > 0 ? low - start : start - high + 1;
    const std::int64_t end = sign > 0 ? high - start : start - low + 1;
    return {std::max<std::int64_t>(first, 0), std::min(end, length)};
}

/// Appends the pixels of pt1 up to, not including, pt2.
void CollectSegment(WidePoint pt1, WidePoint pt2, const Limits& limits, SpanCollector& spans) {
    const std::int64_t dx = std::int64_t{pt2.x} - pt1.x;
    const std::int64_t dy = std::int64_t{pt2.y} - pt1.y;
    const int signdx = Sign(dx);
    const int signdy = Sign(dy);
    const std::int64_t adx = std::abs(dx);
    const std::int64_t ady = std::abs(dy);
    // A 45-degree and a zero-length segment are y-major.
    const bool xMajor = adx > ady;
    const std::int64_t du = xMajor ? adx : ady;
    const std::int64_t dv = xMajor ? ady : adx;
    if (du == 0) return;
    const std::int64_t e0 = 2 * dv - du;
    const std::int64_t e1 = 2 * dv;
    const std::int64_t e2 = 2 * dv - 2 * du;
    // A tie (e = 0) steps the minor axis only towards increasing x.
    const std::int64_t threshold = signdx == 1 ? 0 : 1;

    const int majorSign = xMajor ? signdx : signdy;
    const int minorSign = xMajor ? signdy : signdx;
    const std::int64_t u0 = xMajor ? pt1.x : pt1.y;
    const std::int64_t v0 = xMajor ? pt1.y : pt1.x;
    const auto [first, end] = xMajor ? StepsWithin(u0, majorSign, du, limits.x1, limits.x2)
                                     : StepsWithin(u0, majorSign, du, limits.y1, limits.y2);
    if (first >= end) return;
    // Minor steps taken before step `first`: the error without them would be e0 + e1 * k
    // before step k, and each one takes 2du off; the walk then resumes exactly there.
    const std::int64_t minorSteps =
        first == 0 ? 0 : FloorDivide(e0 + e1 * (first - 1) - threshold, 2 * du) + 1;
    std::int64_t e = e0 + e1 * first - 2 * du * minorSteps;
    std::int64_t v = v0 + minorSign * minorSteps;

    std::int64_t runStart = u0 + majorSign * first;
    std::int64_t runLength = 0;
    const auto endRun = [&] {
        if (!xMajor || runLength == 0) return;
        const std::int64_t left = majorSign > 0 ? runStart : runStart - (runLength - 1);
        spans.Add(static_cast<std::int32_t>(left), static_cast<std::int32_t>(v),
                  static_cast<std::int32_t>(runLength), limits);
    };
    for (std::int64_t step = first; step < end; ++step) {
        const std::int64_t u = u0 + majorSign * step;
        if (xMajor) {
            ++runLength;
        } else if (v >= limits.x1 && v < limits.x2) {
            spans.Add(static_cast<std::int32_t>(v), static_cast<std::int32_t>(u), 1, limits);
        }
        if (e >= threshold) {
            endRun();
            v += minorSign;
            e += e2;
            runStart = u + majorSign;
            runLength = 0;
        } else {
            e += e1;
        }
    }
    endRun();
}

}  // namespace

void PolyLineZeroWidth(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                       const xPoint* points) {
    if (count < 1 || !gc.ops || !gc.ops->FillSpanList) return;
    const Limits limits = LimitsOf(drawable);
    if (limits.x1 >= limits.x2 || limits.y1 >= limits.y2) return;
    // Within the drawable a segment has at most one span a row.
    SpanCollector spans(drawable.height);
    if (spans.failed()) return NoteDrawingAllocFailure();

    WidePoint firstPoint{};
    WidePoint previous{};
    int index = 0;
    ForEachAbsolutePoint(drawable, gc, mode, count, points, [&](WidePoint point) {
        if (index++ == 0) {
            firstPoint = point;
        } else {
            CollectSegment(previous, point, limits, spans);
            spans.Fill(drawable, gc, false);
        }
        previous = point;
    });
    // A closed figure of more than two points already has its first point.
    const bool closed = previous.x == firstPoint.x && previous.y == firstPoint.y;
    if (gc.style.capStyle != CapNotLast && (!closed || count == 2) && limits.Contains(previous)) {
        spans.Add(previous.x, previous.y, 1, limits);
        spans.Fill(drawable, gc, true);
    }
}

void PolySegmentAsLines(DrawableHeader& drawable, GcRecord& gc, int count,
                        const xSegment* segments) {
    if (!gc.ops || !gc.ops->PolyLine) return;
    for (int i = 0; i < count; ++i) {
        const std::array<xPoint, 2> ends{xPoint{segments[i].x1, segments[i].y1},
                                         xPoint{segments[i].x2, segments[i].y2}};
        gc.ops->PolyLine(drawable, gc, CoordModeOrigin, 2, ends.data());
    }
}
