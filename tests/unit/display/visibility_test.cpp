// What of a host window other Windows windows cover.
#include <gtest/gtest.h>

#include <array>

#include "base/region.h"
#include "base/settings.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/display_caps.h"
#include "display/host/shell.h"
#include "display/screen_state.h"
#include "display/visibility.h"
#include "display_test_host.h"

extern bool dispatchRoundFlag;
bool IsBoxVisibleOnDesktop(WindowRecord& window, const Region& region);
void InvalidateHostArea(WindowRecord& window);

namespace {

// Stands in for the system's cloak query through displayCaps; null means that no window is
// cloaked.
HWND cloakedWindow = nullptr;
bool PlayedCloak(HWND window) {
    return window == cloakedWindow;
}

// Puts a topmost 40 x 30 popup at (50, 60) over the 256 x 256 main window, so the cover spans 50
// to 90 across and 60 to 90 down. The root record is wired to the main window by hand through its
// private slot.
class VisibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedCaps = displayCaps;
        displayCaps.IsWindowCloaked = PlayedCloak;
        screen.procs.CreateRegion = CreateRegion;
        screen.procs.DestroyRegion = DestroyRegion;
        screen.procs.SubtractRegions = SubtractRegions;
        screen.procs.RegionFromRectangles = RegionFromRectangles;
        // The slot index and the array must agree, since the window's private data is looked up
        // through them.
        windowPrivateIndex = 0;
        slots[0] = &own;
        root.privates = slots;
        root.screen = &screen;
        own.hostWindow = mainWindow;
        SetWindowPos(mainWindow, HWND_TOP, 0, 0, 256, 256, SWP_SHOWWINDOW | SWP_NOACTIVATE);
        cover = CreateWindowExA(WS_EX_TOPMOST, "DisplayTestWindow", "cover", WS_POPUP, 50, 60, 40,
                                30, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(cover, SW_SHOWNOACTIVATE);
    }
    void TearDown() override {
        // The computed region is kept between calls, so it is dropped here before the windows it
        // describes disappear.
        ForgetUncoveredRegion();
        DestroyWindow(cover);
        displayCaps = savedCaps;
        cloakedWindow = nullptr;
    }
    Region* Uncovered(int& covered) {
        // Raising the flag marks a new pass of the dispatch loop and forces a fresh computation; a
        // direct call without it returns the kept answer.
        dispatchRoundFlag = true;
        return GetDesktopUncoveredRegion(root, &covered);
    }

    DisplayTestWindow window;
    DisplayCapsProcedures savedCaps{};
    ScreenRecord screen;
    WindowRecord root;
    GdiWindowPrivate own;
    std::array<void*, 1> slots{};
    HWND cover = nullptr;
};

TEST_F(VisibilityTest, ACoveringWindowIsCutOut) {
    RECT client{};
    GetClientRect(mainWindow, &client);
    int covered = 0;
    Region* region = Uncovered(covered);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(covered, 1);
    // The hole lies inside the client area, so the bounding box stays that of the full client
    // rectangle; only the box tests below can show the cut.
    EXPECT_EQ(region->extents, (Box{0, 0, static_cast<std::int16_t>(client.right),
                                    static_cast<std::int16_t>(client.bottom)}));
    Box inside{55, 65, 60, 70};
    EXPECT_EQ(TestBoxInRegion(region, &inside), BoxOutside);
    Box free{0, 0, 40, 40};
    EXPECT_EQ(TestBoxInRegion(region, &free), BoxInside);

    // Within one pass of the dispatch loop the answer stays, even if windows move.
    ShowWindow(cover, SW_HIDE);
    // The same pointer comes back and the count is still 1, although the cover is already hidden.
    EXPECT_EQ(GetDesktopUncoveredRegion(root, &covered), region);
    EXPECT_EQ(covered, 1);
    region = Uncovered(covered);
    EXPECT_EQ(covered, 0);
    EXPECT_EQ(TestBoxInRegion(region, &inside), BoxInside);
}

TEST_F(VisibilityTest, CloakedWindowsCoverNothing) {
    cloakedWindow = cover;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int covered = -1;
    Region* region = Uncovered(covered);
    EXPECT_EQ(covered, 0);
    Box inside{55, 65, 60, 70};
    EXPECT_EQ(TestBoxInRegion(region, &inside), BoxInside);
    // A region with null data is a single rectangle, given by its extents alone.
    const Region box{{55, 65, 60, 70}, nullptr};
    EXPECT_TRUE(IsBoxVisibleOnDesktop(root, box));
    cloakedWindow = nullptr;
    EXPECT_FALSE(IsBoxVisibleOnDesktop(root, box));
    // Touching the cover's edge counts; a box clear of it is visible.
    const Region touching{{10, 60, 50, 70}, nullptr};
    // The box ends at x = 50, where the cover begins, so they share no pixel and the answer is
    // still no. The next box ends at 40 and passes.
    EXPECT_FALSE(IsBoxVisibleOnDesktop(root, touching));
    const Region clear{{10, 60, 40, 70}, nullptr};
    EXPECT_TRUE(IsBoxVisibleOnDesktop(root, clear));
}

TEST_F(VisibilityTest, InvalidatingRepaintsTheClientPartAtOnce) {
    UpdateWindow(mainWindow);  // the paint that showing the window asked for
    // Discards the rectangle of that first paint, so the next reading can come only from
    // InvalidateHostArea.
    TakeLastPaintRect();
    const Box border{-20, 10, 30, 40};
    ResetRegionToBox(&root.borderSize, &border);
    InvalidateHostArea(root);
    // Read without running a message loop, so the paint must have happened inside the call rather
    // than waiting in the queue.
    const RECT painted = TakeLastPaintRect();
    EXPECT_EQ(painted.left, 0);  // Windows clips to the client area
    EXPECT_EQ(painted.top, 10);
    EXPECT_EQ(painted.right, 30);
    EXPECT_EQ(painted.bottom, 40);
    // Scrolled by (1, 2) units the root box lies further up and left in the client.
    cfgShowScrollBar = 1;
    // The results show 10 pixels to a unit: the right edge moves from 30 to 20 for one unit, the
    // bottom from 40 to 20 for two.
    scrollUnitsX = 1;
    scrollUnitsY = 2;
    InvalidateHostArea(root);
    const RECT scrolled = TakeLastPaintRect();
    EXPECT_EQ(scrolled.right, 20);
    EXPECT_EQ(scrolled.bottom, 20);
    cfgShowScrollBar = 0;
    // The scroll position is global and would shift the next test's areas.
    scrollUnitsX = scrollUnitsY = 0;
    FreeRegionData(&root.borderSize);
}

TEST_F(VisibilityTest, PixmapsHaveNoDesktop) {
    PixmapRecord pixmap;
    pixmap.kind = DrawableKind::Pixmap;
    // Even without a region the count is written, so a caller may read it after a null result.
    int covered = -1;
    EXPECT_EQ(GetDesktopUncoveredRegion(pixmap, &covered), nullptr);
    EXPECT_EQ(covered, 0);
}

}  // namespace
