#pragma once
// A libxcb connection to the server under test with the few things that drawing tests
// share: a mapped window to draw into, GCs, checked requests, images read back as pixel
// arrays that print as pictures, and the font path given as the server sees folders.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

namespace protocol_test {

/// A width x height picture of pixel values, row by row.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    PixelImage() = default;
    PixelImage(int w, int h, std::uint32_t fill)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}

    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    friend bool operator==(const PixelImage&, const PixelImage&) = default;
};

/// A failed comparison shows the picture: one letter per distinct pixel value, with the
/// legend, so that a shifted or missing glyph is plain to see.
void PrintTo(const PixelImage& image, std::ostream* out);

class XcbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    xcb_connection_t* connection() const { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }

    /// A window of the root at (x, y), mapped, with its background shown once this returns.
    xcb_window_t MapWindow(std::int16_t x, std::int16_t y, std::uint16_t width,
                           std::uint16_t height, std::uint32_t background);
    xcb_pixmap_t CreatePixmap(std::uint8_t depth, std::uint16_t width, std::uint16_t height);
    /// A GC for the drawable with the attributes of `mask` in mask order.
    xcb_gcontext_t CreateGc(xcb_drawable_t drawable, std::uint32_t mask,
                            std::initializer_list<std::uint32_t> values);
    void ChangeGc(xcb_gcontext_t gc, std::uint32_t mask,
                  std::initializer_list<std::uint32_t> values);
    /// Fills a rectangle with one pixel through a GC of its own.
    void Fill(xcb_drawable_t drawable, std::uint32_t pixel, xcb_rectangle_t rectangle);

    /// The error code of a checked request, 0 when it succeeded.
    int ErrorOf(xcb_void_cookie_t cookie);
    /// One round trip: every request before it has been carried out.
    void Sync();

    /// The pixels of a rectangle of a drawable in ZPixmap form, all planes.
    PixelImage GetImage(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                        std::uint16_t width, std::uint16_t height);

    /// Appends an element to the font path; the old path comes back at the end of the test.
    void AppendFontPath(const std::string& element);
    /// The same at the front, before the elements that substitute for any name.
    void PrependFontPath(const std::string& element);
    /// The same with a folder of this machine, named as the server under Wine names it.
    void AppendFontFolder(const std::string& folder) { AppendFontPath(ServerPath(folder)); }
    /// Opens a font by name; 0 when the server has none of that name.
    xcb_font_t OpenFont(std::string_view name);

    /// The server's name of a folder of this machine: the drive that Wine maps to the root.
    static std::string ServerPath(const std::string& folder);

private:
    void AddFontPath(const std::string& element, bool first);
    int SetFontPath(const std::vector<std::string>& path);

    xcb_connection_t* connection_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
    std::vector<std::string> savedFontPath_;
    bool fontPathChanged_ = false;
};

}  // namespace protocol_test
