#pragma once
// The display layer's shared GDI resources: the two shared device contexts and their
// origins, caches of pens and solid brushes whose selection into the shared DCs is lazy,
// the colour tables of device-independent bitmaps, and the batch of PatBlt and BitBlt
// calls. All of them are made at the start of a generation and given back at its end.

#include <cstdint>
#include <span>

#include <X11/Xwindows.h>

/// The DC of the root host window (the main window), kept for the whole generation.
extern HDC rootSharedDC;

void InitGdiResources(bool localWindowManager);
void ReleaseGdiResources();

/// The whole screen's DC for a null handle, the root shared DC for the root host window,
/// and in local-window-manager mode the second shared DC for any other window; none else.
HDC GetCachedDC(HWND window);
void ReleaseCachedDC(HWND window, HDC hdc);
HDC BeginCachedPaint(HWND window, PAINTSTRUCT& paint);
void EndWindowPaint(HWND window, PAINTSTRUCT& paint);
bool IsSharedDC(HDC hdc);
/// SetROP2, skipped on a shared DC that already has the code.
void SetBinaryRopCached(HDC hdc, int code);

/// The DC's window origin is the drawing origin plus the window offset; each call sets
/// its half and touches GDI only when that half changed.
void SetDrawingOrigin(HDC hdc, int x, int y);
void SetSharedDCOrigin(HDC hdc, int x, int y);

/// Cached pens and brushes, keyed by the RGB of a pixel and its COLORREF. Every one got
/// is released once; a release leaves it cached.
HPEN GetCachedPen(int style, COLORREF rgbKey, COLORREF colour);
void ReleaseCachedPen(HPEN pen);
HBRUSH GetSolidBrush(COLORREF rgbKey, COLORREF colour);
void ReleaseSolidBrush(HBRUSH brush);
/// Selects into a shared DC lazily: the answer is none there, and putting it back (none)
/// leaves the object selected. Other DCs get a plain SelectObject.
HGDIOBJ SelectCachedPen(HDC hdc, HGDIOBJ pen);
HGDIOBJ SelectCachedBrush(HDC hdc, HGDIOBJ brush);
/// Around a pattern brush selected into a DC and put back: a shared DC leaves its cached
/// brush first and selects brushes plainly until the end.
void BeginPatternBrush(HDC hdc);
void EndPatternBrush(HDC hdc);
/// Puts the shared DCs' first objects back; with deleteAll the caches are emptied too.
void ResetPenCache(bool deleteAll);
void ResetBrushCache(bool deleteAll);
/// Number of pens that the cache holds now.
int CachedPenCount();

/// Copies the colour table of 1, 4 or 8 bits per pixel (2, 16 or 256 entries) and answers
/// the number copied; other depths copy nothing.
int GetDibColorTable(int bitsPerPixel, std::span<RGBQUAD> destination);
/// Puts the stock palette into every shared and pooled DC that holds this one, so that
/// it can be deleted.
void ReleasePaletteFromDCs(HPALETTE palette);
/// After the palette changed: palettes reselected, colour table reloaded, caches emptied.
void RefreshPaletteState();

/// When a blit is made: at once, at once except on platforms where each GDI call is
/// costly (Win32s), or always queued.
enum class BatchMode : int {
    Immediate = 0,
    UnlessCostly = 1,
    Queued = 2,
};
void QueuePatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop, BatchMode mode);
void QueueBitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
                 DWORD rop, BatchMode mode);
/// Runs what is queued; true when there was anything.
bool FlushBlitBatch();
int QueuedBlitCount();

/// Held by every drawing operation: whatever it queued is drawn before it returns.
class BlitBatchScope {
public:
    BlitBatchScope() = default;
    ~BlitBatchScope() { FlushBlitBatch(); }
    BlitBatchScope(const BlitBatchScope&) = delete;
    BlitBatchScope& operator=(const BlitBatchScope&) = delete;
};
