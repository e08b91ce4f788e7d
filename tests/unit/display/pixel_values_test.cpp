// X pixels as Windows colours for each kind of drawable and visual.
#include <gtest/gtest.h>

#include "core/window.h"
#include "display/palette_select.h"
#include "display/pixel_values.h"
#include "display/screen_state.h"
#include "display_test_host.h"

#include <X11/X.h>

namespace {

VisualRecord Visual(int visualClass, int entries, int bits) {
    VisualRecord visual{};
    visual.visualClass = static_cast<std::int16_t>(visualClass);
    visual.colormapEntries = static_cast<std::int16_t>(entries);
    visual.bitsPerRgbValue = static_cast<std::int16_t>(bits);
    return visual;
}

HPALETTE PaletteWith(std::uint32_t index, PALETTEENTRY entry) {
    std::vector<BYTE> block(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    logical->palPalEntry[index] = entry;
    return CreatePalette(logical);
}

class PixelValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The screen's own visual answers TrueColor pixels.
        displayVisual = Visual(TrueColor, 256, 24);
        displayVisual.redMask = 0xFF;
        displayVisual.greenMask = 0xFF00;
        displayVisual.greenOffset = 8;
        displayVisual.blueMask = 0xFF0000;
        displayVisual.blueOffset = 16;
        window.depth = 8;
        window.screen = &screen;
        window.optional = &optional;
        optional.colormap = 0x40;
        screen.defaultColormap = 0x20;
        palette = PaletteWith(5, PALETTEENTRY{254, 255, 255, PC_NOCOLLAPSE});
    }
    void TearDown() override {
        ForgetTestColormaps();
        DeleteObject(palette);
        isPaletteDevice = false;
        deviceColorCount = 0;
    }
    ScreenRecord screen;
    WindowRecord window;
    WindowOptionalRecord optional;
    HPALETTE palette = nullptr;
};

TEST_F(PixelValuesTest, WindowsUseTheirColormapsVisual) {
    const VisualRecord pseudo = Visual(PseudoColor, 256, 8);
    SetTestColormap(0x40, ColormapView{&pseudo, palette});
    EXPECT_EQ(GdiPixelToColorRef(5, window), 0x01000005u);
    EXPECT_EQ(GdiPixelToRgb(5, window), RGB(255, 255, 255));    // a stored white
    EXPECT_EQ(GdiPixelToColorRef(0x1FF, window), 0x010000FFu);  // masked to the depth

    const VisualRecord trueColour = Visual(TrueColor, 256, 24);
    SetTestColormap(0x40, ColormapView{&trueColour, nullptr});
    window.depth = 24;
    EXPECT_EQ(GdiPixelToColorRef(0x00336699, window), 0x00336699u);
    EXPECT_EQ(GdiPixelToRgb(0x00336699, window), RGB(0x99, 0x66, 0x33));
}

TEST_F(PixelValuesTest, MonochromeWindowsFindWhite) {
    const VisualRecord mono = Visual(StaticGray, 2, 1);
    SetTestColormap(0x40, ColormapView{&mono, nullptr});
    window.depth = 1;
    isPaletteDevice = true;
    deviceColorCount = 256;
    EXPECT_EQ(GdiPixelToColorRef(1, window), 0x010000FFu);
    // Without a palette device the map's own two entries hold black and white.
    isPaletteDevice = false;
    deviceColorCount = -1;
    EXPECT_EQ(GdiPixelToColorRef(1, window), 0x01000001u);
    EXPECT_EQ(GdiPixelToColorRef(0, window), 0x01000000u);
    EXPECT_EQ(GdiPixelToRgb(1, window), RGB(255, 255, 255));
}

TEST_F(PixelValuesTest, AFreedColormapFallsBackToTheDefault) {
    const VisualRecord pseudo = Visual(PseudoColor, 256, 8);
    SetTestColormap(0x20, ColormapView{&pseudo, palette});
    EXPECT_EQ(GdiPixelToColorRef(5, window), 0x01000005u);
    EXPECT_EQ(GdiPixelToRgb(5, window), RGB(255, 255, 255));
    ForgetTestColormaps();  // not even the default: the screen's visual
    window.depth = 24;
    EXPECT_EQ(GdiPixelToColorRef(0x123456, window), 0x123456u);
}

TEST_F(PixelValuesTest, PixmapsByDepth) {
    PixmapRecord pixmap;
    pixmap.kind = DrawableKind::Pixmap;
    pixmap.depth = 1;
    EXPECT_EQ(GdiPixelToColorRef(1, pixmap), RGB(255, 255, 255));
    EXPECT_EQ(GdiPixelToRgb(0, pixmap), RGB(0, 0, 0));
    pixmap.depth = 24;
    EXPECT_EQ(GdiPixelToRgb(0x00336699, pixmap), RGB(0x99, 0x66, 0x33));
    pixmap.depth = 8;
    installedPalettes[0] = InstalledPalette{true, PseudoColor, palette};
    EXPECT_EQ(GdiPixelToColorRef(5, pixmap), 0x01000005u);
    EXPECT_EQ(GdiPixelToRgb(5, pixmap), RGB(255, 255, 255));
    installedPalettes[0] = InstalledPalette{};
}

}  // namespace
