// A wide mitered outline is four filled bands; any other is four segments drawn without
// their last points, so that each corner belongs to exactly one side.
#include <algorithm>
#include <array>
#include <vector>

#include "base/heap.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "portable/rectangle_outline.h"

#include <X11/X.h>

namespace {

template <class T>
using HeapList = std::vector<T, HeapAllocator<T>>;

// Values outside the range saturate instead of wrapping round: 40000 becomes 32767, where a plain
// cast to 16 bits would give -25536.
std::int16_t ClampCoordinate(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

std::uint16_t ClampSize(std::int64_t value) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, UINT16_MAX));
}

// The arguments are 64-bit so that sums such as x - o1 or width + o2 arrive exact and are narrowed
// once, here. A width of 65535 plus a line width of 5 gives 65535, not 4.
xRectangle Band(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return {ClampCoordinate(x), ClampCoordinate(y), ClampSize(width), ClampSize(height)};
}

// The caller has already checked that PolyLine and PolyFillRectangle exist and that count is
// positive. Bands are collected for all rectangles and filled in one call at the end.
void FillMiteredOutlines(DrawableHeader& drawable, GcRecord& gc, int count,
                         const xRectangle* rectangles) {
    // The line reaches o1 pixels before the ideal edge and o3 from it onwards, so an odd width
    // puts its extra pixel inside at the top and left: width 5 gives o1 = 2 and o3 = 3.
    const int o1 = gc.lineWidth >> 1;
    const int o2 = gc.lineWidth;
    const int o3 = o2 - o1;
    HeapList<xRectangle> bands;
    try {
        // Four bands are the most a rectangle needs, so no push_back below has to allocate and a
        // lack of memory shows up before anything is drawn.
        bands.reserve(4 * static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return NoteDrawingAllocFailure();
    }
    for (int i = 0; i < count; ++i) {
        const std::int64_t x = rectangles[i].x;
        const std::int64_t y = rectangles[i].y;
        const std::int64_t width = rectangles[i].width;
        const std::int64_t height = rectangles[i].height;
        // A rectangle without extent is handed to PolyLine as a line between two equal points,
        // drawn at once and thus ahead of the collected bands.
        if (width == 0 && height == 0) {
            const xPoint point{rectangles[i].x, rectangles[i].y};
            const std::array<xPoint, 2> twice{point, point};
            gc.ops->PolyLine(drawable, gc, CoordModeOrigin, 2, twice.data());
        } else if (height < o2 || width < o1) {
            // The hole has closed, so one band covers the outline. With both sizes nonzero it is
            // the whole outer box; with one of them zero it is a plain line, widened across its
            // direction but not lengthened at its ends.
            bands.push_back(Band(height == 0 ? x : x - o1, width == 0 ? y : y - o1,
                                 height == 0 ? width : width + o2,
                                 width == 0 ? height : height + o2));
        } else {
            // For a 20 by 20 rectangle at (10, 10) and line width 5, the top band covers rows 8 to
            // 12, the sides rows 13 to 27 and the bottom rows 28 to 32, so the sides meet the
            // other two without sharing a row.
            bands.push_back(Band(x - o1, y - o1, width + o2, o2));
            bands.push_back(Band(x - o1, y + o3, o2, height - o2));
            bands.push_back(Band(x + width - o1, y + o3, o2, height - o2));
            bands.push_back(Band(x - o1, y + height - o1, width + o2, o2));
        }
    }
    if (!bands.empty()) {
        gc.ops->PolyFillRectangle(drawable, gc, static_cast<int>(bands.size()), bands.data());
    }
}

void DrawOutlinesAsSegments(DrawableHeader& drawable, GcRecord& gc, int count,
                            const xRectangle* rectangles) {
    HeapList<xSegment> segments;
    try {
        segments.reserve(4 * static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return NoteDrawingAllocFailure();
    }
    for (int i = 0; i < count; ++i) {
        const std::int16_t x = rectangles[i].x;
        const std::int16_t y = rectangles[i].y;
        const std::int16_t right = ClampCoordinate(std::int64_t{x} + rectangles[i].width);
        const std::int16_t bottom = ClampCoordinate(std::int64_t{y} + rectangles[i].height);
        // The segments run head to tail round the rectangle. The corner that one omits as its last
        // point is the first point of the next, so reversing a single segment would lose one
        // corner and draw another twice.
        segments.push_back({x, y, right, y});
        segments.push_back({right, y, right, bottom});
        segments.push_back({right, bottom, x, bottom});
        segments.push_back({x, bottom, x, y});
    }
    // Directly in the record: not a change the GC is told of.
    const std::uint32_t cap = gc.style.capStyle;
    // The cap style is changed only for the duration of the call and put back afterwards, since
    // the record belongs to the caller.
    gc.style.capStyle = CapNotLast;
    gc.ops->PolySegment(drawable, gc, static_cast<int>(segments.size()), segments.data());
    gc.style.capStyle = cap;
}

}  // namespace

// Line width 0, dashes and joins other than miter all take the segment path.
void PolyRectangleOutlines(DrawableHeader& drawable, GcRecord& gc, int count,
                           const xRectangle* rectangles) {
    if (count <= 0 || !gc.ops) return;
    if (gc.style.lineStyle == LineSolid && gc.style.joinStyle == JoinMiter && gc.lineWidth > 0) {
        if (gc.ops->PolyFillRectangle && gc.ops->PolyLine) {
            FillMiteredOutlines(drawable, gc, count, rectangles);
        }
        // A wide mitered outline whose slots are missing draws nothing; it does not fall back to
        // segments.
        return;
    }
    if (gc.ops->PolySegment) DrawOutlinesAsSegments(drawable, gc, count, rectangles);
}
