// Image transfer through device-independent bitmaps.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/heap.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/image_transfer.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"

#include <X11/X.h>

namespace {

/// What a transfer draws with: the GC's function and plane mask, and for one-bit images
/// the colours of 1 and 0 bits.
struct TransferState {
    int function = GXcopy;
    std::uint32_t planeMask = ~std::uint32_t{0};
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
};

// Makes a copy of the GC's four values, so that GdiPutImage can replace the colours and the plane
// mask for each plane of an XYPixmap without touching the GC itself.
TransferState StateOf(const GcRecord& gc) {
    return {gc.function, gc.planeMask, gc.foreground, gc.background};
}

// Box coordinates have 16 bits, so a value outside them is pinned to the nearest limit. A plain
// cast would wrap: 40000 would become -25536 and turn the box inside out, where here it becomes
// 32767. Sums are formed in 64 bits before they get here, so they cannot overflow first.
std::int16_t Clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

/// A depth-24 pixel of a 32-bit pixmap format has its value in the low three bytes, most
/// significant first, where a DIB pixel starts with blue: whatever size the DIB's pixels
/// have, the rows are repacked.
bool NeedsRepacking(int depth) {
    return depth == 24 && ImageBitsPerPixel(depth) == 32;
}

/// Writes bottom-up DIB rows into a bitmap.
bool WriteDib(PixmapBitmapRecord& bitmap, BITMAPINFO* info, const std::uint8_t* rows, int height,
              UINT usage = DIB_RGB_COLORS) {
    // Blits still queued may involve this bitmap, so they run before its bits are replaced. It
    // must then leave the pooled DCs, because SetDIBits requires that the bitmap is not selected
    // into a DC.
    FlushBlitBatch();
    DeselectFromPooledDCs(bitmap.bitmap);
    // SetDIBits answers the number of rows it set, so a partial write counts as a failure too.
    // With DIB_PAL_COLORS the indices refer to the palette of the DC passed here.
    return SetDIBits(rootSharedDC, bitmap.bitmap, 0, static_cast<UINT>(height), rows, info,
                     usage) == height;
}

/// The boxes of the composite clip within the destination rectangle, and within `region`
/// (relative to the rectangle's corner) when one is given.
bool VisibleBoxes(GcRecord& gc, const Box& target, const Region* region, HeapVector<Box>& out) {
    // False means that there is no composite clip or that memory ran out. True with no boxes means
    // that nothing is visible, so callers test both. The clip is in the same absolute coordinates
    // as the target.
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip) return false;
    Region* visible = CreateRegion(&target, 1);
    if (!visible) return false;
    IntersectRegions(visible, visible, clip);
    if (region) {
        // The caller's region is relative to the image's corner and stays unchanged: a copy of it
        // is moved to the target's corner and then intersected.
        Region* limit = CreateRegion(nullptr, 1);
        CopyRegion(limit, region);
        OffsetRegion(limit, target.x1, target.y1);
        IntersectRegions(visible, visible, limit);
        DestroyRegion(limit);
    }
    const std::span<const Box> boxes = visible->Rects();
    // An empty region may still report a rectangle, so emptiness is asked for separately and gives
    // an empty list.
    bool ok = TryResize(out, visible->IsEmpty() ? 0 : boxes.size());
    if (ok && !visible->IsEmpty()) std::copy(boxes.begin(), boxes.end(), out.begin());
    DestroyRegion(visible);
    return ok;
}

