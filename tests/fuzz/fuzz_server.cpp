// The fuzzed server's generation and the display layer's part of it, answered natively.
#include <array>
#include <vector>

#include "base/clock.h"
#include "base/heap.h"
#include "base/settings.h"
#include "core/atoms.h"
#include "core/block_wakeup.h"
#include "core/callbacks.h"
#include "core/client.h"
#include "core/client_lifecycle.h"
#include "core/colormap.h"
#include "core/connection_setup.h"
#include "core/cursor.h"
#include "core/dispatch.h"
#include "core/drawing.h"
#include "core/events.h"
#include "core/extension_registry.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/host/display.h"
#include "core/host/generation.h"
#include "core/input/devices.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/privates.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/selections.h"
#include "core/server_main.h"
#include "core/window.h"
#include "core/window_map.h"
#include "extensions/protocol_extensions.h"
#include "fuzz/fuzz_server.h"
#include "fuzz/fuzz_target.h"
#include "portable/backing_store.h"
#include "portable/filled_arcs.h"
#include "portable/pointer_layer.h"
#include "portable/polygons.h"
#include "portable/rectangle_outline.h"
#include "portable/screen_init.h"
#include "portable/thin_lines.h"
#include "portable/wide_arcs.h"
#include "portable/wide_lines.h"
#include "portable/zero_width_arcs.h"
#include "support/host_heap.h"

#include <X11/X.h>
#include <X11/keysym.h>

/// The font library's record stays opaque to the core; the default font is one of these.
struct FontRecord {
    int unused = 0;
};

