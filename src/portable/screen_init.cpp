// Generic screen set-up: geometry, visuals, support values and the slots that the
// machine-independent layer fills; the screen pixmap; the scratch buffers.
#include <array>

#include "base/heap.h"
#include "core/host/display.h"
#include "core/screen.h"
#include "portable/clip_validation.h"
#include "portable/screen_init.h"
#include "portable/window_ops.h"

namespace {

// One static set serves all callers, and nothing marks a slot as taken: two users of the same slot
// at one time would overwrite each other's data.
alignas(std::max_align_t)
    std::array<std::array<std::uint8_t, ScratchBufferSize>, ScratchBufferCount> scratchBuffers;

void DoNothingBeforeWait(int, void*, WaitTime**, SocketMask*) {}
void DoNothingAfterWait(int, void*, int, SocketMask*) {}

// Computes pixels * 25.4 / dpi in integers, scaled by ten, with half the divisor added to round to
// nearest: 1024 pixels at 96 dpi give 260576 / 960 = 271. The dpi must not be zero.
int Millimetres(int pixels, int dpi) {
    return (pixels * 254 + dpi * 5) / (dpi * 10);
}

}  // namespace

// A request that is too large for a slot, or names a slot that does not exist, falls through to
// the heap. Callers need not know which they got as long as they release it with
// FreeScratchBuffer.
void* AllocScratchBuffer(std::size_t size, int slot) {
    if (size > ScratchBufferSize || slot < 0 || slot >= ScratchBufferCount) {
        return AllocateMemory(static_cast<std::int64_t>(size));
    }
    return scratchBuffers[static_cast<std::size_t>(slot)].data();
}

void FreeScratchBuffer(void* buffer) {
    // Only the start addresses of the slots are compared, so the pointer must be exactly the one
    // AllocScratchBuffer returned; one into the middle of a slot would be passed to FreeMemory.
    for (auto& scratch : scratchBuffers) {
        if (buffer == scratch.data()) return;
    }
    FreeMemory(buffer);
}

// Runs before CreateScreenPixmap, which needs the parameters left in devicePrivate at the end. The
// slots are assigned unconditionally, so a replacement stored earlier is lost and has to be
// installed after this returns. On false the record is already largely filled in.
bool GenericScreenInit(ScreenRecord& screen, void* frameBuffer, const ScreenGeometry& geometry,
                       int rootDepth, std::span<const DepthRecord> depths, std::uint32_t rootVisual,
                       std::span<const VisualRecord> visuals,
                       const BackingStoreProcedures* backingStore) {
    screen.width = static_cast<std::int16_t>(geometry.width);
    screen.height = static_cast<std::int16_t>(geometry.height);
    screen.widthMm = static_cast<std::int16_t>(Millimetres(geometry.width, geometry.dpiX));
    screen.heightMm = static_cast<std::int16_t>(Millimetres(geometry.height, geometry.dpiY));
    screen.rootDepth = static_cast<std::uint8_t>(rootDepth);
    screen.allowedDepths = depths;
    screen.rootVisual = rootVisual;
    screen.visuals = visuals;
    screen.minInstalledColormaps = 1;
    screen.maxInstalledColormaps = 1;
    screen.backingStoreSupport = 2;  // Always
    screen.saveUnderSupport = 0;     // NotUseful

    ScreenProcedures& procs = screen.procs;
    procs.UpdatePixmapHeader = UpdatePixmapHeader;
    procs.CreateResources = CreateScreenPixmap;
    // With a row width of 0 CreateScreenPixmap leaves the bare frame buffer pointer in
    // devicePrivate. DestroyScreenPixmap would take that for a pixmap, so it is not installed
    // then.
    if (geometry.rowWidth != 0) procs.Close = DestroyScreenPixmap;
    procs.ValidateWindowTree = RecomputeTreeClips;
    procs.ExposeWindow = ExposeWindowRegion;
    procs.ClearArea = ClearWindowArea;
    procs.CreateRegion = CreateRegion;
    procs.InitRegion = InitRegion;
    procs.CopyRegion = CopyRegion;
    procs.DestroyRegion = DestroyRegion;
    procs.FreeRegionData = FreeRegionData;
    procs.IntersectRegions = IntersectRegions;
    procs.UnionRegions = UnionRegions;
    procs.SubtractRegions = SubtractRegions;
    procs.ComplementRegionInBox = ComplementRegionInBox;
    procs.ResetRegionToBox = ResetRegionToBox;
    procs.OffsetRegion = OffsetRegion;
    procs.TestBoxInRegion = TestBoxInRegion;
    procs.FindPointInRegion = FindPointInRegion;
    procs.RegionHasRects = RegionHasRects;
    procs.MakeRegionEmpty = MakeRegionEmpty;
    procs.GetRegionExtents = GetRegionExtents;
    procs.AppendRegionRects = AppendRegionRects;
    procs.NormalizeRegion = NormalizeRegion;
    procs.RegionFromRectangles = RegionFromRectangles;
    procs.SetPointerQuietBox = nullptr;
    procs.PrepareSourceArea = nullptr;
    procs.AfterTreeValidation = nullptr;
    procs.ClipChanged = nullptr;
    procs.BeforeWait = DoNothingBeforeWait;
    procs.AfterWait = DoNothingAfterWait;
    screen.beforeWaitData = nullptr;
    screen.afterWaitData = nullptr;
    procs.SendGraphicsExposures = SendGraphicsExposeEvents;

    if (backingStore) InitBackingStore(screen, *backingStore);
    InstallWindowTreeProcedures(screen);

    // The frame buffer and row width are parked in devicePrivate because the pixmap is made later,
    // through CreateResources, which receives only the screen.
    auto* parameters = HeapNew<ScreenInitParameters>();
    if (!parameters) return false;
    parameters->frameBuffer = frameBuffer;
    parameters->rowWidth = geometry.rowWidth;
    screen.devicePrivate = parameters;
    return true;
}

