/*
 * Keeps the drawing resources that GDI calls share: two long-held window DCs, small caches of pens
 * and brushes, the colour tables and a queue of blits. A caller fetches a DC, sets its origin,
 * selects a cached pen or brush and queues blits. Queued blits run later with whatever the DC
 * holds at that time, so code here that changes a shared DC's origin or cached selection flushes
 * the queue first. Selection into a shared DC is lazy: the object stays in after use, and the DC's
 * first object goes back only when the caches are reset. InitGdiResources must run first, and
 * ReleaseGdiResources undoes it.
 */
#include <algorithm>
#include <array>

#include "base/settings.h"
#include "core/host/generation.h"
#include "display/display_caps.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/memory_dc.h"
#include "display/palette_select.h"
#include "display/pixmap_bitmap.h"
#include "display/visibility.h"
#include "support/gdi_batch.h"

// Mirrors rootShared.hdc for code outside; it is updated wherever the root DC is obtained,
// replaced or given up.
HDC rootSharedDC = nullptr;

namespace {

constexpr int CacheSize = 10;
constexpr int BatchCapacity = 1000;

/// Where a shared DC's window origin comes from. Both halves describe the DC that holds
/// them now: whenever the DC is replaced or given back they return to 0.
struct OriginRecord {
    POINT drawing{0, 0};
    // Added to the drawing origin, so either half can change without the other being known. With
    // drawing (10, 5) and offset (100, 50) the window origin is (110, 55).
    POINT offset{0, 0};
};

/// What a shared DC had selected before the caches' first object, and what is selected.
struct SharedSelections {
    // Null until the first lazy selection. Later selections leave it alone, since by then the DC
    // holds one of the caches' objects rather than its own.
    HGDIOBJ initialPen = nullptr;
    HGDIOBJ currentPen = nullptr;
    HGDIOBJ initialBrush = nullptr;
    HGDIOBJ currentBrush = nullptr;
};

struct SharedDC {
    HDC hdc = nullptr;
    HWND window = nullptr;
    OriginRecord origin;
    SharedSelections selections;
    // Valid SetROP2 codes start at 1, so 0 never matches one and the first call on a fresh record
    // always reaches GDI.
    int binaryRop = 0;            // the last SetROP2 code; 0 before the first
    bool patternBrushIn = false;  // a pattern brush is selected: brushes go in and out plainly
};

// An entry is free when handle is null. At zero references the object is kept for reuse until its
// slot is needed. The colour comes before the key here, while Insert takes them the other way
// round.
struct CacheEntry {
    HGDIOBJ handle = nullptr;
    int style = 0;
    COLORREF colour = 0;
    COLORREF key = 0;
    int references = 0;
};

// These two flags make start and release alternate: a second InitGdiResources without a release in
// between does nothing, and so does a release before any start.
bool initialised = false;
bool released = true;
bool secondDCAllowed = false;
HWND rootHostWindow = nullptr;
SharedDC rootShared;
SharedDC secondShared;
std::array<CacheEntry, CacheSize> penCache;
std::array<CacheEntry, CacheSize> brushCache;
// A record names the DCs, the rectangle and the raster operation, but not the brush or the origin.
// That is why changing either on a DC has to be preceded by a flush.
std::array<GdiBatchRecord, BatchCapacity> blitBatch;
int blitCount = 0;

std::array<RGBQUAD, 2> monoTable{{{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}}};
// Blue, green, red: black, the dark colours, light grey, grey, the bright colours, white.
constexpr std::array<RGBQUAD, 16> StandardColours{{
    {0, 0, 0, 0},
    {0, 0, 0x80, 0},
    {0, 0x80, 0, 0},
    {0, 0x80, 0x80, 0},
    {0x80, 0, 0, 0},
    {0x80, 0, 0x80, 0},
    {0x80, 0x80, 0, 0},
    {0xC0, 0xC0, 0xC0, 0},
    {0x80, 0x80, 0x80, 0},
    {0, 0, 0xFF, 0},
    {0, 0xFF, 0, 0},
    {0, 0xFF, 0xFF, 0},
    {0xFF, 0, 0, 0},
    {0xFF, 0, 0xFF, 0},
    {0xFF, 0xFF, 0, 0},
    {0xFF, 0xFF, 0xFF, 0},
}};
std::array<RGBQUAD, 256> systemTable{};

SharedDC* SharedFor(HDC hdc) {
    // An empty slot has a null hdc too, so without this test a null DC would be taken for a shared
    // one.
    if (!hdc) return nullptr;
    if (hdc == rootShared.hdc) return &rootShared;
    if (hdc == secondShared.hdc) return &secondShared;
    return nullptr;
}

void ApplyOrigin(SharedDC& shared) {
    SetWindowOrgEx(shared.hdc, shared.origin.drawing.x + shared.origin.offset.x,
                   shared.origin.drawing.y + shared.origin.offset.y, nullptr);
}

void LoadSystemTable() {
    HDC screen = GetDC(nullptr);
    std::array<PALETTEENTRY, 256> entries{};
    const UINT read =
        screen ? displayCaps.GetSystemPaletteEntries(screen, 0, 256, entries.data()) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    for (std::size_t i = 0; i < systemTable.size(); ++i) {
        const PALETTEENTRY& entry = entries[i];
        // GDI's palette entries run red, green, blue and the DIB table blue, green, red, so the
        // fields are swapped. Entries that could not be read become black; if no screen DC was
        // had, that is all 256.
        systemTable[i] =
            i < read ? RGBQUAD{entry.peBlue, entry.peGreen, entry.peRed, 0} : RGBQUAD{0, 0, 0, 0};
    }
}

/// Gives the second shared DC back and forgets it; queued blits into it run first.
void DropSecondShared() {
    // Callers reset the pen and brush caches before this: clearing the record also loses the
    // initial objects, after which they could no longer be selected back.
    if (!secondShared.hdc) return;
    FlushBlitBatch();
    SetWindowOrgEx(secondShared.hdc, 0, 0, nullptr);
    ReleaseDC(secondShared.window, secondShared.hdc);
    secondShared = SharedDC{};
}

// Because selection is lazy, an object with no references left may still sit in a shared DC, and
// its handle must not be deleted there.
bool IsSelectedInShared(HGDIOBJ object) {
    for (const SharedDC* shared : {&rootShared, &secondShared}) {
        if (shared->hdc && (shared->selections.currentPen == object ||
                            shared->selections.currentBrush == object)) {
            return true;
        }
    }
    return false;
}

// Style, key and colour must all agree for a hit. Each hit adds a reference, so each successful
// fetch needs its own release.
HGDIOBJ LookUp(std::array<CacheEntry, CacheSize>& cache, int style, COLORREF key, COLORREF colour) {
    for (CacheEntry& entry : cache) {
        if (entry.handle && entry.style == style && entry.key == key && entry.colour == colour) {
            ++entry.references;
            return entry.handle;
        }
    }
    return nullptr;
}

/// A free entry, else the first unreferenced one that no shared DC has selected.
void Insert(std::array<CacheEntry, CacheSize>& cache, HGDIOBJ handle, int style, COLORREF key,
            COLORREF colour) {
    CacheEntry* slot = nullptr;
    for (CacheEntry& entry : cache) {
        if (!entry.handle) {
            slot = &entry;
            break;
        }
    }
    if (!slot) {
        for (CacheEntry& entry : cache) {
            if (entry.references == 0 && !IsSelectedInShared(entry.handle)) {
                DeleteObject(entry.handle);
                slot = &entry;
                break;
            }
        }
    }
    // With ten pens all held, an eleventh is not recorded. Its release then finds no entry and
    // deletes the pen directly.
    if (!slot) return;  // every entry busy: the object lives uncached until released
    *slot = CacheEntry{handle, style, colour, key, 1};
}

// The two member pointers choose the pen or the brush half of SharedSelections, so one routine
// serves both caches. A cached object only loses a reference here; an uncached one is destroyed.
void Release(std::array<CacheEntry, CacheSize>& cache, HGDIOBJ handle,
             HGDIOBJ SharedSelections::*initial, HGDIOBJ SharedSelections::*current) {
    if (!handle) return;
    for (CacheEntry& entry : cache) {
        if (entry.handle == handle) {
            if (entry.references > 0) --entry.references;
            return;
        }
    }
    // An uncached object that a shared DC kept selected goes out of it before it is deleted.
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        if (!shared->hdc || shared->selections.*current != handle) continue;
        FlushBlitBatch();
        SelectObject(shared->hdc, shared->selections.*initial);
        shared->selections.*current = nullptr;
    }
    DeleteObject(handle);
}

