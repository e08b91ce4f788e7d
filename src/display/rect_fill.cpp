// Box fills: one PatBlt per box where a brush can carry the fill, pieces of one pattern
// repetition blitted from the pattern where it cannot, and and/xor masks where the plane
// mask leaves some planes alone.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/rect_fill.h"
#include "display/span_fill.h"

#include <X11/X.h>

namespace {

// The result is D AND P, with no source DC involved, so PatBlt can carry it. It is the first half
// of the and/xor pair that FillBoxesSolidPartialMask draws.
constexpr DWORD DestinationAndBrush = 0x00A000C9;
constexpr std::size_t StackBoxes = 1024;
// D AND (P OR NOT S): where the stipple bit is 1 the destination is anded with the brush, where it
// is 0 the destination stays as it is.
constexpr DWORD GxAndUnderStipple = 0x00A20E09;
// D XOR (P AND S): the xor half under the same stipple. A 0 bit again leaves the destination
// alone, so both halves touch exactly the same pixels.
constexpr DWORD GxXorUnderStipple = 0x006A01E9;

// The top-left corner of one pattern repetition, in the same absolute coordinates as the boxes.
struct PatternOrigin {
    int x;
    int y;
};

// The GC's origin is relative to the drawable while boxes are absolute, so the two are added: a
// drawable at x 100 with a pattern origin of -3 starts its pattern at 97.
PatternOrigin OriginOf(const DrawableHeader& drawable, const GcRecord& gc) {
    return {drawable.x + gc.patternOrigin.x, drawable.y + gc.patternOrigin.y};
}

bool FullMask(const GcRecord& gc, const DrawableHeader& drawable) {
    return IsFullPlaneMask(gc.planeMask, drawable.depth);
}

int Width(const Box& box) {
    return box.x2 - box.x1;
}
int Height(const Box& box) {
    return box.y2 - box.y1;
}

// Uses whatever brush is selected in the DC, so a caller whose rop reads the brush must select it
// first and keep it selected during the call. An empty span draws nothing.
void PatBltBoxes(HDC hdc, std::span<const Box> boxes, DWORD rop) {
    for (const Box& box : boxes) {
        QueuePatBlt(hdc, box.x1, box.y1, Width(box), Height(box), rop, BatchMode::UnlessCostly);
    }
}

/// The pattern brush of a pixmap (tile or stipple), selected for the scope.
class PixmapBrush {
public:
    // Declare this after the DrawableDC it takes: the destructor still uses the DC handle, and
    // reverse destruction order then releases the brush before the DC goes away.
    PixmapBrush(PixmapRecord* pixmap, PatternOrigin origin, const DrawableDC& dc) : hdc_(dc.get()) {
        selected_ = SelectPixmapPatternBrush(pixmap, origin.x, origin.y, hdc_, dc.host(), slot_);
    }
    // For a bare bitmap record, such as the coloured copy of a stipple. bitmap_ records that the
    // selection came through the other function, so that the destructor undoes it with the
    // matching one.
    PixmapBrush(PixmapBitmapRecord* record, PatternOrigin origin, const DrawableDC& dc)
        : hdc_(dc.get()), bitmap_(true) {
        selected_ = SelectBitmapPatternBrush(record, origin.x, origin.y, hdc_, dc.host(), slot_);
    }
    // Calling the selecting function with a null pattern and the same slot undoes the selection. A
    // selection that failed has nothing to undo.
    ~PixmapBrush() {
        if (!selected_) return;
        if (bitmap_) {
            SelectBitmapPatternBrush(nullptr, 0, 0, hdc_, nullptr, slot_);
        } else {
            SelectPixmapPatternBrush(nullptr, 0, 0, hdc_, nullptr, slot_);
        }
    }
    // A copy would undo the same selection a second time.
    PixmapBrush(const PixmapBrush&) = delete;
    PixmapBrush& operator=(const PixmapBrush&) = delete;
    // Test this before drawing: after a failed selection the DC still holds some other brush, and
    // a PatBlt would paint with that one.
    explicit operator bool() const { return selected_; }

private:
    HDC hdc_;
    bool bitmap_ = false;
    // Filled in by the selecting call and handed back on release, so it has to live as long as the
    // selection.
    int slot_ = NoSlot;
    bool selected_ = false;
};

/// The solid full-mask fill with a given pixel and function (the GC's, or GXcopy).
void FillWithSolidPixel(DrawableHeader& drawable, std::span<const Box> boxes, int function,
                        std::uint32_t pixel) {
    DrawableDC dc(drawable);
    if (!dc) return;
    bool needsBrush = false;
    // Function, depth and pixel together decide the rop. When that rop does not read the brush,
    // the boxes are drawn without making or selecting one.
    const DWORD rop = SolidFillRopFor(function, &needsBrush, drawable.depth, pixel);
    if (!needsBrush) {
        PatBltBoxes(dc.get(), boxes, rop);
        return;
    }
    SolidBrushSelection brush(dc.get(), pixel, drawable);
    if (brush) PatBltBoxes(dc.get(), boxes, rop);
}

/// The tile, or the opaque copy of a stipple, blitted piece by piece from a source DC.
void BlitPattern(DrawableHeader& drawable, std::span<const Box> boxes, HDC source, int width,
                 int height, PatternOrigin origin, DWORD rop) {
    DrawableDC dc(drawable);
    // Testing the source here lets FillBoxesTileBlit and FillBoxesOpaqueStippleBlit pass their DC
    // handle on without a check of their own.
    if (!dc || !source) return;
    // GDI uses the DC's text and background colours when it converts a one-bit source, so this
    // scope must enclose every blit of the loop.
    OneBitColours colours(dc.get());
    for (const Box& box : boxes) {
        BlitPatternPieces(dc.get(), box, origin.x, origin.y, width, height, source, rop);
    }
}

/// A pattern drawn under a partial plane mask: its and/xor masks, piece by piece.
void MaskPattern(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes, HDC source,
                 int width, int height, PatternOrigin origin) {
    // The masks cover one repetition of the pattern and are made once, then reused for every box.
    // They are declared before the DCs that select them, so the DCs are destroyed first and the
    // bitmaps are no longer in use when they are freed.
    TemporaryBitmap andMask(width, height, gc.depth);
    TemporaryBitmap xorMask(width, height, gc.depth);
    // The pattern, function and plane mask are all folded into the two masks here, so the loop
    // below needs neither the GC nor the source again.
    if (!MakeRopMasks(source, 0, 0, width, height, gc.function, gc.planeMask, drawable, andMask,
                      xorMask)) {
        return;
    }
    BitmapSourceDC andDC(andMask.get());
    BitmapSourceDC xorDC(xorMask.get());
    DrawableDC dc(drawable);
    if (!dc || !andDC || !xorDC) return;
    for (const Box& box : boxes) {
        BlitMaskedPieces(dc.get(), box, origin.x, origin.y, width, height, andDC.get(),
                         xorDC.get());
    }
}

// Gives the stipple as a bitmap in the GC's colours, the same size as the stipple, or null when
// the GC has none. The brush fill passes its DC, the other callers pass null. None of the callers
// here frees the record.
PixmapBitmapRecord* OpaqueStipple(DrawableHeader& drawable, GcRecord& gc, HDC hdc) {
    PixmapRecord* stipple = gc.stipple;
    if (!stipple) return nullptr;
    return GetOpaqueStippleBitmap(stipple, gc, stipple->width, stipple->height, hdc, drawable);
}

/// The cached answer of `IsPeriod8Pattern`, examined when `examine` allows it.
bool PatternRepeatsEvery8(PixmapRecord& pattern, bool examine) {
    PixmapBitmapRecord* record = PixmapBitmapOf(pattern);
    if (!record) return false;
    // Examining reads the pattern's bits back from GDI, which is slow, so the answer is kept in
    // the record and later fills only compare the state.
    if (record->patternPeriodState == PatternNotExamined && examine) {
        record->patternPeriodState =
            IsPeriod8Pattern(pattern, pattern.width, pattern.height, pattern.depth)
                ? PatternPeriod8
                : PatternNotPeriod8;
    } else if (record->patternPeriodState == PatternNotExamined) {
        record->patternPeriodState = PatternNotPeriod8;
    }
    return record->patternPeriodState == PatternPeriod8;
}

}  // namespace