// devicePrivate changes meaning here: it comes in as ScreenInitParameters and goes out as the
// screen pixmap, or as the frame buffer itself when the row width is 0. A second call without a
// new GenericScreenInit would misread it.
bool CreateScreenPixmap(ScreenRecord& screen) {
    auto* parameters = static_cast<ScreenInitParameters*>(screen.devicePrivate);
    if (!parameters) return false;
    void* frameBuffer = parameters->frameBuffer;
    const int rowWidth = parameters->rowWidth;
    HeapDelete(parameters);
    // Cleared at once so that the failure returns below leave null rather than a pointer to the
    // freed parameters.
    screen.devicePrivate = nullptr;
    if (rowWidth == 0) {
        screen.devicePrivate = frameBuffer;
        return true;
    }
    // Created with no size of its own; UpdatePixmapHeader below gives it the screen's size and
    // stride.
    PixmapRecord* pixmap = screen.procs.CreatePixmap
                               ? screen.procs.CreatePixmap(screen, 0, 0, screen.rootDepth)
                               : nullptr;
    if (!pixmap) return false;
    std::int64_t stride = 0;
    // Both depths take four bytes a pixel, so 1024 pixels make a stride of 4096.
    if (screen.rootDepth == 24 || screen.rootDepth == 32) {
        stride = (std::int64_t{rowWidth} * 4 + 3) & ~std::int64_t{3};
    } else if (const PixmapFormat* format = FindPixmapFormat(screen.rootDepth)) {
        // Whole scanline pad units of the depth's format.
        const std::int64_t pad = format->scanlinePad ? format->scanlinePad : 32;
        // Bits are rounded up to whole pad units and then turned into bytes: 100 pixels of 1 bit
        // with a pad of 32 need 4 units, or 16 bytes.
        const std::int64_t bits = std::int64_t{rowWidth} * format->bitsPerPixel;
        stride = (bits + pad - 1) / pad * (pad / 8);
    }
    // A stride still 0 means that the depth has no known format or the row is empty. The upper
    // limit protects the cast to int, and the header is touched only once both tests pass.
    if (stride <= 0 || stride > INT32_MAX ||
        !screen.procs.UpdatePixmapHeader(pixmap, screen.width, screen.height, screen.rootDepth,
                                         screen.rootDepth, static_cast<int>(stride), frameBuffer)) {
        if (screen.procs.FreePixmap) screen.procs.FreePixmap(pixmap);
        return false;
    }
    screen.devicePrivate = pixmap;
    return true;
}

// The pixel address is accepted to fit the slot but not used.
bool UpdatePixmapHeader(PixmapRecord* pixmap, int width, int height, int depth, int bitsPerPixel,
                        int stride, void*) {
    if (!pixmap) return false;
    pixmap->depth = static_cast<std::uint8_t>(depth);
    pixmap->bitsPerPixel = static_cast<std::uint8_t>(bitsPerPixel);
    pixmap->id = 0;
    pixmap->serialNumber = NextSerialNumber();
    pixmap->x = 0;
    pixmap->y = 0;
    pixmap->width = static_cast<std::uint16_t>(width);
    pixmap->height = static_cast<std::uint16_t>(height);
    // The count is set, not raised, so any other references held to this pixmap would be
    // forgotten.
    pixmap->referenceCount = 1;
    pixmap->stride = static_cast<std::uint32_t>(stride);
    pixmap->deviceData = nullptr;  // the display layer attaches its bitmaps itself
    return true;
}

bool DestroyScreenPixmap(int, ScreenRecord& screen) {
    auto* pixmap = static_cast<PixmapRecord*>(screen.devicePrivate);
    if (!pixmap || !screen.procs.FreePixmap) return true;
    // Cleared before the pixmap is freed, so the screen never points to a released one and a
    // repeated call finds null and returns true.
    screen.devicePrivate = nullptr;
    return screen.procs.FreePixmap(pixmap);
}