// On a shared DC a null result means the caller has nothing to put back. Selecting pen A and then
// B over the DC's own pen P leaves initial at P and current at B. Passing a null object just asks
// what is current. Other DCs get a plain SelectObject, whose previous object the caller restores.
HGDIOBJ SelectLazily(HDC hdc, HGDIOBJ object, HGDIOBJ SharedSelections::*initial,
                     HGDIOBJ SharedSelections::*current) {
    if (!hdc) return object;
    SharedDC* shared = SharedFor(hdc);
    if (!shared) return SelectObject(hdc, object);
    if (!object) return shared->selections.*current;
    if (shared->selections.*current == object) return nullptr;
    // Blits already queued must run with the object that was selected when they were queued.
    FlushBlitBatch();
    HGDIOBJ previous = SelectObject(hdc, object);
    if (!(shared->selections.*initial)) shared->selections.*initial = previous;
    shared->selections.*current = object;
    return nullptr;
}

// Puts the first objects back into both shared DCs and forgets the selections. With deleteAll
// false the cached objects survive for later lookups; with it true they are destroyed whatever
// their reference counts, so handles fetched earlier must not be used again.
void ResetCache(std::array<CacheEntry, CacheSize>& cache, bool deleteAll,
                HGDIOBJ SharedSelections::*initial, HGDIOBJ SharedSelections::*current) {
    // This runs before the deletion below, because an object has to be out of a DC before it is
    // deleted.
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        if (shared->hdc && shared->selections.*initial) {
            FlushBlitBatch();
            SelectObject(shared->hdc, shared->selections.*initial);
        }
        shared->selections.*initial = nullptr;
        shared->selections.*current = nullptr;
    }
    if (!deleteAll) return;
    for (CacheEntry& entry : cache) {
        if (entry.handle) DeleteObject(entry.handle);
        entry = CacheEntry{};
    }
}

