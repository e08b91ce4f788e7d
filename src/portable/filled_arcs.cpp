// Filled arcs, stepped from the top and bottom rows toward the middle. Each row's
// half-width x is the largest whose point lies inside the ellipse, found by moving x
// outward while the error term, the curve's equation scaled to whole numbers, stays
// inside; the span is mirrored around the centre column.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "core/drawing.h"
#include "core/gc.h"
#include "portable/arc_angles.h"
#include "portable/filled_arcs.h"
#include "portable/polygons.h"
#include "portable/span_batch.h"

#include <X11/X.h>

namespace {

/// Arcs up to this size are stepped in integers.
constexpr int IntegerArcLimit = 800;
/// The scale of a slope's larger component.
constexpr double SlopeScale = 32768.0;
/// Horizontal edges lie this far out, beyond any column, and never clip.
constexpr std::int64_t FarColumn = 65536;

double AngleRadians(int angle) {
    return angle * (std::numbers::pi / HalfCircle);
}

// The remainder keeps the sign of the angle, so a quarter turn backward comes out negative and is
// raised to three quarters forward. Whole turns give 0.
int NormalizeAngle(int angle) {
    const int reduced = angle % FullCircle;
    return reduced < 0 ? reduced + FullCircle : reduced;
}

/// The spans of one arc, narrowed to the protocol's fields as they come.
class ArcSpans final : public ArcRowSink {
public:
    void Row(std::int64_t x, std::int64_t y, std::int64_t width) override { Add(x, y, width); }
    bool Reserve(std::size_t rows) {
        try {
            points_.reserve(rows);
            widths_.reserve(rows);
        } catch (const std::bad_alloc&) {
            NoteDrawingAllocFailure();
            return false;
        }
        return true;
    }
    void Add(std::int64_t x, std::int64_t y, std::int64_t width) {
        xPoint point{};
        std::int32_t narrow = 0;
        // A span that NarrowSpan turns down is left out, and the arc goes on.
        if (!NarrowSpan(x, y, width, point, narrow)) return;
        try {
            points_.push_back(point);
            widths_.push_back(narrow);
        } catch (const std::bad_alloc&) {
            NoteDrawingAllocFailure();
            // The point may have been stored before the width failed. Cutting the points back
            // keeps both lists the same length, which Draw relies on.
            points_.resize(widths_.size());
        }
    }
    // The spans come alternately from the top and the bottom half, so they are not in order of y.
    void Draw(DrawableHeader& drawable, GcRecord& gc) {
        if (!points_.empty() && gc.ops && gc.ops->FillSpanList) {
            gc.ops->FillSpanList(drawable, gc, static_cast<int>(points_.size()), points_.data(),
                                 widths_.data(), false);
        }
    }

private:
    SpanVector<xPoint> points_;
    SpanVector<std::int32_t> widths_;
};

/// One row of an ellipse: moves x out while the error term is not negative, then one
/// row toward the middle. Answers the span width.
template <class Record>
std::int64_t StepEllipseRow(Record& record, std::int64_t& x) {
    // `yk` and `xk` are what one step in y or x adds to the error, and they change by `ym` and
    // `xm` per step. A 4 by 4 circle starts with y 3, e -24, yk 20 and xk -4. The first row gives
    // e -4, x 0 and width 1; the second e 8, then x 1, e -4 and width 3; the third e 0, then x 2,
    // e -20 and width 5, cut to 4.
    record.e += record.yk;
    while (record.e >= 0) {
        ++x;
        record.xk -= record.xm;
        record.e += record.xk;
    }
    --record.y;
    record.yk -= record.ym;
    std::int64_t width = 2 * x + record.dx;
    // Equality means that the outermost point lies exactly on the curve. The left one is kept and
    // the right one dropped, so that touching shapes don't share pixels.
    if (record.e == record.xk && width > 1) --width;
    return width;
}

template <class Record>
void TranslateRecord(DrawableHeader& drawable, const GcRecord& gc, Record& record) {
    if (!gc.style.translate) return;
    record.xorg += drawable.x;
    record.yorg += drawable.y;
}

template <class Record>
void TraceEllipse(DrawableHeader& drawable, const GcRecord& gc, Record& record, ArcRowSink& spans) {
    // The record is moved once, before the first row. The error terms don't depend on the
    // position.
    TranslateRecord(drawable, gc, record);
    std::int64_t x = 0;
    while (record.y > 0) {
        const std::int64_t width = StepEllipseRow(record, x);
        spans.Row(record.xorg - x, std::int64_t{record.yorg} - record.y, width);
        // The centre row of an even height is its own mirror and must not be drawn twice. A single
        // pixel exactly on the curve is drawn at the top but not at the bottom: the 4 by 4 circle
        // gets rows of 1, 3, 4 and 3 pixels.
        if (record.y + record.dy != 0 && (width > 1 || record.e != record.xk)) {
            spans.Row(record.xorg - x, std::int64_t{record.yorg} + record.y + record.dy, width);
        }
    }
}

/// The pixels xl to xr of a row, or with the flip the two pieces outside the slice.
void EmitSliceRow(ArcRowSink& spans, std::int64_t row, std::int64_t xl, std::int64_t xr,
                  std::int64_t xc, std::int64_t width, bool flip) {
    if (!flip) {
        if (xr >= xl) spans.Row(xl, row, xr - xl + 1);
        return;
    }
    // With a row of 10 to 19, xr 12 and xl 17, the pieces are 10 to 12 and 17 to 19. Either piece
    // may be empty.
    if (xr >= xc) spans.Row(xc, row, xr - xc + 1);
    const std::int64_t end = xc + width - 1;
    if (end >= xl) spans.Row(xl, row, end - xl + 1);
}

template <class Record>
void TraceSlice(DrawableHeader& drawable, const GcRecord& gc, const xArc& arc, Record& record,
                ArcRowSink& spans) {
    ArcSliceRecord slice;
    SetupArcSlice(arc, slice, gc);
    TranslateRecord(drawable, gc, record);
    // The edges hold just a column, so they need no shift in y; their rows follow the record's.
    if (gc.style.translate) {
        slice.edge1.x += drawable.x;
        slice.edge2.x += drawable.x;
    }
    std::int64_t x = 0;
    while (record.y > 0) {
        const std::int64_t width = StepEllipseRow(record, x);
        // Both edges step on every row, even on rows that the limits leave out, or they would fall
        // behind the ellipse.
        StepSliceEdge(slice.edge1);
        StepSliceEdge(slice.edge2);
        const int y = record.y;
        const std::int64_t xc = record.xorg - x;
        if (slice.minTopY <= y && y <= slice.maxTopY) {
            std::int64_t xl = xc;
            std::int64_t xr = xl + width - 1;
            // The slice runs counterclockwise from edge 1 to edge 2. In the top half, edge 1 is
            // therefore the right bound and edge 2 the left one; in the bottom half below they
            // change roles.
            if (slice.edge1Top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2Top && slice.edge2.x > xl) xl = slice.edge2.x;
            EmitSliceRow(spans, std::int64_t{record.yorg} - y, xl, xr, xc, width, slice.flipTop);
        }
        if (slice.minBotY <= y && y <= slice.maxBotY) {
            std::int64_t xl = xc;
            std::int64_t xr = xl + width - 1;
            if (!slice.edge1Top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2Top && slice.edge2.x < xr) xr = slice.edge2.x;
            EmitSliceRow(spans, std::int64_t{record.yorg} + y + record.dy, xl, xr, xc, width,
                         slice.flipBot);
        }
    }
}

/// An edge that never moves and lies at x.
ArcSliceEdge FixedEdge(std::int64_t x) {
    ArcSliceEdge edge;
    edge.x = x;
    // A negative dx makes StepSliceEdge raise e instead of lowering it, so the carry that would
    // move x does not happen.
    edge.dx = -1;
    return edge;
}

/// A chord's end point relative to the centre; exact at the four axis angles.
struct ChordPoint {
    double x;
    double y;
    bool exact;
};
ChordPoint ChordEnd(int angle, double w2, double h2) {
    // The axis angles avoid cos and sin, whose tiny errors would keep SetupChord from seeing a
    // chord as exactly horizontal or vertical. Here y grows upward.
    switch (angle) {
    case 0:
        return {w2, 0, true};
    case HalfCircle:
        return {-w2, 0, true};
    case Quadrant:
        return {0, h2, true};
    case ThreeQuadrants:
        return {0, -h2, true};
    default:
        return {std::cos(AngleRadians(angle)) * w2, std::sin(AngleRadians(angle)) * h2, false};
    }
}

void SetupChord(const xArc& arc, ArcSliceRecord& slice, int a1, int a2) {
    const double w2 = arc.width / 2.0;
    const double h2 = arc.height / 2.0;
    ChordPoint p1 = ChordEnd(a1, w2, h2);
    ChordPoint p2 = ChordEnd(a2, w2, h2);
    double ddx = p2.x - p1.x;
    double ddy = p2.y - p1.y;
    // Columns are counted from the halved, rounded-down size, while the centre of an odd size lies
    // half a pixel further. With width 5 it is at 2.5, counted from 2. As y grows upward, its
    // correction is negative.
    if (arc.height & 1) {
        p1.y -= 0.5;
        p2.y -= 0.5;
    }
    if (arc.width & 1) {
        p1.x += 0.5;
        p2.x += 0.5;
    }
    const bool negativeDx = ddx < 0;
    const bool negativeDy = ddy < 0;
    ddx = std::abs(ddx);
    ddy = std::abs(ddy);
    ArcSliceEdge& edge1 = slice.edge1;
    // Doubling makes the half sizes whole: a width of 5 gives 2.5, then 5. No scaling is needed.
    if (p1.exact && p2.exact) {
        edge1.dx = static_cast<std::int64_t>(2 * ddx);
        edge1.dy = static_cast<std::int64_t>(2 * ddy);
    } else {
        // The larger component becomes 32768 and the other keeps the ratio, so 3 by 1.5 turns into
        // 32768 by 16384. Two equal end points give 0 for both and are then treated as a
        // horizontal chord.
        const double scale = std::max(ddx, ddy);
        edge1.dx =
            scale > 0 ? static_cast<std::int64_t>(std::floor(ddx * SlopeScale / scale + 0.5)) : 0;
        edge1.dy =
            scale > 0 ? static_cast<std::int64_t>(std::floor(ddy * SlopeScale / scale + 0.5)) : 0;
    }
    const int oddHeight = arc.height & 1;
    if (edge1.dy == 0) {
        // A horizontal chord only limits the rows.
        if (negativeDx) {
            const auto yy = static_cast<std::int32_t>(std::floor(p1.y + 1.0));
            if (yy >= 0) {
                slice.minTopY = yy;
                slice.minBotY = arc.height;
            } else {
                slice.maxBotY = -yy - oddHeight;
            }
        } else {
            const auto yy = static_cast<std::int32_t>(std::floor(p1.y));
            if (yy >= 0) {
                slice.maxTopY = yy;
            } else {
                slice.minTopY = arc.height;
                slice.minBotY = -yy - oddHeight;
            }
        }
        // The edge flags and the far column are chosen together: in both halves the edge serves as
        // a right bound that lies beyond any span.
        slice.edge1Top = true;
        slice.edge1 = FixedEdge(FarColumn);
        slice.edge2 = slice.edge1;
        slice.edge2Top = false;
    } else if (edge1.dx == 0) {
        // A chord running downward keeps the left side, so its own column is excluded by moving
        // one to the left. Running upward, it is a left bound and its column is kept.
        if (negativeDy) p1.x -= 1;
        slice.edge1 =
            FixedEdge(static_cast<std::int64_t>(std::ceil(p1.x)) + arc.x + (arc.width >> 1));
        slice.edge1Top = negativeDy;
        slice.edge2 = slice.edge1;
        slice.edge2Top = !slice.edge1Top;
    } else {
        // The sign of the slope goes into dx and dy stays positive, as GetArcSliceEdge divides by
        // it. Two negative components cancel out.
        if (negativeDx) edge1.dx = -edge1.dx;
        if (negativeDy) edge1.dx = -edge1.dx;
        // The chord is the line x dy - y dx = k, taken through the midpoint of its ends.
        const auto k = static_cast<std::int64_t>(
            std::ceil(((p1.x + p2.x) * double(edge1.dy) - (p1.y + p2.y) * double(edge1.dx)) / 2.0));
        // Both edges follow the same line, one in each half. The slope must be copied before
        // GetArcSliceEdge, which replaces dx by a remainder.
        slice.edge2.dx = edge1.dx;
        slice.edge2.dy = edge1.dy;
        slice.edge1Top = negativeDy;
        slice.edge2Top = !slice.edge1Top;
        GetArcSliceEdge(arc, slice.edge1, k, slice.edge1Top, !slice.edge1Top);
        GetArcSliceEdge(arc, slice.edge2, k, slice.edge2Top, slice.edge2Top);
    }
}

}  // namespace

