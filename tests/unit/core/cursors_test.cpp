#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "core/client.h"
#include "core/cursor.h"
#include "core/drawable.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/input/focus.h"
#include "core/screen.h"
#include "core/swap_reply.h"
#include "core/window_peers.h"
#include "input_doubles.h"
#include "support/host_heap.h"
#include "support/test_client.h"
#include "support/window_model.h"

#include <X11/X.h>
#include <X11/Xproto.h>
// The font library's C headers: a field named after a C++ keyword is renamed while they
// are read, and the font record's tag becomes the core's FontRecord.
#define private fpe_private
#define _Font FontRecord
extern "C" {
#include <X11/fonts/font.h>
#include <X11/fonts/fontstruct.h>
}
#undef _Font
#undef private

namespace {

// Each image a screen is asked for comes from here: a pixmap's bytes, or for the pixmaps
// that glyphs are drawn into, every byte the glyph's number.
std::map<const DrawableHeader*, std::vector<std::uint8_t>> pixmapBytes;
// Calls to the screen's PrepareCursor and, below, UnprepareCursor. A cursor's first and last
// moments are checked through these two counts.
int prepared = 0;
int unprepared = 0;
// The displayed flag of each RecolorCursor call, in call order.
std::vector<bool> recolourDisplayed;
// Pixmaps made by CreatePixmap and not yet freed. TearDown expects none left, so a scratch pixmap
// leaked while drawing a glyph fails the test.
std::vector<PixmapRecord*> madePixmaps;

void GetImage(DrawableHeader* drawable, int, int, int width, int height, unsigned format,
              std::uint32_t planeMask, std::uint8_t* buffer) {
    EXPECT_EQ(format, static_cast<unsigned>(XYPixmap));
    EXPECT_EQ(planeMask, 1u);
    // The copy below takes this many bytes from the registered vector without checking its length,
    // so a pixmap whose image is read needs at least that many. Empty vectors suit only pixmaps
    // whose image is never fetched.
    const auto size = static_cast<std::size_t>(CursorImageBytes(width, height));
    const auto found = pixmapBytes.find(drawable);
    if (found != pixmapBytes.end()) {
        std::memcpy(buffer, found->second.data(), size);
    } else {
        // Characters are two bytes each, high byte first, so index 1 is the low byte of the first
        // one: glyph 4 is saved as 0, 4 and every image byte becomes 4. at() throws if nothing has
        // been drawn.
        std::memset(buffer, modelText16.at(1), size);
    }
}

PixmapRecord* CreatePixmap(ScreenRecord& screen, int width, int height, int depth) {
    auto* pixmap = new PixmapRecord();
    pixmap->kind = DrawableKind::Pixmap;
    pixmap->width = static_cast<std::uint16_t>(width);
    pixmap->height = static_cast<std::uint16_t>(height);
    pixmap->depth = static_cast<std::uint8_t>(depth);
    pixmap->screen = &screen;
    madePixmaps.push_back(pixmap);
    return pixmap;
}

bool FreePixmap(PixmapRecord* pixmap) {
    std::erase(madePixmaps, pixmap);
    delete pixmap;
    return true;
}

// A font of glyphs 0 to 9, each 8 wide with bearings -2..6, ascent 5 and descent 3.
CharInfoRec glyphInfo{};
// Answers with the same single glyph whatever character is asked for. The range of valid glyphs
// therefore comes from firstCol and lastCol, set in SetUp, and not from here.
int GetGlyphs(FontPtr, unsigned long, unsigned char*, FontEncoding, unsigned long* count,
              CharInfoPtr* glyphs) {
    // These metrics give an image 6 - (-2) = 8 wide and 5 + 3 = 8 high, with its origin 2 from the
    // left and 5 from the top.
    glyphInfo.metrics = {-2, 6, 8, 5, 3, 0};
    *count = 1;
    *glyphs = &glyphInfo;
    return 85;
}

FontRecord testFont{};

}  // namespace

