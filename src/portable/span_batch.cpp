#include <algorithm>
#include <array>

#include "core/drawing.h"
#include "core/gc.h"
#include "core/host/held_spans.h"
#include "portable/screen_init.h"
#include "portable/span_batch.h"

namespace {

constexpr int PointSlot = 2;
constexpr int WidthSlot = 3;

struct SpanBatch {
    DrawableHeader* drawable = nullptr;
    GcRecord* gc = nullptr;
    std::uint32_t pixel = 0;
    xPoint* points = nullptr;
    std::int32_t* widths = nullptr;
    int count = 0;
    /// Spans of several shapes need not come in increasing rows.
    bool sorted = true;
    std::int16_t lastRow = INT16_MIN;
};

SpanBatch batch;

void DeliverBatch() {
    if (batch.count > 0 && batch.gc && batch.drawable) {
        FillSpansInPixel(*batch.drawable, *batch.gc, batch.pixel, batch.count, batch.points,
                         batch.widths, batch.sorted);
    }
    batch.count = 0;
    batch.sorted = true;
    batch.lastRow = INT16_MIN;
}

void ReleaseBatch() {
    if (batch.points) FreeScratchBuffer(batch.points);
    if (batch.widths) FreeScratchBuffer(batch.widths);
    batch = SpanBatch{};
}

}  // namespace

void FillSpansInPixel(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, int count,
                      const xPoint* points, const std::int32_t* widths, bool sorted) {
    if (count <= 0) return;
    const std::uint32_t foreground = gc.foreground;
    const bool change = foreground != pixel;
    if (change) {
        const std::array<std::uintptr_t, 1> value{pixel};
        ChangeGcAttributes(gc, GcForegroundBit, value);
        PrepareGcForDrawable(drawable, gc);
    }
    if (gc.ops && gc.ops->FillSpanList) {
        gc.ops->FillSpanList(drawable, gc, count, points, widths, sorted);
    }
    if (change) {
        const std::array<std::uintptr_t, 1> value{foreground};
        ChangeGcAttributes(gc, GcForegroundBit, value);
        PrepareGcForDrawable(drawable, gc);
    }
}

bool NarrowSpan(std::int64_t x, std::int64_t y, std::int64_t width, xPoint& point,
                std::int32_t& narrowWidth) {
    if (y < INT16_MIN || y > INT16_MAX || width <= 0) return false;
    // Drawables end before 32767: the end is exclusive and must stay in range.
    const std::int64_t left = std::max<std::int64_t>(x, INT16_MIN);
    const std::int64_t right = std::min<std::int64_t>(x + width, INT16_MAX);
    if (right <= left) return false;
    point = {static_cast<std::int16_t>(left), static_cast<std::int16_t>(y)};
    narrowWidth = static_cast<std::int32_t>(right - left);
    return true;
}

bool BeginBatchedSpans(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel) {
    if (batch.points && (batch.drawable != &drawable || batch.gc != &gc || batch.pixel != pixel)) {
        FlushHeldSpans();
    }
    if (!batch.points) {
        constexpr std::size_t bytes = SpanBatchCapacity * 4;
        auto* points = static_cast<xPoint*>(AllocScratchBuffer(bytes, PointSlot));
        auto* widths = static_cast<std::int32_t*>(AllocScratchBuffer(bytes, WidthSlot));
        if (!points || !widths) {
            if (points) FreeScratchBuffer(points);
            if (widths) FreeScratchBuffer(widths);
            return false;
        }
        batch.points = points;
        batch.widths = widths;
    }
    batch.drawable = &drawable;
    batch.gc = &gc;
    batch.pixel = pixel;
    return true;
}

void AddBatchedSpan(std::int64_t x, std::int64_t y, std::int64_t width) {
    if (!batch.points) return;
    xPoint point{};
    std::int32_t narrowWidth = 0;
    if (!NarrowSpan(x, y, width, point, narrowWidth)) return;
    if (batch.count == SpanBatchCapacity) DeliverBatch();
    if (point.y < batch.lastRow) batch.sorted = false;
    batch.lastRow = point.y;
    batch.points[batch.count] = point;
    batch.widths[batch.count] = narrowWidth;
    ++batch.count;
}

void EndBatchedSpans() {
    if (!continueSpanBatch) FlushHeldSpans();
}

void FlushHeldSpans() {
    if (!batch.points) return;
    DeliverBatch();
    ReleaseBatch();
}

bool SpansAreHeldFor(const DrawableHeader& drawable, const GcRecord& gc) {
    return batch.points && batch.count > 0 && batch.drawable == &drawable && batch.gc == &gc;
}
