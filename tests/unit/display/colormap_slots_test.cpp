// Colormaps through the screen's slots: palettes made, colours stored, maps installed.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/settings.h"
#include "core/colormap.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/colormap_slots.h"
#include "display/display_caps.h"
#include "display/palette_select.h"
#include "display/pixel_values.h"
#include "display/screen_state.h"
#include "display_test_host.h"

#include <X11/X.h>

namespace {

/// The ColormapNotify walks, as (installed, id) pairs, and the maps by id.
std::vector<std::pair<bool, ResourceId>> notified;
// Make fills this with plain pointers to the fixture's maps and TearDown empties it, so no entry
// outlives the map it points to.
std::map<ResourceId, ColormapRecord*> colormapsById;

}  // namespace

// The core's side of the slots, recorded.
WalkAnswer NotifyColormapInstalled(WindowRecord&, void* data) {
    // The id is copied at once, so the record does not depend on how long the caller's data lives.
    notified.emplace_back(true, *static_cast<ResourceId*>(data));
    return WalkAnswer::Stop;
}
WalkAnswer NotifyColormapUninstalled(WindowRecord&, void* data) {
    notified.emplace_back(false, *static_cast<ResourceId*>(data));
    return WalkAnswer::Stop;
}
// Calls the visitor once, on a window that lives for this call alone. One walk thus leaves exactly
// one pair in notified, which lets the tests compare whole sequences.
WalkResult WalkScreenWindows(ScreenRecord&, WindowVisitor visitor, void* data) {
    WindowRecord window;
    visitor(window, data);
    return WalkResult::Stopped;
}
// The type is ignored, and an id that was not registered gives null.
void* LookupResourceByType(ResourceId id, ResourceType) {
    const auto found = colormapsById.find(id);
    return found == colormapsById.end() ? nullptr : found->second;
}
namespace {

/// The default colormap that NewColormap made, and the colours allocated in it.
ColormapRecord madeColormap;
// Starts at -1, which is neither AllocNone (0) nor AllocAll (1), so a match shows that NewColormap
// was really called.
int madeAlloc = -1;
struct Allocation {
    std::uint32_t start;
    std::uint16_t red;
};
std::vector<Allocation> allocations;

}  // namespace

// Every call resets and hands out the same record, so a pointer from an earlier call then shows
// the newer map. The visual is kept by address and has to outlive the record's use.
XError NewColormap(ResourceId id, ScreenRecord& screen, const VisualRecord& visual,
                   ColormapRecord*& colormap, int alloc, int) {
    madeColormap = ColormapRecord{};
    madeColormap.id = id;
    madeColormap.screen = &screen;
    madeColormap.visual = &visual;
    madeColormap.visualClass = visual.visualClass;
    madeAlloc = alloc;
    colormap = &madeColormap;
    return XError::NoError;
}
// Records the pixel as it comes in, which is the cell the caller asks for, and leaves pixel and
// colour unchanged.
XError AllocReadOnlyColor(ColormapRecord&, std::uint16_t& red, std::uint16_t&, std::uint16_t&,
                          std::uint32_t& pixel, int) {
    allocations.push_back(Allocation{pixel, red});
    return XError::NoError;
}

namespace {

class ColormapSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        notified.clear();
        cfgDepth = 8;
        visual.visualClass = PseudoColor;
        visual.colormapEntries = 256;
        visual.bitsPerRgbValue = 8;
        // What makes defaultMap the default is that its id, 0x20, equals this one.
        screen.defaultColormap = 0x20;
        Make(defaultMap, 0x20);
        Make(other, 0x40);
    }
    // The id table is emptied last, so both ids still resolve while the maps are freed. A test may
    // have freed a map itself, so GdiFreeColormap has to accept a second call for it.
    void TearDown() override {
        GdiFreeColormap(other);
        GdiFreeColormap(defaultMap);
        colormapsById.clear();
        cfgDepth = 8;
    }
    void Make(ColormapRecord& colormap, ResourceId id) {
        colormap.visual = &visual;
        colormap.visualClass = PseudoColor;
        colormap.id = id;
        colormap.screen = &screen;
        // The cells must exist before GdiInitColormap, which writes the initial colours back into
        // them.
        colormap.channels[0].entries.resize(256);
        colormapsById[id] = &colormap;
        // A failed assertion here leaves Make but not SetUp, which goes on to the next map.
        ASSERT_TRUE(GdiInitColormap(colormap));
    }
    // Needs a map that GdiInitColormap has accepted, since the palette is reached through
    // deviceData.
    PALETTEENTRY EntryOf(const ColormapRecord& colormap, UINT pixel) {
        PALETTEENTRY entry{};
        GetPaletteEntries(static_cast<GdiColormapData*>(colormap.deviceData)->palette, pixel, 1,
                          &entry);
        return entry;
    }

    // The maps point at visual and screen, so those are declared before them and destroyed after
    // them.
    DisplayTestWindow window;
    VisualRecord visual;
    ScreenRecord screen;
    ColormapRecord defaultMap;
    ColormapRecord other;
};

