#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/dib_layout.h"

namespace {

struct Header {
    std::uint32_t size = 40;
    std::int32_t width = 3;
    std::int32_t height = 2;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::int32_t xPerMetre = 0;
    std::int32_t yPerMetre = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
};
static_assert(sizeof(Header) == 40);

/// A block of the header, grown to `size` bytes (the header's own size at least).
std::vector<std::uint8_t> Block(const Header& header, std::size_t size) {
    std::vector<std::uint8_t> block(std::max<std::size_t>(size, header.size));
    std::memcpy(block.data(), &header, sizeof header);
    return block;
}

struct Case {
    const char* name;
    Header header;
    std::size_t bitsOffset;  // 0: none expected
    std::size_t bitsSize;
    bool topDown;
};

TEST(DibLayout, FindsTheRowsBehindEveryKindOfHeader) {
    // Rows of 3 pixels: 24 bits 12 bytes, 32 bits 12, 16 bits 8, 8 bits 4, 1 bit 4.
    const Case cases[] = {
        {"bottom-up 24", {}, 40, 24, false},
        {"top-down 32", {.height = -2, .bits = 32}, 40, 24, true},
        {"bit fields after the header", {.bits = 16, .compression = 3}, 52, 16, false},
        {"alpha bit fields", {.bits = 32, .compression = 6}, 56, 24, false},
        {"masks inside a larger header",
         {.size = 124, .bits = 32, .compression = 3},
         124,
         24,
         false},
        {"full colour table", {.bits = 8}, 40 + 1024, 8, false},
        {"colours used", {.bits = 1, .coloursUsed = 1}, 44, 8, false},
        {"run lengths",
         {.bits = 8, .compression = 1, .imageSize = 6, .coloursUsed = 2},
         48,
         6,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t whole = c.bitsOffset + c.bitsSize;
        const auto layout = ReadDibLayout(Block(c.header, whole));
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->width, 3);
        EXPECT_EQ(layout->height, 2);
        EXPECT_EQ(layout->topDown, c.topDown);
        EXPECT_EQ(layout->bitsOffset, c.bitsOffset);
        EXPECT_EQ(layout->bitsSize, c.bitsSize);
        // One byte short of the rows is refused.
        EXPECT_FALSE(ReadDibLayout(Block(c.header, whole - 1)).has_value());
    }
}

TEST(DibLayout, RefusesWhatCannotBeDrawn) {
    const Header refused[] = {
        {.size = 12},                                                 // a core header
        {.width = 0},                                                 // no columns
        {.height = 0},                                                // no rows
        {.height = INT32_MIN},                                        // has no positive form
        {.width = 40000},                                             // wider than a pixmap
        {.planes = 2},                                                // planes
        {.bits = 7},                                                  // no such depth
        {.compression = 4},                                           // JPEG
        {.bits = 24, .compression = 3},                               // masks for 24 bits
        {.height = -2, .bits = 8, .compression = 1, .imageSize = 6},  // top-down runs
        {.bits = 4, .coloursUsed = 17},           // more colours than the depth has
        {.bits = 32, .coloursUsed = 0x40000000},  // a table past any block
    };
    for (const Header& header : refused) {
        EXPECT_FALSE(ReadDibLayout(Block(header, 1 << 16)).has_value())
            << header.size << " " << header.width << "x" << header.height << " " << header.bits;
    }
    EXPECT_FALSE(ReadDibLayout(std::vector<std::uint8_t>(39)).has_value());
    // A header larger than its block.
    auto block = Block({}, 100);
    block[1] = 0x10;  // 4136 bytes
    EXPECT_FALSE(ReadDibLayout(block).has_value());
}

}  // namespace
