// Rectangle fills against a software model of the protocol, pixel for pixel: every function
// with full and partial plane masks, the four fill styles with a tile and a stipple of awkward
// sizes and origins, and clips by rectangles, by a mask and by the subwindow mode; on a window
// and on pixmaps of depth 24 and 1. Each case starts from random pixels put with PutImage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

// Draws one filled rectangle per case on the server and computes the same fill in plain C++, then
// compares the whole drawable. The fixture opens the connection, learns the server's image layout
// and converts between pixel values and wire bytes, so the model works on plain numbers. For each
// case the test puts random pixels, sets the GC, fills, works out the expected image and reads the
// drawable back. A single GC per target carries its state from case to case, so its values are set
// anew before each fill.
constexpr int Width = 48;
constexpr int Height = 32;
// Covers x 5 to 41 and y 4 to 26, which leaves a margin on all four sides of the 48 by 32 drawable
// where a fill that spills over shows up as a difference.
constexpr xcb_rectangle_t Fill{5, 4, 37, 23};

// None and Children lead to the same GC values; they differ only in the name reported. Inferiors
// alone changes the subwindow mode.
enum class Clip { None, Rectangles, Mask, Children, Inferiors };
const char* ClipName(Clip clip) {
    switch (clip) {
    case Clip::None:
        return "no clip";
    case Clip::Rectangles:
        return "clip rectangles";
    case Clip::Mask:
        return "clip mask";
    case Clip::Children:
        return "clipped by children";
    default:
        return "including inferiors";
    }
}

/// An image of a drawable in the model: one pixel value a position.
using Image = std::vector<std::uint32_t>;

// Pixels are stored row by row, width * height of them. Serves as tile, stipple and clip mask, and
// as a plain source of random images.
struct Pattern {
    int width = 0;
    int height = 0;
    Image pixels;
    // Repeats the pattern endlessly in both directions. The second modulo is for negative
    // positions, where % gives a negative remainder: with width 5, x = -1 gives -1, then 4, the
    // last column. Width and height must not be zero.
    std::uint32_t At(int x, int y) const {
        const int px = ((x % width) + width) % width;
        const int py = ((y % height) + height) % height;
        return pixels[static_cast<std::size_t>(py * width + px)];
    }
};

// Works on all 32 bits, so inverting functions also set bits above the depth; the caller masks
// them off. For GXxor (6, binary 0110), source 1 and destination 0 pick bit 1, which is set, while
// 1 and 1 pick bit 0, which is clear.
std::uint32_t ApplyFunction(int function, std::uint32_t source, std::uint32_t destination) {
    // Bit 3 - (2 * source + destination) of the function is the result for that pair: GXcopy
    // (3) sets bits 0 and 1, where the source is 1.
    std::uint32_t result = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const unsigned s = (source >> bit) & 1;
        const unsigned d = (destination >> bit) & 1;
        const unsigned truth = (function >> (3 - (s * 2 + d))) & 1;
        result |= static_cast<std::uint32_t>(truth) << bit;
    }
    return result;
}