/// Draws the bitmap (the image, its (sourceX, 0) at (x, y) drawable-absolute) under the
/// state's function and plane mask, limited to the clip and the region.
void BlitImage(DrawableHeader& drawable, GcRecord& gc, PixmapBitmapRecord& image, int sourceX,
               int x, int y, int width, int height, const Region* region,
               const TransferState& state) {
    const Box target{Clamp16(x), Clamp16(y), Clamp16(std::int64_t{x} + width),
                     Clamp16(std::int64_t{y} + height)};
    HeapVector<Box> boxes;
    if (!VisibleBoxes(gc, target, region, boxes) || boxes.empty()) return;
    BitmapSourceDC source(&image);
    if (!source) return;
    const auto draw = [&](HDC from, DWORD rop, HDC hdc) {
        for (const Box& box : boxes) {
            // The source position is counted from the unclamped x and y, so a target cut off at
            // the 16-bit limits still shows the right part of the image. With x = 100, sourceX = 3
            // and a box starting at 110, copying starts at source column 110 - 100 + 3 = 13.
            QueueBitBlt(hdc, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, from,
                        box.x1 - x + sourceX, box.y1 - y, rop, BatchMode::UnlessCostly);
        }
    };
    // With all planes enabled a single blit per box does the whole job, the GC function being
    // expressed by its raster operation. Masking with 15 keeps the index within the sixteen X
    // functions.
    if (IsFullPlaneMask(state.planeMask, drawable.depth)) {
        DrawableDC dc(drawable, &gc);
        if (dc) draw(source.get(), SourceRops[state.function & 15], dc.get());
        return;
    }
    // A partial plane mask needs two blits: the destination is ANDed with one mask and then XORed
    // with the other. For GXcopy with plane mask 0x0F at depth 8, an AND mask of 0xF0 and an XOR
    // mask of source & 0x0F keep the upper four planes and replace the lower four.
    TemporaryBitmap andMask(image.width, image.height, drawable.depth);
    TemporaryBitmap xorMask(image.width, image.height, drawable.depth);
    if (!MakeRopMasks(source.get(), 0, 0, image.width, image.height, state.function,
                      state.planeMask, drawable, andMask, xorMask)) {
        return;
    }
    BitmapSourceDC andDC(andMask.get());
    BitmapSourceDC xorDC(xorMask.get());
    DrawableDC dc(drawable, &gc);
    if (!dc || !andDC || !xorDC) return;
    // The AND pass has to cover every box before the XOR pass: it clears the bits to be replaced,
    // and done second it would wipe out what the XOR had put there.
    draw(andDC.get(), SRCAND, dc.get());
    draw(xorDC.get(), SRCINVERT, dc.get());
}

