#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/compound_text.h"

namespace {

using ByteString = std::basic_string<std::uint8_t>;

ByteString Of(const char* text) {
    return ByteString(reinterpret_cast<const std::uint8_t*>(text));
}
ByteString Of(std::initializer_list<int> bytes) {
    ByteString out;
    for (const int byte : bytes) out.push_back(static_cast<std::uint8_t>(byte));
    return out;
}

// Shift-JIS's lead bytes, as Windows reports them for code page 932.
bool ShiftJisLead(std::uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
const AnsiCodePage kJapanese{true, ShiftJisLead};
const AnsiCodePage kWestern{};

// Each conversion as the callers run it: a counting pass, then a pass into a buffer of
// exactly that size and one more byte for the terminator. The terminator must be there.
template <class Convert>
ByteString TwoPasses(Convert convert) {
    const std::size_t count = convert(std::span<std::uint8_t>{});
    std::vector<std::uint8_t> out(count + 1, 0xEE);
    EXPECT_EQ(convert(std::span(out)), count);
    EXPECT_EQ(out[count], 0) << "the NUL after the text";
    return ByteString(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
}

ByteString ToCompound(const ByteString& ansi, const AnsiCodePage& page) {
    const TaggedText units = ShiftJisToTagged(ansi, page);
    return TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToCompoundText(units, out); });
}

// -1 stays -1; otherwise the units, their terminator checked.
std::int64_t Decode(const ByteString& compound, std::vector<TaggedUnit>& units) {
    const std::int64_t count = CompoundTextToTagged(compound, {});
    if (count < 0) return count;
    units.assign(static_cast<std::size_t>(count) + 1, TaggedUnit{0xEE, 0xEE});
    EXPECT_EQ(CompoundTextToTagged(compound, units), count);
    EXPECT_EQ(units.back().byte, 0);
    return count;
}

ByteString ToAnsi(std::span<const TaggedUnit> units, const AnsiCodePage& page) {
    return TwoPasses(
        [&](std::span<std::uint8_t> out) { return TaggedToShiftJis(units, out, page); });
}

ByteString FromCompound(const ByteString& compound, const AnsiCodePage& page) {
    std::vector<TaggedUnit> units;
    EXPECT_GE(Decode(compound, units), 0);
    return ToAnsi(units, page);
}

TEST(CompoundTextTest, ShiftJisRoundTripsThroughCompoundText) {
    struct Case {
        ByteString shiftJis;
        ByteString compound;
    };
    const Case cases[] = {
        {Of("AB"), Of("AB")},
        {Of({0x82, 0xA0}), Of({0x1B, '$', ')', 'B', 0xA4, 0xA2})},  // hiragana A
        {Of({0xB1}), Of({0x1B, ')', 'I', 0xB1})},                   // half-width katakana
        {Of({'a', 0x88, 0x9F, 0xB1, '\t', 0x82, 0xA0, '\n'}),
         Of({'a', 0x1B, '$', ')', 'B', 0xB0, 0xA1, 0x1B, ')', 'I', 0xB1, '\t', 0x1B, '$', ')', 'B',
             0xA4, 0xA2, '\n'})},
    };
    for (const Case& c : cases) {
        const ByteString compound = ToCompound(c.shiftJis, kJapanese);
        EXPECT_EQ(compound, c.compound);
        EXPECT_EQ(FromCompound(compound, kJapanese), c.shiftJis);
    }
}

TEST(CompoundTextTest, EveryShiftJisPairComesBackFromJis) {
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            const JisPair jis = ShiftJisPairToJis(static_cast<std::uint8_t>(lead),
                                                  static_cast<std::uint8_t>(trail));
            ASSERT_TRUE(jis.first >= 0x21 && jis.first <= 0x7E && jis.second >= 0x21 &&
                        jis.second <= 0x7E)
                << std::hex << lead << " " << trail;
            const JisPair back = JisPairToShiftJis(jis.first, jis.second);
            ASSERT_EQ(back.first, lead) << std::hex << trail;
            ASSERT_EQ(back.second, trail) << std::hex << lead;
        }
    }
}

TEST(CompoundTextTest, TheJapaneseWayHandlesOtherSetsAsGiven) {
    std::vector<TaggedUnit> units;
    // Latin-1 in GR without an escape: the 96 set, written in 7 bits behind SO.
    ASSERT_EQ(Decode(Of({'a', 0xE9, 0xFC}), units), 3);
    EXPECT_EQ(units[1].tag, kTagLatin1Right);
    EXPECT_EQ(units[1].byte, 0x69);
    EXPECT_EQ(ToAnsi(units, kJapanese),
              Of({'a', 0x1B, '-', 'A', 0x0E, 0x69, 0x7C, 0x1B, '(', 'B', 0x0F}));
    // JIS X 0201 Roman at the end is closed with ASCII; on the way back it is ASCII as it is.
    const std::vector<TaggedUnit> roman{{kTagJisRoman, 'a'}, {0, 0}};
    EXPECT_EQ(
        TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToCompoundText(roman, out); }),
        Of({0x1B, '(', 'J', 'a', 0x1B, '(', 'B'}));
    EXPECT_EQ(ToAnsi(roman, kJapanese), Of("a"));
    // A GB 2312 character has no Shift-JIS form: it stays designated.
    ASSERT_EQ(Decode(Of({0x1B, '$', ')', 'A', 0xB0, 0xA1}), units), 2);
    EXPECT_EQ(ToAnsi(units, kJapanese), Of({0x1B, '$', 'A', 0x30, 0x21, 0x1B, '(', 'B'}));
}

