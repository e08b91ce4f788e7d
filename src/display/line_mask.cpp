// The one-bit mask of a request's thin lines. Its rows are those of a monochrome bitmap (top
// down, padded to 16 bits, the leftmost pixel in the high bit), so that they reach the bitmap
// as they are; a DIB would be converted colour by colour.
#include <algorithm>

#include "core/gc.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/line_mask.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"

namespace {

/// Rows of a band, each band blitted on its own over the columns that it lights: a line
/// across a wide box costs the strip around it, not the box.
constexpr std::int32_t BandRows = 32;
/// A larger bitmap is left to the pens: its bits, handed to GDI whole, would cost more than
/// the lines.
constexpr std::uint64_t MaxMaskBytes = 4 << 20;

/// D AND NOT S: one-bit bitmaps take a one-bit source as it is.
constexpr DWORD ClearWhereSourceSet = 0x00220326;

/// The mask's bitmap is a power of two wide and tall, at least 64: requests of like size
/// then meet the bitmap of the last in the recycled temporaries.
std::int32_t BitmapSide(std::int32_t length) {
    std::int32_t side = 64;
    while (side < length) side *= 2;
    return side;
}

std::uint32_t DepthBits(int depth) {
    return depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
}

}  // namespace

LineMask::LineMask(HDC hdc, DrawableHeader& drawable, const GcRecord& gc, std::uint32_t pixel,
                   const LineCover& cover)
    : hdc_(hdc), drawable_(drawable), bounds_(cover.bounds) {
    const Box& bounds = cover.bounds;
    const std::int64_t area = std::int64_t{bounds.x2 - bounds.x1} * (bounds.y2 - bounds.y1);
    if (isPaletteDevice || bounds.x1 >= bounds.x2 || bounds.y1 >= bounds.y2 ||
        cover.runs < MaskMinimumRuns || cover.runs * MaskPixelsPerRun < area) {
        return;
    }
    const std::uint32_t depthBits = DepthBits(drawable.depth);
    ReduceRasterOp(gc.function, pixel, gc.planeMask, and_, xor_);
    and_ &= depthBits;
    xor_ &= depthBits;
    // Lit twice a pixel becomes (D & a) ^ (x & ~a), once (D & a) ^ x: the same when x & a is
    // 0, and D itself when a is all ones. Any other pair is left to the pens.
    if ((and_ & xor_) != 0) {
        if (and_ != depthBits) return;
        toggles_ = true;
    }
    width_ = bounds.x2 - bounds.x1;
    height_ = bounds.y2 - bounds.y1;
    rowBytes_ = static_cast<std::size_t>(BitmapSide(width_) / 8);
    const std::uint64_t bytes = std::uint64_t{rowBytes_} * static_cast<std::uint64_t>(height_);
    if (std::uint64_t{rowBytes_} * static_cast<std::uint64_t>(BitmapSide(height_)) > MaxMaskBytes ||
        !TryResize(rows_, bytes) || !TryResize(bands_, (height_ + BandRows - 1) / BandRows)) {
        return;
    }
    // Without the bitmap the pens still draw the lines.
    bitmap_.emplace(BitmapSide(width_), BitmapSide(height_), 1);
    ready_ = static_cast<bool>(*bitmap_);
}

LineMask::~LineMask() {
    if (ready_) Draw();
}

void LineMask::AddRun(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    if (y1 == y2) {
        if (y1 < bounds_.y1 || y1 >= bounds_.y2) return;
        Mark(y1 - bounds_.y1, std::max<std::int32_t>(x1, bounds_.x1) - bounds_.x1,
             std::min<std::int32_t>(x2, bounds_.x2) - bounds_.x1);
        return;
    }
    if (x1 < bounds_.x1 || x1 >= bounds_.x2) return;
    const std::int32_t column = x1 - bounds_.x1;
    const std::int32_t last = std::min<std::int32_t>(y2, bounds_.y2) - bounds_.y1;
    for (std::int32_t row = std::max<std::int32_t>(y1, bounds_.y1) - bounds_.y1; row < last;
         ++row) {
        Mark(row, column, column + 1);
    }
}

