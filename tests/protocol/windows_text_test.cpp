// Text in Windows fonts, which the server draws with GDI where it can and from the glyph
// bitmaps where it cannot. One-byte strings drawn with copy inside the clip take GDI; the
// same characters as two-byte strings always take the bitmaps, whose placement the BDF
// tests pin down. So the two must give the same picture, glyph for glyph, for PolyText and
// for ImageText, for a proportional font and a fixed-pitch one, across the 128-character
// batches of a long string. The fonts are two of the default font path's Windows fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/support/xcb_fixture.h"

namespace protocol_test {
namespace {

constexpr const char* Proportional =
    "-microsoft windows/nt-MS Sans Serif-Normal-R-Normal-(34)-13-130-75-75-P-5-ANSI-0";
constexpr const char* FixedPitch =
    "-microsoft windows/nt-Courier-Normal-R-Normal-(49)-13-130-75-75-M-8-ANSI-0";

constexpr std::uint32_t Ground = 0x405060;
constexpr std::uint32_t Foreground = 0xE0C010;
constexpr std::uint32_t Background = 0x102030;
constexpr std::int16_t OriginX = 4;
constexpr std::int16_t OriginY = 14;
constexpr std::uint16_t Height = 20;

enum class Request { PolyText, ImageText };

class WindowsTextTest : public XcbFixture {
protected:
    /// The text drawn in one- or two-byte characters on a fresh pixmap of the width, or a
    /// fresh window.
    PixelImage Draw(const char* fontName, Request request, bool wide, const std::string& text,
                    std::uint16_t width, int function = XCB_GX_COPY, bool window = false,
                    std::vector<xcb_rectangle_t> clip = {}) {
        const xcb_font_t font = OpenFont(fontName);
        EXPECT_NE(font, 0u) << fontName;
        xcb_drawable_t drawable = 0;
        if (window) {
            drawable = MapWindow(20, 20, width, Height, Ground);
        } else {
            drawable = CreatePixmap(screen().root_depth, width, Height);
            Fill(drawable, Ground, {0, 0, width, Height});
        }
        const xcb_gcontext_t gc = CreateGc(
            drawable, XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT,
            {static_cast<std::uint32_t>(function), Foreground, Background, font});
        if (!clip.empty()) {
            xcb_set_clip_rectangles(connection(), XCB_CLIP_ORDERING_UNSORTED, gc, 0, 0,
                                    static_cast<std::uint32_t>(clip.size()), clip.data());
        }
        // Two-byte characters of row 0; PolyText in items of at most 254 characters.
        std::vector<std::uint8_t> characters;
        for (const char c : text) {
            if (wide) characters.push_back(0);
            characters.push_back(static_cast<std::uint8_t>(c));
        }
        const std::size_t size = wide ? 2 : 1;
        if (request == Request::ImageText) {
            const auto count = static_cast<std::uint8_t>(text.size());
            EXPECT_EQ(ErrorOf(wide ? xcb_image_text_16_checked(
                                         connection(), count, drawable, gc, OriginX, OriginY,
                                         reinterpret_cast<const xcb_char2b_t*>(characters.data()))
                                   : xcb_image_text_8_checked(
                                         connection(), count, drawable, gc, OriginX, OriginY,
                                         reinterpret_cast<const char*>(characters.data()))),
                      0);
        } else {
            std::vector<std::uint8_t> items;
            for (std::size_t at = 0; at < text.size(); at += 254) {
                const std::size_t count = std::min<std::size_t>(254, text.size() - at);
                items.push_back(static_cast<std::uint8_t>(count));
                items.push_back(0);
                items.insert(items.end(), characters.begin() + at * size,
                             characters.begin() + (at + count) * size);
            }
            const auto length = static_cast<std::uint32_t>(items.size());
            EXPECT_EQ(ErrorOf(wide ? xcb_poly_text_16_checked(connection(), drawable, gc, OriginX,
                                                              OriginY, length, items.data())
                                   : xcb_poly_text_8_checked(connection(), drawable, gc, OriginX,
                                                             OriginY, length, items.data())),
                      0);
        }
        PixelImage image = GetImage(drawable, 0, 0, width, Height);
        xcb_free_gc(connection(), gc);
        if (window) {
            xcb_destroy_window(connection(), drawable);
        } else {
            xcb_free_pixmap(connection(), drawable);
        }
        xcb_close_font(connection(), font);
        return image;
    }
};

bool HasInk(const PixelImage& image) {
    return std::count(image.pixels.begin(), image.pixels.end(), Foreground) > 20;
}

const std::string Sample = "Vorlane: AVWAy fjq 0123 ~|";

TEST_F(WindowsTextTest, GdiAndTheGlyphBitmapsDrawTheSameText) {
    for (const char* font : {Proportional, FixedPitch}) {
        for (const Request request : {Request::PolyText, Request::ImageText}) {
            SCOPED_TRACE(std::string(font) +
                         (request == Request::PolyText ? " PolyText" : " ImageText"));
            for (const bool window : {false, true}) {
                const PixelImage gdi = Draw(font, request, false, Sample, 220, XCB_GX_COPY, window);
                EXPECT_TRUE(HasInk(gdi));
                EXPECT_EQ(gdi, Draw(font, request, true, Sample, 220, XCB_GX_COPY, window));
            }
        }
    }
}

TEST_F(WindowsTextTest, AClipThatCutsCharactersGivesTheSamePicture) {
    // A column that cuts characters at both edges; then also a band lower than the text.
    const xcb_rectangle_t column{OriginX + 11, 0, 63, Height};
    const xcb_rectangle_t band{0, 6, 220, 4};
    for (const auto& clip : {std::vector{column}, std::vector{column, band}}) {
        for (const char* font : {Proportional, FixedPitch}) {
            for (const Request request : {Request::PolyText, Request::ImageText}) {
                SCOPED_TRACE(std::string(font) +
                             (request == Request::PolyText ? " PolyText" : " ImageText") +
                             (clip.size() == 1 ? "" : " with a band"));
                const PixelImage gdi =
                    Draw(font, request, false, Sample, 220, XCB_GX_COPY, true, clip);
                EXPECT_TRUE(HasInk(gdi));
                EXPECT_EQ(gdi, Draw(font, request, true, Sample, 220, XCB_GX_COPY, true, clip));
            }
        }
    }
}

TEST_F(WindowsTextTest, ALongStringKeepsItsPlacesAcrossBatches) {
    // Every printable character in turn, 300 of them: three batches. The proportional font
    // alone: some of the fixed-pitch font's glyphs have ink beyond their advance, which GDI
    // draws and their bitmaps cut off.
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('!' + (i * 7) % 94);
    const PixelImage gdi = Draw(Proportional, Request::PolyText, false, text, 2400);
    EXPECT_TRUE(HasInk(gdi));
    EXPECT_EQ(gdi, Draw(Proportional, Request::PolyText, true, text, 2400));
}

TEST_F(WindowsTextTest, NoopDrawsNothing) {
    EXPECT_EQ(Draw(Proportional, Request::PolyText, false, Sample, 220, XCB_GX_NOOP),
              PixelImage(220, Height, Ground));
}

}  // namespace
}  // namespace protocol_test
