// Backing store's screen wrappers and the saving and restoring of obscured areas.

#include <algorithm>
#include <array>
#include <new>
#include <type_traits>
#include <vector>

#include "base/heap.h"
#include "base/settings.h"
#include "core/drawable.h"
#include "core/gc.h"
#include "core/host/display.h"
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window.h"
#include "portable/backing_store.h"
#include "portable/screen_init.h"

#include <X11/X.h>

namespace {

/// Per screen, in its private slot: the six wrapped procedures and the display layer's
/// table. Only the wrapped slots of `kept` are used.
struct BackingStorePrivate {
    ScreenProcedures kept;
    BackingStoreProcedures procedures;
};

int reservedGeneration = -1;
int screenPrivateIndex = -1;
int gcPrivateIndex = -1;
/// Each screen's private, so that a new generation's set-up frees the last one's: no
/// part of the server calls a screen's Close.
std::array<BackingStorePrivate*, MaxScreens> lastPrivates{};

BackingStorePrivate* PrivateOf(const ScreenRecord& screen) {
    if (screenPrivateIndex < 0 ||
        static_cast<std::size_t>(screenPrivateIndex) >= screen.privates.size())
        return nullptr;
    return static_cast<BackingStorePrivate*>(
        screen.privates[static_cast<std::size_t>(screenPrivateIndex)]);
}

/// Runs a callable when it goes.
template <class Action>
struct AtScopeEnd {
    Action action;
    ~AtScopeEnd() { action(); }
};
template <class Action>
AtScopeEnd(Action) -> AtScopeEnd<Action>;

/// Puts the kept procedure of a wrapped slot back, calls it, keeps what the slot then
/// holds and reinstalls the wrapper. An empty slot answers success.
template <auto Slot, class... Args>
auto CallKept(ScreenRecord& screen, Args&&... args) {
    BackingStorePrivate& state = *PrivateOf(screen);
    auto& slot = screen.procs.*Slot;
    const auto self = slot;
    slot = state.kept.*Slot;
    const AtScopeEnd rewrap{[&] {
        state.kept.*Slot = slot;
        slot = self;
    }};
    using Result = decltype(slot(std::forward<Args>(args)...));
    if (!slot) {
        if constexpr (std::is_same_v<Result, bool>)
            return true;
        else
            return Result();
    }
    return slot(std::forward<Args>(args)...);
}

std::int16_t Clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

Box BoxAt(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return Box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
}

bool IsEmptyBox(const Box& box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

/// The window's obscured part, window-relative and within its shapes.
void ComputeObscuredPart(WindowRecord& window, Region* into) {
    const Box onScreen = BoxAt(window.x, window.y, window.width, window.height);
    ResetRegionToBox(into, &onScreen);
    SubtractRegions(into, into, &window.clipList);
    OffsetRegion(into, -window.x, -window.y);
    if (const Region* shape = WindowBoundingShape(window)) IntersectRegions(into, into, shape);
    if (const Region* shape = WindowClipShape(window)) IntersectRegions(into, into, shape);
}

void ReleaseKeptBackground(ScreenRecord& screen, WindowBackingRecord& record) {
    if (record.backgroundState == BackgroundState::Pixmap && record.background.pixmap &&
        screen.procs.FreePixmap) {
        screen.procs.FreePixmap(record.background.pixmap);
    }
    record.backgroundState = BackgroundState::Unpainted;
    record.background = WindowPaint{};
}

bool SameBackground(const WindowRecord& window, const WindowBackingRecord& record) {
    if (window.state.backgroundState != record.backgroundState) return false;
    switch (record.backgroundState) {
    case BackgroundState::Pixel:
        return window.background.pixel == record.background.pixel;
    case BackgroundState::Pixmap:
        return window.background.pixmap == record.background.pixmap;
    default:
        return true;
    }
}

void SwapBackgrounds(WindowRecord& window, WindowBackingRecord& record) {
    const BackgroundState state = window.state.backgroundState;
    window.state.backgroundState = record.backgroundState;
    record.backgroundState = state;
    std::swap(window.background, record.background);
}

void DestroyBackingPixmap(WindowRecord& window, WindowBackingRecord& record) {
    if (record.pixmap && window.screen->procs.FreePixmap)
        window.screen->procs.FreePixmap(record.pixmap);
    record.pixmap = nullptr;
    record.x = record.y = 0;
    ReleaseKeptBackground(*window.screen, record);
    record.status = BackingStatus::NoPixmap;
    window.serialNumber = NextSerialNumber();  // GCs revalidate against the lost clip
}

void UseVirtualBackground(WindowRecord& window, WindowBackingRecord& record) {
    ReleaseKeptBackground(*window.screen, record);
    record.backgroundState = window.state.backgroundState;
    record.background = window.background;
    if (record.backgroundState == BackgroundState::Pixmap && record.background.pixmap)
        ++record.background.pixmap->referenceCount;
    if (record.status != BackingStatus::VirtualDirty) record.status = BackingStatus::Virtual;
    // A background taken from the parent cannot be stood for by a value.
    if (record.backgroundState == BackgroundState::FromParent) CreateBackingPixmap(window, nullptr);
}

/// Copies one whole drawable into another at (x, y) with a scratch GC.
void CopyWhole(ScreenRecord& screen, DrawableHeader& from, DrawableHeader& to, int x, int y) {
    GcRecord* gc = BorrowScratchGc(to.depth, screen);
    if (!gc) return;
    PrepareGcForDrawable(to, *gc);
    if (gc->ops && gc->ops->CopyArea) {
        if (Region* none = gc->ops->CopyArea(from, to, *gc, 0, 0, from.width, from.height, x, y)) {
            DestroyRegion(none);
        }
    }
    ReleaseScratchGc(gc);
}

/// Fits the pixmap to the saved region's extents. With `keep` the old contents move into
/// the new pixmap, shifted by (dx, dy); without it a pixmap of another size is given up.
void ResizeBackingPixmap(WindowRecord& window, WindowBackingRecord& record, int dx, int dy,
                         bool keep) {
    if (!record.pixmap) return;
    ScreenRecord& screen = *window.screen;
    const Box extents = *GetRegionExtents(&record.saved);
    if (IsEmptyBox(extents)) {
        DestroyBackingPixmap(window, record);
        return;
    }
    const int width = extents.x2 - extents.x1;
    const int height = extents.y2 - extents.y1;
    PixmapRecord* old = record.pixmap;
    PixmapRecord* next = old;
    if (width != old->width || height != old->height) {
        next = keep && screen.procs.CreatePixmap
                   ? screen.procs.CreatePixmap(screen, width, height, window.depth)
                   : nullptr;
        if (!next) record.status = keep ? BackingStatus::AllocationFailed : BackingStatus::NoPixmap;
    }
    if (!next) {
        record.x = record.y = 0;
    } else {
        const int oldX = record.x;
        const int oldY = record.y;
        record.x = extents.x1;
        record.y = extents.y1;
        if (keep && (next != old || oldX != record.x || oldY != record.y || dx || dy))
            CopyWhole(screen, *old, *next, oldX - record.x + dx, oldY - record.y + dy);
    }
    window.serialNumber = NextSerialNumber();
    if (next != old) {
        if (screen.procs.FreePixmap) screen.procs.FreePixmap(old);
        record.pixmap = next;
    }
}

/// Where a ParentRelative background really comes from, and its tile origin in the
/// window's coordinates.
struct EffectiveBackground {
    BackgroundState state;
    WindowPaint paint;
    int originX;
    int originY;
};

EffectiveBackground FindEffectiveBackground(const WindowRecord& window) {
    const WindowRecord* owner = &window;
    int x = 0;
    int y = 0;
    while (owner->state.backgroundState == BackgroundState::FromParent && owner->parent) {
        x -= owner->originX;
        y -= owner->originY;
        owner = owner->parent;
    }
    return EffectiveBackground{owner->state.backgroundState, owner->background, x, y};
}

/// The rectangles of a region's boxes moved by (dx, dy).
std::vector<xRectangle, HeapAllocator<xRectangle>> RectanglesOf(const Region& region, int dx,
                                                                int dy) {
    std::vector<xRectangle, HeapAllocator<xRectangle>> rectangles;
    try {
        rectangles.reserve(static_cast<std::size_t>(region.RectCount()));
    } catch (const std::bad_alloc&) {
        return rectangles;
    }
    for (const Box& box : region.Rects()) {
        rectangles.push_back(xRectangle{Clamp16(box.x1 + dx), Clamp16(box.y1 + dy),
                                        static_cast<CARD16>(box.x2 - box.x1),
                                        static_cast<CARD16>(box.y2 - box.y1)});
    }
    return rectangles;
}

/// Paints the boxes of `region`, moved by (dx, dy), with a pixel or a tile whose origin
/// is (originX, originY), through a prepared-for-nothing GC.
void PaintBoxes(GcRecord& gc, DrawableHeader& drawable, const Region& region, int dx, int dy,
                BackgroundState state, const WindowPaint& paint, int originX, int originY) {
    const auto rectangles = RectanglesOf(region, dx, dy);
    if (rectangles.empty()) return;
    if (state == BackgroundState::Pixel) {
        const std::array<std::uintptr_t, 2> values{paint.pixel, FillSolid};
        ChangeGcAttributes(gc, GcForegroundBit | GcFillStyleBit, values);
    } else {
        const std::array<std::uintptr_t, 4> values{reinterpret_cast<std::uintptr_t>(paint.pixmap),
                                                   FillTiled, static_cast<std::uint16_t>(originX),
                                                   static_cast<std::uint16_t>(originY)};
        ChangeGcAttributes(
            gc, GcTileBit | GcFillStyleBit | GcTileStippleXOriginBit | GcTileStippleYOriginBit,
            values);
    }
    if ((gc.serialNumber & ~GcChangedSerialBit) != drawable.serialNumber ||
        (gc.serialNumber & GcChangedSerialBit)) {
        PrepareGcForDrawable(drawable, gc);
    }
    GcPolyFillRectangle(gc, drawable, rectangles);
}

/// Paints a kept background into a drawable through the caller's GC: what a virtual store
/// stands for. The GC wrappers must not mirror it, since it is not the client's drawing.
void FillVirtualBackground(DrawableHeader& drawable, GcRecord& gc, const Region& region, int dx,
                           int dy, BackgroundState state, const WindowPaint& paint,
                           std::uint32_t planeMask) {
    if (state != BackgroundState::Pixel && state != BackgroundState::Pixmap) return;
    if (gc.planeMask != planeMask) {
        const std::array<std::uintptr_t, 1> values{planeMask};
        ChangeGcAttributes(gc, GcPlaneMaskBit, values);
    }
    WindowRecord* window = WindowOf(&drawable);
    const bool backed =
        window && window->backingStorePrivate && drawable.screen->procs.SetDrawGuarantee;
    if (backed) drawable.screen->procs.SetDrawGuarantee(*window, &gc, 1);
    PaintBoxes(gc, drawable, region, dx, dy, state, paint, dx, dy);
    if (backed) drawable.screen->procs.SetDrawGuarantee(*window, &gc, 0);
}

void StartWindowBackingStore(WindowRecord& window) {
    if (window.screen->backingStoreSupport == NotUseful) return;
    if (!window.backingStorePrivate) {
        auto* record = HeapNew<WindowBackingRecord>();
        if (!record) return;
        record->viewable = window.state.viewable;
        window.backingStorePrivate = record;
    }
    WindowBackingRecord& record = *BackingRecordOf(window);
    const bool needed =
        window.state.backingStore == BackingStoreMode::Permanent ||
        (window.state.backingStore == BackingStoreMode::WhileMapped && window.state.viewable);
    if (record.status == BackingStatus::NoPixmap && needed) {
        ComputeObscuredPart(window, &record.saved);
        if (window.state.viewable) record.status = BackingStatus::VirtualDirty;
        UseVirtualBackground(window, record);
        // Nothing of it is kept yet: the client is told to draw it.
        if (RegionHasRects(&record.saved)) SendExposeEvents(window, record.saved, 0, 0);
    } else if (!window.state.viewable && record.status != BackingStatus::NoPixmap) {
        MakeRegionEmpty(&record.saved);
        DestroyBackingPixmap(window, record);
    }
}

void StopWindowBackingStore(WindowRecord& window) {
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record) return;
    DestroyBackingPixmap(window, *record);
    FreeRegionData(&record->saved);
    HeapDelete(record);
    window.backingStorePrivate = nullptr;
}

// ---------------------------------------------------------------- reading

/// Limits a region (screen coordinates) to the area and to what the window shows within
/// the top window, had nothing outside it covered the window: less the siblings above it
/// on the way up to the top, and less its children when `lessChildren`.
void LimitToShown(Region* region, WindowRecord& top, WindowRecord& window, const Box& areaBox,
                  bool lessChildren) {
    Region areaRegion{areaBox, nullptr};
    IntersectRegions(region, region, &areaRegion);
    for (WindowRecord* child = lessChildren ? window.firstChild : nullptr; child;
         child = child->nextSibling) {
        if (child->state.viewable) SubtractRegions(region, region, &child->borderSize);
    }
    for (WindowRecord* w = &window; w != &top && w->parent; w = w->parent) {
        for (WindowRecord* above = w->prevSibling; above; above = above->prevSibling) {
            if (above->state.viewable) SubtractRegions(region, region, &above->borderSize);
        }
    }
}

/// One window of the subtree: its border (of a descendant) and its kept parts fill an
/// assembled area.
void AddKeptParts(WindowRecord& top, WindowRecord& window, GcRecord& gc, PixmapRecord& area,
                  const Box& areaBox) {
    if (window.depth != top.depth) return;
    const int toAreaX = window.x - areaBox.x1;
    const int toAreaY = window.y - areaBox.y1;
    if (&window != &top && window.HasBorder()) {
        // A border is always known: painted wherever the window shows it.
        ScopedRegion border;
        SubtractRegions(&border, &window.borderSize, &window.winSize);
        LimitToShown(&border.region, top, window, areaBox, false);
        if (RegionHasRects(&border)) {
            PaintBoxes(
                gc, area, border.region, -areaBox.x1, -areaBox.y1,
                window.state.borderIsPixel ? BackgroundState::Pixel : BackgroundState::Pixmap,
                window.border, toAreaX, toAreaY);
        }
    }
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record || !RegionHasRects(&record->saved)) return;
    const bool contents = record->status == BackingStatus::Contents && record->pixmap;
    const bool virtualStore =
        record->status == BackingStatus::Virtual || record->status == BackingStatus::VirtualDirty;
    if (!contents && !virtualStore) return;

