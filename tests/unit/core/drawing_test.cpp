/*
 * Runs the drawing, copying, pixmap, image and text request handlers against a test host and
 * checks both the error each returns and what reaches the drawing procedures. The usual path is a
 * wire request struct filled by hand, passed with its trailing records through client.Run to a
 * handler, after which the text log from TakeCalls is compared with the expected calls. State
 * carries over between requests within a test: the client's cached drawable and GC, the serial
 * numbers that decide validation, the error value and the image strip buffer. Many checks
 * therefore depend on what ran before them, and reordering requests changes the expected log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/drawing.h"
#include "graphics_host.h"
#include "support/host_heap.h"

#include <X11/Xproto.h>

namespace {

using graphics::GraphicsTest;
using graphics::RootId;

// Gives a byte view of the records without copying them, so the vector must outlive the handler
// call. The length is in bytes: three 4-byte points give 12.
template <class T>
std::span<const std::uint8_t> BytesOf(const std::vector<T>& items) {
    return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size() * sizeof(T)};
}

// Fixture that gives each test one GC, Id(1), and helpers that send requests to a handler
// directly.
class DrawingTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ASSERT_NE(MakeGc(Id(1)), nullptr);
        // Empties the call log, so that a test's expected list holds only what its own requests
        // caused.
        TakeCalls();
    }

    // Works for request structs that have both a drawable and a gc field. The head is taken by
    // value, so the caller can reuse one request for several calls without these fields sticking.
    // A gc of 0 selects Id(1).
    template <class Head, class T>
    XError Draw(RequestHandler handler, Head head, const std::vector<T>& items,
                ResourceId drawable = RootId, ResourceId gc = 0) {
        head.drawable = drawable;
        head.gc = gc ? gc : Id(1);
        return client.Run(handler, head, BytesOf(items));
    }

    // Takes plain ints and narrows them to the wire types, so a test can pass -1 as a coordinate.
    // The default plane mask selects all 32 planes.
    XError GetImage(ResourceId drawable, int format, int x, int y, int width, int height,
                    std::uint32_t planes = 0xFFFFFFFF) {
        xGetImageReq request{};
        request.reqType = X_GetImage;
        request.format = static_cast<CARD8>(format);
        request.drawable = drawable;
        request.x = static_cast<INT16>(x);
        request.y = static_cast<INT16>(y);
        request.width = static_cast<CARD16>(width);
        request.height = static_cast<CARD16>(height);
        request.planeMask = planes;
        return client.Run(HandleGetImage, request);
    }
};

TEST_F(DrawingTest, ListRequestsPassTheirRecordsOn) {
    xPolyPointReq points{};
    points.reqType = X_PolyPoint;
    points.coordMode = CoordModePrevious;
    const std::vector<xPoint> three = {{1, 2}, {-3, 4}, {5, -6}};
    EXPECT_EQ(Draw(HandlePolyPoint, points, three), XError::NoError);
    // An empty list succeeds but reaches no drawing procedure, which is why the expected log has a
    // single PolyPoint entry.
    EXPECT_EQ(Draw(HandlePolyPoint, points, std::vector<xPoint>{}), XError::NoError);
    points.reqType = X_PolyLine;
    EXPECT_EQ(Draw(HandlePolyLine, points, three), XError::NoError);
    // One point makes no line, so this succeeds without a second PolyLine entry in the log.
    EXPECT_EQ(Draw(HandlePolyLine, points, std::vector<xPoint>{{7, 7}}), XError::NoError);

    xPolySegmentReq list{};
    list.reqType = X_PolySegment;
    EXPECT_EQ(Draw(HandlePolySegment, list, std::vector<xSegment>{{1, 2, 3, 4}}), XError::NoError);
    list.reqType = X_PolyRectangle;
    // The width 65535 is the largest an unsigned 16-bit field holds. Finding it unchanged in the
    // log shows that it was not turned into -1 on the way.
    EXPECT_EQ(
        Draw(HandlePolyRectangle, list, std::vector<xRectangle>{{0, 0, 1, 1}, {0, 0, 65535, 9}}),
        XError::NoError);
    list.reqType = X_PolyArc;
    // Arc angles are in 64ths of a degree: -5760 is -90 degrees and 23040 is a full 360. The
    // negative start must arrive with its sign.
    EXPECT_EQ(Draw(HandlePolyArc, list, std::vector<xArc>{{0, 0, 9, 9, -5760, 23040}}),
              XError::NoError);
    list.reqType = X_PolyFillArc;
    EXPECT_EQ(Draw(HandlePolyFillArc, list, std::vector<xArc>{}), XError::NoError);

    xFillPolyReq fill{};
    fill.reqType = X_FillPoly;
    fill.shape = Convex;
    EXPECT_EQ(Draw(HandleFillPoly, fill, three), XError::NoError);

    // One validation serves all the requests, since neither the GC nor the drawable changes
    // between them. Its mask 0x7fffff has 23 bits set, one for each GC component.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "Validate changes=0x7fffff drawable=256 depth=8",
                               "PolyPoint mode=1 count=3 first=(1,2)",
                               "PolyLine mode=1 count=3 last=(5,-6)",
                               "PolySegment count=1 first=(1,2)(3,4)",
                               "PolyRectangle count=2 last=65535x9",
                               "PolyArc count=1 angles=-5760,23040",
                               "FillPoly shape=2 mode=0 count=3 continue=0",
                           }));
}

TEST_F(DrawingTest, LengthAndModeErrors) {
    xPolyPointReq points{};
    points.reqType = X_PolyPoint;
    points.coordMode = 2;
    EXPECT_EQ(Draw(HandlePolyPoint, points, std::vector<xPoint>{{0, 0}}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 2u);

    xFillPolyReq fill{};
    fill.reqType = X_FillPoly;
    fill.shape = 3;
    // The bad shape is reported even though the point list is empty, so an empty list must not
    // return success before the modes are checked.
    EXPECT_EQ(Draw(HandleFillPoly, fill, std::vector<xPoint>{}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 3u);
    fill.shape = Complex;
    fill.coordMode = 2;
    EXPECT_EQ(Draw(HandleFillPoly, fill, std::vector<xPoint>{}), XError::Value);

    // 12 bytes of segments: not whole ones, found out after the lookups.
    xPolySegmentReq list{};
    list.reqType = X_PolySegment;
    // A segment takes 8 bytes, so 12 bytes are one and a half.
    EXPECT_EQ(Draw(HandlePolySegment, list, std::vector<std::uint8_t>(12)), XError::Length);
    list.reqType = X_PolyArc;
    EXPECT_EQ(Draw(HandlePolyArc, list, std::vector<std::uint8_t>(8)), XError::Length);
    // An arc takes 12 bytes, so the length is right here and the unknown drawable is the only
    // error. The next request does the same for the GC.
    EXPECT_EQ(Draw(HandlePolyArc, list, std::vector<std::uint8_t>(12), 0x777), XError::Drawable);
    EXPECT_EQ(client.record().errorValue, 0x777u);
    EXPECT_EQ(Draw(HandlePolyArc, list, std::vector<std::uint8_t>(12), RootId, Id(77)), XError::GC);
    EXPECT_EQ(client.record().errorValue, Id(77));
    // The GC was validated once, but none of the refused requests reached a drawing procedure.
    EXPECT_EQ(TakeCalls(),
              std::vector<std::string>{"Validate changes=0x7fffff drawable=256 depth=8"});
}

TEST_F(DrawingTest, AProcedureThatRunsOutOfMemoryMakesTheRequestBadAlloc) {
    GcRecord* gc = static_cast<GcRecord*>(LookupResourceByType(Id(1), GcResourceType));
    ASSERT_NE(gc, nullptr);
    // Copies the whole table and replaces one entry, so the other procedures still work through
    // the same GC. The rectangle request below relies on that.
    GcDrawingProcedures failing = *gc->ops;
    // A drawing procedure returns nothing, so it reports lack of memory through
    // NoteDrawingAllocFailure, and the handler turns that note into the request's error.
    failing.PolySegment = [](DrawableHeader&, GcRecord&, int, const xSegment*) {
        NoteDrawingAllocFailure();
    };
    gc->ops = &failing;
    xPolySegmentReq list{};
    list.reqType = X_PolySegment;
    const std::vector<xSegment> one = {{1, 2, 3, 4}};
    EXPECT_EQ(Draw(HandlePolySegment, list, one), XError::Alloc);
    // The next request starts afresh.
    list.reqType = X_PolyRectangle;
    EXPECT_EQ(Draw(HandlePolyRectangle, list, std::vector<xRectangle>{{0, 0, 1, 1}}),
              XError::NoError);
}

TEST_F(DrawingTest, DepthMismatchIsBadMatchAndLeavesTheCache) {
    xPolySegmentReq list{};
    list.reqType = X_PolyFillRectangle;
    const std::vector<xRectangle> one = {{1, 1, 2, 2}};
    // Fills the client's cache with the root and Id(1), the pair that the failing requests below
    // must leave in place.
    ASSERT_EQ(Draw(HandlePolyFillRectangle, list, one), XError::NoError);
    ASSERT_EQ(client.record().lastGcId, Id(1));

    ASSERT_NE(MakePixmap(Id(5), 24), nullptr);
    // Id(1) was made for depth 8 and this pixmap has depth 24. The next line tries a drawable of
    // another screen, which is refused with the same error.
    EXPECT_EQ(Draw(HandlePolyFillRectangle, list, one, Id(5)), XError::Match);
    EXPECT_EQ(Draw(HandlePolyFillRectangle, list, one, graphics::OtherScreenRootId), XError::Match);
    EXPECT_EQ(client.record().lastDrawableId, RootId);
    EXPECT_EQ(client.record().lastGcId, Id(1));

    // The cache pointed at another drawable of another depth with the same GC (as when
    // the drawable it named went away) is checked again.
    client.record().lastDrawable =
        static_cast<DrawableHeader*>(LookupResourceByType(Id(5), PixmapResourceType));
    client.record().lastDrawableId = Id(5);
    // Both ids now match the cache, so a lookup that trusted matching ids alone would draw with a
    // GC of the wrong depth.
    EXPECT_EQ(Draw(HandlePolyFillRectangle, list, one, Id(5)), XError::Match);
}

TEST_F(DrawingTest, GcIsValidatedOnlyWhenSerialsDiffer) {
    xPolySegmentReq list{};
    list.reqType = X_PolyFillRectangle;
    const std::vector<xRectangle> one = {{1, 1, 2, 2}};
    // The first draw validates the GC and the second finds the serial numbers equal, so the two
    // together add one validation.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Draw(HandlePolyFillRectangle, list, one), XError::NoError);
    // A new serial number on the drawable makes the GC stale although the GC itself is untouched,
    // which causes the second validation.
    root().serialNumber = NextSerialNumber();
    ASSERT_EQ(Draw(HandlePolyFillRectangle, list, one), XError::NoError);
    const auto calls = TakeCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.starts_with("Validate"); }),
              2);
    // This count reaches 3, in step with the three draws and not with the two validations.
    EXPECT_EQ(hostStippleInvalidations, 3);
}

// Checks when a PolyLine announces that the next buffered request carries on the same batch. That
// needs a complete PolyLine with the same drawable, GC and coordinate mode, because otherwise the
// promised continuation would not come.
TEST_F(DrawingTest, PolyLineContinuesOnlyIntoAWholeMatchingRequest) {
    const std::vector<xPoint> two = {{0, 0}, {9, 9}};
    xPolyPointReq head{};
    head.reqType = X_PolyLine;
    // Request lengths count 4-byte units: a 12-byte head and two 4-byte points make 20 bytes, or 5
    // units.
    head.length = 5;
    head.drawable = RootId;
    head.gc = Id(1);
    std::vector<std::uint8_t> next(20);
    std::memcpy(next.data(), &head, sizeof head);

    // The bytes are taken by value, so the look-ahead pointer refers to a local copy. It must be
    // cleared before the lambda returns and that copy is destroyed. The buffered count is separate
    // from the vector's size, so a partly received request can be imitated.
    const auto runWith = [&](std::size_t buffered, std::vector<std::uint8_t> bytes) {
        client.record().lookAheadRequest = bytes.data();
        client.record().lookAheadBytes = buffered;
        xPolyPointReq request{};
        request.reqType = X_PolyLine;
        EXPECT_EQ(Draw(HandlePolyLine, request, two), XError::NoError);
        client.record().lookAheadRequest = nullptr;
        client.record().lookAheadBytes = 0;
        return continueSpanBatch;
    };
    EXPECT_TRUE(runWith(20, next));
    EXPECT_FALSE(runWith(4, next)) << "only the head is known";
    EXPECT_FALSE(runWith(16, next)) << "the next request is not whole";
    auto otherGc = next;
    // Byte 8 is where the GC id starts, after the type, mode, length and drawable. Flipping one
    // bit names a different GC.
    otherGc[8] ^= 1;
    EXPECT_FALSE(runWith(20, otherGc));
    auto otherMode = next;
    // Byte 1 is the coordinate mode. The running request uses mode 0, so the two no longer agree.
    otherMode[1] = CoordModePrevious;
    EXPECT_FALSE(runWith(20, otherMode));
    auto tooShort = next;
    tooShort[2] = 2;  // shorter than any PolyLine, so it fails
    EXPECT_FALSE(runWith(20, tooShort));

    // A client of the other byte order: its next request is still in its own order.
    auto swapped = next;
    // The length at offset 2, the drawable at 4 and the GC at 8 need swapping. The type and the
    // mode are single bytes and read the same in both orders.
    StoreAt<std::uint16_t>(swapped, 2, Swap16(5));
    StoreAt<std::uint32_t>(swapped, 4, Swap32(RootId));
    StoreAt<std::uint32_t>(swapped, 8, Swap32(Id(1)));
    client.record().swapped = true;
    EXPECT_TRUE(runWith(20, swapped));
    client.record().swapped = false;
}

TEST_F(DrawingTest, CopyAreaAndCopyPlane) {
    ASSERT_NE(MakePixmap(Id(5), 8), nullptr);
    ASSERT_NE(MakePixmap(Id(6), 24), nullptr);
    xCopyAreaReq copy{};
    copy.reqType = X_CopyArea;
    copy.srcDrawable = Id(5);
    copy.dstDrawable = RootId;
    copy.gc = Id(1);
    copy.srcX = -1;
    copy.width = 4;
    copy.height = 5;
    copy.dstX = 7;
    ASSERT_EQ(client.Run(HandleCopyArea, copy), XError::NoError);
    copy.srcDrawable = Id(6);
    EXPECT_EQ(client.Run(HandleCopyArea, copy), XError::Match);
    // After the depth mismatch the error value is the destination's id, not that of the source.
    EXPECT_EQ(client.record().errorValue, RootId);
    copy.srcDrawable = graphics::OtherScreenRootId;
    EXPECT_EQ(client.Run(HandleCopyArea, copy), XError::Match);

    xCopyPlaneReq plane{};
    plane.reqType = X_CopyPlane;
    plane.srcDrawable = Id(5);
    plane.dstDrawable = RootId;
    plane.gc = Id(1);
    // A plane mask must have exactly one bit, within the source's depth: 0 has none, 3 has two,
    // and 0x100 is bit 8 where depth 8 ends at bit 7.
    for (const std::uint32_t bad : {0u, 3u, 0x100u}) {
        plane.bitPlane = bad;
        EXPECT_EQ(client.Run(HandleCopyPlane, plane), XError::Value);
        EXPECT_EQ(client.record().errorValue, bad);
    }
    // Bit 7 is the highest plane of a depth 8 source, and 0x800000 below is bit 23, the highest of
    // depth 24.
    plane.bitPlane = 0x80;
    EXPECT_EQ(client.Run(HandleCopyPlane, plane), XError::NoError);
    plane.srcDrawable = Id(6);  // another depth is fine for a plane
    plane.bitPlane = 0x800000;
    EXPECT_EQ(client.Run(HandleCopyPlane, plane), XError::NoError);
    auto calls = TakeCalls();
    calls.erase(calls.begin());  // the validation
    // Refused copies leave no entry, neither a copy nor an exposure report, so each successful
    // copy is followed directly by its own report. The major codes 62 and 63 are those of CopyArea
    // and CopyPlane.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "CopyArea " + std::to_string(Id(5)) + "->256 (-1,0) 4x5 to (7,0)",
                         "GraphicsExposures drawable=256 major=62 minor=0 region",
                         "CopyPlane " + std::to_string(Id(5)) + "->256 plane=128",
                         "GraphicsExposures drawable=256 major=63 minor=0 none",
                         "CopyPlane " + std::to_string(Id(6)) + "->256 plane=8388608",
                         "GraphicsExposures drawable=256 major=63 minor=0 none",
                     }));
}

// Checks the bounds on both sides: 32767 is accepted and 32768 is refused as BadAlloc, while a
// zero size or an unsupported depth is a BadValue.
TEST_F(DrawingTest, CreatePixmapLimits) {
    const struct {
        int depth, width, height;
        XError error;
        std::uint32_t value;
    } cases[] = {
        {8, 32767, 1, XError::NoError, 0}, {1, 1, 32767, XError::NoError, 0},
        {24, 1, 1, XError::NoError, 0},    {8, 0, 5, XError::Value, 0},
        {8, 5, 0, XError::Value, 0},       {7, 4, 4, XError::Value, 7},
        {0, 4, 4, XError::Value, 0},       {8, 32768, 1, XError::Alloc, 0},
        {8, 1, 65535, XError::Alloc, 0},
    };
    ResourceId next = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth * 100000 + c.width);
        xCreatePixmapReq request{};
        request.reqType = X_CreatePixmap;
        request.depth = static_cast<CARD8>(c.depth);
        // Each case takes a fresh id, so no case can fail because an earlier one still holds its
        // id. The first case gets Id(10), which is freed at the end.
        request.pid = Id(next++);
        request.drawable = RootId;
        request.width = static_cast<CARD16>(c.width);
        request.height = static_cast<CARD16>(c.height);
        EXPECT_EQ(client.Run(HandleCreatePixmap, request), c.error);
        // The error value is compared only for BadValue, the one error in the table whose value
        // the cases specify. For depth 7 it is 7, and for a zero size it is 0.
        if (c.error == XError::Value) {
            EXPECT_EQ(client.record().errorValue, c.value);
        }
        if (c.error == XError::NoError) {
            auto* pixmap =
                static_cast<DrawableHeader*>(LookupResourceByType(request.pid, PixmapResourceType));
            ASSERT_NE(pixmap, nullptr);
            EXPECT_EQ(pixmap->id, request.pid);
            EXPECT_NE(pixmap->serialNumber, 0u);
        }
    }
    {
        HeapFailureScope failing(0);
        EXPECT_EQ(MakePixmap(Id(50), 8), nullptr);
    }
    xResourceReq free{};
    free.reqType = X_FreePixmap;
    free.id = Id(10);
    EXPECT_EQ(client.Run(HandleFreePixmap, free), XError::NoError);
    // The first free removed the resource, so the same id is now unknown.
    EXPECT_EQ(client.Run(HandleFreePixmap, free), XError::Pixmap);
    EXPECT_EQ(client.record().errorValue, Id(10));
}

// Checks that the data length must equal what format, depth, size and left pad imply, and that
// depth and pad rules are applied as well. The GCs 2 and 3 exist because drawing to a pixmap of
// depth 24 or 1 needs a GC of that depth.
TEST_F(DrawingTest, PutImageSizesFollowTheFormatsInSixtyFourBits) {
    ASSERT_NE(MakePixmap(Id(5), 24), nullptr);
    ASSERT_NE(MakePixmap(Id(6), 1), nullptr);
    ASSERT_NE(MakeGc(Id(2), Id(5)), nullptr);
    ASSERT_NE(MakeGc(Id(3), Id(6)), nullptr);
    const struct {
        int format, depth, width, height, pad;
        std::size_t bytes;
        ResourceId drawable, gc;
        XError error;
    } cases[] = {
        {ZPixmap, 8, 3, 2, 0, 8, RootId, 1, XError::NoError},  // rows of 3 padded to 4
        {ZPixmap, 8, 3, 2, 0, 4, RootId, 1, XError::Length},
        {ZPixmap, 24, 3, 1, 0, 12, 5, 2, XError::NoError},     // 32 bits a pixel
        {ZPixmap, 8, 3, 2, 1, 8, RootId, 1, XError::Match},    // no pad in ZPixmap
        {ZPixmap, 24, 3, 2, 0, 24, RootId, 1, XError::Match},  // not the drawable's depth
        {XYBitmap, 1, 33, 2, 31, 16, RootId, 1, XError::NoError},
        {XYBitmap, 1, 33, 2, 32, 16, RootId, 1, XError::Match},
        {XYBitmap, 8, 1, 1, 0, 4, RootId, 1, XError::Match},
        {XYPixmap, 8, 1, 1, 0, 32, RootId, 1, XError::NoError},  // one row in each of 8 planes
        {XYPixmap, 1, 1, 1, 0, 4, 6, 3, XError::NoError},
        {3, 8, 1, 1, 0, 4, RootId, 1, XError::Value},
        // 32768 x 32768 x 4 bytes is 0 in 32 bits; in 64 the short request is caught.
        {ZPixmap, 24, 32768, 32768, 0, 0, 5, 2, XError::Length},
        {XYPixmap, 8, 65535, 65535, 0, 4, RootId, 1, XError::Length},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.width));
        xPutImageReq request{};
        request.reqType = X_PutImage;
        request.format = static_cast<CARD8>(c.format);
        // The table holds small numbers for the client's own resources, which Id() turns into full
        // ids. The root id must be passed as it is.
        request.drawable = c.drawable == RootId ? RootId : Id(c.drawable);
        request.gc = Id(c.gc);
        request.width = static_cast<CARD16>(c.width);
        request.height = static_cast<CARD16>(c.height);
        request.leftPad = static_cast<CARD8>(c.pad);
        request.depth = static_cast<CARD8>(c.depth);
        EXPECT_EQ(client.Run(HandlePutImage, request, std::vector<std::uint8_t>(c.bytes, 0xAB)),
                  c.error);
        if (c.error == XError::Value) {
            EXPECT_EQ(client.record().errorValue, 3u);
        }
    }
    auto calls = TakeCalls();
    std::erase_if(calls, [](const std::string& c) { return !c.starts_with("PutImage"); });
    // Five cases of the table succeed, and the refused ones must not reach PutImage. The first
    // byte logged below is 171, which is 0xAB.
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], "PutImage drawable=256 depth=8 at=(0,0) 3x2 pad=0 format=2 first=171");
}

// Checks how large images are read in strips, how planes are ordered, when memory is needed and
// which areas are refused. The requests share one strip buffer, and the memory checks near the end
// depend on earlier images having allocated it.
TEST_F(DrawingTest, GetImageStripsAndEmptyAreas) {
    ASSERT_EQ(GetImage(RootId, ZPixmap, 0, 0, 1000, 300), XError::NoError);
    auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u + 300000u);
    // The reply length excludes the 32-byte head and counts 4-byte units: 300000 / 4 = 75000.
    EXPECT_EQ(LoadAt<CARD32>(output, 4), 75000u);
    EXPECT_EQ(LoadAt<CARD32>(output, 8), graphics::PseudoVisual);
    EXPECT_EQ(output[1], 8);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GetImage drawable=256 at=(0,0) 1000x300 "
                                                     "format=2 planes=0xffffffff"}));

    // A 4000-pixel row of depth 8 is 4000 bytes: strips of 1048 lines, then the last 52.
    ASSERT_NE(MakePixmap(Id(6), 8, 4000, 1100), nullptr);
    ASSERT_EQ(GetImage(Id(6), ZPixmap, 0, 0, 4000, 1100), XError::NoError);
    output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u + 4400000u);
    // The first strip takes 1048 * 4000 = 4192000 bytes. The test display marks the start of a
    // strip with its line number, kept to one byte: 1048 % 256 = 24.
    EXPECT_EQ(output[32 + 4192000], 1048 % 256) << "the second strip starts at line 1048";
    const std::string pixmap = "GetImage drawable=" + std::to_string(Id(6));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               pixmap + " at=(0,0) 4000x1048 format=2 planes=0xffffffff",
                               pixmap + " at=(0,1048) 4000x52 format=2 planes=0xffffffff"}));
    // One plane of it is 500 bytes a row, but the display reads it from the pixels: the
    // same strips.
    ASSERT_EQ(GetImage(Id(6), XYPixmap, 0, 0, 4000, 1100, 0x1), XError::NoError);
    EXPECT_EQ(client.TakeOutput().size(), 32u + 550000u);
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{pixmap + " at=(0,0) 4000x1048 format=1 planes=0x1",
                                        pixmap + " at=(0,1048) 4000x52 format=1 planes=0x1"}));

    // XYPixmap: one image per plane of the mask, the highest first.
    ASSERT_NE(MakePixmap(Id(5), 8, 3, 3), nullptr);
    // Mask 0x105 has bits 0, 2 and 8, but depth 8 has no bit 8, so two planes remain. Each is
    // three rows of 4 bytes, hence 2 * 12, and plane 0x4 is read before 0x1.
    ASSERT_EQ(GetImage(Id(5), XYPixmap, 0, 0, 3, 3, 0x105), XError::NoError);
    output = client.TakeOutput();
    EXPECT_EQ(output.size(), 32u + 2 * 12);
    EXPECT_EQ(LoadAt<CARD32>(output, 8), 0u);  // a pixmap has no visual
    const auto calls = TakeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0],
              "GetImage drawable=" + std::to_string(Id(5)) + " at=(0,0) 3x3 format=1 planes=0x4");

    // An empty area is a reply without data, not an allocation failure.
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        HeapFailureScope failing(0);
        ASSERT_EQ(GetImage(Id(5), ZPixmap, 0, 0, w, h), XError::NoError);
        output = client.TakeOutput();
        EXPECT_EQ(output.size(), 32u);
        EXPECT_EQ(LoadAt<CARD32>(output, 4), 0u);
    }
    {
        // The buffer of the images before serves this one; without it, no memory is a
        // BadAlloc before any reply.
        HeapFailureScope failing(0);
        EXPECT_EQ(GetImage(Id(5), ZPixmap, 0, 0, 3, 3), XError::NoError);
        EXPECT_EQ(client.TakeOutput().size(), 32u + 12);
        // Drops the kept buffer, so the same request now has to allocate and fails.
        ReleaseImageStripBuffer();
        EXPECT_EQ(GetImage(Id(5), ZPixmap, 0, 0, 3, 3), XError::Alloc);
        EXPECT_TRUE(client.TakeOutput().empty());
    }

    // The pixmap is 3 pixels wide, so an area of width 3 starting at 1 ends at 4, outside it. An
    // area that reaches outside is refused rather than clipped.
    EXPECT_EQ(GetImage(Id(5), ZPixmap, 1, 0, 3, 3), XError::Match);
    EXPECT_EQ(GetImage(Id(5), ZPixmap, -1, 0, 1, 1), XError::Match);
    EXPECT_EQ(GetImage(RootId, ZPixmap, 1000, 0, 25, 1), XError::Match) << "past the screen";
    // A window that is not realized has no pixels to read, so even an area within it is refused.
    root().state.realized = false;
    EXPECT_EQ(GetImage(RootId, ZPixmap, 0, 0, 1, 1), XError::Match);
    // The window is still unrealized, yet the error is BadValue: the format is checked first.
    EXPECT_EQ(GetImage(RootId, XYBitmap, 0, 0, 1, 1), XError::Value);
    EXPECT_EQ(client.record().errorValue, unsigned{XYBitmap});
}

TEST_F(DrawingTest, GetImageKeepsOddRowsInOneStream) {
    // Rows of 3 bytes with a 8-bit scanline pad: planes of 9 bytes follow each other with
    // no padding between them.
    screenTable.bitmapScanlinePad = 8;
    ASSERT_NE(MakePixmap(Id(5), 8, 20, 3), nullptr);
    ASSERT_EQ(GetImage(Id(5), XYPixmap, 0, 0, 20, 3, 0x3), XError::NoError);
    const auto output = client.TakeOutput();
    // A row of 20 bits takes 3 bytes, so two planes of three rows make 18. Only the end of the
    // whole stream is padded, to 20 bytes or 5 units.
    EXPECT_EQ(LoadAt<CARD32>(output, 4), 5u);
    ASSERT_EQ(output.size(), 32u + 20);
    // The test display's mark is 0x20 for plane 0x2 and 0x10 for plane 0x1, so the bytes show the
    // order of the planes as well as their offsets.
    EXPECT_EQ(output[32], 0x20);
    EXPECT_EQ(output[32 + 9], 0x10) << "the second plane follows at once";
}

TEST_F(DrawingTest, GetImageShowsNothingOfAnEarlierImage) {
    // The strip buffer is kept from image to image: when the display reads nothing, the
    // reply carries zeros, not the last image, which may be another client's.
    ASSERT_NE(MakePixmap(Id(5), 8, 20, 6), nullptr);
    ASSERT_EQ(GetImage(Id(5), ZPixmap, 0, 2, 20, 4), XError::NoError);
    EXPECT_EQ(client.TakeOutput()[32], 2) << "the strip's mark";
    graphics::getImageReads = false;
    ASSERT_EQ(GetImage(Id(5), ZPixmap, 0, 0, 20, 3), XError::NoError);
    const auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u + 60);
    EXPECT_EQ(std::count(output.begin() + 32, output.end(), 0), 60);
}

TEST_F(DrawingTest, ClearAreaAndText) {
    xClearAreaReq clear{};
    clear.reqType = X_ClearArea;
    clear.window = RootId;
    clear.x = -2;
    clear.width = 5;
    clear.height = 6;
    clear.exposures = 1;
    EXPECT_EQ(client.Run(HandleClearArea, clear), XError::NoError);
    // The exposures field is a boolean, so 2 is out of range.
    clear.exposures = 2;
    EXPECT_EQ(client.Run(HandleClearArea, clear), XError::Value);
    clear.window = Id(5);
    // The exposures field is still 2 here, so the unknown window is reported ahead of the bad
    // boolean.
    EXPECT_EQ(client.Run(HandleClearArea, clear), XError::Window);
    EXPECT_EQ(client.record().errorValue, Id(5));

    xImageTextReq image{};
    image.reqType = X_ImageText8;
    image.nChars = 5;
    image.drawable = RootId;
    image.gc = Id(1);
    image.x = 3;
    EXPECT_EQ(client.Run(HandleImageText8, image, TextBytes("hello")), XError::NoError);
    // The 16-byte head and five characters padded to 8 bytes make 24 bytes, or 6 units.
    EXPECT_EQ(client.record().requestLength, 6u);
    // Nine characters pad to 12 bytes while the count still says 5, which allows only 8.
    EXPECT_EQ(client.Run(HandleImageText8, image, TextBytes("hello!!!!")), XError::Length);
    image.reqType = X_ImageText16;
    image.nChars = 2;
    // Characters are two bytes wide here, so the count of 2 covers all four bytes.
    EXPECT_EQ(client.Run(HandleImageText16, image, TextBytes("abcd")), XError::NoError);

    xPolyTextReq poly{};
    poly.reqType = X_PolyText8;
    poly.drawable = RootId;
    poly.gc = Id(1);
    poly.y = 9;
    // Sets the error that the text routine will answer with. The handler must return it as the
    // request's own result.
    hostTextAnswer = static_cast<int>(XError::Font);
    // One text item: a length of 2, a delta of 0 and the two characters. The zero byte lies inside
    // the data, and the logged count of 4 shows that the text was not cut there.
    EXPECT_EQ(client.Run(HandlePolyText, poly, TextBytes("\x02\x00hi")), XError::Font);
    auto calls = TakeCalls();
    EXPECT_EQ(calls.front(), "ClearArea window=256 at=(-2,0) 5x6 exposures=1");
    EXPECT_EQ(hostTextCalls, (std::vector<std::string>{
                                 "ImageText major=76 count=5 at=3,0",
                                 "ImageText major=77 count=2 at=3,0",
                                 "PolyText major=74 bytes=4 at=0,9 drawable=256",
                             }));
}

}  // namespace
