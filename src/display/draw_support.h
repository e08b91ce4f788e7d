#pragma once
// Small owners and helpers that the GDI drawing procedures share: device contexts,
// brushes and temporary bitmaps that give themselves back, the DIB formats of a depth,
// and the walk that cuts a box into pieces of one pattern repetition.

#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "base/heap.h"
#include "base/region.h"

#include <X11/Xwindows.h>

struct DrawableHeader;
struct GcRecord;
struct PixmapBitmapRecord;
struct PixmapRecord;

template <class T>
using HeapVector = std::vector<T, HeapAllocator<T>>;

/// Resizes without letting an exhausted heap escape: false when the room cannot be had.
template <class T>
bool TryResize(HeapVector<T>& vector, std::uint64_t size) {
    if (size > vector.max_size()) return false;
    try {
        vector.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/// x mod m in 0..m-1, for any sign of x (m > 0).
inline int PositiveModulo(std::int64_t x, int m) {
    const std::int64_t r = x % m;
    return static_cast<int>(r < 0 ? r + m : r);
}

/// The DC in which the drawable is drawn, given back (after the queued blits ran) at the
/// end of the scope.
class DrawableDC {
public:
    explicit DrawableDC(DrawableHeader& drawable, GcRecord* gc = nullptr);
    ~DrawableDC();
    DrawableDC(const DrawableDC&) = delete;
    DrawableDC& operator=(const DrawableDC&) = delete;
    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }
    /// The host window of a window drawable (for brush origins on Win32s), else none.
    HWND host() const { return host_; }

private:
    DrawableHeader& drawable_;
    HDC hdc_ = nullptr;
    HWND host_ = nullptr;
};

/// A pooled DC holding a bitmap record, or a pixmap (checked out of its strip).
class BitmapSourceDC {
public:
    explicit BitmapSourceDC(PixmapBitmapRecord* record);
    explicit BitmapSourceDC(PixmapRecord* pixmap);
    ~BitmapSourceDC();
    BitmapSourceDC(const BitmapSourceDC&) = delete;
    BitmapSourceDC& operator=(const BitmapSourceDC&) = delete;
    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }

private:
    int slot_;
    bool pixmap_;
    HDC hdc_ = nullptr;
};

/// A temporary bitmap of the display's format at a depth (1 is truly monochrome).
class TemporaryBitmap {
public:
    TemporaryBitmap(int width, int height, int depth);
    ~TemporaryBitmap();
    TemporaryBitmap(const TemporaryBitmap&) = delete;
    TemporaryBitmap& operator=(const TemporaryBitmap&) = delete;
    PixmapBitmapRecord* get() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    PixmapBitmapRecord* record_ = nullptr;
};

/// One-bit sources and brushes reach a colour DC as the text colour (0 bits) and the
/// background colour (1 bits). Black and white make them 0 and all ones whatever an
/// earlier operation left in the DC.
class OneBitColours {
public:
    explicit OneBitColours(HDC hdc);
    ~OneBitColours();
    OneBitColours(const OneBitColours&) = delete;
    OneBitColours& operator=(const OneBitColours&) = delete;

private:
    HDC hdc_;
    COLORREF text_;
    COLORREF background_;
};

/// A cached solid brush of a pixel as the drawable shows it, selected into the DC for
/// the scope (none selected when `hdc` is none).
class SolidBrushSelection {
public:
    SolidBrushSelection(HDC hdc, std::uint32_t pixel, DrawableHeader& drawable);
    ~SolidBrushSelection();
    SolidBrushSelection(const SolidBrushSelection&) = delete;
    SolidBrushSelection& operator=(const SolidBrushSelection&) = delete;
    explicit operator bool() const { return brush_ != nullptr; }

private:
    HDC hdc_;
    HBRUSH brush_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

/// A BITMAPINFO work block for bottom-up rows, given back at the end of the scope.
class BitmapInfoBlock {
public:
    BitmapInfoBlock(int bitsPerPixel, int width, int height);
    ~BitmapInfoBlock();
    BitmapInfoBlock(const BitmapInfoBlock&) = delete;
    BitmapInfoBlock& operator=(const BitmapInfoBlock&) = delete;
    BITMAPINFO* get() const { return info_; }
    explicit operator bool() const { return info_ != nullptr; }

private:
    int slot_;
    BITMAPINFO* info_ = nullptr;
};

/// Bits per pixel of the DIBs that carry a drawable's pixels: the depth, except that
/// depth 24 uses 32 on a host that is none of Windows 95, NT and Win32s.
int DibBitsPerPixel(int depth);
/// Bits per pixel of the screen's pixmap format for the depth (images and spans).
int ImageBitsPerPixel(int depth);
/// Bytes of a row padded to 32 bits.
std::uint64_t PaddedRowBytes(int bitsPerPixel, std::uint64_t width);
/// The colour of the planes outside the plane mask, which the and/xor masks keep.
COLORREF KeepColour(std::uint32_t planeMask, DrawableHeader& drawable);

/// Cuts the box along the grid of a w x h pattern whose origin is (originX, originY) and
/// blits every piece from its place in the pattern.
void BlitPatternPieces(HDC target, const Box& box, int originX, int originY, int width, int height,
                       HDC source, DWORD rop);
/// The same with the and mask (SRCAND) and then the xor mask (SRCINVERT).
void BlitMaskedPieces(HDC target, const Box& box, int originX, int originY, int width, int height,
                      HDC andSource, HDC xorSource);
/// Builds the and/xor masks of `source` (width x height, at depth) for the function and
/// plane mask; the masks are left in the two bitmaps.
bool MakeRopMasks(HDC source, int sourceX, int sourceY, int width, int height, int function,
                  std::uint32_t planeMask, DrawableHeader& drawable, TemporaryBitmap& andMask,
                  TemporaryBitmap& xorMask);