int CountCached(const std::array<CacheEntry, CacheSize>& cache) {
    return static_cast<int>(std::count_if(cache.begin(), cache.end(),
                                          [](const CacheEntry& entry) { return entry.handle; }));
}

void Append(const GdiBatchRecord& record) {
    // The index is in range only while blitCount is below BatchCapacity on entry. The thousandth
    // record goes to index 999 and sets the batch running at once.
    blitBatch[static_cast<std::size_t>(blitCount)] = record;
    if (++blitCount == BatchCapacity) ExecuteBlitBatch(blitBatch, blitCount);
}

// UnlessCostly queues only when none of the three platform flags is set; a mode other than it and
// Immediate always queues.
bool QueueFor(BatchMode mode) {
    if (mode == BatchMode::Immediate) return false;
    if (mode == BatchMode::UnlessCostly) {
        return !(platformFlags.isWin95 || platformFlags.isNT || platformFlags.isNT4);
    }
    return true;
}

}  // namespace

void InitGdiResources(bool localWindowManager) {
    if (!released) return;
    released = false;
    initialised = true;
    secondDCAllowed = localWindowManager;
    rootHostWindow = mainWindow;
    rootShared = SharedDC{};
    secondShared = SharedDC{};
    rootShared.window = rootHostWindow;
    rootShared.hdc = GetDC(rootHostWindow);
    rootSharedDC = rootShared.hdc;
    blitCount = 0;
    ResetStippleCache();
    penCache.fill(CacheEntry{});
    brushCache.fill(CacheEntry{});
    InitPixmapBitmapCaches();
    InitMemoryDCPool();
    LoadSystemTable();
}