namespace {

constexpr int ScreenWidth = 320;
constexpr int ScreenHeight = 240;
constexpr std::uint32_t PseudoVisual = 0x21;
constexpr std::uint32_t TrueVisual = 0x22;

constexpr std::uint32_t depth8Visuals[] = {PseudoVisual};
constexpr std::uint32_t depth24Visuals[] = {TrueVisual};
constexpr DepthRecord depths[] = {{1, {}}, {8, depth8Visuals}, {24, depth24Visuals}};
constexpr VisualRecord visuals[] = {
    {PseudoVisual, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0},
    {TrueVisual, TrueColor, 8, 256, 24, 0xFF0000, 0xFF00, 0xFF, 16, 8, 0},
};

FontRecord defaultFontRecord;
std::uint32_t clock = 1000;
std::int64_t settledBlocks = -1;

/// Reads the last byte of a block that the caller says is `size` long, so that the
/// address sanitizer sees a block that is shorter.
void Touch(const void* data, std::int64_t size) {
    if (size <= 0) return;
    volatile std::uint8_t last = static_cast<const std::uint8_t*>(data)[size - 1];
    (void)last;
}

// ---------------------------------------------------------------- drawing sinks

void FillSpans(DrawableHeader&, GcRecord&, int count, const xPoint* points,
               const std::int32_t* widths, bool) {
    FUZZ_CHECK(count >= 0);
    Touch(points, std::int64_t{count} * static_cast<std::int64_t>(sizeof *points));
    Touch(widths, std::int64_t{count} * static_cast<std::int64_t>(sizeof *widths));
}

void WriteSpans(DrawableHeader&, GcRecord&, const std::uint8_t*, const xPoint* points,
                const std::int32_t* widths, int count, bool) {
    FUZZ_CHECK(count >= 0);
    Touch(points, std::int64_t{count} * static_cast<std::int64_t>(sizeof *points));
    Touch(widths, std::int64_t{count} * static_cast<std::int64_t>(sizeof *widths));
}

/// The image's bytes as the display layer reads them: rows padded to 32 bits, one plane
/// for a bitmap, one per depth for XYPixmap, whole pixels for ZPixmap.
void PutImage(DrawableHeader&, GcRecord&, int depth, int, int, int width, int height, int leftPad,
              int format, const std::uint8_t* data) {
    FUZZ_CHECK(width >= 0 && height >= 0);
    std::int64_t rowBits = 0;
    std::int64_t planes = 1;
    if (format == ZPixmap) {
        const PixmapFormat* pixels = FindPixmapFormat(depth);
        FUZZ_CHECK(pixels != nullptr);
        rowBits = std::int64_t{width} * pixels->bitsPerPixel;
    } else {
        rowBits = std::int64_t{width} + leftPad;
        if (format == XYPixmap) planes = depth;
    }
    Touch(data, (rowBits + 31) / 32 * 4 * height * planes);
}

Region* CopyArea(DrawableHeader&, DrawableHeader&, GcRecord&, int, int, int, int, int, int) {
    return nullptr;
}

Region* CopyPlane(DrawableHeader&, DrawableHeader&, GcRecord&, int, int, int, int, int, int,
                  std::uint32_t) {
    return nullptr;
}

void PolyPoint(DrawableHeader&, GcRecord&, int, int count, const xPoint* points) {
    Touch(points, std::int64_t{count} * static_cast<std::int64_t>(sizeof *points));
}

void FillRectangles(DrawableHeader&, GcRecord&, int count, const xRectangle* rectangles) {
    Touch(rectangles, std::int64_t{count} * static_cast<std::int64_t>(sizeof *rectangles));
}

int DrawText(DrawableHeader&, GcRecord&, int x, int, int count, const std::uint8_t* characters) {
    Touch(characters, count);
    return x;
}

void DrawImageText(DrawableHeader&, GcRecord&, int, int, int count,
                   const std::uint8_t* characters) {
    Touch(characters, count);
}

void DrawGlyphs(DrawableHeader&, GcRecord&, int, int, unsigned, _CharInfo**, void*,
                const std::uint8_t*, int) {}

void FillThroughBitmap(GcRecord&, PixmapRecord&, DrawableHeader&, int, int, int, int) {}

/// The slots that do not change with the GC's attributes; the line and arc slots are
/// chosen at validation, as the display layer does.
GcDrawingProcedures MakeDrawingTable() {
    GcDrawingProcedures table;
    table.FillSpanList = FillSpans;
    table.WriteSpans = WriteSpans;
    table.PutImage = PutImage;
    table.CopyArea = CopyArea;
    table.CopyPlane = CopyPlane;
    table.PolyPoint = PolyPoint;
    table.PolyLine = PolyLineZeroWidth;
    table.PolySegment = PolySegmentAsLines;
    table.PolyRectangle = PolyRectangleOutlines;
    table.PolyArc = PolyArcZeroWidth;
    table.FillPoly = FillPolygonDispatch;
    table.PolyFillRectangle = FillRectangles;
    table.PolyFillArc = PolyFillArcSpans;
    table.PolyText8 = DrawText;
    table.PolyText16 = DrawText;
    table.ImageText8 = DrawImageText;
    table.ImageText16 = DrawImageText;
    table.DrawImageGlyphs = DrawGlyphs;
    table.DrawGlyphs = DrawGlyphs;
    table.FillThroughBitmap = FillThroughBitmap;
    return table;
}

// ---------------------------------------------------------------- the GC

/// Each GC has its own table, for its line and arc slots follow its attributes.
void ValidateGc(GcRecord& gc, std::uint32_t, DrawableHeader&) {
    GcDrawingProcedures& ops = *gc.ops;
    const bool dashed = gc.style.lineStyle != LineSolid;
    if (dashed) {
        ops.PolyLine = PolyLineWideDashed;
    } else {
        ops.PolyLine = gc.lineWidth == 0 ? PolyLineZeroWidth : PolyLineWide;
    }
    ops.PolyArc = gc.lineWidth == 0 ? PolyArcZeroWidth : PolyArcWide;
}

void ChangeGc(GcRecord&, std::uint32_t) {}
void CopyGc(GcRecord&, std::uint32_t, GcRecord&) {}

void DestroyClip(GcRecord& gc) {
    if (gc.style.clientClipKind == static_cast<std::uint32_t>(ClipKind::Region) && gc.clientClip) {
        DestroyRegion(static_cast<Region*>(gc.clientClip));
    }
    gc.clientClip = nullptr;
    gc.style.clientClipKind = static_cast<std::uint32_t>(ClipKind::NoClip);
}

/// Every clip is kept as a region; a bitmap clip shows nothing, for nothing reads bitmaps.
void ChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    DestroyClip(gc);
    Region* region = nullptr;
    switch (kind) {
    case ClipKind::NoClip:
        return;
    case ClipKind::Pixmap: {
        auto* pixmap = static_cast<PixmapRecord*>(value);
        if (pixmap) pixmap->screen->procs.FreePixmap(pixmap);
        region = CreateRegion(nullptr, 0);
        break;
    }
    case ClipKind::Region:
        region = static_cast<Region*>(value);
        break;
    default: {
        const auto* rectangles = static_cast<const xRectangle*>(value);
        region = RegionFromRectangles({rectangles, static_cast<std::size_t>(count > 0 ? count : 0)},
                                      static_cast<int>(kind));
        FreeMemory(value);
        break;
    }
    }
    gc.clientClip = region;
    gc.style.clientClipKind =
        static_cast<std::uint32_t>(region ? ClipKind::Region : ClipKind::NoClip);
    gc.pendingChanges |= GcClipMaskBit;
}