// A one-wide arc reaches a pixel column just at its middle, and with an odd height that falls
// between two rows.
bool IsEmptyFilledArc(const xArc& arc) {
    return arc.angle2 == 0 || arc.width == 0 || arc.height == 0 ||
           (arc.width == 1 && (arc.height & 1));
}

// Circles qualify at any size because their terms grow in step with the size. An ellipse's terms
// also carry the squares of its width and height.
bool UsesIntegerArcStepping(const xArc& arc) {
    return arc.width == arc.height ||
           (arc.width <= IntegerArcLimit && arc.height <= IntegerArcLimit);
}

void PolyFillArcSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) {
    for (int i = 0; i < count; ++i) {
        const xArc& arc = arcs[i];
        if (IsEmptyFilledArc(arc)) continue;
        // A full turn in either direction, or more than one, is a whole ellipse and needs no slice
        // edges.
        const bool full = arc.angle2 >= FullCircle || arc.angle2 <= -FullCircle;
        const bool integer = UsesIntegerArcStepping(arc);
        if (full) {
            integer ? FillEllipseInt(drawable, gc, arc) : FillEllipseDouble(drawable, gc, arc);
        } else {
            integer ? FillArcSliceInt(drawable, gc, arc) : FillArcSliceDouble(drawable, gc, arc);
        }
    }
}

