#pragma once
// A packed device-independent bitmap as another program may put it on the clipboard: an
// info header (of any of its sizes), bit masks, a colour table, then the rows. Rows run
// bottom-up unless the height is negative. The block is outside data, so every offset is
// checked against its size before anyone draws from it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct DibLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // the number of rows, positive either way
    bool topDown = false;
    int bitsPerPixel = 0;
    /// Where the rows start, from the block's start.
    std::size_t bitsOffset = 0;
    /// The bytes the rows take.
    std::size_t bitsSize = 0;
};

/// Sides beyond this are not drawn: a pixmap's sides are 16-bit.
inline constexpr std::int32_t kDibMaxSide = 32767;

/// The layout of a block that holds a whole DIB; none for a header it cannot be drawn from
/// (a core header, JPEG or PNG contents, an unknown compression or depth) or for a block
/// shorter than its header, masks, colour table and rows.
std::optional<DibLayout> ReadDibLayout(std::span<const std::uint8_t> block);