// Reads the bitmap back and compares every 8-pixel unit with the first unit of the row at the same
// height modulo 8. Any failure on the way returns false, which is harmless to the picture: the
// caller then draws the pattern in pieces instead of with a brush.
bool IsPeriod8Pattern(PixmapRecord& pixmap, int width, int height, int depth) {
    constexpr int Period = 8;
    if (width % Period || height % Period || width > 32 || height > 32) return false;
    if (depth != 1 && depth != 4 && depth != 8) return false;
    const std::uint64_t rowBytes = PaddedRowBytes(depth, static_cast<std::uint64_t>(width));
    // Eight pixels of n bits take n bytes: 1 at depth 1, 4 at depth 4, 8 at depth 8. Units
    // therefore start on whole bytes and memcmp can compare them. A row of 16 pixels at depth 4
    // holds two units of 4 bytes.
    const std::size_t unit = static_cast<std::size_t>(depth);  // bytes of 8 pixels
    HeapVector<std::uint8_t> rows;
    BitmapInfoBlock info(depth, width, height);
    if (!info || !TryResize(rows, rowBytes * static_cast<std::uint64_t>(height))) return false;
    // Gives a bitmap that can be read on its own even when the pixmap lives in a strip. From here
    // on each path must reach CheckInStripPixmap, which is why it is called before the result of
    // the read is tested.
    PixmapBitmapRecord* record = CheckOutStripPixmap(pixmap);
    if (!record) return false;
    // Drawing still waiting in the batch has to reach the bitmap before its bits are read.
    // GetDIBits also requires that the bitmap is not selected into a DC, hence the deselection
    // that follows.
    FlushBlitBatch();
    DeselectFromPooledDCs(record->bitmap);
    const int read = GetDIBits(rootSharedDC, record->bitmap, 0, static_cast<UINT>(height),
                               rows.data(), info.get(), DIB_RGB_COLORS);
    CheckInStripPixmap(pixmap);
    // GetDIBits returns the number of scan lines it copied; with fewer than all of them, part of
    // the buffer would not be the pattern.
    if (read != height) return false;
    // Bottom-up rows: row r of the pattern is DIB row height - 1 - r.
    const auto row = [&](int r) { return rows.data() + (height - 1 - r) * rowBytes; };
    for (int r = 0; r < height; ++r) {
        // In a 16 by 16 pattern at depth 4, row 13 is compared with row 5. Row 5 is DIB row 10 and
        // starts at byte 80, row 13 is DIB row 2 at byte 16, and both units of row 13 must equal
        // the 4 bytes at 80.
        const std::uint8_t* first = row(r % Period);
        for (int x = 0; x < width / Period; ++x) {
            if (std::memcmp(row(r) + x * unit, first, unit) != 0) return false;
        }
    }
    return true;
}