void CopyClip(GcRecord& destination, GcRecord& source) {
    if (source.style.clientClipKind != static_cast<std::uint32_t>(ClipKind::Region)) {
        ChangeClip(destination, ClipKind::NoClip, nullptr, 0);
        return;
    }
    Region* copy = CreateRegion(nullptr, 1);
    if (copy) CopyRegion(copy, static_cast<Region*>(source.clientClip));
    ChangeClip(destination, ClipKind::Region, copy, 0);
}

void DestroyGc(GcRecord& gc) {
    DestroyClip(gc);
    HeapDelete(gc.ops);
    gc.ops = nullptr;
}

GcProcedures gcProcedures{ValidateGc, ChangeGc,    CopyGc,  DestroyGc,
                          ChangeClip, DestroyClip, CopyClip};

bool InitGc(GcRecord& gc) {
    gc.ops = HeapNew<GcDrawingProcedures>(MakeDrawingTable());
    if (!gc.ops) return false;
    gc.ops->isPrivateCopy = true;
    gc.procs = &gcProcedures;
    gc.style.translate = true;
    return true;
}

// ---------------------------------------------------------------- the screen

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
    pixmap->serialNumber = NextSerialNumber();
    return pixmap;
}

bool FreePixmap(PixmapRecord* pixmap) {
    if (--pixmap->referenceCount <= 0) HeapDelete(pixmap);
    return true;
}

void QueryBestSize(int, std::uint16_t*, std::uint16_t*, ScreenRecord&) {}

/// Writes the whole buffer that the core says it made room for.
void GetImage(DrawableHeader* drawable, int, int, int width, int height, unsigned format,
              std::uint32_t, std::uint8_t* buffer) {
    FUZZ_CHECK(width >= 0 && height >= 0);
    std::int64_t rowBits = width;
    if (format == ZPixmap) {
        const PixmapFormat* pixels = FindPixmapFormat(drawable->depth);
        FUZZ_CHECK(pixels != nullptr);
        rowBits *= pixels->bitsPerPixel;
    }
    const std::int64_t size = (rowBits + 31) / 32 * 4 * height;
    if (size > 0) buffer[size - 1] = 0xA5;
}

bool Succeed(WindowRecord&) {
    return true;
}
bool Moved(WindowRecord&, int, int) {
    return true;
}
bool AttributesChanged(WindowRecord&, std::uint32_t) {
    return true;
}
void Paint(WindowRecord&, Region*, int) {}

