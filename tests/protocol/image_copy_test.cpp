// Images and copies against the real server: PutImage then GetImage in all three formats with
// left pads and odd widths, CopyArea (overlapping too) and CopyPlane with the exposure events
// they owe, and many small pixmaps that each keep their own pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include <xcb/xcb.h>

namespace {

using Image = std::vector<std::uint32_t>;

// Draws into off-screen pixmaps, keeps a model of the expected pixels on the client side and
// compares it with what GetImage returns. The fixture holds one connection per test and the
// server's byte order, bit order and row padding, which SetUp must read before a helper packs or
// unpacks a row. Images are row by row with one 32-bit value per pixel, whatever the wire format.
// Requests are queued without checking; a reply read on the same connection shows their effect,
// since the server handles them in order.
class ImageCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        // The setup data belongs to the connection and must not be freed or used after the
        // disconnect.
        setup = xcb_get_setup(c);
        root = xcb_setup_roots_iterator(setup).data->root;
        msbImage = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        msbBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_MSB_FIRST;
        pad = setup->bitmap_format_scanline_pad;
        ASSERT_EQ(msbImage, msbBits) << "the test reads bitmaps byte by byte";
    }
    void TearDown() override { xcb_disconnect(c); }

    // The root only names the screen. A new pixmap's contents are undefined, so a test must write
    // the pixels it compares. Nothing frees the pixmap explicitly; the server does so when the
    // connection closes.
    xcb_pixmap_t Pixmap(int depth, int width, int height) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, static_cast<std::uint8_t>(depth), pixmap, root,
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        return pixmap;
    }
    // Values must stand in ascending order of their mask bits. The context works only with
    // drawables of the depth it was created for, hence separate ones for depth 1 and depth 24.
    xcb_gcontext_t Gc(xcb_drawable_t drawable, std::uint32_t mask = 0,
                      const std::uint32_t* values = nullptr) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, drawable, mask, values);
        return gc;
    }

    // Bytes in a bitmap row, rounded up to whole padding units: with a pad of 32, width 9 takes 4
    // bytes and width 33 takes (33 + 31) / 32 = 2 units, or 8 bytes.
    std::size_t BitmapRow(int width) const {
        return static_cast<std::size_t>((width + pad - 1) / pad * pad / 8);
    }
    // Assumes 32 bits per pixel at depth 24, so a row needs no further padding.
    std::size_t ZRow(int width) const { return static_cast<std::size_t>(width) * 4; }

    // A bit of a bitmap row in the server's bit order. The bytes of a scanline unit run in
    // sequence when the image byte order equals the bit order, which SetUp checks.
    bool GetBit(const std::uint8_t* row, int x) const {
        // Pixel 10 is in byte 1: bit 2 when the least significant bit comes first, bit 5
        // otherwise.
        const int bit = msbBits ? 7 - x % 8 : x % 8;
        return (row[x / 8] >> bit) & 1;
    }
    // Only turns bits on, so the buffer has to start zeroed.
    void SetBit(std::uint8_t* row, int x) const {
        const int bit = msbBits ? 7 - x % 8 : x % 8;
        row[x / 8] |= static_cast<std::uint8_t>(1 << bit);
    }
    std::uint32_t GetZ(const std::uint8_t* row, int x) const {
        const std::uint8_t* p = row + x * 4;
        std::uint32_t pixel = 0;
        for (int i = 0; i < 4; ++i) pixel |= std::uint32_t{p[i]} << (msbImage ? 24 - 8 * i : 8 * i);
        // The fourth byte is padding whose content does not count, so it is dropped before pixels
        // are compared.
        return pixel & 0xFFFFFF;
    }
    void SetZ(std::uint8_t* row, int x, std::uint32_t pixel) const {
        std::uint8_t* p = row + x * 4;
        for (int i = 0; i < 4; ++i) {
            p[i] = static_cast<std::uint8_t>(pixel >> (msbImage ? 24 - 8 * i : 8 * i));
        }
    }

    // The image must hold width * height pixels. The left pad passed is 0, the only value the
    // protocol allows for ZPixmap.
    void PutZ(xcb_drawable_t drawable, xcb_gcontext_t gc, int x, int y, int width, int height,
              const Image& image) {
        std::vector<std::uint8_t> bytes(ZRow(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                SetZ(bytes.data() + ZRow(width) * static_cast<std::size_t>(row), column,
                     image[static_cast<std::size_t>(row * width + column)]);
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0, 24, static_cast<std::uint32_t>(bytes.size()),
                      bytes.data());
    }

    Image GetZImage(xcb_drawable_t drawable, int x, int y, int width, int height) {
        Image image;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0xFFFFFFFF),
            nullptr);
        // A failed request gives an empty image, which differs from any expected one and so fails
        // the caller's comparison.
        if (!reply) return image;
        const std::uint8_t* data = xcb_get_image_data(reply);
        for (int row = 0; row < height; ++row) {
            for (int column = 0; column < width; ++column) {
                image.push_back(GetZ(data + ZRow(width) * static_cast<std::size_t>(row), column));
            }
        }
        free(reply);
        return image;
    }

    // The events that arrived by a round trip.
    std::vector<std::uint8_t> EventTypes(std::vector<xcb_generic_event_t*>* kept = nullptr) {
        // The server sends events of earlier requests before this reply, so once it is here they
        // are already in the queue and polling need not wait. An error from an unchecked request
        // appears there too, as type 0.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::vector<std::uint8_t> types;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            types.push_back(event->response_type & 0x7F);
            if (kept) {
                // The caller now owns the event and must free it.
                kept->push_back(event);
            } else {
                free(event);
            }
        }
        return types;
    }

    xcb_connection_t* c = nullptr;
    const xcb_setup_t* setup = nullptr;
    xcb_window_t root = 0;
    bool msbImage = false;
    bool msbBits = false;
    int pad = 32;
};

