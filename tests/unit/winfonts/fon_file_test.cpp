/*
 * Parses a tiny two-glyph font file, built in memory, that holds both an FNT face and PCF tables.
 * The tests check the parsed fields, then the glyph conversion that works on the parsed image, and
 * then damaged copies of the same file, which must be refused. The last test covers how a face
 * name becomes a file name. Offsets into the file come from the tiny_fon helpers, so a change of
 * its layout there affects the damaged copies here.
 */
#include <gtest/gtest.h>

#include "unit/winfonts/tiny_fon.h"
#include "winfonts/fon_file.h"

namespace {

TEST(FonFileTest, ReadsTheFntFaceAndThePcfTables) {
    const std::vector<std::uint8_t> file = tiny_fon::File();
    const auto image = ParseFonFile(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->face.faceName, "TINY");
    EXPECT_EQ(image->face.pixelHeight, 3);
    EXPECT_EQ(image->face.weight, 400);
    EXPECT_EQ(image->face.pitchAndFamily, 0x31);
    EXPECT_EQ(image->fntBits.size(), 10u);  // 6 and 3 bytes, each glyph at an even offset
    ASSERT_EQ(image->properties.size(), 2u);
    EXPECT_EQ(image->properties[0].name, "FONT");
    EXPECT_EQ(image->properties[0].text, "-test-tiny-medium-r-normal--3-30-75-75-c-100-iso8859-1");
    EXPECT_EQ(image->properties[1].value, 3);
    EXPECT_EQ(image->accelerators.fontAscent, 2);
    EXPECT_EQ(image->accelerators.maxBounds.width, 10);
    ASSERT_EQ(image->metrics.size(), 2u);
    EXPECT_EQ(image->metrics[1].rightBearing, 3);
    EXPECT_EQ(image->encoding.firstColumn, 0x41);
    // The indices start at character 0x41: 0x41 is glyph 0, 0x42 is glyph 1, and 0x43 has no
    // glyph.
    EXPECT_EQ(image->encoding.indices, (std::vector<std::uint16_t>{0, 1, FonNoGlyph}));

    // An info read takes neither the glyph bits nor the metrics.
    const auto info = ParseFonFile(file, false);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->fntBits.empty());
    EXPECT_TRUE(info->metrics.empty());
}

TEST(FonFileTest, GlyphsComeFromTheFntColumns) {
    const auto image = ParseFonFile(tiny_fon::File());
    ASSERT_TRUE(image);
    std::vector<std::int64_t> offsets;
    // The 4 is the row padding in bytes. Three rows of 4 bytes make 12 for each glyph, so the
    // second one starts at offset 12.
    const auto glyphs = ConvertFntGlyphs(*image, 4, &offsets);
    ASSERT_TRUE(glyphs);
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 12}));
    // 'A': 10 pixels in two columns of 3 rows; each row of 4 bytes takes byte j of column j.
    const std::vector<std::uint8_t> expected = {
        0xC1, 0x80, 0, 0, 0x81, 0x40, 0, 0, 0xFF, 0xC0, 0, 0,  // A
        0xE0, 0,    0, 0, 0xA0, 0,    0, 0, 0xE0, 0,    0, 0,  // B
    };
    EXPECT_EQ(*glyphs, expected);
    // A row padding of 3 is refused and gives no glyphs.
    EXPECT_FALSE(ConvertFntGlyphs(*image, 3, &offsets));
}

// Every truncation and every field that points outside the file fails the read.
TEST(FonFileTest, TruncatedOrCorruptFilesFail) {
    const std::vector<std::uint8_t> file = tiny_fon::File();
    // The cuts run from an empty file through the headers and both font parts to a file that lacks
    // just its last byte.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{2}, std::size_t{0x40}, std::size_t{0xD0},
          tiny_fon::FntAt + 100, tiny_fon::PcfAt, tiny_fon::PcfAt + 40, file.size() - 1}) {
        EXPECT_FALSE(ParseFonFile(std::vector<std::uint8_t>(file.begin(), file.begin() + size)))
            << size;
    }
    // One damaged field: `value` is written over `size` bytes at offset `at`, and `what` names the
    // case in a failure message.
    struct Corruption {
        const char* what;
        std::size_t at;
        std::uint64_t value;
        int size;
    };
    const Corruption corruptions[] = {
        {"relocation below 0x40", 0x18, 0x3F, 2},
        {"NE offset past the end", 0x3C, 0xFFFFFFF0, 4},
        {"alignment shift", 0xC0, 40, 2},
        {"FNT past the end", 0xC0 + 30, 0xFFFF, 2},
        {"face-name offset", tiny_fon::FntAt + 105, 0x7FFFFFFF, 4},
        {"face-name offset before the table", tiny_fon::FntAt + 105, 100, 4},
        {"bits offset", tiny_fon::FntAt + 113, 0xFFFFFFF0, 4},
        {"glyph wider than the bits", tiny_fon::FntAt + 122, 0xFFFF, 2},
        {"PCF magic", tiny_fon::PcfAt, 0x12345678, 4},
        {"PCF table count", tiny_fon::PcfAt + 4, 0x7FFFFFFF, 4},
        {"table offset", tiny_fon::PcfAt + 20, 0xFFFFFF00, 4},
        {"table format", tiny_fon::PcfAt + 12, 0x400, 4},
    };
    for (const Corruption& corruption : corruptions) {
        // Every case starts from a fresh copy, so a refusal can be put down to that one field.
        std::vector<std::uint8_t> bad = file;
        tiny_fon::Put(bad, corruption.at, corruption.value, corruption.size);
        EXPECT_FALSE(ParseFonFile(bad)) << corruption.what;
    }
    // An encoding index past the metrics.
    const auto image = ParseFonFile(file);
    ASSERT_TRUE(image);
    std::vector<std::uint8_t> bad = file;
    // The file's last table ends in three 16-bit indices, so the first of them lies 6 bytes before
    // the end of the PCF data.
    const std::size_t encodings = tiny_fon::PcfAt +
                                  tiny_fon::Pcf(
                                      "-test-tiny-medium-r-normal--3-"
                                      "30-75-75-c-100-iso8859-1")
                                      .size() -
                                  6;
    // With two metrics, 0 and 1 are the valid indices and 2 is the first one past them.
    tiny_fon::Put(bad, encodings, 2, 2);
    EXPECT_FALSE(ParseFonFile(bad));
    // An empty metrics table: the indices point past it all the same.
    bad = file;
    tiny_fon::Put(bad, encodings - 42, 0, 4);
    EXPECT_FALSE(ParseFonFile(bad));
}

TEST(FonFileTest, FaceNamesStayInTheirDirectory) {
    // What follows the last dot is replaced, and a name without a dot gets the extension added;
    // earlier dots stay, as in "a.b.c".
    EXPECT_EQ(FonFileNameOfFace("TINY.FNT"), "TINY.FON");
    EXPECT_EQ(FonFileNameOfFace("SERIFE"), "SERIFE.FON");
    EXPECT_EQ(FonFileNameOfFace("a.b.c"), "a.b.FON");
    // An empty name, a slash or backslash, a drive colon and the parent folder give no file name
    // at all, so a result cannot lead to another folder.
    for (const char* face : {"", "..\\SYSTEM", "C:EVIL", "a/b", "..", "x\\y.fnt"}) {
        EXPECT_FALSE(FonFileNameOfFace(face)) << face;
    }
}

}  // namespace
