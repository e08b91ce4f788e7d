// Backing store over the window model: covered parts are kept, drawing on a covered window
// reaches its backing pixmap, and what is kept comes back without exposures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "core/drawing.h"
#include "core/gc.h"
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

/// What the display layer's drawing procedures were asked: the operation, its target and
/// its first position (for copies the destination, then the source).
struct Drawn {
    std::string op;
    const DrawableHeader* target;
    int x;
    int y;
    int sourceX = 0;
    int sourceY = 0;
    const DrawableHeader* source = nullptr;
};
std::vector<Drawn> drawn;

/// What the display layer's readers were last asked to read.
const DrawableHeader* readFrom = nullptr;
int readWidth = 0;
xPoint readPoint{};
void ReadImage(DrawableHeader* d, int, int, int, int, unsigned, std::uint32_t, std::uint8_t*) {
    readFrom = d;
    readWidth = d->width;
}
void ReadSpans(DrawableHeader* d, int, const xPoint* points, const std::int32_t*, int,
               std::uint8_t*) {
    readFrom = d;
    readWidth = d->width;
    readPoint = points[0];
}

void DrawSpans(DrawableHeader& d, GcRecord&, int, const xPoint* points, const std::int32_t*, bool) {
    drawn.push_back({"spans", &d, points[0].x, points[0].y});
}
void DrawImage(DrawableHeader& d, GcRecord&, int, int x, int y, int, int, int, int,
               const std::uint8_t*) {
    drawn.push_back({"image", &d, x, y});
}
Region* DrawCopy(DrawableHeader& from, DrawableHeader& to, GcRecord&, int sx, int sy, int, int,
                 int dx, int dy) {
    drawn.push_back({"copy", &to, dx, dy, sx, sy, &from});
    return nullptr;
}
void DrawPoints(DrawableHeader& d, GcRecord&, int, int, const xPoint* points) {
    // The second point shows whether a relative list kept its later points.
    drawn.push_back({"points", &d, points[0].x, points[0].y, points[1].x, points[1].y});
}
void DrawRectangles(DrawableHeader& d, GcRecord&, int, const xRectangle* rectangles) {
    drawn.push_back({"fill", &d, rectangles[0].x, rectangles[0].y});
}
/// Records whether the polygon code was told it may hold its spans for the next request.
void DrawPolygon(DrawableHeader& d, GcRecord&, int, int, int, const xPoint* points) {
    drawn.push_back({"polygon", &d, points[0].x, points[0].y, continueSpanBatch ? 1 : 0});
}

void TakeClip(GcRecord& gc, ClipKind kind, void* value, int) {
    if (gc.clientClip) DestroyRegion(static_cast<Region*>(gc.clientClip));
    gc.clientClip = kind == ClipKind::Region ? value : nullptr;
    gc.style.clientClipKind =
        static_cast<std::uint32_t>(kind == ClipKind::Region ? ClipKind::Region : ClipKind::NoClip);
}
void DropClip(GcRecord& gc) {
    TakeClip(gc, ClipKind::NoClip, nullptr, 0);
}

/// A display layer whose GCs record their drawing; lines, arcs and text stay empty.
bool RecordingInitGc(GcRecord& gc) {
    static GcProcedures procedures{nullptr,  nullptr,  nullptr, nullptr,
                                   TakeClip, DropClip, nullptr, nullptr};
    static GcDrawingProcedures drawing{};
    drawing.FillSpanList = DrawSpans;
    drawing.PutImage = DrawImage;
    drawing.CopyArea = DrawCopy;
    drawing.PolyPoint = DrawPoints;
    drawing.PolyFillRectangle = DrawRectangles;
    drawing.FillPoly = DrawPolygon;
    gc.procs = &procedures;
    gc.ops = &drawing;
    gc.style.translate = 1;
    return true;
}

int failPixmaps = 0;  // the next so many pixmaps cannot be had
PixmapRecord* (*modelCreatePixmap)(ScreenRecord&, int, int, int) = nullptr;
PixmapRecord* FailingCreatePixmap(ScreenRecord& screen, int width, int height, int depth) {
    if (failPixmaps > 0) {
        --failPixmaps;
        return nullptr;
    }
    return modelCreatePixmap(screen, width, height, depth);
}

class BackingStoreTest : public ::testing::Test {
protected:
    WindowModel model;
    TestClient& client = model.client;
    int savedSetting = cfgNoBackingStore;
    std::vector<GcRecord*> gcs;