// The mask keeps values within the depth; a higher bit would be lost on the server and break the
// comparison. The tests use fixed seeds, so each run draws the same pixels.
Image RandomImage(std::mt19937& random, int width, int height, std::uint32_t mask) {
    Image image;
    for (int i = 0; i < width * height; ++i) image.push_back(random() & mask);
    return image;
}

TEST_F(ImageCopyTest, ImagesRoundTripInEveryFormat) {
    std::mt19937 random(11);
    const xcb_pixmap_t deep = Pixmap(24, 64, 16);
    const xcb_pixmap_t shallow = Pixmap(1, 64, 16);
    const std::uint32_t colours[] = {0xA1B2C3, 0x102030};
    const xcb_gcontext_t deepGc = Gc(deep, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, colours);
    const xcb_gcontext_t shallowGc = Gc(shallow);

    // 1 and 7 stay within a byte, 13 crosses a byte boundary and 33 a 32-bit one.
    for (const int width : {1, 7, 13, 33}) {
        for (const int leftPad : {0, 3, 7}) {
            // ZPixmap of depth 24: pixels as they are.
            const Image pixels = RandomImage(random, width, 5, 0xFFFFFF);
            PutZ(deep, deepGc, 2, 3, width, 5, pixels);
            EXPECT_EQ(GetZImage(deep, 2, 3, width, 5), pixels) << "Z, width " << width;

            // XYBitmap: set bits take the foreground, clear ones the background; the left pad
            // skips bits at the start of each row.
            const int padded = leftPad + width;
            std::vector<std::uint8_t> bits(BitmapRow(padded) * 4, 0);
            std::vector<bool> model;
            for (int row = 0; row < 4; ++row) {
                for (int x = 0; x < padded; ++x) {
                    // Bits in the left pad are random too but stay out of the model, so a server
                    // that failed to skip them would return shifted pixels.
                    const bool set = random() % 2 != 0;
                    if (set)
                        SetBit(bits.data() + BitmapRow(padded) * static_cast<std::size_t>(row), x);
                    if (x >= leftPad) model.push_back(set);
                }
            }
            // Rows 9 to 12 lie below the ZPixmap area in rows 3 to 7. XYBitmap data is declared
            // with depth 1 although the target has depth 24.
            xcb_put_image(c, XCB_IMAGE_FORMAT_XY_BITMAP, deep, deepGc,
                          static_cast<std::uint16_t>(width), 4, 1, 9,
                          static_cast<std::uint8_t>(leftPad), 1,
                          static_cast<std::uint32_t>(bits.size()), bits.data());
            const Image seen = GetZImage(deep, 1, 9, width, 4);
            ASSERT_EQ(seen.size(), model.size());
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i], model[i] ? colours[0] : colours[1])
                    << "XYBitmap, width " << width << ", left pad " << leftPad << ", pixel " << i;
            }

            // XYPixmap of depth 1 into a bitmap, read back as XYPixmap.
            xcb_put_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, shallow, shallowGc,
                          static_cast<std::uint16_t>(width), 4, 0, 0,
                          static_cast<std::uint8_t>(leftPad), 1,
                          static_cast<std::uint32_t>(bits.size()), bits.data());
            xcb_get_image_reply_t* reply =
                xcb_get_image_reply(c,
                                    xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, shallow, 0, 0,
                                                  static_cast<std::uint16_t>(width), 4, 1),
                                    nullptr);
            ASSERT_NE(reply, nullptr);
            const std::uint8_t* data = xcb_get_image_data(reply);
            for (int row = 0; row < 4; ++row) {
                for (int x = 0; x < width; ++x) {
                    // Returned rows carry no left pad, so the stride comes from the width alone,
                    // not from the padded width used for sending.
                    EXPECT_EQ(GetBit(data + BitmapRow(width) * static_cast<std::size_t>(row), x),
                              model[static_cast<std::size_t>(row * width + x)])
                        << "XYPixmap, width " << width << ", left pad " << leftPad;
                }
            }
            free(reply);
        }
    }

    // XYPixmap of depth 24 by planes: plane 23 first, each a bitmap of the image.
    const Image pixels = RandomImage(random, 9, 3, 0xFFFFFF);
    PutZ(deep, deepGc, 0, 0, 9, 3, pixels);
    // The mask 0x800001 asks for planes 23 and 0 only. The reply holds them one after the other,
    // the most significant first.
    xcb_get_image_reply_t* planes = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_XY_PIXMAP, deep, 0, 0, 9, 3, 0x800001), nullptr);
    ASSERT_NE(planes, nullptr);
    const std::uint8_t* data = xcb_get_image_data(planes);
    const std::size_t planeBytes = BitmapRow(9) * 3;
    // Checked before the loops, which would read past the reply if a plane were absent. With a pad
    // of 32 a plane takes 4 * 3 = 12 bytes, the two together 24.
    ASSERT_EQ(static_cast<std::size_t>(xcb_get_image_data_length(planes)), 2 * planeBytes);
    for (int row = 0; row < 3; ++row) {
        for (int x = 0; x < 9; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(row * 9 + x)];
            EXPECT_EQ(GetBit(data + BitmapRow(9) * static_cast<std::size_t>(row), x),
                      (pixel >> 23) & 1);
            // Skipping planeBytes leads to the second bitmap, plane 0.
            EXPECT_EQ(GetBit(data + planeBytes + BitmapRow(9) * static_cast<std::size_t>(row), x),
                      pixel & 1);
        }
    }
    free(planes);
}

