/*
 * Holds the shared state of the one screen and derives its visual, depths and pixmap formats from
 * the settings and from what GDI reports. InitPixmapFormats has to run before
 * FillScreenTableFormats, which copies the list it made. GdiBuildVisuals rewrites the visual and
 * depth records in place at each generation, and ChooseRootVisual then picks from the visuals it
 * is given. ScreenVisualClass and ScreenRootDepth work from the settings alone, so they can be
 * called before any record is built.
 */
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/window.h"
#include "display/display_caps.h"
#include "display/gdi_resources.h"
#include "display/screen_state.h"

#include <X11/X.h>

bool isPaletteDevice = false;
int deviceColorCount = 0;
HPALETTE defaultPaletteHandle = nullptr;
bool paletteNeedsRealize = false;
int windowPrivateIndex = -1;
int gcPrivateIndex = -1;
int defaultVisualClass = -1;
HWND lwmChildWindow = nullptr;

VisualRecord displayVisual;
std::array<std::uint32_t, 1> displayVisualIds{};
std::array<DepthRecord, 2> displayDepths{};
int displayDepthCount = 0;
std::vector<PixmapFormat> pixmapFormatList;

namespace {

constexpr int MaxPixmapFormats = 8;
constexpr int ScanlinePad = 32;
constexpr int MaxPaletteColours = 256;

}  // namespace

// GdiReservePrivates must have run first: until then the index is -1, which as a size_t lies far
// beyond the slots.
GdiWindowPrivate& GdiWindowPrivateOf(WindowRecord& window) {
    // The slot points into the window record's own allocation, zeroed when it was made.
    return *static_cast<GdiWindowPrivate*>(
        window.privates[static_cast<std::size_t>(windowPrivateIndex)]);
}

int ScreenVisualClass() {
    if (cfgDepth > 8) return TrueColor;
    // DirectColor is above TrueColor in the X numbering, so at 8 bits or less it becomes
    // PseudoColor, as does a setting of -1.
    if (cfgVisualClass < StaticGray || cfgVisualClass > TrueColor) return PseudoColor;
    return cfgVisualClass;
}

int ScreenRootDepth() {
    // A depth setting of 32 gives a root depth of 24, since the class is then TrueColor; 8 with
    // PseudoColor stays 8.
    return ScreenVisualClass() == TrueColor ? 24 : cfgDepth;
}

void InitPixmapFormats() {
    pixmapFormatList.clear();
    pixmapFormatList.push_back(PixmapFormat{1, 1, ScanlinePad});
    bool found = false;
    for (const PixmapFormat& format : pixmapFormatList) {
        // The match is on bits per pixel, so a depth setting of 1 finds the bitmap format and adds
        // no second one.
        if (format.bitsPerPixel == cfgDepth) found = true;
    }
    if (!found) {
        // A setting of 32 becomes depth 24 in 32 bits per pixel, while 24 stays 24 in 24.
        const int depth = cfgDepth == 32 ? 24 : cfgDepth;
        const int bitsPerPixel = cfgDepth > 32 ? 32 : cfgDepth;
        pixmapFormatList.push_back(PixmapFormat{static_cast<std::uint8_t>(depth),
                                                static_cast<std::uint8_t>(bitsPerPixel),
                                                ScanlinePad});
    }
    // The copy into the screen table has no bound of its own, so the list's length is held here.
    if (pixmapFormatList.size() > MaxPixmapFormats) {
        AbortWithError("%s", LoadUiText(UiText::TooManyPixmapFormats));
    }
}

void FillScreenTableFormats(ScreenTableRecord& table) {
    table.imageByteOrder = MSBFirst;
    table.bitmapScanlineUnit = 32;
    table.bitmapScanlinePad = ScanlinePad;
    table.bitmapBitOrder = MSBFirst;
    table.formatCount = static_cast<int>(pixmapFormatList.size());
    for (std::size_t i = 0; i < pixmapFormatList.size(); ++i) {
        table.formats[i] = pixmapFormatList[i];
    }
}

