/*
 * Holds the drawing tests' connection to the X server and turns its answers into values a test can
 * compare. SetUp connects and picks the screen, the helpers create windows, pixmaps, GCs and fonts
 * over that one connection, and TearDown puts the font path back before it disconnects. Checked
 * requests go through ErrorOf, which waits for the server's verdict. GetImage turns the server's
 * image bytes into plain pixel values, using the byte order, bit order and padding that the
 * connection's setup data announces.
 */
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "protocol/support/xcb_fixture.h"

namespace protocol_test {

namespace {

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Takes over a reply that xcb allocated with malloc, so that it is freed on every return path. A
// null reply does no harm: unique_ptr does not call its deleter on null.
template <class Reply>
ReplyPtr<Reply> Own(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// Finds how the server lays out images of one depth. The result points into the connection's setup
// data and lasts no longer than the connection; null means that the server lists no format for the
// depth.
const xcb_format_t* FormatOf(const xcb_setup_t& setup, std::uint8_t depth) {
    for (auto it = xcb_setup_pixmap_formats_iterator(&setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth) return it.data;
    }
    return nullptr;
}

}  // namespace

void PrintTo(const PixelImage& image, std::ostream* out) {
    // Letters are given out in the order in which values first appear, so the top left pixel is
    // 'a'. From the 27th value on, all share '?'.
    std::map<std::uint32_t, char> letters;
    for (const std::uint32_t pixel : image.pixels) {
        if (!letters.contains(pixel)) {
            letters.emplace(pixel,
                            static_cast<char>(letters.size() < 26 ? 'a' + letters.size() : '?'));
        }
    }
    *out << image.width << "x" << image.height << " (";
    // The map is sorted by pixel value, so the legend need not run in letter order.
    for (const auto& [pixel, letter] : letters)
        *out << " " << letter << "=0x" << std::hex << pixel << std::dec;
    *out << " )\n";
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) *out << letters[image.At(x, y)];
        *out << "\n";
    }
}

void XcbFixture::SetUp() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, so the error has to be asked for. gtest
    // runs TearDown after a failure here too, and that releases the object.
    ASSERT_EQ(xcb_connection_has_error(connection_), 0) << "no server at DISPLAY";
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    ASSERT_GT(it.rem, 0);
    // Points into data that the connection owns, so it must not be used after xcb_disconnect.
    screen_ = it.data;
}

void XcbFixture::TearDown() {
    if (!connection_) return;
    // The font path is the server's, not this client's, so it has to be restored while the
    // connection is still open.
    if (fontPathChanged_) {
        EXPECT_EQ(SetFontPath(savedFontPath_), 0);
    }
    xcb_disconnect(connection_);
    connection_ = nullptr;
}

xcb_window_t XcbFixture::MapWindow(std::int16_t x, std::int16_t y, std::uint16_t width,
                                   std::uint16_t height, std::uint32_t background) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // Values go in the order of the mask bits, lowest first. Override-redirect keeps a window
    // manager from moving or framing the window.
    const std::uint32_t values[] = {background, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height,
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection_, window);
    // xcb_wait_for_event does not flush; with the requests still in the output buffer, no Expose
    // would ever come.
    xcb_flush(connection_);
    // The background is painted before the first Expose goes out.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection_)) {
        // The top bit only marks events sent with SendEvent. Other events that arrive before the
        // Expose are dropped.
        const bool exposed = (event->response_type & 0x7F) == XCB_EXPOSE;
        std::free(event);
        if (exposed) break;
    }
    return window;
}

xcb_pixmap_t XcbFixture::CreatePixmap(std::uint8_t depth, std::uint16_t width,
                                      std::uint16_t height) {
    // The contents of a new pixmap are undefined, so a test has to fill it before it compares
    // pixels.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    EXPECT_EQ(ErrorOf(xcb_create_pixmap_checked(connection_, depth, pixmap, screen_->root, width,
                                                height)),
              0);
    return pixmap;
}

xcb_gcontext_t XcbFixture::CreateGc(xcb_drawable_t drawable, std::uint32_t mask,
                                    std::initializer_list<std::uint32_t> values) {
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    // xcb reads as many values as the mask has bits set, so the list must hold one for each.
    const std::vector<std::uint32_t> list(values);
    EXPECT_EQ(ErrorOf(xcb_create_gc_checked(connection_, gc, drawable, mask, list.data())), 0);
    return gc;
}

void XcbFixture::ChangeGc(xcb_gcontext_t gc, std::uint32_t mask,
                          std::initializer_list<std::uint32_t> values) {
    const std::vector<std::uint32_t> list(values);
    EXPECT_EQ(ErrorOf(xcb_change_gc_checked(connection_, gc, mask, list.data())), 0);
}

void XcbFixture::Fill(xcb_drawable_t drawable, std::uint32_t pixel, xcb_rectangle_t rectangle) {
    // A new GC copies to all planes without a clip, so the pixel lands exactly as given.
    const xcb_gcontext_t gc = CreateGc(drawable, XCB_GC_FOREGROUND, {pixel});
    xcb_poly_fill_rectangle(connection_, drawable, gc, 1, &rectangle);
    xcb_free_gc(connection_, gc);
}

