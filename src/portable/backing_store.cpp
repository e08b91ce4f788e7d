// Backing store's screen wrappers and the saving and restoring of obscured areas.

#include <new>

#include "base/heap.h"
#include "base/settings.h"
#include "core/drawable.h"
#include "core/host/display.h"
#include "core/screen.h"
#include "core/window.h"
#include "portable/backing_store.h"
#include "portable/screen_init.h"

namespace {

/// Per screen: the wrapped procedures and the display layer's table.
struct BackingStorePrivate {
    bool (*Close)(int, ScreenRecord&) = nullptr;
    bool (*WindowAttributesChanged)(WindowRecord&, std::uint32_t) = nullptr;
    bool (*WindowDestroyed)(WindowRecord&) = nullptr;
    const BackingStoreProcedures* procedures = nullptr;
};

constexpr std::uint32_t BackingStoreBit = 0x40;

// The screen pointer of the private is kept per screen index.
BackingStorePrivate* privates[3] = {};

BackingStorePrivate* PrivateOf(const ScreenRecord& screen) {
    if (screen.index < 0 || screen.index >= 3) return nullptr;
    return privates[screen.index];
}

WindowBackingRecord* RecordOf(WindowRecord& window) {
    return static_cast<WindowBackingRecord*>(window.backingStorePrivate);
}

Box WindowBox(const WindowRecord& window) {
    return Box{0, 0, static_cast<std::int16_t>(window.width),
               static_cast<std::int16_t>(window.height)};
}

bool FitsPixmap(const WindowBackingRecord& record, Region* region) {
    const Box* extents = GetRegionExtents(region);
    return extents->x1 >= record.x && extents->y1 >= record.y &&
           extents->x2 <= record.x + record.pixmap->width &&
           extents->y2 <= record.y + record.pixmap->height;
}

void DestroyBackingPixmap(WindowRecord& window, WindowBackingRecord& record) {
    if (record.pixmap) window.screen->procs.FreePixmap(record.pixmap);
    record.pixmap = nullptr;
    record.x = record.y = 0;
    record.status = BackingStatus::NoPixmap;
    window.serialNumber = NextSerialNumber();  // GCs revalidate against the lost clip
}

/// Makes the pixmap for the saved region's extents; a failure leaves status 4 and no
/// pixmap, and nothing goes on with one.
bool CreateBackingPixmap(WindowRecord& window, WindowBackingRecord& record) {
    if (record.status == BackingStatus::AllocationFailed) return false;
    if (!record.pixmap) {
        const Box* extents = GetRegionExtents(&record.saved);
        record.x = extents->x1;
        record.y = extents->y1;
        const int width = extents->x2 - extents->x1;
        const int height = extents->y2 - extents->y1;
        if (width > 0 && height > 0 && window.screen->procs.CreatePixmap)
            record.pixmap =
                window.screen->procs.CreatePixmap(*window.screen, width, height, window.depth);
        if (!record.pixmap) {
            record.status = BackingStatus::AllocationFailed;
            return false;
        }
    }
    record.status = BackingStatus::Contents;
    return true;
}

void StartWindowBackingStore(WindowRecord& window) {
    if (window.screen->backingStoreSupport == 0) return;
    if (!window.backingStorePrivate) {
        void* block = AllocateMemory(sizeof(WindowBackingRecord));
        if (!block) return;
        auto* record = new (block) WindowBackingRecord{};
        record->viewable = window.state.viewable;
        window.backingStorePrivate = record;
    }
    WindowBackingRecord& record = *RecordOf(window);
    const bool needed =
        window.state.backingStore == BackingStoreMode::Permanent ||
        (window.state.backingStore == BackingStoreMode::WhileMapped && window.state.viewable);
    if (record.status == BackingStatus::NoPixmap && needed) {
        // What is obscured now holds nothing kept; its later exposure reaches the client.
        const Box box = WindowBox(window);
        ResetRegionToBox(&record.saved, &box);
        OffsetRegion(&record.saved, window.x, window.y);
        SubtractRegions(&record.saved, &record.saved, &window.clipList);
        OffsetRegion(&record.saved, -window.x, -window.y);
        if (window.state.viewable) record.status = BackingStatus::VirtualDirty;
    } else if (!window.state.viewable && record.status != BackingStatus::NoPixmap) {
        MakeRegionEmpty(&record.saved);
        DestroyBackingPixmap(window, record);
    }
}

void StopWindowBackingStore(WindowRecord& window) {
    WindowBackingRecord* record = RecordOf(window);
    if (!record) return;
    DestroyBackingPixmap(window, *record);
    FreeRegionData(&record->saved);
    record->~WindowBackingRecord();
    FreeMemory(record);
    window.backingStorePrivate = nullptr;
}

bool BackingWindowAttributesChanged(WindowRecord& window, std::uint32_t mask) {
    BackingStorePrivate* state = PrivateOf(*window.screen);
    auto& slot = window.screen->procs.WindowAttributesChanged;
    slot = state->WindowAttributesChanged;
    const bool done = !slot || slot(window, mask);
    state->WindowAttributesChanged = slot;
    slot = BackingWindowAttributesChanged;
    if (done && (mask & BackingStoreBit)) {
        if (window.state.backingStore != BackingStoreMode::Never || window.state.serverSaveUnder)
            StartWindowBackingStore(window);
        else
            StopWindowBackingStore(window);
    }
    return done;
}

bool BackingWindowDestroyed(WindowRecord& window) {
    BackingStorePrivate* state = PrivateOf(*window.screen);
    auto& slot = window.screen->procs.WindowDestroyed;
    slot = state->WindowDestroyed;
    const bool done = !slot || slot(window);
    state->WindowDestroyed = slot;
    slot = BackingWindowDestroyed;
    StopWindowBackingStore(window);
    return done;
}

bool BackingCloseScreen(int index, ScreenRecord& screen) {
    BackingStorePrivate* state = PrivateOf(screen);
    screen.procs.WindowAttributesChanged = state->WindowAttributesChanged;
    screen.procs.WindowDestroyed = state->WindowDestroyed;
    screen.procs.Close = state->Close;
    privates[screen.index] = nullptr;
    FreeMemory(state);
    return !screen.procs.Close || screen.procs.Close(index, screen);
}

}  // namespace