// Only 1, 2, 4 and 8 pass, so 4 by 8 is brush-sized while 8 by 16 is not. A larger pattern can
// still reach a brush through the period-8 test in the blit fills.
bool IsBrushSized(int width, int height) {
    const auto divides8 = [](int n) { return n == 1 || n == 2 || n == 4 || n == 8; };
    return divides8(width) && divides8(height);
}

void GdiPolyFillRectangle(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xRectangle* rectangles) {
    // Stays in force for FillSolid and for any fill style the switch does not name.
    BoxFill fill = FillBoxesSolid;
    switch (gc.style.fillStyle) {
    case FillTiled:
        fill = FillBoxesTiled;
        break;
    case FillStippled:
        fill = FillBoxesStippled;
        break;
    case FillOpaqueStippled:
        fill = FillBoxesOpaqueStippled;
        break;
    default:
        break;
    }
    ClipAndFillRectangles(drawable, gc, count, rectangles, fill);
}

// Moves the rectangles from drawable to absolute coordinates, cuts them against the composite clip
// and hands all the pieces to the fill in a single call. The fill is not called when nothing is
// left. The GC must have been validated, since its private part supplies the clip.
void ClipAndFillRectangles(DrawableHeader& drawable, GcRecord& gc, int count,
                           const xRectangle* rectangles, BoxFill fill) {
    if (count <= 0) return;
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    const std::span<const Box> clipBoxes = clip->Rects();
    // Up to 1024 boxes need no allocation; a larger result grows on the heap as it comes.
    std::array<Box, StackBoxes> stackBoxes;
    std::size_t stackCount = 0;
    HeapVector<Box> boxes;
    // The largest possible result, one piece for each pair of rectangle and clip box. 300
    // rectangles against 3 clip boxes give 900 and stay on the stack; against 4 they give 1200 and
    // use the heap.
    const std::uint64_t room = static_cast<std::uint64_t>(count) * clipBoxes.size();
    const bool onStack = room <= StackBoxes;
    // Returns false only when memory runs out. An empty intersection counts as success and is
    // simply not stored.
    const auto keep = [&](const Box& rectangle, const Box& limit) {
        const int x1 = std::max<int>(rectangle.x1, limit.x1);
        const int y1 = std::max<int>(rectangle.y1, limit.y1);
        const int x2 = std::min<int>(rectangle.x2, limit.x2);
        const int y2 = std::min<int>(rectangle.y2, limit.y2);
        if (x1 >= x2 || y1 >= y2) return true;
        const Box box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                      static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
        if (onStack) {
            // Needs no bounds check: onStack means that even the largest possible result fits the
            // array.
            stackBoxes[stackCount++] = box;
            return true;
        }
        // Running out of memory abandons the whole request before the fill is called, so nothing
        // is drawn rather than a part.
        try {
            boxes.push_back(box);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    const Box& extents = clip->extents;
    for (int i = 0; i < count; ++i) {
        const xRectangle& r = rectangles[i];
        // In 32 bits, then limited to the clip, whose boxes fit 16 bits.
        const std::int64_t x = std::int64_t{r.x} + drawable.x;
        const std::int64_t y = std::int64_t{r.y} + drawable.y;
        const auto limit = [](std::int64_t v) {
            return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
        };
        // Clamping cannot bring a far-off rectangle back into view. With a drawable at 20000 and
        // r.x of 20000 the left edge is 40000 and clamps to 32767; the right edge is at most
        // extents.x2, which is no larger, so the test below drops it.
        const Box rectangle{limit(std::max<std::int64_t>(x, extents.x1)),
                            limit(std::max<std::int64_t>(y, extents.y1)),
                            limit(std::min<std::int64_t>(x + r.width, extents.x2)),
                            limit(std::min<std::int64_t>(y + r.height, extents.y2))};
        if (rectangle.x1 >= rectangle.x2 || rectangle.y1 >= rectangle.y2) continue;
        for (const Box& clipBox : clipBoxes) {
            if (clipBox.y1 >= rectangle.y2) break;  // banded: nothing further down meets it
            if (!keep(rectangle, clipBox)) return;
        }
    }
    // The span points into this function's own storage, so a fill must finish with the boxes
    // before it returns.
    const std::span<const Box> result =
        onStack ? std::span<const Box>(stackBoxes.data(), stackCount) : std::span<const Box>(boxes);
    if (!result.empty()) fill(drawable, gc, result);
}

void FillBoxesSolid(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    if (FullMask(gc, drawable)) {
        FillBoxesSolidFullMask(drawable, gc, boxes);
    } else {
        FillBoxesSolidPartialMask(drawable, gc, boxes);
    }
}

namespace {

/// The three ways of drawing a pattern: under a partial plane mask, as an 8x8 brush, or
/// in pieces of one repetition.
struct PatternFills {
    // Taken whenever some plane is masked off, whatever the size of the pattern.
    BoxFill partialMask;
    // Taken under a full plane mask when the pattern is brush-sized.
    BoxFill brush;
    // Taken under a full plane mask for all other sizes. The tile and opaque stipple versions may
    // still turn to the brush when the pattern has a period of 8.
    BoxFill blit;
};

// The plane mask has to be tested first: the brush and blit fills never look at it and would write
// to every plane.
void FillBoxesWithPattern(const PixmapRecord& pattern, const PatternFills& fills,
                          DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    if (!FullMask(gc, drawable)) return fills.partialMask(drawable, gc, boxes);
    if (IsBrushSized(pattern.width, pattern.height)) return fills.brush(drawable, gc, boxes);
    fills.blit(drawable, gc, boxes);
}

}  // namespace

void FillBoxesTiled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    static constexpr PatternFills Tiles{FillBoxesTilePartialMask, FillBoxesTileBrush,
                                        FillBoxesTileBlit};
    // gc.tile is read as a pixmap only when tileIsPixel is false; otherwise it holds a pixel value
    // and not a pointer.
    PixmapRecord* tile = gc.style.tileIsPixel ? nullptr : gc.tile.pixmap;
    if (!tile) return FillBoxesSolid(drawable, gc, boxes);
    FillBoxesWithPattern(*tile, Tiles, drawable, gc, boxes);
}

void FillBoxesStippled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    static constexpr PatternFills Stipples{FillBoxesStipplePartialMask, FillBoxesStippleBrush,
                                           FillBoxesStippleBlit};
    if (gc.stipple) FillBoxesWithPattern(*gc.stipple, Stipples, drawable, gc, boxes);
}

