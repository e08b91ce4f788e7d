#pragma once
// Zero-width lines for the GCs whose fill the display layer does not draw as a pen: each
// segment becomes one-pixel spans for the GC's FillSpanList, and segments become two-point
// polylines of the GC's own PolyLine.

#include <cstdint>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The PolyLine slot of solid zero-width lines with a tiled or stippled fill.
void PolyLineZeroWidth(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                       const xPoint* points);
/// Every segment as the GC's PolyLine draws a two-point polyline, caps included.
void PolySegmentAsLines(DrawableHeader& drawable, GcRecord& gc, int count,
                        const xSegment* segments);

/// A PolyPoint or PolyLine point in absolute request coordinates. CoordModePrevious adds
/// the previous point in the protocol's 16 bits, where request coordinates live.
inline xPoint AbsoluteRequestPoint(xPoint previous, xPoint point, int mode, bool first) {
    if (first || mode != 1) return point;
    return {static_cast<std::int16_t>(previous.x + point.x),
            static_cast<std::int16_t>(previous.y + point.y)};
}
