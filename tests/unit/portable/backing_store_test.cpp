// Backing store over the window model: covered parts are kept and put back.
#include <gtest/gtest.h>

#include <vector>

#include "base/settings.h"
#include "core/window.h"
#include "portable/backing_store.h"
#include "portable/screen_init.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>

namespace {

std::vector<OwnedRegion> saves;
std::vector<OwnedRegion> restores;

void RecordSave(PixmapRecord*, Region* region, int, int, WindowRecord&) {
    saves.emplace_back();
    CopyRegion(saves.back().get(), region);
}
void RecordRestore(PixmapRecord*, Region* region, int, int, WindowRecord&) {
    restores.emplace_back();
    CopyRegion(restores.back().get(), region);
}
const BackingStoreProcedures recording{RecordSave, RecordRestore};

class BackingStoreTest : public ::testing::Test {
protected:
    WindowModel model;
    TestClient& client = model.client;
    int savedSetting = cfgNoBackingStore;

    void SetUp() override {
        saves.clear();
        restores.clear();
        model.screen.backingStoreSupport = Always;
    }
    void TearDown() override { cfgNoBackingStore = savedSetting; }

    WindowRecord& Mapped(int n, WindowGeometry g, ValueList values = {}) {
        const ResourceId id = client.record().idBase + static_cast<ResourceId>(n);
        EXPECT_EQ(CreateWindowRequest(client, id, model.root->id, g, std::move(values)),
                  XError::NoError);
        EXPECT_EQ(MapRequestOf(client, id), XError::NoError);
        return *WindowOf(
            static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    }
    static OwnedRegion Rect(int x, int y, int width, int height) {
        return OwnedRegion(Box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::int16_t>(x + width),
                               static_cast<std::int16_t>(y + height)});
    }
};

TEST_F(BackingStoreTest, OffWrapsNothing) {
    cfgNoBackingStore = 1;
    const ScreenProcedures before = model.screen.procs;
    InitBackingStore(model.screen, recording);
    EXPECT_EQ(model.screen.procs.WindowAttributesChanged, before.WindowAttributesChanged);
    EXPECT_EQ(model.screen.procs.WindowDestroyed, before.WindowDestroyed);
    EXPECT_EQ(model.screen.procs.SaveObscuredAreas, nullptr);
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}});
    EXPECT_EQ(w.backingStorePrivate, nullptr);
}

TEST_F(BackingStoreTest, CoveredPartIsKeptAndRestoredWithoutExpose) {
    cfgNoBackingStore = 0;
    InitBackingStore(model.screen, recording);
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}});
    ASSERT_NE(w.backingStorePrivate, nullptr);

    Mapped(2, {50, 40, 100, 100, 0});  // covers (50,40)-(90,70) of the first
    ASSERT_EQ(saves.size(), 1u);
    auto& record = *static_cast<WindowBackingRecord*>(w.backingStorePrivate);
    EXPECT_EQ(record.status, BackingStatus::Contents);
    ASSERT_NE(record.pixmap, nullptr);
    EXPECT_TRUE(SameRegion(record.saved, *Rect(40, 30, 40, 30).get()));

    // The cover goes; the display layer asks backing store before sending Expose.
    OwnedRegion exposed = Rect(50, 40, 40, 30);
    Region* rest = model.screen.procs.RestoreBackedAreas(w, exposed.get());
    EXPECT_FALSE(RegionHasRects(rest));
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_TRUE(SameRegion(*restores[0].get(), *Rect(0, 0, 40, 30).get()));
    EXPECT_EQ(record.pixmap, nullptr);  // nothing left to keep
}

TEST_F(BackingStoreTest, AreaCoveredByAnotherProgramIsNotSaved) {
    cfgNoBackingStore = 0;
    InitBackingStore(model.screen, recording);
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}});
    model.desktopCovers = true;
    Mapped(2, {50, 40, 100, 100, 0});
    EXPECT_TRUE(saves.empty());
    OwnedRegion exposed = Rect(50, 40, 40, 30);
    Region* rest = model.screen.procs.RestoreBackedAreas(w, exposed.get());
    EXPECT_TRUE(SameRegion(*rest, *Rect(50, 40, 40, 30).get()));
}

TEST_F(BackingStoreTest, ResizeWithForgetGravityGivesUpKeptPixels) {
    cfgNoBackingStore = 0;
    InitBackingStore(model.screen, recording);
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}});
    Mapped(2, {50, 40, 100, 100, 0});
    ASSERT_EQ(saves.size(), 1u);
    ASSERT_EQ(ConfigureRequestOf(client, w.id, {{CWWidth, 70}}), XError::NoError);
    auto& record = *static_cast<WindowBackingRecord*>(w.backingStorePrivate);
    EXPECT_EQ(record.pixmap, nullptr);
    OwnedRegion exposed = Rect(50, 40, 30, 30);
    Region* rest = model.screen.procs.RestoreBackedAreas(w, exposed.get());
    EXPECT_TRUE(SameRegion(*rest, *Rect(50, 40, 30, 30).get()));
    EXPECT_TRUE(restores.empty());
}

}  // namespace
