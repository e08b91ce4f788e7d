#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

/// The program's icons, drawn in code so that the repository holds no binary files. Each icon is
/// a shape function over the unit square, sampled at every size that Windows asks for; the
/// samples are averaged so that edges stay smooth at 16 pixels.
enum class IconArt {
    Program,  ///< vorlane.exe itself: the server's window, its taskbar button and the folder
    Client,   ///< an X program's window in a frame of its own that brings no icon
};

/// Straight (not premultiplied) colour with alpha, in the byte order of a 32-bit DIB.
struct IconPixel {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t alpha = 0;
};

/// One square image, rows from the top.
struct IconImage {
    int size = 0;
    std::vector<IconPixel> pixels;
};

/// The sizes that go into every .ico file: the small and large icons at 100 to 200 percent.
inline constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64};

/// Looks an art up by the name that the build passes ("program", "client").
bool FindIconArt(std::string_view name, IconArt& art);

IconImage DrawIcon(IconArt art, int size);

/// The bytes of an .ico file holding the images, each as a 32-bit DIB with its AND mask.
std::vector<std::uint8_t> EncodeIconFile(const std::vector<IconImage>& images);