RGBQUAD QuadOf(COLORREF colour) {
    // A COLORREF has red in its lowest byte while an RGBQUAD starts with blue, so the bytes are
    // swapped one by one: 0x00FF8040 becomes blue FF, green 80, red 40.
    return RGBQUAD{GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
}

/// The one-bit image with 1 bits in the foreground and 0 bits in the background.
void PutTwoColourImage(DrawableHeader& drawable, GcRecord& gc, const Region* region,
                       const std::uint8_t* bits, int leftPad, int width, int height, int x, int y,
                       const TransferState& state) {
    // The padding bits at the left of each row are kept in the bitmap and skipped only by the
    // final blit, whose source starts at column leftPad. Rows can so be copied whole, without
    // shifting bits: leftPad 3 and width 10 make a bitmap 13 pixels wide.
    const int fullWidth = leftPad + width;
    BitmapInfoBlock info(1, fullWidth, height);
    TemporaryBitmap image(fullWidth, height, drawable.depth);
    HeapVector<std::uint8_t> rows;
    const std::uint64_t rowBytes = PaddedRowBytes(1, static_cast<std::uint64_t>(fullWidth));
    if (!info || !image || !TryResize(rows, rowBytes * static_cast<std::uint64_t>(height))) return;
    UINT usage = DIB_RGB_COLORS;
    // The planes of an XYPixmap arrive with just this pair of colours, background 0 and foreground
    // all ones, so on an 8-bit display they take this branch.
    if (state.background == 0 && IsAllOnesPixel(state.foreground, drawable.depth) && rootSharedDC &&
        GetDeviceCaps(rootSharedDC, BITSPIXEL) == 8) {
        // On an 8-bit display black and "all ones" are the palette's first and last entry.
        auto* indices = reinterpret_cast<WORD*>(info.get()->bmiColors);
        // Under DIB_PAL_COLORS the colour table holds 16-bit palette indices instead of RGBQUADs,
        // so the same memory is filled as WORDs.
        indices[0] = 0;
        indices[1] = 255;
        usage = DIB_PAL_COLORS;
    } else {
        info.get()->bmiColors[0] = QuadOf(GdiPixelToRgb(state.background, drawable));
        info.get()->bmiColors[1] = QuadOf(GdiPixelToRgb(state.foreground, drawable));
    }
    // The protocol's first row is the top one, while a DIB with a positive height starts with the
    // bottom one.
    CopyRowsFlipped(bits, rows.data(), rowBytes, rowBytes, height);
    if (!WriteDib(*image.get(), info.get(), rows.data(), height, usage)) return;
    BlitImage(drawable, gc, *image.get(), leftPad, x, y, width, height, region, state);
}

void PutPixmapImage(DrawableHeader& drawable, GcRecord& gc, int x, int y, int width, int height,
                    const std::uint8_t* data, const TransferState& state) {
    const int depth = drawable.depth;
    const int dibBits = DibBitsPerPixel(depth);
    const int imageBits = ImageBitsPerPixel(depth);
    // The two row sizes may differ, since the protocol's pixel size and the DIB's are separate
    // values. Five pixels take 20 bytes at 32 bits each, but 15 bytes padded to 16 at 24 bits
    // each.
    const std::uint64_t sourceRow = PaddedRowBytes(imageBits, static_cast<std::uint64_t>(width));
    const std::uint64_t dibRow = PaddedRowBytes(dibBits, static_cast<std::uint64_t>(width));
    BitmapInfoBlock info(dibBits, width, height);
    TemporaryBitmap image(width, height, depth);
    HeapVector<std::uint8_t> rows;
    if (!info || !image || !TryResize(rows, dibRow * static_cast<std::uint64_t>(height))) return;
    if (NeedsRepacking(depth)) {
        PackRows32To24(data, rows.data(), sourceRow, dibRow, width, height, dibBits);
    } else {
        CopyRowsFlipped(data, rows.data(), sourceRow, dibRow, height);
    }
    // The GC's function and plane mask play no part in this step: the temporary bitmap receives
    // the plain pixels, and BlitImage applies both on the way to the drawable.
    if (!WriteDib(*image.get(), info.get(), rows.data(), height)) return;
    BlitImage(drawable, gc, *image.get(), 0, x, y, width, height, nullptr, state);
}

/// Keeps only the planes of the mask in protocol rows of the depth.
void MaskImageRows(std::uint8_t* rows, std::uint64_t rowBytes, int height, int depth,
                   std::uint32_t planeMask) {
    // The mask is first laid out as the bytes of one pixel (for depths below 8, one byte full of
    // pixels), and this pattern is then ANDed over each row.
    const int bits = ImageBitsPerPixel(depth);
    std::uint8_t unit[4]{};
    int unitBytes = 1;
    switch (bits) {
    case 1:
        unit[0] = (planeMask & 1) ? 0xFF : 0;
        break;
    case 4:
        // One byte holds two pixels, so the four mask bits are repeated in both halves: mask 0x5
        // gives 0x55.
        unit[0] = static_cast<std::uint8_t>((planeMask & 0xF) * 0x11);
        break;
    case 8:
        unit[0] = static_cast<std::uint8_t>(planeMask);
        break;
    case 24:
        unitBytes = 3;
        // Bytes run from the most significant down, the order in which PlaneBit reads them: mask
        // 0xFF0000 keeps the first byte of each pixel and clears the other two.
        unit[0] = static_cast<std::uint8_t>(planeMask >> 16);
        unit[1] = static_cast<std::uint8_t>(planeMask >> 8);
        unit[2] = static_cast<std::uint8_t>(planeMask);
        break;
    default:
        unitBytes = 4;
        unit[0] = static_cast<std::uint8_t>(planeMask >> 24);
        unit[1] = static_cast<std::uint8_t>(planeMask >> 16);
        unit[2] = static_cast<std::uint8_t>(planeMask >> 8);
        unit[3] = static_cast<std::uint8_t>(planeMask);
        break;
    }
    // A mask that keeps every bit, as most clients ask, changes nothing.
    if (std::all_of(unit, unit + unitBytes, [](std::uint8_t byte) { return byte == 0xFF; })) return;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* at = rows + static_cast<std::uint64_t>(row) * rowBytes;
        // The pattern restarts with every row, because the row padding need not be a multiple of
        // the pixel size: five 24-bit pixels fill 15 of 16 bytes, and a running count would be one
        // byte off in the next row.
        for (std::uint64_t i = 0, k = 0; i < rowBytes; ++i) {
            at[i] &= unit[k];
            if (++k == static_cast<std::uint64_t>(unitBytes)) k = 0;
        }
    }
}

