// Text against the glyphs it is drawn from: two small fonts written here as BDF files, one
// proportional (bearings on both sides, a glyph that overlaps its neighbour, a second row
// of characters) and one of equal cells, put on the server's font path. Every string read
// back with GetImage must match, pixel for pixel, the glyph bits drawn by the protocol's
// rules: the origin plus the widths before, each glyph its own mask under the function,
// the plane mask and the clip; image text's background from the origin over the overall
// width and the font's ascent and descent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "protocol/support/xcb_fixture.h"
#include "support/unique_name.h"

namespace protocol_test {
namespace {

/// A glyph as the font file gives it: its advance, its ink box and the ink, '#' for a set
/// bit, top row first.
struct Glyph {
    // How far the pen moves on, whatever the ink covers; the ink may be wider or start left of the
    // pen.
    int width;
    int leftBearing;
    int descent;  // below the baseline; the ascent is the rows above
    std::vector<std::string> rows;

    // For 'g', 7 rows with a descent of 2 leave 5 rows above the baseline.
    int Ascent() const { return static_cast<int>(rows.size()) - descent; }
    // Taken from the first row, so a glyph needs at least one row, and all its rows must have the
    // same length.
    int InkWidth() const { return static_cast<int>(rows.front().size()); }
};

struct TestFont {
    // The same name goes into the BDF file, into fonts.dir and to OpenFont; the font is found only
    // while they agree.
    std::string name;
    std::string file;
    // The font's own ascent and descent set the height of image text's background, not the ink
    // boxes of its glyphs.
    int ascent;
    int descent;
    std::map<unsigned, Glyph> glyphs;  // by encoding: row x 256 + column
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// 0x141 has the same low byte as 'A' (0x41), so text that lost the row byte would show the wrong
// glyph.
const TestFont& Proportional() {
    static const TestFont font{
        "-vorlane-textprop-medium-r-normal--9-90-75-75-p-50-iso10646-1",
        "prop.bdf",
        7,
        2,
        {
            {'A', {6, 0, 0, {"..#..", ".#.#.", "#...#", "#####", "#...#", "#...#", "#...#"}}},
            {'g', {5, 0, 2, {".###", "#..#", "#..#", ".###", "...#", "#..#", ".##."}}},
            {'i', {3, 1, 0, {"#", ".", "#", "#", "#", "#", "#"}}},
            // Left of its origin.
            {'j', {3, -1, 2, {"..#", "...", "..#", "..#", "..#", "..#", "#.#", ".#."}}},
            // Wider than its advance: its ink lies under the next glyph's.
            {'W', {4, 0, 0, {"#.....#", "#.....#", "#..#..#", "#.#.#.#", ".#...#."}}},
            {0x141, {5, 0, 0, {"#...", "#...", "#.#.", "##..", "#...", "#...", "####"}}},
        }};
    return font;
}

// Each ink box is 6 columns by 9 rows, exactly the advance by ascent plus descent, so no glyph
// reaches outside its cell. Some rows have ink in the first and last columns, where a cell cut or
// shifted by one pixel shows.
const TestFont& Cells() {
    static const TestFont font{"-vorlane-textcell-medium-r-normal--9-90-75-75-c-60-iso10646-1",
                               "cell.bdf",
                               7,
                               2,
                               {
                                   {'a',
                                    {6,
                                     0,
                                     2,
                                     {"......", "......", ".####.", "....#.", ".####.", "#...#.",
                                      ".####.", "......", "######"}}},
                                   {'b',
                                    {6,
                                     0,
                                     2,
                                     {"#.....", "#.....", "#.###.", "##...#", "#....#", "##...#",
                                      "#.###.", "......", "......"}}},
                                   {'c',
                                    {6,
                                     0,
                                     2,
                                     {"......", "......", ".####.", "#.....", "#.....", "#.....",
                                      ".####.", "......", "#.#.#."}}},
                               }};
    return font;
}

/// Glyphs wider than a 32-bit row, whose runs cross bytes and words.
const TestFont& Wide() {
    // The first glyph is 40 columns wide, which takes 5 bytes a row. The second starts 2 pixels
    // left of its pen position, so after the first one, which ends 1 pixel before its advance,
    // their boxes share a column.
    static const TestFont font{
        "-vorlane-textwide-medium-r-normal--9-90-75-75-p-50-iso10646-1",
        "wide.bdf",
        7,
        2,
        {
            {'_',
             {42,
              1,
              1,
              {std::string(40, '#'), std::string(7, '.') + std::string(33, '#'),
               std::string(39, '.') + "#"}}},
            {'=', {3, -2, 0, {"#####", ".....", "#.#.#"}}},
        }};
    return font;
}

// Writes the font as BDF text. The counts after STARTPROPERTIES and CHARS have to match the
// entries that follow them, so a new property means a new count.
void WriteBdf(const std::filesystem::path& folder, const TestFont& font) {
    std::ofstream out(folder / font.file);
    out << "STARTFONT 2.1\nFONT " << font.name << "\nSIZE 9 75 75\n"
        << "FONTBOUNDINGBOX 8 9 -1 -2\nSTARTPROPERTIES 2\nFONT_ASCENT " << font.ascent
        << "\nFONT_DESCENT " << font.descent << "\nENDPROPERTIES\nCHARS " << font.glyphs.size()
        << "\n";
    for (const auto& [encoding, glyph] : font.glyphs) {
        // BBX takes the offset of the box's lower edge from the baseline, upwards, hence the
        // negated descent: 'g' gives "BBX 4 7 0 -2".
        out << "STARTCHAR c" << encoding << "\nENCODING " << encoding << "\nSWIDTH 500 0\nDWIDTH "
            << glyph.width << " 0\nBBX " << glyph.InkWidth() << " " << glyph.rows.size() << " "
            << glyph.leftBearing << " " << -glyph.descent << "\nBITMAP\n";
        for (const std::string& row : glyph.rows) {
            std::string hex;
            // A row is written in whole bytes with its leftmost pixel in the top bit, and the
            // missing columns at the end count as 0. "..#.." becomes 20, "#.....#" becomes 82.
            for (std::size_t byte = 0; byte * 8 < row.size(); ++byte) {
                unsigned bits = 0;
                for (std::size_t bit = 0; bit < 8; ++bit) {
                    const std::size_t column = byte * 8 + bit;
                    if (column < row.size() && row[column] == '#') bits |= 0x80u >> bit;
                }
                static constexpr char Digits[] = "0123456789ABCDEF";
                hex += Digits[bits >> 4];
                hex += Digits[bits & 15];
            }
            out << hex << "\n";
        }
        out << "ENDCHAR\n";
    }
    out << "ENDFONT\n";
}

enum class Request { PolyText8, PolyText16, ImageText8, ImageText16 };

bool IsImage(Request request) {
    return request == Request::ImageText8 || request == Request::ImageText16;
}
bool IsWide(Request request) {
    return request == Request::PolyText16 || request == Request::ImageText16;
}

/// A run of characters, with the delta that PolyText puts before it.
struct Item {
    // Sent as one signed byte, so it has to lie between -128 and 127. Image text has no such field
    // in its request.
    int delta;
    std::vector<unsigned> characters;
};

/// What the text is drawn on: a window, a pixmap of the screen's depth, or a bitmap.
enum class Target { Window, Pixmap, Bitmap };

// One parameter of TextTest. Draw sends it to the server and Expected works out the same picture
// locally, so a new field has to be honoured in both.
struct TextCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // A function rather than a reference, so that the font is built when first asked for and not
    // during static initialisation.
    const TestFont& (*font)();
    Request request;
    int function;
    std::uint32_t planeMask;
    std::vector<xcb_rectangle_t> clip;  // none: no clip
    Target target;
    std::vector<Item> items;  // image text takes the first
};

// gtest picks this up for the parameter's printed value; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

// With an ascent of 7 and a descent of 2, text at OriginY covers rows 4 to 12 of 20. The margin
// around it lets stray pixels show up in the comparison.
constexpr int Width = 64;
constexpr int Height = 20;
constexpr int OriginX = 5;
constexpr int OriginY = 11;
constexpr std::uint32_t AllPlanes = 0xFFFFFFFF;

/// What lies under the text, and the GC's two colours.
struct Colours {
    std::uint32_t ground;
    std::uint32_t foreground;
    std::uint32_t background;
    std::uint32_t depthMask;
};

// The colours for a window or pixmap are 24-bit values, and depthMask limits the expected result
// to the same bits, so these cases count on a root depth of 24. The three colours differ, which
// tells ground, ink and background apart in a failed picture.
Colours ColoursOf(const TextCase& c) {
    if (c.target != Target::Bitmap) return {0x405060, 0xE0C010, 0x102030, 0xFFFFFF};
    // Two values: image text shows as glyphs of 0 in a background of 1.
    return {0, IsImage(c.request) ? 0u : 1u, 1, 1};
}

// The number of an X function is its own truth table: each of the four low bits switches on one
// combination of source and destination. Copy is 3, bits 1 and 2, which together give the source;
// xor is 6, bits 2 and 4. 0xE0C010 xor 0x405060 gives 0xA09070. Inverting functions also set bits
// above the depth, which the caller has to mask off.
std::uint32_t Apply(int function, std::uint32_t source, std::uint32_t destination) {
    std::uint32_t result = 0;
    if (function & 1) result |= source & destination;
    if (function & 2) result |= source & ~destination;
    if (function & 4) result |= ~source & destination;
    if (function & 8) result |= ~source & ~destination;
    return result;
}

/// The picture the protocol asks for.
PixelImage Expected(const TextCase& c) {
    const TestFont& font = c.font();
    const Colours colours = ColoursOf(c);
    PixelImage image(Width, Height, colours.ground);
    // The clip is the union of its rectangles. Those of Bands overlap in columns 14 to 22 of rows
    // 6 to 9, and a pixel there is still drawn once, so xor does not undo itself.
    const auto inClip = [&](int x, int y) {
        if (c.clip.empty()) return true;
        return std::any_of(c.clip.begin(), c.clip.end(), [&](const xcb_rectangle_t& r) {
            return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
        });
    };
    const auto put = [&](int x, int y, int function, std::uint32_t pixel) {
        // Text may run off the picture: the 87 columns of the clipped wide image text start at 5
        // and end past the right edge at 64.
        if (!image.Contains(x, y) || !inClip(x, y)) return;
        std::uint32_t& at = image.At(x, y);
        const std::uint32_t mask = c.planeMask & colours.depthMask;
        // Planes outside the mask keep what was there. With the mask 0x00FF0F, copying 0xE0C010
        // over 0x405060 gives 0x00C000 | 0x400060 = 0x40C060.
        at = (Apply(function, pixel, at) & mask) | (at & ~mask);
    };
    int pen = OriginX;
    // Image text ignores the GC's function, which the cases that pair it with Xor check; the plane
    // mask and the clip still apply.
    const int function = IsImage(c.request) ? XCB_GX_COPY : c.function;
    if (IsImage(c.request)) {
        // The background is laid down whole before any glyph, since ink may reach into a
        // neighbour's cell and must not be painted over. Word has an overall width of 27, so its
        // background covers columns 5 to 31 and rows 4 to 12.
        int overall = 0;
        for (const unsigned character : c.items.front().characters) {
            overall += font.glyphs.at(character).width;
        }
        for (int y = OriginY - font.ascent; y < OriginY + font.descent; ++y) {
            for (int x = pen; x < pen + overall; ++x) put(x, y, XCB_GX_COPY, colours.background);
        }
    }
    for (const Item& item : c.items) {
        // Moves the pen before the item's first glyph: after 'A' and 'g' it stands at 5 + 6 + 5 =
        // 16, and a delta of 2 takes 'i' to 18. Image text cases must leave the delta at 0, as
        // their request cannot carry one.
        pen += item.delta;
        for (const unsigned character : item.characters) {
            const Glyph& glyph = font.glyphs.at(character);
            for (int r = 0; r < static_cast<int>(glyph.rows.size()); ++r) {
                for (int column = 0; column < glyph.InkWidth(); ++column) {
                    if (glyph.rows[r][column] != '#') continue;
                    // Each glyph is put on its own, so under xor a pixel that two glyphs share
                    // returns to the ground. In Word without a delta, 'W' starts at 22 and the
                    // last 'A' at 26, and both have ink at column 28, row 7.
                    put(pen + glyph.leftBearing + column, OriginY - glyph.Ascent() + r, function,
                        colours.foreground);
                }
            }
            pen += glyph.width;
        }
        if (IsImage(c.request)) break;
    }
    return image;
}

/// The characters as the request carries them: one byte each, or row and column.
std::vector<std::uint8_t> Encode(const std::vector<unsigned>& characters, bool wide) {
    std::vector<std::uint8_t> bytes;
    for (const unsigned character : characters) {
        // The row byte goes first, whatever the client's byte order: 0x141 is sent as 01 41, 'A'
        // as 00 41.
        if (wide) bytes.push_back(static_cast<std::uint8_t>(character >> 8));
        bytes.push_back(static_cast<std::uint8_t>(character));
    }
    return bytes;
}

// Runs each TextCase on a connection of its own, while the font files are written once and shared
// by the whole suite.
class TextTest : public XcbFixture, public ::testing::WithParamInterface<TextCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("vorlane-text-fonts-" + UniqueTestToken()));
        std::filesystem::create_directories(*folder_);
        WriteBdf(*folder_, Proportional());
        WriteBdf(*folder_, Cells());
        WriteBdf(*folder_, Wide());
        // The server finds fonts in a folder through fonts.dir: the number of entries, then a file
        // and its font name on each line. Another font needs both its line and a higher count.
        std::ofstream(*folder_ / "fonts.dir")
            << "3\n"
            << Proportional().file << " " << Proportional().name << "\n"
            << Cells().file << " " << Cells().name << "\n"
            << Wide().file << " " << Wide().name << "\n";
    }
    // Runs after the last case's TearDown, when the server's font path no longer names the folder.
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*folder_);
        delete folder_;
        folder_ = nullptr;
    }

    /// Draws the case into the drawable with a GC of its own.
    void Draw(const TextCase& c, xcb_drawable_t drawable, xcb_font_t font) {
        // The values follow the order of the mask bits, with the font last, because CreateGc hands
        // them on as they stand.
        const xcb_gcontext_t gc =
            CreateGc(drawable,
                     XCB_GC_FUNCTION | XCB_GC_PLANE_MASK | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND |
                         XCB_GC_FONT,
                     {static_cast<std::uint32_t>(c.function), c.planeMask, ColoursOf(c).foreground,
                      ColoursOf(c).background, font});
        // Sent only when there are rectangles: an empty list would turn off all drawing instead of
        // lifting the clip. The rectangles may overlap, so they are declared unsorted.
        if (!c.clip.empty()) {
            xcb_set_clip_rectangles(connection(), XCB_CLIP_ORDERING_UNSORTED, gc, 0, 0,
                                    static_cast<std::uint32_t>(c.clip.size()), c.clip.data());
        }
        const bool wide = IsWide(c.request);
        const std::vector<std::uint8_t> first = Encode(c.items.front().characters, wide);
        // Counts characters, not bytes, in the 16-bit form too. The request has one byte for it,
        // so a string can have at most 255.
        const auto count = static_cast<std::uint8_t>(c.items.front().characters.size());
        xcb_void_cookie_t cookie{};
        if (IsImage(c.request)) {
            cookie =
                wide
                    ? xcb_image_text_16_checked(connection(), count, drawable, gc, OriginX, OriginY,
                                                reinterpret_cast<const xcb_char2b_t*>(first.data()))
                    : xcb_image_text_8_checked(connection(), count, drawable, gc, OriginX, OriginY,
                                               reinterpret_cast<const char*>(first.data()));
        } else {
            std::vector<std::uint8_t> items;
            for (const Item& item : c.items) {
                // An item is its character count, its delta and its characters. {2, {'i', 'j',
                // 'W', 'A'}} becomes 4 2 i j W A. A count of 255 would mean a font change to the
                // server, so an item holds at most 254 characters.
                items.push_back(static_cast<std::uint8_t>(item.characters.size()));
                // The cast keeps the two's complement form: -1 is sent as 0xFF.
                items.push_back(static_cast<std::uint8_t>(item.delta));
                const std::vector<std::uint8_t> bytes = Encode(item.characters, wide);
                items.insert(items.end(), bytes.begin(), bytes.end());
            }
            const auto length = static_cast<std::uint32_t>(items.size());
            cookie = wide ? xcb_poly_text_16_checked(connection(), drawable, gc, OriginX, OriginY,
                                                     length, items.data())
                          : xcb_poly_text_8_checked(connection(), drawable, gc, OriginX, OriginY,
                                                    length, items.data());
        }
        // Waits for the server's answer, so a refused text request is reported here and not just
        // as a wrong picture.
        EXPECT_EQ(ErrorOf(cookie), 0);
        xcb_free_gc(connection(), gc);
    }

    static std::filesystem::path* folder_;
};