void SetupFilledArc(const xArc& arc, FilledArcRecord& record) {
    const std::int64_t width = arc.width;
    const std::int64_t height = arc.height;
    record.y = arc.height >> 1;
    record.dy = arc.height & 1;
    record.yorg = arc.y + record.y;
    record.xorg = arc.x + (arc.width >> 1) + (arc.width & 1);
    // An even width has a pixel column on its centre, which the span 2x + dx counts once. An odd
    // width has none.
    record.dx = 1 - (arc.width & 1);
    if (arc.width == arc.height) {
        // A circle's terms grow with its size only: constant increments.
        record.ym = 8;
        record.xm = 8;
        record.yk = 8 * std::int64_t{record.y};
        if (record.dx == 0) {
            record.xk = 0;
            record.e = -1;
        } else {
            // An even width starts one row further out, because the topmost point, on the curve
            // itself, can be a pixel.
            ++record.y;
            record.yk += 4;
            record.xk = -4;
            record.e = -8 * std::int64_t{record.y};
        }
        return;
    }
    // The same terms as for a circle, before the common factor of the squared size is divided out.
    // The steps in y are weighted by the width and those in x by the height. Widening to 64 bits
    // comes first, so the products are not made in int.
    record.ym = 8 * width * width;
    record.xm = 8 * height * height;
    record.yk = record.y * record.ym;
    if (record.dy == 0) record.yk -= record.ym >> 1;
    if (record.dx == 0) {
        record.xk = 0;
        record.e = -(record.xm >> 3);
    } else {
        ++record.y;
        record.yk += record.ym;
        record.xk = -(record.xm >> 1);
        record.e = record.xk - record.yk;
    }
}