/// Bit p of pixel i of a DIB row.
bool PlaneBit(const std::uint8_t* row, int dibBits, int i, int plane) {
    std::uint32_t value = 0;
    switch (dibBits) {
    case 1:
        // The leftmost pixel is the most significant bit: pixel 10 is bit 5 of byte 1.
        value = (row[i / 8] >> (7 - i % 8)) & 1;
        break;
    case 4:
        // The even pixel of each pair is in the upper half of the byte.
        value = (row[i / 2] >> (i % 2 ? 0 : 4)) & 0xF;
        break;
    case 8:
        value = row[i];
        break;
    case 24:
        // The first byte in memory, blue in a DIB, supplies planes 16 to 23 of the pixel value:
        // bytes 12 34 56 read as 0x123456. The 32-bit case below reads the same three bytes and
        // ignores the fourth, so planes from 24 up give 0 there.
        value =
            std::uint32_t{row[3 * i]} << 16 | std::uint32_t{row[3 * i + 1]} << 8 | row[3 * i + 2];
        break;
    default:
        value =
            std::uint32_t{row[4 * i]} << 16 | std::uint32_t{row[4 * i + 1]} << 8 | row[4 * i + 2];
        break;
    }
    return (value >> plane) & 1;
}

}  // namespace

// Source row 0 lands in the last destination row: of three rows, 0, 1, 2 go to 2, 1, 0. The
// shorter row size is copied, so neither buffer is overrun, and the rest of a longer destination
// row stays as it was. The buffers must not overlap.
void CopyRowsFlipped(const std::uint8_t* source, std::uint8_t* destination,
                     std::uint64_t sourceRowBytes, std::uint64_t destinationRowBytes, int rows) {
    const std::uint64_t bytes = std::min(sourceRowBytes, destinationRowBytes);
    for (int row = 0; row < rows; ++row) {
        std::memcpy(destination + static_cast<std::uint64_t>(rows - 1 - row) * destinationRowBytes,
                    source + static_cast<std::uint64_t>(row) * sourceRowBytes, bytes);
    }
}

// Flips the rows as CopyRowsFlipped does, and moves each pixel's three value bytes to the front of
// a DIB pixel of 3 or 4 bytes.
void PackRows32To24(const std::uint8_t* source, std::uint8_t* destination,
                    std::uint64_t sourceRowBytes, std::uint64_t destinationRowBytes, int width,
                    int rows, int dibBitsPerPixel) {
    const int step = dibBitsPerPixel / 8;
    for (int row = 0; row < rows; ++row) {
        const std::uint8_t* from = source + static_cast<std::uint64_t>(row) * sourceRowBytes;
        std::uint8_t* to =
            destination + static_cast<std::uint64_t>(rows - 1 - row) * destinationRowBytes;
        // Clears what the loop does not write: the row's padding and, with 32-bit DIB pixels, the
        // fourth byte of each.
        std::memset(to, 0, destinationRowBytes);
        for (int i = 0; i < width; ++i) {
            // The + 1 skips the unused leading byte of the protocol's pixel: 00 12 34 56 is stored
            // as 12 34 56.
            std::memcpy(to + step * i, from + 4 * i + 1, 3);
        }
    }
}

// Answers none for a depth that the screen does not list, a negative size or a failed allocation.
// The new pixmap has one reference, which the caller gives up through GdiFreePixmap.
PixmapRecord* GdiCreatePixmap(ScreenRecord& screen, int width, int height, int depth) {
    const bool known = std::any_of(screen.allowedDepths.begin(), screen.allowedDepths.end(),
                                   [&](const DepthRecord& d) { return d.depth == depth; });
    if (!known || width < 0 || height < 0) return nullptr;
    auto* pixmap = HeapNew<PixmapRecord>();
    if (!pixmap) return nullptr;
    pixmap->kind = DrawableKind::Pixmap;
    pixmap->depth = static_cast<std::uint8_t>(depth);
    pixmap->bitsPerPixel = static_cast<std::uint8_t>(ImageBitsPerPixel(depth));
    pixmap->width = static_cast<std::uint16_t>(width);
    pixmap->height = static_cast<std::uint16_t>(height);
    pixmap->screen = &screen;
    pixmap->serialNumber = NextSerialNumber();
    pixmap->referenceCount = 1;
    pixmap->stride = static_cast<std::uint32_t>(
        PaddedRowBytes(pixmap->bitsPerPixel, static_cast<std::uint64_t>(width)));
    // A pixmap without area is a header only: the generic screen set-up makes its screen
    // pixmap so and then describes the screen in it. Clients cannot ask for one.
    if (width == 0 || height == 0) return pixmap;
    BITMAPINFOHEADER header{};
    DescribePixmapBitmap(*pixmap, header);
    pixmap->deviceData = CreatePixmapBitmap(header, 1);
    // A pixmap with an area never leaves here without its bitmap: when that cannot be made, the
    // record goes too.
    if (!pixmap->deviceData) {
        HeapDelete(pixmap);
        return nullptr;
    }
    return pixmap;
}