    void SetUp() override {
        saves.clear();
        restores.clear();
        drawn.clear();
        failPixmaps = 0;
        model.screen.backingStoreSupport = Always;
        model.screen.procs.InitGc = RecordingInitGc;
        modelCreatePixmap = model.screen.procs.CreatePixmap;
        model.screen.procs.CreatePixmap = FailingCreatePixmap;
        model.screen.procs.GetImage = ReadImage;
        model.screen.procs.ReadSpans = ReadSpans;
        readFrom = nullptr;
        cfgNoBackingStore = 0;
        InitBackingStore(model.screen, recording);
    }
    void TearDown() override {
        for (GcRecord* gc : gcs) FreeGcRecord(gc, 0);
        cfgNoBackingStore = savedSetting;
    }

    WindowRecord& Make(int n, WindowGeometry g, ValueList values = {}) {
        const ResourceId id = client.record().idBase + static_cast<ResourceId>(n);
        EXPECT_EQ(CreateWindowRequest(client, id, model.root->id, g, std::move(values)),
                  XError::NoError);
        return *WindowOf(
            static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    }
    WindowRecord& Mapped(int n, WindowGeometry g, ValueList values = {}) {
        WindowRecord& w = Make(n, g, std::move(values));
        EXPECT_EQ(MapRequestOf(client, w.id), XError::NoError);
        return w;
    }
    /// A window at (10, 10), 80x60, with backing store Always, drawn on once, whose
    /// lower right (its (40, 30)-(80, 60)) a second window covers.
    WindowRecord& Covered(ValueList values = {}) {
        values.push_back({CWBackingStore, Always});
        values.push_back({CWBackPixel, 1});
        WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, std::move(values));
        Fill(w, 0, 0);
        cover = &Mapped(2, {50, 40, 100, 100, 0});
        drawn.clear();
        return w;
    }
    GcRecord& GcFor(DrawableHeader& drawable) {
        XError status = XError::NoError;
        GcRecord* gc = CreateGcRecord(drawable, 0, {}, status);
        gcs.push_back(gc);
        return *gc;
    }
    void Fill(DrawableHeader& drawable, int x, int y) {
        GcRecord& gc = GcFor(drawable);
        PrepareGcForDrawable(drawable, gc);
        const xRectangle box{static_cast<INT16>(x), static_cast<INT16>(y), 10, 10};
        gc.ops->PolyFillRectangle(drawable, gc, 1, &box);
    }
    static WindowBackingRecord& RecordOf(WindowRecord& w) { return *BackingRecordOf(w); }
    static OwnedRegion Rect(int x, int y, int width, int height) {
        return OwnedRegion(Box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                               static_cast<std::int16_t>(x + width),
                               static_cast<std::int16_t>(y + height)});
    }
    /// What the display layer is asked after the cover goes, and what it still exposes.
    OwnedRegion Uncover(WindowRecord& w) {
        OwnedRegion exposed = Rect(50, 40, 40, 30);
        Region* rest = model.screen.procs.RestoreBackedAreas(w, exposed.get());
        OwnedRegion result;
        CopyRegion(result.get(), rest);
        if (rest != exposed.get()) DestroyRegion(rest);
        return result;
    }

    WindowRecord* cover = nullptr;
};

TEST_F(BackingStoreTest, OffWrapsNothing) {
    ScreenRecord other;
    other.index = 1;
    other.procs.InitGc = RecordingInitGc;
    cfgNoBackingStore = 1;
    InitBackingStore(other, recording);
    EXPECT_EQ(other.procs.InitGc, RecordingInitGc);
    EXPECT_EQ(other.procs.SaveObscuredAreas, nullptr);
}

TEST_F(BackingStoreTest, CoveredPartIsKeptAndRestoredWithoutExpose) {
    WindowRecord& w = Covered();
    ASSERT_EQ(saves.size(), 1u);
    WindowBackingRecord& record = RecordOf(w);
    EXPECT_EQ(record.status, BackingStatus::Contents);
    ASSERT_NE(record.pixmap, nullptr);
    EXPECT_TRUE(SameRegion(record.saved, *Rect(40, 30, 40, 30).get()));

    EXPECT_TRUE(Uncover(w).Empty());
    ASSERT_EQ(restores.size(), 1u);
    EXPECT_TRUE(SameRegion(*restores[0].get(), *Rect(0, 0, 40, 30).get()));
    EXPECT_EQ(record.pixmap, nullptr);  // nothing left to keep
}