TEST_F(ImageCopyTest, CopiesGiveThePixelsAndTheirExposures) {
    std::mt19937 random(12);
    const xcb_pixmap_t pixmap = Pixmap(24, 40, 30);
    const std::uint32_t exposures = 1;
    // With this on, a copy reports either NoExpose or GraphicsExpose, which the event checks below
    // rely on.
    const xcb_gcontext_t gc = Gc(pixmap, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
    Image model = RandomImage(random, 40, 30, 0xFFFFFF);
    PutZ(pixmap, gc, 0, 0, 40, 30, model);

    // An overlapping copy down and to the right reads the source before it is overwritten.
    xcb_copy_area(c, pixmap, pixmap, gc, 2, 3, 7, 5, 20, 15);
    // The model needs the old pixels. The copy moves by (5, 2), so (12, 7) takes the old (7, 5),
    // which the loop has by then overwritten in the model.
    const Image before = model;
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 20; ++x) {
            model[static_cast<std::size_t>((y + 5) * 40 + x + 7)] =
                before[static_cast<std::size_t>((y + 3) * 40 + x + 2)];
        }
    }
    EXPECT_EQ(GetZImage(pixmap, 0, 0, 40, 30), model);
    // The source spans columns 2 to 21 and rows 3 to 17, wholly inside 40 by 30, so nothing is
    // exposed.
    EXPECT_EQ(EventTypes(), std::vector<std::uint8_t>{XCB_NO_EXPOSURE});

    // A source partly outside the pixmap: GraphicsExpose names the part that had no source.
    xcb_copy_area(c, pixmap, pixmap, gc, 30, 0, 0, 0, 20, 10);
    std::vector<xcb_generic_event_t*> events;
    ASSERT_EQ(EventTypes(&events), std::vector<std::uint8_t>{XCB_GRAPHICS_EXPOSURE});
    const auto* expose = reinterpret_cast<const xcb_graphics_exposure_event_t*>(events[0]);
    EXPECT_EQ(expose->x, 10);
    EXPECT_EQ(expose->y, 0);
    EXPECT_EQ(expose->width, 10);
    EXPECT_EQ(expose->height, 10);
    EXPECT_EQ(expose->count, 0);
    EXPECT_EQ(expose->major_opcode, XCB_COPY_AREA);
    for (xcb_generic_event_t* event : events) free(event);

    // CopyPlane: where the plane's bit is set the foreground, elsewhere the background.
    const xcb_pixmap_t target = Pixmap(24, 16, 8);
    // The third value, 1, turns graphics exposures on; its mask bit is above those of both
    // colours.
    const std::uint32_t colours[] = {0x0A0B0C, 0xF0E0D0, 1};
    const xcb_gcontext_t planeGc =
        Gc(target, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_GRAPHICS_EXPOSURES, colours);
    xcb_copy_plane(c, pixmap, target, planeGc, 1, 1, 0, 0, 16, 8, 1u << 13);
    const Image plane = GetZImage(target, 0, 0, 16, 8);
    // Read back from the server because the model is out of date; the plane copy wrote only to the
    // other pixmap.
    const Image source = GetZImage(pixmap, 1, 1, 16, 8);
    ASSERT_EQ(plane.size(), source.size());
    for (std::size_t i = 0; i < plane.size(); ++i) {
        // Bit 13 decides: a source pixel 0x002000 gives 0x0A0B0C, and 0x001000 gives 0xF0E0D0.
        EXPECT_EQ(plane[i], (source[i] >> 13) & 1 ? colours[0] : colours[1]) << "pixel " << i;
    }
    EXPECT_EQ(EventTypes(), std::vector<std::uint8_t>{XCB_NO_EXPOSURE});
    // A plane that is not one bit is BadValue.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_copy_plane_checked(c, pixmap, target, planeGc, 0, 0, 0, 0, 4, 4, 3));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error_code, XCB_VALUE);
    free(error);
}

TEST_F(ImageCopyTest, ManySmallPixmapsKeepTheirOwnPixels) {
    std::mt19937 random(13);
    std::vector<xcb_pixmap_t> pixmaps;
    std::vector<Image> contents;
    xcb_gcontext_t gc = 0;
    for (int i = 0; i < 300; ++i) {
        // Sides run from 1 to 9 and start over, so pixmaps 0 and 9 are both 1 by 1.
        const int side = 1 + i % 9;
        pixmaps.push_back(Pixmap(24, side, side));
        // One context serves all of them, since they share depth and root; 0 means not yet
        // created.
        if (!gc) gc = Gc(pixmaps.back());
        contents.push_back(RandomImage(random, side, side, 0xFFFFFF));
        PutZ(pixmaps.back(), gc, 0, 0, side, side, contents.back());
    }
    // Reading starts only after all 300 are written, so a write that spilled into another pixmap
    // shows up here.
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
        const int side = 1 + static_cast<int>(i) % 9;
        ASSERT_EQ(GetZImage(pixmaps[i], 0, 0, side, side), contents[i]) << "pixmap " << i;
    }
}

}  // namespace
