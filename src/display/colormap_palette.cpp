/*
 * Works out the starting cells of a colormap, the logical palette built from them, the entry that
 * a stored colour becomes and the rounding of a requested colour. For the static classes
 * SetInitialCells has to run before BuildPaletteEntries, which reads their 16-bit cells and keeps
 * the high bytes. For GrayScale and PseudoColor the flow turns round: BuildPaletteEntries computes
 * the colours and writes them back into the cells. Entry flags matter as much as colours:
 * PC_NOCOLLAPSE asks Windows for a system slot of the entry's own, while 0 lets it match a colour
 * already there. Only StoreColorsIntoPalette calls GDI.
 */
#include <algorithm>

#include "display/colormap_palette.h"

#include <X11/X.h>

// The order is fixed by its users: index 0 to 9 goes to the lowest ten pixels and 10 to 19 to the
// highest ten, so in a map of 256 cells index 12 lands on pixel 248. Low bytes are zero except in
// the 16-bit form's unused half, which lets SameColour compare these with CubeComponent results
// exactly.
const std::array<CellColour, 20> staticSystemColours{{
    {0x0000, 0x0000, 0x0000, true}, {0x8000, 0x0000, 0x0000, true}, {0x0000, 0x8000, 0x0000, true},
    {0x8000, 0x8000, 0x0000, true}, {0x0000, 0x0000, 0x8000, true}, {0x8000, 0x0000, 0x8000, true},
    {0x0000, 0x8000, 0x8000, true}, {0xC000, 0xC000, 0xC000, true}, {0xC000, 0xDC00, 0xC000, true},
    {0xA600, 0xCA00, 0xF000, true}, {0xFF00, 0xFB00, 0xF000, true}, {0xA000, 0xA000, 0xA400, true},
    {0x8000, 0x8000, 0x8000, true}, {0xFF00, 0x0000, 0x0000, true}, {0x0000, 0xFF00, 0x0000, true},
    {0xFF00, 0xFF00, 0x0000, true}, {0x0000, 0x0000, 0xFF00, true}, {0xFF00, 0x0000, 0xFF00, true},
    {0x0000, 0xFF00, 0xFF00, true}, {0xFF00, 0xFF00, 0xFF00, true},
}};

