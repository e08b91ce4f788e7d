// Windows paint turned into exposures, and the Expose and GraphicsExpose events.
#include <gtest/gtest.h>

#include <vector>

#include "base/settings.h"
#include "core/client.h"
#include "core/screen.h"
#include "core/validation.h"
#include "core/window.h"
#include "display/exposures.h"
#include "display/host/shell.h"
#include "window_doubles.h"

#include <X11/X.h>

void ExposeWindowRegion(WindowRecord& window, Region* region, Region* other);
void SendGraphicsExposeEvents(ClientRecord& client, Region* region, std::uint32_t drawableId,
                              int major, int minor);

namespace {

std::vector<WindowRecord*> marked;
std::vector<Box> painted;
int delivered = 0;

void Mark(WindowRecord& window) {
    marked.push_back(&window);
}
bool suppressedWhileDelivering = false;
int validated = 0;
void Deliver(WindowRecord&) {
    ++delivered;
    suppressedWhileDelivering = suppressWmRedirect;
}
int Validate(WindowRecord&, WindowRecord*, ValidationKind) {
    ++validated;
    return 1;
}
void Paint(WindowRecord&, Region* region, int) {
    for (const Box& box : region->Rects()) painted.push_back(box);
}

class ExposuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorded = RecordedCalls{};
        marked.clear();
        painted.clear();
        delivered = 0;
        screen.procs.MarkWindowForValidation = Mark;
        screen.procs.DeliverValidationExposures = Deliver;
        screen.procs.PaintBackground = Paint;
        screen.procs.ValidateWindowTree = Validate;
        validated = 0;
        // The root, a child that a paint of (0, 0)-(100, 50) meets and one it does not.
        Place(root, nullptr, 0, 0, 1024, 768);
        Place(meets, &root, 10, 10, 50, 50);
        Place(apart, &root, 500, 500, 40, 40);
        root.firstChild = &meets;
        meets.nextSibling = &apart;
        RootWindowTable[0] = &root;
    }
    void TearDown() override {
        RootWindowTable[0] = nullptr;
        for (WindowRecord* w : {&root, &meets, &apart}) {
            FreeRegionData(&w->borderSize);
            FreeRegionData(&w->clipList);
        }
        cfgShowScrollBar = 0;
        scrollUnitsX = scrollUnitsY = 0;
    }
    void Place(WindowRecord& w, WindowRecord* parent, int x, int y, int width, int height) {
        w.screen = &screen;
        w.parent = parent;
        w.x = static_cast<std::int16_t>(x);
        w.y = static_cast<std::int16_t>(y);
        w.width = static_cast<std::uint16_t>(width);
        w.height = static_cast<std::uint16_t>(height);
        w.state.viewable = true;
        const Box box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::int16_t>(x + width), static_cast<std::int16_t>(y + height)};
        ResetRegionToBox(&w.borderSize, &box);
        ResetRegionToBox(&w.clipList, &box);
    }
    ScreenRecord screen;
    WindowRecord root;
    WindowRecord meets;
    WindowRecord apart;
};

TEST_F(ExposuresTest, APaintOfTheRootExposesTheChildrenItMeets) {
    const Box area{30, 20, 130, 70};
    RepaintRootWindow(screen, area);
    EXPECT_EQ(marked, (std::vector<WindowRecord*>{&meets, &root}));
    EXPECT_EQ(recorded.reexposed, &root);
    EXPECT_EQ(recorded.area, area);
    EXPECT_FALSE(recorded.exposeBorder);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(recorded.flushes, 1);
}

TEST_F(ExposuresTest, APaintThatMeetsNoChildStillExposesTheRoot) {
    meets.state.viewable = false;
    RepaintRootWindow(screen, Box{0, 0, 100, 50});
    EXPECT_EQ(marked, (std::vector<WindowRecord*>{&root}));
    // A frame's paint exposes borders too.
    marked.clear();
    RepaintXWindowTree(screen, apart, Box{500, 500, 510, 510});
    EXPECT_EQ(marked, (std::vector<WindowRecord*>{&apart}));
    EXPECT_TRUE(recorded.exposeBorder);
}