bool GdiFreePixmap(PixmapRecord* pixmap) {
    // Gives up one reference, and only the last one frees anything. A null pixmap is accepted, and
    // the answer is true in every case.
    if (!pixmap || --pixmap->referenceCount > 0) return true;
    // The opaque-stipple cache must not outlive its stipple.
    InvalidateStippleCache(pixmap, StippleCacheKey::Drawable);
    // The bitmap is found through the record, so it has to go first.
    DestroyPixmapBitmap(PixmapBitmapOf(*pixmap));
    HeapDelete(pixmap);
    return true;
}

void PutBitmapOpaque(DrawableHeader& drawable, GcRecord& gc, const Region* region,
                     const std::uint8_t* bits, int leftPad, int width, int height, int x, int y) {
    // The position is already absolute here, so the drawable's origin must not be added again,
    // unlike in GdiPutImage.
    PutTwoColourImage(drawable, gc, region, bits, leftPad, width, height, x, y, StateOf(gc));
}

// Takes a position relative to the drawable and makes it absolute once, for all three formats.
// Empty sizes, missing data and unknown formats draw nothing.
void GdiPutImage(DrawableHeader& drawable, GcRecord& gc, int depth, int x, int y, int width,
                 int height, int leftPad, int format, const std::uint8_t* data) {
    if (width <= 0 || height <= 0 || !data) return;
    const int absoluteX = x + drawable.x;
    const int absoluteY = y + drawable.y;
    switch (format) {
    case XYBitmap:
        PutBitmapOpaque(drawable, gc, nullptr, data, leftPad, width, height, absoluteX, absoluteY);
        break;
    case XYPixmap: {
        // Size of one plane in the data, padding bits included: width 10 with leftPad 3 needs 13
        // bits, so 4 bytes a row and 20 bytes for five rows.
        const std::uint64_t plane =
            PaddedRowBytes(1, static_cast<std::uint64_t>(width) + static_cast<unsigned>(leftPad)) *
            static_cast<std::uint64_t>(height);
        TransferState state = StateOf(gc);
        // Each plane is drawn as pixels of all ones or all zeros, of which the one-bit plane mask
        // lets a single bit through. Depth 32 is handled apart because shifting a 32-bit value by
        // 32 is undefined.
        state.foreground = depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
        state.background = 0;
        const std::uint8_t* bits = data;
        // Planes come most significant first. The data pointer advances in the loop header, so it
        // also steps over planes that are skipped: at depth 4 with mask 0x5, the second and fourth
        // planes of the data are drawn as bits 2 and 0.
        for (int bit = depth - 1; bit >= 0; --bit, bits += plane) {
            const std::uint32_t planeBit = std::uint32_t{1} << bit;
            if (!(gc.planeMask & planeBit)) continue;
            state.planeMask = planeBit;
            PutTwoColourImage(drawable, gc, nullptr, bits, leftPad, width, height, absoluteX,
                              absoluteY, state);
        }
        break;
    }
    case ZPixmap:
        PutPixmapImage(drawable, gc, absoluteX, absoluteY, width, height, data, StateOf(gc));
        break;
    default:
        break;
    }
}