namespace {

constexpr int PaletteMax = 256;
// The dark rows hold 191 where staticSystemColours has 0x80 in the high byte, so the two tables
// can't stand in for each other.
constexpr std::array<PaletteRow, 10> FirstRows{{{0, 0, 0},
                                                {191, 0, 0},
                                                {0, 191, 0},
                                                {191, 191, 0},
                                                {0, 0, 191},
                                                {191, 0, 191},
                                                {0, 191, 191},
                                                {192, 192, 192},
                                                {192, 220, 192},
                                                {166, 202, 240}}};
constexpr std::array<PaletteRow, 10> LastRows{{{255, 251, 240},
                                               {160, 160, 164},
                                               {128, 128, 128},
                                               {255, 0, 0},
                                               {0, 255, 0},
                                               {255, 255, 0},
                                               {0, 0, 255},
                                               {255, 0, 255},
                                               {0, 255, 255},
                                               {255, 255, 255}}};

// Rows 0 to 9 and 246 to 255 come from the two tables; the 236 between them count through a colour
// cube in base 7, red fastest.
std::array<PaletteRow, 256> MakePseudoColorPalette() {
    std::array<PaletteRow, 256> rows{};
    std::copy(FirstRows.begin(), FirstRows.end(), rows.begin());
    for (int row = 10; row <= 245; ++row) {
        // k runs from 1 to 236, so the cube's first colour (63, 63, 63) is left out. Row 10 has k
        // = 1 and becomes (95, 63, 63); row 245 has k = 236, digits 5, 5, 4, and becomes (223,
        // 223, 191). The largest digit, 6, gives 255, so the casts lose nothing.
        const int k = row - 9;
        rows[static_cast<std::size_t>(row)] =
            PaletteRow{static_cast<std::uint8_t>(63 + 32 * (k % 7)),
                       static_cast<std::uint8_t>(63 + 32 * ((k / 7) % 7)),
                       static_cast<std::uint8_t>(63 + 32 * (k / 49))};
    }
    std::copy(LastRows.begin(), LastRows.end(), rows.begin() + 246);
    return rows;
}

/// A field of the pixel scaled to 8 bits, as a 16-bit value with a zero low byte.
std::uint16_t CubeComponent(std::uint32_t pixel, std::uint32_t mask, int offset) {
    const std::uint32_t maximum = mask >> offset;
    // A visual without this field has a zero mask, which would otherwise divide by zero below.
    if (maximum == 0) return 0;
    // With mask 0xE0 and offset 5, pixel 0x60 has field 3 of 7: 3 * 255 / 7 = 109, returned as
    // 0x6D00. A full field gives 0xFF00, not 0xFFFF, the same form as the static colours.
    const std::uint32_t value = ((pixel & mask) >> offset) * 255 / maximum;
    return static_cast<std::uint16_t>(value << 8);
}

bool SameColour(const CellColour& a, const CellColour& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Fills the map as a colour cube first, then lays the static colours over both ends, and last
// replaces the cube cells between them that duplicate a static colour.
void SetStaticColourCells(const VisualRecord& visual, std::span<CellColour> cells) {
    const std::size_t count = cells.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto pixel = static_cast<std::uint32_t>(i);
        cells[i] = CellColour{CubeComponent(pixel, visual.redMask, visual.redOffset),
                              CubeComponent(pixel, visual.greenMask, visual.greenOffset),
                              CubeComponent(pixel, visual.blueMask, visual.blueOffset), true};
    }
    // With fewer than 20 cells the two groups of ten would overlap, and below ten count - 10 would
    // wrap round; such a map keeps the plain cube.
    if (count < 20) return;
    // The first ten static colours at the bottom, the last ten at the top of the map.
    for (std::size_t i = 0; i < 10; ++i) {
        cells[i] = staticSystemColours[i];
        cells[count - 10 + i] = staticSystemColours[10 + i];
    }
    // A cube colour that repeats a static one becomes a grey of its own.
    std::uint32_t grey = 64;
    for (std::size_t i = 10; i + 10 < count; ++i) {
        const bool repeats =
            std::any_of(staticSystemColours.begin(), staticSystemColours.end(),
                        [&](const CellColour& colour) { return SameColour(colour, cells[i]); });
        if (!repeats) continue;
        // Replacement greys go 64, 80, 96 and so on. The thirteenth would be 256, which no longer
        // fits 16 bits after the shift, hence the limit of 255.
        const auto value = static_cast<std::uint16_t>(std::min<std::uint32_t>(grey, 255) << 8);
        cells[i] = CellColour{value, value, value, true};
        grey += 16;
    }
}

PALETTEENTRY Entry(std::uint8_t red, std::uint8_t green, std::uint8_t blue, BYTE flags) {
    return PALETTEENTRY{red, green, blue, flags};
}

// Pixels 0 to 9 and 246 to 255, which assumes a map of 256 entries.
bool IsStaticPixel(std::uint32_t pixel) {
    return pixel <= 9 || (pixel >= 246 && pixel <= 255);
}

}  // namespace

const std::array<PaletteRow, 256>& InitialPseudoColorPalette() {
    static const std::array<PaletteRow, 256> rows = MakePseudoColorPalette();
    return rows;
}

// Spreads the level over 16 bits, cuts it to the bits that the visual can show and stretches it
// again so that the top level reaches 0xFFFF. With 256 entries, level 128 gives 32896 at 8 bits;
// at 6 bits that is cut to 32 of 63 and gives 33287. The lower limits of 2 entries and 1 bit keep
// both divisors above zero.
std::uint32_t GreyLevelValue(const VisualRecord& visual, std::uint32_t level) {
    const std::uint32_t last =
        static_cast<std::uint32_t>(std::max<int>(visual.colormapEntries, 2)) - 1;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(std::clamp<int>(visual.bitsPerRgbValue, 1, 16));
    const std::uint32_t limit = (std::uint32_t{1} << bits) - 1;
    level = std::min(level, last);
    return (((level * 0xFFFF) / last) >> (16 - bits)) * 0xFFFF / limit;
}

// The exchange is its own inverse, so the grey levels are only reordered and none is lost or
// doubled.
std::uint32_t SwappedGreyLevel(const VisualRecord& visual, std::uint32_t pixel) {
    if (visual.colormapEntries != PaletteMax) return pixel;
    switch (pixel) {
    case 7:
        return 192;
    case 192:
        return 7;
    case 128:
        return 248;
    case 248:
        return 128;
    default:
        return pixel;
    }
}

