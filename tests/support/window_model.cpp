// The window tests' screen and the neighbouring areas that those tests do not cover.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/clock.h"
#include "base/heap.h"
#include "core/client.h"
#include "core/cursor.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/host/display.h"
#include "core/input/focus.h"
#include "core/input/input_peers.h"
#include "core/resources.h"
#include "core/window_map.h"
#include "core/window_peers.h"
#include "portable/screen_init.h"
#include "support/host_graphics.h"
#include "support/window_model.h"

WindowModel* WindowModel::current = nullptr;

bool SameRegion(const Region& a, const Region& b) {
    return RegionWithin(a, b) && RegionWithin(b, a);
}

bool RegionWithin(const Region& part, const Region& whole) {
    Region rest{EmptyBox, &EmptyRegionData};
    SubtractRegions(&rest, &part, &whole);
    const bool within = !RegionHasRects(&rest);
    FreeRegionData(&rest);
    return within;
}

namespace {

constexpr std::array<std::uint32_t, 1> visualIds{WindowModel::VisualId};
constexpr std::array<DepthRecord, 2> depths{DepthRecord{1, {}}, DepthRecord{8, visualIds}};
const std::array<VisualRecord, 1> visuals{VisualRecord{WindowModel::VisualId, 3, 8, 256, 8}};

void Accumulate(std::map<ResourceId, OwnedRegion>& into, ResourceId id, const Region* region) {
    if (!region) return;
    OwnedRegion& target = into[id];
    UnionRegions(target.get(), target.get(), region);
}

PixmapRecord* ModelCreatePixmap(ScreenRecord& screen, int width, int height, int depth) {
    auto* pixmap = HeapNew<PixmapRecord>();
    if (!pixmap) return nullptr;
    pixmap->kind = DrawableKind::Pixmap;
    pixmap->depth = static_cast<std::uint8_t>(depth);
    pixmap->bitsPerPixel = static_cast<std::uint8_t>(depth == 1 ? 1 : 8);
    pixmap->width = static_cast<std::uint16_t>(width);
    pixmap->height = static_cast<std::uint16_t>(height);
    pixmap->screen = &screen;
    pixmap->referenceCount = 1;
    pixmap->serialNumber = NextSerialNumber();
    return pixmap;
}

bool ModelFreePixmap(PixmapRecord* pixmap) {
    if (--pixmap->referenceCount <= 0) HeapDelete(pixmap);
    return true;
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

void Paint(WindowRecord& window, Region* region, int what) {
    if (what == 1) Accumulate(WindowModel::current->borderPainted, window.id, region);
}

/// Moves the region in place by the window's movement and clips it to the border clip,
/// as the display layer's copy does.
void ModelCopyWindowBits(WindowRecord& window, xPoint oldOrigin, Region* region) {
    ++WindowModel::current->copies;
    OffsetRegion(region, window.x - oldOrigin.x, window.y - oldOrigin.y);
    IntersectRegions(region, region, &window.borderClip);
}

/// The display layer's GC: no procedures, so the core's GC code runs and nothing draws.
}  // namespace
std::vector<std::uint8_t> modelText16;
namespace {

/// Keeps the characters of the last 16-bit text, which the cursor tests look at.
int ModelPolyText16(DrawableHeader&, GcRecord&, int x, int, int count,
                    const std::uint8_t* characters) {
    modelText16.assign(characters, characters + 2 * count);
    return x;
}

bool ModelInitGc(GcRecord& gc) {
    static GcProcedures procedures;
    static GcDrawingProcedures drawing;
    drawing.PolyText16 = ModelPolyText16;
    gc.procs = &procedures;
    gc.ops = &drawing;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the display layer

bool IsBoxVisibleOnDesktop(WindowRecord&, const Region&) {
    return !WindowModel::current || !WindowModel::current->desktopCovers;
}
void InvalidateHostArea(WindowRecord& window) {
    WindowModel::current->invalidated.push_back(window.id);
}
void ExposeWindowRegion(WindowRecord& window, Region* region, Region* other) {
    // As the display layer does: backing store restores what it kept first.
    Region* exposures = region;
    if (window.backingStorePrivate && region && window.screen->procs.RestoreBackedAreas)
        exposures = window.screen->procs.RestoreBackedAreas(window, region);
    Accumulate(WindowModel::current->exposed, window.id, exposures);
    Accumulate(WindowModel::current->exposed, window.id, other);
    if (exposures != region) DestroyRegion(exposures);
}
void SendGraphicsExposeEvents(ClientRecord&, Region*, std::uint32_t, int, int) {}
void SendExposeEvents(WindowRecord& window, const Region& region, int dx, int dy) {
    OwnedRegion onScreen;
    CopyRegion(onScreen.get(), &region);
    OffsetRegion(onScreen.get(), window.x - dx, window.y - dy);
    Accumulate(WindowModel::current->exposed, window.id, onScreen.get());
}
Region* GetDesktopUncoveredRegion(DrawableHeader& drawable, int* covered) {
    // Another program's window over the whole screen, or nothing over it.
    static Region nothing{EmptyBox, &EmptyRegionData};
    WindowModel* model = WindowModel::current;
    const bool covers = model && (model->desktopCovers || model->desktopUncovered);
    if (covered) *covered = covers ? 1 : 0;
    if (!covers || !drawable.IsWindow()) return nullptr;
    return model->desktopUncovered ? model->desktopUncovered : &nothing;
}

// ---------------------------------------------------------------- neighbouring areas

// Cursors are the core's own; what they ask of the font, GC and sprite areas.
FontRecord* modelFont = nullptr;
int modelFontReleases = 0;
XError StartOpenFont(ClientRecord&, ResourceId fid, std::uint32_t, std::string_view) {
    if (!modelFont) return XError::Name;
    return AddResource(fid, FontResourceType, modelFont) ? XError::NoError : XError::Alloc;
}
void ReleaseFont(void*, ResourceId) {
    // A reference that a GC took through HoldFont comes back balanced; only the others
    // count.
    if (hostFontHolds > 0) {
        --hostFontHolds;
    } else {
        ++modelFontReleases;
    }
}
// The host pointer starts at the root's corner.
void GetHostPointerPosition(int& x, int& y) {
    x = y = 0;
}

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

// ---------------------------------------------------------------- the model

WindowModel::WindowModel() {
    current = this;
    globalSerialNumber = 0;
    screenSaverState = SaverState::Off;
    ResetScreenSaverSettings();
    ResetEventState();
    allClients[0] = &server.record();
    allClients[1] = &client.record();
    allClients[2] = &other.record();
    serverClient = &server.record();
    clientSlotCount = 3;
    RegisterWindowResourceTypes();
    RegisterCursorResourceType();
    SetUpClientResourceTable(server.record());
    SetUpClientResourceTable(client.record());
    SetUpClientResourceTable(other.record());

    screenTable = ScreenTableRecord{};
    screenTable.bitmapBitOrder = 0;
    screenTable.formatCount = 2;
    screenTable.formats[0] = {1, 1, 32};
    screenTable.formats[1] = {8, 8, 32};
    screenTable.screenCount = 1;
    screenTable.screens[0] = &screen;

    screen.index = 0;
    screen.defaultColormap = 0x40;
    screen.whitePixel = 1;
    screen.blackPixel = 0;
    GenericScreenInit(screen, nullptr, {Width, Height, 75, 75, 0}, 8, depths, VisualId, visuals,
                      nullptr);
    screen.procs.CreatePixmap = ModelCreatePixmap;
    screen.procs.FreePixmap = ModelFreePixmap;
    screen.procs.InitGc = ModelInitGc;
    screen.procs.WindowCreated = Succeed;
    screen.procs.WindowDestroyed = Succeed;
    screen.procs.WindowRealized = Succeed;
    screen.procs.WindowUnrealized = Succeed;
    screen.procs.WindowMoved = Moved;
    screen.procs.WindowAttributesChanged = AttributesChanged;
    screen.procs.PaintBackground = Paint;
    screen.procs.PaintBorder = Paint;
    screen.procs.CopyWindowBits = ModelCopyWindowBits;
    CreateScreenPixmap(screen);

    const Box whole{0, 0, Width, Height};
    ResetRegionToBox(&visibleRootRegion, &whole);
    CreateRootWindow(screen);
    root = RootWindowTable[0];
    InitRootWindow(*root);
    PlacePointerAtStart(*root);
    ClearRecords();
}

WindowModel::~WindowModel() {
    ReleaseAllResources();
    ResetSprite();
    allClients = {};
    serverClient = nullptr;
    RootWindowTable = {};
    screenTable = ScreenTableRecord{};
    current = nullptr;
}

void WindowModel::ClearRecords() {
    exposed.clear();
    borderPainted.clear();
    copies = 0;
    invalidated.clear();
    server.TakeOutput();
    client.TakeOutput();
    other.TakeOutput();
}

std::vector<WireEvent> WindowModel::EventsOf(TestClient& client) {
    const auto bytes = client.TakeOutput();
    std::vector<WireEvent> events(bytes.size() / 32);
    if (!events.empty()) std::memcpy(events.data(), bytes.data(), events.size() * 32);
    return events;
}

// The clock, which the server time asks about.
std::uint32_t modelClock = 1000;
std::uint32_t GetMillisecondClock() {
    return modelClock;
}

// The wait that the block handlers ask for, kept as the wait loop keeps it.
WaitTime modelWaitTime;
void ShortenWaitTime(WaitTime*& waitTime, std::uint32_t milliseconds) {
    const WaitTime asked{milliseconds / 1000, milliseconds % 1000 * 1000};
    if (waitTime &&
        (waitTime->seconds < asked.seconds ||
         (waitTime->seconds == asked.seconds && waitTime->microseconds <= asked.microseconds))) {
        return;
    }
    modelWaitTime = asked;
    waitTime = &modelWaitTime;
}
