#pragma once
// Memory device contexts and the work slots of drawing operations: a pool of memory DCs
// that keep their last bitmap selected, BITMAPINFO blocks, source DCs and pattern
// brushes that an operation takes and gives back, the cache of a stipple drawn in a GC's
// colours, and the AND and XOR masks that express an X function with plain copies.
//
// A slot handle is an int that the caller keeps: `NoSlot` while nothing is held; the
// take call stores the slot's index into it and the same call gives the slot back.
// A pool that is full fails the operation (it draws nothing), never the server.

#include <cstdint>

#include "core/host/stipple_cache.h"

#include <X11/Xwindows.h>

struct DrawableHeader;
struct GcRecord;
struct PixmapBitmapRecord;
struct PixmapRecord;

constexpr int MemoryDCPoolSize = 10;
constexpr int WorkSlotCount = 20;
constexpr int NoSlot = WorkSlotCount;

void InitMemoryDCPool();
void ReleaseMemoryDCPool();

/// A pooled DC with the record's bitmap selected, or none when every DC is busy. A DC
/// that already holds the bitmap is shared, so a bitmap never sits in two DCs.
HDC GetPixmapDC(PixmapBitmapRecord& record);
/// Selects the record into a pooled DC and answers what to put back afterwards; none for
/// a DC that is not pooled or a bitmap that another busy DC holds.
PixmapBitmapRecord* SelectPixmapBitmap(HDC hdc, PixmapBitmapRecord* record);
/// The DC becomes free once every user gave it back; its bitmap stays selected and its
/// window origin returns to 0.
void ReleasePixmapDC(HDC hdc);
/// Called by the shared DCs when they set a pooled DC's window origin.
void NoteMemoryDCOrigin(HDC hdc, int x, int y);
/// SelectObject into every pooled DC; none selects the screen palette.
void SelectIntoPooledDCs(HGDIOBJ object);
/// Puts each pooled DC's initial bitmap back where it holds this one, before it is deleted.
void DeselectFromPooledDCs(HBITMAP bitmap);

enum class PoolSearch : int {
    ByDC = 0,
    ByUseAndBitmap = 2,
    ByUse = 3,
    ByBitmap = 4,
};
/// The index of a pooled DC by the search, or -1.
int FindPooledDC(PoolSearch mode, std::uintptr_t value, HBITMAP bitmap);
/// How many users hold the pooled DC of that index.
int PooledDCUsers(int index);

/// A bitmap that matches the display, for temporaries; a depth of 1 is truly monochrome.
HBITMAP CreateScreenFormatBitmap(const BITMAPINFOHEADER& header);

/// With `slot` NoSlot: a header for bottom-up rows with the colour table of that depth
/// behind it, or none when all blocks are taken. With a slot index: gives it back.
BITMAPINFO* AcquireBitmapInfo(int bitsPerPixel, int width, int height, int& slot);
/// A pooled DC holding the bitmap, or none; given back the same way.
HDC AcquireBitmapSourceDC(PixmapBitmapRecord* record, int& slot);
HDC AcquirePixmapSourceDC(PixmapRecord* pixmap, int& slot);

/// Selects a pattern brush made from the pixmap (tiled up to 8x8 when smaller), with its
/// origin at the logical point (originX, originY) of the DC; false when none was made.
bool SelectPixmapPatternBrush(PixmapRecord* pixmap, int originX, int originY, HDC hdc, HWND host,
                              int& slot);
bool SelectBitmapPatternBrush(PixmapBitmapRecord* record, int originX, int originY, HDC hdc,
                              HWND host, int& slot);

/// The stipple drawn in the GC's foreground where it is set and its background elsewhere,
/// at the GC's depth; kept until the stipple or the GC changes. None when it cannot be
/// made.
PixmapBitmapRecord* GetOpaqueStippleBitmap(PixmapRecord* stipple, GcRecord& gc, int width,
                                           int height, HDC hdc, DrawableHeader& drawable);
void ResetStippleCache();

/// Draws the masks of function (0-15) from the source so that
/// destination = (destination AND and-mask) XOR xor-mask performs it; the planes set in
/// keepColour are left unchanged. False when a DC or the brush cannot be had.
bool BuildRopMasks(int width, int height, PixmapBitmapRecord& andRecord,
                   PixmapBitmapRecord& xorRecord, HDC sourceDC, int function, COLORREF keepColour);
bool BuildRopMasksAt(int width, int height, PixmapBitmapRecord& andRecord,
                     PixmapBitmapRecord& xorRecord, HDC sourceDC, int sourceX, int sourceY,
                     int function, COLORREF keepColour);
