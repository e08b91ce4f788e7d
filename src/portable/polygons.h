#pragma once
// Polygon scan conversion: the FillPoly procedure, an integer convex fill that batches its
// spans across requests, an edge-table fill under either fill rule, a convex fill with
// fractional vertices for the wide arcs, and span sets, which let the wide-line and
// wide-arc code draw every pixel of several pieces exactly once.

#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The FillPoly slot: shape Complex, Nonconvex or Convex, CoordModeOrigin or Previous.
void FillPolygonDispatch(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                         const xPoint* points);

/// A vertex in drawable coordinates, which may lie beyond the 16-bit range.
struct PolygonPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

/// Points absolute, in drawable coordinates. False when its batch cannot be had.
bool FillConvexPolygon(DrawableHeader& drawable, GcRecord& gc,
                       std::span<const PolygonPoint> points);
/// The index of the first topmost point.
int PolygonYBounds(std::span<const PolygonPoint> points, int& ymin, int& ymax);
/// Any polygon under the GC's fill rule. False when its edge table cannot be had.
bool FillGeneralPolygon(DrawableHeader& drawable, GcRecord& gc,
                        std::span<const PolygonPoint> points);

/// A vertex with fractional coordinates.
struct SubpixelPoint {
    double x = 0;
    double y = 0;
};
/// A convex polygon with fractional vertices: the fraction offsets are added to the
/// vertices before conversion, the integer offsets to every span.
void FillSubpixelPolygon(DrawableHeader& drawable, GcRecord& gc, int count,
                         const SubpixelPoint* points, int xOffset, int yOffset,
                         double xFractionOffset, double yFractionOffset);
/// Vertices and row crossings FillSubpixelPolygon has looked at so far; for tests.
std::uint64_t SubpixelEdgesVisited();

/// The real cube root, negative numbers included.
double CubeRoot(double x);

template <class T>
using SpanVector = std::vector<T, HeapAllocator<T>>;

/// Spans in increasing rows, several on a row in any order.
struct SpanList {
    SpanVector<xPoint> points;
    SpanVector<std::int32_t> widths;
    int Count() const { return static_cast<int>(points.size()); }
};

/// Span lists whose union is drawn at the end with each pixel once.
struct SpanSet {
    std::vector<SpanList, HeapAllocator<SpanList>> lists;
    int ymin = 32767;   // the smallest first row of the lists
    int ymax = -32767;  // the largest last row
};

void InitSpanSet(SpanSet& set);
/// Adds the list (taking its spans); with `other`, removes the list's pixels from it. An
/// empty list, or one that cannot be added for lack of memory, is dropped.
void AppendSpanList(SpanSet& set, SpanSet* other, SpanList&& list);
/// Removes from every list of the set the pixels of `sub`.
void SubtractSpans(SpanSet& set, const SpanList& sub);
/// Draws the union of the lists in one sorted FillSpanList call and empties the set.
void FillUniqueSpanSet(DrawableHeader& drawable, GcRecord& gc, SpanSet& set);
/// Frees the lists' spans.
void DisposeSpanSet(SpanSet& set);
/// Frees the list array as well.
void FreeSpanSet(SpanSet& set);