TEST(CompoundTextTest, Latin1KeepsItsMeaningOnAPageThatIsNotJapanese) {
    struct Case {
        ByteString ansi;
        ByteString compound;
        ByteString back;  // 0x80-0x9F have no Latin-1 character
    };
    const Case cases[] = {
        {Of({'c', 'a', 'f', 0xE9}), Of({'c', 'a', 'f', 0xE9}), Of({'c', 'a', 'f', 0xE9})},
        {Of({0xA0, 0xB1, 0xFF}), Of({0xA0, 0xB1, 0xFF}), Of({0xA0, 0xB1, 0xFF})},
        {Of({0xC4, 0x82, 0xA0}), Of({0xC4, 0xA0}), Of({0xC4, 0xA0})},
        {Of({'x', 0x80, 0x9F, 'y'}), Of("xy"), Of("xy")},
    };
    for (const Case& c : cases) {
        const ByteString compound = ToCompound(c.ansi, kWestern);
        EXPECT_EQ(compound, c.compound);
        EXPECT_EQ(FromCompound(compound, kWestern), c.back);
    }
}

TEST(CompoundTextTest, HalfACharacterAtTheEndIsDropped) {
    // A lead byte at the end, and one before a byte that cannot follow it.
    EXPECT_EQ(ToCompound(Of({'A', 0x82}), kJapanese), Of("A"));
    EXPECT_EQ(ToCompound(Of({0x82, '\n', 'B'}), kJapanese), Of("\nB"));
    // The first byte of a two-byte character with nothing after it, in units held to their
    // exact size, so that a read past the terminator shows.
    std::vector<TaggedUnit> units;
    ASSERT_EQ(Decode(Of({'x', 0x1B, '$', ')', 'B', 0xA4}), units), 2);
    EXPECT_EQ(ToAnsi(units, kJapanese), Of("x"));
    EXPECT_EQ(
        TwoPasses([&](std::span<std::uint8_t> out) { return TaggedToCompoundText(units, out); }),
        Of("x"));
    EXPECT_EQ(TwoPasses([&](std::span<std::uint8_t> out) {
                  return EncodeTaggedIso2022(units, out, nullptr);
              }),
              Of("x"));
    // A tagged text without its terminator ends with its span.
    const std::vector<TaggedUnit> open{{kTagAscii, 'o'}, {kTagJis0208, 0x24}};
    EXPECT_EQ(ToAnsi(open, kJapanese), Of("o"));
}

TEST(CompoundTextTest, MalformedCompoundTextIsRefused) {
    struct Case {
        const char* what;
        ByteString bytes;
        std::int64_t units;  // -1: refused
    };
    const Case cases[] = {
        {"a bell", Of({'a', 0x07}), -1},
        {"a C1 control", Of({0x85}), -1},
        {"an escape without its final byte", Of({'a', 0x1B, '('}), -1},
        {"a control sequence without its final byte", Of({0x9B, '1', ';'}), -1},
        {"an extended segment longer than the text", Of({0x1B, '%', '/', '1', 0x80, 0x85, 'x'}),
         -1},
        {"an extended segment is stepped over",
         Of({0x1B, '%', '/', '1', 0x80, 0x82, 'x', 'y', 'z'}), 1},
        {"a control sequence is stepped over", Of({0x9B, '2', ']', 'q'}), 1},
        {"NUL bytes are skipped", Of({'a', 0, 'b'}), 2},
        {"an unknown escape is ignored", Of({0x1B, '#', '!', '5', 'k'}), 1},
    };
    for (const Case& c : cases) {
        std::vector<TaggedUnit> units;
        EXPECT_EQ(Decode(c.bytes, units), c.units) << c.what;
    }
}

TEST(CompoundTextTest, SpacesAndLineEndsAreAsciiInAnySet) {
    std::vector<TaggedUnit> units;
    ASSERT_EQ(Decode(Of({0x1B, '(', 'I', '1', ' ', '2', '\n'}), units), 4);
    EXPECT_EQ(units[0].tag, kTagJisKatakana);
    EXPECT_EQ(units[1].tag, kTagAscii);
    EXPECT_EQ(units[3].tag, kTagAscii);
    EXPECT_EQ(ToAnsi(units, kJapanese), Of({0xB1, ' ', 0xB2, '\n'}));
}

}  // namespace