TEST_F(BackingStoreTest, DrawingOnTheCoveredWindowReachesThePixmap) {
    WindowRecord& w = Covered();
    const PixmapRecord* pixmap = RecordOf(w).pixmap;
    ASSERT_NE(pixmap, nullptr);  // its (0, 0) lies at the window's (40, 30)
    GcRecord& gc = GcFor(w);
    PrepareGcForDrawable(w, gc);
    const xPoint relative[2]{{45, 35}, {1, 1}};
    const xPoint spans[1]{{10 + 45, 10 + 35}};  // spans come in screen coordinates
    static const std::int32_t widths[1]{5};
    const xRectangle box{45, 35, 5, 5};

    struct Case {
        const char* name;
        void (*draw)(WindowRecord&, GcRecord&, const void*);
        const void* data;
        Drawn onPixmap;
    };
    const Case cases[] = {
        {"fill",
         [](WindowRecord& d, GcRecord& g, const void* p) {
             g.ops->PolyFillRectangle(d, g, 1, static_cast<const xRectangle*>(p));
         },
         &box,
         {"fill", pixmap, 5, 5}},
        {"image",
         [](WindowRecord& d, GcRecord& g, const void*) {
             g.ops->PutImage(d, g, 8, 45, 35, 1, 1, 0, ZPixmap, nullptr);
         },
         nullptr,
         {"image", pixmap, 5, 5}},
        {"points relative to the first",
         [](WindowRecord& d, GcRecord& g, const void* p) {
             g.ops->PolyPoint(d, g, CoordModePrevious, 2, static_cast<const xPoint*>(p));
         },
         relative,
         {"points", pixmap, 5, 5, 1, 1}},
        {"spans",
         [](WindowRecord& d, GcRecord& g, const void* p) {
             g.ops->FillSpanList(d, g, 1, static_cast<const xPoint*>(p), widths, true);
         },
         spans,
         {"spans", pixmap, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawn.clear();
        c.draw(w, gc, c.data);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_EQ(drawn[0].target, &w);
        EXPECT_EQ(drawn[1].op, c.onPixmap.op);
        EXPECT_EQ(drawn[1].target, c.onPixmap.target);
        EXPECT_EQ(drawn[1].x, c.onPixmap.x);
        EXPECT_EQ(drawn[1].y, c.onPixmap.y);
        EXPECT_EQ(drawn[1].sourceX, c.onPixmap.sourceX);
        EXPECT_EQ(drawn[1].sourceY, c.onPixmap.sourceY);
    }

    // A polygon that the request handler would let hold its spans: each target ends its
    // own, so that none reaches the other.
    drawn.clear();
    continueSpanBatch = true;
    const xPoint triangle[3]{{45, 35}, {55, 35}, {45, 45}};
    gc.ops->FillPoly(w, gc, Convex, CoordModeOrigin, 3, triangle);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].sourceX, 0);
    EXPECT_EQ(drawn[1].target, pixmap);
    EXPECT_EQ(drawn[1].sourceX, 0);

    // Slots that the display layer leaves empty draw nowhere.
    drawn.clear();
    const xSegment segment{0, 0, 5, 5};
    gc.ops->PolySegment(w, gc, 1, &segment);
    EXPECT_EQ(gc.ops->PolyText8(w, gc, 7, 8, 1, reinterpret_cast<const std::uint8_t*>("a")), 7);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(BackingStoreTest, WrappingIsLiftedWhereNothingIsMirrored) {
    WindowRecord& w = Covered();
    GcRecord& gc = GcFor(w);
    PrepareGcForDrawable(w, gc);
    GcDrawingProcedures* wrapped = gc.ops;

    // A pixmap, then a window without backing store: the display layer's own table.
    PixmapRecord* pixmap = model.screen.procs.CreatePixmap(model.screen, 8, 8, 8);
    PrepareGcForDrawable(*pixmap, gc);
    EXPECT_NE(gc.ops, wrapped);
    drawn.clear();
    const xRectangle box{0, 0, 4, 4};
    gc.ops->PolyFillRectangle(*pixmap, gc, 1, &box);
    EXPECT_EQ(drawn.size(), 1u);
    PrepareGcForDrawable(*cover, gc);
    EXPECT_NE(gc.ops, wrapped);

    // The caller's guarantee that it draws both itself.
    PrepareGcForDrawable(w, gc);
    EXPECT_EQ(gc.ops, wrapped);
    model.screen.procs.SetDrawGuarantee(w, &gc, 1);
    gc.serialNumber = 0;
    PrepareGcForDrawable(w, gc);
    drawn.clear();
    gc.ops->PolyFillRectangle(w, gc, 1, &box);
    EXPECT_EQ(drawn.size(), 1u);
    model.screen.procs.FreePixmap(pixmap);
}

TEST_F(BackingStoreTest, AreaCoveredByAnotherProgramIsNotSaved) {
    model.desktopCovers = true;
    WindowRecord& w = Covered();
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(SameRegion(*Uncover(w).get(), *Rect(50, 40, 40, 30).get()));
}

TEST_F(BackingStoreTest, CoverIsTestedWherePixelsAreRead) {
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}, {CWBackPixel, 1}});
    Fill(w, 0, 0);
    // Only the screen's left half is the server's own; the window moves 100 to the right,
    // so what a cover hides at its new place was read at its old one.
    OwnedRegion left = Rect(0, 0, 100, WindowModel::Height);
    model.desktopUncovered = left.get();
    OwnedRegion obscured = Rect(110, 10, 40, 30);
    w.x = static_cast<std::int16_t>(w.x + 100);
    model.screen.procs.SaveObscuredAreas(w, obscured.get(), 100, 0);
    w.x = static_cast<std::int16_t>(w.x - 100);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_TRUE(SameRegion(RecordOf(w).saved, *Rect(0, 0, 40, 30).get()));
    EXPECT_TRUE(SameRegion(*obscured.get(), *Rect(110, 10, 40, 30).get()));  // given back
}