    ScopedRegion part;
    CopyRegion(&part, &record->saved);
    OffsetRegion(&part, window.x, window.y);
    IntersectRegions(&part, &part, &window.winSize);
    LimitToShown(&part.region, top, window, areaBox, true);
    if (!RegionHasRects(&part)) return;

    if (contents) {
        if (!gc.ops || !gc.ops->CopyArea) return;
        const int fromX = window.x + record->x;
        const int fromY = window.y + record->y;
        for (const Box& box : part.region.Rects()) {
            Region* none = gc.ops->CopyArea(*record->pixmap, area, gc, box.x1 - fromX,
                                            box.y1 - fromY, box.x2 - box.x1, box.y2 - box.y1,
                                            box.x1 - areaBox.x1, box.y1 - areaBox.y1);
            if (none) DestroyRegion(none);
        }
        return;
    }
    PaintBoxes(gc, area, part.region, -areaBox.x1, -areaBox.y1, record->backgroundState,
               record->background, toAreaX, toAreaY);
}

/// A pixmap holding the window's area as it would show with its kept parts in place;
/// none when nothing kept meets the area, or when the pixmap or GC cannot be had.
PixmapRecord* AssembleWindowArea(WindowRecord& window, const Box& area) {
    ScreenRecord& screen = *window.screen;
    bool anyKept = false;
    for (WindowRecord* w = &window; w && !anyKept;) {
        WindowBackingRecord* record = BackingRecordOf(*w);
        if (record && RegionHasRects(&record->saved)) {
            const Box kept = *GetRegionExtents(&record->saved);
            const Box onScreen{Clamp16(kept.x1 + w->x), Clamp16(kept.y1 + w->y),
                               Clamp16(kept.x2 + w->x), Clamp16(kept.y2 + w->y)};
            anyKept = onScreen.x1 < area.x2 && area.x1 < onScreen.x2 && onScreen.y1 < area.y2 &&
                      area.y1 < onScreen.y2;
        }
        w = NextInSubtree(*w, window, w == &window || w->state.viewable);
    }
    if (!anyKept || !screen.procs.CreatePixmap) return nullptr;

    const int width = area.x2 - area.x1;
    const int height = area.y2 - area.y1;
    PixmapRecord* pixmap = screen.procs.CreatePixmap(screen, width, height, window.depth);
    if (!pixmap) return nullptr;
    GcRecord* gc = BorrowScratchGc(window.depth, screen);
    if (!gc) {
        if (screen.procs.FreePixmap) screen.procs.FreePixmap(pixmap);
        return nullptr;
    }
    // First what the screen shows, children included, then each kept part over it,
    // parents before children. The display layer's save reads the screen as a whole.
    const BackingStorePrivate* state = PrivateOf(screen);
    PrepareGcForDrawable(*pixmap, *gc);
    if (state && state->procedures.SaveAreas) {
        const Box whole = BoxAt(0, 0, width, height);
        Region all{whole, nullptr};
        state->procedures.SaveAreas(pixmap, &all, area.x1, area.y1, window);
    } else if (gc->ops && gc->ops->CopyArea) {
        const std::array<std::uintptr_t, 1> inferiors{IncludeInferiors};
        ChangeGcAttributes(*gc, GcSubwindowModeBit, inferiors);
        PrepareGcForDrawable(*pixmap, *gc);
        Region* none = gc->ops->CopyArea(window, *pixmap, *gc, area.x1 - window.x,
                                         area.y1 - window.y, width, height, 0, 0);
        if (none) DestroyRegion(none);
    }
    for (WindowRecord* w = &window; w;) {
        const bool shown = w == &window || w->state.viewable;
        if (shown) AddKeptParts(window, *w, *gc, *pixmap, area);
        w = NextInSubtree(*w, window, shown);
    }
    ReleaseScratchGc(gc);
    return pixmap;
}