// Holds the connection and two GCs with default values, used only to put images. They stay apart
// from the GC under test, so its function, plane mask and clip never affect the starting pixels.
class FillModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, so the error has to be asked
        // for. A failed assertion here keeps the test body from running, but TearDown still
        // disconnects.
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        setup = xcb_get_setup(c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        root = screen->root;
        ASSERT_EQ(screen->root_depth, 24);
        // The layout of depth 24 pixels is the server's choice and is announced in the setup data.
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
            if (it.data->depth == 24) bitsPerPixel24 = it.data->bits_per_pixel;
            if (it.data->depth == 24) pad24 = it.data->scanline_pad;
        }
        // Encode and Decode step four bytes a pixel at depth 24, which holds only for 32 bits per
        // pixel.
        ASSERT_EQ(bitsPerPixel24, 32);
        gc24 = xcb_generate_id(c);
        xcb_create_gc(c, gc24, root, 0, nullptr);
        // A GC can be used only with drawables of the depth it was created for. The root has depth
        // 24, so a 1 by 1 bitmap is needed to create the GC for depth 1.
        bitmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, bitmap, root, 1, 1);
        gc1 = xcb_generate_id(c);
        xcb_create_gc(c, gc1, bitmap, 0, nullptr);
    }
    // Closing the connection also makes the server free the windows, pixmaps and GCs created on
    // it, so the test frees none of them itself.
    void TearDown() override { xcb_disconnect(c); }

    // Rounds the bits of a row up to the scanline pad. With a pad of 32, a stipple row of 7 bits
    // takes 4 bytes and a depth 1 row of 48 bits takes 8; a depth 24 tile row of 5 pixels has 160
    // bits, or 20 bytes.
    std::size_t RowBytes(int depth, int width) const {
        const int bits = depth == 1 ? width : width * bitsPerPixel24;
        const int pad = depth == 1 ? setup->bitmap_format_scanline_pad : pad24;
        return static_cast<std::size_t>((bits + pad - 1) / pad * pad / 8);
    }

    std::vector<std::uint8_t> Encode(const Image& image, int width, int height, int depth) const {
        const std::size_t row = RowBytes(depth, width);
        // Starting from zero lets depth 1 write only the set bits and leaves the padding at zero.
        std::vector<std::uint8_t> bytes(row * static_cast<std::size_t>(height), 0);
        const bool msbImage = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const bool msbBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_MSB_FIRST;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t pixel = image[static_cast<std::size_t>(y * width + x)];
                std::uint8_t* line = bytes.data() + static_cast<std::size_t>(y) * row;
                if (depth == 1) {
                    if (pixel & 1)
                        line[x / 8] |=
                            static_cast<std::uint8_t>(msbBits ? 0x80 >> (x % 8) : 1 << (x % 8));
                    continue;
                }
                std::uint8_t* p = line + x * 4;
                for (int i = 0; i < 4; ++i) {
                    // 0x3A5C7E becomes 7E 5C 3A 00 with the least significant byte first, and 00
                    // 3A 5C 7E with the most significant first.
                    const int shift = msbImage ? 24 - 8 * i : 8 * i;
                    p[i] = static_cast<std::uint8_t>(pixel >> shift);
                }
            }
        }
        return bytes;
    }

    // The inverse of Encode; both must agree on row size, bit order and byte order. The bytes must
    // hold height rows of RowBytes each.
    Image Decode(const std::uint8_t* bytes, int width, int height, int depth) const {
        const std::size_t row = RowBytes(depth, width);
        const bool msbImage = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const bool msbBits = setup->bitmap_format_bit_order == XCB_IMAGE_ORDER_MSB_FIRST;
        Image image;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* line = bytes + static_cast<std::size_t>(y) * row;
            for (int x = 0; x < width; ++x) {
                if (depth == 1) {
                    const int bit = msbBits ? 7 - x % 8 : x % 8;
                    image.push_back((line[x / 8] >> bit) & 1u);
                    continue;
                }
                const std::uint8_t* p = line + x * 4;
                std::uint32_t pixel = 0;
                for (int i = 0; i < 4; ++i) {
                    const int shift = msbImage ? 24 - 8 * i : 8 * i;
                    pixel |= static_cast<std::uint32_t>(p[i]) << shift;
                }
                // The fourth byte lies outside the 24 bits of depth, so its content must not count
                // in the comparison.
                image.push_back(pixel & 0xFFFFFF);
            }
        }
        return image;
    }

    // The request is unchecked. On a window, the default subwindow mode of gc24 clips by children,
    // so the pixels under a mapped child are left as they are.
    void Put(xcb_drawable_t drawable, int depth, const Image& image, int width, int height) {
        const std::vector<std::uint8_t> bytes = Encode(image, width, height, depth);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, depth == 1 ? gc1 : gc24,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, 0,
                      0, static_cast<std::uint8_t>(depth), static_cast<std::uint32_t>(bytes.size()),
                      bytes.data());
    }

    // Waiting for the reply also ensures that the server has handled the puts and fills sent
    // before. An error gives an empty image, which the caller notices by its size. For a window,
    // the image includes what its child shows.
    Image Get(xcb_drawable_t drawable, int depth, int width, int height) {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), 0xFFFFFFFF),
                                nullptr);
        if (!reply) return {};
        Image image = Decode(xcb_get_image_data(reply), width, height, depth);
        free(reply);
        return image;
    }

    // The root only names the screen; the depth is the one passed in, and it must be 1 or 24 to
    // match the GCs that Put picks from.
    xcb_pixmap_t MakePixmap(int depth, const Pattern& pattern) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, static_cast<std::uint8_t>(depth), pixmap, root,
                          static_cast<std::uint16_t>(pattern.width),
                          static_cast<std::uint16_t>(pattern.height));
        Put(pixmap, depth, pattern.pixels, pattern.width, pattern.height);
        return pixmap;
    }

    // The mask keeps values within the depth: 1 gives bits, 0xFFFFFF gives depth 24 pixels. Each
    // call advances the shared generator by width * height draws.
    Pattern RandomPattern(std::mt19937& random, int width, int height, std::uint32_t mask) {
        Pattern pattern{width, height, {}};
        for (int i = 0; i < width * height; ++i) pattern.pixels.push_back(random() & mask);
        return pattern;
    }

    xcb_connection_t* c = nullptr;
    // Points into memory owned by the connection, so it is not freed and is valid only until the
    // disconnect.
    const xcb_setup_t* setup = nullptr;
    xcb_window_t root = 0;
    int bitsPerPixel24 = 0;
    int pad24 = 32;
    xcb_gcontext_t gc24 = 0;
    xcb_gcontext_t gc1 = 0;
    xcb_pixmap_t bitmap = 0;
};