// Must follow the formulas of SetupFilledArc. The values are whole numbers, and the starting terms
// stay near 1.1e15 for the largest sizes, well within what a double holds exactly, so the equality
// test in StepEllipseRow still works.
void SetupFilledArcDouble(const xArc& arc, FilledArcDoubleRecord& record) {
    const double width = arc.width;
    const double height = arc.height;
    record.y = arc.height >> 1;
    record.dy = arc.height & 1;
    record.yorg = arc.y + record.y;
    record.xorg = arc.x + (arc.width >> 1) + (arc.width & 1);
    record.dx = 1 - (arc.width & 1);
    record.ym = width * 8 * width;
    record.xm = height * 8 * height;
    record.yk = record.y * record.ym;
    if (record.dy == 0) record.yk -= record.ym / 2;
    if (record.dx == 0) {
        record.xk = 0;
        record.e = -record.xm / 8;
    } else {
        ++record.y;
        record.yk += record.ym;
        record.xk = -record.xm / 2;
        record.e = record.xk - record.yk;
    }
}

void EllipseAngleToSlope(int angle, int width, int height, std::int64_t& dx, std::int64_t& dy,
                         double* doubleDx, double* doubleDy) {
    double ddx = 0;
    double ddy = 0;
    switch (angle) {
    case 0:
        dx = -1;
        dy = 0;
        ddx = width / 2.0;
        break;
    case Quadrant:
        dx = 0;
        dy = 1;
        ddy = -height / 2.0;
        break;
    case HalfCircle:
        dx = 1;
        dy = 0;
        ddx = -width / 2.0;
        break;
    case ThreeQuadrants:
        dx = 0;
        dy = -1;
        ddy = height / 2.0;
        break;
    // The integer slope has y growing upward, while the optional doubles have it growing downward
    // and are in pixels, measured from the centre. The larger integer component is scaled to
    // 32768.
    default: {
        const double cx = std::cos(AngleRadians(angle)) * width;
        const double cy = std::sin(AngleRadians(angle)) * height;
        ddx = cx / 2;
        ddy = -cy / 2;
        const double scale = std::max(std::abs(cx), std::abs(cy));
        // Avoids a division by zero when the arc has neither width nor height.
        if (scale == 0) {
            dx = 0;
            dy = 0;
            break;
        }
        dx = static_cast<std::int64_t>(std::floor(std::abs(cx) * SlopeScale / scale + 0.5));
        dy = static_cast<std::int64_t>(std::floor(std::abs(cy) * SlopeScale / scale + 0.5));
        if (cx < 0) dx = -dx;
        if (cy < 0) dy = -dy;
        break;
    }
    }
    if (doubleDx) *doubleDx = ddx;
    if (doubleDy) *doubleDy = ddy;
}

