// Span fills: the spans are clipped to the composite clip and each piece is filled as a
// box one row high by the box fill of the GC's fill style.
#include <algorithm>
#include <array>

#include "core/gc.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/rect_fill.h"
#include "display/span_fill.h"

namespace {

constexpr std::size_t StackSpans = 1000;

/// Room for spans: on the stack up to 1000, else on the heap.
template <class T>
class SpanBuffer {
public:
    bool Reserve(std::uint64_t count) {
        if (count <= StackSpans) {
            data_ = {stack_.data(), static_cast<std::size_t>(count)};
            return true;
        }
        if (!TryResize(heap_, count)) return false;
        data_ = heap_;
        return true;
    }
    std::span<T> get() const { return data_; }

private:
    std::array<T, StackSpans> stack_;
    HeapVector<T> heap_;
    std::span<T> data_;
};

/// Clips the spans and hands the pieces as boxes to the fill; nothing is drawn when the
/// room for the pieces cannot be had.
void ClipAndFillSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                      const std::int32_t* widths, bool sorted, BoxFill fill) {
    if (count <= 0) return;
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    const std::optional<std::int32_t> room = MaxClippedSpans(clip, count);
    if (!room) return;
    SpanBuffer<xPoint> inPoints;
    SpanBuffer<std::int32_t> inWidths;
    SpanBuffer<xPoint> outPoints;
    SpanBuffer<std::int32_t> outWidths;
    SpanBuffer<Box> boxes;
    const auto n = static_cast<std::uint64_t>(count);
    const auto pieces = static_cast<std::uint64_t>(*room);
    if (!inPoints.Reserve(n) || !inWidths.Reserve(n) || !outPoints.Reserve(pieces) ||
        !outWidths.Reserve(pieces) || !boxes.Reserve(pieces)) {
        return;
    }
    // The clip sorts unsorted spans in place: it works on a copy.
    std::copy_n(points, count, inPoints.get().begin());
    std::copy_n(widths, count, inWidths.get().begin());
    const int clipped = ClipSpansToRegion(clip, inPoints.get(), inWidths.get(), outPoints.get(),
                                          outWidths.get(), sorted);
    std::size_t used = 0;
    for (int i = 0; i < clipped; ++i) {
        const xPoint& start = outPoints.get()[static_cast<std::size_t>(i)];
        const std::int32_t width = outWidths.get()[static_cast<std::size_t>(i)];
        if (width <= 0) continue;
        boxes.get()[used++] = Box{start.x, start.y, static_cast<std::int16_t>(start.x + width),
                                  static_cast<std::int16_t>(start.y + 1)};
    }
    if (used > 0) fill(drawable, gc, boxes.get().first(used));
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