void BackingGetImage(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
                     std::uint32_t planeMask, std::uint8_t* destination) {
    ScreenRecord& screen = *drawable->screen;
    WindowRecord* window = WindowOf(drawable);
    PixmapRecord* assembled = nullptr;
    if (window && window->state.visibility != Visibility::Unobscured && width > 0 && height > 0)
        assembled = AssembleWindowArea(*window, BoxAt(std::int64_t{window->x} + x,
                                                      std::int64_t{window->y} + y, width, height));
    if (!assembled) {
        CallKept<&ScreenProcedures::GetImage>(screen, drawable, x, y, width, height, format,
                                              planeMask, destination);
        return;
    }
    CallKept<&ScreenProcedures::GetImage>(screen, static_cast<DrawableHeader*>(assembled), 0, 0,
                                          width, height, format, planeMask, destination);
    if (screen.procs.FreePixmap) screen.procs.FreePixmap(assembled);
}

void BackingGetSpans(DrawableHeader* drawable, int maxWidth, const xPoint* points,
                     const std::int32_t* widths, int count, std::uint8_t* destination) {
    ScreenRecord& screen = *drawable->screen;
    WindowRecord* window = WindowOf(drawable);
    PixmapRecord* assembled = nullptr;
    Box bounds{0, 0, 0, 0};
    if (window && BackingRecordOf(*window) && count > 0) {
        // The points come drawable-relative; the bounding box goes on the screen.
        std::int64_t x1 = INT32_MAX, y1 = INT32_MAX, x2 = INT32_MIN, y2 = INT32_MIN;
        for (int i = 0; i < count; ++i) {
            x1 = std::min<std::int64_t>(x1, points[i].x);
            y1 = std::min<std::int64_t>(y1, points[i].y);
            x2 = std::max<std::int64_t>(x2, std::int64_t{points[i].x} + widths[i]);
            y2 = std::max<std::int64_t>(y2, std::int64_t{points[i].y} + 1);
        }
        const Box inWindow = BoxAt(x1, y1, x2 - x1, y2 - y1);
        if (!IsEmptyBox(inWindow) &&
            TestBoxInRegion(&BackingRecordOf(*window)->saved, &inWindow) != BoxOutside) {
            bounds = BoxAt(x1 + window->x, y1 + window->y, x2 - x1, y2 - y1);
            assembled = AssembleWindowArea(*window, bounds);
        }
    }
    if (!assembled) {
        CallKept<&ScreenProcedures::ReadSpans>(screen, drawable, maxWidth, points, widths, count,
                                               destination);
        return;
    }
    // The spans are read from the assembled area, whose (0, 0) lies at the bounds' corner.
    std::vector<xPoint, HeapAllocator<xPoint>> moved;
    try {
        moved.assign(points, points + count);
    } catch (const std::bad_alloc&) {
        if (screen.procs.FreePixmap) screen.procs.FreePixmap(assembled);
        return;
    }
    const int dx = bounds.x1 - window->x;
    const int dy = bounds.y1 - window->y;
    for (xPoint& point : moved) {
        point.x = Clamp16(point.x - dx);
        point.y = Clamp16(point.y - dy);
    }
    CallKept<&ScreenProcedures::ReadSpans>(screen, static_cast<DrawableHeader*>(assembled),
                                           maxWidth, moved.data(), widths, count, destination);
    if (screen.procs.FreePixmap) screen.procs.FreePixmap(assembled);
}