void FillBoxesOpaqueStippled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    static constexpr PatternFills OpaqueStipples{
        FillBoxesOpaqueStipplePartialMask, FillBoxesOpaqueStippleBrush, FillBoxesOpaqueStippleBlit};
    if (gc.stipple) FillBoxesWithPattern(*gc.stipple, OpaqueStipples, drawable, gc, boxes);
}

void FillBoxesSolidFullMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    FillWithSolidPixel(drawable, boxes, gc.function, gc.foreground);
}

void FillBoxesSolidPartialMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    const GdiGcPrivate& own = GdiGcPrivateOf(gc);
    DrawableDC dc(drawable);
    if (!dc) return;
    // Each box gets its pair before the next: boxes may overlap, and the xor of two
    // boxes drawn over one pixel would cancel.
    for (const Box& box : boxes) {
        // The and must come before the xor. With an and mask of 0xF0 and an xor mask of 0x05, a
        // destination of 0xC2 becomes 0xC0 and then 0xC5: the upper four planes keep their value
        // and the lower four take the new one.
        for (const auto& [pixel, rop] : {std::pair{own.andMask, DestinationAndBrush},
                                         std::pair{own.xorMask, DWORD{PATINVERT}}}) {
            SolidBrushSelection brush(dc.get(), pixel, drawable);
            if (!brush) return;
            PatBltBoxes(dc.get(), std::span(&box, 1), rop);
        }
    }
}

