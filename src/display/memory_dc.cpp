/*
 * Lends out a fixed set of memory DCs, BITMAPINFO blocks and source slots, which drawing code
 * takes and gives back. Each pooled DC counts its users and keeps its last bitmap selected when it
 * falls idle, so that the next request for that bitmap costs no selection. Selections made for a
 * caller pass through one helper that flushes queued blits and records what the DC now holds; the
 * searches and the sharing of DCs rely on that record. The mask builder borrows two of these DCs
 * to express an X function. InitMemoryDCPool has to run before a DC can be had, and
 * ReleaseMemoryDCPool ends the use of them all.
 */
#include <array>

#include "base/heap.h"
#include "display/gdi_resources.h"
#include "display/memory_dc.h"
#include "display/palette_select.h"
#include "display/pixmap_bitmap.h"

namespace {

// The entry owns `initial`, allocated at the first selection and freed with the pool, but not
// `selected`, which points at a caller's record.
struct PooledDCEntry {
    HDC hdc = nullptr;
    PixmapBitmapRecord* selected = nullptr;
    /// The bitmap the DC was made with, filled at the first selection.
    PixmapBitmapRecord* initial = nullptr;
    // At 0 the DC may be given another bitmap; above 0 GetPixmapDC lends it only for the bitmap
    // that it already holds.
    int users = 0;
    bool originShifted = false;
};

/// A header followed by the largest colour table, as GDI reads a BITMAPINFO.
struct BitmapInfoBlock {
    BITMAPINFOHEADER header;
    std::array<RGBQUAD, 256> colours;
};

struct SourceSlot {
    HDC hdc = nullptr;
    // What SelectPixmapBitmap answered when the slot was taken, handed back to it when the slot is
    // returned.
    PixmapBitmapRecord* previous = nullptr;
    bool used = false;
};

std::array<PooledDCEntry, MemoryDCPoolSize> pool;
std::array<BitmapInfoBlock, WorkSlotCount> infoBlocks{};
std::array<bool, WorkSlotCount> infoUsed{};
std::array<SourceSlot, WorkSlotCount> bitmapSources;

// The null test matters: an entry whose DC could not be created has a null handle too and would
// match.
PooledDCEntry* EntryFor(HDC hdc) {
    if (!hdc) return nullptr;
    for (PooledDCEntry& entry : pool) {
        if (entry.hdc == hdc) return &entry;
    }
    return nullptr;
}

// Compares bitmap handles, not record addresses, so two records that name one bitmap count as the
// same.
bool Holds(const PooledDCEntry& entry, HBITMAP bitmap) {
    return entry.selected && entry.selected->bitmap == bitmap;
}

/// Selects the record's bitmap, remembering the DC's own bitmap the first time.
bool SelectInto(PooledDCEntry& entry, PixmapBitmapRecord* record) {
    FlushBlitBatch();  // queued blits read the bitmap that is selected when they run
    HGDIOBJ previous = SelectObject(entry.hdc, record->bitmap);
    // A refused selection leaves the entry as it was, still describing what the DC holds.
    if (!previous || previous == HGDI_ERROR) return false;
    if (!entry.initial) {
        entry.initial = HeapNew<PixmapBitmapRecord>();
        if (entry.initial) {
            BITMAP described{};
            entry.initial->bitmap = static_cast<HBITMAP>(previous);
            GetObjectA(previous, sizeof described, &described);
            entry.initial->width = described.bmWidth;
            entry.initial->height = described.bmHeight;
            // A new memory DC starts with a 1x1 monochrome bitmap: 1 plane times 1 bit gives depth
            // 1.
            entry.initial->depth =
                static_cast<std::int16_t>(described.bmPlanes * described.bmBitsPixel);
        }
    }
    entry.selected = record;
    return true;
}

/// Puts the DC's own bitmap back, so that its present one may go into another DC.
void Detach(PooledDCEntry& entry) {
    // Nothing to do for a DC that never had a selection or that already holds its own bitmap.
    if (!entry.selected || !entry.initial || entry.selected == entry.initial) return;
    FlushBlitBatch();
    SelectObject(entry.hdc, entry.initial->bitmap);
    entry.selected = entry.initial;
}

// The X functions as a pair of copies: what the AND mask and the XOR mask each get.
constexpr std::array<std::array<DWORD, 2>, 16> RopMaskTable{{
    {BLACKNESS, BLACKNESS},    // GXclear
    {SRCCOPY, BLACKNESS},      // GXand
    {SRCCOPY, SRCCOPY},        // GXandReverse
    {BLACKNESS, SRCCOPY},      // GXcopy
    {NOTSRCCOPY, BLACKNESS},   // GXandInverted
    {WHITENESS, BLACKNESS},    // GXnoop
    {WHITENESS, SRCCOPY},      // GXxor
    {NOTSRCCOPY, SRCCOPY},     // GXor
    {NOTSRCCOPY, NOTSRCCOPY},  // GXnor
    {WHITENESS, NOTSRCCOPY},   // GXequiv
    {WHITENESS, WHITENESS},    // GXinvert
    {NOTSRCCOPY, WHITENESS},   // GXorReverse
    {BLACKNESS, NOTSRCCOPY},   // GXcopyInverted
    {SRCCOPY, NOTSRCCOPY},     // GXorInverted
    {SRCCOPY, WHITENESS},      // GXnand
    {BLACKNESS, WHITENESS},    // GXset
}};
// Both codes combine the target with the selected brush alone, so PatBlt can run them without a
// source DC.
constexpr DWORD DestinationOrBrush = 0xFA0089;
constexpr DWORD DestinationAndNotBrush = 0x0A0329;

// The table's other two codes, BLACKNESS and WHITENESS, fill without reading a source and go
// through PatBlt.
bool UsesSource(DWORD rop) {
    return rop == SRCCOPY || rop == NOTSRCCOPY;
}

}  // namespace