// ---------------------------------------------------------------- the wrappers

bool BackingWindowAttributesChanged(WindowRecord& window, std::uint32_t mask) {
    const bool done =
        CallKept<&ScreenProcedures::WindowAttributesChanged>(*window.screen, window, mask);
    if (done && (mask & BackingStoreBit)) {
        if (window.state.backingStore != BackingStoreMode::Never || window.state.serverSaveUnder)
            StartWindowBackingStore(window);
        else
            StopWindowBackingStore(window);
    }
    return done;
}

bool BackingWindowDestroyed(WindowRecord& window) {
    const bool done = CallKept<&ScreenProcedures::WindowDestroyed>(*window.screen, window);
    StopWindowBackingStore(window);
    return done;
}

bool BackingInitGc(GcRecord& gc) {
    const bool done = CallKept<&ScreenProcedures::InitGc>(*gc.screen, gc);
    if (done) WrapGcLightly(gc);
    return done;
}

bool BackingCloseScreen(int index, ScreenRecord& screen) {
    BackingStorePrivate* state = PrivateOf(screen);
    screen.procs.GetImage = state->kept.GetImage;
    screen.procs.ReadSpans = state->kept.ReadSpans;
    screen.procs.WindowAttributesChanged = state->kept.WindowAttributesChanged;
    screen.procs.InitGc = state->kept.InitGc;
    screen.procs.WindowDestroyed = state->kept.WindowDestroyed;
    screen.procs.Close = state->kept.Close;
    screen.privates[static_cast<std::size_t>(screenPrivateIndex)] = nullptr;
    if (screen.index >= 0 && screen.index < MaxScreens)
        lastPrivates[static_cast<std::size_t>(screen.index)] = nullptr;
    HeapDelete(state);
    return !screen.procs.Close || screen.procs.Close(index, screen);
}

}  // namespace

