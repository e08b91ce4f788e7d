// Colormaps as logical palettes: initial cells, stored colours and rounding.
#include <gtest/gtest.h>

#include "display/colormap_palette.h"

#include <X11/X.h>

namespace {

// Masks and offsets stay zero from the value initialisation. A test whose visual splits a pixel
// into colour fields sets them itself afterwards.
VisualRecord Visual(int visualClass, int entries, int bits) {
    VisualRecord visual{};
    visual.visualClass = static_cast<std::int16_t>(visualClass);
    visual.colormapEntries = static_cast<std::int16_t>(entries);
    visual.bitsPerRgbValue = static_cast<std::int16_t>(bits);
    return visual;
}

/// An owned palette made from entries, as the colormap code makes it.
struct Palette {
    explicit Palette(const PaletteEntries& entries) {
        // LOGPALETTE already holds one PALETTEENTRY, so the block has room for one entry more than
        // is copied: for 256 entries it is 8 + 1024 bytes, of which 4 + 1024 are used.
        std::vector<BYTE> block(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = static_cast<WORD>(entries.size());
        std::copy(entries.begin(), entries.end(), logical->palPalEntry);
        handle = CreatePalette(logical);
    }
    ~Palette() { DeleteObject(handle); }
    // Reads the entry back through GDI, so the tests see what the palette holds and not the vector
    // it was made from. The entry is zeroed first, so a failed read gives black with no flags.
    PALETTEENTRY At(UINT index) const {
        PALETTEENTRY entry{};
        GetPaletteEntries(handle, index, 1, &entry);
        return entry;
    }
    HPALETTE handle;
};

void ExpectEntry(const PALETTEENTRY& entry, int red, int green, int blue, int flags) {
    EXPECT_EQ(entry.peRed, red);
    EXPECT_EQ(entry.peGreen, green);
    EXPECT_EQ(entry.peBlue, blue);
    EXPECT_EQ(entry.peFlags, flags);
}

TEST(ColormapPaletteTest, StoredColoursReachThePseudoColorPalette) {
    const VisualRecord visual = Visual(PseudoColor, 256, 8);
    std::vector<CellColour> cells(256);
    // The build also writes to cells: they go in empty and come out holding the initial colours,
    // which the check of cell 58 relies on.
    Palette palette(BuildPaletteEntries(visual, cells, 256, true));
    // The initial rows, and the free cells that read them back.
    ExpectEntry(palette.At(10), 95, 63, 63, PC_NOCOLLAPSE);
    // Cells 10 and 245 are the first and last between the two blocks of static colours, 0 to 9 and
    // 246 to 255.
    ExpectEntry(palette.At(245), 223, 223, 191, PC_NOCOLLAPSE);
    ExpectEntry(palette.At(0), 0, 0, 0, 0);
    ExpectEntry(palette.At(255), 255, 255, 255, 0);
    EXPECT_EQ(cells[58].blue, 95);

    // Each item is pixel, red, green, blue, flags, pad. The flags value 7 is DoRed, DoGreen and
    // DoBlue together, so all three channels are stored.
    const std::vector<xColorItem> items{
        {100, 0xFFFF, 0xFFFF, 0xFFFF, 7, 0},  // white in a free cell keeps its own slot
        {101, 0x1234, 0x5678, 0x9ABC, 7, 0},
        {0, 0xFFFF, 0xFFFF, 0xFFFF, 7, 0},  // pixels 0 and 255 stay black and white
        {255, 0x1000, 0, 0, 7, 0},
        {5, 0x8000, 0, 0, 7, 0},
        {300, 0xFFFF, 0, 0, 7, 0},  // outside the palette: skipped
    };
    StoreColorsIntoPalette(palette.handle, PseudoColor, false, items);
    // White would give 255, 255, 255, the same as entry 255. Red is lowered by one to 254 so that
    // the two entries differ.
    ExpectEntry(palette.At(100), 254, 255, 255, PC_NOCOLLAPSE);
    // The palette keeps the high byte of each 16-bit channel: 0x1234 becomes 0x12.
    ExpectEntry(palette.At(101), 0x12, 0x56, 0x9A, PC_NOCOLLAPSE);
    ExpectEntry(palette.At(0), 0, 0, 0, 0);
    ExpectEntry(palette.At(255), 255, 255, 255, 0);
    ExpectEntry(palette.At(5), 0x80, 0, 0, PC_NOCOLLAPSE);
    // In the default colormap the static pixels give way to Windows' colours.
    StoreColorsIntoPalette(palette.handle, PseudoColor, true, items);
    ExpectEntry(palette.At(5), 0x80, 0, 0, 0);
}

TEST(ColormapPaletteTest, StaticGrayCellsSwapFourLevels) {
    const VisualRecord visual = Visual(StaticGray, 256, 8);
    std::vector<CellColour> cells(256);
    SetInitialCells(visual, 8, cells);
    // A grey level is its index repeated in both bytes, as 3 gives 0x0303, except for two swapped
    // pairs: 7 with 192 and 128 with 248. Windows keeps its light grey 0xC0 at static index 7 and
    // its dark grey 0x80 at 248, so the swap puts those greys where the system palette has them.
    EXPECT_EQ(cells[7].red, 0xC0C0);
    EXPECT_EQ(cells[192].red, 0x0707);
    EXPECT_EQ(cells[128].red, 0xF8F8);
    EXPECT_EQ(cells[248].red, 0x8080);
    EXPECT_EQ(cells[3].green, 0x0303);
    const PaletteEntries entries = BuildPaletteEntries(visual, cells, 256, true);
    ExpectEntry(entries[7], 0xC0, 0xC0, 0xC0, PC_NOCOLLAPSE);
    EXPECT_EQ(entries[0].peFlags, 0);
}

TEST(ColormapPaletteTest, StaticColorStartsWithTheStaticColours) {
    VisualRecord visual = Visual(StaticColor, 256, 8);
    // Three red bits, three green and two blue fill the 8-bit pixel, so the colour cube has 8 * 8
    // * 4 = 256 cells.
    visual.redMask = 0x07;
    visual.greenMask = 0x38;
    visual.greenOffset = 3;
    visual.blueMask = 0xC0;
    visual.blueOffset = 6;
    std::vector<CellColour> cells(256);
    SetInitialCells(visual, 8, cells);
    // Static colours carry their byte in the high half with a zero low half: 0x80 is 0x8000 here,
    // where the StaticGray cells repeat the byte.
    EXPECT_EQ(cells[1].red, 0x8000);
    EXPECT_EQ(cells[246].green, 0xFB00);
    EXPECT_EQ(cells[255].blue, 0xFF00);
    // Cube entries that repeat a static colour turn into greys of their own.
    for (std::size_t i = 10; i < 246; ++i) {
        // One differing channel is enough for a cell to pass; a failure needs all three to match
        // the same static colour.
        for (const CellColour& fixed : staticSystemColours) {
            EXPECT_FALSE(cells[i].red == fixed.red && cells[i].green == fixed.green &&
                         cells[i].blue == fixed.blue)
                << "cell " << i;
        }
    }
    const PaletteEntries entries = BuildPaletteEntries(visual, cells, 256, true);
    EXPECT_EQ(entries[9].peFlags, 0);
    EXPECT_EQ(entries[10].peFlags, PC_NOCOLLAPSE);
    EXPECT_EQ(entries[250].peFlags, 0);

    // With 16 cells the static colours are split in two halves. Cell 7 is still row 7, but cell 8
    // jumps to row 12, so cell 15 lands on row 19, which is white.
    std::vector<CellColour> small(16);
    SetInitialCells(Visual(StaticColor, 16, 4), 4, small);
    EXPECT_EQ(small[7].red, 0xC000);
    EXPECT_EQ(small[8].red, 0x8000);  // row 12
    EXPECT_EQ(small[15].blue, 0xFF00);
}

TEST(ColormapPaletteTest, PaletteSizeOnDisplaysWithoutAPalette) {
    // NUMCOLORS is -1 on a deep display: a map's palette then has its own entries.
    EXPECT_EQ(LogicalPaletteSize(Visual(StaticGray, 2, 1), false, -1), 2);
    EXPECT_EQ(LogicalPaletteSize(Visual(PseudoColor, 256, 8), false, -1), 256);
    // With the second argument true, the device's count of 256 wins over the visual's 16 entries.
    EXPECT_EQ(LogicalPaletteSize(Visual(PseudoColor, 16, 4), true, 256), 256);
    std::vector<CellColour> cells(2);
    const VisualRecord mono = Visual(StaticGray, 2, 1);
    SetInitialCells(mono, 1, cells);
    const PaletteEntries entries = BuildPaletteEntries(mono, cells, 2, false);
    ASSERT_EQ(entries.size(), 2u);
    ExpectEntry(entries[1], 255, 255, 255, 0);
    // The same visual now gets PC_EXPLICIT entries, whose low word GDI reads as a hardware palette
    // index. Index 255 therefore appears as red 255 with green 0, and is not a colour.
    const PaletteEntries hardware = BuildPaletteEntries(mono, cells, 256, true);
    ExpectEntry(hardware[255], 255, 0, 0, PC_EXPLICIT);  // hardware index 255
}

TEST(ColormapPaletteTest, ASmallGrayScaleMapKeepsItsLevelsInRange) {
    const VisualRecord visual = Visual(GrayScale, 16, 4);
    std::vector<CellColour> cells(16);
    const PaletteEntries entries = BuildPaletteEntries(visual, cells, 256, true);
    // Sixteen levels spread over one byte are 17 apart: 7 * 17 = 119 = 0x77 and 15 * 17 = 255.
    EXPECT_EQ(entries[7].peRed, 0x77);
    EXPECT_EQ(entries[15].peRed, 0xFF);
    // The cell receives the 8-bit level, not a 16-bit channel value.
    EXPECT_EQ(cells[15].red, 0xFF);
    EXPECT_EQ(entries[16].peRed, 0);  // past the map's cells
}

TEST(ColormapPaletteTest, RoundColourByVisual) {
    struct Case {
        VisualRecord visual;
        std::uint16_t in[3];
        std::uint16_t out[3];
    };
    // Rounding keeps the top bits of a channel and repeats them across 16 bits: with 8 bits 0x1234
    // gives 0x1212, with 4 bits 0x1111. GrayScale first weighs the channels into one grey: full
    // red counts for about 30 percent, 0x4CCC, which rounds to 0x4C4C. The TrueColor row comes
    // back unchanged.
    const Case cases[] = {
        {Visual(PseudoColor, 256, 8), {0x1234, 0x1234, 0x1234}, {0x1212, 0x1212, 0x1212}},
        {Visual(PseudoColor, 16, 4), {0x1234, 0x1234, 0x1234}, {0x1111, 0x1111, 0x1111}},
        {Visual(GrayScale, 256, 8), {0xFFFF, 0, 0}, {0x4C4C, 0x4C4C, 0x4C4C}},
        {Visual(TrueColor, 256, 24), {0x1234, 0x5678, 0x9ABC}, {0x1234, 0x5678, 0x9ABC}},
        {Visual(StaticGray, 2, 1), {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const Case& c : cases) {
        // GdiRoundColor works in place through the pointers, so each row is copied out of the
        // const table first.
        std::uint16_t red = c.in[0], green = c.in[1], blue = c.in[2];
        GdiRoundColor(c.visual, &red, &green, &blue);
        EXPECT_EQ(red, c.out[0]) << c.visual.visualClass;
        EXPECT_EQ(green, c.out[1]);
        EXPECT_EQ(blue, c.out[2]);
    }
}

}  // namespace