void FillBoxesTileBrush(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    DrawableDC dc(drawable);
    if (!dc) return;
    bool needsBrush = false;
    const DWORD rop = PatternRopFor(gc.function, &needsBrush);
    // A function that ignores the pattern is finished here, before a brush is made from the tile.
    if (!needsBrush) return PatBltBoxes(dc.get(), boxes, rop);
    // GDI draws a one-bit pattern brush in the DC's text and background colours, so they are set
    // before the brush is selected and hold until the boxes are drawn.
    OneBitColours colours(dc.get());
    PixmapBrush brush(gc.tile.pixmap, OriginOf(drawable, gc), dc);
    if (brush) PatBltBoxes(dc.get(), boxes, rop);
}

void FillBoxesTileBlit(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    PixmapRecord* tile = gc.tile.pixmap;
    // A single box that fits inside one tile, such as 20 by 10 with a 32 by 32 tile, is cheap to
    // blit, so no bits are read back to examine the tile for it.
    const bool small =
        boxes.size() == 1 && Width(boxes[0]) <= tile->width && Height(boxes[0]) <= tile->height;
    if (PatternRepeatsEvery8(*tile, !small)) return FillBoxesTilePeriod8(drawable, gc, boxes);
    BitmapSourceDC source(tile);
    // SourceRops is indexed by the GX function; the mask with 15 keeps the index within the
    // sixteen functions.
    BlitPattern(drawable, boxes, source.get(), tile->width, tile->height, OriginOf(drawable, gc),
                SourceRops[gc.function & 15]);
}

// The tile does not divide 8, but it repeats every 8 pixels both ways, so a brush that holds just
// its first 8 by 8 pixels draws the same picture from the same origin.
void FillBoxesTilePeriod8(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    FillBoxesTileBrush(drawable, gc, boxes);
}

void FillBoxesTilePartialMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    PixmapRecord* tile = gc.tile.pixmap;
    BitmapSourceDC source(tile);
    if (!source) return;
    // The tile's own bits are the source, and MaskPattern applies the function and the plane mask
    // to them.
    MaskPattern(drawable, gc, boxes, source.get(), tile->width, tile->height,
                OriginOf(drawable, gc));
}

