// Wide dashed lines. Each segment is cut along the dash list into quadrilaterals that
// share their cut faces; the cuts are lines perpendicular to the segment at real positions,
// so the dashes of one segment partition its pixels. Caps go on every drawn dash of
// LineOnOffDash, joins where a drawn dash runs through a corner.
#include <array>
#include <cmath>

#include "core/drawing.h"
#include "core/gc.h"
#include "portable/dash.h"
#include "portable/span_batch.h"
#include "portable/thin_lines.h"
#include "portable/wide_lines.h"

#include <X11/X.h>

namespace {

// The dash polygon's vertices, relative to the segment's start: the top and left ones on
// the dash's start face, the right and bottom ones on its end face.
constexpr int Top = 0;
constexpr int Right = 1;
constexpr int Bottom = 2;
constexpr int Left = 3;

/// The constant of the line leaving a vertex with the slope's direction.
double LineConstant(const PolygonVertex& vertex, const PolygonSlope& slope) {
    return vertex.x * double(slope.dy) - vertex.y * double(slope.dx);
}

void Move(PolygonVertex& vertex, double dx, double dy) {
    vertex.x += dx;
    vertex.y += dy;
}

/// A round cap's face at a dash end: the corner on the face line, relative to the
/// segment's start, and that line's constant, so that the cap is clipped at the cut.
LineFace CapFace(int dx, int dy, int x, int y, const PolygonVertex& corner) {
    LineFace face;
    face.dx = dx;
    face.dy = dy;
    face.x = x;
    face.y = y;
    face.xa = corner.x;
    face.ya = corner.y;
    face.k = corner.x * dx + corner.y * dy;
    return face;
}

int DashLength(const GcRecord& gc, int index) {
    return gc.Dashes()[static_cast<std::size_t>(index)];
}

int NextDash(const GcRecord& gc, int index) {
    return index + 1 == static_cast<int>(gc.dashCount) ? 0 : index + 1;
}

}  // namespace