void GdiBuildVisuals() {
    HDC screen = GetCachedDC(nullptr);
    paletteNeedsRealize = false;
    isPaletteDevice = (displayCaps.GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    if (isPaletteDevice) {
        deviceColorCount = displayCaps.GetDeviceCaps(screen, SIZEPALETTE);
        // A stock object belongs to the system and need not be deleted.
        defaultPaletteHandle = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    } else {
        deviceColorCount = displayCaps.GetDeviceCaps(screen, NUMCOLORS);
        defaultPaletteHandle = nullptr;
    }
    ReleaseCachedDC(nullptr, screen);

    const int visualClass = ScreenVisualClass();
    // A palette of exactly 256 entries still passes. NUMCOLORS is -1 on displays deeper than 8
    // bits, which does not trip the limit.
    if (deviceColorCount > MaxPaletteColours && visualClass != TrueColor) {
        AbortWithError("%s%s", LoadUiText(UiText::TooManyColours),
                       LoadUiText(UiText::ChooseTrueColor));
    }

    // All but the id is reset, so that masks from an earlier generation do not linger under a
    // class that sets none.
    const std::uint32_t id = displayVisual.id;
    displayVisual = VisualRecord{};
    displayVisual.id = id;
    // At depth 1 the visual is StaticGray whatever class is set, and the depth 1 record itself
    // carries the visual.
    if (cfgDepth == 1) {
        displayVisual.visualClass = StaticGray;
        displayVisual.bitsPerRgbValue = 1;
        displayVisual.colormapEntries = 2;
        displayVisual.planeCount = 1;
        displayDepths[0] = DepthRecord{1, displayVisualIds};
        displayDepths[1] = DepthRecord{};
        displayDepthCount = 1;
        return;
    }

    const int depth = cfgDepth;
    displayVisual.visualClass = static_cast<std::int16_t>(visualClass);
    displayVisual.planeCount = static_cast<std::int16_t>(depth);
    // Depth 4 gives 16 entries and depth 8 gives 256. From 16 up the count is fixed at 256, as 1
    // << 16 would not fit the 16-bit field.
    if (depth < 16) {
        displayVisual.colormapEntries = static_cast<std::int16_t>(1 << depth);
        displayVisual.bitsPerRgbValue = static_cast<std::int16_t>(depth);
    } else {
        displayVisual.colormapEntries = 256;
        displayVisual.bitsPerRgbValue = 24;
    }
    if (visualClass == StaticColor) {
        // The bits are split with red lowest and any shortage falling on blue first. Depth 8 gives
        // 3, 3 and 2 bits: masks 0x07, 0x38 and 0xC0, with green at offset 3 and blue at 6.
        const int red = (depth + 2) / 3;
        const int green = (depth - red + 1) / 2;
        const int blue = depth - red - green;
        displayVisual.redMask = (1u << red) - 1;
        displayVisual.greenMask = ((1u << green) - 1) << red;
        displayVisual.blueMask = ((1u << blue) - 1) << (red + green);
        displayVisual.greenOffset = red;
        displayVisual.blueOffset = red + green;
    } else if (visualClass == TrueColor) {
        // The byte order of a COLORREF.
        displayVisual.redMask = 0xFF;
        displayVisual.greenMask = 0xFF00;
        displayVisual.blueMask = 0xFF0000;
        displayVisual.greenOffset = 8;
        displayVisual.blueOffset = 16;
    }
    // Depth 1 is listed without a visual here; the visual hangs on the root depth, which can
    // differ from the depth setting.
    displayDepths[0] = DepthRecord{1, {}};
    displayDepths[1] = DepthRecord{static_cast<std::uint8_t>(ScreenRootDepth()), displayVisualIds};
    displayDepthCount = 2;
}

// The span must not be empty, as front() needs an element. The result refers to the caller's own
// record, so it lives no longer than that.
const VisualRecord& ChooseRootVisual(std::span<const VisualRecord> visuals) {
    if (defaultVisualClass >= 0) {
        for (const VisualRecord& visual : visuals) {
            if (visual.visualClass == defaultVisualClass && visual.bitsPerRgbValue == cfgDepth) {
                return visual;
            }
        }
    }
    return visuals.front();
}