void ReleaseGdiResources() {
    if (!initialised || released) return;
    released = true;
    initialised = false;
    // The queue runs while the DCs, brushes and palettes its blits depend on are still in place.
    FlushBlitBatch();
    HGDIOBJ stockPalette = GetStockObject(DEFAULT_PALETTE);
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        if (shared->hdc) SelectPalette(shared->hdc, static_cast<HPALETTE>(stockPalette), TRUE);
    }
    SelectIntoPooledDCs(stockPalette);
    // Both caches are emptied before the shared DCs are given back, since restoring the initial
    // objects needs live DCs.
    ResetBrushCache(true);
    ResetPenCache(true);
    ResetStippleCache();
    ForgetUncoveredRegion();
    ReleaseMemoryDCPool();
    ReleaseRecycledBitmaps();
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        if (!shared->hdc) continue;
        SetWindowOrgEx(shared->hdc, 0, 0, nullptr);
        ReleaseDC(shared->window, shared->hdc);
        *shared = SharedDC{};
    }
    rootSharedDC = nullptr;
}

// A null window yields a screen DC that is not shared, which the caller must hand to
// ReleaseCachedDC. Other windows get a shared DC, or null when a second one is not allowed or
// GetDC fails. Asking for a different second window gives up the previous one, so its handle must
// not be kept.
HDC GetCachedDC(HWND window) {
    if (!window) return GetDC(nullptr);
    if (window == rootHostWindow) {
        if (!rootShared.hdc) {
            rootShared = SharedDC{};
            rootShared.window = rootHostWindow;
            rootShared.hdc = GetDC(rootHostWindow);
            rootSharedDC = rootShared.hdc;
        }
        return rootShared.hdc;
    }
    if (!secondDCAllowed) return nullptr;
    if (secondShared.hdc && secondShared.window == window) return secondShared.hdc;
    // Takes cached objects out of the outgoing DC while its record still knows the initial ones.
    ResetBrushCache(false);
    ResetPenCache(false);
    DropSecondShared();
    HDC hdc = GetDC(window);
    if (!hdc) return nullptr;
    secondShared.hdc = hdc;
    secondShared.window = window;
    return hdc;
}

void ReleaseCachedDC(HWND window, HDC hdc) {
    if (!hdc) return;
    if (!window) {
        ReleaseDC(nullptr, hdc);
        return;
    }
    // Shared DCs stay held for the next GetCachedDC, so callers can pair the two calls without
    // knowing which kind they got.
    if (SharedFor(hdc)) return;
    ReleaseDC(window, hdc);
}

// No flush is needed here: PatBlt and BitBlt carry their own raster operation and do not use the
// ROP2 mode.
void SetBinaryRopCached(HDC hdc, int code) {
    SharedDC* shared = SharedFor(hdc);
    if (shared && shared->binaryRop == code) return;
    SetROP2(hdc, code);
    if (shared) shared->binaryRop = code;
}

bool IsSharedDC(HDC hdc) {
    return SharedFor(hdc) != nullptr;
}

// The DC from BeginPaint takes over the shared slot for the window, so drawing during the paint
// goes through the same caches.
HDC BeginCachedPaint(HWND window, PAINTSTRUCT& paint) {
    ResetBrushCache(false);
    ResetPenCache(false);
    FlushBlitBatch();
    if (window == rootHostWindow) {
        // The fresh record below starts with origin 0, so the DC must really be there in case
        // BeginPaint returns the same one.
        if (rootShared.hdc) SetWindowOrgEx(rootShared.hdc, 0, 0, nullptr);
        HDC hdc = BeginPaint(window, &paint);
        rootShared = SharedDC{};
        rootShared.window = window;
        rootShared.hdc = hdc;
        rootSharedDC = hdc;
        return hdc;
    }
    DropSecondShared();
    HDC hdc = BeginPaint(window, &paint);
    secondShared.hdc = hdc;
    secondShared.window = window;
    return hdc;
}

