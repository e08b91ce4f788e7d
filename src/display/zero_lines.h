#pragma once
// Zero-width solid-fill lines, segments and points drawn by GDI. Every line is clipped
// against each box of the composite clip here, with end points chosen so that the pixels
// left are those of the unclipped line, and goes to the line batches as two-point lines,
// or, for a request of many runs in one colour, to a one-bit mask (display/line_mask.h).
// Dashed lines walk the dash list, or use a dotted pen for the default dashes.

#include <cstdint>

#include "base/region.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

// The GC slots.
void GdiPolySegmentSolid(DrawableHeader& drawable, GcRecord& gc, int count,
                         const xSegment* segments);
void GdiPolySegmentDashed(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xSegment* segments);
void GdiPolyLineSolid(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                      const xPoint* points);
void GdiPolyLineDashed(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                       const xPoint* points);
void GdiPolyPoint(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                  const xPoint* points);

/// A line's geometry from its unclipped start, drawable-absolute.
struct LineSteps {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int64_t adx = 0;
    std::int64_t ady = 0;
    int sx = 0;
    int sy = 0;
    bool yMajor = true;  // also for 45 degrees and no length
};
LineSteps StepsOf(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

struct LinePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
/// Which ends ClipLineToBox moved: the outcodes they had.
struct ClippedEnds {
    int start = 0;
    int end = 0;
};
/// Cohen-Sutherland against the box with exact intercepts measured from the unclipped
/// start, so that the ends land on pixels of the whole line. False when nothing is left.
bool ClipLineToBox(const Box& box, const LineSteps& line, LinePoint& p1, LinePoint& p2,
                   ClippedEnds& clipped);