namespace {

class CursorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pixmapBytes.clear();
        // The counters and the font are globals that outlast a fixture, so each test has to start
        // them afresh.
        prepared = unprepared = modelFontReleases = 0;
        modelFont = &testFont;
        recolourDisplayed.clear();
        sprite.current = nullptr;
        sprite.hotScreen = nullptr;
        server.record().index = 0;
        serverClient = &server.record();
        allClients[0] = &server.record();
        allClients[1] = &client.record();
        clientSlotCount = 2;
        RegisterCursorResourceType();
        // The delete procedures for pixmaps and fonts do nothing, because the fixture's map owns
        // the pixmaps and testFont is static. Freeing either one here would be a delete of memory
        // that never came from new.
        RegisterBuiltInDeleteProcedure(PixmapResourceType, [](void*, ResourceId) {});
        RegisterBuiltInDeleteProcedure(FontResourceType, [](void*, ResourceId) {});
        ASSERT_TRUE(SetUpClientResourceTable(server.record()));
        ASSERT_TRUE(SetUpClientResourceTable(client.record()));
        InitReplySwapVector();

        // The lambda captures nothing, so that it converts to a function pointer. Its tables are
        // static because the GC keeps their addresses after the call returns.
        screen.procs.InitGc = [](GcRecord& gc) {
            // The glyph's characters are kept, and GetImage draws them back.
            static GcProcedures procedures;
            static GcDrawingProcedures drawing;
            drawing.PolyText16 = [](DrawableHeader&, GcRecord&, int x, int, int count,
                                    const std::uint8_t* characters) {
                modelText16.assign(characters, characters + 2 * count);
                return x;
            };
            gc.procs = &procedures;
            gc.ops = &drawing;
            return true;
        };
        screen.procs.GetImage = GetImage;
        screen.procs.CreatePixmap = CreatePixmap;
        screen.procs.FreePixmap = FreePixmap;
        // Counts the call and reports success in one expression, as the count is above zero once
        // incremented.
        screen.procs.PrepareCursor = [](ScreenRecord&, CursorRecord*) { return ++prepared > 0; };
        screen.procs.UnprepareCursor = [](ScreenRecord&, CursorRecord*) {
            return ++unprepared > 0;
        };
        screen.procs.RecolorCursor = [](ScreenRecord&, CursorRecord*, bool displayed) {
            recolourDisplayed.push_back(displayed);
        };
        screenTable.screens[0] = &screen;
        screenTable.screenCount = 1;
        // The test's own reference. Any count above 1 is one that the cursor code took.
        testFont.refcnt = 1;
        testFont.info.firstCol = 0;
        testFont.info.lastCol = 9;
        testFont.get_glyphs = GetGlyphs;
    }
    // Cursors go first, while the screen and the client records they may need are still in place.
    // The tables pointing at fixture members are cleared next, and only then can leftover pixmaps
    // be judged as leaks.
    void TearDown() override {
        ReleaseRootCursor();
        ReleaseAllResources();
        allClients = {};
        clientSlotCount = 0;
        screenTable = {};
        EXPECT_TRUE(madePixmaps.empty());
    }

    PixmapRecord& Pixmap(ResourceId id, int width, int height, int depth,
                         std::vector<std::uint8_t> bytes) {
        // A std::map never moves its elements, so the returned reference, the key in pixmapBytes
        // and the registered pointer stay good as more pixmaps are added.
        PixmapRecord& pixmap = pixmaps[id];
        pixmap.kind = DrawableKind::Pixmap;
        pixmap.width = static_cast<std::uint16_t>(width);
        pixmap.height = static_cast<std::uint16_t>(height);
        pixmap.depth = static_cast<std::uint8_t>(depth);
        pixmap.screen = &screen;
        pixmapBytes[&pixmap] = std::move(bytes);
        EXPECT_TRUE(AddResource(id, PixmapResourceType, static_cast<DrawableHeader*>(&pixmap)));
        return pixmap;
    }

    // Sets one foreground and one background component to different values, so a mix-up of the two
    // colours shows. The rest stay zero.
    XError CreateCursor(ResourceId id, ResourceId source, ResourceId mask, int x, int y) {
        xCreateCursorReq request{};
        request.reqType = X_CreateCursor;
        request.cid = id;
        request.source = source;
        request.mask = mask;
        request.foreRed = 0x1111;
        request.backBlue = 0x2222;
        request.x = static_cast<CARD16>(x);
        request.y = static_cast<CARD16>(y);
        return client.Run(HandleCreateCursor, request);
    }

    CursorRecord* Cursor(ResourceId id) {
        return static_cast<CursorRecord*>(LookupResourceByType(id, CursorResourceType));
    }

    // Places n in the client's own id range; n must be small enough not to overlap the bits of
    // idBase.
    ResourceId Id(ResourceId n) { return client.record().idBase | n; }

    TestClient server{0};
    TestClient client{1};
    ScreenRecord screen;
    std::map<ResourceId, PixmapRecord> pixmaps;
};

