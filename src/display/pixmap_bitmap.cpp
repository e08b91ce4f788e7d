// Pixmap bitmaps: standalone bitmaps, strips that hold many small square pixmaps of one
// side in one bitmap, the scratch copies through which a strip slot is used on its own,
// and the recycling of temporaries.
#include <algorithm>
#include <array>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/drawable.h"
#include "display/gdi_resources.h"
#include "display/memory_dc.h"
#include "display/pixmap_bitmap.h"

namespace {

constexpr int MinStripSide = 4;
constexpr int MaxStripSide = 100;
constexpr int StandaloneBeforeStrip = 4;
constexpr int StripGrowth = 16;
constexpr int ScratchPerStrip = 3;
constexpr int RecycleCacheSize = 10;

using SlotList = std::vector<PixmapBitmapRecord*, HeapAllocator<PixmapBitmapRecord*>>;

struct StripRecord {
    PixmapBitmapRecord strip;  // kind 0: the strip's own bitmap for the pool's DCs
    int side = 0;
    int usedCount = 0;
    SlotList slots;  // the record of each used slot, none where free
    std::array<PixmapBitmapRecord, ScratchPerStrip> scratch{};
    std::array<bool, ScratchPerStrip> scratchUsed{};
};

struct SquareSizeEntry {
    StripRecord* strip = nullptr;
    int standaloneCount = 0;
};

struct RecycledBitmapEntry {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool inUse = false;
};

/// By side, then depth class: 0 for depth 1, 1 for any other depth.
std::array<std::array<SquareSizeEntry, 2>, MaxStripSide + 1> squareSizeTable{};
std::array<RecycledBitmapEntry, RecycleCacheSize> recycleCache{};

/// The table's column for a depth: strips and counts keep bitmaps apart from colour ones.
int DepthClass(int depth) {
    return depth == 1 ? 0 : 1;
}

bool IsStripSize(int width, int height) {
    return width == height && width >= MinStripSide && width <= MaxStripSide;
}

bool NotPatternSize(int width, int height) {
    const auto divides8 = [](int n) { return n == 1 || n == 2 || n == 4 || n == 8; };
    return !(divides8(width) && divides8(height));
}

SquareSizeEntry& SquareEntry(int side, int depth) {
    return squareSizeTable[static_cast<std::size_t>(side)]
                          [static_cast<std::size_t>(DepthClass(depth))];
}

BITMAPINFOHEADER SizedHeader(const BITMAPINFOHEADER& header, int width, int height) {
    BITMAPINFOHEADER sized = header;
    sized.biWidth = width;
    sized.biHeight = height;
    return sized;
}

void DeleteBitmapHandle(HBITMAP bitmap) {
    if (!bitmap) return;
    FlushBlitBatch();
    DeselectFromPooledDCs(bitmap);
    DeleteObject(bitmap);
}

/// Copies between two bitmap records through pooled DCs; false when no DC was free.
bool CopyBits(PixmapBitmapRecord& from, int fromY, PixmapBitmapRecord& to, int toY, int width,
              int height) {
    int fromSlot = NoSlot;
    int toSlot = NoSlot;
    HDC source = AcquireBitmapSourceDC(&from, fromSlot);
    HDC target = source ? AcquireBitmapSourceDC(&to, toSlot) : nullptr;
    if (target) BitBlt(target, 0, toY, width, height, source, 0, fromY, SRCCOPY);
    if (target) AcquireBitmapSourceDC(nullptr, toSlot);
    if (source) AcquireBitmapSourceDC(nullptr, fromSlot);
    return target != nullptr;
}

void DestroyStrip(StripRecord* strip, int depth) {
    DeleteBitmapHandle(strip->strip.bitmap);
    for (PixmapBitmapRecord& scratch : strip->scratch) DeleteBitmapHandle(scratch.bitmap);
    SquareEntry(strip->side, depth).strip = nullptr;
    HeapDelete(strip);
}

StripRecord* MakeStrip(const BITMAPINFOHEADER& header, int side, int depth) {
    StripRecord* strip = HeapNew<StripRecord>();
    if (!strip) return nullptr;
    strip->side = side;
    bool made = true;
    for (PixmapBitmapRecord& scratch : strip->scratch) {
        scratch.kind = BitmapKind::Scratch;
        scratch.width = scratch.height = side;
        scratch.depth = static_cast<std::int16_t>(depth);
        scratch.bitmap = CreateScreenFormatBitmap(SizedHeader(header, side, side));
        made = made && scratch.bitmap;
    }
    strip->strip.width = side;
    strip->strip.height = side * StripGrowth;
    strip->strip.depth = static_cast<std::int16_t>(depth);
    strip->strip.bitmap =
        made ? CreateScreenFormatBitmap(SizedHeader(header, side, side * StripGrowth)) : nullptr;
    try {
        strip->slots.assign(StripGrowth, nullptr);
    } catch (const std::bad_alloc&) {
        made = false;
    }
    if (!made || !strip->strip.bitmap) {
        DeleteBitmapHandle(strip->strip.bitmap);
        for (PixmapBitmapRecord& scratch : strip->scratch) DeleteBitmapHandle(scratch.bitmap);
        HeapDelete(strip);
        return nullptr;
    }
    return strip;
}

/// Sixteen more slots; every slot record is moved to the new bitmap before the old one goes.
bool GrowStrip(StripRecord& strip, const BITMAPINFOHEADER& header) {
    const int oldHeight = strip.strip.height;
    const int newHeight = oldHeight + StripGrowth * strip.side;
    if (newHeight / strip.side != static_cast<int>(strip.slots.size()) + StripGrowth) return false;
    try {
        strip.slots.reserve(strip.slots.size() + StripGrowth);
    } catch (const std::bad_alloc&) {
        return false;
    }
    PixmapBitmapRecord grown = strip.strip;
    grown.height = newHeight;
    grown.bitmap = CreateScreenFormatBitmap(SizedHeader(header, strip.side, newHeight));
    if (!grown.bitmap) return false;
    const bool copied = CopyBits(strip.strip, 0, grown, 0, strip.side, oldHeight);
    DeselectFromPooledDCs(grown.bitmap);  // the pool must not keep this local record
    if (!copied) {
        DeleteBitmapHandle(grown.bitmap);
        return false;
    }
    DeleteBitmapHandle(strip.strip.bitmap);
    strip.strip = grown;
    for (PixmapBitmapRecord* slot : strip.slots) {
        if (slot) slot->bitmap = grown.bitmap;
    }
    strip.slots.resize(strip.slots.size() + StripGrowth, nullptr);
    return true;
}

/// The strip that a slot record belongs to, found by the slot's side and depth.
StripRecord* StripOf(const PixmapBitmapRecord& record) {
    return SquareEntry(record.width, record.depth).strip;
}

PixmapBitmapRecord* CreateStripSlot(const BITMAPINFOHEADER& header, int side, int depth) {
    SquareSizeEntry& entry = SquareEntry(side, depth);
    if (!entry.strip) entry.strip = MakeStrip(header, side, depth);
    StripRecord* strip = entry.strip;
    if (!strip) return nullptr;
    auto free = std::find(strip->slots.begin(), strip->slots.end(), nullptr);
    if (free == strip->slots.end()) {
        if (!GrowStrip(*strip, header)) return nullptr;
        free = std::find(strip->slots.begin(), strip->slots.end(), nullptr);
    }
    auto* record = HeapNew<PixmapBitmapRecord>();
    if (!record) return nullptr;
    const int index = static_cast<int>(free - strip->slots.begin());
    record->bitmap = strip->strip.bitmap;
    record->kind = BitmapKind::Pixmap;
    record->inStrip = true;
    record->width = record->height = side;
    record->depth = static_cast<std::int16_t>(depth);
    record->notPatternSize = NotPatternSize(side, side);
    record->stripOffset = index * side;
    *free = record;
    ++strip->usedCount;
    return record;
}

PixmapBitmapRecord* CreateTemporary(const BITMAPINFOHEADER& header) {
    const int width = header.biWidth;
    const int height = header.biHeight;
    const int depth = header.biBitCount * header.biPlanes;
    HBITMAP bitmap = nullptr;
    for (RecycledBitmapEntry& entry : recycleCache) {
        if (entry.bitmap && !entry.inUse && entry.width == width && entry.height == height &&
            entry.depth == depth) {
            entry.inUse = true;
            bitmap = entry.bitmap;
            break;
        }
    }
    if (!bitmap) {
        bitmap = CreateScreenFormatBitmap(header);
        if (!bitmap) return nullptr;
        RecycledBitmapEntry* slot = nullptr;
        for (RecycledBitmapEntry& entry : recycleCache) {
            if (!entry.bitmap) {
                slot = &entry;
                break;
            }
        }
        if (!slot) {
            for (RecycledBitmapEntry& entry : recycleCache) {
                if (!entry.inUse) {
                    DeleteBitmapHandle(entry.bitmap);
                    slot = &entry;
                    break;
                }
            }
        }
        if (slot) *slot = RecycledBitmapEntry{bitmap, width, height, depth, true};
    }
    auto* record = HeapNew<PixmapBitmapRecord>();
    if (!record) {
        for (RecycledBitmapEntry& entry : recycleCache) {
            if (entry.bitmap == bitmap) {
                entry.inUse = false;
                return nullptr;
            }
        }
        DeleteBitmapHandle(bitmap);
        return nullptr;
    }
    record->bitmap = bitmap;
    record->kind = BitmapKind::Temporary;
    record->notPatternSize = NotPatternSize(width, height);
    record->width = width;
    record->height = height;
    record->depth = static_cast<std::int16_t>(depth);
    return record;
}

}  // namespace

