// Solid fills as rows of the line batches. The rows are those of the span fills, taken
// from the same stepping, so a shape looks the same whichever way it is drawn; only
// shapes wholly inside the clip, under a full plane mask, come this way.
#include <algorithm>
#include <cstdint>

#include "base/region.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "core/host/held_spans.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/line_batch.h"
#include "display/pixel_values.h"
#include "display/solid_fills.h"
#include "portable/filled_arcs.h"
#include "portable/polygons.h"

#include <X11/X.h>

namespace {

/// The largest coordinate a box of the clip can have.
constexpr std::int64_t LastCoordinate = 32767;

/// The foreground pen of the GC, given back at the end of the scope, after the rows drawn
/// with it.
class ForegroundPen {
public:
    ForegroundPen(DrawableHeader& drawable, GcRecord& gc)
        : pen_(GetCachedPen(PS_SOLID, GdiPixelToRgb(gc.foreground, drawable),
                            GdiPixelToColorRef(gc.foreground, drawable))),
          rop_(AluToBinaryRop(gc.function)) {}
    ~ForegroundPen() {
        FlushLineBatches();
        if (pen_) ReleaseCachedPen(pen_);
    }
    ForegroundPen(const ForegroundPen&) = delete;
    ForegroundPen& operator=(const ForegroundPen&) = delete;
    explicit operator bool() const { return pen_ != nullptr; }
    /// The pixels x1 to x2 - 1 of row y.
    void Row(HDC hdc, std::int64_t x1, std::int64_t x2, std::int64_t y) const {
        if (x2 > x1) {
            AddLineToBatch(hdc, pen_, rop_, static_cast<int>(x1), static_cast<int>(y),
                           static_cast<int>(x2), static_cast<int>(y));
        }
    }

private:
    HPEN pen_;
    int rop_;
};

/// The rows of an arc as lines; the arc lies inside the clip, so they need no cutting.
class ArcRows final : public ArcRowSink {
public:
    ArcRows(HDC hdc, const ForegroundPen& pen) : hdc_(hdc), pen_(pen) {}
    void Row(std::int64_t x, std::int64_t y, std::int64_t width) override {
        pen_.Row(hdc_, x, x + width, y);
    }

private:
    HDC hdc_;
    const ForegroundPen& pen_;
};

const Region* UsableClip(GcRecord& gc) {
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    return clip && !clip->IsEmpty() ? clip : nullptr;
}

/// Whether the arc's box lies wholly inside the clip, so that its rows need no cutting.
bool ArcInsideClip(const DrawableHeader& drawable, const xArc& arc, const Region& clip) {
    const std::int64_t left = std::int64_t{arc.x} + drawable.x;
    const std::int64_t top = std::int64_t{arc.y} + drawable.y;
    const std::int64_t right = left + arc.width + 1;
    const std::int64_t bottom = top + arc.height + 1;
    if (left < -LastCoordinate || top < -LastCoordinate || right > LastCoordinate ||
        bottom > LastCoordinate) {
        return false;
    }
    const Box box{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                  static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
    return TestBoxInRegion(&clip, &box) == BoxInside;
}

void DrawArcRows(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    DrawableDC dc(drawable);
    if (!dc) return;
    const ForegroundPen pen(drawable, gc);
    if (!pen) return NoteDrawingAllocFailure();
    ArcRows rows(dc.get(), pen);
    TraceFilledArc(drawable, gc, arc, rows);
}

/// Walks an edge down a row at a time: on the k-th row below its upper end the column is
/// x1 + ceiling(k dx / dy), the first pixel centre at or right of the edge.
struct RowWalker {
    std::int64_t x = 0;
    std::int64_t error = 0;
    std::int64_t step = 0;
    std::int64_t sign = 1;
    std::int64_t remainder = 0;
    std::int64_t dy = 1;

    void Start(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb) {
        dy = yb - ya;
        std::int64_t dx = xb - xa;
        x = xa;
        if (dx >= 0) {
            error = 0;
            sign = 1;
        } else {
            error = 1 - dy;
            sign = -1;
            dx = -dx;
        }
        step = dx >= dy ? sign * (dx / dy) : 0;
        remainder = dx >= dy ? dx % dy : dx;
    }
    void Step() {
        x += step;
        error += remainder;
        if (error > 0) {
            x += sign;
            error -= dy;
        }
    }
};

}  // namespace

void GdiPolyFillArcSolid(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) {
    const Region* clip = UsableClip(gc);
    // A plane mask that keeps planes needs the span fills' and and xor.
    const bool fullMask = IsFullPlaneMask(gc.planeMask, drawable.depth);
    for (int i = 0; i < count; ++i) {
        const xArc& arc = arcs[i];
        if (IsEmptyFilledArc(arc)) continue;
        const bool large = arc.width != arc.height && (arc.width > 800 || arc.height > 800);
        if (!clip || !fullMask || large || !ArcInsideClip(drawable, arc, *clip)) {
            PolyFillArcSpans(drawable, gc, 1, &arc);
            continue;
        }
        if (arc.angle2 > 23039 || arc.angle2 < -23039) {
            FillEllipseSolid(drawable, gc, arc);
        } else {
            FillArcSliceSolid(drawable, gc, arc);
        }
    }
}

void FillEllipseSolid(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    DrawArcRows(drawable, gc, arc);
}

void FillArcSliceSolid(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    DrawArcRows(drawable, gc, arc);
}

void GdiFillPolySolidOneRect(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                             const xPoint* points) {
    const Region* clip = UsableClip(gc);
    const auto fallBack = [&] { FillPolygonDispatch(drawable, gc, shape, mode, count, points); };
    if (shape != Convex || mode != CoordModeOrigin || !clip || count < 1 ||
        !IsFullPlaneMask(gc.planeMask, drawable.depth)) {
        return fallBack();
    }
    int ymin = INT32_MAX;
    int ymax = INT32_MIN;
    int top = 0;
    const Box& box = clip->extents;
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x + drawable.x;
        const int y = points[i].y + drawable.y;
        if (x < box.x1 || x >= box.x2 || y < box.y1 || y >= box.y2) return fallBack();
        if (points[i].y < ymin) {
            ymin = points[i].y;
            top = i;
        }
        ymax = std::max<int>(ymax, points[i].y);
    }
    // What an earlier polygon of the batch holds is drawn first.
    FlushHeldSpans();
    if (count < 3 || ymin == ymax) return;
    DrawableDC dc(drawable);
    if (!dc) return;
    const ForegroundPen pen(drawable, gc);
    if (!pen) return NoteDrawingAllocFailure();

