#pragma once
// X pixel values as Windows colours: a palette index where the visual is a palette
// visual, an explicit RGB value where GDI needs a real colour.

#include <cstdint>

#include "core/window.h"

#include <X11/Xwindows.h>

struct DrawableHeader;
struct VisualRecord;

/// What the pixel conversion needs of a colormap: its visual and its palette (none for a
/// map without one). The colormap code answers it; false when no such map exists.
struct ColormapView {
    const VisualRecord* visual = nullptr;
    HPALETTE palette = nullptr;
};
bool DescribeColormap(ColormapId id, ColormapView& view);

/// PALETTEINDEX(i).
constexpr COLORREF PaletteIndexColour(std::uint32_t index) {
    return 0x01000000 | (index & 0xFFFF);
}

/// The pixel within the depth's bits; a depth of 32 keeps all.
std::uint32_t MaskPixelToDepth(std::uint32_t pixel, int depth);
/// An explicit RGB value from the display visual's masks and offsets.
COLORREF TrueColorPixelToRgb(std::uint32_t pixel);
/// The RGB of a palette entry; a stored white (red 254) reads as white. Black without one.
COLORREF PaletteEntryRgb(HPALETTE palette, std::uint32_t index);
/// A window's pixel under a colormap of that visual.
COLORREF ColormapPixelColour(std::uint32_t pixel, const VisualRecord& visual, HPALETTE palette,
                             bool explicitRgb);

COLORREF GdiPixelToColorRef(std::uint32_t pixel, DrawableHeader& drawable);
COLORREF GdiPixelToRgb(std::uint32_t pixel, DrawableHeader& drawable);
