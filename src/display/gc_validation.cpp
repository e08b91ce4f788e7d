/*
 * Keeps a GC ready for drawing: its clip, its reduced raster operation and the table of drawing
 * procedures that fits its state. GdiValidateGc turns change bits into a set of things to revise,
 * recomputes the clip and the masks when their inputs changed, and then points the GC at a shared
 * table or patches a private copy. The GC's private record holds the composite clip, with a flag
 * telling whether the GC owns it. The clip procedures take over what they are given and mark the
 * clip as changed for the next validation.
 */
#include <cstring>

#include "base/heap.h"
#include "base/region.h"
#include "core/drawing.h"
#include "core/fonts/xfont.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/area_copy.h"
#include "display/gc_validation.h"
#include "display/image_transfer.h"
#include "display/memory_dc.h"
#include "display/rect_fill.h"
#include "display/screen_state.h"
#include "display/solid_fills.h"
#include "display/span_fill.h"
#include "display/text_drawing.h"
#include "display/zero_lines.h"
#include "portable/filled_arcs.h"
#include "portable/polygons.h"
#include "portable/rectangle_outline.h"
#include "portable/thin_lines.h"
#include "portable/wide_arcs.h"
#include "portable/wide_lines.h"
#include "portable/zero_width_arcs.h"

#include <X11/X.h>

// clang-format off
const std::array<int, 16> AluToBinaryRopTable{
    R2_BLACK, R2_MASKPEN, R2_MASKPENNOT, R2_COPYPEN, R2_MASKNOTPEN, R2_NOP, R2_XORPEN, R2_MERGEPEN,
    R2_NOTMERGEPEN, R2_NOTXORPEN, R2_NOT, R2_MERGEPENNOT, R2_NOTCOPYPEN, R2_MERGENOTPEN,
    R2_NOTMASKPEN, R2_WHITE};
const std::array<DWORD, 16> SourceRops{
    0x00000042, 0x008800C6, 0x00440328, 0x00CC0020, 0x00220326, 0x00AA0029, 0x00660046, 0x00EE0086,
    0x001100A6, 0x00990066, 0x00550009, 0x00DD0228, 0x00330008, 0x00BB0226, 0x007700E6, 0x00FF0062};
// Inverting the source exchanges the two low and the two high bits of the function index: entry 1
// equals entry 4 of SourceRops, and entry 3 equals entry 12. InvertedPatternRops relates to
// PatternRops in the same way.
const std::array<DWORD, 16> InvertedSourceRops{
    0x00000042, 0x00220326, 0x001100A6, 0x00330008, 0x008800C6, 0x00AA0029, 0x00990066, 0x00BB0226,
    0x00440328, 0x00660046, 0x00550009, 0x007700E6, 0x00CC0020, 0x00EE0086, 0x00DD0228, 0x00FF0062};
const std::array<DWORD, 16> PatternRops{
    0x00000042, 0x00A000C9, 0x00500325, 0x00F00021, 0x000A0329, 0x00AA0029, 0x005A0049, 0x00FA0089,
    0x000500A9, 0x00A50065, 0x00550009, 0x00F50225, 0x000F0001, 0x00AF0229, 0x005F00E9, 0x00FF0062};
const std::array<DWORD, 16> InvertedPatternRops{
    0x00000042, 0x000A0329, 0x000500A9, 0x000F0001, 0x00A000C9, 0x00AA0029, 0x00A50065, 0x00AF0229,
    0x00500325, 0x005A0049, 0x00550009, 0x005F00E9, 0x00F00021, 0x00FA0089, 0x00F50225, 0x00FF0062};
const std::array<DWORD, 16> SelfCopyRops{
    0x00000042, 0x00AA0029, 0x00000042, 0x00AA0029, 0x00000042, 0x00AA0029, 0x00000042, 0x00AA0029,
    0x00550009, 0x00FF0062, 0x00550009, 0x00FF0062, 0x00550009, 0x00FF0062, 0x00550009, 0x00FF0062};
