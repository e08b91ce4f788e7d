// libXfont as the Windows build links it: the path types it registers, and the bundled
// MISC folder opened through a drive-letter path, with "fixed" found through "fonts.ali".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "unit/winfonts/xfont_client.h"

#include <X11/fonts/fsmasks.h>

namespace {

// Rows padded to 32 bits, most significant byte and bit first, minimal image rectangles,
// 8-bit scan units: the format the server asks of every open.
constexpr fsBitmapFormat kGlyphFormat = BitmapFormatByteOrderMSB | BitmapFormatBitOrderMSB |
                                        BitmapFormatImageRectMin | BitmapFormatScanlinePad32 |
                                        BitmapFormatScanlineUnit8;
// Names the same five format fields that kGlyphFormat sets, one mask flag for each, so the two
// constants have to change together.
constexpr fsBitmapFormatMask kGlyphFormatMask =
    BitmapFormatMaskByte | BitmapFormatMaskBit | BitmapFormatMaskImageRectangle |
    BitmapFormatMaskScanLinePad | BitmapFormatMaskScanLineUnit;
// Glyphs are loaded during the open and the open is synchronous. Open depends on this: it passes a
// null client and has no way to resume a suspended request.
constexpr Mask kOpenAtOnce = FontLoadAll | FontOpenSync;
// These two numbers are positions in RegisteredPathTypes(), so they hold only while directories
// are registered before font servers. RegistersDirectoriesThenFontServers checks that order.
constexpr int kDirectoryType = 0;
constexpr int kFontServerType = 1;

constexpr std::string_view kFixedTarget =
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1";

/// A folder of the bundled font tree, as a drive-letter path.
std::string FontFolder(const char* name) {
    // getenv returns null for an unset variable. The result is then an empty string, not a
    // relative path, which OpensFixedThroughTheAliasFile turns into a readable failure.
    const char* root = std::getenv("VORLANE_TEST_FONTS");
    return root ? std::string(root) + "\\" + name : "";
}

/// A font path element of the directory type, initialised and freed by its type.
class DirectoryElement {
public:
    // The record's name pointer refers to the buffer of name_, so name_ must stay unchanged while
    // the record is in use. This is also why copying is deleted: a copied record would still point
    // into the source object's string.
    explicit DirectoryElement(const std::string& folder) : name_(folder) {
        record_.name_length = static_cast<int>(name_.size());
        record_.name = name_.data();
        record_.type = kDirectoryType;
        record_.refcount = 1;
        // A constructor cannot return the status, so it is kept. Tests assert status() before they
        // call Open.
        status_ = Procedures().init_fpe(&record_);
    }
    ~DirectoryElement() {
        // Only an element whose init succeeded has anything for its type to free.
        if (status_ == Successful) Procedures().free_fpe(&record_);
    }
    DirectoryElement(const DirectoryElement&) = delete;
    DirectoryElement& operator=(const DirectoryElement&) = delete;

    int status() const { return status_; }

    struct OpenResult {
        int status = 0;
        FontPtr font = nullptr;
        std::string alias;
    };
    // Makes one open attempt without following aliases. On FontNameAlias the target name is copied
    // into the result and the caller opens it in a second call; on Successful the caller hands the
    // font back through Close. The name goes in as pointer and length, so the view needs no
    // terminating zero.
    OpenResult Open(std::string_view fontName) {
        OpenResult result;
        char* alias = nullptr;
        result.status = Procedures().open_font(nullptr, &record_, kOpenAtOnce, fontName.data(),
                                               static_cast<int>(fontName.size()), kGlyphFormat,
                                               kGlyphFormatMask, 0, &result.font, &alias, nullptr);
        if (result.status == FontNameAlias && alias) result.alias = alias;
        return result;
    }
    void Close(FontPtr font) { Procedures().close_font(&record_, font); }

private:
    static const xfont2_fpe_funcs_rec& Procedures() {
        // at() throws if the type was never registered, where [] would read past the end.
        return *RegisteredPathTypes().at(kDirectoryType);
    }

