#pragma once
// The span batch that the convex polygon fill and the wide lines share: up to 1024 spans
// in static arrays of its own, delivered through the GC's FillSpanList in one call. It
// belongs to one drawable, GC and pixel; spans for any other are drawn first.

#include <cstdint>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

constexpr int SpanBatchCapacity = 1024;

/// Makes the batch ready for spans of `pixel` on the drawable with the GC, drawing what it
/// holds for another. Its room is static: the answer is always true.
bool BeginBatchedSpans(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel);
/// Adds the span from x to x + width - 1 on row y, given in any range: what lies outside
/// the 16-bit coordinates is cut off. A full batch is drawn first.
void AddBatchedSpan(std::int64_t x, std::int64_t y, std::int64_t width);
/// The end of one shape: the batch is drawn and released unless continueSpanBatch keeps it
/// for the next request.
void EndBatchedSpans();
/// Keeps EndBatchedSpans from drawing for the life of the scope, so that the pieces of
/// one line go out together; the last scope to end ends the batch.
class SpanBatchHold {
public:
    SpanBatchHold();
    ~SpanBatchHold();
    SpanBatchHold(const SpanBatchHold&) = delete;
    SpanBatchHold& operator=(const SpanBatchHold&) = delete;
};

/// Whether spans are held, and for what; for tests.
bool SpansAreHeldFor(const DrawableHeader& drawable, const GcRecord& gc);

/// Narrows a span computed in wide integers to the protocol's fields; false when nothing
/// of it is left.
bool NarrowSpan(std::int64_t x, std::int64_t y, std::int64_t width, xPoint& point,
                std::int32_t& narrowWidth);

/// Gives the GC the foreground `pixel`, validated for the drawable, for the life of the
/// scope, and its own back at the end; nothing changes when the two are the same.
class ForegroundScope {
public:
    ForegroundScope(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel);
    ~ForegroundScope();
    ForegroundScope(const ForegroundScope&) = delete;
    ForegroundScope& operator=(const ForegroundScope&) = delete;

private:
    DrawableHeader& drawable_;
    GcRecord& gc_;
    std::uint32_t saved_;
    bool changed_;
};

/// Draws spans through the GC's FillSpanList with the GC's foreground set to `pixel` for
/// the call when it differs.
void FillSpansInPixel(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, int count,
                      const xPoint* points, const std::int32_t* widths, bool sorted);
