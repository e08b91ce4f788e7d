// Pattern brushes from pixmaps and bitmaps, source DCs of pixmaps, and the opaque-stipple
// cache: the work slots whose contents come from the pixmap bitmap module.
#include <algorithm>
#include <array>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/drawable.h"
#include "core/gc.h"
#include "display/draw_support.h"
#include "display/gdi_resources.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"

namespace {

struct SourceSlot {
    PixmapRecord* pixmap = nullptr;
    HDC hdc = nullptr;
    PixmapBitmapRecord* previous = nullptr;
    bool used = false;
};

struct BrushSlot {
    HBRUSH brush = nullptr;
    HGDIOBJ replaced = nullptr;
    HDC hdc = nullptr;
    bool used = false;
};

struct StippleCacheEntry {
    const PixmapRecord* stipple = nullptr;
    const GcRecord* gc = nullptr;
    PixmapBitmapRecord* record = nullptr;
};

constexpr int PatternSide = 8;
/// The brush where the source is 1, the destination elsewhere.
constexpr DWORD SourceSelectsBrush = 0xE20746;

std::array<SourceSlot, WorkSlotCount> pixmapSources;
std::array<BrushSlot, WorkSlotCount> pixmapBrushes;
std::array<BrushSlot, WorkSlotCount> bitmapBrushes;
StippleCacheEntry opaqueStippleCache;

template <std::size_t N>
int FreeSlotOf(const std::array<BrushSlot, N>& slots) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!slots[i].used) return static_cast<int>(i);
    }
    return -1;
}

bool GiveBrushBack(BrushSlot& slot) {
    FlushBlitBatch();
    SelectObject(slot.hdc, slot.replaced);
    EndPatternBrush(slot.hdc);
    DeleteObject(slot.brush);
    slot = BrushSlot{};
    return true;
}

/// An 8x8 copy of a smaller bitmap, repeated from its top-left corner.
HBRUSH TiledBrush(PixmapBitmapRecord& source, int width, int height, int bitsPerPixel) {
    const TemporaryBitmap bitmap(PatternSide, PatternSide, bitsPerPixel);
    PixmapBitmapRecord* tile = bitmap.get();
    if (!tile) return nullptr;
    HBRUSH brush = nullptr;
    int sourceSlot = NoSlot;
    int tileSlot = NoSlot;
    HDC from = AcquireBitmapSourceDC(&source, sourceSlot);
    HDC to = from ? AcquireBitmapSourceDC(tile, tileSlot) : nullptr;
    if (to) {
        const int stepX = std::min(width, PatternSide);
        const int stepY = std::min(height, PatternSide);
        for (int y = 0; y < PatternSide; y += stepY) {
            for (int x = 0; x < PatternSide; x += stepX) {
                QueueBitBlt(to, x, y, stepX, stepY, from, 0, 0, SRCCOPY, BatchMode::Immediate);
            }
        }
    } else {
        LogErrorMessage("%s", LoadUiText(UiText::NoPooledDc));
    }
    if (to) AcquireBitmapSourceDC(nullptr, tileSlot);
    if (from) AcquireBitmapSourceDC(nullptr, sourceSlot);
    if (to) {
        DeselectFromPooledDCs(tile->bitmap);
        brush = CreatePatternBrush(tile->bitmap);
    }
    return brush;
}

/// A bitmap of at least 8x8 is a brush as it is; a smaller one is repeated to 8x8 first.
HBRUSH PatternBrushOf(PixmapBitmapRecord& record, int width, int height, int bitsPerPixel) {
    if (width >= PatternSide && height >= PatternSide) return CreatePatternBrush(record.bitmap);
    if (width > 0 && height > 0) return TiledBrush(record, width, height, bitsPerPixel);
    return nullptr;
}