void DrawWideDashSegment(DrawableHeader& drawable, GcRecord& gc, LineSpanSets* sets,
                         int& dashOffset, int& dashIndex, int x1, int y1, int x2, int y2,
                         bool projectLeft, bool projectRight, LineFace* leftFace,
                         LineFace* rightFace) {
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    const bool doubleDash = gc.style.lineStyle == LineDoubleDash;
    const bool onOff = !doubleDash;
    const int capStyle = gc.style.capStyle;
    const std::uint32_t foreground = gc.foreground;
    // Tiles and opaque stipples carry both colours themselves.
    const bool fillCarriesColour =
        gc.style.fillStyle == FillOpaqueStippled || gc.style.fillStyle == FillTiled;
    const std::uint32_t background = fillCarriesColour ? foreground : gc.background;
    const auto pixelOf = [&](int index) { return (index & 1) ? background : foreground; };

    const double l = gc.lineWidth / 2.0;
    double length = 0;
    double rdx = 0;  // half a line width along the segment
    double rdy = 0;
    if (dx == 0) {
        length = std::abs(dy);
        rdy = dy < 0 ? -l : l;
    } else if (dy == 0) {
        length = std::abs(dx);
        rdx = dx < 0 ? -l : l;
    } else {
        length = std::hypot(double(dx), double(dy));
        rdx = l * dx / length;
        rdy = l * dy / length;
    }
    const double k = l * length;

    std::array<PolygonVertex, 4> vertices{};
    std::array<PolygonSlope, 4> slopes{};
    slopes[Top] = {dx, dy, k};
    slopes[Right] = {-dy, dx, 0};
    slopes[Bottom] = {-dx, -dy, k};
    slopes[Left] = {dy, -dx, 0};
    vertices[Top] = vertices[Right] = {rdy, -rdx};
    vertices[Bottom] = vertices[Left] = {-rdy, rdx};
    if (projectLeft) {
        Move(vertices[Top], -rdx, -rdy);
        Move(vertices[Left], -rdx, -rdy);
        slopes[Left].k = LineConstant(vertices[Left], slopes[Left]);
    }

    double remainingLength = length;
    double remainingDash = DashLength(gc, dashIndex) - dashOffset;
    double centreX = 0;  // the dash's start centre, relative to (x1, y1)
    double centreY = 0;
    bool firstDash = true;
    while (length > 0 && remainingLength > remainingDash) {
        const double stepX = remainingDash * dx / length;
        const double stepY = remainingDash * dy / length;
        const double endX = centreX + stepX;
        const double endY = centreY + stepY;
        Move(vertices[Right], stepX, stepY);
        Move(vertices[Bottom], stepX, stepY);
        slopes[Right].k = LineConstant(vertices[Right], slopes[Right]);
        if (doubleDash || !(dashIndex & 1)) {
            std::array<PolygonVertex, 4> drawn = vertices;
            std::array<PolygonSlope, 4> drawnSlopes = slopes;
            if (onOff && capStyle == CapProjecting) {
                // Each drawn dash reaches half a line width beyond both its ends.
                if (!firstDash) {
                    Move(drawn[Top], -rdx, -rdy);
                    Move(drawn[Left], -rdx, -rdy);
                    drawnSlopes[Left].k = LineConstant(drawn[Left], drawnSlopes[Left]);
                }
                Move(drawn[Right], rdx, rdy);
                Move(drawn[Bottom], rdx, rdy);
                drawnSlopes[Right].k = LineConstant(drawn[Right], drawnSlopes[Right]);
            }
            FillSlopedPolygon(drawable, gc, pixelOf(dashIndex), sets, drawn.data(),
                              drawnSlopes.data(), 4, x1, y1);
            if (onOff && capStyle == CapRound) {
                if (!firstDash) {
                    const LineFace start = CapFace(dx, dy, x1, y1, vertices[Top]);
                    DrawLineArc(drawable, gc, pixelOf(dashIndex), sets, &start, nullptr,
                                x1 + centreX, y1 + centreY, false);
                }
                const LineFace end = CapFace(-dx, -dy, x1, y1, vertices[Bottom]);
                DrawLineArc(drawable, gc, pixelOf(dashIndex), sets, nullptr, &end, x1 + endX,
                            y1 + endY, false);
            }
        }
        remainingLength -= remainingDash;
        dashIndex = NextDash(gc, dashIndex);
        remainingDash = DashLength(gc, dashIndex);
        centreX = endX;
        centreY = endY;
        vertices[Top] = vertices[Right];
        vertices[Left] = vertices[Bottom];
        slopes[Left].k = LineConstant(vertices[Left], slopes[Left]);
        firstDash = false;
    }
    if (length > 0 && (doubleDash || !(dashIndex & 1))) {
        // The last piece, relative to (x2, y2).
        Move(vertices[Top], -dx, -dy);
        Move(vertices[Left], -dx, -dy);
        vertices[Right] = {rdy, -rdx};
        vertices[Bottom] = {-rdy, rdx};
        if (projectRight) {
            Move(vertices[Right], rdx, rdy);
            Move(vertices[Bottom], rdx, rdy);
        }
        slopes[Right].k = LineConstant(vertices[Right], slopes[Right]);
        if (!firstDash && onOff && capStyle == CapProjecting) {
            Move(vertices[Top], -rdx, -rdy);
            Move(vertices[Left], -rdx, -rdy);
        }
        slopes[Left].k = LineConstant(vertices[Left], slopes[Left]);
        FillSlopedPolygon(drawable, gc, pixelOf(dashIndex), sets, vertices.data(), slopes.data(), 4,
                          x2, y2);
        if (!firstDash && onOff && capStyle == CapRound) {
            const LineFace start = CapFace(dx, dy, x2, y2, vertices[Top]);
            DrawLineArc(drawable, gc, pixelOf(dashIndex), sets, &start, nullptr, x1 + centreX,
                        y1 + centreY, false);
        }
    }
    // The position after the segment: what is left of the current dash, in whole pixels.
    int remaining = static_cast<int>(remainingDash - remainingLength);
    if (remaining <= 0) {
        dashIndex = NextDash(gc, dashIndex);
        remaining = DashLength(gc, dashIndex);
    }
    dashOffset = DashLength(gc, dashIndex) - remaining;
    if (leftFace) *leftFace = LineFace{rdy, -rdx, dx, dy, x1, y1, k};
    if (rightFace) *rightFace = LineFace{-rdy, rdx, -dx, -dy, x2, y2, k};
}

void DrawProjectingCap(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, const LineFace& face) {
    // The rectangle between the face and its copy half a line width behind it, away from
    // the segment: the face's corner offset (xa, ya) turned a quarter gives that half width.
    const PolygonVertex corner{face.xa, face.ya};
    const PolygonVertex back{face.ya, -face.xa};
    std::array<PolygonVertex, 4> vertices{
        corner,
        {corner.x + back.x, corner.y + back.y},
        {-corner.x + back.x, -corner.y + back.y},
        {-corner.x, -corner.y},
    };
    const std::int64_t fdx = face.dx;
    const std::int64_t fdy = face.dy;
    std::array<PolygonSlope, 4> slopes{
        PolygonSlope{-fdx, -fdy, 0},
        PolygonSlope{-fdy, fdx, 0},
        PolygonSlope{fdx, fdy, 0},
        PolygonSlope{fdy, -fdx, 0},
    };
    for (int i = 0; i < 4; ++i) slopes[i].k = LineConstant(vertices[i], slopes[i]);
    FillSlopedPolygon(drawable, gc, pixel, sets, vertices.data(), slopes.data(), 4, face.x, face.y);
}

void PolyLineZeroWidthDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                             const xPoint* points) {
    // Drawn one pixel wide; the width is put back without a change of the GC.
    gc.lineWidth = 1;
    PolyLineWideDashed(drawable, gc, mode, count, points);
    gc.lineWidth = 0;
}

void PolyLineWideDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                        const xPoint* points) {
    if (gc.lineWidth == 0) return PolyLineZeroWidthDashed(drawable, gc, mode, count, points);
    const bool doubleDash = gc.style.lineStyle == LineDoubleDash;
    if (doubleDash &&
        (gc.style.fillStyle == FillOpaqueStippled || gc.style.fillStyle == FillTiled)) {
        return PolyLineWide(drawable, gc, mode, count, points);
    }
    if (count <= 0 || gc.dashCount == 0) return;
    SpanVector<xPoint> absolute;
    if (!AbsolutePolylinePoints(mode, count, points, absolute)) return;
    LineSpanSets setsStore;
    LineSpanSets* sets = SetupLineSpanSets(gc, setsStore, count);
    SpanBatchHold hold;
    const int capStyle = gc.style.capStyle;
    const std::uint32_t foreground = gc.foreground;
    const bool fillCarriesColour =
        gc.style.fillStyle == FillOpaqueStippled || gc.style.fillStyle == FillTiled;
    const std::uint32_t background = fillCarriesColour ? foreground : gc.background;

    const xPoint first = absolute.front();
    const xPoint last = absolute.back();
    const bool selfJoin = first.x == last.x && first.y == last.y;
    bool projectLeft = capStyle == CapProjecting && !selfJoin;
    bool firstBeganInDash = false;
    bool somethingDrawn = false;
    bool endIsForeground = false;
    DashPosition position = InitialDashPosition(gc);
    LineFace firstFace;
    LineFace previousRight;
    for (int i = 1; i < count; ++i) {
        const xPoint a = absolute[static_cast<std::size_t>(i - 1)];
        const xPoint b = absolute[static_cast<std::size_t>(i)];
        if (a.x == b.x && a.y == b.y) continue;
        const bool lastSegment = EndsPolyline(absolute, i);
        const bool projectRight =
            lastSegment && capStyle == CapProjecting && (!selfJoin || !firstBeganInDash);
        const int previousIndex = position.index;
        LineFace leftFace;
        LineFace rightFace;
        DrawWideDashSegment(drawable, gc, sets, position.offset, position.index, a.x, a.y, b.x, b.y,
                            projectLeft, projectRight, &leftFace, &rightFace);
        const bool startIsForeground = !(previousIndex & 1);
        if (doubleDash || startIsForeground) {
            const std::uint32_t pixel = startIsForeground ? foreground : background;
            if (!somethingDrawn && selfJoin) {
                firstFace = leftFace;
                firstBeganInDash = startIsForeground;
            } else if (!somethingDrawn || (!doubleDash && !endIsForeground)) {
                if (capStyle == CapRound) {
                    DrawLineArc(drawable, gc, pixel, sets, &leftFace, nullptr, 0, 0, true);
                }
            } else {
                DrawLineJoin(drawable, gc, pixel, sets, leftFace, previousRight);
            }
        }
        previousRight = rightFace;
        endIsForeground = (position.index & 1) ^ (position.offset != 0);
        somethingDrawn = true;
        projectLeft = false;
    }
    if (somethingDrawn) {
        if (doubleDash || endIsForeground) {
            const std::uint32_t pixel = endIsForeground ? foreground : background;
            if (selfJoin && (doubleDash || firstBeganInDash)) {
                DrawLineJoin(drawable, gc, pixel, sets, firstFace, previousRight);
            } else if (capStyle == CapRound) {
                DrawLineArc(drawable, gc, pixel, sets, nullptr, &previousRight, 0, 0, true);
            }
        } else if (selfJoin && firstBeganInDash) {
            // The line ends in a gap: its start, which the join would have covered, is capped.
            if (capStyle == CapProjecting) {
                DrawProjectingCap(drawable, gc, foreground, sets, firstFace);
            } else if (capStyle == CapRound) {
                DrawLineArc(drawable, gc, foreground, sets, &firstFace, nullptr, 0, 0, true);
            }
        }
    } else if (doubleDash || !position.IsGap()) {
        // Every point coincides: drawn as the solid line draws it, in the dash's colour.
        const std::uint32_t pixel = position.IsGap() ? background : foreground;
        const bool project = capStyle == CapProjecting;
        LineFace leftFace;
        LineFace rightFace;
        DrawWideSegment(drawable, gc, pixel, sets, first.x, first.y, first.x, first.y, project,
                        project, &leftFace, &rightFace);
        if (capStyle == CapRound) {
            rightFace.dx = -1;
            DrawLineArc(drawable, gc, pixel, sets, &leftFace, nullptr, 0, 0, true);
            DrawLineArc(drawable, gc, pixel, sets, nullptr, &rightFace, 0, 0, true);
        }
    }
    if (sets) FlushLineSpanSets(drawable, gc, *sets);
}
