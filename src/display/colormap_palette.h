#pragma once
// How an X colormap becomes a Windows logical palette: the initial cells of each visual
// class, the palette that is built for them, the entries that stored colours become, and
// the rounding of requested colours to what a visual can show. The colormap code calls
// these from its screen slots; they see only the visual and the map's cell colours.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "core/screen.h"

#include <X11/Xproto.h>

/// One cell's colour as the colormap keeps it, and whether this code set it.
struct CellColour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    bool set = false;
};

/// The 20 static colours of the Windows palette, first ten then last ten, 16-bit values.
extern const std::array<CellColour, 20> staticSystemColours;
/// The initial 256 rows of a PseudoColor palette, 8-bit red, green, blue.
struct PaletteRow {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
const std::array<PaletteRow, 256>& InitialPseudoColorPalette();

/// The grey of level k for the visual, 16 bits.
std::uint32_t GreyLevelValue(const VisualRecord& visual, std::uint32_t level);
/// Pixels 7 and 192, and 128 and 248, swap their levels so that each holds the grey of
/// the static entry of the same number; a map of other than 256 entries keeps its order.
std::uint32_t SwappedGreyLevel(const VisualRecord& visual, std::uint32_t pixel);

/// The number of palette entries: the device's palette where there is one, else the
/// visual's own entries (a deep display reports no colour count).
int LogicalPaletteSize(const VisualRecord& visual, bool paletteDevice, int deviceColours);

/// Sets the cells that a map of the static classes starts with; `depth` is the screen's.
void SetInitialCells(const VisualRecord& visual, int depth, std::span<CellColour> cells);

using PaletteEntries = std::vector<PALETTEENTRY, HeapAllocator<PALETTEENTRY>>;
/// The logical palette for a map of the visual. For GrayScale and PseudoColor it also
/// writes the free cells' colours (8-bit values, as the palette holds them).
PaletteEntries BuildPaletteEntries(const VisualRecord& visual, std::span<CellColour> cells,
                                   int paletteSize, bool paletteDevice);

/// The palette entry that a stored colour becomes.
PALETTEENTRY StoredColourEntry(int visualClass, bool defaultColormap, const xColorItem& item);
/// Writes the items into the palette; pixels outside it are skipped.
void StoreColorsIntoPalette(HPALETTE palette, int visualClass, bool defaultColormap,
                            std::span<const xColorItem> items);

/// The colour that the visual shows for a requested one.
void GdiRoundColor(const VisualRecord& visual, std::uint16_t* red, std::uint16_t* green,
                   std::uint16_t* blue);