void EndWindowPaint(HWND window, PAINTSTRUCT& paint) {
    FlushBlitBatch();
    if (secondShared.hdc && secondShared.hdc == paint.hdc) {
        // EndPaint gives the DC back: it is no longer the second shared DC.
        ResetBrushCache(false);
        // Both resets need the record's hdc and initial objects, so they come before it is cleared
        // and before EndPaint.
        ResetPenCache(false);
        secondShared = SharedDC{};
    }
    EndPaint(window, &paint);
}

void SetDrawingOrigin(HDC hdc, int x, int y) {
    if (!hdc) return;
    SharedDC* shared = SharedFor(hdc);
    if (!shared) {
        FlushBlitBatch();  // queued blits use the origin that is set when they run
        SetWindowOrgEx(hdc, x, y, nullptr);
        NoteMemoryDCOrigin(hdc, x, y);
        return;
    }
    // Only the drawing half is compared; the offset set by SetSharedDCOrigin stays in force and is
    // added again by ApplyOrigin.
    if (shared->origin.drawing.x == x && shared->origin.drawing.y == y) return;
    FlushBlitBatch();
    shared->origin.drawing = POINT{x, y};
    ApplyOrigin(*shared);
}

void SetSharedDCOrigin(HDC hdc, int x, int y) {
    SharedDC& shared = hdc == rootShared.hdc ? rootShared : secondShared;
    // The choice above falls back to the second record for an unknown DC, so the handle is checked
    // again before that record is touched.
    if (!shared.hdc || shared.hdc != hdc) {
        FlushBlitBatch();
        SetWindowOrgEx(hdc, x, y, nullptr);
        return;
    }
    if (shared.origin.offset.x == x && shared.origin.offset.y == y) return;
    FlushBlitBatch();
    shared.origin.offset = POINT{x, y};
    ApplyOrigin(shared);
}

// May return null when CreatePen fails; nothing is cached then. Width 0 gives a pen one pixel wide
// whatever the mapping.
HPEN GetCachedPen(int style, COLORREF rgbKey, COLORREF colour) {
    if (HGDIOBJ found = LookUp(penCache, style, rgbKey, colour)) return static_cast<HPEN>(found);
    HPEN pen = CreatePen(style, 0, colour);
    if (pen) Insert(penCache, pen, style, rgbKey, colour);
    return pen;
}

void ReleaseCachedPen(HPEN pen) {
    Release(penCache, pen, &SharedSelections::initialPen, &SharedSelections::currentPen);
}

HBRUSH GetSolidBrush(COLORREF rgbKey, COLORREF colour) {
    if (HGDIOBJ found = LookUp(brushCache, 0, rgbKey, colour)) return static_cast<HBRUSH>(found);
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush) Insert(brushCache, brush, 0, rgbKey, colour);
    return brush;
}

void ReleaseSolidBrush(HBRUSH brush) {
    Release(brushCache, brush, &SharedSelections::initialBrush, &SharedSelections::currentBrush);
}

HGDIOBJ SelectCachedPen(HDC hdc, HGDIOBJ pen) {
    return SelectLazily(hdc, pen, &SharedSelections::initialPen, &SharedSelections::currentPen);
}

HGDIOBJ SelectCachedBrush(HDC hdc, HGDIOBJ brush) {
    SharedDC* shared = SharedFor(hdc);
    // Under a pattern brush the caller puts back what it replaced, as on any other DC.
    if (shared && shared->patternBrushIn && brush) return SelectObject(hdc, brush);
    return SelectLazily(hdc, brush, &SharedSelections::initialBrush,
                        &SharedSelections::currentBrush);
}