// ---------------------------------------------------------------- kept pixmaps

bool CreateBackingPixmap(WindowRecord& window, const Box* extents) {
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record || record->status == BackingStatus::AllocationFailed) return false;
    ScreenRecord& screen = *window.screen;
    const bool wasVirtual =
        record->status == BackingStatus::Virtual || record->status == BackingStatus::VirtualDirty;
    const Box saved = *GetRegionExtents(&record->saved);
    if (!record->pixmap) {
        // Nothing to keep yet: a pixmap of no size cannot be had.
        if (IsEmptyBox(saved)) return false;
        record->x = saved.x1;
        record->y = saved.y1;
        if (screen.procs.CreatePixmap)
            record->pixmap = screen.procs.CreatePixmap(screen, saved.x2 - saved.x1,
                                                       saved.y2 - saved.y1, window.depth);
        if (!record->pixmap) {
            record->x = record->y = 0;
            record->status = BackingStatus::AllocationFailed;
            return false;
        }
    }
    record->status = BackingStatus::Contents;
    const Box clear = extents ? *extents : saved;
    if (!IsEmptyBox(clear)) {
        // Clearing paints what the virtual store stood for.
        if (wasVirtual) SwapBackgrounds(window, *record);
        Region* exposed = ClearBackedWindowArea(window, clear.x1, clear.y1, clear.x2 - clear.x1,
                                                clear.y2 - clear.y1, !wasVirtual);
        if (wasVirtual) SwapBackgrounds(window, *record);
        if (exposed) {
            if (RegionHasRects(exposed)) SendExposeEvents(window, *exposed, window.x, window.y);
            DestroyRegion(exposed);
        }
    }
    ReleaseKeptBackground(screen, *record);
    return true;
}