/// The brush origin is in device units: the logical tile origin through the DC's
/// mapping, so that scrolling, a frame's offset and a pixmap's DC all agree.
void SelectWithOrigin(BrushSlot& slot, HBRUSH brush, int originX, int originY, HDC hdc, HWND host) {
    POINT origin{originX, originY};
    LPtoDP(hdc, &origin, 1);
    POINT brushOrigin{origin.x % PatternSide, origin.y % PatternSide};
    if (platformFlags.isWin32s) {
        UnrealizeObject(brush);
        if (host) ClientToScreen(host, &brushOrigin);
    }
    FlushBlitBatch();
    SetBrushOrgEx(hdc, brushOrigin.x, brushOrigin.y, nullptr);
    slot.brush = brush;
    slot.hdc = hdc;
    BeginPatternBrush(hdc);
    slot.replaced = SelectObject(hdc, brush);
    slot.used = true;
}

}  // namespace

HDC AcquirePixmapSourceDC(PixmapRecord* pixmap, int& slot) {
    if (slot >= 0 && slot < WorkSlotCount) {
        SourceSlot& held = pixmapSources[static_cast<std::size_t>(slot)];
        FlushBlitBatch();
        SelectPixmapBitmap(held.hdc, held.previous);
        ReleasePixmapDC(held.hdc);
        CheckInStripPixmap(*held.pixmap);
        held = SourceSlot{};
        slot = NoSlot;
        return nullptr;
    }
    if (!pixmap) return nullptr;
    auto free = std::find_if(pixmapSources.begin(), pixmapSources.end(),
                             [](const SourceSlot& source) { return !source.used; });
    if (free == pixmapSources.end()) return nullptr;
    PixmapBitmapRecord* record = CheckOutStripPixmap(*pixmap);
    HDC hdc = record ? GetPixmapDC(*record) : nullptr;
    if (!hdc) {
        if (record) CheckInStripPixmap(*pixmap);
        return nullptr;
    }
    *free = SourceSlot{pixmap, hdc, SelectPixmapBitmap(hdc, record), true};
    slot = static_cast<int>(free - pixmapSources.begin());
    return hdc;
}

bool SelectPixmapPatternBrush(PixmapRecord* pixmap, int originX, int originY, HDC hdc, HWND host,
                              int& slot) {
    if (slot >= 0 && slot < WorkSlotCount) {
        GiveBrushBack(pixmapBrushes[static_cast<std::size_t>(slot)]);
        slot = NoSlot;
        return true;
    }
    const int index = FreeSlotOf(pixmapBrushes);
    if (index < 0 || !pixmap || !hdc) return false;
    const int width = pixmap->width;
    const int height = pixmap->height;
    PixmapBitmapRecord* record = CheckOutStripPixmap(*pixmap);
    if (!record) {
        LogErrorMessage("%s", LoadUiText(UiText::PatternBrushFailed));
        return false;
    }
    HBRUSH brush = PatternBrushOf(*record, width, height, pixmap->depth);
    CheckInStripPixmap(*pixmap);
    if (!brush) {
        LogErrorMessage("%s", LoadUiText(UiText::PatternBrushFailed));
        return false;
    }
    SelectWithOrigin(pixmapBrushes[static_cast<std::size_t>(index)], brush, originX, originY, hdc,
                     host);
    slot = index;
    return true;
}

bool SelectBitmapPatternBrush(PixmapBitmapRecord* record, int originX, int originY, HDC hdc,
                              HWND host, int& slot) {
    if (slot >= 0 && slot < WorkSlotCount) {
        GiveBrushBack(bitmapBrushes[static_cast<std::size_t>(slot)]);
        slot = NoSlot;
        return true;
    }
    const int index = FreeSlotOf(bitmapBrushes);
    if (index < 0 || !record || !hdc) return false;
    BITMAP described{};
    if (!GetObjectA(record->bitmap, sizeof described, &described)) return false;
    HBRUSH brush = PatternBrushOf(*record, described.bmWidth, described.bmHeight,
                                  described.bmBitsPixel * described.bmPlanes);
    if (!brush) {
        LogErrorMessage("%s", LoadUiText(UiText::PatternBrushFailed));
        return false;
    }
    SelectWithOrigin(bitmapBrushes[static_cast<std::size_t>(index)], brush, originX, originY, hdc,
                     host);
    slot = index;
    return true;
}