struct Target {
    const char* name;
    int depth;
    bool window;
};

// Runs 16 functions, 2 plane masks and 4 fill styles with 4 clips on the window and 3 on each
// pixmap: 512 + 384 + 384 = 1280 cases. The first case that differs ends the test.
TEST_F(FillModelTest, FillsMatchTheModel) {
    // The fixed seed makes a failing case come back with the same pixels. Adding or moving a draw
    // changes the data of the cases after it.
    std::mt19937 random(7);
    const Pattern stipple = RandomPattern(random, 7, 5, 1);
    const Pattern clipMask = RandomPattern(random, Width, Height, 1);
    const xcb_pixmap_t stipplePixmap = MakePixmap(1, stipple);
    const xcb_pixmap_t clipPixmap = MakePixmap(1, clipMask);
    // Relative to the clip origin: with (3, -2) the first covers x 11 to 22 and y 4 to 12, the
    // second starts at (28, 12) and runs past the right edge of the drawable.
    const std::vector<xcb_rectangle_t> clipRectangles{{8, 6, 12, 9}, {25, 14, 30, 20}};
    const int clipX = 3;
    const int clipY = -2;
    const int tileX = -4;
    const int tileY = 5;
    // A child of the window, which ClipByChildren keeps out of the fill.
    const xcb_rectangle_t childBox{20, 10, 15, 9};
    const std::uint32_t childColour = 0x3A5C7E;

    for (const Target target : {Target{"window", 24, true}, Target{"pixmap of depth 24", 24, false},
                                Target{"pixmap of depth 1", 1, false}}) {
        const std::uint32_t valueMask = target.depth == 1 ? 1 : 0xFFFFFF;
        // A tile must have the depth of the GC that uses it, so each target gets its own, while
        // the stipple is a bitmap for any depth.
        const Pattern tile = RandomPattern(random, 5, 3, valueMask);
        const xcb_pixmap_t tilePixmap = MakePixmap(target.depth, tile);
        xcb_drawable_t drawable = xcb_generate_id(c);
        xcb_window_t child = 0;
        if (target.window) {
            // Without a background the server paints nothing into the window itself, and
            // override-redirect keeps a window manager from intercepting the map request.
            const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, drawable, root, 0, 0, Width, Height, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
            child = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, child, drawable, childBox.x, childBox.y,
                              childBox.width, childBox.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &childColour);
            // Both windows must be mapped: drawing to an unviewable window has no effect, and
            // reading one back is an error.
            xcb_map_window(c, child);
            xcb_map_window(c, drawable);
        } else {
            xcb_create_pixmap(c, static_cast<std::uint8_t>(target.depth), drawable, root, Width,
                              Height);
        }
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, drawable, 0, nullptr);
        const auto inChild = [&](int x, int y) {
            return target.window && x >= childBox.x && y >= childBox.y &&
                   x < childBox.x + childBox.width && y < childBox.y + childBox.height;
        };

        std::vector<Clip> clips{Clip::None, Clip::Rectangles, Clip::Mask};
        if (target.window) clips = {Clip::Children, Clip::Inferiors, Clip::Rectangles, Clip::Mask};
        for (int function = 0; function < 16; ++function) {
            // The second mask is partial at depth 24; at depth 1 it is 0, so the fill must change
            // nothing.
            for (const std::uint32_t planeMask : {valueMask, target.depth == 1 ? 0u : 0xF00FF0u}) {
                for (int fillStyle = 0; fillStyle < 4; ++fillStyle) {
                    for (const Clip clip : clips) {
                        // The starting pixels; a window's child keeps its own colour.
                        Image before = RandomPattern(random, Width, Height, valueMask).pixels;
                        Put(drawable, target.depth, before, Width, Height);
                        for (int y = 0; y < Height; ++y) {
                            for (int x = 0; x < Width; ++x) {
                                // The put did not reach the pixels under the child, so the model
                                // takes the child's colour there.
                                if (inChild(x, y))
                                    before[static_cast<std::size_t>(y * Width + x)] = childColour;
                            }
                        }
                        if (target.window) {
                            // Zero width and height extend the area to the whole child, which
                            // repaints its background and undoes what an Inferiors case drew over
                            // it.
                            xcb_clear_area(c, 0, child, 0, 0, 0, 0);
                        }

                        const std::uint32_t foreground = random() & valueMask;
                        const std::uint32_t background = random() & valueMask;
                        const std::uint32_t subwindow = clip == Clip::Inferiors
                                                            ? XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS
                                                            : XCB_SUBWINDOW_MODE_CLIP_BY_CHILDREN;
                        // The protocol reads values in ascending order of their mask bits, so this
                        // order must match the flags below. Negative origins wrap in the cast, and
                        // their low 16 bits still carry the signed value.
                        const std::uint32_t values[] = {
                            static_cast<std::uint32_t>(function),
                            planeMask,
                            foreground,
                            background,
                            static_cast<std::uint32_t>(fillStyle),
                            tilePixmap,
                            stipplePixmap,
                            static_cast<std::uint32_t>(tileX),
                            static_cast<std::uint32_t>(tileY),
                            subwindow,
                            static_cast<std::uint32_t>(clipX),
                            static_cast<std::uint32_t>(clipY),
                            clip == Clip::Mask ? clipPixmap : std::uint32_t{XCB_NONE}};
                        xcb_change_gc(c, gc,
                                      XCB_GC_FUNCTION | XCB_GC_PLANE_MASK | XCB_GC_FOREGROUND |
                                          XCB_GC_BACKGROUND | XCB_GC_FILL_STYLE | XCB_GC_TILE |
                                          XCB_GC_STIPPLE | XCB_GC_TILE_STIPPLE_ORIGIN_X |
                                          XCB_GC_TILE_STIPPLE_ORIGIN_Y | XCB_GC_SUBWINDOW_MODE |
                                          XCB_GC_CLIP_ORIGIN_X | XCB_GC_CLIP_ORIGIN_Y |
                                          XCB_GC_CLIP_MASK,
                                      values);
                        // Has to follow the GC change: setting the clip mask, even to none,
                        // replaces any clip rectangles. That same step drops the rectangles left
                        // by an earlier case.
                        if (clip == Clip::Rectangles) {
                            xcb_set_clip_rectangles(
                                c, XCB_CLIP_ORDERING_UNSORTED, gc, static_cast<std::int16_t>(clipX),
                                static_cast<std::int16_t>(clipY),
                                static_cast<std::uint32_t>(clipRectangles.size()),
                                clipRectangles.data());
                        }
                        xcb_poly_fill_rectangle(c, drawable, gc, 1, &Fill);

                        // Pixels that the loops skip keep their starting value, so the comparison
                        // also catches drawing outside the fill or the clip.
                        Image expected = before;
                        for (int y = Fill.y; y < Fill.y + Fill.height; ++y) {
                            for (int x = Fill.x; x < Fill.x + Fill.width; ++x) {
                                if (clip == Clip::Rectangles) {
                                    bool inside = false;
                                    for (const xcb_rectangle_t& r : clipRectangles) {
                                        inside |= x >= r.x + clipX && y >= r.y + clipY &&
                                                  x < r.x + clipX + r.width &&
                                                  y < r.y + clipY + r.height;
                                    }
                                    if (!inside) continue;
                                }
                                if (clip == Clip::Mask) {
                                    const int mx = x - clipX;
                                    const int my = y - clipY;
                                    // Positions beyond the mask are not drawn. The range is tested
                                    // first because At would wrap them back into the mask. Pixel
                                    // (5, 4) reads mask position (2, 6).
                                    if (mx < 0 || my < 0 || mx >= Width || my >= Height ||
                                        !clipMask.At(mx, my)) {
                                        continue;
                                    }
                                }
                                if (inChild(x, y) && clip != Clip::Inferiors) continue;
                                std::uint32_t source = foreground;
                                if (fillStyle == XCB_FILL_STYLE_TILED) {
                                    // Pixel (5, 4) is at (9, -1) from the tile origin, which wraps
                                    // to column 4, row 2 of the 5 by 3 tile.
                                    source = tile.At(x - tileX, y - tileY);
                                } else if (fillStyle != XCB_FILL_STYLE_SOLID) {
                                    const bool set = stipple.At(x - tileX, y - tileY) != 0;
                                    // Where the stipple bit is 0, the stippled style leaves the
                                    // pixel alone and the opaque one paints the background.
                                    if (!set && fillStyle == XCB_FILL_STYLE_STIPPLED) continue;
                                    source = set ? foreground : background;
                                }
                                std::uint32_t& pixel =
                                    expected[static_cast<std::size_t>(y * Width + x)];
                                const std::uint32_t result = ApplyFunction(function, source, pixel);
                                // Planes outside the mask keep the old bits: with mask 0xF00FF0,
                                // old pixel 0x123456 and result 0xABCDEF give 0xA23DE6.
                                pixel = ((result & planeMask) | (pixel & ~planeMask)) & valueMask;
                            }
                        }
                        const Image seen = Get(drawable, target.depth, Width, Height);
                        // Stops on an empty image from a failed read, which the loop below would
                        // otherwise pass as having no differences.
                        ASSERT_EQ(seen.size(), expected.size()) << target.name;
                        int wrong = 0;
                        std::string first;
                        for (std::size_t i = 0; i < seen.size(); ++i) {
                            if (seen[i] == expected[i]) continue;
                            // Counts the differing pixels but describes only the first; index 197
                            // is 4 rows of 48 plus 5, so (5,4).
                            if (wrong++ == 0) {
                                char text[96];
                                std::snprintf(text, sizeof text, "(%d,%d) saw %06x, expected %06x",
                                              static_cast<int>(i % Width),
                                              static_cast<int>(i / Width), seen[i], expected[i]);
                                first = text;
                            }
                        }
                        ASSERT_EQ(wrong, 0)
                            << target.name << ", function " << function << ", plane mask "
                            << std::hex << planeMask << std::dec << ", fill style " << fillStyle
                            << ", " << ClipName(clip) << ": " << wrong << " pixels differ, first "
                            << first;
                    }
                }
            }
        }
    }
}

}  // namespace