void SaveObscuredAreas(WindowRecord& window, Region* obscured, int dx, int dy) {
    WindowBackingRecord* record = RecordOf(window);
    BackingStorePrivate* state = PrivateOf(*window.screen);
    if (!record || !state) return;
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
    // The screen's pixels are only trustworthy where no other program's window covers
    // them; the test is made on the area as it lies now, before any shift.
    if (!RegionHasRects(obscured) || !IsBoxVisibleOnDesktop(window, *obscured)) return;
    OffsetRegion(obscured, -window.x, -window.y);
    if (record->pixmap && !FitsPixmap(*record, obscured)) {
        // What is kept can't grow with the pixmap yet: start again from this area, so
        // that the rest is exposed rather than read from beyond the pixmap.
        DestroyBackingPixmap(window, *record);
        MakeRegionEmpty(&record->saved);
    }
    // Without a pixmap nothing of the saved region is really held.
    if (!record->pixmap) MakeRegionEmpty(&record->saved);
    UnionRegions(&record->saved, &record->saved, obscured);
    if (record->pixmap || CreateBackingPixmap(window, *record)) {
        OffsetRegion(obscured, -record->x, -record->y);
        if (state->procedures->SaveAreas)
            state->procedures->SaveAreas(record->pixmap, obscured, window.x + record->x - dx,
                                         window.y + record->y - dy, window);
        OffsetRegion(obscured, record->x, record->y);
    }
    OffsetRegion(obscured, window.x, window.y);
}

Region* RestoreBackedAreas(WindowRecord& window, Region* exposed) {
    WindowBackingRecord* record = RecordOf(window);
    BackingStorePrivate* state = PrivateOf(*window.screen);
    if (!record || !state) return exposed;
    if (record->status == BackingStatus::Contents && record->pixmap) {
        Region restored{EmptyBox, &EmptyRegionData};
        OffsetRegion(&record->saved, window.x, window.y);
        IntersectRegions(&restored, exposed, &record->saved);
        if (RegionHasRects(&restored)) {
            SubtractRegions(&record->saved, &record->saved, exposed);
            SubtractRegions(exposed, exposed, &restored);
            OffsetRegion(&restored, -window.x - record->x, -window.y - record->y);
            if (state->procedures->RestoreAreas)
                state->procedures->RestoreAreas(record->pixmap, &restored, window.x + record->x,
                                                window.y + record->y, window);
        }
        OffsetRegion(&record->saved, -window.x, -window.y);
        if (!RegionHasRects(&record->saved)) DestroyBackingPixmap(window, *record);
        FreeRegionData(&restored);
    } else if (record->status != BackingStatus::NoPixmap) {
        // Nothing real is kept: the whole exposed area goes to the client.
        OffsetRegion(exposed, -window.x, -window.y);
        SubtractRegions(&record->saved, &record->saved, exposed);
        OffsetRegion(exposed, window.x, window.y);
    }
    record->viewable = window.state.viewable;
    return exposed;
}

Region* ShiftBackingStore(WindowRecord& window, int dx, int dy, Region* oldClip, int, int) {
    WindowBackingRecord* record = RecordOf(window);
    if (!record || record->status == BackingStatus::NoPixmap ||
        record->status == BackingStatus::AllocationFailed)
        return nullptr;
    if (dx != 0 || dy != 0 || !oldClip) {
        // The kept pixels no longer lie where the window's contents now are: give them up,
        // so that the covered parts are exposed when they come into view.
        MakeRegionEmpty(&record->saved);
        DestroyBackingPixmap(window, *record);
        return nullptr;
    }
    Region box{EmptyBox, &EmptyRegionData};
    const Box whole = WindowBox(window);
    ResetRegionToBox(&box, &whole);
    IntersectRegions(&record->saved, &record->saved, &box);
    FreeRegionData(&box);
    if (!RegionHasRects(&record->saved)) DestroyBackingPixmap(window, *record);
    return nullptr;
}

void InitBackingStore(ScreenRecord& screen, const BackingStoreProcedures& procedures) {
    if (screen.index < 0 || screen.index >= 3) return;
    // A new generation's screen record replaces the one the old private served.
    FreeMemory(privates[screen.index]);
    privates[screen.index] = nullptr;
    if (cfgNoBackingStore) return;
    void* block = AllocateMemory(sizeof(BackingStorePrivate));
    if (!block) return;
    auto* state = new (block) BackingStorePrivate{};
    state->procedures = &procedures;
    state->Close = screen.procs.Close;
    state->WindowAttributesChanged = screen.procs.WindowAttributesChanged;
    state->WindowDestroyed = screen.procs.WindowDestroyed;
    screen.procs.Close = BackingCloseScreen;
    screen.procs.WindowAttributesChanged = BackingWindowAttributesChanged;
    screen.procs.WindowDestroyed = BackingWindowDestroyed;
    screen.procs.SaveObscuredAreas = SaveObscuredAreas;
    screen.procs.RestoreBackedAreas = RestoreBackedAreas;
    screen.procs.ShiftBackingStore = ShiftBackingStore;
    privates[screen.index] = state;
}
