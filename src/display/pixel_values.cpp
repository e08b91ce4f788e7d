#include "core/drawable.h"
#include "core/screen.h"
#include "display/palette_select.h"
#include "display/pixel_values.h"
#include "display/screen_state.h"

#include <X11/X.h>

namespace {

constexpr COLORREF White = 0xFFFFFF;
constexpr COLORREF Black = 0;

std::uint32_t Component(std::uint32_t pixel, std::uint32_t mask, int offset) {
    return ((pixel & mask) >> offset) & 0xFF;
}

/// The map that shows a window: its own, else the screen's default when its own was
/// freed meanwhile.
bool ShowingColormap(WindowRecord& window, ColormapView& view) {
    if (DescribeColormap(WindowColormap(static_cast<const WindowRecord&>(window)), view)) {
        return view.visual != nullptr;
    }
    view = ColormapView{};
    if (window.screen && DescribeColormap(window.screen->defaultColormap, view)) {
        return view.visual != nullptr;
    }
    return false;
}

HPALETTE ScreenZeroPalette() {
    const InstalledPalette& installed = installedPalettes[0];
    return installed.present ? installed.palette : nullptr;
}

COLORREF DrawablePixel(std::uint32_t pixel, DrawableHeader& drawable, bool explicitRgb) {
    pixel = MaskPixelToDepth(pixel, drawable.depth);
    if (WindowRecord* window = WindowOf(&drawable)) {
        ColormapView view;
        if (ShowingColormap(*window, view)) {
            return ColormapPixelColour(pixel, *view.visual, view.palette, explicitRgb);
        }
        // No map at all: the screen's own visual and the installed palette.
        return ColormapPixelColour(pixel, displayVisual, ScreenZeroPalette(), explicitRgb);
    }
    if (drawable.depth == 1) return pixel ? White : Black;
    if (drawable.depth >= 24) return TrueColorPixelToRgb(pixel);
    if (!explicitRgb) return PaletteIndexColour(pixel);
    return PaletteEntryRgb(ScreenZeroPalette(), pixel);
}

}  // namespace

std::uint32_t MaskPixelToDepth(std::uint32_t pixel, int depth) {
    if (depth >= 32) return pixel;
    return pixel & ((std::uint32_t{1} << depth) - 1);
}

COLORREF TrueColorPixelToRgb(std::uint32_t pixel) {
    const VisualRecord& visual = displayVisual;
    return RGB(Component(pixel, visual.redMask, visual.redOffset),
               Component(pixel, visual.greenMask, visual.greenOffset),
               Component(pixel, visual.blueMask, visual.blueOffset));
}

COLORREF PaletteEntryRgb(HPALETTE palette, std::uint32_t index) {
    PALETTEENTRY entry{};
    if (!palette || GetPaletteEntries(palette, index, 1, &entry) != 1) return Black;
    if (entry.peRed == 254 && entry.peGreen == 255 && entry.peBlue == 255) return White;
    return RGB(entry.peRed, entry.peGreen, entry.peBlue);
}

COLORREF ColormapPixelColour(std::uint32_t pixel, const VisualRecord& visual, HPALETTE palette,
                             bool explicitRgb) {
    switch (visual.visualClass) {
    case StaticGray:
        if (visual.bitsPerRgbValue == 1) {
            if (explicitRgb) return pixel ? White : Black;
            // The last entry of the device's palette is white; without a palette device
            // the map's own two-entry palette is used.
            const bool devicePalette = isPaletteDevice && deviceColorCount > 1;
            const std::uint32_t white = devicePalette ? deviceColorCount - 1 : 1;
            return PaletteIndexColour(pixel ? white : 0);
        }
        [[fallthrough]];
    case GrayScale:
    case StaticColor:
    case PseudoColor:
        return explicitRgb ? PaletteEntryRgb(palette, pixel) : PaletteIndexColour(pixel);
    case TrueColor:
        return TrueColorPixelToRgb(pixel);
    default:
        // DirectColor, which the screen never offers: the pixel read as TrueColor.
        return TrueColorPixelToRgb(pixel);
    }
}

COLORREF GdiPixelToColorRef(std::uint32_t pixel, DrawableHeader& drawable) {
    return DrawablePixel(pixel, drawable, false);
}

COLORREF GdiPixelToRgb(std::uint32_t pixel, DrawableHeader& drawable) {
    return DrawablePixel(pixel, drawable, true);
}
