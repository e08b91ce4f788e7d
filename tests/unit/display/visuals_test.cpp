// The visuals, depths and pixmap formats built for each display and setting.
#include <gtest/gtest.h>

#include "base/settings.h"
#include "display/display_caps.h"
#include "display/screen_state.h"
#include "display_test_host.h"

#include <X11/X.h>

namespace {

// The palette flag also decides RASTERCAPS. GDI reports NUMCOLORS as -1 for devices deeper than 8
// bits, which the true colour and monochrome cases use.
struct Display {
    bool palette;
    int colours;  // SIZEPALETTE on a palette device, else NUMCOLORS
};
Display playedDisplay;

// Replaces GetDeviceCaps through displayCaps and ignores the device context. An index not listed
// reads as 0, so code that starts to ask for another capability needs a line here.
int PlayedDeviceCaps(HDC, int index) {
    if (index == RASTERCAPS) return playedDisplay.palette ? RC_PALETTE : 0;
    if (index == SIZEPALETTE) return playedDisplay.palette ? playedDisplay.colours : 0;
    if (index == NUMCOLORS) return playedDisplay.colours;
    return 0;
}

// One display with its settings, followed by what must be built from them; the table fills the
// fields by position, so their order matters.
struct VisualCase {
    const char* name;
    Display display;
    int depth;
    int visualSetting;
    // Depth, bits per pixel and scanline pad; the pad is compared with a fixed 32 in the test, not
    // with this column.
    std::vector<PixmapFormat> formats;
    int rootDepth;
    std::vector<int> depths;  // of the depth records, in order
    int visualClass;
    int entries;
    int bitsPerRgb;
    int planes;
    // Red, green and blue, in that order.
    std::uint32_t masks[3];
};

// Swaps one entry of the capability table for the played one and puts the whole table back
// afterwards, since displayCaps is shared with the other tests.
class VisualsTest : public ::testing::TestWithParam<VisualCase> {
protected:
    void SetUp() override {
        saved_ = displayCaps;
        displayCaps.GetDeviceCaps = PlayedDeviceCaps;
    }
    void TearDown() override { displayCaps = saved_; }
    DisplayTestWindow window;
    DisplayCapsProcedures saved_{};
};

TEST_P(VisualsTest, BuildsTheScreenTheDisplayCanShow) {
    const VisualCase& c = GetParam();
    playedDisplay = c.display;
    cfgDepth = c.depth;
    cfgVisualClass = c.visualSetting;
    // The settings must be written before both calls, as the formats and the visuals are derived
    // from them and from the played capabilities.
    InitPixmapFormats();
    GdiBuildVisuals();

    // Asserted rather than expected, because the loop below indexes the list by the expected size
    // and would run past the end of a shorter one.
    ASSERT_EQ(pixmapFormatList.size(), c.formats.size());
    for (std::size_t i = 0; i < c.formats.size(); ++i) {
        EXPECT_EQ(pixmapFormatList[i].depth, c.formats[i].depth);
        EXPECT_EQ(pixmapFormatList[i].bitsPerPixel, c.formats[i].bitsPerPixel);
        EXPECT_EQ(pixmapFormatList[i].scanlinePad, 32);
    }
    EXPECT_EQ(ScreenRootDepth(), c.rootDepth);
    ASSERT_EQ(displayDepthCount, static_cast<int>(c.depths.size()));
    for (std::size_t i = 0; i < c.depths.size(); ++i) {
        // For a root of depth 8 the records are 1 and 8, with the visual on the second. In the
        // monochrome case the root's depth is 1, so the single record carries it.
        EXPECT_EQ(displayDepths[i].depth, c.depths[i]);
        // The visual sits on the root's depth only.
        EXPECT_EQ(displayDepths[i].visualIds.size(), c.depths[i] == c.rootDepth ? 1u : 0u);
    }
    EXPECT_EQ(displayVisual.visualClass, c.visualClass);
    EXPECT_EQ(displayVisual.colormapEntries, c.entries);
    EXPECT_EQ(displayVisual.bitsPerRgbValue, c.bitsPerRgb);
    EXPECT_EQ(displayVisual.planeCount, c.planes);
    EXPECT_EQ(displayVisual.redMask, c.masks[0]);
    EXPECT_EQ(displayVisual.greenMask, c.masks[1]);
    EXPECT_EQ(displayVisual.blueMask, c.masks[2]);
    EXPECT_EQ(isPaletteDevice, c.display.palette);
}

// The masks show how pixels are laid out. True colour keeps red in the lowest byte, as a COLORREF
// does. StaticColor at depth 8 has three bits of red (0x07), three of green (0x38) and two of blue
// (0xC0); at depth 4 it has two, one and one. Classes whose pixels are plain colormap indexes have
// masks of 0. Depth 24 is stored in 32 bits, hence 32 planes there.
const VisualCase visualCases[] = {
    {"TrueColor32",
     {false, -1},
     32,
     TrueColor,
     {{1, 1, 32}, {24, 32, 32}},
     24,
     {1, 24},
     TrueColor,
     256,
     24,
     32,
     {0xFF, 0xFF00, 0xFF0000}},
    // A deep display always shows TrueColor, whatever the visual setting says.
    {"Depth32PseudoSetting",
     {false, -1},
     32,
     PseudoColor,
     {{1, 1, 32}, {24, 32, 32}},
     24,
     {1, 24},
     TrueColor,
     256,
     24,
     32,
     {0xFF, 0xFF00, 0xFF0000}},
    {"PseudoColor8",
     {true, 256},
     8,
     PseudoColor,
     {{1, 1, 32}, {8, 8, 32}},
     8,
     {1, 8},
     PseudoColor,
     256,
     8,
     8,
     {0, 0, 0}},
    {"StaticColor8",
     {true, 256},
     8,
     StaticColor,
     {{1, 1, 32}, {8, 8, 32}},
     8,
     {1, 8},
     StaticColor,
     256,
     8,
     8,
     {0x07, 0x38, 0xC0}},
    {"StaticColor4",
     {true, 16},
     4,
     StaticColor,
     {{1, 1, 32}, {4, 4, 32}},
     4,
     {1, 4},
     StaticColor,
     16,
     4,
     4,
     {0x3, 0x4, 0x8}},
    {"GrayScale8",
     {true, 256},
     8,
     GrayScale,
     {{1, 1, 32}, {8, 8, 32}},
     8,
     {1, 8},
     GrayScale,
     256,
     8,
     8,
     {0, 0, 0}},
    {"Monochrome",
     {false, -1},
     1,
     StaticGray,
     {{1, 1, 32}},
     1,
     {1},
     StaticGray,
     2,
     1,
     1,
     {0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Displays, VisualsTest, ::testing::ValuesIn(visualCases),
                         [](const ::testing::TestParamInfo<VisualCase>& test) {
                             // GoogleTest builds the test's name from this, so a case's name must
                             // be unique and made of letters and digits.
                             return std::string(test.param.name);
                         });

TEST(RootVisualTest, TheSettingsClassAndDepthChooseElseTheFirst) {
    std::array<VisualRecord, 3> visuals{};
    visuals[0].visualClass = StaticGray;
    visuals[0].bitsPerRgbValue = 8;
    visuals[1].visualClass = PseudoColor;
    visuals[1].bitsPerRgbValue = 4;
    visuals[2].visualClass = PseudoColor;
    visuals[2].bitsPerRgbValue = 8;
    cfgDepth = 8;
    defaultVisualClass = PseudoColor;
    // Both PseudoColor visuals fit the class, but the one at index 1 has 4 bits where the depth
    // setting asks for 8, so the later one wins.
    EXPECT_EQ(&ChooseRootVisual(visuals), &visuals[2]);
    defaultVisualClass = TrueColor;
    // No visual has this class, and the choice falls back to the first entry even though its class
    // differs. With -1, which matches no class, the result is the same.
    EXPECT_EQ(&ChooseRootVisual(visuals), &visuals[0]);
    defaultVisualClass = -1;
    EXPECT_EQ(&ChooseRootVisual(visuals), &visuals[0]);
}

TEST(VisualsFatalTest, ManyColoursNeedTrueColor) {
    DisplayTestWindow window;
    const DisplayCapsProcedures saved = displayCaps;
    displayCaps.GetDeviceCaps = PlayedDeviceCaps;
    // 65536 colours on a device without a palette, combined with a depth setting of 8, is a
    // combination the builder refuses.
    playedDisplay = Display{false, 65536};
    cfgDepth = 8;
    cfgVisualClass = PseudoColor;
    // The death test runs the call in a child process, so this process goes on and still has to
    // restore the table below.
    EXPECT_DEATH(GdiBuildVisuals(), "");
    displayCaps = saved;
}

}  // namespace