PixmapBitmapRecord* GetOpaqueStippleBitmap(PixmapRecord* stipple, GcRecord& gc, int width,
                                           int height, HDC, DrawableHeader& drawable) {
    if (!stipple) return nullptr;
    if (opaqueStippleCache.record && opaqueStippleCache.stipple == stipple &&
        opaqueStippleCache.gc == &gc) {
        return opaqueStippleCache.record;
    }
    ResetStippleCache();

    int infoSlot = NoSlot;
    BITMAPINFO* info = AcquireBitmapInfo(gc.depth, width, height, infoSlot);
    if (!info) return nullptr;
    auto* record = HeapNew<PixmapBitmapRecord>();
    if (record) {
        record->bitmap = CreateScreenFormatBitmap(info->bmiHeader);
        record->width = width;
        record->height = height;
        record->depth = gc.depth;
    }
    AcquireBitmapInfo(0, 0, 0, infoSlot);
    if (!record || !record->bitmap) {
        if (record) DestroyPixmapBitmap(record);
        return nullptr;
    }
    int targetSlot = NoSlot;
    int stippleSlot = NoSlot;
    HDC target = AcquireBitmapSourceDC(record, targetSlot);
    HDC source = target ? AcquirePixmapSourceDC(stipple, stippleSlot) : nullptr;
    if (!source) {
        if (target) AcquireBitmapSourceDC(nullptr, targetSlot);
        DestroyPixmapBitmap(record);
        return nullptr;
    }
    // A 1-bit source reaches a colour bitmap as the text colour where it is 0 and the
    // background colour where it is 1: black and white, so that 1 means all ones.
    SetTextColor(target, RGB(0, 0, 0));
    SetBkColor(target, RGB(255, 255, 255));
    const std::uint32_t allOnes =
        gc.depth == 1 ? 1u : (gc.depth == 4 ? 15u : (gc.depth == 8 ? 255u : 0u));
    const bool ones = allOnes != 0;
    if (ones && gc.foreground == allOnes && gc.background == 0) {
        QueueBitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY, BatchMode::Immediate);
    } else if (ones && gc.foreground == 0 && gc.background == allOnes) {
        QueueBitBlt(target, 0, 0, width, height, source, 0, 0, NOTSRCCOPY, BatchMode::Immediate);
    } else {
        HBRUSH background = GetSolidBrush(GdiPixelToRgb(gc.background, drawable),
                                          GdiPixelToColorRef(gc.background, drawable));
        HBRUSH foreground = GetSolidBrush(GdiPixelToRgb(gc.foreground, drawable),
                                          GdiPixelToColorRef(gc.foreground, drawable));
        HGDIOBJ previous = SelectObject(target, background);
        QueuePatBlt(target, 0, 0, width, height, PATCOPY, BatchMode::Immediate);
        SelectObject(target, foreground);
        QueueBitBlt(target, 0, 0, width, height, source, 0, 0, SourceSelectsBrush,
                    BatchMode::Immediate);
        SelectObject(target, previous);
        ReleaseSolidBrush(foreground);
        ReleaseSolidBrush(background);
    }
    AcquirePixmapSourceDC(nullptr, stippleSlot);
    AcquireBitmapSourceDC(nullptr, targetSlot);
    opaqueStippleCache = StippleCacheEntry{stipple, &gc, record};
    return record;
}

void InvalidateStippleCache(const void* object, StippleCacheKey kind) {
    const bool hit = kind == StippleCacheKey::Gc ? object == opaqueStippleCache.gc
                                                 : object == opaqueStippleCache.stipple;
    if (!object || !hit) return;
    ResetStippleCache();
}

void ResetStippleCache() {
    if (opaqueStippleCache.record) DestroyPixmapBitmap(opaqueStippleCache.record);
    opaqueStippleCache = StippleCacheEntry{};
}