TEST_F(ColormapSlotsTest, StoredColoursReachTheMapsPalette) {
    // The free cells read back the initial palette's rows.
    EXPECT_EQ(other.channels[0].entries[10].local.red, 95);
    xColorItem items[] = {{100, 0xFFFF, 0xFFFF, 0xFFFF, 7, 0}, {5, 0x8000, 0, 0, 7, 0}};
    GdiStoreColors(other, 2, items);
    EXPECT_EQ(EntryOf(other, 100).peRed, 254);
    EXPECT_EQ(EntryOf(other, 100).peFlags, PC_NOCOLLAPSE);
    EXPECT_EQ(EntryOf(other, 5).peFlags, PC_NOCOLLAPSE);
    GdiStoreColors(defaultMap, 2, items);
    // The same item for pixel 5 loses PC_NOCOLLAPSE in the default map, where it is one of the
    // static pixels.
    EXPECT_EQ(EntryOf(defaultMap, 5).peFlags, 0);
    EXPECT_FALSE(paletteNeedsRealize);  // neither map is installed

    // The installed map's palette is what pixels of its windows read.
    GdiInstallColormap(other);
    GdiStoreColors(other, 2, items);
    EXPECT_TRUE(paletteNeedsRealize);
    // The flag is global, so it is cleared again for later checks that expect it to be false.
    paletteNeedsRealize = false;
    ColormapView view;
    ASSERT_TRUE(DescribeColormap(0x40, view));
    // The raw entry has red 254, as checked above, yet the colour read is pure white:
    // PaletteEntryRgb undoes the lowering that keeps the slot apart from entry 255.
    EXPECT_EQ(PaletteEntryRgb(view.palette, 100), RGB(255, 255, 255));
}

TEST_F(ColormapSlotsTest, InstallingAndUninstallingNotifyTheWindows) {
    GdiInstallColormap(defaultMap);
    GdiInstallColormap(other);
    using Notice = std::pair<bool, ResourceId>;
    // The second install first tells the windows that 0x20 has gone and then that 0x40 has come,
    // so the order of the pairs matters.
    EXPECT_EQ(notified, (std::vector<Notice>{{true, 0x20}, {false, 0x20}, {true, 0x40}}));
    notified.clear();
    GdiInstallColormap(other);  // installed already: nothing
    EXPECT_TRUE(notified.empty());
    GdiUninstallColormap(defaultMap);  // not installed: nothing
    EXPECT_TRUE(notified.empty());
    GdiUninstallColormap(other);  // the default comes back
    EXPECT_EQ(notified, (std::vector<Notice>{{false, 0x40}, {true, 0x20}}));
    std::uint32_t ids[1] = {0};
    EXPECT_EQ(GdiListInstalledColormaps(screen, ids), 1);
    EXPECT_EQ(ids[0], 0x20u);
    // The palette record has to follow the installed map when the default returns, not just the
    // list of ids.
    EXPECT_EQ(installedPalettes[0].palette,
              static_cast<GdiColormapData*>(defaultMap.deviceData)->palette);
}

TEST_F(ColormapSlotsTest, AFreedInstalledMapLeavesNothingBehind) {
    GdiInstallColormap(other);
    GdiFreeColormap(other);
    EXPECT_EQ(installedColormaps[0], nullptr);
    EXPECT_FALSE(installedPalettes[0].present);
    std::uint32_t ids[1] = {0};
    // Unlike uninstalling, freeing the installed map does not bring back the default: the slot
    // stays empty and the list has no ids.
    EXPECT_EQ(GdiListInstalledColormaps(screen, ids), 0);
}

