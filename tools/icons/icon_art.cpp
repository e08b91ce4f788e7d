/*
 * Draws the icons from geometry and packs them into the bytes of an .ico file. DrawIcon samples
 * ProgramAt or ClientAt at points of the unit square, with y growing downwards, and averages the
 * colours into pixels. EncodeIconFile then writes a directory of sizes and offsets, followed by
 * the images in the same order. The shape functions depend only on the point they are given, so
 * one drawing serves every size.
 */
#include <algorithm>
#include <cmath>

#include "icon_art.h"

namespace {

struct Colour {
    float red, green, blue, alpha;
};

constexpr Colour kClear{0, 0, 0, 0};
constexpr Colour kNavy{0.09f, 0.20f, 0.42f, 1};
constexpr Colour kBlue{0.16f, 0.42f, 0.78f, 1};
constexpr Colour kWhite{1, 1, 1, 1};
constexpr Colour kAmber{0.98f, 0.66f, 0.12f, 1};
constexpr Colour kFrame{0.86f, 0.88f, 0.91f, 1};
constexpr Colour kEdge{0.35f, 0.38f, 0.44f, 1};

/// Inside a rectangle with rounded corners of the given radius.
bool InRoundedBox(float x, float y, float left, float top, float right, float bottom,
                  float radius) {
    if (x < left || x > right || y < top || y > bottom) return false;
    // The nearest point of the box shrunk by the radius; only near a corner do both coordinates
    // differ from it. For the box from 0.04 to 0.96 with radius 0.18, (0.05, 0.05) clamps to
    // (0.22, 0.22): the squared distance 0.0578 exceeds 0.0324, so the point is outside. The box
    // must be at least two radii wide and high, or the clamp bounds would cross.
    const float cx = std::clamp(x, left + radius, right - radius);
    const float cy = std::clamp(y, top + radius, bottom - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

/// Within half a width of the segment from (x0, y0) to (x1, y1).
bool OnStroke(float x, float y, float x0, float y0, float x1, float y1, float width) {
    const float dx = x1 - x0, dy = y1 - y0;
    // How far along the segment the closest point lies, from 0 to 1. Clamping gives the stroke
    // round ends. The two end points must differ, or this divides by zero.
    const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    const float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return ex * ex + ey * ey <= width * width / 4;
}

/// The X of both icons: one white stroke and one amber stroke crossing it.
bool InCross(float x, float y, float left, float top, float right, float bottom, float width,
             Colour& colour) {
    // Tested first, so amber lies on top where the strokes cross. When neither stroke is hit, the
    // colour is left unset and callers must not read it.
    if (OnStroke(x, y, left, bottom, right, top, width)) {
        colour = kAmber;
        return true;
    }
    if (OnStroke(x, y, left, top, right, bottom, width)) {
        colour = kWhite;
        return true;
    }
    return false;
}

/// A screen of deep blue shading to lighter blue, carrying the X.
Colour ProgramAt(float x, float y) {
    Colour colour;
    if (InCross(x, y, 0.24f, 0.24f, 0.76f, 0.76f, 0.16f, colour)) return colour;
    if (!InRoundedBox(x, y, 0.04f, 0.04f, 0.96f, 0.96f, 0.18f)) return kClear;
    const float t = y;
    // Blends from kBlue at y = 0 to kNavy at y = 1, so the screen darkens downwards; at y = 0.5
    // red is 0.125.
    return {kBlue.red + (kNavy.red - kBlue.red) * t, kBlue.green + (kNavy.green - kBlue.green) * t,
            kBlue.blue + (kNavy.blue - kBlue.blue) * t, 1};
}

/// A framed window with a title bar and the X small in its client area.
Colour ClientAt(float x, float y) {
    if (!InRoundedBox(x, y, 0.06f, 0.10f, 0.94f, 0.90f, 0.06f)) return kClear;
    // Inside the outer box but outside the inner one leaves a border 0.04 wide.
    if (!InRoundedBox(x, y, 0.10f, 0.14f, 0.90f, 0.86f, 0.03f)) return kEdge;
    if (y < 0.30f) return kBlue;
    Colour colour;
    if (InCross(x, y, 0.34f, 0.42f, 0.66f, 0.76f, 0.12f, colour)) {
        // White would hardly show on the pale kFrame, so that stroke turns navy. Comparing red is
        // enough, since InCross yields only white (1) or amber (0.98).
        return colour.red == kWhite.red ? kNavy : colour;
    }
    return kFrame;
}

void PutLittle16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLittle32(std::vector<std::uint8_t>& out, unsigned value) {
    PutLittle16(out, value & 0xFFFF);
    PutLittle16(out, value >> 16);
}

constexpr unsigned kBitmapHeaderSize = 40;

unsigned MaskRowBytes(int size) {
    // One bit per pixel, rounded up to whole 32-bit words as DIB rows require: 20 pixels take 4
    // bytes, 40 take 8.
    return (static_cast<unsigned>(size) + 31) / 32 * 4;
}

// Header, colour rows and mask rows: 40 + 1024 + 64 = 1128 bytes for size 16. EncodeIconFile
// derives the directory offsets from this, so it must match what is written for each image.
unsigned ImageBytes(int size) {
    const auto side = static_cast<unsigned>(size);
    return kBitmapHeaderSize + side * side * 4 + MaskRowBytes(size) * side;
}

}  // namespace

// An unknown name returns false and leaves art untouched.
bool FindIconArt(std::string_view name, IconArt& art) {
    if (name == "program") {
        art = IconArt::Program;
    } else if (name == "client") {
        art = IconArt::Client;
    } else {
        return false;
    }
    return true;
}

IconImage DrawIcon(IconArt art, int size) {
    constexpr int kSamples = 4;  // per axis and pixel
    // Pixels start as zeros, so those without any coverage stay fully clear.
    IconImage image{size, std::vector<IconPixel>(static_cast<std::size_t>(size) * size)};
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            float red = 0, green = 0, blue = 0, alpha = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid within the pixel; at size 16 the
                    // first x is 0.125 / 16.
                    const float x = (column + (sx + 0.5f) / kSamples) / size;
                    const float y = (row + (sy + 0.5f) / kSamples) / size;
                    const Colour c = art == IconArt::Program ? ProgramAt(x, y) : ClientAt(x, y);
                    // Weighting by alpha keeps clear samples, whose colour is black, from
                    // darkening the edges.
                    red += c.red * c.alpha;
                    green += c.green * c.alpha;
                    blue += c.blue * c.alpha;
                    alpha += c.alpha;
                }
            }
            IconPixel& pixel = image.pixels[static_cast<std::size_t>(row) * size + column];
            if (alpha > 0) {
                // Back from premultiplied sums to straight colour, which icons use.
                pixel.red = static_cast<std::uint8_t>(std::lround(red / alpha * 255));
                pixel.green = static_cast<std::uint8_t>(std::lround(green / alpha * 255));
                pixel.blue = static_cast<std::uint8_t>(std::lround(blue / alpha * 255));
                // Coverage is the mean over all 16 samples: 8 opaque ones give 127.5, rounded to
                // 128.
                pixel.alpha =
                    static_cast<std::uint8_t>(std::lround(alpha / (kSamples * kSamples) * 255));
            }
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodeIconFile(const std::vector<IconImage>& images) {
    std::vector<std::uint8_t> out;
    const auto count = static_cast<unsigned>(images.size());
    PutLittle16(out, 0);  // reserved
    PutLittle16(out, 1);  // an icon, not a cursor
    PutLittle16(out, count);
    // The image data begins after the 6-byte header and one 16-byte entry per image; with seven
    // images the first starts at 118.
    unsigned offset = 6 + 16 * count;
    for (const IconImage& image : images) {
        // Width and height have one byte each, and the format writes 256 as 0.
        out.push_back(static_cast<std::uint8_t>(image.size >= 256 ? 0 : image.size));
        out.push_back(static_cast<std::uint8_t>(image.size >= 256 ? 0 : image.size));
        out.push_back(0);  // no palette
        out.push_back(0);
        PutLittle16(out, 1);   // planes
        PutLittle16(out, 32);  // bits per pixel
        PutLittle32(out, ImageBytes(image.size));
        PutLittle32(out, offset);
        offset += ImageBytes(image.size);
    }
    for (const IconImage& image : images) {
        const auto side = static_cast<unsigned>(image.size);
        PutLittle32(out, kBitmapHeaderSize);
        PutLittle32(out, side);
        PutLittle32(out, side * 2);  // the colour rows and the mask rows together
        PutLittle16(out, 1);
        PutLittle16(out, 32);
        PutLittle32(out, 0);  // BI_RGB
        PutLittle32(out, side * side * 4 + MaskRowBytes(image.size) * side);
        // Resolution and palette counts, which may be zero here; they complete the 40-byte header.
        for (int i = 0; i < 4; ++i) PutLittle32(out, 0);
        // DIB rows run from the bottom up.
        for (int row = image.size - 1; row >= 0; --row) {
            for (int column = 0; column < image.size; ++column) {
                const IconPixel& pixel = image.pixels[row * side + column];
                out.insert(out.end(), {pixel.blue, pixel.green, pixel.red, pixel.alpha});
            }
        }
        // The AND mask marks the clear pixels for displays that ignore alpha.
        for (int row = image.size - 1; row >= 0; --row) {
            std::vector<std::uint8_t> mask(MaskRowBytes(image.size), 0);
            for (int column = 0; column < image.size; ++column) {
                if (image.pixels[row * side + column].alpha == 0) {
                    // The leftmost pixel takes the highest bit: column 10 sets 0x20 in byte 1.
                    mask[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
                }
            }
            out.insert(out.end(), mask.begin(), mask.end());
        }
    }
    return out;
}