void FillBoxesStippleBrush(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    const auto function = static_cast<std::size_t>(gc.function & 15);
    // The stipple takes the DC's only brush here, which leaves no place for a foreground colour.
    // Foregrounds of all zeros and all ones can be expressed in the rop itself: at depth 8, 0x00
    // and 0xFF stay here while 0x35 goes to the blit.
    const bool zero = gc.foreground == 0;
    if (!zero && !IsAllOnesPixel(gc.foreground, drawable.depth)) {
        // Any other foreground: the stipple masks a solid brush of it. A one-bit pattern
        // brush that also had to select a colour source does not keep its bit order on
        // every DC of this display.
        FillBoxesStippleBlit(drawable, gc, boxes);
        return;
    }
    DrawableDC dc(drawable);
    if (!dc) return;
    OneBitColours colours(dc.get());
    PixmapBrush brush(gc.stipple, OriginOf(drawable, gc), dc);
    if (brush) {
        PatBltBoxes(dc.get(), boxes,
                    zero ? PatternMaskedZeroRops[function] : PatternMaskedOnesRops[function]);
    }
}

// The stipple is the blit's source, which leaves the brush free to carry the foreground. That is
// why this fill can handle any foreground, and why FillBoxesStippleBrush falls back on it.
void FillBoxesStippleBlit(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes) {
    const auto function = static_cast<std::size_t>(gc.function & 15);
    PixmapRecord* stipple = gc.stipple;
    BitmapSourceDC source(stipple);
    DrawableDC dc(drawable);
    if (!dc || !source) return;
    const PatternOrigin origin = OriginOf(drawable, gc);
    const auto draw = [&](DWORD rop) {
        OneBitColours colours(dc.get());
        for (const Box& box : boxes) {
            BlitPatternPieces(dc.get(), box, origin.x, origin.y, stipple->width, stipple->height,
                              source.get(), rop);
        }
    };
    // For zeros and ones the rop alone produces the colour, so these two cases skip the solid
    // brush.
    if (gc.foreground == 0) return draw(SourceMaskedZeroRops[function]);
    if (IsAllOnesPixel(gc.foreground, drawable.depth)) return draw(SourceMaskedOnesRops[function]);
    SolidBrushSelection brush(dc.get(), gc.foreground, drawable);
    if (brush) draw(SourceMaskedPatternRops[function]);
}

// Does what FillBoxesSolidPartialMask does, with the stipple as a third operand that keeps both
// steps away from its 0 bits. The pair is completed for one box before the next begins.
void FillBoxesStipplePartialMask(DrawableHeader& drawable, GcRecord& gc,
                                 std::span<const Box> boxes) {
    const GdiGcPrivate& own = GdiGcPrivateOf(gc);
    PixmapRecord* stipple = gc.stipple;
    BitmapSourceDC source(stipple);
    DrawableDC dc(drawable);
    if (!dc || !source) return;
    const PatternOrigin origin = OriginOf(drawable, gc);
    OneBitColours colours(dc.get());
    for (const Box& box : boxes) {
        for (const auto& [pixel, rop] : {std::pair{own.andMask, GxAndUnderStipple},
                                         std::pair{own.xorMask, GxXorUnderStipple}}) {
            SolidBrushSelection brush(dc.get(), pixel, drawable);
            if (!brush) return;
            BlitPatternPieces(dc.get(), box, origin.x, origin.y, stipple->width, stipple->height,
                              source.get(), rop);
        }
    }
}

void FillBoxesOpaqueStippleBrush(DrawableHeader& drawable, GcRecord& gc,
                                 std::span<const Box> boxes) {
    DrawableDC dc(drawable);
    if (!dc) return;
    bool needsBrush = false;
    const DWORD rop = PatternRopFor(gc.function, &needsBrush);
    if (!needsBrush) return PatBltBoxes(dc.get(), boxes, rop);
    // Made only after the rop is known to need a brush, so functions that ignore the pattern do
    // not pay for the coloured copy.
    PixmapBitmapRecord* opaque = OpaqueStipple(drawable, gc, dc.get());
    if (!opaque) return;
    OneBitColours colours(dc.get());
    PixmapBrush brush(opaque, OriginOf(drawable, gc), dc);
    if (brush) PatBltBoxes(dc.get(), boxes, rop);
}

void FillBoxesOpaqueStippleBlit(DrawableHeader& drawable, GcRecord& gc,
                                std::span<const Box> boxes) {
    // The one-bit stipple is examined instead of its coloured copy: each bit turns into one of two
    // colours, so a repetition in the stipple is also one in the copy.
    if (PatternRepeatsEvery8(*gc.stipple, true)) {
        return FillBoxesOpaqueStipplePeriod8(drawable, gc, boxes);
    }
    PixmapBitmapRecord* opaque = OpaqueStipple(drawable, gc, nullptr);
    if (!opaque) return;
    BitmapSourceDC source(opaque);
    BlitPattern(drawable, boxes, source.get(), gc.stipple->width, gc.stipple->height,
                OriginOf(drawable, gc), SourceRops[gc.function & 15]);
}