    const auto vertexX = [&](int i) { return std::int64_t{points[i].x} + drawable.x; };
    const auto vertexY = [&](int i) { return std::int64_t{points[i].y} + drawable.y; };
    const auto wrap = [&](int i) { return i < 0 ? i + count : i >= count ? i - count : i; };
    int leftNext = top;
    int rightNext = top;
    RowWalker left;
    RowWalker right;
    std::int64_t y = vertexY(top);
    const std::int64_t bottom = std::int64_t{ymax} + drawable.y;
    // A polygon wrongly called convex may send the walkers round: each passes each vertex
    // at most once, and a run that would go back up ends the fill.
    int advances = 0;
    while (y < bottom && advances <= 2 * count) {
        if (vertexY(leftNext) == y) {
            const int from = leftNext;
            leftNext = wrap(leftNext + 1);
            ++advances;
            if (vertexY(leftNext) != y) {
                left.Start(vertexX(from), vertexY(from), vertexX(leftNext), vertexY(leftNext));
            }
            continue;
        }
        if (vertexY(rightNext) == y) {
            const int from = rightNext;
            rightNext = wrap(rightNext - 1);
            ++advances;
            if (vertexY(rightNext) != y) {
                right.Start(vertexX(from), vertexY(from), vertexX(rightNext), vertexY(rightNext));
            }
            continue;
        }
        const std::int64_t end = std::min(vertexY(leftNext), vertexY(rightNext));
        if (end < y) break;
        for (; y < end; ++y) {
            pen.Row(dc.get(), std::min(left.x, right.x), std::max(left.x, right.x), y);
            left.Step();
            right.Step();
        }
    }
}