// For a pixel of 0 the two high bits of the function decide alone: GXcopy (3) becomes clear and
// GXor (7) becomes noop.
const std::array<DWORD, 16> ZeroPixelRops{
    0x00000042, 0x00000042, 0x00000042, 0x00000042, 0x00AA0029, 0x00AA0029, 0x00AA0029, 0x00AA0029,
    0x00550009, 0x00550009, 0x00550009, 0x00550009, 0x00FF0062, 0x00FF0062, 0x00FF0062, 0x00FF0062};
// For a pixel of ones the two low bits decide: GXxor (6) becomes invert and GXor (7) becomes set.
const std::array<DWORD, 16> OnesPixelRops{
    0x00000042, 0x00AA0029, 0x00550009, 0x00FF0062, 0x00000042, 0x00AA0029, 0x00550009, 0x00FF0062,
    0x00000042, 0x00AA0029, 0x00550009, 0x00FF0062, 0x00000042, 0x00AA0029, 0x00550009, 0x00FF0062};
const std::array<DWORD, 16> PatternMaskedSourceRops{
    0x000A0329, 0x008A0E06, 0x004A0789, 0x00CA0749, 0x002A0CC9, 0x00AA0029, 0x006A01E9, 0x00EA02E9,
    0x001A06C5, 0x009A0709, 0x005A0049, 0x00DA1CE9, 0x003A0644, 0x00BA0B09, 0x007A1E29, 0x00FA0089};
// A zero source leaves four cases, so this repeats entries 0, 5, 10 and 15 of
// PatternMaskedSourceRops, picked by the two high bits of the index: entry 7 is its entry 5. The
// ones table below picks by the two low bits.
const std::array<DWORD, 16> PatternMaskedZeroRops{
    0x000A0329, 0x000A0329, 0x000A0329, 0x000A0329, 0x00AA0029, 0x00AA0029, 0x00AA0029, 0x00AA0029,
    0x005A0049, 0x005A0049, 0x005A0049, 0x005A0049, 0x00FA0089, 0x00FA0089, 0x00FA0089, 0x00FA0089};
const std::array<DWORD, 16> PatternMaskedOnesRops{
    0x000A0329, 0x00AA0029, 0x005A0049, 0x00FA0089, 0x000A0329, 0x00AA0029, 0x005A0049, 0x00FA0089,
    0x000A0329, 0x00AA0029, 0x005A0049, 0x00FA0089, 0x000A0329, 0x00AA0029, 0x005A0049, 0x00FA0089};
const std::array<DWORD, 16> SourceMaskedPatternRops{
    0x00220326, 0x00A20E09, 0x00620786, 0x00E20746, 0x002A0CC9, 0x00AA0029, 0x006A01E9, 0x00EA02E9,
    0x002606C8, 0x00A60706, 0x00660046, 0x00E61CE8, 0x002E064A, 0x00AE0B06, 0x006E1E28, 0x00EE0086};
const std::array<DWORD, 16> SourceMaskedZeroRops{
    0x00220326, 0x00220326, 0x00220326, 0x00220326, 0x00AA0029, 0x00AA0029, 0x00AA0029, 0x00AA0029,
    0x00660046, 0x00660046, 0x00660046, 0x00660046, 0x00EE0086, 0x00EE0086, 0x00EE0086, 0x00EE0086};
const std::array<DWORD, 16> SourceMaskedOnesRops{
    0x00220326, 0x00AA0029, 0x00660046, 0x00EE0086, 0x00220326, 0x00AA0029, 0x00660046, 0x00EE0086,
    0x00220326, 0x00AA0029, 0x00660046, 0x00EE0086, 0x00220326, 0x00AA0029, 0x00660046, 0x00EE0086};
// clang-format on