Region* ClearBackedWindowArea(WindowRecord& window, int x, int y, int width, int height,
                              bool expose) {
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record || record->status == BackingStatus::NoPixmap ||
        record->status == BackingStatus::AllocationFailed)
        return nullptr;
    if (width == 0) width = window.width - x;
    if (height == 0) height = window.height - y;
    const Box box = BoxAt(x, y, std::max(width, 0), std::max(height, 0));
    Region* region = CreateRegion(&box, 1);
    IntersectRegions(region, region, &record->saved);
    if (!RegionHasRects(region)) {
        DestroyRegion(region);
        return nullptr;
    }
    if (box.x1 <= 0 && box.y1 <= 0 && box.x2 >= window.width && box.y2 >= window.height) {
        if (window.IsRoot()) DestroyBackingPixmap(window, *record);
        if (record->status != BackingStatus::Contents) UseVirtualBackground(window, *record);
    }
    const EffectiveBackground background = FindEffectiveBackground(window);
    const bool differs = record->backgroundState != background.state ||
                         (background.state == BackgroundState::Pixel &&
                          record->background.pixel != background.paint.pixel) ||
                         (background.state == BackgroundState::Pixmap &&
                          record->background.pixmap != background.paint.pixmap);
    if (background.state != BackgroundState::Unpainted &&
        (record->status == BackingStatus::Contents || differs) &&
        (record->pixmap || CreateBackingPixmap(window, nullptr)) && record->pixmap) {
        if (GcRecord* gc = BorrowScratchGc(window.depth, *window.screen)) {
            PaintBoxes(*gc, *record->pixmap, *region, -record->x, -record->y, background.state,
                       background.paint, background.originX - record->x,
                       background.originY - record->y);
            ReleaseScratchGc(gc);
        }
    }
    if (!expose) {
        DestroyRegion(region);
        return nullptr;
    }
    OffsetRegion(region, window.x, window.y);
    return region;
}

void ForgetBackedContents(WindowRecord& window) {
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record) return;
    MakeRegionEmpty(&record->saved);
    DestroyBackingPixmap(window, *record);
}

void ClearBackedRegion(WindowRecord& window, const Region& region) {
    for (const Box& box : region.Rects()) {
        ClearBackedWindowArea(window, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, false);
    }
}

// ---------------------------------------------------------------- the backing-store slots

void SaveObscuredAreas(WindowRecord& window, Region* obscured, int dx, int dy) {
    WindowBackingRecord* record = BackingRecordOf(window);
    BackingStorePrivate* state = PrivateOf(*window.screen);
    if (!record || !state || !obscured) return;
    if (!window.state.realized) {
        record->viewable = window.state.viewable;
        if (window.state.backingStore != BackingStoreMode::Permanent) {
            MakeRegionEmpty(&record->saved);
            DestroyBackingPixmap(window, *record);
            return;
        }
        if (record->status == BackingStatus::AllocationFailed)
            record->status = BackingStatus::NoPixmap;
    }
    if (record->status == BackingStatus::Virtual &&
        record->backgroundState == BackgroundState::Unpainted)
        return;
    // Only pixels that no other program's window covers are the window's own. They are
    // read where they lie now, before the move by (dx, dy), so that is where to test.
    ScopedRegion area;
    CopyRegion(&area, obscured);
    if (Region* uncovered = GetDesktopUncoveredRegion(window, nullptr)) {
        OffsetRegion(&area, -dx, -dy);
        IntersectRegions(&area, &area, uncovered);
        OffsetRegion(&area, dx, dy);
    }
    if (!RegionHasRects(&area)) return;
    OffsetRegion(&area, -window.x, -window.y);
    const Box oldExtents = *GetRegionExtents(&record->saved);
    UnionRegions(&record->saved, &record->saved, &area);
    if (record->status == BackingStatus::Virtual) return;  // the kept background stands for it
    if (!record->pixmap) {
        CreateBackingPixmap(window, &oldExtents);
    } else {
        ResizeBackingPixmap(window, *record, 0, 0, true);
    }
    if (!record->pixmap || record->status != BackingStatus::Contents) return;
    OffsetRegion(&area, -record->x, -record->y);
    if (state->procedures.SaveAreas)
        state->procedures.SaveAreas(record->pixmap, &area, window.x + record->x - dx,
                                    window.y + record->y - dy, window);
}