TEST_F(BackingStoreTest, NoPixmapMeansNothingIsSavedAndTheAreaIsExposed) {
    failPixmaps = 1;
    WindowRecord& w = Covered();
    EXPECT_EQ(RecordOf(w).status, BackingStatus::AllocationFailed);
    EXPECT_EQ(RecordOf(w).pixmap, nullptr);
    EXPECT_TRUE(saves.empty());
    EXPECT_TRUE(SameRegion(*Uncover(w).get(), *Rect(50, 40, 40, 30).get()));
}

TEST_F(BackingStoreTest, ResizeKeepsWithGravityAndForgetsWithout) {
    struct Case {
        const char* name;
        unsigned gravity;
        bool exposed;   // the obscured part is returned for exposure
        bool restored;  // kept pixels moved into view and were put back
    };
    const Case cases[] = {
        {"forget", ForgetGravity, true, false},
        {"north-west", NorthWestGravity, false, false},
        {"east", EastGravity, false, true},  // the contents move 10 to the left
    };
    int n = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRecord& w =
            Mapped(n, {10, 10, 80, 60, 0},
                   {{CWBackingStore, Always}, {CWBackPixel, 1}, {CWBitGravity, c.gravity}});
        Fill(w, 0, 0);
        WindowRecord& over = Mapped(n + 1, {50, 40, 100, 100, 0});
        ASSERT_EQ(RecordOf(w).status, BackingStatus::Contents);
        model.ClearRecords();
        restores.clear();

        ASSERT_EQ(ConfigureRequestOf(client, w.id, {{CWWidth, 70}}), XError::NoError);
        WindowBackingRecord& record = RecordOf(w);
        const bool anyExposed = model.exposed.count(w.id) && !model.exposed[w.id].Empty();
        EXPECT_EQ(anyExposed, c.exposed);
        EXPECT_EQ(!restores.empty(), c.restored);
        if (!c.exposed) {
            // What the cover still hides is kept, at its place after the move.
            EXPECT_EQ(record.status, BackingStatus::Contents);
            EXPECT_TRUE(SameRegion(record.saved, *Rect(40, 30, 30, 30).get()));
            EXPECT_EQ(record.x, 40);
        }
        EXPECT_EQ(DestroyRequestOf(client, over.id), XError::NoError);
        EXPECT_EQ(DestroyRequestOf(client, w.id), XError::NoError);
        n += 2;
    }
}

TEST_F(BackingStoreTest, CopyWithinACoveredWindowTakesTheCoveredPartFromThePixmap) {
    WindowRecord& w = Covered();
    PixmapRecord* pixmap = RecordOf(w).pixmap;
    GcRecord& gc = GcFor(w);
    PrepareGcForDrawable(w, gc);
    // Scroll left by 20 across the cover's edge: (30, 30)-(70, 40) holds both.
    Region* exposed = gc.ops->CopyArea(w, w, gc, 30, 30, 40, 10, 10, 30);
    EXPECT_EQ(exposed, nullptr);
    bool fromPixmapToWindow = false;
    bool withinPixmap = false;
    for (const Drawn& d : drawn) {
        if (d.source == pixmap && d.target == &w) fromPixmapToWindow = true;
        if (d.source == pixmap && d.target == pixmap) withinPixmap = true;
    }
    EXPECT_TRUE(fromPixmapToWindow);
    EXPECT_TRUE(withinPixmap);
}