// Selects no bitmap yet: `selected` stays null until first use, which marks a DC as fresh to
// GetPixmapDC. An entry whose DC creation fails keeps a null handle and is passed over when DCs
// are lent.
void InitMemoryDCPool() {
    for (PooledDCEntry& entry : pool) {
        entry = PooledDCEntry{};
        entry.hdc = CreateCompatibleDC(rootSharedDC);
    }
    infoUsed.fill(false);
    bitmapSources.fill(SourceSlot{});
}

// Ignores user counts, so a handle still held by a caller is dead afterwards. Each DC gets its own
// bitmap back before it is deleted, which leaves the callers' bitmaps selected nowhere in the
// pool.
void ReleaseMemoryDCPool() {
    FlushBlitBatch();
    for (PooledDCEntry& entry : pool) {
        if (!entry.hdc) continue;
        if (entry.initial) {
            SelectObject(entry.hdc, entry.initial->bitmap);
            HeapDelete(entry.initial);
        }
        DeleteDC(entry.hdc);
        entry = PooledDCEntry{};
    }
}

// Looks for a DC that holds the bitmap, busy or idle, then for an idle one that never held any,
// and last for the first idle one, whose bitmap is replaced. Taking fresh DCs first keeps the
// bitmaps of idle ones selected for as long as possible. Each success must be matched by one
// ReleasePixmapDC.
HDC GetPixmapDC(PixmapBitmapRecord& record) {
    for (PooledDCEntry& entry : pool) {
        if (entry.hdc && Holds(entry, record.bitmap)) {
            ++entry.users;
            return entry.hdc;
        }
    }
    PooledDCEntry* chosen = nullptr;
    for (PooledDCEntry& entry : pool) {
        if (entry.hdc && entry.users == 0 && !entry.selected) {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) {
        for (PooledDCEntry& entry : pool) {
            if (entry.hdc && entry.users == 0) {
                chosen = &entry;
                break;
            }
        }
    }
    // The user is counted only after the selection succeeds, so a failure leaves the DC idle.
    if (!chosen || !SelectInto(*chosen, &record)) return nullptr;
    chosen->users = 1;
    return chosen->hdc;
}

PixmapBitmapRecord* SelectPixmapBitmap(HDC hdc, PixmapBitmapRecord* record) {
    PooledDCEntry* entry = EntryFor(hdc);
    if (!entry || !record) return nullptr;
    // Putting the DC's own bitmap back is deliberately no selection: the present bitmap stays,
    // ready for the next GetPixmapDC. Detach is what really restores it.
    if (entry->initial && record->bitmap == entry->initial->bitmap) return entry->selected;
    if (entry->selected && entry->selected->bitmap == record->bitmap) {
        // The same bitmap may come with another record; the entry follows the newer one without a
        // GDI call.
        entry->selected = record;
        return entry->initial;
    }
    // GDI selects a bitmap into one DC at a time: take it out of an idle DC first.
    for (PooledDCEntry& other : pool) {
        if (&other == entry || !Holds(other, record->bitmap)) continue;
        if (other.users > 0) return nullptr;
        Detach(other);
    }
    if (!SelectInto(*entry, record)) return nullptr;
    // Answers the DC's own bitmap, not the one just displaced, so handing the result back later
    // changes nothing.
    return entry->initial;
}

void ReleasePixmapDC(HDC hdc) {
    PooledDCEntry* entry = EntryFor(hdc);
    // A release too many is ignored, so the count cannot fall below 0.
    if (!entry || entry->users == 0) return;
    // With two users the first release takes the count from 2 to 1 and leaves the origin alone;
    // the second reaches 0 and resets it.
    if (--entry->users > 0) return;
    if (entry->originShifted) {
        FlushBlitBatch();
        SetWindowOrgEx(entry->hdc, 0, 0, nullptr);
        entry->originShifted = false;
    }
}

// Only records the shift, for the last release to undo; a DC outside the pool is ignored, and (0,
// 0) clears the mark.
void NoteMemoryDCOrigin(HDC hdc, int x, int y) {
    if (PooledDCEntry* entry = EntryFor(hdc)) entry->originShifted = x != 0 || y != 0;
}

void SelectIntoPooledDCs(HGDIOBJ object) {
    for (PooledDCEntry& entry : pool) {
        if (!entry.hdc) continue;
        if (object && GetObjectType(object) == OBJ_PAL) {
            // GDI takes palettes through SelectPalette, not SelectObject; TRUE selects it as a
            // background palette.
            SelectPalette(entry.hdc, static_cast<HPALETTE>(object), TRUE);
        } else if (object) {
            SelectObject(entry.hdc, object);
        } else {
            SelectScreenPalette(entry.hdc, nullptr);
        }
    }
}

// Busy DCs are detached as well, and their user counts stay as they are. GDI does not delete a
// bitmap that is still selected into a DC.
void DeselectFromPooledDCs(HBITMAP bitmap) {
    for (PooledDCEntry& entry : pool) {
        if (entry.hdc && Holds(entry, bitmap)) Detach(entry);
    }
}

// `value` is a DC handle, a busy flag or a bitmap handle, depending on the mode. `bitmap` counts
// only for ByUseAndBitmap, where null asks for a DC that has had no selection. The lowest matching
// index wins.
int FindPooledDC(PoolSearch mode, std::uintptr_t value, HBITMAP bitmap) {
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const PooledDCEntry& entry = pool[i];
        const bool inUse = entry.users > 0;
        bool match = false;
        switch (mode) {
        case PoolSearch::ByDC:
            match = entry.hdc && reinterpret_cast<std::uintptr_t>(entry.hdc) == value;
            break;
        case PoolSearch::ByUseAndBitmap:
            match = inUse == (value != 0) &&
                    (bitmap ? Holds(entry, bitmap) : entry.selected == nullptr);
            break;
        case PoolSearch::ByUse:
            match = inUse == (value != 0);
            break;
        case PoolSearch::ByBitmap:
            match = Holds(entry, reinterpret_cast<HBITMAP>(value));
            break;
        }
        if (match) return static_cast<int>(i);
    }
    return -1;
}

