#pragma once
// The pixels of one request's thin lines gathered as a one-bit mask over their bounding box,
// then drawn with two of GDI's quickest blits a band: an and pass and an xor pass, which
// perform the GC's function with one pixel where the mask is set. GDI draws each run of a
// slanted line as a polyline of its own; the mask costs a bit a pixel and a blit a band.
//
// Lines drawn one by one light a pixel where two of them cross twice. The mask stands for
// them only where that is the same as lighting it once (the function with the pixel is
// idempotent: bits are ORed in) or as not lighting it at all (an involution: bits are
// XORed in); elsewhere, and on a palette device, the caller draws with pens.

#include <cstdint>
#include <limits>
#include <optional>

#include "base/region.h"
#include "display/draw_support.h"
#include "display/zero_lines.h"

#include <X11/Xwindows.h>

struct DrawableHeader;
struct GcRecord;

/// What a request's lines cover: a box (drawable-absolute, inside the clip) that holds every
/// pixel that they light, and how many runs of pixels their slanted lines have at most.
struct LineCover {
    Box bounds{0, 0, 0, 0};
    std::int64_t runs = 0;
};

/// Lines of fewer runs go to the pens: the mask's bitmap and blits cost more than their
/// polylines.
constexpr std::int64_t MaskMinimumRuns = 64;
/// A polyline of the pens costs about as much as blitting this many pixels of the mask: lines
/// of fewer runs than their box holds such areas go to the pens too.
constexpr std::int64_t MaskPixelsPerRun = 128;

class LineMask {
public:
    /// Ready when the mask can stand for drawing every run with `pixel` under the GC's
    /// function and plane mask, and is worth it.
    LineMask(HDC hdc, DrawableHeader& drawable, const GcRecord& gc, std::uint32_t pixel,
             const LineCover& cover);
    /// Draws what was gathered.
    ~LineMask();
    LineMask(const LineMask&) = delete;
    LineMask& operator=(const LineMask&) = delete;
    explicit operator bool() const { return ready_; }

    /// The pixels from (x1, y1) up to (x2, y2), not including it, along one axis: x1 == x2
    /// with y1 < y2, or y1 == y2 with x1 < x2. Pixels outside the bounds are left out.
    void AddRun(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    /// The pixels of the line at major distances [first, end) from its start, pixel by
    /// pixel; false, with nothing added, unless they all lie inside both the box and the
    /// bounds.
    bool AddLine(const LineSteps& line, std::int64_t first, std::int64_t end, const Box& box);

private:
    /// The columns of a band of rows that hold set bits; empty while first > last.
    struct BandExtent {
        std::int32_t first = std::numeric_limits<std::int32_t>::max();
        std::int32_t last = -1;
    };

    void Mark(std::int32_t row, std::int32_t from, std::int32_t to);
    void Widen(std::int32_t band, std::int32_t from, std::int32_t to);
    template <bool Toggles>
    void Walk(const LineSteps& line, std::int64_t first, std::int64_t end);
    void BlitBands(HDC source, DWORD rop) const;
    void Draw();

    HDC hdc_;
    DrawableHeader& drawable_;
    Box bounds_{};
    std::uint32_t and_ = 0;
    std::uint32_t xor_ = 0;
    bool ready_ = false;
    bool toggles_ = false;  // XOR the bits in: a pixel lit twice is left as it was
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t rowBytes_ = 0;
    HeapVector<std::uint8_t> rows_;
    HeapVector<BandExtent> bands_;
    std::optional<TemporaryBitmap> bitmap_;  // had before any line is taken
};
