/*
 * Replaces the display's drawing layer with procedures that write down their arguments instead of
 * drawing, so tests can compare plain strings. SetUp builds two screens whose procedure tables
 * point here, and InitGc gives a new GC the shared tables of recording procedures. Requests run
 * through the fixture's client reach these procedures, whose lines gather in one shared list that
 * TakeCalls hands over and empties. TearDown releases the resources while the screens they point
 * to still exist, then clears the global tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "base/heap.h"
#include "core/client.h"
#include "core/drawing.h"
#include "core/fonts/font_calls.h"
#include "graphics_host.h"

namespace graphics {

std::vector<std::string> calls;
// Kept apart from calls: TakeCalls leaves it alone, so the items of several StoreColors calls pile
// up until the next SetUp.
std::vector<xColorItem> storedColors;
// When false, GetImage still records its call but leaves the caller's buffer untouched.
bool getImageReads = true;

namespace {

std::string Point(int x, int y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

void Record(std::string line) {
    calls.push_back(std::move(line));
}

// ---------------------------------------------------------------- the display's GC

void Validate(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable) {
    char text[64];
    // The # flag writes 0x before a nonzero mask but not before zero: changes of 5 gives 0x5, none
    // gives 0.
    std::snprintf(text, sizeof text, "Validate changes=%#x drawable=%u depth=%u", changes,
                  drawable.id, gc.depth);
    Record(text);
}
void Change(GcRecord&, std::uint32_t mask) {
    char text[32];
    std::snprintf(text, sizeof text, "Change %#x", mask);
    Record(text);
}
void Copy(GcRecord&, std::uint32_t mask, GcRecord&) {
    char text[32];
    std::snprintf(text, sizeof text, "Copy %#x", mask);
    Record(text);
}
void Destroy(GcRecord&) {
    Record("Destroy");
}
// Takes over value: a pixmap loses one reference and a rectangle array is freed, so the caller
// must not use either afterwards. A null rectangle array is accepted and leaves out the "first="
// part.
void ChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    std::string line = "ChangeClip kind=" + std::to_string(static_cast<int>(kind)) +
                       " count=" + std::to_string(count);
    if (kind == ClipKind::Pixmap) {
        auto* pixmap = static_cast<PixmapRecord*>(value);
        gc.screen->procs.FreePixmap(pixmap);  // made into a region and let go
    } else if (kind != ClipKind::NoClip && value) {
        const auto* rectangles = static_cast<const xRectangle*>(value);
        // The first rectangle has to be copied into the line before the array is freed below.
        line += " first=" + Point(rectangles[0].x, rectangles[0].y);
        FreeMemory(value);
    }
    // Any clip but NoClip ends up as the same kind, a pixmap included, since it counts as
    // converted to a region.
    gc.style.clientClipKind = kind == ClipKind::NoClip ? 0 : 2;
    Record(line);
}
// Records nothing, so dropping a clip this way does not show up in a test's list of calls.
void DestroyClip(GcRecord& gc) {
    gc.style.clientClipKind = 0;
}
void CopyClip(GcRecord&, GcRecord&) {
    Record("CopyClip");
}

// Reads r[0] without looking at count, so there must be at least one rectangle. The foreground is
// recorded too, which shows the GC state at the moment of the fill.
void FillRectangles(DrawableHeader& drawable, GcRecord& gc, int count, const xRectangle* r) {
    Record("PolyFillRectangle drawable=" + std::to_string(drawable.id) +
           " count=" + std::to_string(count) + " first=" + Point(r[0].x, r[0].y) + " " +
           std::to_string(r[0].width) + "x" + std::to_string(r[0].height) +
           " fg=" + std::to_string(gc.foreground));
}

// Filled by position, so the order here must follow the order of the members in GcProcedures.
GcProcedures gcProcedures{Validate, Change, Copy, Destroy, ChangeClip, DestroyClip, CopyClip};

GcDrawingProcedures MakeDrawingProcedures() {
    GcDrawingProcedures ops;
    ops.PutImage = [](DrawableHeader& d, GcRecord&, int depth, int x, int y, int w, int h,
                      int leftPad, int format, const std::uint8_t* data) {
        Record("PutImage drawable=" + std::to_string(d.id) + " depth=" + std::to_string(depth) +
               " at=" + Point(x, y) + " " + std::to_string(w) + "x" + std::to_string(h) +
               " pad=" + std::to_string(leftPad) + " format=" + std::to_string(format) +
               " first=" + std::to_string(data[0]));
    };
    // Returns a new one-pixel region that the caller receives, while CopyPlane returns null.
    // SendGraphicsExposures writes "region" for the first kind of result and "none" for the
    // second, so the two copies cover both cases.
    ops.CopyArea = [](DrawableHeader& s, DrawableHeader& d, GcRecord&, int sx, int sy, int w, int h,
                      int dx, int dy) -> Region* {
        Record("CopyArea " + std::to_string(s.id) + "->" + std::to_string(d.id) + " " +
               Point(sx, sy) + " " + std::to_string(w) + "x" + std::to_string(h) + " to " +
               Point(dx, dy));
        const Box box{0, 0, 1, 1};
        return CreateRegion(&box, 1);
    };
    ops.CopyPlane = [](DrawableHeader& s, DrawableHeader& d, GcRecord&, int, int, int, int, int,
                       int, std::uint32_t plane) -> Region* {
        Record("CopyPlane " + std::to_string(s.id) + "->" + std::to_string(d.id) +
               " plane=" + std::to_string(plane));
        return nullptr;
    };
    ops.PolyPoint = [](DrawableHeader&, GcRecord&, int mode, int count, const xPoint* p) {
        Record("PolyPoint mode=" + std::to_string(mode) + " count=" + std::to_string(count) +
               " first=" + Point(p[0].x, p[0].y));
    };
    // Records the last point rather than the first, which shows that the whole list arrived and
    // that count matches it. The point is written as received: with relative coordinates it stays
    // an offset.
    ops.PolyLine = [](DrawableHeader&, GcRecord&, int mode, int count, const xPoint* p) {
        Record("PolyLine mode=" + std::to_string(mode) + " count=" + std::to_string(count) +
               " last=" + Point(p[count - 1].x, p[count - 1].y));
    };
    ops.PolySegment = [](DrawableHeader&, GcRecord&, int count, const xSegment* s) {
        Record("PolySegment count=" + std::to_string(count) + " first=" + Point(s[0].x1, s[0].y1) +
               Point(s[0].x2, s[0].y2));
    };
    ops.PolyRectangle = [](DrawableHeader&, GcRecord&, int count, const xRectangle* r) {
        Record("PolyRectangle count=" + std::to_string(count) + " last=" +
               std::to_string(r[count - 1].width) + "x" + std::to_string(r[count - 1].height));
    };
    ops.PolyArc = [](DrawableHeader&, GcRecord&, int count, const xArc* a) {
        Record("PolyArc count=" + std::to_string(count) + " angles=" + std::to_string(a[0].angle1) +
               "," + std::to_string(a[0].angle2));
    };
    // continueSpanBatch is a global read at the time of the call, so the line shows how it stood
    // while this polygon was being filled.
    ops.FillPoly = [](DrawableHeader&, GcRecord&, int shape, int mode, int count, const xPoint*) {
        Record("FillPoly shape=" + std::to_string(shape) + " mode=" + std::to_string(mode) +
               " count=" + std::to_string(count) +
               " continue=" + std::to_string(continueSpanBatch));
    };
    ops.PolyFillRectangle = FillRectangles;
    ops.PolyFillArc = [](DrawableHeader&, GcRecord&, int count, const xArc*) {
        Record("PolyFillArc count=" + std::to_string(count));
    };
    return ops;
}

GcDrawingProcedures drawingProcedures = MakeDrawingProcedures();

// ---------------------------------------------------------------- the screen

bool InitGc(GcRecord& gc) {
    // Both tables have static lifetime and are shared by every GC set up here, so a GC owns
    // nothing in them and must not free them.
    gc.procs = &gcProcedures;
    gc.ops = &drawingProcedures;
    gc.style.translate = true;
    return true;
}

// Makes only the record, with one reference held by the caller and no pixel memory. Returns null
// when the allocation fails; a depth without a format is not refused but gets 0 bits per pixel.
PixmapRecord* CreatePixmap(ScreenRecord& screen, int width, int height, int depth) {
    auto* pixmap = HeapNew<PixmapRecord>();
    if (!pixmap) return nullptr;
    pixmap->kind = DrawableKind::Pixmap;
    pixmap->depth = static_cast<std::uint8_t>(depth);
    const PixmapFormat* format = FindPixmapFormat(depth);
    pixmap->bitsPerPixel = format ? format->bitsPerPixel : 0;
    pixmap->width = static_cast<std::uint16_t>(width);
    pixmap->height = static_cast<std::uint16_t>(height);
    pixmap->screen = &screen;
    pixmap->referenceCount = 1;
    return pixmap;
}

// Drops one reference and frees the record when none is left. The result is true in both cases, so
// it does not tell whether the pixmap is gone.
bool FreePixmap(PixmapRecord* pixmap) {
    if (--pixmap->referenceCount <= 0) HeapDelete(pixmap);
    return true;
}

// Changes the size in place, each side on its own: for class 1, 5x1 becomes 5x2 and 8x8 stays.
// Other classes keep the size they asked for.
void QueryBestSize(int sizeClass, std::uint16_t* width, std::uint16_t* height, ScreenRecord&) {
    // Tiles come at least 2 x 2 here, so that a made tile shows the query was asked.
    if (sizeClass == 1) {
        *width = std::max<std::uint16_t>(*width, 2);
        *height = std::max<std::uint16_t>(*height, 2);
    }
}

void GetImage(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
              std::uint32_t planeMask, std::uint8_t* buffer) {
    char text[96];
    std::snprintf(text, sizeof text, "GetImage drawable=%u at=(%d,%d) %dx%d format=%u planes=%#x",
                  drawable->id, x, y, width, height, format, planeMask);
    Record(text);
    if (!getImageReads) return;
    // Each strip is marked with its first line and, in XYPixmap, its plane, so that the
    // test sees where each strip landed.
    buffer[0] = static_cast<std::uint8_t>(y ^ (format == XYPixmap ? planeMask << 4 : 0));
}

void StoreColors(ColormapRecord&, int count, xColorItem* items) {
    storedColors.insert(storedColors.end(), items, items + count);
}

bool InitColormap(ColormapRecord& colormap) {
    if (colormap.visualClass == StaticColor) {
        // Four fixed colours: black, a dark and a light grey at the same distance from mid
        // grey, and white.
        const ColorRgb colours[] = {{0, 0, 0},
                                    {0x7000, 0x7000, 0x7000},
                                    {0x9000, 0x9000, 0x9000},
                                    {0xFFFF, 0xFFFF, 0xFFFF}};
        // The four entries match the size of 4 that the StaticColor visual declares below.
        // Colormaps of other classes are left as they came.
        for (int i = 0; i < 4; ++i) colormap.channels[0].entries[i].local = colours[i];
    }
    return true;
}

// SetUp resets only this count; old values in installedIds do no harm because entries past the
// count are not read.
int installedCount = 0;
std::array<std::uint32_t, 2> installedIds{};

// Replaces whatever was installed before, in keeping with the limit of one installed colormap in
// SetUpScreen.
void InstallColormap(ColormapRecord& colormap) {
    installedIds[0] = colormap.id;
    installedCount = 1;
}
// Only records the call. The installed list is not changed, so ListInstalledColormaps still
// reports the colormap afterwards.
void UninstallColormap(ColormapRecord& colormap) {
    Record("UninstallColormap " + std::to_string(colormap.id));
}
int ListInstalledColormaps(ScreenRecord&, std::uint32_t* ids) {
    for (int i = 0; i < installedCount; ++i) ids[i] = installedIds[i];
    return installedCount;
}

// Notes whether there is a region but neither keeps nor frees it.
void SendGraphicsExposures(ClientRecord&, Region* region, std::uint32_t drawableId, int major,
                           int minor) {
    Record("GraphicsExposures drawable=" + std::to_string(drawableId) +
           " major=" + std::to_string(major) + " minor=" + std::to_string(minor) +
           (region ? " region" : " none"));
}

void ClearArea(WindowRecord& window, int x, int y, int width, int height, bool exposures) {
    Record("ClearArea window=" + std::to_string(window.id) + " at=" + Point(x, y) + " " +
           std::to_string(width) + "x" + std::to_string(height) +
           " exposures=" + std::to_string(exposures));
}

constexpr std::uint32_t depth8Visuals[] = {PseudoVisual, StaticVisual};
constexpr std::uint32_t depth24Visuals[] = {TrueVisual, DirectVisual};
constexpr DepthRecord depths[] = {{8, depth8Visuals}, {24, depth24Visuals}};
// The second screen has depth 8 without visuals and no depth 24, so a depth valid on the first
// screen can be invalid here.
constexpr DepthRecord otherDepths[] = {{8, {}}};

// In the DirectColor entry a pixel with red 5, green 2 and blue 1 is 5<<6 | 2<<3 | 1 = 0x151. Both
// screens get this whole table, whatever their depths list.
constexpr VisualRecord visuals[] = {
    {PseudoVisual, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0},
    {TrueVisual, TrueColor, 8, 256, 24, 0xFF0000, 0xFF00, 0xFF, 16, 8, 0},
    {StaticVisual, StaticColor, 8, 4, 8, 0, 0, 0, 0, 0, 0},
    // Eight values a channel, three bits each.
    {DirectVisual, DirectColor, 8, 8, 24, 0x1C0, 0x38, 0x7, 6, 3, 0},
};

struct Screens {
    ScreenRecord first;
    ScreenRecord second;
};
// Set only between SetUp and TearDown; screen() and otherScreen() dereference it unchecked.
Screens* screens = nullptr;
// Plain pointers: the resource table owns the roots and frees them through FreeRoot.
std::array<WindowRecord*, 2> roots{};

void SetUpScreen(ScreenRecord& s, int index, std::span<const DepthRecord> allowed) {
    s.index = index;
    s.width = 1024;
    s.height = 768;
    s.rootDepth = 8;
    s.allowedDepths = allowed;
    s.visuals = visuals;
    s.maxInstalledColormaps = 1;
    s.procs.InitGc = InitGc;
    s.procs.CreatePixmap = CreatePixmap;
    s.procs.FreePixmap = FreePixmap;
    s.procs.QueryBestSize = QueryBestSize;
    s.procs.GetImage = GetImage;
    s.procs.StoreColors = StoreColors;
    s.procs.InitColormap = InitColormap;
    s.procs.InstallColormap = InstallColormap;
    s.procs.UninstallColormap = UninstallColormap;
    s.procs.ListInstalledColormaps = ListInstalledColormaps;
    s.procs.SendGraphicsExposures = SendGraphicsExposures;
    s.procs.ClearArea = ClearArea;
}

// The size repeats that of SetUpScreen, so change both together. The visual is stored in the
// optional record, which is why a root needs one from the start.
WindowRecord* MakeRoot(ScreenRecord& s, ResourceId id) {
    auto* root = HeapNew<WindowRecord>();
    root->kind = DrawableKind::Window;
    root->windowClass = static_cast<std::uint8_t>(WindowClass::InOut);
    root->depth = 8;
    root->bitsPerPixel = 8;
    root->id = id;
    root->width = 1024;
    root->height = 768;
    root->screen = &s;
    root->serialNumber = NextSerialNumber();
    root->state.realized = true;
    root->optional = HeapNew<WindowOptionalRecord>();
    root->optional->visual = PseudoVisual;
    return root;
}

// The resource was added as a DrawableHeader pointer, so the void pointer must go back through
// that type before it becomes a WindowRecord. The optional record goes first because it is reached
// through the root.
void FreeRoot(void* value, ResourceId) {
    auto* root = static_cast<WindowRecord*>(static_cast<DrawableHeader*>(value));
    HeapDelete(root->optional);
    HeapDelete(root);
}

}  // namespace

ScreenRecord& GraphicsTest::screen() {
    return screens->first;
}
ScreenRecord& GraphicsTest::otherScreen() {
    return screens->second;
}
WindowRecord& GraphicsTest::root() {
    return *roots[0];
}

void GraphicsTest::SetUp() {
    calls.clear();
    storedColors.clear();
    getImageReads = true;
    ResetHostGraphics();
    installedCount = 0;
    screenTable = ScreenTableRecord{};
    screenTable.bitmapScanlinePad = 32;
    screenTable.formatCount = 3;
    // Each format is depth, bits per pixel and scanline pad. Depth 24 takes 32 bits a pixel; a
    // depth 8 row of 5 pixels is 40 bits, padded to 64, or 8 bytes.
    screenTable.formats[0] = {1, 1, 32};
    screenTable.formats[1] = {8, 8, 32};
    screenTable.formats[2] = {24, 32, 32};

    screens = HeapNew<Screens>();
    SetUpScreen(screens->first, 0, depths);
    SetUpScreen(screens->second, 1, otherDepths);
    screenTable.screenCount = 2;
    screenTable.screens[0] = &screens->first;
    screenTable.screens[1] = &screens->second;

    RegisterGcResourceType();
    RegisterPixmapResourceType();
    RegisterColormapResourceTypes();
    // Must be in place before the roots are added below, so that releasing them frees their
    // memory.
    RegisterBuiltInDeleteProcedure(WindowResourceType, FreeRoot);
    allClients[0] = &server.record();
    allClients[1] = &client.record();
    clientSlotCount = 2;
    ASSERT_TRUE(SetUpClientResourceTable(server.record()));
    ASSERT_TRUE(SetUpClientResourceTable(client.record()));

    defaultFont = &defaultFontRecord;
    ASSERT_TRUE(CreateScratchGcs(screen()));
    ASSERT_TRUE(CreateScratchGcs(otherScreen()));
    ASSERT_TRUE(MakeDefaultStipple(screen()));
    roots[0] = MakeRoot(screen(), RootId);
    roots[1] = MakeRoot(otherScreen(), OtherScreenRootId);
    ASSERT_TRUE(AddResource(RootId, WindowResourceType, static_cast<DrawableHeader*>(roots[0])));
    ASSERT_TRUE(
        AddResource(OtherScreenRootId, WindowResourceType, static_cast<DrawableHeader*>(roots[1])));
    RootWindowTable[0] = roots[0];
    RootWindowTable[1] = roots[1];
    // Cleared a second time, because building the scratch GCs and the default stipple can itself
    // record calls; a test starts with an empty list.
    calls.clear();
    hostStippleInvalidations = 0;
}

void GraphicsTest::TearDown() {
    // Comes first: the records being released point to their screens, whose procedures may be
    // needed to free them. Deleting the screens earlier would leave those pointers dangling.
    ReleaseAllResources();
    ReleaseImageStripBuffer();
    FreeDefaultStipple(screen());
    FreeScratchGcs(screen());
    FreeScratchGcs(otherScreen());
    HeapDelete(screens);
    screens = nullptr;
    roots = {};
    RootWindowTable = {};
    allClients = {};
    clientSlotCount = 0;
    defaultFont = nullptr;
}

// Sends a real CreatePixmap request, so the handler's checks apply. Returns null if the request
// fails; otherwise the resource table owns the pixmap.
PixmapRecord* GraphicsTest::MakePixmap(ResourceId id, int depth, int width, int height,
                                       ResourceId drawable) {
    xCreatePixmapReq request{};
    request.reqType = X_CreatePixmap;
    request.depth = static_cast<CARD8>(depth);
    request.pid = id;
    request.drawable = drawable;
    request.width = static_cast<CARD16>(width);
    request.height = static_cast<CARD16>(height);
    if (client.Run(HandleCreatePixmap, request) != XError::NoError) return nullptr;
    return static_cast<PixmapRecord*>(
        static_cast<DrawableHeader*>(LookupResourceByType(id, PixmapResourceType)));
}

// The values follow the mask bits from the lowest up, one 32-bit word each: GCForeground |
// GCLineWidth takes the foreground, then the width. Returns null if the request fails.
GcRecord* GraphicsTest::MakeGc(ResourceId id, ResourceId drawable, std::uint32_t mask,
                               std::vector<std::uint32_t> values) {
    xCreateGCReq request{};
    request.reqType = X_CreateGC;
    request.gc = id;
    request.drawable = drawable;
    request.mask = mask;
    // A view into values, not a copy, with the size in bytes: three values make 12.
    const std::span<const std::uint8_t> tail(reinterpret_cast<const std::uint8_t*>(values.data()),
                                             values.size() * 4);
    if (client.Run(HandleCreateGC, request, tail) != XError::NoError) return nullptr;
    return static_cast<GcRecord*>(LookupResourceByType(id, GcResourceType));
}

// The swap leaves the shared list empty, so the next call returns only what was recorded since
// this one.
std::vector<std::string> GraphicsTest::TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
}

// Pixel in decimal, channels as four hex digits, then the flags: pixel 5 with ffff, 0, 8000 and
// flags 7 gives "5=ffff,0000,8000/7".
std::string Describe(const xColorItem& item) {
    char text[64];
    std::snprintf(text, sizeof text, "%u=%04x,%04x,%04x/%u", item.pixel, item.red, item.green,
                  item.blue, item.flags);
    return text;
}

}  // namespace graphics