// Same reasoning as FillBoxesTilePeriod8: the stipple is too large for IsBrushSized, but 8 by 8
// pixels of its coloured copy already hold the whole picture.
void FillBoxesOpaqueStipplePeriod8(DrawableHeader& drawable, GcRecord& gc,
                                   std::span<const Box> boxes) {
    FillBoxesOpaqueStippleBrush(drawable, gc, boxes);
}

// Once coloured, the stipple is an ordinary tile, so MaskPattern treats it the way
// FillBoxesTilePartialMask treats a tile.
void FillBoxesOpaqueStipplePartialMask(DrawableHeader& drawable, GcRecord& gc,
                                       std::span<const Box> boxes) {
    PixmapBitmapRecord* opaque = OpaqueStipple(drawable, gc, nullptr);
    if (!opaque) return;
    BitmapSourceDC source(opaque);
    if (!source) return;
    MaskPattern(drawable, gc, boxes, source.get(), gc.stipple->width, gc.stipple->height,
                OriginOf(drawable, gc));
}

void FillBoxesWithPixel(DrawableHeader& drawable, std::span<const Box> boxes, std::uint32_t pixel) {
    FillWithSolidPixel(drawable, boxes, GXcopy, pixel);
}

// The origin is absolute, like the boxes. There is no GC and so no plane mask or function, and a
// tile that is not brush-sized is blitted without a check for a period of 8.
void FillBoxesWithTile(DrawableHeader& drawable, std::span<const Box> boxes, PixmapRecord& tile,
                       int originX, int originY) {
    DrawableDC dc(drawable);
    if (!dc) return;
    OneBitColours colours(dc.get());
    if (IsBrushSized(tile.width, tile.height)) {
        // FillBoxesWithTileBrush: PATCOPY with the tile as the brush.
        PixmapBrush brush(&tile, PatternOrigin{originX, originY}, dc);
        if (brush) PatBltBoxes(dc.get(), boxes, PATCOPY);
        return;
    }
    // FillBoxesWithTileBlit.
    BitmapSourceDC source(&tile);
    if (!source) return;
    for (const Box& box : boxes) {
        BlitPatternPieces(dc.get(), box, originX, originY, tile.width, tile.height, source.get(),
                          SRCCOPY);
    }
}

void GdiPaintWindow(WindowRecord& window, Region* region, int what) {
    if (!region || (what != 0 && what != 1)) return;
    WindowRecord* owner = &window;
    // Climbs to the nearest window with a background of its own, or to the root. The border case
    // needs the result too, for its tile origin.
    while (owner->parent && owner->state.backgroundState == BackgroundState::FromParent) {
        owner = owner->parent;
    }
    const std::span<const Box> boxes = region->Rects();
    if (what == 0) {
        if (owner != &window) {
            // ParentRelative: the nearest ancestor paints with its own origin.
            if (owner->screen && owner->screen->procs.PaintBackground) {
                // The region is passed on unchanged because it is in absolute coordinates. The
                // ancestor's background is its own, so its painting does not climb again.
                owner->screen->procs.PaintBackground(*owner, region, 0);
            }
            return;
        }
        switch (window.state.backgroundState) {
        case BackgroundState::Pixel:
            FillBoxesWithPixel(window, boxes, window.background.pixel);
            break;
        case BackgroundState::Pixmap:
            if (window.background.pixmap) {
                FillBoxesWithTile(window, boxes, *window.background.pixmap, window.x, window.y);
            }
            break;
        // A window without a background keeps what is on the screen.
        default:
            break;
        }
        return;
    }
    if (window.state.borderIsPixel) {
        FillBoxesWithPixel(window, boxes, window.border.pixel);
    } else if (window.border.pixmap) {
        // Border tiles line up with the background, so a window that takes its background from an
        // ancestor also uses that ancestor's origin here, not its own.
        FillBoxesWithTile(window, boxes, *window.border.pixmap, owner->x, owner->y);
    }
}
