/*
 * Sends graphics-context requests through their handlers and checks the outcome from three sides:
 * the returned error with the client's errorValue, the fields of the GC record, and the log of
 * calls made to the display. TakeCalls returns that log and empties it, so tests call it once
 * before the step they examine to discard the calls made by the setup. The fixture's helpers build
 * well-formed requests; tests of wrong lengths fill in the request themselves. Reference counts on
 * pixmaps show whether a GC takes and gives back its share of them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics_host.h"
#include "support/host_heap.h"

#include <X11/Xproto.h>

namespace {

using graphics::GraphicsTest;

class GcTest : public GraphicsTest {
protected:
    // The values must be listed in the order of their mask bits, lowest first, one 32-bit word for
    // each set bit. The mask and the list are independent here, so a caller has to keep them in
    // step.
    XError Change(ResourceId gc, std::uint32_t mask, std::vector<std::uint32_t> values) {
        xChangeGCReq request{};
        request.reqType = X_ChangeGC;
        request.gc = gc;
        request.mask = mask;
        return client.Run(
            HandleChangeGC, request,
            {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4});
    }
    XError SetDashes(ResourceId gc, int offset, std::vector<std::uint8_t> dashes) {
        xSetDashesReq request{};
        request.reqType = X_SetDashes;
        request.gc = gc;
        request.dashOffset = static_cast<CARD16>(offset);
        // The count field has 16 bits, so 65535 dashes are the most this helper can announce
        // correctly.
        request.nDashes = static_cast<CARD16>(dashes.size());
        return client.Run(HandleSetDashes, request, dashes);
    }
    XError SetClip(ResourceId gc, int ordering, std::vector<xRectangle> rectangles) {
        xSetClipRectanglesReq request{};
        request.reqType = X_SetClipRectangles;
        request.ordering = static_cast<BYTE>(ordering);
        request.gc = gc;
        // A fixed origin, negative on one axis, lets the tests see that both offsets arrive with
        // their sign.
        request.xOrigin = -3;
        request.yOrigin = 4;
        return client.Run(HandleSetClipRectangles, request,
                          {reinterpret_cast<const std::uint8_t*>(rectangles.data()),
                           rectangles.size() * sizeof(xRectangle)});
    }
};

TEST_F(GcTest, CreatedGcHasTheProtocolDefaults) {
    GcRecord* gc = MakeGc(Id(1));
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->depth, 8);
    EXPECT_EQ(gc->function, GXcopy);
    EXPECT_EQ(gc->planeMask, 0xFFFFFFFFu);
    EXPECT_EQ(gc->foreground, 0u);
    EXPECT_EQ(gc->background, 1u);
    EXPECT_EQ(gc->style.capStyle, unsigned{CapButt});
    EXPECT_EQ(gc->style.arcMode, unsigned{ArcPieSlice});
    EXPECT_TRUE(gc->style.graphicsExposures);
    // This flag tells which member of tile is in use: the pixel while it is set, the pixmap once
    // it is cleared.
    EXPECT_TRUE(gc->style.tileIsPixel);
    EXPECT_EQ(gc->tile.pixel, 0u);
    EXPECT_EQ(gc->stipple, screen().defaultStipple);
    EXPECT_EQ(gc->font, &defaultFontRecord);
    // The default dashes are one shared list, compared by address; the GC has no copy of its own.
    EXPECT_EQ(gc->dashList, defaultDashList.data());
    // A new GC has not been prepared for any drawable yet, so all its attributes count as changed.
    EXPECT_EQ(gc->pendingChanges, GcAllAttributes);
    EXPECT_NE(gc->serialNumber & GcChangedSerialBit, 0u);
}

TEST_F(GcTest, EveryAttributeTakesItsLegalValuesAndRefusesTheOthers) {
    PixmapRecord* tile = MakePixmap(Id(10), 8);
    PixmapRecord* bitmap = MakePixmap(Id(11), 1);
    ASSERT_NE(MakePixmap(Id(13), 1, 8, 8, graphics::OtherScreenRootId), nullptr);
    ASSERT_TRUE(tile && bitmap);
    // The record lives on the stack, so its resource is freed at the end of the test, after the GC
    // that uses it.
    FontRecord font;
    ASSERT_TRUE(AddResource(Id(12), FontResourceType, &font));
    // All rows run in order on the same GC, so the checks after the loop see what the good values
    // add up to. Some good values carry extra high bits that must be cut off: 0x103 becomes 3
    // (GXcopy), 0x10005 becomes width 5, and 0xFFFF becomes origin -1.
    const struct {
        std::uint32_t bit;
        std::uint32_t good;
        std::uint32_t bad;
        XError error;  // for the bad value; NoError when every value is legal
    } cases[] = {
        {GcFunctionBit, 0x103, 16, XError::Value},
        {GcPlaneMaskBit, 0x0F, 0, XError::NoError},
        {GcForegroundBit, 7, 0, XError::NoError},
        {GcBackgroundBit, 9, 0, XError::NoError},
        {GcLineWidthBit, 0x10005, 0, XError::NoError},
        {GcLineStyleBit, LineDoubleDash, 3, XError::Value},
        {GcCapStyleBit, CapProjecting, 4, XError::Value},
        {GcJoinStyleBit, JoinBevel, 3, XError::Value},
        {GcFillStyleBit, FillOpaqueStippled, 4, XError::Value},
        {GcFillRuleBit, WindingRule, 2, XError::Value},
        {GcTileBit, Id(10), Id(99), XError::Pixmap},
        {GcTileBit, Id(10), Id(11), XError::Match},  // a bitmap is not of the GC's depth
        {GcStippleBit, Id(11), Id(10), XError::Match},
        {GcStippleBit, Id(11), Id(13), XError::Match},  // a bitmap of the other screen
        {GcTileStippleXOriginBit, 0xFFFF, 0, XError::NoError},
        {GcTileStippleYOriginBit, 5, 0, XError::NoError},
        {GcFontBit, Id(12), Id(98), XError::Font},
        {GcSubwindowModeBit, IncludeInferiors, 2, XError::Value},
        {GcGraphicsExposuresBit, 0, 2, XError::Value},
        {GcClipXOriginBit, 3, 0, XError::NoError},
        {GcClipYOriginBit, 4, 0, XError::NoError},
        {GcClipMaskBit, Id(11), Id(10), XError::Match},
        {GcClipMaskBit, None, Id(97), XError::Pixmap},
        {GcDashOffsetBit, 6, 0, XError::NoError},
        {GcDashListBit, 0x107, 0x100, XError::Value},  // only the low byte counts
        {GcArcModeBit, ArcChord, 2, XError::Value},
        {0x800000, 0, 0, XError::Value},
    };
    ASSERT_NE(MakeGc(Id(1)), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        // This bit lies just above the last attribute, so no value for it can be legal.
        if (c.bit != 0x800000) {
            EXPECT_EQ(Change(Id(1), c.bit, {c.good}), XError::NoError);
        }
        if (c.error == XError::NoError) continue;
        const XError error = Change(Id(1), c.bit, {c.bad});
        EXPECT_EQ(error, c.error);
        // Match does not carry an offending value, so errorValue is compared just for the errors
        // that do.
        if (error == XError::Value || error == XError::Pixmap || error == XError::Font) {
            // The reported value is the one given, with two exceptions: dashes report the
            // truncated byte (0x100 gives 0), and an unknown attribute reports its mask bit.
            const std::uint32_t expected = c.bit == GcFunctionBit   ? 16
                                           : c.bit == GcDashListBit ? 0
                                           : c.bit == 0x800000      ? 0x800000
                                                                    : c.bad;
            EXPECT_EQ(client.record().errorValue, expected);
        }
    }
    const GcRecord& gc = *static_cast<GcRecord*>(LookupResourceByType(Id(1), GcResourceType));
    EXPECT_EQ(gc.function, GXcopy);
    EXPECT_EQ(gc.lineWidth, 5);
    EXPECT_EQ(gc.patternOrigin.x, -1);
    EXPECT_EQ(gc.tile.pixmap, tile);
    EXPECT_FALSE(gc.style.tileIsPixel);
    EXPECT_EQ(gc.stipple, bitmap);
    EXPECT_EQ(gc.font, &font);
    // A single dash value stands for an equal dash and gap, so it is stored as a list of two.
    EXPECT_EQ(gc.Dashes().size(), 2u);
    EXPECT_EQ(gc.dashList[0], 7);
    // One reference belongs to the pixmap's resource and one to the GC. Setting the same tile
    // twice must not add another.
    EXPECT_EQ(tile->referenceCount, 2);
    // The clip mask let go of its bitmap; the stipple keeps one reference.
    EXPECT_EQ(bitmap->referenceCount, 2);

    // Freeing the GC gives back the tile and stipple references, which leaves the one held by each
    // pixmap's own resource.
    FreeResourceById(Id(1), NoResourceType);
    EXPECT_EQ(tile->referenceCount, 1);
    EXPECT_EQ(bitmap->referenceCount, 1);
    FreeResourceById(Id(12), NoResourceType);
}

TEST_F(GcTest, AnErrorKeepsWhatCameBeforeAndStillTellsTheDisplay) {
    ASSERT_NE(MakeGc(Id(1)), nullptr);
    TakeCalls();
    // Attributes are applied from the lowest bit up: foreground 5 is stored, line style 3 fails,
    // and arc mode is never reached. Its value 0 is ArcChord, so finding ArcPieSlice afterwards
    // proves it was skipped.
    EXPECT_EQ(Change(Id(1), GcForegroundBit | GcLineStyleBit | GcArcModeBit, {5, 3, 0}),
              XError::Value);
    EXPECT_EQ(client.record().errorValue, 3u);
    const auto* gc = static_cast<GcRecord*>(LookupResourceByType(Id(1), GcResourceType));
    EXPECT_EQ(gc->foreground, 5u);
    EXPECT_EQ(gc->style.arcMode, unsigned{ArcPieSlice});
    // The display is told the whole requested mask, 0x4 + 0x20 + 0x400000, including the attribute
    // that was never applied.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Change 0x400024"});
}

TEST_F(GcTest, ForegroundAndFillTiledMakeTheTile) {
    // With the foreground given, the tile becomes that pixel; FillTiled then needs a tile
    // pixmap of it, of the best size the screen offers.
    GcRecord* gc =
        MakeGc(Id(1), graphics::RootId, GcForegroundBit | GcFillStyleBit, {9, FillTiled});
    ASSERT_NE(gc, nullptr);
    // The tile must be a pixmap by now, otherwise the reads below would use the wrong member.
    ASSERT_FALSE(gc->style.tileIsPixel);
    ASSERT_NE(gc->tile.pixmap, nullptr);
    EXPECT_EQ(gc->tile.pixmap->width, 2);
    EXPECT_EQ(gc->tile.pixmap->depth, 8);
    const auto calls = TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "PolyFillRectangle drawable=0 count=1 "
                        "first=(0,0) 2x2 fg=9"),
              calls.end());

    // Running out of memory for the tile falls back to FillSolid.
    ASSERT_NE(MakeGc(Id(2)), nullptr);
    {
        // The GC is created before this scope, and the braces end it before the lookup, so just
        // the change itself runs with a failing heap.
        HeapFailureScope failing(0);
        EXPECT_EQ(Change(Id(2), GcFillStyleBit, {FillTiled}), XError::Alloc);
    }
    const auto* second = static_cast<GcRecord*>(LookupResourceByType(Id(2), GcResourceType));
    EXPECT_EQ(second->style.fillStyle, unsigned{FillSolid});
}

TEST_F(GcTest, CreateGcChecks) {
    xCreateGCReq request{};
    request.reqType = X_CreateGC;
    request.gc = Id(1);
    request.drawable = graphics::RootId;
    request.mask = GcForegroundBit | GcBackgroundBit;
    const std::uint32_t one[] = {1};
    // The mask has two bits but just one value follows.
    EXPECT_EQ(client.Run(HandleCreateGC, request,
                         {reinterpret_cast<const std::uint8_t*>(one), sizeof one}),
              XError::Length);
    request.drawable = 0x555;
    // No values follow here either, yet the drawable is reported, so it is checked before the
    // length. The next request keeps the bad drawable and gets IDChoice, so the id is checked
    // first of all.
    EXPECT_EQ(client.Run(HandleCreateGC, request), XError::Drawable);
    EXPECT_EQ(client.record().errorValue, 0x555u);
    request.gc = 7;  // in the server's range
    EXPECT_EQ(client.Run(HandleCreateGC, request), XError::IDChoice);
    EXPECT_EQ(client.record().errorValue, 7u);
    // A failed attribute frees the new GC and its references.
    EXPECT_EQ(MakeGc(Id(1), graphics::RootId, GcFontBit, {Id(50)}), nullptr);
    EXPECT_EQ(client.record().errorValue, Id(50));
    EXPECT_EQ(LookupResourceByType(Id(1), GcResourceType), nullptr);
    // The new GC had taken a reference to the default stipple before its font failed; the count is
    // back at the screen's own.
    EXPECT_EQ(screen().defaultStipple->referenceCount, 1);
}

TEST_F(GcTest, CopyGcCopiesByReferenceAndChecksDepthAndScreen) {
    PixmapRecord* tile = MakePixmap(Id(10), 8);
    // The line width comes before the tile in the values because its bit is lower.
    GcRecord* source = MakeGc(Id(1), graphics::RootId, GcTileBit | GcLineWidthBit, {3, Id(10)});
    ASSERT_EQ(SetDashes(Id(1), 0, {1, 2}), XError::NoError);
    GcRecord* destination = MakeGc(Id(2));
    ASSERT_TRUE(source && destination && tile);
    TakeCalls();

    xCopyGCReq request{};
    request.reqType = X_CopyGC;
    request.srcGC = Id(1);
    request.dstGC = Id(2);
    request.mask = GcTileBit | GcLineWidthBit | GcDashListBit | GcClipMaskBit;
    EXPECT_EQ(client.Run(HandleCopyGC, request), XError::NoError);
    EXPECT_EQ(destination->tile.pixmap, tile);
    // One reference is the resource's, one the source's and one the destination's.
    EXPECT_EQ(tile->referenceCount, 3);
    EXPECT_EQ(destination->lineWidth, 3);
    ASSERT_EQ(destination->Dashes().size(), 2u);
    // With separate lists, changing or freeing one GC cannot disturb the dashes of the other.
    EXPECT_NE(destination->dashList, source->dashList);  // its own copy
    // The clip is copied by a call of its own, ahead of the general one. The mask is the sum of
    // the four requested bits: 0x10 + 0x400 + 0x80000 + 0x200000.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CopyClip", "Copy 0x280410"}));

    request.dstGC = Id(1);  // onto itself: nothing at all
    EXPECT_EQ(client.Run(HandleCopyGC, request), XError::NoError);
    EXPECT_TRUE(TakeCalls().empty());

    ASSERT_NE(MakePixmap(Id(20), 24), nullptr);
    ASSERT_NE(MakeGc(Id(3), Id(20)), nullptr);
    ASSERT_NE(MakeGc(Id(4), graphics::OtherScreenRootId), nullptr);
    // One GC differs from the source in depth and the other in screen; either difference is enough
    // for Match.
    for (const ResourceId other : {Id(3), Id(4)}) {
        request.dstGC = other;
        EXPECT_EQ(client.Run(HandleCopyGC, request), XError::Match);
    }
    request.dstGC = Id(9);
    EXPECT_EQ(client.Run(HandleCopyGC, request), XError::GC);
    EXPECT_EQ(client.record().errorValue, Id(9));
}

TEST_F(GcTest, DashesOddListsAreDoubledEvenTheLongest) {
    ASSERT_NE(MakeGc(Id(1)), nullptr);
    // The pointer stays valid through the test, since the requests change the record in place.
    const auto* gc = static_cast<GcRecord*>(LookupResourceByType(Id(1), GcResourceType));
    TakeCalls();
    // A pattern needs dash and gap in pairs, so an odd list is stored twice over.
    ASSERT_EQ(SetDashes(Id(1), 2, {1, 2, 3}), XError::NoError);
    EXPECT_EQ(std::vector<std::uint8_t>(gc->Dashes().begin(), gc->Dashes().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(gc->dashOffset, 2);
    // 0x100000 is the dash offset and 0x200000 the list; both changed.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Change 0x300000"});

    // 65535 dashes make a list of 131070, which a 16-bit count could not hold.
    std::vector<std::uint8_t> longest(65535, 5);
    ASSERT_EQ(SetDashes(Id(1), 2, longest), XError::NoError);
    EXPECT_EQ(gc->dashCount, 131070u);
    EXPECT_EQ(gc->dashList[131069], 5);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Change 0x200000"});  // offset unchanged

    // A dash of length zero and an empty list are both refused, and the long list set before must
    // survive.
    EXPECT_EQ(SetDashes(Id(1), 0, {1, 0}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 0u);
    EXPECT_EQ(SetDashes(Id(1), 0, {}), XError::Value);
    EXPECT_EQ(gc->dashCount, 131070u);
    xSetDashesReq request{};
    request.reqType = X_SetDashes;
    request.gc = Id(1);
    // Five dashes are announced but just two bytes follow.
    request.nDashes = 5;
    EXPECT_EQ(client.Run(HandleSetDashes, request, std::vector<std::uint8_t>{1, 1}),
              XError::Length);

    // The dashes attribute 4 is the shared default list again.
    ASSERT_EQ(Change(Id(1), GcDashListBit, {4}), XError::NoError);
    EXPECT_EQ(gc->dashList, defaultDashList.data());
}

TEST_F(GcTest, ClipRectanglesFollowTheirOrdering) {
    ASSERT_NE(MakeGc(Id(1)), nullptr);
    const auto* gc = static_cast<GcRecord*>(LookupResourceByType(Id(1), GcResourceType));
    // The second rectangle starts at y 5, inside the first one's rows 0 to 9. That is sorted by y
    // but not banded, where rectangles sharing rows must have the same top and height. In the
    // banded list two share the band 0 to 9 and the third starts at 10, where that band ends.
    const std::vector<xRectangle> overlapping = {{0, 0, 10, 10}, {5, 5, 10, 10}};
    const std::vector<xRectangle> banded = {{0, 0, 10, 10}, {20, 0, 5, 10}, {0, 10, 4, 4}};
    const std::vector<xRectangle> unsorted = {{0, 9, 1, 1}, {0, 2, 1, 1}};
    // kind is the number the display receives for the ordering: 6 for Unsorted, 14 for YXSorted,
    // 18 for YXBanded. The refused rows never get that far, so theirs is not used.
    const struct {
        const std::vector<xRectangle>* rectangles;
        int ordering;
        XError error;
        int kind;
    } cases[] = {
        {&overlapping, YXBanded, XError::Match, 0}, {&overlapping, YXSorted, XError::NoError, 14},
        {&banded, YXBanded, XError::NoError, 18},   {&unsorted, YSorted, XError::Match, 0},
        {&unsorted, Unsorted, XError::NoError, 6},
    };
    for (const auto& c : cases) {
        TakeCalls();
        EXPECT_EQ(SetClip(Id(1), c.ordering, *c.rectangles), c.error);
        if (c.error != XError::NoError) {
            // The order is verified before anything is handed over, so a refused list leaves no
            // trace at the display.
            EXPECT_TRUE(TakeCalls().empty());
            continue;
        }
        const auto first = (*c.rectangles)[0];
        // The new clip is passed on first and the change notice follows. Its mask covers the clip
        // x origin, y origin and clip mask: 0x20000 + 0x40000 + 0x80000.
        EXPECT_EQ(TakeCalls(),
                  (std::vector<std::string>{"ChangeClip kind=" + std::to_string(c.kind) +
                                                " count=" + std::to_string(c.rectangles->size()) +
                                                " first=(" + std::to_string(first.x) + "," +
                                                std::to_string(first.y) + ")",
                                            "Change 0xe0000"}));
        EXPECT_EQ(gc->clipOrigin.x, -3);
        EXPECT_EQ(gc->clipOrigin.y, 4);
    }
    // No rectangles: a clip that shows nothing, with no block to hand over.
    EXPECT_EQ(SetClip(Id(1), YXBanded, {}), XError::NoError);
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"ChangeClip kind=18 count=0", "Change 0xe0000"}));

    // The orderings run from 0 to 3, and an illegal one is refused even when there is nothing to
    // sort.
    EXPECT_EQ(SetClip(Id(1), 4, {}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 4u);
    xSetClipRectanglesReq request{};
    request.reqType = X_SetClipRectangles;
    request.gc = Id(1);
    // Four bytes are half an xRectangle, so the body does not hold a whole number of them.
    EXPECT_EQ(client.Run(HandleSetClipRectangles, request, std::vector<std::uint8_t>(4)),
              XError::Length);
}

TEST_F(GcTest, ScratchGcsAreResetWhenBorrowed) {
    GcRecord* gc = BorrowScratchGc(8, screen());
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc, screen().scratchGcs[1]);
    // Scratch GCs start from other settings than a client's GC, which has ArcPieSlice and graphics
    // exposures on.
    EXPECT_EQ(gc->style.arcMode, unsigned{ArcChord});
    EXPECT_FALSE(gc->style.graphicsExposures);
    // Left dirty on purpose; the second borrowing below must find the foreground back at 0.
    gc->foreground = 12;
    // The pool's GC is in use: the next borrower gets a GC of its own.
    GcRecord* second = BorrowScratchGc(8, screen());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, gc);
    ReleaseScratchGc(second);
    ReleaseScratchGc(gc);
    // The same record comes back once it has been released, with all attributes marked as changed
    // so that it is prepared afresh for the next drawable.
    EXPECT_EQ(BorrowScratchGc(8, screen()), gc);
    EXPECT_EQ(gc->foreground, 0u);
    EXPECT_EQ(gc->pendingChanges, GcAllAttributes);
    ReleaseScratchGc(gc);
    // No depth 24 on the other screen's list, but a borrower still gets one.
    GcRecord* deep = BorrowScratchGc(24, otherScreen());
    ASSERT_NE(deep, nullptr);
    ReleaseScratchGc(deep);
}

TEST_F(GcTest, FreeGcChecksItsLengthAndId) {
    ASSERT_NE(MakeGc(Id(1)), nullptr);
    xResourceReq request{};
    request.reqType = X_FreeGC;
    request.id = Id(2);
    EXPECT_EQ(client.Run(HandleFreeGC, request), XError::GC);
    request.id = Id(1);
    // Four surplus bytes make the request too long, and the GC must survive the refusal for the
    // correct request below to find it.
    EXPECT_EQ(client.Run(HandleFreeGC, request, std::vector<std::uint8_t>(4)), XError::Length);
    TakeCalls();
    EXPECT_EQ(client.Run(HandleFreeGC, request), XError::NoError);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"Destroy"});
    EXPECT_EQ(LookupResourceByType(Id(1), GcResourceType), nullptr);
}

}  // namespace