// Takes cookies of _checked requests only. It blocks until the outcome is known, so the request
// has been carried out or refused on return.
int XcbFixture::ErrorOf(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    if (!error) return 0;
    const int code = error->error_code;
    std::free(error);
    return code;
}

void XcbFixture::Sync() {
    // GetInputFocus changes nothing but has a reply, and the server takes a client's requests in
    // order, so the reply proves that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

PixelImage XcbFixture::GetImage(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                std::uint16_t width, std::uint16_t height) {
    xcb_generic_error_t* error = nullptr;
    auto reply = Own(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u),
        &error));
    if (error) {
        ADD_FAILURE() << "GetImage failed with error " << int{error->error_code};
        std::free(error);
        // The 0 x 0 image differs from any picture with pixels, so a comparison that follows fails
        // too.
        return {};
    }
    const xcb_setup_t& setup = *xcb_get_setup(connection_);
    const xcb_format_t* format = FormatOf(setup, reply->depth);
    if (!format || (format->bits_per_pixel != 32 && format->bits_per_pixel != 1)) {
        ADD_FAILURE() << "no 1- or 32-bit format for depth " << int{reply->depth};
        return {};
    }
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    const std::size_t pad = format->scanline_pad;
    // Rounds a row up to whole scanline units: 10 one-bit pixels with a pad of 32 give (10 + 31) /
    // 32 * 32 / 8 = 4 bytes.
    const std::size_t rowBytes =
        (width * std::size_t{format->bits_per_pixel} + pad - 1) / pad * pad / 8;
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * height) {
        ADD_FAILURE() << "GetImage answered too few bytes";
        return {};
    }
    const bool lsbFirst = setup.image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const bool bitLsbFirst = setup.bitmap_format_bit_order == XCB_IMAGE_ORDER_LSB_FIRST;
    PixelImage image(width, height, 0);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* line = data + row * rowBytes;
        for (int column = 0; column < width; ++column) {
            std::uint32_t value = 0;
            if (format->bits_per_pixel == 1) {
                // One-bit rows in scanline units; only the bit order matters for 8-bit units.
                const std::uint8_t byte = line[column / 8];
                // Column 10 is in byte 1: bit 2 when the lowest bit comes first, bit 5 otherwise.
                value = (byte >> (bitLsbFirst ? column % 8 : 7 - column % 8)) & 1;
            } else {
                const std::uint8_t* p = line + column * 4;
                // The byte for the top bits is widened first, since shifting it by 24 as an int
                // could run into the sign bit.
                value = lsbFirst ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24
                                 : std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
            }
            // Bits above the depth are not the drawable's.
            image.At(column, row) =
                reply->depth >= 32 ? value : value & ((std::uint32_t{1} << reply->depth) - 1);
        }
    }
    return image;
}

void XcbFixture::AppendFontPath(const std::string& element) {
    AddFontPath(element, false);
}

void XcbFixture::PrependFontPath(const std::string& element) {
    AddFontPath(element, true);
}

void XcbFixture::AddFontPath(const std::string& element, bool first) {
    auto reply = Own(xcb_get_font_path_reply(connection_, xcb_get_font_path(connection_), nullptr));
    ASSERT_TRUE(reply);
    std::vector<std::string> path;
    for (auto it = xcb_get_font_path_path_iterator(reply.get()); it.rem; xcb_str_next(&it)) {
        path.emplace_back(xcb_str_name(it.data), xcb_str_name_length(it.data));
    }
    // Saved before the first change only; a later call would otherwise save a path that already
    // holds the test's own elements.
    if (!fontPathChanged_) savedFontPath_ = path;
    path.insert(first ? path.begin() : path.end(), element);
    ASSERT_EQ(SetFontPath(path), 0) << "the server refused " << element;
    fontPathChanged_ = true;
}

int XcbFixture::SetFontPath(const std::vector<std::string>& path) {
    // Counted strings back to back, each a length byte and its text.
    std::vector<std::uint8_t> names;
    for (const std::string& name : path) {
        // The length is a single byte, so an element can have at most 255 bytes. "ab" and "c"
        // become 2 a b 1 c.
        names.push_back(static_cast<std::uint8_t>(name.size()));
        names.insert(names.end(), name.begin(), name.end());
    }
    return ErrorOf(xcb_set_font_path_checked(connection_, static_cast<std::uint16_t>(path.size()),
                                             reinterpret_cast<const xcb_str_t*>(names.data())));
}

xcb_font_t XcbFixture::OpenFont(std::string_view name) {
    const xcb_font_t font = xcb_generate_id(connection_);
    const int error = ErrorOf(xcb_open_font_checked(
        connection_, font, static_cast<std::uint16_t>(name.size()), name.data()));
    // Any error gives 0, which is never a valid resource id.
    return error ? 0 : font;
}

std::string XcbFixture::ServerPath(const std::string& folder) {
    // Expects an absolute path: "/tmp/fonts" becomes "Z:\tmp\fonts".
    std::string path = "Z:" + folder;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

}  // namespace protocol_test