// A colour count outside 1 to 256 is ignored even on a palette device, and the result stays in
// that range, as BuildPaletteEntries needs.
int LogicalPaletteSize(const VisualRecord& visual, bool paletteDevice, int deviceColours) {
    if (paletteDevice && deviceColours >= 1 && deviceColours <= PaletteMax) return deviceColours;
    return std::clamp<int>(visual.colormapEntries, 1, PaletteMax);
}

// Cells that are not written keep `set` false, which tells the colormap code to leave them alone.
// This holds for the whole map in the classes that fall to the default case.
void SetInitialCells(const VisualRecord& visual, int depth, std::span<CellColour> cells) {
    switch (visual.visualClass) {
    case StaticGray:
        if (visual.bitsPerRgbValue == 1) {
            if (cells.size() >= 2) {
                cells[0] = CellColour{0, 0, 0, true};
                cells[1] = CellColour{0xFFFF, 0xFFFF, 0xFFFF, true};
            }
            return;
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto grey = static_cast<std::uint16_t>(
                GreyLevelValue(visual, SwappedGreyLevel(visual, static_cast<std::uint32_t>(i))));
            cells[i] = CellColour{grey, grey, grey, true};
        }
        return;
    case StaticColor:
        if (depth == 4) {
            for (std::size_t i = 0; i < std::min<std::size_t>(cells.size(), 16); ++i) {
                // Sixteen cells take the static colours without the four at index 8 to 11: cell 7
                // gets index 7 and cell 8 gets index 12.
                cells[i] = staticSystemColours[i < 8 ? i : i + 4];
            }
            return;
        }
        SetStaticColourCells(visual, cells);
        return;
    default:
        return;
    }
}

PaletteEntries BuildPaletteEntries(const VisualRecord& visual, std::span<CellColour> cells,
                                   int paletteSize, bool paletteDevice) {
    // At least one entry exists whatever size is asked for, so entries[0] and entries[count - 1]
    // below are valid. Entries that no case fills stay black with flags 0.
    PaletteEntries entries(static_cast<std::size_t>(std::clamp(paletteSize, 1, PaletteMax)),
                           PALETTEENTRY{0, 0, 0, 0});
    const std::size_t count = entries.size();
    const std::size_t mapped = std::min(count, cells.size());
    switch (visual.visualClass) {
    case StaticGray:
    case StaticColor:
        if (visual.visualClass == StaticGray && visual.bitsPerRgbValue == 1) {
            if (paletteDevice) {
                // Hardware indices: pixel 1 is then the device's last entry, white.
                for (std::size_t i = 0; i < count; ++i) {
                    // With PC_EXPLICIT the low word of an entry is a hardware palette index, not a
                    // colour, so the index is split over the red and green bytes.
                    entries[i] = PALETTEENTRY{static_cast<BYTE>(i & 0xFF),
                                              static_cast<BYTE>((i >> 8) & 0xFF), 0, PC_EXPLICIT};
                }
            } else {
                entries[0] = Entry(0, 0, 0, 0);
                if (count > 1) entries[1] = Entry(255, 255, 255, 0);
            }
            break;
        }
        for (std::size_t i = 0; i < mapped; ++i) {
            entries[i] = Entry(static_cast<std::uint8_t>(cells[i].red >> 8),
                               static_cast<std::uint8_t>(cells[i].green >> 8),
                               static_cast<std::uint8_t>(cells[i].blue >> 8), PC_NOCOLLAPSE);
        }
        if (visual.visualClass == StaticGray) {
            entries[0].peFlags = 0;
        } else if (visual.bitsPerRgbValue == 4) {
            // Here no entry asks for its own slot; at 8 bits below, only the static pixels give
            // that up, since Windows already holds their colours.
            for (PALETTEENTRY& entry : entries) entry.peFlags = 0;
        } else if (visual.bitsPerRgbValue == 8) {
            for (std::size_t i = 0; i < count; ++i) {
                if (IsStaticPixel(static_cast<std::uint32_t>(i))) entries[i].peFlags = 0;
            }
        }
        break;
    case GrayScale:
        for (std::size_t i = 0; i < mapped; ++i) {
            const auto level = SwappedGreyLevel(visual, static_cast<std::uint32_t>(i));
            const auto grey = static_cast<std::uint8_t>(GreyLevelValue(visual, level) >> 8);
            entries[i] = Entry(grey, grey, grey, PC_NOCOLLAPSE);
            // The cell gets the 8-bit value, unlike the 16-bit cells of the static classes above.
            cells[i] = CellColour{grey, grey, grey, true};
        }
        entries[0].peFlags = 0;
        break;
    case PseudoColor: {
        const auto& rows = InitialPseudoColorPalette();
        for (std::size_t i = 0; i < count; ++i) {
            entries[i] = Entry(rows[i].red, rows[i].green, rows[i].blue, PC_NOCOLLAPSE);
            if (i < cells.size())
                cells[i] = CellColour{rows[i].red, rows[i].green, rows[i].blue, true};
        }
        // First and last entry are black and white in a full palette, which Windows has among its
        // static colours, so they needn't take slots of their own.
        entries[0].peFlags = 0;
        entries[count - 1].peFlags = 0;
        break;
    }
    default:
        break;  // TrueColor and DirectColor: black entries
    }
    return entries;
}