int PooledDCUsers(int index) {
    // Accepts the -1 of a failed FindPooledDC and answers 0 users for it.
    if (index < 0 || index >= MemoryDCPoolSize) return 0;
    return pool[static_cast<std::size_t>(index)].users;
}

HBITMAP CreateScreenFormatBitmap(const BITMAPINFOHEADER& header) {
    // A 1-bit header on the display's DC would give a bitmap of the display's depth.
    if (header.biBitCount * header.biPlanes == 1) {
        return CreateBitmap(header.biWidth, header.biHeight, 1, 1, nullptr);
    }
    // With no initialisation flag the header gives only the size, and the pixels start undefined.
    // The caller owns the bitmap.
    return CreateDIBitmap(rootSharedDC, &header, 0, nullptr, nullptr, DIB_RGB_COLORS);
}

BITMAPINFO* AcquireBitmapInfo(int bitsPerPixel, int width, int height, int& slot) {
    // An index from 0 to 19 means that the caller holds a block, so this call returns it and
    // resets the handle; NoSlot, which is 20, falls through to the search.
    if (slot >= 0 && slot < WorkSlotCount) {
        infoUsed[static_cast<std::size_t>(slot)] = false;
        slot = NoSlot;
        return nullptr;
    }
    for (std::size_t i = 0; i < infoBlocks.size(); ++i) {
        if (infoUsed[i]) continue;
        BitmapInfoBlock& block = infoBlocks[i];
        block.header = BITMAPINFOHEADER{};
        block.header.biSize = sizeof(BITMAPINFOHEADER);
        block.header.biWidth = width;
        block.header.biHeight = height;  // bottom-up rows
        block.header.biPlanes = 1;
        block.header.biBitCount = static_cast<WORD>(bitsPerPixel);
        block.header.biCompression = BI_RGB;
        // Cleared first, so that entries which the depth's table does not fill are not left from
        // the block's last holder.
        block.colours.fill(RGBQUAD{});
        GetDibColorTable(bitsPerPixel, block.colours);
        infoUsed[i] = true;
        slot = static_cast<int>(i);
        // GDI reads the header and the table behind it as one BITMAPINFO.
        return reinterpret_cast<BITMAPINFO*>(&block);
    }
    // With all blocks taken the handle keeps its value, so a later call still reads as a request.
    return nullptr;
}

