#pragma once
// The X screen: its data, its visuals and depths, and the table of procedures through
// which the core reaches the layers below it. The display layer fills some slots, the
// machine-independent layer the others, and wrappers (pointer, backing store) keep the
// procedure they replace and call it from their own.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/clock.h"
#include "base/heap.h"
#include "base/region.h"
#include "base/socket_mask.h"
#include "core/drawable.h"
#include "core/validation.h"

#include <X11/Xproto.h>

struct ClientRecord;
struct ColormapRecord;
struct CursorRecord;
struct FontRecord;
struct GcRecord;
struct ScreenRecord;
struct WindowRecord;

/// A pixmap format of the screen table: depth, bits per pixel, scanline pad.
struct PixmapFormat {
    std::uint8_t depth = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint8_t scanlinePad = 0;
};

struct VisualRecord {
    std::uint32_t id = 0;
    std::int16_t visualClass = 0;  // StaticGray ... DirectColor
    std::int16_t bitsPerRgbValue = 0;
    std::int16_t colormapEntries = 0;
    std::int16_t planeCount = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::int32_t redOffset = 0;
    std::int32_t greenOffset = 0;
    std::int32_t blueOffset = 0;
};

/// A depth the screen supports and the ids of its visuals (none for a depth without one).
struct DepthRecord {
    std::uint8_t depth = 0;
    std::span<const std::uint32_t> visualIds;
};

/// What every screen shares: image layout, pixmap formats and the screens themselves.
struct ScreenTableRecord {
    std::uint8_t imageByteOrder = 0;
    std::uint8_t bitmapScanlineUnit = 0;
    std::uint8_t bitmapScanlinePad = 0;
    std::uint8_t bitmapBitOrder = 0;  // LSBFirst 0, MSBFirst 1
    int formatCount = 0;
    std::array<PixmapFormat, 8> formats{};
    int screenCount = 0;
    std::array<ScreenRecord*, 3> screens{};

    std::span<const PixmapFormat> Formats() const {
        return {formats.data(), static_cast<std::size_t>(formatCount)};
    }
};
extern ScreenTableRecord screenTable;

/// The bits per pixel of the first pixmap format of a depth; none when no format has it.
const PixmapFormat* FindPixmapFormat(int depth);

/// What the block and wakeup hooks of a screen receive.
using ScreenBlockHook = void (*)(int screenIndex, void* data, WaitTime** waitTime,
                                 SocketMask* readySet);
using ScreenWakeupHook = void (*)(int screenIndex, void* data, int result, SocketMask* readySet);

/// The slots, in their order. The screen's wait data, private slots and scratch pixmap,
/// which stand between some slots, are fields of the ScreenRecord.
struct ScreenProcedures {
    // 1-7: the screen itself.
    bool (*Close)(int index, ScreenRecord& screen) = nullptr;
    void (*QueryBestSize)(int sizeClass, std::uint16_t* width, std::uint16_t* height,
                          ScreenRecord& screen) = nullptr;
    bool (*BlankScreen)(ScreenRecord& screen, int on) = nullptr;  // none: cannot blank
    void (*GetImage)(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
                     std::uint32_t planeMask, std::uint8_t* buffer) = nullptr;
    void (*ReadSpans)(DrawableHeader* drawable, int maxWidth, const xPoint* points,
                      const std::int32_t* widths, int count, std::uint8_t* buffer) = nullptr;
    void (*SetPointerQuietBox)(ScreenRecord& screen, const Box* box) = nullptr;
    void (*PrepareSourceArea)(DrawableHeader* drawable, int x, int y, int width,
                              int height) = nullptr;

    // 8-13: windows.
    bool (*WindowCreated)(WindowRecord& window) = nullptr;
    bool (*WindowDestroyed)(WindowRecord& window) = nullptr;
    bool (*WindowMoved)(WindowRecord& window, int x, int y) = nullptr;
    bool (*WindowAttributesChanged)(WindowRecord& window, std::uint32_t mask) = nullptr;
    bool (*WindowRealized)(WindowRecord& window) = nullptr;
    bool (*WindowUnrealized)(WindowRecord& window) = nullptr;

    // 14-21: clips, exposures and painting.
    int (*ValidateWindowTree)(WindowRecord& parent, WindowRecord* first,
                              ValidationKind kind) = nullptr;
    void (*AfterTreeValidation)(WindowRecord& parent, WindowRecord* first,
                                ValidationKind kind) = nullptr;
    /// Sends Expose for `region` (and paints it); `other` is what backing store restored.
    void (*ExposeWindow)(WindowRecord& window, Region* region, Region* other) = nullptr;
    /// `what` 0 paints the background, 1 the border.
    void (*PaintBackground)(WindowRecord& window, Region* region, int what) = nullptr;
    void (*PaintBorder)(WindowRecord& window, Region* region, int what) = nullptr;
    /// Moves the window's bits from `oldOrigin` (its old inside corner). `oldRegion` is
    /// what to copy, at the old place; it is moved in place by the window's movement and
    /// clipped to the border clip, so that it ends up naming what was copied.
    void (*CopyWindowBits)(WindowRecord& window, xPoint oldOrigin, Region* oldRegion) = nullptr;
    void (*ClearArea)(WindowRecord& window, int x, int y, int width, int height,
                      bool exposures) = nullptr;
    void (*ClipChanged)(WindowRecord& window, int dx, int dy) = nullptr;

