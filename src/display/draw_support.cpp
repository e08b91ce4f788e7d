#include <algorithm>

#include "base/settings.h"
#include "core/drawable.h"
#include "core/window.h"
#include "display/draw_support.h"
#include "display/drawable_dc.h"
#include "display/gdi_resources.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"

DrawableDC::DrawableDC(DrawableHeader& drawable, GcRecord* gc) : drawable_(drawable) {
    hdc_ = GdiDrawableDC(drawable, gc);
    if (WindowRecord* window = WindowOf(&drawable)) host_ = GdiWindowPrivateOf(*window).hostWindow;
}

DrawableDC::~DrawableDC() {
    FlushBlitBatch();
    if (hdc_) GdiDrawableDCDone(drawable_, hdc_);
}

BitmapSourceDC::BitmapSourceDC(PixmapBitmapRecord* record) : slot_(NoSlot), pixmap_(false) {
    if (record) hdc_ = AcquireBitmapSourceDC(record, slot_);
}

BitmapSourceDC::BitmapSourceDC(PixmapRecord* pixmap) : slot_(NoSlot), pixmap_(true) {
    if (pixmap) hdc_ = AcquirePixmapSourceDC(pixmap, slot_);
}

BitmapSourceDC::~BitmapSourceDC() {
    FlushBlitBatch();
    if (slot_ == NoSlot) return;
    if (pixmap_) {
        AcquirePixmapSourceDC(nullptr, slot_);
    } else {
        AcquireBitmapSourceDC(nullptr, slot_);
    }
}

TemporaryBitmap::TemporaryBitmap(int width, int height, int depth) {
    if (width <= 0 || height <= 0) return;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(depth);
    header.biCompression = BI_RGB;
    record_ = CreatePixmapBitmap(header, 0);
}

TemporaryBitmap::~TemporaryBitmap() {
    FlushBlitBatch();
    if (record_) DestroyPixmapBitmap(record_);
}

OneBitColours::OneBitColours(HDC hdc) : hdc_(hdc) {
    FlushBlitBatch();
    text_ = SetTextColor(hdc, RGB(0, 0, 0));
    background_ = SetBkColor(hdc, RGB(255, 255, 255));
}

OneBitColours::~OneBitColours() {
    FlushBlitBatch();
    SetTextColor(hdc_, text_);
    SetBkColor(hdc_, background_);
}

SolidBrushSelection::SolidBrushSelection(HDC hdc, std::uint32_t pixel, DrawableHeader& drawable)
    : hdc_(hdc) {
    if (!hdc) return;
    brush_ = GetSolidBrush(GdiPixelToRgb(pixel, drawable), GdiPixelToColorRef(pixel, drawable));
    if (!brush_) return;
    FlushBlitBatch();
    // A shared DC keeps the brush selected for the next fill of that colour: nothing to put
    // back then.
    previous_ = SelectCachedBrush(hdc, brush_);
}

SolidBrushSelection::~SolidBrushSelection() {
    if (!brush_) return;
    FlushBlitBatch();
    if (previous_) SelectCachedBrush(hdc_, previous_);
    ReleaseSolidBrush(brush_);
}

BitmapInfoBlock::BitmapInfoBlock(int bitsPerPixel, int width, int height) : slot_(NoSlot) {
    info_ = AcquireBitmapInfo(bitsPerPixel, width, height, slot_);
}

BitmapInfoBlock::~BitmapInfoBlock() {
    if (slot_ != NoSlot) AcquireBitmapInfo(0, 0, 0, slot_);
}

int DibBitsPerPixel(int depth) {
    if (depth != 24) return depth;
    const bool known = platformFlags.isWin95 || platformFlags.isNT || platformFlags.isWin32s;
    return known ? 24 : 32;
}

int ImageBitsPerPixel(int depth) {
    for (const PixmapFormat& format : pixmapFormatList) {
        if (format.depth == depth) return format.bitsPerPixel;
    }
    return depth == 24 ? 32 : depth;
}

std::uint64_t PaddedRowBytes(int bitsPerPixel, std::uint64_t width) {
    return (width * static_cast<std::uint64_t>(bitsPerPixel) + 31) / 32 * 4;
}

COLORREF KeepColour(std::uint32_t planeMask, DrawableHeader& drawable) {
    return GdiPixelToColorRef(~planeMask, drawable);
}

namespace {

template <class Draw>
void WalkPieces(const Box& box, int originX, int originY, int width, int height, Draw draw) {
    for (int y = box.y1; y < box.y2;) {
        const int sy = PositiveModulo(std::int64_t{y} - originY, height);
        const int rows = std::min(height - sy, box.y2 - y);
        for (int x = box.x1; x < box.x2;) {
            const int sx = PositiveModulo(std::int64_t{x} - originX, width);
            const int columns = std::min(width - sx, box.x2 - x);
            draw(x, y, columns, rows, sx, sy);
            x += columns;
        }
        y += rows;
    }
}

}  // namespace

void BlitPatternPieces(HDC target, const Box& box, int originX, int originY, int width, int height,
                       HDC source, DWORD rop) {
    WalkPieces(box, originX, originY, width, height,
               [&](int x, int y, int w, int h, int sx, int sy) {
                   QueueBitBlt(target, x, y, w, h, source, sx, sy, rop, BatchMode::UnlessCostly);
               });
}

void BlitMaskedPieces(HDC target, const Box& box, int originX, int originY, int width, int height,
                      HDC andSource, HDC xorSource) {
    WalkPieces(
        box, originX, originY, width, height, [&](int x, int y, int w, int h, int sx, int sy) {
            QueueBitBlt(target, x, y, w, h, andSource, sx, sy, SRCAND, BatchMode::UnlessCostly);
            QueueBitBlt(target, x, y, w, h, xorSource, sx, sy, SRCINVERT, BatchMode::UnlessCostly);
        });
}

bool MakeRopMasks(HDC source, int sourceX, int sourceY, int width, int height, int function,
                  std::uint32_t planeMask, DrawableHeader& drawable, TemporaryBitmap& andMask,
                  TemporaryBitmap& xorMask) {
    if (!andMask || !xorMask || !source) return false;
    FlushBlitBatch();
    return BuildRopMasksAt(width, height, *andMask.get(), *xorMask.get(), source, sourceX, sourceY,
                           function, KeepColour(planeMask, drawable));
}