namespace {

/// The and and xor inputs of the reduction, by function: 0, ~0, fg or ~fg.
enum class MaskTerm : std::uint8_t { Zero, Ones, Fg, NotFg };
// Describes a function as destination = (destination & andTerm) ^ xorTerm.
struct ReductionEntry {
    MaskTerm andTerm;
    MaskTerm xorTerm;
};
// In X function order. GXor, entry 7, is NotFg and Fg: (dst & ~fg) ^ fg sets the bits of fg and
// keeps the others. GXinvert, entry 10, is Ones and Ones, which flips each bit.
constexpr std::array<ReductionEntry, 16> ReductionTable{{
    {MaskTerm::Zero, MaskTerm::Zero},
    {MaskTerm::Fg, MaskTerm::Zero},
    {MaskTerm::Fg, MaskTerm::Fg},
    {MaskTerm::Zero, MaskTerm::Fg},
    {MaskTerm::NotFg, MaskTerm::Zero},
    {MaskTerm::Ones, MaskTerm::Zero},
    {MaskTerm::Ones, MaskTerm::Fg},
    {MaskTerm::NotFg, MaskTerm::Fg},
    {MaskTerm::NotFg, MaskTerm::NotFg},
    {MaskTerm::Ones, MaskTerm::NotFg},
    {MaskTerm::Ones, MaskTerm::Ones},
    {MaskTerm::NotFg, MaskTerm::Ones},
    {MaskTerm::Zero, MaskTerm::NotFg},
    {MaskTerm::Fg, MaskTerm::NotFg},
    {MaskTerm::Fg, MaskTerm::Ones},
    {MaskTerm::Zero, MaskTerm::Ones},
}};

std::uint32_t TermValue(MaskTerm term, std::uint32_t fg) {
    switch (term) {
    case MaskTerm::Zero:
        return 0;
    case MaskTerm::Ones:
        return ~std::uint32_t{0};
    case MaskTerm::Fg:
        return fg;
    case MaskTerm::NotFg:
        return ~fg;
    }
    return 0;
}

bool NeedsBrush(DWORD rop) {
    // The four functions that ignore the pattern: clear, noop, invert, set.
    return rop != 0x00000042 && rop != 0x00AA0029 && rop != 0x00550009 && rop != 0x00FF0062;
}

// What a change revises.
constexpr unsigned ReviseReduction = 0x1;
constexpr unsigned ReviseText = 0x2;
constexpr unsigned ReviseLines = 0x4;
constexpr unsigned ReviseFillSpans = 0x8;
constexpr unsigned ReviseArea = 0x10;

constexpr std::uint32_t ClipInputs =
    GcSubwindowModeBit | GcClipXOriginBit | GcClipYOriginBit | GcClipMaskBit;

// The slots fit solid fill and solid zero-width lines. isPrivateCopy must stay false here, or
// FreeDrawingProcedures would hand static storage to HeapDelete.
GcDrawingProcedures MakeDefaultTable() {
    GcDrawingProcedures table{};
    table.FillSpanList = GdiFillSpanListSolid;
    table.WriteSpans = GdiWriteSpans;
    table.PutImage = GdiPutImage;
    table.CopyArea = GdiCopyArea;
    table.CopyPlane = GdiCopyPlane;
    table.PolyPoint = GdiPolyPoint;
    table.PolyLine = GdiPolyLineSolid;
    table.PolySegment = GdiPolySegmentSolid;
    table.PolyRectangle = PolyRectangleOutlines;
    table.PolyArc = PolyArcZeroWidth;
    table.FillPoly = FillPolygonDispatch;
    table.PolyFillRectangle = GdiPolyFillRectangle;
    table.PolyFillArc = GdiPolyFillArcSolid;
    table.PolyText8 = GdiPolyText8;
    table.PolyText16 = GdiPolyText16;
    table.ImageText8 = GdiImageText8;
    table.ImageText16 = GdiImageText16;
    table.DrawImageGlyphs = GdiDrawImageGlyphs;
    table.DrawGlyphs = GdiDrawGlyphs;
    table.FillThroughBitmap = GdiFillThroughBitmap;
    table.isPrivateCopy = false;
    return table;
}

GcDrawingProcedures MakeTerminalTable() {
    GcDrawingProcedures table = MakeDefaultTable();
    table.DrawImageGlyphs = GdiDrawImageGlyphsTerminal;
    return table;
}

/// The FillPoly, PolyLine and PolySegment slots by line style, width, fill and clip.
void ChooseLineProcedures(const GcRecord& gc, bool oneRect, GcDrawingProcedures& ops) {
    const bool solidFill = gc.style.fillStyle == FillSolid;
    const bool dashed = gc.style.lineStyle != LineSolid;
    // The one-rectangle polygon fill depends on the composite clip, so this must run again when
    // the clip changes between one rectangle and several.
    ops.FillPoly = oneRect && solidFill ? GdiFillPolySolidOneRect : FillPolygonDispatch;
    ops.PolySegment = PolySegmentAsLines;
    if (gc.lineWidth == 0 && solidFill) {
        ops.PolyLine = dashed ? GdiPolyLineDashed : GdiPolyLineSolid;
        ops.PolySegment = dashed ? GdiPolySegmentDashed : GdiPolySegmentSolid;
    } else if (dashed) {
        // Thin dashed lines of other fills are the wide dashed line one pixel wide.
        ops.PolyLine = PolyLineWideDashed;
    } else {
        ops.PolyLine = gc.lineWidth == 0 ? PolyLineZeroWidth : PolyLineWide;
    }
}

// Shared by GCs through gc.ops. Writing a slot here would change each GC that points at the table,
// which is why validation copies before patching.
GcDrawingProcedures defaultDrawingTable = MakeDefaultTable();
// The terminal-font table differs only in the image-glyph slot.
GcDrawingProcedures terminalDrawingTable = MakeTerminalTable();

// Two's complement isolates the lowest set bit: 12 (binary 1100) gives 4. Zero gives zero.
std::uint32_t LowestBit(std::uint32_t bits) {
    return bits & (~bits + 1);
}

Region* ClientClipRegion(GcRecord& gc) {
    if (gc.style.clientClipKind != static_cast<std::uint32_t>(ClipKind::Region)) return nullptr;
    return static_cast<Region*>(gc.clientClip);
}

void ReleaseClipPixmap(PixmapRecord* pixmap) {
    if (pixmap && pixmap->screen && pixmap->screen->procs.FreePixmap) {
        pixmap->screen->procs.FreePixmap(pixmap);
    }
}

}  // namespace