    // 22-23: pixmaps.
    PixmapRecord* (*CreatePixmap)(ScreenRecord& screen, int width, int height, int depth) = nullptr;
    bool (*FreePixmap)(PixmapRecord* pixmap) = nullptr;

    // 24-29: backing store.
    void (*SaveObscuredAreas)(WindowRecord& window, Region* region, int dx, int dy) = nullptr;
    /// Answers the part of `exposed` still to expose.
    Region* (*RestoreBackedAreas)(WindowRecord& window, Region* exposed) = nullptr;
    void (*ExposeCopiedAreas)(WindowRecord& source, DrawableHeader* destination, GcRecord* gc,
                              Region* exposed, int sourceX, int sourceY, int destinationX,
                              int destinationY, std::uint32_t plane) = nullptr;
    /// Answers a region to expose from backing store, or none.
    Region* (*ShiftBackingStore)(WindowRecord& window, int dx, int dy, Region* oldClip, int oldX,
                                 int oldY) = nullptr;
    Region* (*ClearBackedArea)(WindowRecord& window, int x, int y, int width, int height,
                               bool exposures) = nullptr;
    void (*SetDrawGuarantee)(WindowRecord& window, GcRecord* gc, int guarantee) = nullptr;

    // 30-31: fonts.
    bool (*PrepareFont)(ScreenRecord& screen, FontRecord* font) = nullptr;
    bool (*UnprepareFont)(ScreenRecord& screen, FontRecord* font) = nullptr;

    // 32-38: the pointer's cursor.
    void (*ConfineCursor)(ScreenRecord& screen, const Box* box) = nullptr;
    void (*CursorHotLimits)(ScreenRecord& screen, CursorRecord* cursor, const Box* hotBox,
                            Box* result) = nullptr;
    bool (*SetCurrentCursor)(ScreenRecord& screen, CursorRecord* cursor, int x, int y) = nullptr;
    bool (*PrepareCursor)(ScreenRecord& screen, CursorRecord* cursor) = nullptr;
    bool (*UnprepareCursor)(ScreenRecord& screen, CursorRecord* cursor) = nullptr;
    void (*RecolorCursor)(ScreenRecord& screen, CursorRecord* cursor, bool displayed) = nullptr;
    bool (*MoveCursorTo)(ScreenRecord& screen, int x, int y, bool generateEvents) = nullptr;

    // 39: GCs.
    bool (*InitGc)(GcRecord& gc) = nullptr;

    // 40-46: colormaps.
    bool (*InitColormap)(ColormapRecord& colormap) = nullptr;
    void (*FreeColormap)(ColormapRecord& colormap) = nullptr;
    void (*InstallColormap)(ColormapRecord& colormap) = nullptr;
    void (*UninstallColormap)(ColormapRecord& colormap) = nullptr;
    /// Writes the ids of the installed colormaps and answers their number.
    int (*ListInstalledColormaps)(ScreenRecord& screen, std::uint32_t* ids) = nullptr;
    void (*StoreColors)(ColormapRecord& colormap, int count, xColorItem* items) = nullptr;
    void (*RoundColor)(const VisualRecord& visual, std::uint16_t* red, std::uint16_t* green,
                       std::uint16_t* blue) = nullptr;

    // 47-66: regions.
    Region* (*CreateRegion)(const Box* box, int sizeHint) = nullptr;
    void (*InitRegion)(Region* region, const Box* box, int sizeHint) = nullptr;
    bool (*CopyRegion)(Region* destination, const Region* source) = nullptr;
    void (*DestroyRegion)(Region* region) = nullptr;
    void (*FreeRegionData)(Region* region) = nullptr;
    bool (*IntersectRegions)(Region* result, const Region* a, const Region* b) = nullptr;
    bool (*UnionRegions)(Region* result, const Region* a, const Region* b) = nullptr;
    bool (*SubtractRegions)(Region* result, const Region* minuend,
                            const Region* subtrahend) = nullptr;
    bool (*ComplementRegionInBox)(Region* result, const Region* region, const Box* box) = nullptr;
    void (*ResetRegionToBox)(Region* region, const Box* box) = nullptr;
    void (*OffsetRegion)(Region* region, int dx, int dy) = nullptr;
    BoxInRegion (*TestBoxInRegion)(const Region* region, const Box* box) = nullptr;
    bool (*FindPointInRegion)(const Region* region, int x, int y, Box* box) = nullptr;
    bool (*RegionHasRects)(const Region* region) = nullptr;
    void (*MakeRegionEmpty)(Region* region) = nullptr;
    Box* (*GetRegionExtents)(Region* region) = nullptr;
    bool (*AppendRegionRects)(Region* destination, const Region* source) = nullptr;
    bool (*NormalizeRegion)(Region* region, bool* overlap) = nullptr;
    /// The display layer's: the region of the set bits of a depth-1 pixmap.
    Region* (*RegionFromBitmap)(PixmapRecord* bitmap) = nullptr;
    Region* (*RegionFromRectangles)(std::span<const xRectangle> rectangles, int ordering) = nullptr;