Region* RestoreBackedAreas(WindowRecord& window, Region* exposed) {
    WindowBackingRecord* record = BackingRecordOf(window);
    BackingStorePrivate* state = PrivateOf(*window.screen);
    if (!record || !state || !exposed) return exposed;
    Region* result = exposed;
    if (record->status == BackingStatus::Contents && record->pixmap) {
        ScopedRegion restored;
        OffsetRegion(&record->saved, window.x, window.y);
        IntersectRegions(&restored, exposed, &record->saved);
        if (RegionHasRects(&restored)) {
            SubtractRegions(&record->saved, &record->saved, exposed);
            SubtractRegions(exposed, exposed, &restored);
            OffsetRegion(&restored, -window.x - record->x, -window.y - record->y);
            if (state->procedures.RestoreAreas)
                state->procedures.RestoreAreas(record->pixmap, &restored, window.x + record->x,
                                               window.y + record->y, window);
        }
        OffsetRegion(&record->saved, -window.x, -window.y);
        if (!RegionHasRects(&record->saved)) {
            DestroyBackingPixmap(window, *record);
        } else {
            ResizeBackingPixmap(window, *record, 0, 0, true);
        }
    } else if (record->status == BackingStatus::Virtual ||
               record->status == BackingStatus::VirtualDirty) {
        // The window's background paints what the store stood for, unless it changed.
        result = CreateRegion(nullptr, 1);
        OffsetRegion(&record->saved, window.x, window.y);
        if (SameBackground(window, *record)) {
            SubtractRegions(result, exposed, &record->saved);
        } else {
            UseVirtualBackground(window, *record);
            UnionRegions(result, exposed, &record->saved);
        }
        SubtractRegions(&record->saved, &record->saved, exposed);
        OffsetRegion(&record->saved, -window.x, -window.y);
    } else if (window.state.viewable && !record->viewable &&
               window.state.backingStore != BackingStoreMode::Permanent) {
        ComputeObscuredPart(window, &record->saved);
        UseVirtualBackground(window, *record);
        const Box whole = BoxAt(window.x, window.y, window.width, window.height);
        result = CreateRegion(&whole, 1);
    }
    record->viewable = window.state.viewable;
    return result;
}

Region* ShiftBackingStore(WindowRecord& window, int dx, int dy, Region* oldClip, int oldX,
                          int oldY) {
    WindowBackingRecord* record = BackingRecordOf(window);
    if (!record || record->status == BackingStatus::NoPixmap ||
        record->status == BackingStatus::AllocationFailed)
        return nullptr;
    Region* obscured = CreateRegion(nullptr, 1);
    ComputeObscuredPart(window, obscured);
    if (!oldClip) {
        // The contents are forgotten: what is obscured now must be drawn again.
        CopyRegion(&record->saved, obscured);
        ResizeBackingPixmap(window, *record, 0, 0, false);
        Region* none = ClearBackedWindowArea(window, 0, 0, window.width, window.height, false);
        if (none) DestroyRegion(none);
        OffsetRegion(obscured, window.x, window.y);
        return obscured;
    }
    if ((dx || dy) && record->status != BackingStatus::Contents)
        CreateBackingPixmap(window, nullptr);

    // Doomed: what was visible and is now obscured, whose pixels are still on the screen.
    ScopedRegion doomed;
    CopyRegion(&doomed, oldClip);
    OffsetRegion(&doomed, dx - oldX, dy - oldY);
    IntersectRegions(&doomed, &doomed, obscured);

    ScopedRegion movedOld;
    CopyRegion(&movedOld, &record->saved);
    OffsetRegion(&movedOld, dx, dy);
    UnionRegions(&record->saved, &movedOld, obscured);
    DestroyRegion(obscured);
    // What moved out of a smaller window can never show again.
    const Box whole = BoxAt(0, 0, window.width, window.height);
    Region inside{whole, nullptr};
    IntersectRegions(&record->saved, &record->saved, &inside);
    ResizeBackingPixmap(window, *record, dx, dy, true);

    Region* result = CreateRegion(nullptr, 1);
    SubtractRegions(result, &record->saved, &movedOld);
    SubtractRegions(result, result, &doomed);
    if (RegionHasRects(&doomed) && window.screen->procs.SaveObscuredAreas) {
        OffsetRegion(&doomed, window.x, window.y);
        window.screen->procs.SaveObscuredAreas(window, &doomed, window.x - oldX + dx,
                                               window.y - oldY + dy);
    }
    if (!RegionHasRects(result)) {
        DestroyRegion(result);
        return nullptr;
    }
    ClearBackedRegion(window, *result);
    OffsetRegion(result, window.x, window.y);
    return result;
}

