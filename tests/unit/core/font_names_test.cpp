// The font layer's checks of request bytes and its handling of path texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fonts/font_names.h"

#include <X11/fonts/font.h>

namespace {

Bytes AsBytes(const std::vector<std::uint8_t>& bytes) {
    return {bytes.data(), bytes.size()};
}

std::vector<std::string> Strings(const NameList& names) {
    return {names.begin(), names.end()};
}

// Statuses that report progress or state rather than a bad request have no protocol error of their
// own, so they become Implementation. The others map to the error a client can act on.
TEST(FontNamesTest, FontStatusesWithoutAnErrorAreImplementationFaults) {
    struct Case {
        int status;
        XError error;
    };
    constexpr Case kCases[] = {
        {Successful, XError::NoError},
        {AllocError, XError::Alloc},
        {BadFontName, XError::Name},
        {BadFontPath, XError::Name},
        {BadCharRange, XError::Value},
        {BadFontFormat, XError::Value},
        {Suspended, XError::Implementation},
        {FontNameAlias, XError::Implementation},
        {StillWorking, XError::Implementation},
        {FPEResetFailed, XError::Implementation},
        {FontPathElementDropped, XError::Implementation},
    };
    for (const Case& c : kCases) EXPECT_EQ(FontStatusToXError(c.status), c.error) << c.status;
}

TEST(FontNamesTest, CountedNamesMustFillTheRequestButItsPadding) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t count;
        bool fits;
    };
    // Each name is a length byte plus its text, and at most three bytes may remain as padding. In
    // {2, 'a', 'b', 0} the name uses 3 of 4 bytes, leaving one. Among eight bytes it leaves five,
    // a whole word too many.
    const Case kCases[] = {
        {{}, 0, true},                             // an empty list
        {{2, 'a', 'b', 0}, 1, true},               // one byte of padding
        {{1, 'a', 5, 'x'}, 2, false},              // the second name runs past the end
        {{2, 'a', 'b', 0, 0, 0, 0, 0}, 1, false},  // four bytes left over
        {{0, 0, 0, 0}, 0, false},                  // no names, and a word behind them
        {{3, 'a', 'b'}, 1, false},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(SplitCountedNames(AsBytes(c.bytes), c.count).has_value(), c.fits)
            << c.bytes.size() << " bytes, " << c.count << " names";
    }
    // The names use 2 + 1 + 3 = 6 bytes and two are padding. The zero-length name in the middle
    // keeps its place as an empty string.
    const std::vector<std::uint8_t> three = {1, 'a', 0, 2, 'b', 'c', 0, 0};
    const auto names = SplitCountedNames(AsBytes(three), 3);
    ASSERT_TRUE(names);
    EXPECT_EQ(Strings(*names), (std::vector<std::string>{"a", "", "bc"}));
}

// Nothing is trimmed or dropped: three commas give four names, including the one with a leading
// space and the empty one. Colons and backslashes have no meaning here.
TEST(FontNamesTest, PathTextSplitsAtCommasAsItStands) {
    EXPECT_EQ(Strings(SplitFontPathText("C:\\X\\MISC, tcp/host:7100,,AUXILIARY:C:\\X")),
              (std::vector<std::string>{"C:\\X\\MISC", " tcp/host:7100", "", "AUXILIARY:C:\\X"}));
    EXPECT_EQ(Strings(SplitFontPathText("one")), std::vector<std::string>{"one"});
}

// An empty list yields no bytes at all. Otherwise the total is padded to a multiple of four: 3 + 2
// = 5 bytes become 8.
TEST(FontNamesTest, PathReplyIsCountedNamesPadded) {
    NameList names;
    EXPECT_TRUE(CountedNamesBytes(names).empty());
    names = {"ab", "c"};
    const auto bytes = CountedNamesBytes(names);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
              (std::vector<std::uint8_t>{2, 'a', 'b', 1, 'c', 0, 0, 0}));
}

TEST(FontNamesTest, RequestLengths) {
    // The length counts 4-byte words, two of them header, and each further word holds two 2-byte
    // characters. The odd flag takes one off: (3 - 2) * 2 - 1 = 1. A count of 0 is a valid result,
    // distinct from the empty one returned for impossible lengths.
    EXPECT_EQ(TextExtentsCharacterCount(2, false), 0u);
    EXPECT_EQ(TextExtentsCharacterCount(3, false), 2u);
    EXPECT_EQ(TextExtentsCharacterCount(3, true), 1u);
    EXPECT_FALSE(TextExtentsCharacterCount(2, true));  // odd with no character
    EXPECT_FALSE(TextExtentsCharacterCount(1, false));

    // The length must match exactly: five bytes round up to two words, plus two of header, makes
    // 4.
    EXPECT_TRUE(ListRequestLengthFits(2, 0));
    EXPECT_TRUE(ListRequestLengthFits(4, 5));
    EXPECT_FALSE(ListRequestLengthFits(5, 5));
    EXPECT_FALSE(ListRequestLengthFits(3, 5));
    EXPECT_FALSE(ListRequestLengthFits(1, 0));
}

TEST(FontNamesTest, PolyTextItemsAndFontChanges) {
    // A string of two characters moved by -3, a font change to 0x01020304, the padding.
    const std::vector<std::uint8_t> items = {2, 0xFD, 'h', 'i', 255, 1, 2, 3, 4, 0, 0, 0};
    // Each successful call moves this offset past the item it read: 0, 4, 9, then 11.
    std::size_t at = 0;
    bool done = false;
    auto item = NextPolyTextItem(AsBytes(items), at, 1, &done);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->fontChange);
    EXPECT_EQ(item->delta, -3);
    EXPECT_EQ(item->characters.size(), 2u);
    item = NextPolyTextItem(AsBytes(items), at, 1, &done);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->fontChange);
    // The four id bytes are read most significant first.
    EXPECT_EQ(item->font, 0x01020304u);
    item = NextPolyTextItem(AsBytes(items), at, 1, &done);  // a zero-length string
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->characters.empty());
    // One byte is left, too short for an item's two-byte header, so it counts as padding. An empty
    // result with done set means the normal end; without it, the list is malformed.
    EXPECT_FALSE(NextPolyTextItem(AsBytes(items), at, 1, &done));
    EXPECT_TRUE(done);

    // Four 2-byte characters need eight bytes; the request holds six.
    const std::vector<std::uint8_t> overrun = {4, 0, 0, 'a', 0, 'b', 0, 'c'};
    at = 0;
    // The last argument is the bytes per character, so the item needs 2 + 4 * 2 = 10 bytes and the
    // list has 8. done is still true from the list before, so the call has to clear it.
    EXPECT_FALSE(NextPolyTextItem(AsBytes(overrun), at, 2, &done));
    EXPECT_FALSE(done);
    // A font change cut short.
    const std::vector<std::uint8_t> shortChange = {255, 1, 2, 0};
    at = 0;
    EXPECT_FALSE(NextPolyTextItem(AsBytes(shortChange), at, 1, &done));
    EXPECT_FALSE(done);
}

}  // namespace