// Until EndPatternBrush, brush selections on this shared DC are plain ones, and the caller must
// restore what SelectObject returned. The cached brush goes out first, so the pattern brush
// displaces the DC's own brush, not one the cache might delete.
void BeginPatternBrush(HDC hdc) {
    SharedDC* shared = SharedFor(hdc);
    if (!shared) return;
    // The brush it replaces is the DC's first one, which the caches' record then names.
    if (shared->selections.currentBrush) {
        FlushBlitBatch();
        SelectObject(shared->hdc, shared->selections.initialBrush);
        shared->selections.currentBrush = nullptr;
    }
    shared->patternBrushIn = true;
}

void EndPatternBrush(HDC hdc) {
    if (SharedDC* shared = SharedFor(hdc)) shared->patternBrushIn = false;
}

void ResetPenCache(bool deleteAll) {
    ResetCache(penCache, deleteAll, &SharedSelections::initialPen, &SharedSelections::currentPen);
}

void ResetBrushCache(bool deleteAll) {
    ResetCache(brushCache, deleteAll, &SharedSelections::initialBrush,
               &SharedSelections::currentBrush);
}

int CachedPenCount() {
    return CountCached(penCache);
}

// Depths other than 1, 4 and 8 leave the table empty and return 0. The copy stops at the shorter
// side: at 8 bits a destination of 16 entries gets the first 16 colours and the result is 16.
int GetDibColorTable(int bitsPerPixel, std::span<RGBQUAD> destination) {
    std::span<const RGBQUAD> table;
    if (bitsPerPixel == 1) table = monoTable;
    if (bitsPerPixel == 4) table = StandardColours;
    if (bitsPerPixel == 8) table = systemTable;
    const std::size_t count = std::min(table.size(), destination.size());
    std::copy_n(table.begin(), count, destination.begin());
    return static_cast<int>(count);
}

void RefreshPaletteState() {
    FlushBlitBatch();
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        if (shared->hdc) SelectDrawablePalette(shared->hdc, nullptr);
    }
    SelectIntoPooledDCs(nullptr);
    LoadSystemTable();
    // Deleting everything makes later lookups create their pens and brushes anew rather than find
    // ones made before the palette change.
    ResetBrushCache(true);
    ResetPenCache(true);
}

void ReleasePaletteFromDCs(HPALETTE palette) {
    if (!palette) return;
    FlushBlitBatch();
    const auto stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    for (SharedDC* shared : {&rootShared, &secondShared}) {
        // A shared DC is switched to the stock palette only if it holds this one, while the pooled
        // DCs are given the stock palette without such a test.
        if (shared->hdc && GetCurrentObject(shared->hdc, OBJ_PAL) == palette) {
            SelectPalette(shared->hdc, stock, TRUE);
        }
    }
    SelectIntoPooledDCs(stock);
}

// A blit that is not queued runs at once, ahead of any still waiting, because this path does not
// flush. The brush is whichever is selected in the DC when the blit runs.
void QueuePatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop, BatchMode mode) {
    if (!QueueFor(mode)) {
        PatBlt(hdc, x, y, width, height, rop);
        return;
    }
    Append(GdiBatchRecord{GdiBatchKind::PatBlt, hdc, x, y, width, height, nullptr, 0, 0, rop});
}

void QueueBitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                 DWORD rop, BatchMode mode) {
    if (!QueueFor(mode)) {
        BitBlt(hdc, x, y, width, height, source, sourceX, sourceY, rop);
        return;
    }
    Append(GdiBatchRecord{GdiBatchKind::BitBlt, hdc, x, y, width, height, source, sourceX, sourceY,
                          rop});
}

// The answer tells whether anything was waiting.
bool FlushBlitBatch() {
    if (blitCount == 0) return false;
    ExecuteBlitBatch(blitBatch, blitCount);
    return true;
}

int QueuedBlitCount() {
    return blitCount;
}

void ReleaseMainWindowPalette() {
    if (!mainWindow) return;
    HDC dc = GetCachedDC(mainWindow);
    if (!dc) return;
    SelectPalette(dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
    // For a real window GetCachedDC returns only shared DCs, so this call leaves the DC held.
    ReleaseCachedDC(mainWindow, dc);
}