void CopyWindowBits(WindowRecord& window, xPoint oldOrigin, Region* region) {
    OffsetRegion(region, window.x - oldOrigin.x, window.y - oldOrigin.y);
    IntersectRegions(region, region, &window.borderClip);
}

bool InitColormap(ColormapRecord&) {
    return true;
}
void FreeColormapSlot(ColormapRecord&) {}

std::uint32_t installedColormap = 0;
void InstallColormap(ColormapRecord& colormap) {
    installedColormap = colormap.id;
}
void UninstallColormap(ColormapRecord& colormap) {
    if (installedColormap == colormap.id) installedColormap = 0;
}
int ListInstalledColormaps(ScreenRecord&, std::uint32_t* ids) {
    if (!installedColormap) return 0;
    ids[0] = installedColormap;
    return 1;
}
void StoreColors(ColormapRecord&, int count, xColorItem* items) {
    Touch(items, std::int64_t{count} * static_cast<std::int64_t>(sizeof *items));
}

void SaveAreas(PixmapRecord*, Region*, int, int, WindowRecord&) {}
void RestoreAreas(PixmapRecord*, Region*, int, int, WindowRecord&) {}
const BackingStoreProcedures backingStoreProcedures{SaveAreas, RestoreAreas};

bool RealizeCursor(ScreenRecord&, CursorRecord*) {
    return true;
}
void SetCursor(ScreenRecord&, CursorRecord*, int, int) {}
void MoveCursor(ScreenRecord&, int, int) {}
const SpriteProcedures spriteProcedures{RealizeCursor, RealizeCursor, SetCursor, MoveCursor};
bool NeverLeaveScreen(ScreenRecord**, int*, int*) {
    return false;
}
void CrossScreen(ScreenRecord&, bool) {}
void WarpCursor(ScreenRecord& screen, int x, int y) {
    WarpPointerTo(screen, x, y);
}
const PointerScreenProcedures pointerScreenProcedures{NeverLeaveScreen, CrossScreen, WarpCursor,
                                                      nullptr, nullptr};

bool InitFuzzScreen(int, ScreenRecord& screen, int, char**) {
    screen.defaultColormap = NewServerId(0);
    screen.whitePixel = 1;
    screen.blackPixel = 0;
    screen.minInstalledColormaps = 1;
    screen.maxInstalledColormaps = 1;
    if (!GenericScreenInit(screen, nullptr, {ScreenWidth, ScreenHeight, 75, 75, 0}, 8, depths,
                           PseudoVisual, visuals, nullptr)) {
        return false;
    }
    ScreenProcedures& procs = screen.procs;
    procs.QueryBestSize = QueryBestSize;
    procs.GetImage = GetImage;
    procs.CreatePixmap = CreatePixmap;
    procs.FreePixmap = FreePixmap;
    procs.InitGc = InitGc;
    procs.WindowCreated = Succeed;
    procs.WindowDestroyed = Succeed;
    procs.WindowRealized = Succeed;
    procs.WindowUnrealized = Succeed;
    procs.WindowMoved = Moved;
    procs.WindowAttributesChanged = AttributesChanged;
    procs.PaintBackground = Paint;
    procs.PaintBorder = Paint;
    procs.CopyWindowBits = CopyWindowBits;
    procs.InitColormap = InitColormap;
    procs.FreeColormap = FreeColormapSlot;
    procs.InstallColormap = InstallColormap;
    procs.UninstallColormap = UninstallColormap;
    procs.ListInstalledColormaps = ListInstalledColormaps;
    procs.StoreColors = StoreColors;
    InitBackingStore(screen, backingStoreProcedures);
    if (!InitPointerLayer(screen, spriteProcedures, pointerScreenProcedures, false)) return false;

    const VisualRecord& visual = *screen.FindVisual(PseudoVisual);
    ColormapRecord* colormap = nullptr;
    if (NewColormap(screen.defaultColormap, screen, visual, colormap, AllocNone, 0) !=
            XError::NoError ||
        !colormap) {
        return false;
    }
    // Black and white are the first two cells, as the display layer fills them.
    for (const std::uint16_t level : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
        std::uint16_t red = level, green = level, blue = level;
        std::uint32_t pixel = 0;
        if (AllocReadOnlyColor(*colormap, red, green, blue, pixel, 0) != XError::NoError) {
            return false;
        }
    }
    screen.procs.InstallColormap(*colormap);
    return true;
}