GdiGcPrivate& GdiGcPrivateOf(GcRecord& gc) {
    return *static_cast<GdiGcPrivate*>(gc.privates[static_cast<std::size_t>(gcPrivateIndex)]);
}

bool IsFullPlaneMask(std::uint32_t planeMask, int depth) {
    // A shift by 32 would be undefined, so depths from 32 up take the full word. At depth 8 only
    // the low byte counts, and 0xFF and 0xFFFFFFFF both pass.
    const std::uint32_t all = depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
    return (planeMask & all) == all;
}

bool IsAllOnesPixel(std::uint32_t pixel, int depth) {
    // Only depths 1, 4 and 8 can answer true; at other depths a pixel of ones is treated by
    // SolidFillRopFor as an ordinary colour.
    return (depth == 1 && pixel == 1) || (depth == 4 && pixel == 15) ||
           (depth == 8 && pixel == 255);
}

int ReduceRasterOp(int function, std::uint32_t foreground, std::uint32_t planeMask,
                   std::uint32_t& andOut, std::uint32_t& xorOut) {
    const ReductionEntry& entry = ReductionTable[static_cast<std::size_t>(function & 15)];
    // Planes outside the mask get an and bit of 1 and an xor bit of 0, which keeps the destination
    // there. GXcopy with planeMask 0xFF thus yields an and mask of 0xFFFFFF00 and is no longer a
    // plain copy.
    const std::uint32_t andMask = TermValue(entry.andTerm, foreground) | ~planeMask;
    const std::uint32_t xorMask = TermValue(entry.xorTerm, foreground) & planeMask;
    andOut = andMask;
    xorOut = xorMask;
    // The answer names how to apply the masks, not the requested function: GXset with a full plane
    // mask gives and 0, xor ones, and returns GXcopy. Order matters where several tests hold:
    // GXnoop has an and mask of ones and an xor mask of 0, and returns GXxor before the GXand test
    // is reached.
    if (andMask == 0) return GXcopy;
    if (andMask == ~std::uint32_t{0}) return GXxor;
    if (xorMask == 0) return GXand;
    if ((andMask ^ xorMask) == ~std::uint32_t{0}) return GXor;
    // Stands for the general case, in which both masks must be applied. GXcopy with foreground
    // 0x0F and planeMask 0xFF ends here, because and ^ xor is 0xFFFFFF0F.
    return GXset;
}

