// Clip validation and the screen's window-tree operations, case by case.
#include <gtest/gtest.h>

#include "core/validation.h"
#include "core/window.h"
#include "portable/clip_validation.h"
#include "portable/screen_init.h"
#include "portable/window_ops.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>

namespace {

// Drives the window-tree code through client requests against a model server, then compares the
// clip lists, exposures, serial numbers and copies that come out. Most tests map their windows,
// clear the model's records so that exposures from the set-up don't count, act once and compare
// regions. Expected regions are in screen coordinates, while the geometry in a request is relative
// to the parent. The last test stands apart from the fixture and covers screen set-up, scratch
// buffers and pixmap headers.
class WindowOpsTest : public ::testing::Test {
protected:
    WindowModel model;
    TestClient& client = model.client;

    WindowRecord* W(ResourceId id) {
        return WindowOf(static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    }
    // The number n is added to the client's id base, so it must differ between the windows of one
    // test. A window mapped later lies above its earlier siblings. The checks are EXPECT because
    // gtest allows ASSERT only in functions that return void.
    WindowRecord& Mapped(int n, ResourceId parent, WindowGeometry g, ValueList values = {}) {
        const ResourceId id = client.record().idBase + static_cast<ResourceId>(n);
        EXPECT_EQ(CreateWindowRequest(client, id, parent, g, std::move(values)), XError::NoError);
        EXPECT_EQ(MapRequestOf(client, id), XError::NoError);
        return *W(id);
    }
    // A window without a record gives an empty region, so "never exposed" and "exposed nothing"
    // look the same to a test.
    OwnedRegion Exposed(const WindowRecord& w) {
        const auto found = model.exposed.find(w.id);
        return found == model.exposed.end() ? OwnedRegion() : found->second;
    }
    // Boxes end just past their last pixel: Rect(10, 10, 50, 50) spans 10 up to, but not
    // including, 60.
    static OwnedRegion Rect(int x, int y, int width, int height) {
        return OwnedRegion(Box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::int16_t>(x + width),
                               static_cast<std::int16_t>(y + height)});
    }
};

TEST_F(WindowOpsTest, BorderBoxesKeepInsideTheCoordinateRange) {
    WindowRecord window;
    window.x = -32700;
    window.y = 32700;
    window.width = 50;
    window.height = 50;
    window.borderWidth = 100;
    // Unclamped, the left edge would be -32700 - 100 = -32800 and the bottom 32700 + 50 + 100 =
    // 32850. Both are cut to the range of ±32767, while the top, 32600, already fits.
    const Box box = BorderBoxOf(window);
    EXPECT_EQ(box.x1, -32767);
    EXPECT_EQ(box.y1, 32600);
    EXPECT_EQ(box.y2, 32767);
    EXPECT_LE(box.x1, box.x2);

    // Such a window, mapped, is simply not visible.
    WindowRecord& far = Mapped(1, model.root->id, {-32000, -32000, 100, 100, 100});
    EXPECT_FALSE(RegionHasRects(&far.clipList));
    EXPECT_TRUE(Exposed(far).Empty());
}

TEST_F(WindowOpsTest, SerialNumbersRestartAtOne) {
    // Starting at the maximum makes the next call wrap. It must give 1 and skip 0, which the
    // pixmap check at the end of this file relies on.
    globalSerialNumber = MaxSerialNumber;
    EXPECT_EQ(NextSerialNumber(), 1u);
}

TEST_F(WindowOpsTest, OverlappingChildrenOfAMappedWindowShareTheirParentsArea) {
    const ResourceId parent = client.record().idBase + 1;
    // The parent stays unmapped until both children are mapped, so the one map request further
    // down has to work out the clips of the whole subtree.
    ASSERT_EQ(CreateWindowRequest(client, parent, model.root->id, {10, 10, 100, 100}),
              XError::NoError);
    WindowRecord& lower = Mapped(2, parent, {0, 0, 50, 50});
    WindowRecord& upper = Mapped(3, parent, {20, 20, 50, 50});
    ASSERT_EQ(MapRequestOf(client, parent), XError::NoError);
    OwnedRegion expected = Rect(10, 10, 50, 50);
    OwnedRegion cover = Rect(30, 30, 50, 50);
    // The first argument is the destination and may also be a source. The lower child spans 10 to
    // 60 and the upper 30 to 80, so the shared square from 30 to 60 is taken from the lower one.
    SubtractRegions(expected.get(), expected.get(), cover.get());
    EXPECT_TRUE(SameRegion(lower.clipList, *expected.get()));
    EXPECT_TRUE(SameRegion(upper.clipList, *cover.get()));
    EXPECT_TRUE(SameRegion(*Exposed(lower).get(), *expected.get()));
}

TEST_F(WindowOpsTest, MovingAnUnobscuredWindowTranslatesItsClipsAndExposesOnlyTheParent) {
    WindowRecord& window = Mapped(1, model.root->id, {10, 10, 40, 30});
    WindowRecord& child = Mapped(2, window.id, {5, 5, 10, 10});
    model.ClearRecords();
    const std::uint32_t serial = child.serialNumber;
    // Mask bit 0x1 is x. The window moves from 10 to 20, its pixels are copied once, and only the
    // strip from 10 to 20 that it leaves is exposed on the root.
    ASSERT_EQ(ConfigureRequestOf(client, window.id, {{0x1, 20}}), XError::NoError);
    EXPECT_TRUE(Exposed(window).Empty());
    EXPECT_TRUE(Exposed(child).Empty());
    EXPECT_TRUE(SameRegion(child.clipList, *Rect(25, 15, 10, 10).get()));
    // The child's clip kept its shape but moved on the screen, which is enough to need a new
    // serial number.
    EXPECT_NE(child.serialNumber, serial);
    EXPECT_TRUE(SameRegion(*Exposed(*model.root).get(), *Rect(10, 10, 10, 30).get()));
    EXPECT_EQ(model.copies, 1);
}

TEST_F(WindowOpsTest, ACirculationLeavesTheParentsClipAlone) {
    WindowRecord& a = Mapped(1, model.root->id, {0, 0, 40, 40});
    Mapped(2, model.root->id, {20, 20, 40, 40});
    // Restacking changes which child owns the overlap but not the area the children cover
    // together, so the root's clip and serial number must both survive.
    const std::uint32_t serial = model.root->serialNumber;
    OwnedRegion clip;
    CopyRegion(clip.get(), &model.root->clipList);
    model.ClearRecords();
    ASSERT_EQ(CirculateRequestOf(client, model.root->id, RaiseLowest), XError::NoError);
    EXPECT_EQ(model.root->firstChild, &a);
    EXPECT_EQ(model.root->serialNumber, serial);
    EXPECT_TRUE(SameRegion(model.root->clipList, *clip.get()));
    EXPECT_TRUE(SameRegion(*Exposed(a).get(), *Rect(20, 20, 20, 20).get()));
}

TEST_F(WindowOpsTest, NothingOutsideTheVisibleRootIsClippedIn) {
    const Box visible{0, 0, 50, 50};
    // The visible area has to be narrowed before the windows are mapped, because mapping computes
    // their clips. The first window spans 40 to 60 and is cut at 50, leaving 10 by 10.
    ResetRegionToBox(&visibleRootRegion, &visible);
    WindowRecord& inside = Mapped(1, model.root->id, {40, 40, 20, 20});
    WindowRecord& outside = Mapped(2, model.root->id, {100, 100, 20, 20});
    EXPECT_TRUE(SameRegion(inside.clipList, *Rect(40, 40, 10, 10).get()));
    EXPECT_FALSE(RegionHasRects(&outside.clipList));
    EXPECT_TRUE(Exposed(outside).Empty());
}

TEST_F(WindowOpsTest, ReexposingAnAreaChangesNoClip) {
    WindowRecord& hit = Mapped(1, model.root->id, {0, 0, 30, 30});
    WindowRecord& missed = Mapped(2, model.root->id, {100, 100, 30, 30});
    model.ClearRecords();
    OwnedRegion clip;
    CopyRegion(clip.get(), &missed.clipList);
    MarkOverlappedSiblings(hit, &hit, nullptr);
    MarkOverlappedSiblings(missed, &missed, nullptr);
    const OwnedRegion area = Rect(10, 10, 10, 10);
    ReexposeTreeRegion(*model.root, nullptr, ValidationKind::Map, *area.get(), false);
    EXPECT_TRUE(SameRegion(hit.validation->exposed, *area.get()));
    EXPECT_FALSE(RegionHasRects(&missed.validation->exposed));
    EXPECT_TRUE(SameRegion(missed.clipList, *clip.get()));
    // Delivery drops the validation records, so the exposed regions have to be read before this
    // call.
    DeliverValidationExposures(*model.root);
    EXPECT_EQ(hit.validation, nullptr);
}

TEST_F(WindowOpsTest, ShapedWindowsAreJudgedByTheirShape) {
    const OwnedRegion universe = Rect(0, 0, 100, 100);
    const OwnedRegion shape = Rect(0, 0, 10, 10);  // window coordinates
    const Box border{90, 90, 120, 120};
    // The 10 by 10 shape is placed at the given origin: 90 ends at 100 and is inside, 95 ends at
    // 105 and is partly inside, 110 starts beyond the edge. The border box alone would be partly
    // inside.
    EXPECT_EQ(ShapedWindowIn(*universe.get(), *shape.get(), border, 90, 90), BoxInside);
    EXPECT_EQ(ShapedWindowIn(*universe.get(), *shape.get(), border, 95, 95), BoxPartlyInside);
    EXPECT_EQ(ShapedWindowIn(*universe.get(), *shape.get(), border, 110, 110), BoxOutside);
}

TEST_F(WindowOpsTest, ClearAreaReachesTheEdgesForZeroAndNothingWithoutAClip) {
    WindowRecord& window = Mapped(1, model.root->id, {10, 10, 50, 40});
    model.ClearRecords();
    // The area is relative to the window and a zero size reaches the far edge: 50 - 20 = 30 wide
    // and 40 - 30 = 10 high, at 30, 40 on the screen.
    ClearWindowArea(window, 20, 30, 0, 0, true);
    EXPECT_TRUE(SameRegion(*Exposed(window).get(), *Rect(30, 40, 30, 10).get()));
    ASSERT_EQ(UnmapRequestOf(client, window.id), XError::NoError);
    model.ClearRecords();
    ClearWindowArea(window, 0, 0, 0, 0, true);
    EXPECT_TRUE(Exposed(window).Empty());
}

TEST_F(WindowOpsTest, BitGravityDecidesWhatAResizeExposes) {
    WindowRecord& kept =
        Mapped(1, model.root->id, {0, 0, 40, 40}, {{BitGravityBit, NorthWestGravity}});
    WindowRecord& forgot = Mapped(2, model.root->id, {100, 0, 40, 40});
    model.ClearRecords();
    // Mask bit 0x4 is the width. With north-west gravity the old 40 columns are kept and only
    // columns 40 to 60 are exposed; the window without a gravity loses everything.
    ASSERT_EQ(ConfigureRequestOf(client, kept.id, {{0x4, 60}}), XError::NoError);
    ASSERT_EQ(ConfigureRequestOf(client, forgot.id, {{0x4, 60}}), XError::NoError);
    EXPECT_TRUE(SameRegion(*Exposed(kept).get(), *Rect(40, 0, 20, 40).get()));
    EXPECT_TRUE(SameRegion(*Exposed(forgot).get(), forgot.clipList));
}

TEST_F(WindowOpsTest, AResizeUnmapsChildrenWithUnmapGravity) {
    WindowRecord& parent = Mapped(1, model.root->id, {0, 0, 80, 80});
    WindowRecord& child = Mapped(2, parent.id, {10, 10, 20, 20}, {{WinGravityBit, UnmapGravity}});
    ASSERT_EQ(ConfigureRequestOf(client, parent.id, {{0x4, 60}}), XError::NoError);
    EXPECT_FALSE(child.state.mapped);
    EXPECT_FALSE(RegionHasRects(&child.clipList));
    // The parent's clip has no hole where the child was, so the unmapping is part of the same
    // recomputation.
    EXPECT_TRUE(SameRegion(parent.clipList, *Rect(0, 0, 60, 80).get()));
}

TEST_F(WindowOpsTest, BorderWidthChangesPaintTheNewBorderOnly) {
    WindowRecord& window = Mapped(1, model.root->id, {10, 10, 20, 20, 2});
    model.ClearRecords();
    ResizeWindowBorder(window, 2);
    EXPECT_TRUE(model.borderPainted.empty());
    // The new origin 7 plus border 5 gives 12, the same as the old 10 plus 2. The outside grows
    // from 24 to 30 pixels square, and only the ring beyond the old outside is painted.
    ASSERT_EQ(ConfigureRequestOf(client, window.id, {{0x1, 7}, {0x2, 7}, {0x10, 5}}),
              XError::NoError);
    EXPECT_EQ(window.x, 12);  // the inside stays where it was
    OwnedRegion border = Rect(7, 7, 30, 30);
    OwnedRegion old = Rect(10, 10, 24, 24);
    SubtractRegions(border.get(), border.get(), old.get());
    const auto painted = model.borderPainted.find(window.id);
    ASSERT_NE(painted, model.borderPainted.end());
    EXPECT_TRUE(SameRegion(painted->second.region, *border.get()));
}

TEST_F(WindowOpsTest, CoveredDesktopAreasAreRepaintedInsteadOfCopied) {
    WindowRecord& window = Mapped(1, model.root->id, {10, 10, 40, 40});
    model.ClearRecords();
    model.desktopCovers = true;
    ASSERT_EQ(ConfigureRequestOf(client, window.id, {{0x1, 30}}), XError::NoError);
    EXPECT_EQ(model.copies, 0);
    EXPECT_EQ(model.invalidated, std::vector<ResourceId>{window.id});
    model.desktopCovers = false;
    model.ClearRecords();
    ASSERT_EQ(ConfigureRequestOf(client, window.id, {{0x1, 50}}), XError::NoError);
    EXPECT_EQ(model.copies, 1);
    EXPECT_TRUE(model.invalidated.empty());
}

TEST_F(WindowOpsTest, SuppressedExposuresStillRecomputeClips) {
    suppressWmRedirect = true;
    WindowRecord& window = Mapped(1, model.root->id, {10, 10, 40, 40});
    // The flag is global, so it is put back right after the one mapping it is meant for.
    suppressWmRedirect = false;
    EXPECT_TRUE(model.exposed.empty());
    EXPECT_TRUE(SameRegion(window.clipList, *Rect(10, 10, 40, 40).get()));
    EXPECT_EQ(window.validation, nullptr);
}

TEST(ScreenInitTest, PhysicalSizeScratchBuffersAndPixmapHeaders) {
    ScreenRecord screen;
    ASSERT_TRUE(GenericScreenInit(screen, &screen, {1024, 768, 75, 75, 0}, 8, {}, 0, {}, nullptr));
    // 1024 pixels at 75 per inch are 1024 * 25.4 / 75 = 346.8 mm, rounded to 347; 768 pixels give
    // 260.1, rounded to 260.
    EXPECT_EQ(screen.widthMm, 347);
    EXPECT_EQ(screen.heightMm, 260);
    EXPECT_EQ(screen.procs.Close, nullptr);  // no row width, no screen pixmap to free
    EXPECT_EQ(screen.procs.ValidateWindowTree, RecomputeTreeClips);
    ASSERT_TRUE(CreateScreenPixmap(screen));
    EXPECT_EQ(screen.devicePrivate, &screen);  // the frame-buffer pointer itself

    void* small = AllocScratchBuffer(4096, 1);
    // Requests of up to 4096 bytes share one buffer, even while an earlier one is still out, so
    // only one small user can hold it at a time.
    EXPECT_EQ(AllocScratchBuffer(10, 1), small);
    void* large = AllocScratchBuffer(4097, 1);
    EXPECT_NE(large, small);
    FreeScratchBuffer(small);
    FreeScratchBuffer(large);  // heap memory: the sanitizer sees a leak otherwise

    EXPECT_FALSE(UpdatePixmapHeader(nullptr, 1, 1, 8, 8, 4, nullptr));
    PixmapRecord pixmap;
    // Zero is never issued as a serial number, so a nonzero value afterwards shows that the update
    // assigned one.
    pixmap.serialNumber = 0;
    ASSERT_TRUE(UpdatePixmapHeader(&pixmap, 3, 4, 8, 8, 4, &screen));
    EXPECT_NE(pixmap.serialNumber, 0u);
    EXPECT_EQ(pixmap.referenceCount, 1);
    EXPECT_EQ(pixmap.deviceData, nullptr);
}

}  // namespace