TEST_F(BackingStoreTest, CopyFromACoveredWindowSuppliesTheKeptPart) {
    WindowRecord& w = Covered();
    PixmapRecord* kept = RecordOf(w).pixmap;
    PixmapRecord* target = model.screen.procs.CreatePixmap(model.screen, 40, 40, 8);
    GcRecord& gc = GcFor(*target);
    PrepareGcForDrawable(*target, gc);
    // What the copy of (30, 20)-(70, 60) to (0, 0) could not take from the screen.
    OwnedRegion exposed = Rect(30, 20, 40, 40);
    model.screen.procs.ExposeCopiedAreas(w, target, &gc, exposed.get(), 30, 20, 0, 0, 0);
    OwnedRegion rest = Rect(30, 20, 40, 40);
    OwnedRegion keptPart = Rect(40, 30, 30, 30);
    SubtractRegions(rest.get(), rest.get(), keptPart.get());
    EXPECT_TRUE(SameRegion(*exposed.get(), *rest.get()));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].source, kept);
    EXPECT_EQ(drawn[0].target, target);
    EXPECT_EQ(drawn[0].x, 10);  // the kept (40, 30) lands at (10, 10)
    EXPECT_EQ(drawn[0].y, 10);
    EXPECT_EQ(drawn[0].sourceX, 0);
    EXPECT_EQ(drawn[0].sourceY, 0);
    model.screen.procs.FreePixmap(target);
}

TEST_F(BackingStoreTest, ImageOfACoveredWindowIsAssembledWithTheKeptPart) {
    WindowRecord& w = Covered();
    PixmapRecord* kept = RecordOf(w).pixmap;
    model.screen.procs.GetImage(&w, 30, 20, 20, 20, ZPixmap, ~0u, nullptr);
    ASSERT_NE(readFrom, nullptr);
    EXPECT_NE(readFrom, &w);  // an assembled pixmap of the area
    EXPECT_EQ(readWidth, 20);
    bool keptPartCopied = false;
    for (const Drawn& d : drawn) {
        // The kept (40, 30)-(50, 40) lands at (10, 10) of the area.
        if (d.source == kept && d.target == readFrom && d.x == 10 && d.y == 10) {
            keptPartCopied = true;
        }
    }
    EXPECT_TRUE(keptPartCopied);

    // A child's border under the cover is painted in, its top band from the area's (15, 15).
    const ResourceId child = client.record().idBase + 9;
    ASSERT_EQ(CreateWindowRequest(client, child, w.id, {45, 35, 6, 6, 2}, {{CWBorderPixel, 3}}),
              XError::NoError);
    ASSERT_EQ(MapRequestOf(client, child), XError::NoError);
    drawn.clear();
    model.screen.procs.GetImage(&w, 30, 20, 20, 20, ZPixmap, ~0u, nullptr);
    bool borderPainted = false;
    for (const Drawn& d : drawn) {
        borderPainted |= d.op == "fill" && d.target == readFrom && d.x == 15 && d.y == 15;
    }
    EXPECT_TRUE(borderPainted);

    drawn.clear();
    model.screen.procs.GetImage(&w, 0, 0, 20, 20, ZPixmap, ~0u, nullptr);
    EXPECT_EQ(readFrom, &w);  // nothing kept there: the window itself
}

TEST_F(BackingStoreTest, SpansOfAVirtualStoreAreNotReadFromAMissingPixmap) {
    // Never drawn on: the covered part is only the background, and there is no pixmap.
    WindowRecord& w = Mapped(1, {10, 10, 80, 60, 0}, {{CWBackingStore, Always}, {CWBackPixel, 1}});
    Mapped(2, {50, 40, 100, 100, 0});
    WindowBackingRecord& record = RecordOf(w);
    ASSERT_EQ(record.status, BackingStatus::Virtual);
    ASSERT_EQ(record.pixmap, nullptr);
    drawn.clear();
    const xPoint points[1]{{45, 35}};
    const std::int32_t widths[1]{10};
    model.screen.procs.ReadSpans(&w, 10, points, widths, 1, nullptr);
    ASSERT_NE(readFrom, nullptr);
    EXPECT_NE(readFrom, &w);
    EXPECT_EQ(readWidth, 10);
    EXPECT_EQ(readPoint.x, 0);  // moved onto the assembled area
    EXPECT_EQ(readPoint.y, 0);
    bool backgroundPainted = false;
    for (const Drawn& d : drawn) backgroundPainted |= d.op == "fill" && d.target == readFrom;
    EXPECT_TRUE(backgroundPainted);
}

}  // namespace