int AluToBinaryRop(int function) {
    return AluToBinaryRopTable[static_cast<std::size_t>(function & 15)];
}

DWORD PatternRopFor(int function, bool* needsBrushOut) {
    const DWORD rop = PatternRops[static_cast<std::size_t>(function & 15)];
    if (needsBrushOut) *needsBrushOut = NeedsBrush(rop);
    return rop;
}

DWORD SolidFillRopFor(int function, bool* needsBrushOut, int depth, std::uint32_t pixel) {
    const auto index = static_cast<std::size_t>(function & 15);
    // Zeros and ones are folded into the raster code, so no brush is needed. At depth 8, GXcopy
    // gives clear for pixel 0 and set for 255, while pixel 7 takes PatternRops and a brush.
    if (pixel == 0 || IsAllOnesPixel(pixel, depth)) {
        if (needsBrushOut) *needsBrushOut = false;
        return pixel == 0 ? ZeroPixelRops[index] : OnesPixelRops[index];
    }
    return PatternRopFor(function, needsBrushOut);
}

GcDrawingProcedures* CopyDrawingProcedures(const GcDrawingProcedures& table) {
    MustSucceedScope mustSucceed;
    auto* copy = HeapNew<GcDrawingProcedures>(table);
    copy->isPrivateCopy = true;
    return copy;
}

void FreeDrawingProcedures(GcDrawingProcedures* table) {
    if (table && table->isPrivateCopy) HeapDelete(table);
}

bool GdiInitGc(GcRecord& gc) {
    gc.style.clientClipKind = static_cast<std::uint32_t>(ClipKind::NoClip);
    gc.clientClip = nullptr;
    static GcProcedures procedures{GdiValidateGc, GdiChangeGcNoop, GdiCopyGcNoop, GdiDestroyGc,
                                   GdiChangeClip, GdiDestroyClip,  GdiCopyClip,   nullptr};
    gc.procs = &procedures;
    gc.ops = &defaultDrawingTable;
    gc.style.translate = 1;
    GdiGcPrivate& own = GdiGcPrivateOf(gc);
    // Resets the record without freeing a clip, so the GC must not own one yet. The flags set
    // below leave ownership out, and the first clip computation then creates, adopts or borrows a
    // region.
    own = GdiGcPrivate{};
    own.reducedOp = gc.function;
    own.flags = ExposeOnCopyFlag;
    return true;
}

