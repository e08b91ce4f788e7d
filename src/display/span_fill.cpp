// Span fills: the spans are clipped to the composite clip and each piece is filled as a
// box one row high by the box fill of the GC's fill style.
#include <algorithm>

#include "core/gc.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/rect_fill.h"
#include "display/span_fill.h"

namespace {

/// Clips the spans and hands the pieces as boxes to the fill; nothing is drawn when the
/// room for the pieces cannot be had.
void ClipAndFillSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                      const std::int32_t* widths, bool sorted, BoxFill fill) {
    if (count <= 0) return;
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    const std::optional<std::int32_t> room = MaxClippedSpans(clip, count);
    if (!room) return;
    HeapVector<xPoint> inPoints;
    HeapVector<std::int32_t> inWidths;
    HeapVector<xPoint> outPoints;
    HeapVector<std::int32_t> outWidths;
    const auto n = static_cast<std::uint64_t>(count);
    if (!TryResize(inPoints, n) || !TryResize(inWidths, n) ||
        !TryResize(outPoints, static_cast<std::uint64_t>(*room)) ||
        !TryResize(outWidths, static_cast<std::uint64_t>(*room))) {
        return;
    }
    std::copy_n(points, count, inPoints.begin());
    std::copy_n(widths, count, inWidths.begin());
    const int clipped = ClipSpansToRegion(clip, inPoints, inWidths, outPoints, outWidths, sorted);
    HeapVector<Box> boxes;
    try {
        boxes.reserve(static_cast<std::size_t>(clipped));
    } catch (const std::bad_alloc&) {
        return;
    }
    for (int i = 0; i < clipped; ++i) {
        const xPoint& start = outPoints[static_cast<std::size_t>(i)];
        const std::int32_t width = outWidths[static_cast<std::size_t>(i)];
        if (width <= 0) continue;
        boxes.push_back(Box{start.x, start.y, static_cast<std::int16_t>(start.x + width),
                            static_cast<std::int16_t>(start.y + 1)});
    }
    if (!boxes.empty()) fill(drawable, gc, boxes);
}

}  // namespace

void GdiFillSpanListSolid(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                          const std::int32_t* widths, bool sorted) {
    ClipAndFillSpans(drawable, gc, count, points, widths, sorted, FillBoxesSolid);
}

void GdiFillSpanListTiled(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                          const std::int32_t* widths, bool sorted) {
    ClipAndFillSpans(drawable, gc, count, points, widths, sorted, FillBoxesTiled);
}

void GdiFillSpanListStippled(DrawableHeader& drawable, GcRecord& gc, int count,
                             const xPoint* points, const std::int32_t* widths, bool sorted) {
    ClipAndFillSpans(drawable, gc, count, points, widths, sorted, FillBoxesStippled);
}

void GdiFillSpanListOpaqueStippled(DrawableHeader& drawable, GcRecord& gc, int count,
                                   const xPoint* points, const std::int32_t* widths, bool sorted) {
    ClipAndFillSpans(drawable, gc, count, points, widths, sorted, FillBoxesOpaqueStippled);
}

void FillPixelRow(std::uint32_t pixel, int depth, std::span<std::uint8_t> row) {
    switch (depth) {
    case 1:
        std::fill(row.begin(), row.end(), (pixel & 1) ? 0xFF : 0x00);
        break;
    case 4:
        std::fill(row.begin(), row.end(), static_cast<std::uint8_t>((pixel & 0xF) * 0x11));
        break;
    case 8:
        std::fill(row.begin(), row.end(), static_cast<std::uint8_t>(pixel));
        break;
    case 24:
        // A 24-bit DIB pixel is blue, green, red: the value's bytes from the top down.
        for (std::size_t i = 0; i + 3 <= row.size(); i += 3) {
            row[i] = static_cast<std::uint8_t>(pixel >> 16);
            row[i + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[i + 2] = static_cast<std::uint8_t>(pixel);
        }
        break;
    default:
        break;
    }
}