bool LineMask::AddLine(const LineSteps& line, std::int64_t first, std::int64_t end,
                       const Box& box) {
    if (first >= end) return true;
    const std::int64_t major = line.yMajor ? line.ady : line.adx;
    const std::int64_t minor = line.yMajor ? line.adx : line.ady;
    // The pixels run monotonically from the first to the last: both inside, all inside.
    const auto inside = [&](std::int64_t s) {
        const std::int64_t m = major == 0 ? 0 : (2 * s * minor + major) / (2 * major);
        const int majorSign = line.yMajor ? (line.sy ? line.sy : 1) : line.sx;
        const int minorSign = line.yMajor ? line.sx : line.sy;
        const std::int64_t u = (line.yMajor ? line.y0 : line.x0) + majorSign * s;
        const std::int64_t v = (line.yMajor ? line.x0 : line.y0) + minorSign * m;
        const std::int64_t x = line.yMajor ? v : u;
        const std::int64_t y = line.yMajor ? u : v;
        return x >= std::max(box.x1, bounds_.x1) && x < std::min(box.x2, bounds_.x2) &&
               y >= std::max(box.y1, bounds_.y1) && y < std::min(box.y2, bounds_.y2);
    };
    if (first < 0 || !inside(first) || !inside(end - 1)) return false;
    if (major == 0) {
        AddRun(line.x0, line.y0, line.x0 + 1, line.y0);
        return true;
    }
    if (toggles_) {
        Walk<true>(line, first, end);
    } else {
        Walk<false>(line, first, end);
    }
    return true;
}

/// Bresenham's walk in the mask's coordinates: the minor distance of pixel s is
/// floor((2 s minor + major) / 2 major), and `error` carries that division. The minor step is
/// taken without a branch: whether a pixel steps is as good as random to the processor.
template <bool Toggles>
void LineMask::Walk(const LineSteps& line, std::int64_t first, std::int64_t end) {
    const std::int64_t major = line.yMajor ? line.ady : line.adx;
    const std::int64_t minor = line.yMajor ? line.adx : line.ady;
    const std::int64_t numerator = 2 * first * minor + major;
    const std::int64_t m = numerator / (2 * major);
    // Below 2 major, and both terms below 2^17: 32 bits hold the walk.
    auto error = static_cast<std::int32_t>(numerator - m * 2 * major);
    const auto twoMajor = static_cast<std::int32_t>(2 * major);
    const auto twoMinor = static_cast<std::int32_t>(2 * minor);
    const int majorSign = line.yMajor ? (line.sy ? line.sy : 1) : line.sx;
    const int minorSign = line.yMajor ? line.sx : line.sy;
    const std::int64_t u = (line.yMajor ? line.y0 : line.x0) + majorSign * first;
    const std::int64_t v = (line.yMajor ? line.x0 : line.y0) + minorSign * m;
    // Inside the bounds (AddLine saw to it): neither is negative.
    auto x = static_cast<std::uint32_t>((line.yMajor ? v : u) - bounds_.x1);
    auto y = static_cast<std::uint32_t>((line.yMajor ? u : v) - bounds_.y1);
    const int stepX = line.yMajor ? 0 : majorSign;
    const int stepY = line.yMajor ? majorSign : 0;
    const int minorX = line.yMajor ? minorSign : 0;
    const int minorY = line.yMajor ? 0 : minorSign;
    const auto stride = static_cast<std::ptrdiff_t>(rowBytes_);
    std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
    // The columns that a band holds run from where the line entered it to where it left.
    std::uint32_t band = y / BandRows;
    std::uint32_t entered = x;
    std::uint32_t last = x;
    for (std::int64_t s = first; s < end; ++s) {
        if (y / BandRows != band) {
            Widen(static_cast<std::int32_t>(band),
                  static_cast<std::int32_t>(std::min(entered, last)),
                  static_cast<std::int32_t>(std::max(entered, last)));
            band = y / BandRows;
            entered = x;
        }
        last = x;
        std::uint8_t& byte = rows_[static_cast<std::size_t>(row + (x >> 3))];
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        byte = Toggles ? byte ^ bit : byte | bit;
        error += twoMinor;
        const std::int32_t step = error >= twoMajor;
        error -= step * twoMajor;
        x += static_cast<std::uint32_t>(stepX + step * minorX);
        const int down = stepY + step * minorY;
        y += static_cast<std::uint32_t>(down);
        row += down * stride;
    }
    Widen(static_cast<std::int32_t>(band), static_cast<std::int32_t>(std::min(entered, last)),
          static_cast<std::int32_t>(std::max(entered, last)));
}