// OwnsCompositeClipFlag tells whether compositeClip is the GC's own region or a window's borrowed
// clipList. Each branch must leave the flag matching the pointer: a wrong one would destroy the
// window's clip or leak the GC's.
void ComputeCompositeClip(GcRecord& gc, DrawableHeader& drawable) {
    GdiGcPrivate& own = GdiGcPrivateOf(gc);
    const bool owned = (own.flags & OwnsCompositeClipFlag) != 0;
    Region* client = ClientClipRegion(gc);
    if (WindowRecord* window = WindowOf(&drawable)) {
        const bool baseOwned = gc.style.subwindowMode == IncludeInferiors;
        Region* base = baseOwned ? RegionIncludingChildren(*window) : &window->clipList;
        if (!client) {
            if (owned) DestroyRegion(own.compositeClip);
            own.compositeClip = base;
            own.flags =
                baseOwned ? own.flags | OwnsCompositeClipFlag : own.flags & ~OwnsCompositeClipFlag;
        } else {
            const int dx = drawable.x + gc.clipOrigin.x;
            const int dy = drawable.y + gc.clipOrigin.y;
            // The client clip is moved in place to the drawable's position plus the clip origin,
            // then moved back after the intersection, since later validations start from its
            // unmoved form.
            OffsetRegion(client, dx, dy);
            // An owned region is reused as the target, a freshly built base is adopted, and with
            // neither a new region is made: writing through the borrowed pointer would alter a
            // window's clipList.
            if (owned) {
                IntersectRegions(own.compositeClip, base, client);
                if (baseOwned) DestroyRegion(base);
            } else if (baseOwned) {
                IntersectRegions(base, base, client);
                own.compositeClip = base;
            } else {
                own.compositeClip = CreateRegion(nullptr, 1);
                IntersectRegions(own.compositeClip, base, client);
            }
            own.flags |= OwnsCompositeClipFlag;
            OffsetRegion(client, -dx, -dy);
        }
    } else {
        const Box whole{0, 0, static_cast<std::int16_t>(drawable.width),
                        static_cast<std::int16_t>(drawable.height)};
        if (owned) {
            ResetRegionToBox(own.compositeClip, &whole);
        } else {
            own.compositeClip = CreateRegion(&whole, 1);
            own.flags |= OwnsCompositeClipFlag;
        }
        if (client) {
            // Here the composite moves instead of the client clip. With a pixmap 100 wide, a clip
            // origin x of 10 and a client clip from 0 to 20, it spans -10 to 90, then 0 to 20, and
            // ends at 10 to 30.
            OffsetRegion(own.compositeClip, -gc.clipOrigin.x, -gc.clipOrigin.y);
            IntersectRegions(own.compositeClip, own.compositeClip, client);
            OffsetRegion(own.compositeClip, gc.clipOrigin.x, gc.clipOrigin.y);
        }
    }
}

GcDrawingProcedures* MatchSharedDrawingTable(GcRecord& gc, GdiGcPrivate& own) {
    // Reads reducedOp, so the reduction must be up to date before this is asked. Null means that
    // no shared table fits and a private one is needed.
    if (gc.lineWidth != 0 || gc.style.lineStyle != LineSolid || gc.style.fillStyle != FillSolid ||
        own.reducedOp != GXcopy || !gc.font) {
        return nullptr;
    }
    // A small font that never draws backwards.
    const FontInfoRec& font = gc.font->info;
    if (font.maxbounds.rightSideBearing - font.minbounds.leftSideBearing > 32 ||
        font.minbounds.characterWidth < 0) {
        return nullptr;
    }
    return font.terminalFont ? &terminalDrawingTable : &defaultDrawingTable;
}