void GetArcSliceEdge(const xArc& arc, ArcSliceEdge& edge, std::int64_t k, bool top, bool left) {
    // The edge's column on the first row stepped, from its line k = x dy - y dx through
    // the centre's offsets, rounded toward the slice.
    std::int64_t yy = (arc.width & 1) ? arc.height >> 1 : (arc.height >> 1) + 1;
    if (!top) {
        yy = -yy;
        if (arc.height & 1) --yy;
    }
    const std::int64_t xady = k + yy * edge.dx;
    // Gives the largest column strictly left of the line and leaves e between 1 and dy. With dy 3,
    // xady 7 gives x 2 and e 1, while xady 6 lies on a column and gives x 1 and e 3. The negative
    // case is separate because integer division rounds toward zero. `dy` must be positive.
    std::int64_t x = xady > 0 ? (xady - 1) / edge.dy : -((-xady) / edge.dy + 1);
    edge.e = xady - x * edge.dy;
    // Turns the remainder round for edges that step the other way; it stays between 1 and dy.
    if ((top && edge.dx < 0) || (!top && edge.dx > 0)) edge.e = edge.dy - edge.e + 1;
    // A left bound includes a column lying on the line and a right bound excludes it, so
    // neighbouring slices don't both draw it.
    if (left) ++x;
    edge.x = x + arc.x + (arc.width >> 1);
    // Splits the slope into whole columns per row and a remainder for the carry. With dx 7 and dy
    // 3, stepx is 2 and dx becomes 1; with dx -7, stepx is -2 and deltax -1.
    if (edge.dx > 0) {
        edge.deltax = 1;
        edge.stepx = edge.dx / edge.dy;
        edge.dx = edge.dx % edge.dy;
    } else {
        edge.deltax = -1;
        edge.stepx = -((-edge.dx) / edge.dy);
        edge.dx = (-edge.dx) % edge.dy;
    }
    // Bottom rows are also stepped toward the middle, which is upward, so the direction is
    // reversed.
    if (!top) {
        edge.deltax = -edge.deltax;
        edge.stepx = -edge.stepx;
    }
}