    std::string name_;
    FontPathElementRec record_{};
    int status_ = 0;
};

class LibXfontTest : public ::testing::Test {
protected:
    // Runs once, ahead of the suite's first test, so it precedes each DirectoryElement's lookup of
    // its procedures.
    static void SetUpTestSuite() { InitXfontForTests(); }
};

TEST_F(LibXfontTest, RegistersDirectoriesThenFontServers) {
    const auto& types = RegisteredPathTypes();
    // Must be an ASSERT, because the lines below index both entries.
    ASSERT_EQ(types.size(), 2u);
    EXPECT_TRUE(types[kDirectoryType]->name_check("Z:\\FONTS\\MISC"));
    EXPECT_FALSE(types[kDirectoryType]->name_check("tcp/fonthost:7100"));
    EXPECT_TRUE(types[kFontServerType]->name_check("tcp/fonthost:7100"));
}

// The glyph of "A" in the 6x13 cell, drawn by hand: one character per pixel, top row first.
constexpr const char* kLetterA[] = {
    "......",  //
    "......",  //
    "..#...",  //
    ".#.#..",  //
    "#...#.",  //
    "#...#.",  //
    "#...#.",  //
    "#####.",  //
    "#...#.",  //
    "#...#.",  //
    "#...#.",  //
    "......",  //
    "......",  //
};

TEST_F(LibXfontTest, OpensFixedThroughTheAliasFile) {
    const std::string folder = FontFolder("MISC");
    ASSERT_FALSE(folder.empty()) << "VORLANE_TEST_FONTS names no font tree";
    DirectoryElement element(folder);
    ASSERT_EQ(element.status(), Successful) << folder;

    // The first open yields just the alias target; the font itself comes from the second open,
    // made with that target name.
    const auto alias = element.Open("fixed");
    ASSERT_EQ(alias.status, FontNameAlias);
    EXPECT_EQ(alias.alias, kFixedTarget);

    const auto opened = element.Open(alias.alias);
    ASSERT_EQ(opened.status, Successful);
    FontPtr font = opened.font;
    ASSERT_NE(font, nullptr);
    const FontInfoRec& info = font->info;
    // The expected numbers follow from the target name: an average width of 60 tenths of a pixel
    // is 6, and the pixel size 13 is ascent plus descent.
    EXPECT_EQ(info.maxbounds.characterWidth, 6);
    EXPECT_EQ(info.minbounds.characterWidth, 6);
    EXPECT_EQ(info.fontAscent + info.fontDescent, 13);
    EXPECT_TRUE(info.constantWidth);
    EXPECT_EQ(info.firstCol, 0);
    EXPECT_EQ(info.lastCol, 255);

    unsigned char character = 'A';
    unsigned long count = 0;
    CharInfoPtr glyph = nullptr;
    ASSERT_EQ(font->get_glyphs(font, 1, &character, Linear8Bit, &count, &glyph), Successful);
    // A character without a glyph would leave the count at 0 and the glyph pointer null, so this
    // has to stop the test before the dereference.
    ASSERT_EQ(count, 1u);
    const xCharInfo& metrics = glyph->metrics;
    EXPECT_EQ(metrics.characterWidth, 6);

    // Place the glyph's minimal rectangle in the cell and compare pixel by pixel.
    constexpr int kRowBytes = 4;
    // The cell starts as all background, so pixels outside the glyph's rectangle compare as dots.
    std::vector<std::string> cell(13, std::string(6, '.'));
    // Ink extents, not the advance width. The drawn A has ink in columns 0 to 4 and rows 2 to 10,
    // so its rectangle is 5 wide and 9 high.
    const int width = metrics.rightSideBearing - metrics.leftSideBearing;
    const int height = metrics.ascent + metrics.descent;
    for (int y = 0; y < height; ++y) {
        // Four bytes per row holds for glyphs up to 32 pixels wide, given the 32-bit padding.
        const auto* row = reinterpret_cast<const unsigned char*>(glyph->bits) + y * kRowBytes;
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 2 tests 0x20 in byte 0.
            if (!(row[x / 8] & (0x80 >> (x % 8)))) continue;
            const int cellX = metrics.leftSideBearing + x;
            // Both ascents are measured up from the baseline, so their difference is the number of
            // blank rows above the glyph, 2 for the drawn A.
            const int cellY = info.fontAscent - metrics.ascent + y;
            // Guards the write below against metrics that fall outside the 6x13 cell.
            ASSERT_TRUE(cellX >= 0 && cellX < 6 && cellY >= 0 && cellY < 13);
            cell[cellY][cellX] = '#';
        }
    }
    for (int y = 0; y < 13; ++y) EXPECT_EQ(cell[y], kLetterA[y]) << "row " << y;

    element.Close(font);
}

TEST_F(LibXfontTest, UnknownNameIsBadFontName) {
    DirectoryElement element(FontFolder("MISC"));
    // Rules out a bad folder first, so that the status below can only concern the name.
    ASSERT_EQ(element.status(), Successful);
    EXPECT_EQ(element.Open("no-such-font").status, BadFontName);
}

// The fonts that clients take for granted are in the bundled tree.
TEST_F(LibXfontTest, BundledTreeHoldsTheUsualFonts) {
    struct Case {
        const char* folder;
        const char* name;
    };
    constexpr Case kCases[] = {
        {"MISC", "cursor"},
        {"75DPI", "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1"},
        {"75DPI", "-adobe-times-medium-r-normal--12-120-75-75-p-64-iso8859-1"},
        {"75DPI", "-adobe-courier-medium-r-normal--12-120-75-75-m-70-iso8859-1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DirectoryElement element(FontFolder(c.folder));
        ASSERT_EQ(element.status(), Successful);
        const auto opened = element.Open(c.name);
        // Each name must open directly; an alias answer would fail here as well.
        ASSERT_EQ(opened.status, Successful);
        EXPECT_GT(opened.font->info.fontAscent + opened.font->info.fontDescent, 0);
        element.Close(opened.font);
    }
}

}  // namespace