TEST_F(ExposuresTest, ANewVisibleRootRecomputesClipsWithoutPaintOrEvents) {
    const Region saved = visibleRootRegion;
    visibleRootRegion = Region{{0, 0, 300, 200}, nullptr};
    apart.state.viewable = false;
    ReexposeVisibleRoot();
    EXPECT_EQ(root.clipList.extents, (Box{0, 0, 300, 200}));
    EXPECT_EQ(marked, (std::vector<WindowRecord*>{&meets, &root}));
    EXPECT_EQ(validated, 1);
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(suppressedWhileDelivering);
    EXPECT_FALSE(suppressWmRedirect);
    EXPECT_TRUE(painted.empty());
    EXPECT_TRUE(recorded.events.empty());
    visibleRootRegion = saved;
}

Region* Stripes(int count, int x, int y) {
    std::vector<xRectangle> rectangles;
    for (int i = 0; i < count; ++i) {
        rectangles.push_back(
            xRectangle{static_cast<INT16>(x + 4 * i), static_cast<INT16>(y), 2, 2});
    }
    return RegionFromRectangles(rectangles, 0);
}

TEST_F(ExposuresTest, ManyRectanglesAreSentAsTheirExtents) {
    apart.eventMask = ExposureMask;
    for (const int count : {25, 26}) {
        recorded.events.clear();
        painted.clear();
        Region* region = Stripes(count, 500, 510);
        ExposeWindowRegion(apart, region, nullptr);
        if (count == 25) {
            ASSERT_EQ(recorded.events.size(), 25u);
            EXPECT_EQ(recorded.events.front().u.expose.count, 24);
            EXPECT_EQ(recorded.events.back().u.expose.count, 0);
            EXPECT_EQ(recorded.events[1].u.expose.x, 4);  // relative to the window
            EXPECT_EQ(painted.size(), 25u);
        } else {
            ASSERT_EQ(recorded.events.size(), 1u);
            const auto& expose = recorded.events[0].u.expose;
            EXPECT_EQ(expose.x, 0);
            EXPECT_EQ(expose.y, 10);
            EXPECT_EQ(expose.width, 4 * 25 + 2);
            EXPECT_EQ(expose.height, 2);
            EXPECT_EQ(expose.count, 0);
            // Painted as one box, cut to what the window shows.
            ASSERT_EQ(painted.size(), 1u);
            EXPECT_EQ(painted[0], (Box{500, 510, 540, 512}));
        }
        EXPECT_TRUE(region->IsEmpty());
        DestroyRegion(region);
    }
    // Nobody asked for Expose: painted, not sent.
    apart.eventMask = 0;
    recorded.events.clear();
    Region* region = Stripes(3, 500, 500);
    ExposeWindowRegion(apart, region, nullptr);
    EXPECT_TRUE(recorded.events.empty());
    DestroyRegion(region);
}

TEST_F(ExposuresTest, GraphicsExposuresOrNoExpose) {
    ClientRecord client{};
    Region* region = Stripes(2, 0, 0);
    SendGraphicsExposeEvents(client, region, 0x400001, 62, 0);
    ASSERT_EQ(recorded.events.size(), 2u);
    EXPECT_EQ(recorded.events[0].u.u.type, GraphicsExpose);
    EXPECT_EQ(recorded.events[0].u.graphicsExposure.count, 1);
    EXPECT_EQ(recorded.events[1].u.graphicsExposure.x, 4);
    EXPECT_EQ(recorded.events[1].u.graphicsExposure.majorEvent, 62);
    DestroyRegion(region);
    recorded.events.clear();
    SendGraphicsExposeEvents(client, nullptr, 0x400001, 62, 0);
    ASSERT_EQ(recorded.events.size(), 1u);
    EXPECT_EQ(recorded.events[0].u.u.type, NoExpose);
    EXPECT_EQ(recorded.events[0].u.noExposure.drawable, 0x400001u);
}

}  // namespace