std::filesystem::path* TextTest::folder_ = nullptr;

TEST_P(TextTest, MatchesTheGlyphBits) {
    const TextCase& c = GetParam();
    // The folder has to be on the path before the font is opened. An assertion that fails inside
    // this helper leaves only the helper; the check on the font below is what ends the test.
    AppendFontFolder(folder_->string());
    const xcb_font_t font = OpenFont(c.font().name);
    ASSERT_NE(font, 0u) << c.font().name;

    const std::uint32_t ground = ColoursOf(c).ground;
    xcb_drawable_t drawable = 0;
    if (c.target == Target::Window) {
        drawable = MapWindow(30, 30, Width, Height, ground);
    } else {
        const auto depth = c.target == Target::Bitmap ? std::uint8_t{1} : screen().root_depth;
        drawable = CreatePixmap(depth, Width, Height);
        // A window gets the ground as its background, but a pixmap starts with undefined contents
        // and has to be painted first.
        Fill(drawable, ground, {0, 0, Width, Height});
    }
    Draw(c, drawable, font);
    // The window, pixmap and font are not freed here; the server releases them when TearDown
    // closes the connection.
    EXPECT_EQ(GetImage(drawable, 0, 0, Width, Height), Expected(c));
}

// Holds the awkward neighbours: 'j' starts left of its origin, next to 'i', and the ink of 'W'
// reaches into the last 'A'.
const std::vector<unsigned> Word{'A', 'g', 'i', 'j', 'W', 'A'};
// Mixes characters of row 0 and row 1, so it suits only the 16-bit requests; Encode would cut
// 0x141 down to 'A' in the 8-bit form.
const std::vector<unsigned> TwoRows{'A', 0x141, 'g', 0x141};
const std::vector<unsigned> Abc{'a', 'b', 'c', 'b', 'a', 'c', 'c'};
// A band that cuts the cells' height, and a column that cuts a cell in two.
const std::vector<xcb_rectangle_t> Bands{{0, 6, Width, 4}, {14, 0, 9, Height}};
// Full height, from the middle of the second cell to the middle of the sixth.
const std::vector<xcb_rectangle_t> Columns{{OriginX + 8, 0, 27, Height}};

