// What an area copy exposes.
#include <gtest/gtest.h>

#include <vector>

#include "base/region.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/copy_exposures.h"
#include "window_doubles.h"

#include <X11/X.h>

// The window and GC routines that the copy code reads, as the core keeps them.
Region* WindowClipShape(const WindowRecord& window) {
    return window.optional ? window.optional->clipShape : nullptr;
}
Region* WindowBoundingShape(const WindowRecord& window) {
    return window.optional ? window.optional->boundingShape : nullptr;
}
Region* RegionIncludingChildren(const WindowRecord& window) {
    Region* region = CreateRegion(nullptr, 1);
    CopyRegion(region, &window.borderClip);
    return region;
}

namespace {

std::vector<Box> painted;
void Paint(WindowRecord&, Region* region, int) {
    for (const Box& box : region->Rects()) painted.push_back(box);
}

class CopyExposuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        painted.clear();
        screen.procs.PaintBackground = Paint;
        pixmap.kind = DrawableKind::Pixmap;
        pixmap.screen = &screen;
        pixmap.width = 30;
        pixmap.height = 20;
        window.screen = &screen;
        window.x = 100;
        window.y = 50;
        window.width = 40;
        window.height = 40;
        window.state.backgroundState = BackgroundState::Pixel;
        // The left half of the window is visible.
        const Box visible{100, 50, 120, 90};
        ResetRegionToBox(&window.clipList, &visible);
    }
    void TearDown() override { FreeRegionData(&window.clipList); }
    ScreenRecord screen;
    PixmapRecord pixmap;
    WindowRecord window;
    GcRecord gc;
};

TEST_F(CopyExposuresTest, APixmapSourceExposesWhatLiesOutsideIt) {
    EXPECT_EQ(HandleCopyExposures(nullptr, pixmap, pixmap, gc, 0, 0, 30, 20, 0, 0, 0), nullptr);
    Region* exposed = HandleCopyExposures(nullptr, pixmap, pixmap, gc, 20, 0, 20, 10, 0, 5, 0);
    ASSERT_NE(exposed, nullptr);
    // Source x 30-40 lies outside; moved to the destination it is x 10-20, y 5-15.
    EXPECT_EQ(exposed->extents, (Box{10, 5, 20, 15}));
    DestroyRegion(exposed);
    gc.style.graphicsExposures = 0;
    EXPECT_EQ(HandleCopyExposures(nullptr, pixmap, pixmap, gc, 20, 0, 20, 10, 0, 5, 0), nullptr);
}

TEST_F(CopyExposuresTest, AnObscuredWindowSourcePaintsTheDestinationAndReportsIt) {
    // Wholly within the visible half: nothing to expose.
    EXPECT_EQ(HandleCopyExposures(nullptr, window, window, gc, 0, 0, 10, 10, 5, 5, 0), nullptr);
    Region* exposed = HandleCopyExposures(nullptr, window, window, gc, 10, 0, 20, 10, 0, 20, 0);
    ASSERT_NE(exposed, nullptr);
    // Source x 20-30 was hidden; at the destination that is x 10-20, y 20-30.
    EXPECT_EQ(exposed->extents, (Box{10, 20, 20, 30}));
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], (Box{110, 70, 120, 80}));  // screen-relative
    DestroyRegion(exposed);

    // What the desktop shows of the source counts too: a covered source is exposed.
    const Region onScreen{{100, 50, 105, 90}, nullptr};
    exposed = HandleCopyExposures(&onScreen, window, pixmap, gc, 0, 0, 10, 10, 0, 0, 0);
    ASSERT_NE(exposed, nullptr);
    EXPECT_EQ(exposed->extents, (Box{5, 0, 10, 10}));
    DestroyRegion(exposed);
}

}  // namespace