void GdiValidateGc(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable) {
    gc.lastWindowOrigin = {drawable.x, drawable.y};
    GdiGcPrivate& own = GdiGcPrivateOf(gc);
    // The changed bit is masked off first, so what counts is whether the GC was last validated
    // against this serial number.
    const bool newDrawable = (gc.serialNumber & ~GcChangedSerialBit) != drawable.serialNumber;
    unsigned revise = 0;
    if ((changes & ClipInputs) || newDrawable) {
        ComputeCompositeClip(gc, drawable);
        const bool oneRect = own.compositeClip->RectCount() == 1 && !own.compositeClip->IsEmpty();
        // Line and polygon procedures care only whether the clip is one rectangle, so a clip that
        // moves or grows but stays one rectangle does not revise them.
        if (oneRect != own.oneRect) revise |= ReviseLines;
        own.oneRect = oneRect;
    }
    for (std::uint32_t remaining = changes; remaining;) {
        const std::uint32_t bit = LowestBit(remaining);
        remaining &= ~bit;
        switch (bit) {
        case GcFunctionBit:
        case GcForegroundBit:
            revise |= ReviseReduction;
            break;
        case GcPlaneMaskBit:
            revise |= ReviseReduction | ReviseText;
            break;
        case GcLineWidthBit:
        case GcLineStyleBit:
            revise |= ReviseLines;
            break;
        case GcFillStyleBit:
            revise |= ReviseText | ReviseFillSpans | ReviseLines | ReviseArea;
            break;
        case GcTileBit:
        case GcStippleBit:
            revise |= ReviseFillSpans | ReviseArea;
            break;
        case GcFontBit:
            revise |= ReviseText;
            break;
        default:
            break;
        }
    }
    if (newDrawable) revise |= ReviseFillSpans;
    if (revise & ReviseReduction) {
        // The masks are stored even when the reduced operation stays the same. Changing the
        // foreground from 3 to 5 under GXcopy with a full plane mask updates xorMask alone and by
        // itself revises no slot.
        const int reduced =
            ReduceRasterOp(gc.function, gc.foreground, gc.planeMask, own.andMask, own.xorMask);
        if (reduced != own.reducedOp) {
            own.reducedOp = static_cast<std::uint8_t>(reduced);
            revise |= ReviseFillSpans | ReviseArea;
        }
    }
    revise &= ~ReviseReduction;
    if (!revise) return;

    if (GcDrawingProcedures* shared = MatchSharedDrawingTable(gc, own)) {
        if (gc.ops != shared) FreeDrawingProcedures(gc.ops);
        gc.ops = shared;
        return;
    }
    // The first state that no shared table fits copies the table in use; later validations patch
    // that copy and touch only the revised slots.
    if (!gc.ops || !gc.ops->isPrivateCopy) {
        gc.ops = CopyDrawingProcedures(gc.ops ? *gc.ops : defaultDrawingTable);
    }
    GcDrawingProcedures& ops = *gc.ops;
    if (revise & ReviseFillSpans) {
        switch (gc.style.fillStyle) {
        case FillTiled:
            ops.FillSpanList = GdiFillSpanListTiled;
            break;
        case FillStippled:
            ops.FillSpanList = GdiFillSpanListStippled;
            break;
        case FillOpaqueStippled:
            ops.FillSpanList = GdiFillSpanListOpaqueStippled;
            break;
        default:
            ops.FillSpanList = GdiFillSpanListSolid;
            break;
        }
    }
    if ((revise & ReviseText) && gc.font) {
        ops.DrawGlyphs = GdiDrawGlyphs;
        ops.DrawImageGlyphs = GdiDrawImageGlyphs;
    }
    if (revise & ReviseLines) {
        ChooseLineProcedures(gc, own.oneRect, ops);
        ops.PolyArc = gc.lineWidth == 0 ? PolyArcZeroWidth : PolyArcWide;
    }
    if (revise & ReviseArea) {
        ops.PolyFillRectangle = GdiPolyFillRectangle;
        ops.FillThroughBitmap = GdiFillThroughBitmap;
        ops.PolyFillArc = gc.style.fillStyle == FillSolid ? GdiPolyFillArcSolid : PolyFillArcSpans;
    }
}

void GdiChangeGcNoop(GcRecord&, std::uint32_t) {}

void GdiCopyGcNoop(GcRecord&, std::uint32_t, GcRecord&) {}