PixmapBitmapRecord* PixmapBitmapOf(PixmapRecord& pixmap) {
    return static_cast<PixmapBitmapRecord*>(pixmap.deviceData);
}

PixmapBitmapRecord* CreateStandaloneBitmap(const BITMAPINFOHEADER& header) {
    auto* record = HeapNew<PixmapBitmapRecord>();
    if (!record) return nullptr;
    const int depth = header.biBitCount * header.biPlanes;
    record->bitmap = CreateScreenFormatBitmap(header);
    if (!record->bitmap) {
        LogErrorMessage("%s - depth %d [width %d X height %d]\n", "Bitmap Allocation Error", depth,
                        static_cast<int>(header.biWidth), static_cast<int>(header.biHeight));
        HeapDelete(record);
        return nullptr;
    }
    record->kind = BitmapKind::Pixmap;
    record->width = header.biWidth;
    record->height = header.biHeight;
    record->depth = static_cast<std::int16_t>(depth);
    record->notPatternSize = NotPatternSize(record->width, record->height);
    return record;
}

PixmapBitmapRecord* CreatePixmapBitmap(const BITMAPINFOHEADER& header, int mode) {
    if (mode == 0) return CreateTemporary(header);
    const int width = header.biWidth;
    const int height = header.biHeight;
    const int depth = header.biBitCount * header.biPlanes;
    if (IsStripSize(width, height)) {
        SquareSizeEntry& entry = SquareEntry(width, depth);
        if (entry.standaloneCount < StandaloneBeforeStrip) {
            PixmapBitmapRecord* record = CreateStandaloneBitmap(header);
            if (record) ++entry.standaloneCount;
            return record;
        }
        if (PixmapBitmapRecord* slot = CreateStripSlot(header, width, depth)) return slot;
    }
    return CreateStandaloneBitmap(header);
}