// ---------------------------------------------------------------- devices

XError KeyboardControl(InputDeviceRecord& device, DeviceRequest request) {
    if (request == DeviceRequest::Initialise) {
        // Keycodes 8 to 15, two keysyms each: Shift, Lock, Control and letters.
        static const std::array<std::uint32_t, 16> keysyms = {
            XK_Escape, 0,    XK_Shift_L, 0,    XK_Caps_Lock, 0,         XK_Control_L, 0,
            XK_a,      XK_A, XK_b,       XK_B, XK_1,         XK_exclam, XK_Return,    0};
        std::array<std::uint8_t, 256> modifiers{};
        modifiers[9] = ShiftMask;
        modifiers[10] = LockMask;
        modifiers[11] = ControlMask;
        return InitKeyboardDevice(device, {keysyms, 8, 15, 2}, modifiers, nullptr, nullptr)
                   ? XError::NoError
                   : XError::Alloc;
    }
    device.on = request == DeviceRequest::TurnOn;
    return XError::NoError;
}

XError PointerControl(InputDeviceRecord& device, DeviceRequest request) {
    if (request == DeviceRequest::Initialise) {
        const std::uint8_t map[6] = {0, 1, 2, 3, 4, 5};
        return InitPointerDevice(device, map, 5, nullptr, nullptr, 0) ? XError::NoError
                                                                      : XError::Alloc;
    }
    device.on = request == DeviceRequest::TurnOn;
    return XError::NoError;
}

SetupInputFacts InputFacts() {
    SetupInputFacts facts;
    if (const InputDeviceRecord* keyboard = inputDevices.keyboard; keyboard && keyboard->key) {
        facts.minKeyCode = keyboard->key->symbols.minKeycode;
        facts.maxKeyCode = keyboard->key->symbols.maxKeycode;
    }
    return facts;
}

}  // namespace

void StartFuzzGeneration() {
    ++serverGeneration;
    clock = 1000;
    cfgCloseDown = 0;
    cfgReset = 1;
    serverRunning = true;
    dispatchException = 0;
    globalSerialNumber = 0;
    ResetScreenSaverSettings();
    ClearBlockWakeupPairs();
    // The built-in types' delete procedures, before any resource table is made.
    RegisterWindowResourceTypes();
    RegisterPixmapResourceType();
    RegisterGcResourceType();
    RegisterCursorResourceType();
    RegisterColormapResourceTypes();
    InitRequestVectors();

    serverClient = HeapNew<ClientRecord>();
    FUZZ_CHECK(serverClient != nullptr);
    InitClientRecord(*serverClient, 0, nullptr);
    allClients = {};
    allClients[0] = serverClient;
    clientSlotCount = 1;
    FUZZ_CHECK(SetUpClientResourceTable(*serverClient));

    screenTable = ScreenTableRecord{};
    screenTable.bitmapScanlineUnit = 32;
    screenTable.bitmapScanlinePad = 32;
    screenTable.formatCount = 3;
    screenTable.formats[0] = {1, 1, 32};
    screenTable.formats[1] = {8, 8, 32};
    screenTable.formats[2] = {24, 32, 32};
    RootWindowTable = {};
    SetBitmapDepthPadding();
    ResetAtomTable();
    ResetEventState();
    ResetClientPrivateSlots();
    ResetScreenPrivateSlots();
    ResetWindowPrivateSlots();
    ResetGcPrivateSlots();
    ResetCallbackLists();

    FUZZ_CHECK(RegisterScreen(InitFuzzScreen, 0, nullptr) == 0);
    InitProtocolExtensions();
    FUZZ_CHECK(InitClientPrivates(*serverClient));
    ScreenRecord& screen = *screenTable.screens[0];
    FUZZ_CHECK(!screen.procs.CreateResources || screen.procs.CreateResources(screen));
    FUZZ_CHECK(CreateScratchGcs(screen));
    FUZZ_CHECK(MakeDefaultStipple(screen));
    FUZZ_CHECK(CreateRootWindow(screen));

    ResetInputDeviceTable();
    InputDeviceRecord* keyboard = CreateInputDevice(KeyboardControl, true);
    InputDeviceRecord* pointer = CreateInputDevice(PointerControl, true);
    FUZZ_CHECK(keyboard && pointer);
    SetCoreKeyboard(*keyboard);
    SetCorePointer(*pointer);
    SetPointerLayerDevice(pointer);
    InitInputQueue(keyboard, pointer);
    FUZZ_CHECK(StartInputDevices() == XError::NoError);
    defaultFont = &defaultFontRecord;
    InitRootWindow(*RootWindowTable[0]);
    PlacePointerAtStart(*RootWindowTable[0]);
    FUZZ_CHECK(BuildConnectionSetupBlock(InputFacts()));
    serverReady = true;
}