// Checks the images, hot spot and colours of a cursor made from pixmaps, then the refusals.
TEST_F(CursorsTest, CreateCursorFromAPixmapPair) {
    // 5 x 2 pixels: rows of 4 bytes.
    Pixmap(Id(1), 5, 2, 1, {0xA8, 0, 0, 0, 0x50, 0, 0, 0});
    Pixmap(Id(2), 5, 2, 1, {0xF8, 0, 0, 0, 0x70, 0, 0, 0});
    Pixmap(Id(3), 5, 2, 8, {});
    Pixmap(Id(4), 4, 2, 1, {});

    ASSERT_EQ(CreateCursor(Id(10), Id(1), Id(2), 5, 2), XError::NoError);  // hot spot at w, h
    const CursorRecord* cursor = Cursor(Id(10));
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(prepared, 1);
    const CursorBitsRecord& bits = *cursor->bits;
    EXPECT_EQ(bits.width, 5);
    EXPECT_EQ(bits.height, 2);
    EXPECT_EQ(bits.hotX, 5);
    EXPECT_EQ(bits.source[4], 0x50);
    EXPECT_EQ(bits.mask[0], 0xF8);
    EXPECT_EQ(cursor->foreRed, 0x1111);
    EXPECT_EQ(cursor->backBlue, 0x2222);

    ASSERT_EQ(CreateCursor(Id(11), Id(1), None, 0, 0), XError::NoError);
    EXPECT_EQ(Cursor(Id(11))->bits->mask[4], 0xFF);  // no mask: every pixel shown

    // In order: a source of depth 8, without and with a mask; a mask 4 wide for a source 5 wide; a
    // hot spot at 6, one past the accepted limit of 5; an unknown source; an unknown mask. Id(12)
    // can be reused since a refused request leaves it unclaimed.
    const struct {
        ResourceId source, mask;
        int x, y;
        XError error;
    } bad[] = {
        {Id(3), None, 0, 0, XError::Match},   {Id(3), Id(2), 0, 0, XError::Match},
        {Id(1), Id(4), 0, 0, XError::Match},  {Id(1), Id(2), 6, 0, XError::Match},
        {Id(9), Id(2), 0, 0, XError::Pixmap}, {Id(1), Id(9), 0, 0, XError::Pixmap},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(CreateCursor(Id(12), c.source, c.mask, c.x, c.y), c.error) << c.source;
    }
    // Id(10) still names the first cursor, so it can't be taken again.
    EXPECT_EQ(CreateCursor(Id(10), Id(1), Id(2), 0, 0), XError::IDChoice);
}

TEST_F(CursorsTest, BitmapCursorCopiesItsImages) {
    std::array<std::uint8_t, 64> source{};
    std::array<std::uint8_t, 64> mask{};
    // Rows of 16 pixels take 4 bytes, so 16 rows fill the 64 bytes and index 60 begins the last
    // row.
    mask[60] = 0x80;
    CursorRecord* cursor = MakeBitmapCursor(source, mask, 16, 16, 8, 8);
    ASSERT_NE(cursor, nullptr);
    // Changing the caller's array after the call shows that the cursor has its own copy.
    mask[60] = 0;
    EXPECT_EQ(cursor->bits->mask[60], 0x80);
    EXPECT_EQ(cursor->bits->hotY, 8);
    EXPECT_EQ(prepared, 1);
    ReleaseCursor(cursor, 0);
    EXPECT_EQ(unprepared, 1);
    // One byte short of the 64 needed gives null.
    EXPECT_EQ(MakeBitmapCursor(std::span(source).first(63), mask, 16, 16, 0, 0), nullptr);
    // Stays in force to the end of the block, so this check has to come last.
    HeapFailureScope failing(1);
    EXPECT_EQ(MakeBitmapCursor(source, mask, 16, 16, 0, 0), nullptr);
}