// Span positions are absolute already. Spans that together form an unclipped rectangle go out as
// one image, others one by one, each as an image of height 1.
void GdiWriteSpans(DrawableHeader& drawable, GcRecord& gc, const std::uint8_t* source,
                   const xPoint* points, const std::int32_t* widths, int count, bool sorted) {
    if (count <= 0) return;
    const int imageBits = ImageBitsPerPixel(drawable.depth);
    // A block: spans of one width, one below the other, inside a one-rectangle clip, whose
    // rows lie one after the other in the data as an image's do.
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    bool block = sorted && clip && clip->RectCount() == 1 && !clip->IsEmpty();
    for (int i = 0; block && i < count; ++i) {
        block = widths[i] == widths[0] && points[i].x == points[0].x &&
                int{points[i].y} == int{points[0].y} + i;
    }
    if (block) {
        const Box& inside = clip->extents;
        // The whole block must lie inside the clip's single rectangle. The sums are widened to 64
        // bits so that a large width or count cannot wrap and pass the test.
        block = points[0].x >= inside.x1 && points[0].y >= inside.y1 &&
                std::int64_t{points[0].x} + widths[0] <= inside.x2 &&
                std::int64_t{points[0].y} + count <= inside.y2;
    }
    if (block) {
        PutPixmapImage(drawable, gc, points[0].x, points[0].y, widths[0], count, source,
                       StateOf(gc));
        return;
    }
    const int top = drawable.y;
    const int bottom = drawable.y + drawable.height;
    for (int i = 0; i < count; ++i) {
        const int width = widths[i];
        if (width <= 0) continue;
        const xPoint& start = points[i];
        // Only rows outside the drawable are dropped here; the horizontal limits are left to the
        // clip in BlitImage.
        if (start.y >= top && start.y < bottom) {
            PutPixmapImage(drawable, gc, start.x, start.y, width, 1, source, StateOf(gc));
        }
        // The data of a dropped row is still in the source, so the pointer moves on regardless.
        // Spans without width were passed over above, as they have no data.
        source += PaddedRowBytes(imageBits, static_cast<std::uint64_t>(width));
    }
}

namespace {

/// The area's pixels as top-down DIB rows of `dibBits` bits per pixel.
bool ReadAreaRows(DrawableHeader& drawable, int dibBits, int x, int y, int width, int height,
                  std::uint8_t* destination) {
    TemporaryBitmap area(width, height, drawable.depth);
    // Top-down rows: GDI writes them in the order that the caller wants, with no copy.
    BitmapInfoBlock info(dibBits, width, -height);
    if (!area || !info) return false;
    {
        // Both DCs live only in this block, so that they are given up before GetDIBits reads the
        // bitmap.
        BitmapSourceDC target(area.get());
        DrawableDC dc(drawable);
        if (!target || !dc) return false;
        OneBitColours colours(target.get());
        BitBlt(target.get(), 0, 0, width, height, dc.get(), x + drawable.x, y + drawable.y,
               SRCCOPY);
    }
    // A pooled DC may still hold the bitmap after the block, and GetDIBits requires that it is
    // selected into none.
    DeselectFromPooledDCs(area.get()->bitmap);
    return GetDIBits(rootSharedDC, area.get()->bitmap, 0, static_cast<UINT>(height), destination,
                     info.get(), DIB_RGB_COLORS) == height;
}

/// A 32-bit DIB pixel holds blue, green, red, unused; the pixmap format wants 0 and then
/// the three value bytes. On this little-endian host that is a shift of the whole pixel,
/// done on four at a time.
void MoveValuesToLowBytes(std::uint8_t* pixels, std::uint64_t count) {
    using FourPixels = std::uint32_t __attribute__((vector_size(16)));
    // Bytes 12 34 56 00 load as 0x00563412; shifted left by 8 that is 0x56341200, stored as 00 12
    // 34 56. Copying through memcpy allows pixel data of any alignment.
    std::uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        FourPixels four;
        std::memcpy(&four, pixels + 4 * i, sizeof four);
        four <<= 8;
        std::memcpy(pixels + 4 * i, &four, sizeof four);
    }
    // Finishes the up to three pixels left over: of seven, four go through the vector and three
    // through here.
    for (; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels + 4 * i, 4);
        pixel <<= 8;
        std::memcpy(pixels + 4 * i, &pixel, 4);
    }
}

}  // namespace

bool ReadDrawableArea(DrawableHeader& drawable, int x, int y, int width, int height,
                      std::uint8_t* destination) {
    return ReadAreaRows(drawable, DibBitsPerPixel(drawable.depth), x, y, width, height,
                        destination);
}