// The generation's end forgets each screen's installed colormap as the screens go.
void ForgetInstalledColormap(int) {
    installedColormap = 0;
}

void EndFuzzGeneration() {
    serverReady = false;
    if (screenSaverState != SaverState::Off) SetScreenSaverState(SaverState::Off, 0);
    CloseDownExtensions();
    ReleaseAllResources();
    ReleaseImageStripBuffer();
    CloseAllInputDevices();
    ResetGrabState();
    ResetSprite();
    CloseScreens();
    defaultFont = nullptr;
    FreeConnectionSetupBlock();
    ClearAtomTable();
    HeapDelete(serverClient);
    serverClient = nullptr;
    allClients = {};
    clientSlotCount = 0;
    privateClient = nullptr;
    ClearBlockWakeupPairs();
    // The next generation's dispatch would forget the selections first.
    ClearSelections();
    // The first generation leaves the blocks that the layers keep from one generation to
    // the next; every later one must leave exactly those.
    if (settledBlocks < 0) settledBlocks = LiveHeapBlocks();
    FUZZ_CHECK(LiveHeapBlocks() == settledBlocks);
}

void RunFuzzWait(std::uint32_t milliseconds) {
    WaitTime* waitTime = nullptr;
    SocketMask ready{};
    RunBlockHandlers(&waitTime, &ready);
    clock += milliseconds;
    RunWakeupHandlers(0, &ready);
}

void InjectFuzzInput(int type, int detail, int x, int y) {
    if (type == MotionNotify) {
        MovePointerAbsolute(x, y, clock);
    } else {
        WireEvent event{};
        event.u.u.type = static_cast<BYTE>(type);
        event.u.u.detail = static_cast<BYTE>(detail);
        event.u.keyButtonPointer.time = clock;
        EnqueueInputEvent(event);
    }
    DeliverQueuedInput();
}

std::int64_t FuzzLiveBlocks() {
    return LiveHeapBlocks();
}

// ---------------------------------------------------------------- the display layer

bool IsBoxVisibleOnDesktop(WindowRecord&, const Region&) {
    return true;
}

Region* GetDesktopUncoveredRegion(DrawableHeader&, int* covered) {
    if (covered) *covered = 0;
    return nullptr;
}

void InvalidateHostArea(WindowRecord&) {}

void SendExposeEvents(WindowRecord& window, const Region& region, int dx, int dy) {
    const std::span<const Box> boxes = region.Rects();
    if (boxes.empty()) return;
    std::vector<WireEvent> events(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto& expose = events[i].u.expose;
        events[i].u.u.type = Expose;
        expose.window = window.id;
        expose.x = static_cast<CARD16>(boxes[i].x1 - dx);
        expose.y = static_cast<CARD16>(boxes[i].y1 - dy);
        expose.width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
        expose.height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
        expose.count = static_cast<CARD16>(boxes.size() - 1 - i);
    }
    DeliverWindowEvents(window, events, nullptr);
}