TEST_F(CursorsTest, RecolorAndFree) {
    Pixmap(Id(1), 16, 16, 1, std::vector<std::uint8_t>(64, 0xFF));
    ASSERT_EQ(CreateCursor(Id(10), Id(1), None, 0, 0), XError::NoError);
    CursorRecord* cursor = Cursor(Id(10));
    xRecolorCursorReq recolour{};
    recolour.reqType = X_RecolorCursor;
    recolour.cursor = Id(10);
    recolour.foreGreen = 0x4444;
    recolour.backRed = 0x5555;
    ASSERT_EQ(client.Run(HandleRecolorCursor, recolour), XError::NoError);
    EXPECT_EQ(cursor->foreGreen, 0x4444);
    EXPECT_EQ(cursor->backRed, 0x5555);
    // The same request is sent twice, before and after the sprite shows the cursor, and only the
    // second should report it as displayed.
    sprite.current = cursor;  // shown, without a reference of the sprite's own
    sprite.hotScreen = &screen;
    ASSERT_EQ(client.Run(HandleRecolorCursor, recolour), XError::NoError);
    EXPECT_EQ(recolourDisplayed, (std::vector<bool>{false, true}));
    // The sprite holds no reference, so its pointer must be cleared before the cursor is released
    // below.
    sprite.current = nullptr;
    recolour.cursor = Id(99);
    EXPECT_EQ(client.Run(HandleRecolorCursor, recolour), XError::Cursor);

    // A window holding the cursor keeps it past FreeCursor.
    HoldCursor(cursor);
    xResourceReq free{};
    free.reqType = X_FreeCursor;
    free.id = Id(10);
    ASSERT_EQ(client.Run(HandleFreeCursor, free), XError::NoError);
    EXPECT_EQ(Cursor(Id(10)), nullptr);
    // FreeCursor removes the id and its reference, but the held one keeps the record prepared
    // until ReleaseCursor.
    EXPECT_EQ(unprepared, 0);
    EXPECT_EQ(client.Run(HandleFreeCursor, free), XError::Cursor);
    ReleaseCursor(cursor, 0);
    EXPECT_EQ(unprepared, 1);
}

TEST_F(CursorsTest, RootCursorOutlivesItsFreedId) {
    ASSERT_TRUE(CreateRootCursor("cursor"));
    ASSERT_NE(rootCursor, nullptr);
    // Glyph 0 is the source and glyph 1 the mask, black on white, with the glyph's hot spot.
    const CursorBitsRecord& bits = *rootCursor->bits;
    EXPECT_EQ(bits.source[0], 0);
    EXPECT_EQ(bits.mask[0], 1);
    EXPECT_EQ(bits.width, 8);
    EXPECT_EQ(bits.height, 8);
    EXPECT_EQ(bits.hotX, 2);
    EXPECT_EQ(bits.hotY, 5);
    EXPECT_EQ(rootCursor->backGreen, 0xFFFF);
    EXPECT_EQ(rootCursor->foreRed, 0);

    // A client frees the root cursor's id: the server's own reference keeps the record.
    xResourceReq free{};
    free.reqType = X_FreeCursor;
    // Stops at the first id that resolves to the root cursor. If none does, free.id stays 0 and
    // the assertion after the loop ends the test.
    for (ResourceId id = 1; id < 100 && !free.id; ++id) {  // the server's own ids
        if (Cursor(id) == rootCursor) free.id = id;
    }
    ASSERT_NE(Cursor(free.id), nullptr);
    ASSERT_EQ(client.Run(HandleFreeCursor, free), XError::NoError);
    EXPECT_EQ(rootCursor->referenceCount, 1);
    EXPECT_EQ(rootCursor->bits->mask[0], 1);
    ReleaseRootCursor();
    EXPECT_EQ(rootCursor, nullptr);
    EXPECT_EQ(modelFontReleases, 1);  // the shared image let go of its font
}