// Pixels 0 and 255 become black and white whatever colour was stored. For the others the three
// high bytes are used together, without a look at the item's flags, so the item has to carry a
// complete colour.
PALETTEENTRY StoredColourEntry(int visualClass, bool defaultColormap, const xColorItem& item) {
    if (item.pixel == 0) return Entry(0, 0, 0, 0);
    if (item.pixel == 255) return Entry(255, 255, 255, 0);
    PALETTEENTRY entry =
        Entry(static_cast<std::uint8_t>(item.red >> 8), static_cast<std::uint8_t>(item.green >> 8),
              static_cast<std::uint8_t>(item.blue >> 8), PC_NOCOLLAPSE);
    const bool staticPixel = IsStaticPixel(item.pixel);
    switch (visualClass) {
    case StaticGray:
    case StaticColor:
        // In the static classes pixels 246 to 254 may match system colours in any map, but pixels
        // 1 to 9 only in the default one.
        if ((item.pixel >= 246 && item.pixel <= 255) || (defaultColormap && staticPixel)) {
            entry.peFlags = 0;
        }
        break;
    default:
        if (defaultColormap && staticPixel) {
            entry.peFlags = 0;
        } else if (entry.peRed == 255 && entry.peGreen == 255 && entry.peBlue == 255) {
            // Keeps Windows from mapping the cell onto its static white.
            entry.peRed = 254;
        }
        break;
    }
    return entry;
}

void StoreColorsIntoPalette(HPALETTE palette, int visualClass, bool defaultColormap,
                            std::span<const xColorItem> items) {
    if (!palette) return;
    // Asked for no entries and given no buffer, GetPaletteEntries returns the palette's size.
    const UINT size = GetPaletteEntries(palette, 0, 0, nullptr);
    for (const xColorItem& item : items) {
        if (item.pixel >= size) continue;
        const PALETTEENTRY entry = StoredColourEntry(visualClass, defaultColormap, item);
        // This changes the logical palette only; the screen follows when the palette is realized
        // again. Where a pixel occurs twice, the later item wins.
        SetPaletteEntries(palette, item.pixel, 1, &entry);
    }
}

void GdiRoundColor(const VisualRecord& visual, std::uint16_t* red, std::uint16_t* green,
                   std::uint16_t* blue) {
    if (visual.visualClass == TrueColor) return;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(std::clamp<int>(visual.bitsPerRgbValue, 1, 16));
    const std::uint32_t shift = 16 - bits;
    const std::uint32_t limit = (std::uint32_t{1} << bits) - 1;
    // Keeps the top bits and stretches them over 16: at 8 bits 0x1234 becomes 0x12 and then
    // 0x1212.
    auto scale = [&](std::uint32_t value) {
        return static_cast<std::uint16_t>(((value >> shift) * 0xFFFF) / limit);
    };
    if (visual.visualClass == StaticGray || visual.visualClass == GrayScale) {
        const std::uint32_t entries =
            static_cast<std::uint32_t>(std::max<int>(visual.colormapEntries, 2));
        // Weighted brightness, then the nearest level at or below it. Full red on 256 entries
        // gives grey 19660, level 76 and 76 * 257 = 19532, which scale leaves as it is at 8 bits.
        const std::uint32_t grey = (30u * *red + 59u * *green + 11u * *blue) / 100;
        const std::uint32_t level = ((entries * grey) >> 16) * 0xFFFF / (entries - 1);
        const std::uint16_t value = scale(std::min<std::uint32_t>(level, 0xFFFF));
        *red = *green = *blue = value;
        return;
    }
    *red = scale(*red);
    *green = scale(*green);
    *blue = scale(*blue);
}