void GetPieSliceEdge(const xArc& arc, int angle, ArcSliceEdge& edge, bool top, bool left) {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    EllipseAngleToSlope(angle, arc.width, arc.height, dx, dy, nullptr, nullptr);
    // A horizontal edge clips no columns; the row limits from SetupArcSlice do its work.
    if (dy == 0) {
        edge = FixedEdge(left ? -FarColumn : FarColumn);
        return;
    }
    // With arc.x 0 and width 4, a left bound is column 2 and a right bound 1. With width 5 they
    // are 3 and 2. The columns meet without overlapping.
    if (dx == 0) {
        std::int64_t x = arc.x + (arc.width >> 1);
        if (left && (arc.width & 1)) {
            ++x;
        } else if (!left && !(arc.width & 1)) {
            --x;
        }
        edge = FixedEdge(x);
        return;
    }
    if (dy < 0) {
        dx = -dx;
        dy = -dy;
    }
    // An odd size puts the centre half a pixel off, and doubling dx and dy keeps that half in
    // whole numbers.
    std::int64_t k = (arc.height & 1) ? dx : 0;
    if (arc.width & 1) k += dy;
    edge.dx = 2 * dx;
    edge.dy = 2 * dy;
    GetArcSliceEdge(arc, edge, k, top, left);
}