void ExposeCopiedAreas(WindowRecord& source, DrawableHeader* destination, GcRecord* gc,
                       Region* exposed, int sourceX, int sourceY, int destinationX,
                       int destinationY, std::uint32_t plane) {
    WindowBackingRecord* record = BackingRecordOf(source);
    if (!record || !destination || !gc || !exposed || !RegionHasRects(exposed) ||
        record->status == BackingStatus::NoPixmap ||
        record->status == BackingStatus::AllocationFailed)
        return;
    ScopedRegion kept;
    IntersectRegions(&kept, exposed, &record->saved);
    if (!RegionHasRects(&kept)) return;
    SubtractRegions(exposed, exposed, &kept);
    const int dx = destinationX - sourceX;
    const int dy = destinationY - sourceY;
    if (record->status == BackingStatus::Contents && record->pixmap) {
        if (!gc->ops) return;
        for (const Box& box : kept.region.Rects()) {
            const int width = box.x2 - box.x1;
            const int height = box.y2 - box.y1;
            Region* none = nullptr;
            if (plane && gc->ops->CopyPlane) {
                none = gc->ops->CopyPlane(*record->pixmap, *destination, *gc, box.x1 - record->x,
                                          box.y1 - record->y, width, height, box.x1 + dx,
                                          box.y1 + dy, plane);
            } else if (!plane && gc->ops->CopyArea) {
                none =
                    gc->ops->CopyArea(*record->pixmap, *destination, *gc, box.x1 - record->x,
                                      box.y1 - record->y, width, height, box.x1 + dx, box.y1 + dy);
            }
            if (none) DestroyRegion(none);
        }
        return;
    }
    GcRecord* scratch = BorrowScratchGc(destination->depth, *destination->screen);
    if (!scratch) return;
    if (scratch->function != gc->function) {
        const std::array<std::uintptr_t, 1> values{gc->function};
        ChangeGcAttributes(*scratch, GcFunctionBit, values);
    }
    FillVirtualBackground(*destination, *scratch, kept.region, dx, dy, record->backgroundState,
                          record->background, gc->planeMask);
    ReleaseScratchGc(scratch);
}

void SetBackingDrawGuarantee(WindowRecord& window, GcRecord* gc, int guarantee) {
    if (!window.backingStorePrivate || !gc) return;
    SetGcBackingGuarantee(*gc, guarantee);
}

int BackingGcPrivateIndex() {
    return gcPrivateIndex;
}

void InitBackingStore(ScreenRecord& screen, const BackingStoreProcedures& procedures) {
    if (screen.index >= 0 && screen.index < MaxScreens) {
        HeapDelete(lastPrivates[static_cast<std::size_t>(screen.index)]);
        lastPrivates[static_cast<std::size_t>(screen.index)] = nullptr;
    }
    if (cfgNoBackingStore) return;
    if (reservedGeneration != serverGeneration) {
        screenPrivateIndex = NewScreenPrivateSlot();
        gcPrivateIndex = NewGcPrivateSlot();
        reservedGeneration = serverGeneration;
    }
    if (screenPrivateIndex < 0 || gcPrivateIndex < 0) return;
    try {
        // A screen made after the slot was taken has no room for it yet.
        if (screen.privates.size() <= static_cast<std::size_t>(screenPrivateIndex))
            screen.privates.resize(static_cast<std::size_t>(screenPrivateIndex) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!SetGcPrivateSize(screen, gcPrivateIndex, 0)) return;
    auto* state = HeapNew<BackingStorePrivate>();
    if (!state) return;
    state->procedures = procedures;
    ScreenProcedures& procs = screen.procs;
    state->kept.Close = procs.Close;
    state->kept.GetImage = procs.GetImage;
    state->kept.ReadSpans = procs.ReadSpans;
    state->kept.WindowAttributesChanged = procs.WindowAttributesChanged;
    state->kept.InitGc = procs.InitGc;
    state->kept.WindowDestroyed = procs.WindowDestroyed;
    procs.Close = BackingCloseScreen;
    procs.GetImage = BackingGetImage;
    procs.ReadSpans = BackingGetSpans;
    procs.WindowAttributesChanged = BackingWindowAttributesChanged;
    procs.InitGc = BackingInitGc;
    procs.WindowDestroyed = BackingWindowDestroyed;
    procs.SaveObscuredAreas = SaveObscuredAreas;
    procs.RestoreBackedAreas = RestoreBackedAreas;
    procs.ExposeCopiedAreas = ExposeCopiedAreas;
    procs.ShiftBackingStore = ShiftBackingStore;
    procs.ClearBackedArea = ClearBackedWindowArea;
    procs.SetDrawGuarantee = SetBackingDrawGuarantee;
    screen.privates[static_cast<std::size_t>(screenPrivateIndex)] = state;
    if (screen.index >= 0 && screen.index < MaxScreens)
        lastPrivates[static_cast<std::size_t>(screen.index)] = state;
}