    // 67-69.
    void (*SendGraphicsExposures)(ClientRecord& client, Region* region, std::uint32_t drawableId,
                                  int major, int minor) = nullptr;
    ScreenBlockHook BeforeWait = nullptr;
    ScreenWakeupHook AfterWait = nullptr;

    // 70-71 (the screen keeps its wait data and private slots in between).
    bool (*CreateResources)(ScreenRecord& screen) = nullptr;  // 70
    bool (*UpdatePixmapHeader)(PixmapRecord* pixmap, int width, int height, int depth,
                               int bitsPerPixel, int stride, void* data) = nullptr;  // 71
    // 72-83: the window-tree operations.
    void (*MarkWindowForValidation)(WindowRecord& window) = nullptr;
    /// Marks the window (when `first` is the window) and the siblings from `first` down that
    /// its border meets; `layer` receives the layer window. True when any was marked.
    bool (*MarkOverlappedSiblings)(WindowRecord& window, WindowRecord* first,
                                   WindowRecord** layer) = nullptr;
    bool (*RecheckSaveUnders)(WindowRecord& window, WindowRecord* first) = nullptr;
    void (*CommitSaveUnderChanges)(WindowRecord& window, WindowRecord* first) = nullptr;
    /// x, y relative to the parent, outside the border.
    void (*RelocateWindow)(WindowRecord& window, int x, int y, WindowRecord* nextSibling,
                           ValidationKind kind) = nullptr;
    void (*MoveAndResizeWindow)(WindowRecord& window, int x, int y, unsigned width, unsigned height,
                                WindowRecord* nextSibling) = nullptr;
    WindowRecord* (*LayerWindowOf)(WindowRecord& window) = nullptr;
    void (*DeliverValidationExposures)(WindowRecord& window) = nullptr;
    void (*WindowReparented)(WindowRecord& window, WindowRecord* oldParent) = nullptr;
    void (*ApplyWindowShape)(WindowRecord& window) = nullptr;
    void (*ResizeWindowBorder)(WindowRecord& window, unsigned width) = nullptr;
    void (*ClearUnrealizedClips)(WindowRecord& child, WindowRecord& window,
                                 bool fromConfigure) = nullptr;
};

struct ScreenRecord {
    std::int32_t index = 0;
    std::uint32_t id = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::int16_t widthMm = 0;
    std::int16_t heightMm = 0;
    std::uint8_t rootDepth = 0;
    /// The display layer's static tables, kept without copying.
    std::span<const DepthRecord> allowedDepths;
    std::uint32_t rootVisual = 0;
    std::uint32_t defaultColormap = 0;
    std::int16_t minInstalledColormaps = 0;
    std::int16_t maxInstalledColormaps = 0;
    std::uint8_t backingStoreSupport = 0;
    /// NotUseful 0, WhenMapped 1, Always 2, or EmulatedSaveUnders.
    std::uint8_t saveUnderSupport = 0;
    std::uint32_t whitePixel = 0;
    std::uint32_t blackPixel = 0;
    std::uint32_t freeScratchGcBits = 0;
    std::array<GcRecord*, 9> scratchGcs{};
    PixmapRecord* defaultStipple = nullptr;
    void* screenPrivate = nullptr;
    std::span<const VisualRecord> visuals;
    /// Window and GC private registries: one byte size per slot, and the total size of a
    /// record with its private areas.
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> windowPrivateSizes;
    std::uint32_t totalWindowSize = 0;
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> gcPrivateSizes;
    std::uint32_t totalGcSize = 0;
    /// The device-private word: the generic set-up's parameters, then the screen pixmap.
    void* devicePrivate = nullptr;

    ScreenProcedures procs;
    void* beforeWaitData = nullptr;
    void* afterWaitData = nullptr;
    std::vector<void*, HeapAllocator<void*>> privates;
    PixmapRecord* scratchPixmap = nullptr;

    const VisualRecord* FindVisual(std::uint32_t visualId) const {
        for (const VisualRecord& visual : visuals) {
            if (visual.id == visualId) return &visual;
        }
        return nullptr;
    }
};

/// The save-under support value by which the core emulates save-unders with backing store.
constexpr std::uint8_t EmulatedSaveUnders = 0x40;