HDC AcquireBitmapSourceDC(PixmapBitmapRecord* record, int& slot) {
    if (slot >= 0 && slot < WorkSlotCount) {
        SourceSlot& held = bitmapSources[static_cast<std::size_t>(slot)];
        // The selection is undone before the release, while the DC still counts this user and
        // cannot be lent for another bitmap.
        SelectPixmapBitmap(held.hdc, held.previous);
        ReleasePixmapDC(held.hdc);
        held = SourceSlot{};
        slot = NoSlot;
        return nullptr;
    }
    if (!record) return nullptr;
    for (std::size_t i = 0; i < bitmapSources.size(); ++i) {
        SourceSlot& free = bitmapSources[i];
        if (free.used) continue;
        HDC hdc = GetPixmapDC(*record);
        // The slot is not yet marked used, so a failure here leaves nothing to give back.
        if (!hdc) return nullptr;
        free.hdc = hdc;
        // GetPixmapDC has already selected the bitmap; this call fetches what to put back.
        free.previous = SelectPixmapBitmap(hdc, record);
        free.used = true;
        slot = static_cast<int>(i);
        return hdc;
    }
    return nullptr;
}

bool BuildRopMasksAt(int width, int height, PixmapBitmapRecord& andRecord,
                     PixmapBitmapRecord& xorRecord, HDC sourceDC, int sourceX, int sourceY,
                     int function, COLORREF keepColour) {
    // The function indexes a table of 16 rows.
    if (function < 0 || function > 15) return false;
    HDC andDC = GetPixmapDC(andRecord);
    // Each resource is tried only if the one before it was had, so the releases at the end need
    // only test for null. The AND DC is already counted as busy, which keeps it from being rebound
    // to the XOR bitmap.
    HDC xorDC = andDC ? GetPixmapDC(xorRecord) : nullptr;
    HBRUSH brush = xorDC ? CreateSolidBrush(keepColour) : nullptr;
    bool drawn = false;
    if (brush) {
        PixmapBitmapRecord* andPrevious = SelectPixmapBitmap(andDC, &andRecord);
        PixmapBitmapRecord* xorPrevious = SelectPixmapBitmap(xorDC, &xorRecord);
        HGDIOBJ andBrush = SelectObject(andDC, brush);
        HGDIOBJ xorBrush = SelectObject(xorDC, brush);
        const auto& rops = RopMaskTable[static_cast<std::size_t>(function)];
        // For GXor the AND mask gets NOT S and the XOR mask S: with S = 1 and D = 1, (1 AND 0) XOR
        // 1 = 1; with S = 0, (D AND 1) XOR 0 = D.
        for (int mask = 0; mask < 2; ++mask) {
            HDC target = mask == 0 ? andDC : xorDC;
            const DWORD rop = rops[static_cast<std::size_t>(mask)];
            if (UsesSource(rop)) {
                BitBlt(target, 0, 0, width, height, sourceDC, sourceX, sourceY, rop);
            } else {
                PatBlt(target, 0, 0, width, height, rop);
            }
        }
        // The kept planes: 1 in the AND mask and 0 in the XOR mask.
        PatBlt(andDC, 0, 0, width, height, DestinationOrBrush);
        // Has to follow the copies, which would overwrite it. Where a brush bit is 1 the masks end
        // as 1 and 0, and (D AND 1) XOR 0 leaves D; where it is 0 both keep what the copies drew.
        PatBlt(xorDC, 0, 0, width, height, DestinationAndNotBrush);
        // The brush must leave both DCs before DeleteObject, since GDI objects are not to be
        // deleted while selected.
        SelectObject(andDC, andBrush);
        SelectObject(xorDC, xorBrush);
        SelectPixmapBitmap(andDC, andPrevious);
        SelectPixmapBitmap(xorDC, xorPrevious);
        DeleteObject(brush);
        drawn = true;
    }
    if (xorDC) ReleasePixmapDC(xorDC);
    if (andDC) ReleasePixmapDC(andDC);
    return drawn;
}

bool BuildRopMasks(int width, int height, PixmapBitmapRecord& andRecord,
                   PixmapBitmapRecord& xorRecord, HDC sourceDC, int function, COLORREF keepColour) {
    return BuildRopMasksAt(width, height, andRecord, xorRecord, sourceDC, 0, 0, function,
                           keepColour);
}
