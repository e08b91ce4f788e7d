#pragma once
// The span batch that the convex polygon fill and the wide lines share: up to 1024 spans
// in scratch buffers 2 and 3, delivered through the GC's FillSpanList in one call. It
// belongs to one drawable, GC and pixel; spans for any other are drawn first.

#include <cstdint>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

constexpr int SpanBatchCapacity = 1024;

/// Makes the batch ready for spans of `pixel` on the drawable with the GC, drawing what it
/// holds for another; false when its buffers cannot be had.
bool BeginBatchedSpans(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel);
/// Adds the span from x to x + width - 1 on row y, given in any range: what lies outside
/// the 16-bit coordinates is cut off. A full batch is drawn first.
void AddBatchedSpan(std::int64_t x, std::int64_t y, std::int64_t width);
/// The end of one shape: the batch is drawn and released unless continueSpanBatch keeps it
/// for the next request.
void EndBatchedSpans();
/// Whether spans are held, and for what; for tests.
bool SpansAreHeldFor(const DrawableHeader& drawable, const GcRecord& gc);

/// Narrows a span computed in wide integers to the protocol's fields; false when nothing
/// of it is left.
bool NarrowSpan(std::int64_t x, std::int64_t y, std::int64_t width, xPoint& point,
                std::int32_t& narrowWidth);

/// Draws spans through the GC's FillSpanList with the GC's foreground set to `pixel` for
/// the call when it differs.
void FillSpansInPixel(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, int count,
                      const xPoint* points, const std::int32_t* widths, bool sorted);