void DestroyPixmapBitmap(PixmapBitmapRecord* record) {
    if (!record) return;
    FlushBlitBatch();
    if (record->kind == BitmapKind::Pixmap && record->inStrip) {
        StripRecord* strip = StripOf(*record);
        if (strip) {
            const auto index = static_cast<std::size_t>(record->stripOffset / strip->side);
            if (index < strip->slots.size()) strip->slots[index] = nullptr;
            if (--strip->usedCount <= 0) DestroyStrip(strip, record->depth);
        }
    } else if (record->kind == BitmapKind::Pixmap) {
        DeleteBitmapHandle(record->bitmap);
        if (IsStripSize(record->width, record->height)) {
            SquareSizeEntry& entry = SquareEntry(record->width, record->depth);
            if (entry.standaloneCount > 0) --entry.standaloneCount;
        }
    } else {
        bool cached = false;
        for (RecycledBitmapEntry& entry : recycleCache) {
            if (entry.bitmap && entry.bitmap == record->bitmap) {
                entry.inUse = false;
                cached = true;
            }
        }
        // The pool must not keep a record that is about to go.
        DeselectFromPooledDCs(record->bitmap);
        if (!cached) DeleteObject(record->bitmap);
    }
    HeapDelete(record);
}

PixmapBitmapRecord* CheckOutStripPixmap(PixmapRecord& pixmap) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pixmap);
    if (!record || !record->inStrip) return record;
    StripRecord* strip = StripOf(*record);
    if (!strip) return nullptr;
    if (record->checkOuts > 0) {
        // Target and source at once: both use the one copy, which goes back once.
        ++record->checkOuts;
        return &strip->scratch[static_cast<std::size_t>(record->scratchIndex)];
    }
    for (std::size_t i = 0; i < strip->scratch.size(); ++i) {
        if (strip->scratchUsed[i]) continue;
        PixmapBitmapRecord& scratch = strip->scratch[i];
        FlushBlitBatch();
        if (!CopyBits(strip->strip, record->stripOffset, scratch, 0, strip->side, strip->side)) {
            return nullptr;
        }
        strip->scratchUsed[i] = true;
        record->scratchIndex = static_cast<int>(i);
        record->checkOuts = 1;
        return &scratch;
    }
    LogErrorMessage("%s", LoadUiText(UiText::StripPixmapBusy));
    return nullptr;
}