std::uint8_t* FetchPlaneBitmap(DrawableHeader& drawable, int plane, int x, int y, int width,
                               int height, std::uint8_t* buffer) {
    const std::uint64_t planeRow = PaddedRowBytes(1, static_cast<std::uint64_t>(width));
    const std::uint64_t planeBytes = planeRow * static_cast<std::uint64_t>(height);
    // Without a given buffer the rows are allocated here and the caller frees them with
    // FreeMemory. On failure only such an own buffer is freed; a given one stays the caller's.
    const bool own = buffer == nullptr;
    if (own) {
        buffer = static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(planeBytes)));
        if (!buffer) return nullptr;
    }
    const auto fail = [&]() -> std::uint8_t* {
        if (own) FreeMemory(buffer);
        return nullptr;
    };
    // At depth 1 the pixel rows already are the plane, so they are read straight into the buffer
    // and the plane index is not looked at.
    if (drawable.depth == 1) {
        if (!ReadDrawableArea(drawable, x, y, width, height, buffer)) return fail();
        return buffer;
    }
    const int dibBits = DibBitsPerPixel(drawable.depth);
    const std::uint64_t rowBytes = PaddedRowBytes(dibBits, static_cast<std::uint64_t>(width));
    HeapVector<std::uint8_t> pixels;
    if (!TryResize(pixels, rowBytes * static_cast<std::uint64_t>(height)) ||
        !ReadDrawableArea(drawable, x, y, width, height, pixels.data())) {
        return fail();
    }
    // The loop below only sets bits, so the buffer has to start out as zeros.
    std::memset(buffer, 0, planeBytes);
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* from = pixels.data() + static_cast<std::uint64_t>(row) * rowBytes;
        std::uint8_t* to = buffer + static_cast<std::uint64_t>(row) * planeRow;
        for (int i = 0; i < width; ++i) {
            if (PlaneBit(from, dibBits, i, plane))
                to[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        }
    }
    return buffer;
}

void GdiGetImage(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
                 std::uint32_t planeMask, std::uint8_t* destination) {
    if (!drawable || width <= 0 || height <= 0 || !destination) return;
    // Serves one plane per call: of several planes in the mask the lowest is taken, so 0x0C reads
    // plane 2. A mask with no plane inside the depth leaves the destination untouched. Depth 1
    // goes on below, its rows being the same in both formats.
    if (drawable->depth > 1 && format == XYPixmap) {
        const std::uint32_t inDepth =
            planeMask &
            (drawable->depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << drawable->depth) - 1);
        if (!inDepth) return;
        FetchPlaneBitmap(*drawable, std::countr_zero(inDepth), x, y, width, height, destination);
        return;
    }
    // GDI writes rows of the image's own bits per pixel straight into the destination, so
    // no other copy of the pixels is made; of a 32-bit pixel only the bytes move.
    const int depth = drawable->depth;
    const int imageBits = ImageBitsPerPixel(depth);
    const std::uint64_t imageRow = PaddedRowBytes(imageBits, static_cast<std::uint64_t>(width));
    if (!ReadAreaRows(*drawable, imageBits, x, y, width, height, destination)) {
        return;  // the destination stays as it was
    }
    if (NeedsRepacking(depth)) {
        MoveValuesToLowBytes(destination, imageRow / 4 * static_cast<std::uint64_t>(height));
    }
    // Comes after the bytes were moved, because the mask pattern is laid out for the protocol's
    // byte order.
    MaskImageRows(destination, imageRow, height, depth, planeMask);
}

void GdiReadSpans(DrawableHeader* drawable, int, const xPoint* points, const std::int32_t* widths,
                  int count, std::uint8_t* destination) {
    if (!drawable) return;
    const int imageBits = ImageBitsPerPixel(drawable->depth);
    for (int i = 0; i < count; ++i) {
        const int width = widths[i];
        if (width <= 0) continue;
        const std::uint64_t rowBytes = PaddedRowBytes(imageBits, static_cast<std::uint64_t>(width));
        // Cuts the span at the drawable's right edge: in a drawable 100 wide, a span of 10 from x
        // = 95 reads 5 pixels.
        const int shown = std::min(width, drawable->width - points[i].x);
        if (shown > 0 && points[i].y >= 0 && points[i].y < drawable->height) {
            GdiGetImage(drawable, points[i].x, points[i].y, shown, 1, ZPixmap, ~std::uint32_t{0},
                        destination);
        }
        // Advances by the full row of the requested width, even if less or nothing was read, so
        // that each span's data stays where the caller expects it. Bytes of pixels not read keep
        // their old contents.
        destination += rowBytes;
    }
}
