#pragma once
// Wide lines as a union of convex polygons: one quadrilateral per segment (a rectangle when
// it is axis-parallel), a polygon or a clipped disc per join, and a disc or a projection at
// each free end. The polygons are scan-converted by edge stepping into the shared span
// batch, or into span sets where a pixel must not be drawn twice.

#include <cstdint>

#include "portable/polygons.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// One end of a segment.
struct LineFace {
    double xa = 0;  // from the end point to the corner on the line's left side
    double ya = 0;
    int dx = 0;  // the direction away from this end along the segment
    int dy = 0;
    int x = 0;  // the end point
    int y = 0;
    double k = 0;  // xa dy - ya dx: the constant of the line along the segment's side
};

/// A polygon edge stepped a row at a time: x advances by stepx, and by signdx more
/// whenever the error term, which adds the remainder dx per row, becomes positive.
struct PolygonEdge {
    std::int64_t height = 0;  // rows the edge is active
    std::int64_t x = 0;       // its column on its first row
    std::int64_t stepx = 0;
    std::int64_t signdx = 0;
    std::int64_t e = 0;
    std::int64_t dy = 0;
    std::int64_t dx = 0;  // the remainder of the slope, below dy
};

/// A vertex relative to an integer origin, and the line that leaves it: the points
/// (x, y) with x dy - y dx = k.
struct PolygonVertex {
    double x = 0;
    double y = 0;
};
struct PolygonSlope {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    double k = 0;
};

/// The span sets of a line whose pieces overlap and whose raster operation must not meet
/// a pixel twice: the foreground's and, for LineDoubleDash, the background's.
struct LineSpanSets {
    SpanSet foreground;
    SpanSet background;
    bool doubleDash = false;
};

/// The PolyLine slot of solid lines wider than 0.
void PolyLineWide(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                  const xPoint* points);

/// A polyline's points in absolute request coordinates, as the thin lines make them; false,
/// with the failure noted, when there is no room for them.
bool AbsolutePolylinePoints(int mode, int count, const xPoint* points,
                            SpanVector<xPoint>& absolute);
/// Whether every point after the i-th is the same point: the segment to it is the last.
bool EndsPolyline(const SpanVector<xPoint>& absolute, int i);
/// Span sets when the line needs them (the raster operation is not idempotent and its
/// pieces overlap), else none.
LineSpanSets* SetupLineSpanSets(const GcRecord& gc, LineSpanSets& sets, int count);
/// Draws each set once, the background's in the background pixel, and frees them.
void FlushLineSpanSets(DrawableHeader& drawable, GcRecord& gc, LineSpanSets& sets);

void FillEdgePolygon(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                     LineSpanSets* sets, std::int64_t y, std::int64_t height,
                     const PolygonEdge* left, const PolygonEdge* right, int leftCount,
                     int rightCount);
/// The edge of the line x dy - y dx = k through rows from ceiling(y0), relative to the
/// origin (xi, yi); a left edge takes the first pixel centre at or right of the line, a
/// right one the last left of it. Answers the first row.
std::int64_t BuildPolygonEdge(double x0, double y0, double k, std::int64_t dx, std::int64_t dy,
                              int xi, int yi, bool left, PolygonEdge& edge);
/// The left and right edges of a convex polygon (at most `count` each); answers the top
/// row and sets the height.
std::int64_t BuildPolygonEdges(const PolygonVertex* vertices, const PolygonSlope* slopes, int count,
                               int xi, int yi, PolygonEdge* left, PolygonEdge* right,
                               int& leftCount, int& rightCount, std::int64_t& height);

void DrawWideSegment(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                     LineSpanSets* sets, int x1, int y1, int x2, int y2, bool projectLeft,
                     bool projectRight, LineFace* leftFace, LineFace* rightFace);
/// The join at a shared point: `left` is the start face of the following segment,
/// `right` the end face of the preceding one.
void DrawLineJoin(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                  LineFace left, LineFace right);
/// A disc of the line's width, clipped by the faces given; at a face's end point when
/// `integerCentre` is set.
void DrawLineArc(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                 const LineFace* left, const LineFace* right, double xorg, double yorg,
                 bool integerCentre);
/// Rows of discs that DrawLineArc has stepped so far; for tests.
std::uint64_t DiscRowsDrawn();
void DrawLinePoint(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                   int x, int y);
void FillLineRectangle(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height);
/// A convex polygon of vertices with integer slopes, relative to (xi, yi).
void FillSlopedPolygon(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, const PolygonVertex* vertices,
                       const PolygonSlope* slopes, int count, int xi, int yi);

/// The PolyLine slot of dashed lines wider than 0, and of thin dashed lines whose fill is
/// not solid (drawn one pixel wide).
void PolyLineWideDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                        const xPoint* points);
/// A thin dashed line of a fill other than solid: the dashed line one pixel wide.
void PolyLineZeroWidthDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                             const xPoint* points);
/// One segment cut into dashes from the dash position, which it advances.
void DrawWideDashSegment(DrawableHeader& drawable, GcRecord& gc, LineSpanSets* sets,
                         int& dashOffset, int& dashIndex, int x1, int y1, int x2, int y2,
                         bool projectLeft, bool projectRight, LineFace* leftFace,
                         LineFace* rightFace);
/// Half a line width beyond a segment's start face, away from the segment.
void DrawProjectingCap(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, const LineFace& face);