void CheckInStripPixmap(PixmapRecord& pixmap) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pixmap);
    if (!record || !record->inStrip || record->checkOuts == 0) return;
    if (--record->checkOuts > 0) return;
    StripRecord* strip = StripOf(*record);
    if (!strip || record->scratchIndex < 0) return;
    const auto index = static_cast<std::size_t>(record->scratchIndex);
    FlushBlitBatch();
    CopyBits(strip->scratch[index], 0, strip->strip, record->stripOffset, strip->side, strip->side);
    strip->scratchUsed[index] = false;
    record->scratchIndex = -1;
}

void DescribePixmapBitmap(PixmapRecord& pixmap, BITMAPINFOHEADER& out) {
    out = BITMAPINFOHEADER{};
    out.biSize = sizeof out;
    out.biWidth = pixmap.width;
    out.biHeight = pixmap.height;
    out.biPlanes = 1;
    out.biBitCount = pixmap.depth;
    out.biCompression = BI_RGB;
}

HBITMAP PixmapBitmapHandle(PixmapRecord& pixmap) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pixmap);
    return record ? record->bitmap : nullptr;
}

int PixmapBitmapHeight(PixmapRecord& pixmap) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pixmap);
    if (!record) return 0;
    if (!record->inStrip) return record->height;
    StripRecord* strip = StripOf(*record);
    return strip ? strip->strip.height : 0;
}

int PixmapFirstScanLine(PixmapRecord& pixmap) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pixmap);
    if (!record || !record->inStrip) return 0;
    return PixmapBitmapHeight(pixmap) - record->stripOffset - record->width;
}

void InitPixmapBitmapCaches() {
    squareSizeTable = {};
    recycleCache = {};
}

void ReleaseRecycledBitmaps() {
    for (RecycledBitmapEntry& entry : recycleCache) {
        if (entry.bitmap) DeleteBitmapHandle(entry.bitmap);
        entry = RecycledBitmapEntry{};
    }
}