constexpr auto Window = Target::Window;
constexpr auto Pixmap = Target::Pixmap;
constexpr auto Bitmap = Target::Bitmap;
constexpr auto Copy = XCB_GX_COPY;
constexpr auto Xor = XCB_GX_XOR;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Strings, TextTest, ::testing::Values(
    TextCase{"PolyText8", Proportional, Request::PolyText8, Copy, AllPlanes, {}, Window,
             {{0, {'A', 'g'}}, {2, {'i', 'j', 'W', 'A'}}}},
    TextCase{"PolyText8Xor", Proportional, Request::PolyText8, Xor, AllPlanes, {}, Window,
             {{0, Word}}},
    TextCase{"PolyText8XorClipped", Proportional, Request::PolyText8, Xor, AllPlanes, Bands, Window,
             {{-1, Word}}},
    TextCase{"PolyText8Clipped", Proportional, Request::PolyText8, Copy, AllPlanes, Bands, Window,
             {{-1, Word}}},
    TextCase{"PolyText8PlaneMask", Proportional, Request::PolyText8, Copy, 0x00FF0F, {}, Window,
             {{0, Word}}},
    TextCase{"PolyText8CopyPixmap", Proportional, Request::PolyText8, Copy, AllPlanes, {}, Pixmap,
             {{0, Word}}},
    TextCase{"PolyText8Pixmap", Proportional, Request::PolyText8, Xor, AllPlanes, Bands, Pixmap,
             {{0, Word}}},
    TextCase{"PolyText16", Proportional, Request::PolyText16, Copy, AllPlanes, {}, Window,
             {{0, TwoRows}, {3, {'W'}}}},
    TextCase{"PolyText16Clipped", Proportional, Request::PolyText16, Xor, AllPlanes, Bands, Window,
             {{0, TwoRows}}},
    TextCase{"PolyText16Bitmap", Proportional, Request::PolyText16, Xor, AllPlanes, Bands, Bitmap,
             {{0, TwoRows}}},
    TextCase{"ImageText8", Proportional, Request::ImageText8, Xor, AllPlanes, {}, Window,
             {{0, Word}}},
    TextCase{"ImageText8Clipped", Proportional, Request::ImageText8, Copy, AllPlanes, Bands, Window,
             {{0, Word}}},
    TextCase{"ImageText16", Proportional, Request::ImageText16, Copy, AllPlanes, {}, Pixmap,
             {{0, TwoRows}}},
    TextCase{"ImageText16Clipped", Proportional, Request::ImageText16, Copy, AllPlanes,
             Bands, Window, {{0, TwoRows}}},
    TextCase{"CellsImageText8", Cells, Request::ImageText8, Copy, AllPlanes, {}, Window,
             {{0, Abc}}},
    TextCase{"CellsImageText8Pixmap", Cells, Request::ImageText8, Copy, AllPlanes, {}, Pixmap,
             {{0, Abc}}},
    TextCase{"CellsImageText8Bitmap", Cells, Request::ImageText8, Copy, AllPlanes, Columns, Bitmap,
             {{0, Abc}}},
    TextCase{"CellsImageText8CutCells", Cells, Request::ImageText8, Copy, AllPlanes,
             Columns, Window, {{0, Abc}}},
    TextCase{"CellsImageText8Bands", Cells, Request::ImageText8, Copy, AllPlanes, Bands, Window,
             {{0, Abc}}},
    TextCase{"CellsPolyText8Xor", Cells, Request::PolyText8, Xor, AllPlanes, {}, Window,
             {{0, Abc}}},
    TextCase{"WidePolyText8", Wide, Request::PolyText8, Copy, AllPlanes, {}, Window,
             {{0, {'=', '_', '='}}}},
    TextCase{"WideImageText8Clipped", Wide, Request::ImageText8, Xor, AllPlanes, Bands, Window,
             {{0, {'_', '=', '_'}}}}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });
// clang-format on

}  // namespace
}  // namespace protocol_test