// Each entry's red is its own index, so a recorded colour tells which system entry it was read
// from.
UINT PlayedSystemPalette(HDC, UINT start, UINT count, PALETTEENTRY* entries) {
    for (UINT i = 0; i < count; ++i)
        entries[i] = PALETTEENTRY{static_cast<BYTE>(start + i), 0, 0, 0};
    return count;
}

ColormapRecord* installedByScreen = nullptr;
void RecordInstall(ColormapRecord& colormap) {
    installedByScreen = &colormap;
}

TEST(DefaultColormapTest, PseudoColorTakesTheStaticColoursAndTrueColorComputesPixels) {
    DisplayTestWindow window;
    // The capability table is global; it is saved whole so that the replaced procedure can be put
    // back at the end.
    const DisplayCapsProcedures saved = displayCaps;
    displayCaps.GetSystemPaletteEntries = PlayedSystemPalette;
    VisualRecord visual;
    visual.id = 0x21;
    visual.visualClass = PseudoColor;
    visual.colormapEntries = 256;
    visual.bitsPerRgbValue = 8;
    ScreenRecord screen;
    // The screen holds a view of the local visual, so changing its class further down is seen
    // without setting the screen up again.
    screen.visuals = std::span<const VisualRecord>(&visual, 1);
    screen.rootVisual = 0x21;
    screen.defaultColormap = 0x22;
    screen.procs.InstallColormap = RecordInstall;
    allocations.clear();
    ASSERT_TRUE(GdiCreateDefaultColormap(screen));
    EXPECT_EQ(madeAlloc, AllocNone);
    // The map is made with AllocNone, so its static cells have to be claimed one by one: ten from
    // each end make 20.
    ASSERT_EQ(allocations.size(), 20u);
    EXPECT_EQ(allocations[9].start, 9u);  // 0 to 9, then 246 to 255
    EXPECT_EQ(allocations[10].start, 246u);
    // System entries have 8-bit channels and the allocation wants 16, so 246 is moved into the
    // high byte, 0xF600.
    EXPECT_EQ(allocations[10].red, 246 << 8);
    EXPECT_EQ(screen.whitePixel, 255u);
    EXPECT_EQ(screen.blackPixel, 0u);
    EXPECT_EQ(installedByScreen, &madeColormap);

    visual.visualClass = TrueColor;
    allocations.clear();
    ASSERT_TRUE(GdiCreateDefaultColormap(screen));
    EXPECT_EQ(madeAlloc, AllocAll);
    EXPECT_TRUE(allocations.empty());
    // A TrueColor pixel holds the colour itself, so white is 24 set bits and not a cell number
    // such as 255.
    EXPECT_EQ(screen.whitePixel, 0xFFFFFFu);
    EXPECT_EQ(screen.blackPixel, 0u);
    displayCaps = saved;
}

TEST_F(ColormapSlotsTest, AMonochromeMapOnADeepDisplayHasTwoEntries) {
    VisualRecord mono;
    mono.visualClass = StaticGray;
    mono.colormapEntries = 2;
    mono.bitsPerRgbValue = 1;
    // The depth may be changed freely here, because TearDown sets it back to 8.
    cfgDepth = 1;
    isPaletteDevice = false;
    deviceColorCount = -1;
    ColormapRecord colormap;
    colormap.visual = &mono;
    colormap.visualClass = StaticGray;
    colormap.screen = &screen;
    colormap.channels[0].entries.resize(2);
    ASSERT_TRUE(GdiInitColormap(colormap));
    auto* data = static_cast<GdiColormapData*>(colormap.deviceData);
    // With no buffer, GetPaletteEntries returns the number of entries in the palette. The device
    // count of -1 cannot serve as a size, so the visual's 2 is used.
    EXPECT_EQ(GetPaletteEntries(data->palette, 0, 0, nullptr), 2u);
    EXPECT_EQ(colormap.channels[0].entries[1].local.green, 0xFFFF);
    EXPECT_EQ(PaletteEntryRgb(data->palette, 1), RGB(255, 255, 255));
    // TearDown knows just the fixture's two maps, so this local one is freed here.
    GdiFreeColormap(colormap);
}

}  // namespace
