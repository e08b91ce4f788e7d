/*
 * Works out where the rows of a packed bitmap start and how many bytes they take, or refuses the
 * block. Header fields are checked first, then the sizes of masks, colour table and rows are added
 * up in 64 bits and held against the block's size.
 */
#include "base/dib_layout.h"
#include "base/wire.h"

namespace {

constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kMaskBytes = 4;
constexpr std::size_t kColourBytes = 4;

// Compressions of the info header.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;
constexpr std::uint32_t kAlphaBitFields = 6;

// Offsets of the info header's fields.
constexpr std::size_t kWidthAt = 4;
constexpr std::size_t kHeightAt = 8;
constexpr std::size_t kPlanesAt = 12;
constexpr std::size_t kBitCountAt = 14;
constexpr std::size_t kCompressionAt = 16;
constexpr std::size_t kImageSizeAt = 20;
constexpr std::size_t kColoursUsedAt = 32;

bool KnownDepth(int bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

std::optional<DibLayout> ReadDibLayout(std::span<const std::uint8_t> block) {
    // Must come before the reads below, whose fields all lie within these 40 bytes.
    if (block.size() < kInfoHeaderSize) return std::nullopt;
    const std::uint32_t headerSize = LoadAt<std::uint32_t>(block, 0);
    if (headerSize < kInfoHeaderSize || headerSize > block.size()) return std::nullopt;
    const auto width = LoadAt<std::int32_t>(block, kWidthAt);
    const auto height = LoadAt<std::int32_t>(block, kHeightAt);
    const int bits = LoadAt<std::uint16_t>(block, kBitCountAt);
    const std::uint32_t compression = LoadAt<std::uint32_t>(block, kCompressionAt);
    const std::uint32_t imageSize = LoadAt<std::uint32_t>(block, kImageSizeAt);
    const std::uint32_t coloursUsed = LoadAt<std::uint32_t>(block, kColoursUsedAt);
    if (LoadAt<std::uint16_t>(block, kPlanesAt) != 1 || !KnownDepth(bits)) return std::nullopt;
    // The negation of the lowest height does not exist.
    if (width <= 0 || width > kDibMaxSide || height == 0 || height < -kDibMaxSide ||
        height > kDibMaxSide) {
        return std::nullopt;
    }

    DibLayout layout;
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    layout.topDown = height < 0;
    layout.bitsPerPixel = bits;

    // The masks follow a plain info header; the larger headers hold them inside.
    std::uint64_t masks = 0;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
    // 16 bytes. At the largest sides and 32 bits the rows take 4,294,705,156 bytes, more than a
    // signed 32-bit number holds.
    const std::uint64_t rowBytes = (std::uint64_t(bits) * std::uint64_t(width) + 31) / 32 * 4;
    std::uint64_t rows = rowBytes * std::uint64_t(layout.height);
    switch (compression) {
    case kRgb:
        break;
    case kBitFields:
    case kAlphaBitFields:
        if (bits != 16 && bits != 32) return std::nullopt;
        if (headerSize == kInfoHeaderSize) masks = compression == kBitFields ? 3 : 4;
        break;
    case kRle8:
    case kRle4:
        // Runs have no fixed size and always run bottom-up.
        if (layout.topDown || bits != (compression == kRle8 ? 8 : 4) || imageSize == 0) {
            return std::nullopt;
        }
        // The compressed size comes from the header instead of the sides, which is why a zero
        // there was refused.
        rows = imageSize;
        break;
    default:
        return std::nullopt;
    }
    if (bits <= 8 && coloursUsed > (1u << bits)) return std::nullopt;
    // A count of 0 means a full table up to 8 bits and none above. An 8-bit block with a plain
    // header has 256 entries, so its rows start at 40 + 1024 = 1064.
    const std::uint64_t colours =
        coloursUsed != 0 ? coloursUsed : (bits <= 8 ? std::uint64_t{1} << bits : 0);
    const std::uint64_t offset = headerSize + masks * kMaskBytes + colours * kColourBytes;
    // The offset is tested first, since the unsigned subtraction would wrap if it were past the
    // end. Bytes left over after the rows are accepted.
    if (offset > block.size() || rows > block.size() - offset) return std::nullopt;
    layout.bitsOffset = static_cast<std::size_t>(offset);
    layout.bitsSize = static_cast<std::size_t>(rows);
    return layout;
}
