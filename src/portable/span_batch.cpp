#include <algorithm>
#include <array>

#include "core/drawing.h"
#include "core/gc.h"
#include "core/host/held_spans.h"
#include "portable/span_batch.h"

namespace {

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
    /// Whether a span may join one it meets on its row: where drawing a pixel twice
    /// changes nothing.
    bool joins = false;
};

SpanBatch batch;
int batchHolds = 0;
// The batch's own room: held across requests, it may not share a scratch buffer that
// text or the span fills borrow meanwhile.
std::array<xPoint, SpanBatchCapacity> batchPoints;
std::array<std::int32_t, SpanBatchCapacity> batchWidths;
// The latest span of each row in the batch, plus one (0 for none): the caps of a run of
// dashes, or discs that overlap, then reach the display as one span a row, however many
// of them a wide line draws over the drawable.
std::array<std::int32_t, std::size_t{1} << 16> batchRowSpans{};

std::int32_t& RowSpan(std::int16_t row) {
    return batchRowSpans[static_cast<std::size_t>(std::int32_t{row} - INT16_MIN)];
}

void DeliverBatch() {
    if (batch.count > 0 && batch.gc && batch.drawable) {
        FillSpansInPixel(*batch.drawable, *batch.gc, batch.pixel, batch.count, batch.points,
                         batch.widths, batch.sorted);
    }
    for (int i = 0; i < batch.count; ++i) RowSpan(batch.points[i].y) = 0;
    batch.count = 0;
    batch.sorted = true;
    batch.lastRow = INT16_MIN;
}

void ReleaseBatch() {
    batch = SpanBatch{};
}

void SetGcForeground(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel) {
    const std::array<std::uintptr_t, 1> value{pixel};
    ChangeGcAttributes(gc, GcForegroundBit, value);
    PrepareGcForDrawable(drawable, gc);
}

}  // namespace

ForegroundScope::ForegroundScope(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel)
    : drawable_(drawable), gc_(gc), saved_(gc.foreground), changed_(pixel != gc.foreground) {
    if (changed_) SetGcForeground(drawable_, gc_, pixel);
}

ForegroundScope::~ForegroundScope() {
    if (changed_) SetGcForeground(drawable_, gc_, saved_);
}

void FillSpansInPixel(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, int count,
                      const xPoint* points, const std::int32_t* widths, bool sorted) {
    if (count <= 0) return;
    const ForegroundScope colour(drawable, gc, pixel);
    if (gc.ops && gc.ops->FillSpanList) {
        gc.ops->FillSpanList(drawable, gc, count, points, widths, sorted);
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
        batch.points = batchPoints.data();
        batch.widths = batchWidths.data();
    }
    batch.drawable = &drawable;
    batch.gc = &gc;
    batch.pixel = pixel;
    const int op = gc.function;
    batch.joins = !((op & 0xC) == 0x8 || (op & 0x3) == 0x2);
    return true;
}

void AddBatchedSpan(std::int64_t x, std::int64_t y, std::int64_t width) {
    if (!batch.points) return;
    xPoint point{};
    std::int32_t narrowWidth = 0;
    if (!NarrowSpan(x, y, width, point, narrowWidth)) return;
    if (batch.joins) {
        if (const std::int32_t held = RowSpan(point.y)) {
            xPoint& start = batch.points[held - 1];
            std::int32_t& heldWidth = batch.widths[held - 1];
            const std::int32_t end = start.x + heldWidth;
            if (point.x <= end && start.x <= point.x + narrowWidth) {
                const std::int32_t from = std::min<std::int32_t>(start.x, point.x);
                heldWidth = std::max(end, point.x + narrowWidth) - from;
                start.x = static_cast<std::int16_t>(from);
                return;
            }
        }
    }
    if (batch.count == SpanBatchCapacity) DeliverBatch();
    if (point.y < batch.lastRow) batch.sorted = false;
    batch.lastRow = point.y;
    batch.points[batch.count] = point;
    batch.widths[batch.count] = narrowWidth;
    ++batch.count;
    RowSpan(point.y) = batch.count;
}

void EndBatchedSpans() {
    if (batchHolds == 0 && !continueSpanBatch) FlushHeldSpans();
}

SpanBatchHold::SpanBatchHold() {
    ++batchHolds;
}

SpanBatchHold::~SpanBatchHold() {
    if (--batchHolds == 0) EndBatchedSpans();
}

void FlushHeldSpans() {
    if (!batch.points) return;
    DeliverBatch();
    ReleaseBatch();
}

bool SpansAreHeldFor(const DrawableHeader& drawable, const GcRecord& gc) {
    return batch.points && batch.count > 0 && batch.drawable == &drawable && batch.gc == &gc;
}