void LineMask::Widen(std::int32_t band, std::int32_t from, std::int32_t to) {
    BandExtent& extent = bands_[static_cast<std::size_t>(band)];
    extent.first = std::min(extent.first, from);
    extent.last = std::max(extent.last, to);
}

/// Sets (or toggles) the columns [from, to) of a row.
void LineMask::Mark(std::int32_t row, std::int32_t from, std::int32_t to) {
    if (from >= to) return;
    Widen(row / BandRows, from, to - 1);
    std::uint8_t* bytes = rows_.data() + static_cast<std::size_t>(row) * rowBytes_;
    const auto apply = [&](std::size_t index, std::uint8_t bits) {
        bytes[index] = toggles_ ? bytes[index] ^ bits : bytes[index] | bits;
    };
    const auto firstByte = static_cast<std::size_t>(from >> 3);
    const auto lastByte = static_cast<std::size_t>((to - 1) >> 3);
    const auto head = static_cast<std::uint8_t>(0xFF >> (from & 7));
    const auto tail = static_cast<std::uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (firstByte == lastByte) return apply(firstByte, head & tail);
    apply(firstByte, head);
    for (std::size_t i = firstByte + 1; i < lastByte; ++i) apply(i, 0xFF);
    apply(lastByte, tail);
}

void LineMask::BlitBands(HDC source, DWORD rop) const {
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const BandExtent& band = bands_[i];
        if (band.first > band.last) continue;
        const auto top = static_cast<std::int32_t>(i) * BandRows;
        BitBlt(hdc_, bounds_.x1 + band.first, bounds_.y1 + top, band.last - band.first + 1,
               std::min(BandRows, height_ - top), source, band.first, top, rop);
    }
}

void LineMask::Draw() {
    const bool lit = std::any_of(bands_.begin(), bands_.end(),
                                 [](const BandExtent& band) { return band.first <= band.last; });
    const std::uint32_t depthBits = DepthBits(drawable_.depth);
    if (!lit || (and_ == depthBits && xor_ == 0)) return;
    FlushBlitBatch();
    DeselectFromPooledDCs(bitmap_->get()->bitmap);
    const auto bytes = static_cast<LONG>(rows_.size());
    if (SetBitmapBits(bitmap_->get()->bitmap, static_cast<DWORD>(bytes), rows_.data()) != bytes) {
        return;
    }
    BitmapSourceDC maskDC(bitmap_->get());
    if (!maskDC) return;
    if (drawable_.depth == 1) {
        if (and_ == 0) BlitBands(maskDC.get(), ClearWhereSourceSet);
        if (xor_ != 0) BlitBands(maskDC.get(), SRCINVERT);
        return;
    }
    // One bits reach the DC as the background colour, zero bits as the text colour: where
    // the mask is clear the and pass meets all ones and the xor pass zero.
    const COLORREF text = GetTextColor(hdc_);
    const COLORREF background = GetBkColor(hdc_);
    if (and_ != depthBits) {
        SetTextColor(hdc_, GdiPixelToColorRef(depthBits, drawable_));
        SetBkColor(hdc_, GdiPixelToColorRef(and_, drawable_));
        BlitBands(maskDC.get(), SRCAND);
    }
    if (xor_ != 0) {
        SetTextColor(hdc_, GdiPixelToColorRef(0, drawable_));
        SetBkColor(hdc_, GdiPixelToColorRef(xor_, drawable_));
        BlitBands(maskDC.get(), SRCINVERT);
    }
    SetTextColor(hdc_, text);
    SetBkColor(hdc_, background);
}