void GdiDestroyGc(GcRecord& gc) {
    // A later GC at the same address must not find this one's opaque stipple.
    InvalidateStippleCache(&gc, StippleCacheKey::Gc);
    GdiGcPrivate& own = GdiGcPrivateOf(gc);
    // A borrowed clip is a window's clipList and must outlive the GC, so the flag decides, not the
    // pointer alone.
    if ((own.flags & OwnsCompositeClipFlag) && own.compositeClip) DestroyRegion(own.compositeClip);
    own.compositeClip = nullptr;
    own.flags &= ~OwnsCompositeClipFlag;
    FreeDrawingProcedures(gc.ops);
    gc.ops = nullptr;
}

// Takes over value for each kind: a pixmap loses a reference after its conversion, a region is
// kept as it is, and a rectangle list is freed. The old clip is released first, through the GC's
// own DestroyClip slot.
void GdiChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    if (gc.procs && gc.procs->DestroyClip) gc.procs->DestroyClip(gc);
    Region* region = nullptr;
    switch (kind) {
    case ClipKind::NoClip:
        break;
    case ClipKind::Pixmap: {
        auto* pixmap = static_cast<PixmapRecord*>(value);
        if (pixmap && pixmap->screen && pixmap->screen->procs.RegionFromBitmap) {
            region = pixmap->screen->procs.RegionFromBitmap(pixmap);
        }
        ReleaseClipPixmap(pixmap);
        break;
    }
    case ClipKind::Region:
        region = static_cast<Region*>(value);
        break;
    default: {
        const auto* rectangles = static_cast<const xRectangle*>(value);
        region = RegionFromRectangles({rectangles, static_cast<std::size_t>(count > 0 ? count : 0)},
                                      static_cast<int>(kind));
        FreeMemory(value);
        break;
    }
    }
    if (kind != ClipKind::NoClip && !region) {
        // A clip that cannot be held shows nothing rather than everything; the request that
        // set it answers BadAlloc.
        NoteDrawingAllocFailure();
        region = CreateRegion(nullptr, 0);
    }
    gc.clientClip = region;
    gc.style.clientClipKind = static_cast<std::uint32_t>(
        kind != ClipKind::NoClip && region ? ClipKind::Region : ClipKind::NoClip);
    // GcClipMaskBit is among ClipInputs, so the composite clip is recomputed once the pending
    // changes reach validation.
    gc.pendingChanges |= GcClipMaskBit;
}

void GdiDestroyClip(GcRecord& gc) {
    const auto kind = static_cast<ClipKind>(gc.style.clientClipKind);
    if (kind == ClipKind::NoClip) return;
    if (kind == ClipKind::Pixmap) {
        ReleaseClipPixmap(static_cast<PixmapRecord*>(gc.clientClip));
    } else if (gc.clientClip) {
        DestroyRegion(static_cast<Region*>(gc.clientClip));
    }
    gc.clientClip = nullptr;
    gc.style.clientClipKind = static_cast<std::uint32_t>(ClipKind::NoClip);
}

void GdiCopyClip(GcRecord& destination, GcRecord& source) {
    if (!destination.procs || !destination.procs->ChangeClip) return;
    switch (static_cast<ClipKind>(source.style.clientClipKind)) {
    case ClipKind::Pixmap: {
        auto* pixmap = static_cast<PixmapRecord*>(source.clientClip);
        // ChangeClip drops a reference when it is done with the pixmap; the one added here pays
        // for that and leaves the source's intact.
        ++pixmap->referenceCount;
        destination.procs->ChangeClip(destination, ClipKind::Pixmap, pixmap, 0);
        break;
    }
    case ClipKind::Region: {
        // ChangeClip keeps the region it gets, so the destination needs a copy of its own; with a
        // shared one, both GCs would destroy it.
        Region* copy = CreateRegion(nullptr, 1);
        CopyRegion(copy, static_cast<Region*>(source.clientClip));
        destination.procs->ChangeClip(destination, ClipKind::Region, copy, 0);
        break;
    }
    default:
        destination.procs->ChangeClip(destination, ClipKind::NoClip, nullptr, 0);
        break;
    }
}