void SetupArcSlice(const xArc& arc, ArcSliceRecord& slice, const GcRecord& gc) {
    int a1 = arc.angle1;
    int a2 = arc.angle1 + arc.angle2;
    // A negative extent swaps the ends, so that the slice always runs counterclockwise from a1 to
    // a2.
    if (arc.angle2 < 0) {
        a1 = arc.angle1 + arc.angle2;
        a2 = arc.angle1;
    }
    a1 = NormalizeAngle(a1);
    a2 = NormalizeAngle(a2);
    slice = ArcSliceRecord{};
    // Rows are counted outward from the centre. For an even height the centre row belongs to the
    // top half, so the bottom starts at 1.
    slice.minTopY = 0;
    slice.maxTopY = arc.height >> 1;
    slice.minBotY = 1 - (arc.height & 1);
    slice.maxBotY = slice.maxTopY - 1;
    if (gc.style.arcMode != ArcPieSlice) {
        SetupChord(arc, slice, a1, a2);
        return;
    }
    // The tests differ at the half circle: an edge starting there belongs to the bottom half, one
    // ending there to the top.
    slice.edge1Top = a1 < HalfCircle;
    slice.edge2Top = a2 <= HalfCircle;
    // One edge lies on the horizontal axis, so the other decides whether the top half takes part.
    // From three quarters round to 0 the top is turned off, leaving the lower right quarter.
    if (a2 == 0 || a1 == HalfCircle) {
        slice.minTopY = (a2 != 0 ? slice.edge2Top : slice.edge1Top) ? slice.minBotY : arc.height;
        slice.minBotY = 0;
    } else if (a1 == 0 || a2 == HalfCircle) {
        // Reads minBotY before the next line changes it.
        slice.minTopY = slice.minBotY;
        slice.minBotY = (a1 != 0 ? slice.edge1Top : slice.edge2Top) ? arc.height : 0;
    } else if (slice.edge1Top == slice.edge2Top) {
        // Both edges lie in the same half. If the slice wraps round, that half has a gap between
        // them and is drawn flipped, while the other half is whole. Otherwise the other half is
        // turned off.
        if (a2 < a1) {
            slice.flipTop = slice.edge1Top;
            slice.flipBot = !slice.edge1Top;
        } else if (slice.edge1Top) {
            slice.minTopY = 1;
            slice.minBotY = arc.height;
        } else {
            slice.minBotY = 0;
            slice.minTopY = arc.height;
        }
    }
    GetPieSliceEdge(arc, a1, slice.edge1, slice.edge1Top, !slice.edge1Top);
    GetPieSliceEdge(arc, a2, slice.edge2, slice.edge2Top, slice.edge2Top);
}

void StepSliceEdge(ArcSliceEdge& edge) {
    edge.x -= edge.stepx;
    edge.e -= edge.dx;
    // With dx 1, dy 3 and stepx 2, an e of 2 drops to 1 and x moves by 2. On the next row e
    // reaches 0, x moves by one more and e returns to 3.
    if (edge.e <= 0) {
        edge.x -= edge.deltax;
        edge.e += edge.dy;
    }
}

// Uses the same stepping as the fill functions, but hands the rows to the caller's sink and draws
// nothing itself.
void TraceFilledArc(DrawableHeader& drawable, const GcRecord& gc, const xArc& arc,
                    ArcRowSink& sink) {
    const bool full = arc.angle2 >= FullCircle || arc.angle2 <= -FullCircle;
    if (UsesIntegerArcStepping(arc)) {
        FilledArcRecord record;
        SetupFilledArc(arc, record);
        full ? TraceEllipse(drawable, gc, record, sink)
             : TraceSlice(drawable, gc, arc, record, sink);
    } else {
        FilledArcDoubleRecord record;
        SetupFilledArcDouble(arc, record);
        full ? TraceEllipse(drawable, gc, record, sink)
             : TraceSlice(drawable, gc, arc, record, sink);
    }
}

namespace {

/// One arc in one FillSpanList call; its spans are sized from its height beforehand.
template <class Record>
void FillArc(DrawableHeader& drawable, GcRecord& gc, const xArc& arc, bool full) {
    ArcSpans spans;
    // If the memory cannot be had, the arc is skipped as a whole.
    if (!spans.Reserve(std::size_t{arc.height} * 2 + 2)) return;
    Record record;
    if constexpr (std::is_same_v<Record, FilledArcRecord>) {
        SetupFilledArc(arc, record);
    } else {
        SetupFilledArcDouble(arc, record);
    }
    full ? TraceEllipse(drawable, gc, record, spans) : TraceSlice(drawable, gc, arc, record, spans);
    spans.Draw(drawable, gc);
}

}  // namespace

void FillEllipseInt(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    FillArc<FilledArcRecord>(drawable, gc, arc, true);
}

void FillEllipseDouble(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    FillArc<FilledArcDoubleRecord>(drawable, gc, arc, true);
}

void FillArcSliceInt(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    FillArc<FilledArcRecord>(drawable, gc, arc, false);
}

void FillArcSliceDouble(DrawableHeader& drawable, GcRecord& gc, const xArc& arc) {
    FillArc<FilledArcDoubleRecord>(drawable, gc, arc, false);
}