TEST_F(CursorsTest, GlyphCursorsOfOneFontShareTheirImage) {
    ASSERT_TRUE(AddResource(Id(5), FontResourceType, &testFont));
    const auto create = [this](ResourceId id, ResourceId maskFont, int glyph) {
        xCreateGlyphCursorReq request{};
        request.reqType = X_CreateGlyphCursor;
        request.cid = id;
        request.source = Id(5);
        request.mask = maskFont;
        request.sourceChar = static_cast<CARD16>(glyph);
        // The mask is the glyph after the source, so glyph 4 is paired with glyph 5.
        request.maskChar = static_cast<CARD16>(glyph + 1);
        return client.Run(HandleCreateGlyphCursor, request);
    };
    ASSERT_EQ(create(Id(10), Id(5), 4), XError::NoError);
    ASSERT_EQ(create(Id(11), Id(5), 4), XError::NoError);
    CursorBitsRecord* shared = Cursor(Id(10))->bits;
    EXPECT_EQ(Cursor(Id(11))->bits, shared);
    EXPECT_EQ(shared->referenceCount, 2);
    // One reference is the test's and one the shared image's: a second cursor adds to the image's
    // count, not the font's.
    EXPECT_EQ(testFont.refcnt, 2);

    ASSERT_EQ(create(Id(12), None, 4), XError::NoError);
    // The same source glyph without a mask is a different image, so it isn't shared.
    EXPECT_NE(Cursor(Id(12))->bits, shared);
    EXPECT_EQ(Cursor(Id(12))->bits->mask[0], 0xFF);

    // Glyph 12 is beyond lastCol, 9. The error carries the source glyph, although the mask glyph,
    // 13, is out of range too.
    EXPECT_EQ(create(Id(13), Id(5), 12), XError::Value);
    EXPECT_EQ(client.record().errorValue, 12u);
    EXPECT_EQ(create(Id(13), Id(6), 4), XError::Font);
    EXPECT_EQ(client.record().errorValue, Id(6));

    FreeResourceById(Id(10), NoResourceType);
    EXPECT_EQ(shared->referenceCount, 1);
    // Still readable after the first cursor has gone, because the second one holds the image.
    EXPECT_EQ(shared->source[0], 4);
    FreeResourceById(Id(11), NoResourceType);
    // Exactly one release, as the maskless cursor Id(12) keeps its own image until TearDown.
    EXPECT_EQ(modelFontReleases, 1);  // the image let go of its font
}

TEST_F(CursorsTest, QueryBestSize) {
    // Overwrites the width but adds 1 to the height, so the reply of 32 by 21 shows both that the
    // requested 20 went in and that the results came back.
    screen.procs.QueryBestSize = [](int, std::uint16_t* width, std::uint16_t* height,
                                    ScreenRecord&) {
        *width = 32;
        *height = static_cast<std::uint16_t>(*height + 1);
    };
    PixmapRecord& pixmap = Pixmap(Id(1), 4, 4, 1, {});
    // Registers the same record as a window too, so that changing its kind below is enough to act
    // as an input-only window under Id(2).
    ASSERT_TRUE(AddResource(Id(2), WindowResourceType, static_cast<DrawableHeader*>(&pixmap)));
    xQueryBestSizeReq request{};
    request.reqType = X_QueryBestSize;
    request.c_class = CursorShape;
    request.drawable = Id(1);
    request.width = 10;
    request.height = 20;
    ASSERT_EQ(client.Run(HandleQueryBestSize, request), XError::NoError);
    const auto reply = client.TakeOutput();
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(LoadAt<CARD16>(reply, 8), 32);
    EXPECT_EQ(LoadAt<CARD16>(reply, 10), 21);

    request.c_class = 3;
    EXPECT_EQ(client.Run(HandleQueryBestSize, request), XError::Value);
    EXPECT_EQ(client.record().errorValue, 3u);
    pixmap.kind = DrawableKind::InputOnlyWindow;
    // The class moves to TileShape because an input-only window is refused for tiles, while a
    // cursor size may be asked of one.
    request.c_class = TileShape;
    request.drawable = Id(2);
    EXPECT_EQ(client.Run(HandleQueryBestSize, request), XError::Match);
    request.drawable = Id(7);
    EXPECT_EQ(client.Run(HandleQueryBestSize, request), XError::Drawable);
}

}  // namespace