/// Backing store restores what it kept; the rest is painted and exposed.
void ExposeWindowRegion(WindowRecord& window, Region* region, Region* other) {
    ScreenRecord& screen = *window.screen;
    Region* exposures = region;
    if (window.backingStorePrivate && region && screen.procs.RestoreBackedAreas) {
        exposures = screen.procs.RestoreBackedAreas(window, region);
    }
    if (other) {
        if (exposures) UnionRegions(other, other, exposures);
        if (exposures && exposures != region) DestroyRegion(exposures);
        exposures = other;
    }
    if (region && RegionHasRects(region)) screen.procs.PaintBackground(window, region, 0);
    if (exposures && (WindowAllEventMasks(window) & ExposureMask)) {
        SendExposeEvents(window, *exposures, window.x, window.y);
    }
    if (exposures && exposures != region && exposures != other) DestroyRegion(exposures);
}

void SendGraphicsExposeEvents(ClientRecord& client, Region* region, std::uint32_t drawableId,
                              int major, int minor) {
    WireEvent event{};
    event.u.u.type = NoExpose;
    event.u.noExposure.drawable = drawableId;
    event.u.noExposure.minorEvent = static_cast<CARD16>(minor);
    event.u.noExposure.majorEvent = static_cast<CARD8>(major);
    if (!region || !RegionHasRects(region)) {
        SendEventsToClient(&client, std::span<WireEvent>(&event, 1), 0, 0, nullptr);
        return;
    }
    const std::span<const Box> boxes = region->Rects();
    std::vector<WireEvent> events(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto& expose = events[i].u.graphicsExposure;
        events[i].u.u.type = GraphicsExpose;
        expose.drawable = drawableId;
        expose.x = static_cast<CARD16>(boxes[i].x1);
        expose.y = static_cast<CARD16>(boxes[i].y1);
        expose.width = static_cast<CARD16>(boxes[i].x2 - boxes[i].x1);
        expose.height = static_cast<CARD16>(boxes[i].y2 - boxes[i].y1);
        expose.minorEvent = static_cast<CARD16>(minor);
        expose.count = static_cast<CARD16>(boxes.size() - 1 - i);
        expose.majorEvent = static_cast<CARD8>(major);
    }
    SendEventsToClient(&client, events, 0, 0, nullptr);
}

// ---------------------------------------------------------------- neighbouring layers

// No font opens natively; the default font is the GCs' only one.
XError StartOpenFont(ClientRecord&, ResourceId, Mask, std::string_view) {
    return XError::Name;
}
void ReleaseFont(void*, ResourceId) {}

void GetHostPointerPosition(int& x, int& y) {
    x = ScreenWidth / 2;
    y = ScreenHeight / 2;
}

// No local window manager.
bool IsManagedTopLevel(const WindowRecord&) {
    return false;
}
bool IsTopLevelWindow(const WindowRecord&) {
    return false;
}
void ProcessWmEvent(const xEvent&) {}
void ShowFrame(const xEvent&) {}
void HideFrame(const xEvent&) {}
void RemoveFrame(ResourceId) {}

std::uint32_t GetMillisecondClock() {
    return clock;
}

WaitTime fuzzWaitTime;
void ShortenWaitTime(WaitTime*& waitTime, std::uint32_t milliseconds) {
    const WaitTime asked{milliseconds / 1000, milliseconds % 1000 * 1000};
    if (waitTime &&
        (waitTime->seconds < asked.seconds ||
         (waitTime->seconds == asked.seconds && waitTime->microseconds <= asked.microseconds))) {
        return;
    }
    fuzzWaitTime = asked;
    waitTime = &fuzzWaitTime;
}
