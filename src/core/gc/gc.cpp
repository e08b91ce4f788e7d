/*
 * Creates, changes, copies, prepares and frees graphics contexts, and keeps each screen's pool of
 * scratch GCs and its default stipple. Attribute changes are walked bit by bit, lowest first, then
 * a pending tile pixel is turned into a pixmap if the fill style needs one, and the display layer
 * hears of the change through the GC's hooks. Changes collect in pendingChanges until
 * PrepareGcForDrawable hands them to Validate, which has to happen before drawing. Pixmaps and
 * fonts are shared by reference count, dash lists are owned or the shared default, and
 * pendingErrorValue carries the offending value beside a returned error.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/heap.h"
#include "core/drawing.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/host/stipple_cache.h"
#include "core/screen.h"

// Written just before XError::Value, Pixmap or Font is returned. Match, Alloc and Length leave it
// alone and success does not clear it, so it means something only next to one of those three
// errors.
std::uint32_t pendingErrorValue = 0;
// GCs without dashes of their own point straight at this array, and its address is what marks a
// list as not owned. Both entries must stay equal, because the GcDashListBit case compares a
// requested dash with the first one alone.
std::array<std::uint8_t, 2> defaultDashList{4, 4};

namespace {

// Rounds up to the strictest fundamental alignment, which must be a power of two for the mask to
// work. With an alignment of 16, 20 becomes 35 & ~15 = 32, and 32 stays 32.
constexpr std::size_t AlignUp(std::size_t size) {
    return (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

// The QueryBestSize classes.
constexpr int TileSizeClass = 1;
constexpr int StippleSizeClass = 2;

/// One block of the screen's GC size: the record, its private slots and their areas.
GcRecord* AllocateGcRecord(ScreenRecord& screen) {
    // The layout is the record, then one pointer per private, then the areas in the same order.
    // Because it is a single block, one FreeMemory on the record gives everything back.
    const auto& sizes = screen.gcPrivateSizes;
    std::size_t total = AlignUp(sizeof(GcRecord)) + sizes.size() * sizeof(void*);
    for (const std::uint32_t size : sizes) total += AlignUp(size);
    void* block = AllocateMemory(static_cast<std::int64_t>(total));
    if (!block) return nullptr;
    // Placement new builds the record inside raw memory, so it must be ended by an explicit
    // destructor call and FreeMemory, as FreeGcRecord does, and not by delete.
    auto* gc = new (block) GcRecord;
    auto* bytes = static_cast<std::uint8_t*>(block);
    auto** slots = reinterpret_cast<void**>(bytes + AlignUp(sizeof(GcRecord)));
    gc->privates = {slots, sizes.size()};
    std::uint8_t* area = reinterpret_cast<std::uint8_t*>(slots + sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A private of size 0 gets a null slot instead of a pointer to its neighbour's area; the
        // slot itself remains, so indices still match gcPrivateSizes.
        slots[i] = sizes[i] ? area : nullptr;
        area += AlignUp(sizes[i]);
    }
    gc->dashList = defaultDashList.data();
    return gc;
}

// Counterpart of HoldPixmap. The screen's FreePixmap does the work, and a null pixmap, screen or
// procedure makes this a no-op, so callers may pass an unset tile or stipple.
void ReleasePixmapReference(PixmapRecord* pixmap) {
    if (pixmap && pixmap->screen && pixmap->screen->procs.FreePixmap) {
        pixmap->screen->procs.FreePixmap(pixmap);
    }
}

void HoldPixmap(PixmapRecord* pixmap) {
    ++pixmap->referenceCount;
}

// Ownership is decided by address, not content: a list of 4, 4 given to SetGcDashes is a separate
// allocation and is owned.
bool OwnsDashList(const GcRecord& gc) {
    return gc.dashList != defaultDashList.data();
}

// Takes over `list`, which must come from AllocateMemory or be the shared default. The old list is
// freed here, so the new one must not point into it.
void ReplaceDashList(GcRecord& gc, std::uint8_t* list, std::uint32_t count) {
    if (OwnsDashList(gc)) FreeMemory(gc.dashList);
    gc.dashList = list;
    gc.dashCount = count;
}

void UseDefaultDashes(GcRecord& gc) {
    ReplaceDashList(gc, defaultDashList.data(), defaultDashList.size());
}

// The mask tells the display layer what was touched; it is separate from pendingChanges, which
// waits for Validate.
void TellChanged(GcRecord& gc, std::uint32_t mask) {
    if (gc.procs && gc.procs->Change) gc.procs->Change(gc, mask);
}

// The caller gives up `value`: a pixmap reference or an allocated rectangle array passes to the
// display layer, or is released here when there is no ChangeClip hook. It must not be used or
// released afterwards.
void ChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    if (gc.procs && gc.procs->ChangeClip) {
        gc.procs->ChangeClip(gc, kind, value, count);
    } else if (kind == ClipKind::Pixmap) {
        ReleasePixmapReference(static_cast<PixmapRecord*>(value));
    } else if (kind != ClipKind::NoClip) {
        FreeMemory(value);  // a rectangle array nobody takes over
    }
}

/// Fills the whole drawable with one pixel through a borrowed scratch GC.
bool FillWithPixel(PixmapRecord& pixmap, std::uint32_t pixel) {
    // MakeDefaultTile gets here from within an attribute walk. The scratch GC is set to FillSolid
    // below, so its own walk does not ask for another tile and the recursion ends there.
    GcRecord* scratch = BorrowScratchGc(pixmap.depth, *pixmap.screen);
    if (!scratch) return false;
    const std::uintptr_t values[] = {GXcopy, pixel, FillSolid};
    ChangeGcAttributes(*scratch, GcFunctionBit | GcForegroundBit | GcFillStyleBit, values);
    // Must follow the attribute changes and precede the fill, since this is where Validate sees
    // them.
    PrepareGcForDrawable(pixmap, *scratch);
    const xRectangle whole{0, 0, pixmap.width, pixmap.height};
    if (scratch->ops && scratch->ops->PolyFillRectangle) {
        scratch->ops->PolyFillRectangle(pixmap, *scratch, 1, &whole);
    }
    ReleaseScratchGc(scratch);
    return true;
}

/// A pixmap of the best size the screen offers near `width` x `height`.
PixmapRecord* CreateBestSizePixmap(ScreenRecord& screen, int sizeClass, std::uint16_t width,
                                   std::uint16_t height, int depth) {
    // The hook may rewrite both sizes in place, so the pixmap can differ from the size asked for,
    // and a size turned into 0 is refused below.
    if (screen.procs.QueryBestSize) screen.procs.QueryBestSize(sizeClass, &width, &height, screen);
    if (!screen.procs.CreatePixmap || width == 0 || height == 0) return nullptr;
    return screen.procs.CreatePixmap(screen, width, height, depth);
}

/// Turns a tile pixel into a tile pixmap filled with it, for FillTiled.
bool MakeDefaultTile(GcRecord& gc) {
    PixmapRecord* tile = CreateBestSizePixmap(*gc.screen, TileSizeClass, 1, 1, gc.depth);
    if (!tile) return false;
    // The pixel is read from gc.tile before the pixmap is stored there. On failure the GC keeps
    // its pixel tile unchanged.
    if (!FillWithPixel(*tile, gc.tile.pixel)) {
        ReleasePixmapReference(tile);
        return false;
    }
    gc.tile.pixmap = tile;
    gc.style.tileIsPixel = false;
    return true;
}

// Runs after the whole walk because the fill style bit precedes the tile bit: a request that sets
// both FillTiled and a tile needs no generated one. With FillTiled and tile pixel 7, a pixmap
// filled with 7 is made. If that fails, the style drops back to FillSolid and Alloc replaces any
// earlier error.
XError AfterAttributeWalk(GcRecord& gc, XError error) {
    if (gc.style.fillStyle == FillTiled && gc.style.tileIsPixel && !MakeDefaultTile(gc)) {
        gc.style.fillStyle = FillSolid;
        return XError::Alloc;
    }
    return error;
}

/// The record that a tile, stipple or clip-mask value names: an id of a pixmap, or the
/// pointer itself from the server's own callers.
template <class Value>
PixmapRecord* PixmapValue(Value value) {
    // The value's type picks the meaning: uintptr_t is a pointer, anything else an id to look up.
    // This relies on uintptr_t and uint32_t being different types, as on 64-bit targets.
    if constexpr (std::is_same_v<Value, std::uintptr_t>) {
        return reinterpret_cast<PixmapRecord*>(value);
    } else {
        // The cast goes through the DrawableHeader base before going down to the pixmap, and a
        // failed lookup stays null through both casts.
        auto* drawable =
            static_cast<DrawableHeader*>(LookupResourceByType(value, PixmapResourceType));
        return static_cast<PixmapRecord*>(drawable);
    }
}

template <class Value>
FontRecord* FontValue(Value value) {
    // Same split by value type as in PixmapValue.
    if constexpr (std::is_same_v<Value, std::uintptr_t>) {
        return reinterpret_cast<FontRecord*>(value);
    } else {
        return static_cast<FontRecord*>(LookupResourceByType(value, FontResourceType));
    }
}

/// A value stored through `assign` when it is at most `highest`; BadValue otherwise.
template <class Field>
XError StoreRangedField(std::uint32_t value, std::uint32_t highest, Field&& assign) {
    // The check comes before `assign`, so a refused value leaves the field as it was.
    if (value > highest) {
        pendingErrorValue = value;
        return XError::Value;
    }
    assign(value);
    return XError::NoError;
}

/// The pixmap that a tile, stipple or clip-mask value names, held for the GC: an unknown one is
/// BadPixmap, one of another depth or screen BadMatch.
template <class Value>
XError HoldAttributePixmap(GcRecord& gc, Value value, int depth, PixmapRecord*& pixmap) {
    // Success leaves the caller with one reference that it must store or pass on. On any error
    // nothing is held, even though `pixmap` may be set after a Match, so it must not be released
    // then.
    pixmap = PixmapValue(value);
    if (!pixmap) {
        pendingErrorValue = static_cast<std::uint32_t>(value);
        return XError::Pixmap;
    }
    if (pixmap->depth != depth || pixmap->screen != gc.screen) return XError::Match;
    HoldPixmap(pixmap);
    return XError::NoError;
}

template <class Value>
XError ApplyOneAttribute(GcRecord& gc, std::uint32_t bit, Value value) {
    const auto low32 = static_cast<std::uint32_t>(value);
    // Origins are signed 16-bit numbers in the low half of the value: 0xFFFFFFFB becomes 0xFFFB
    // and then -5.
    const auto low16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(low32));
    GcStyle& style = gc.style;
    switch (bit) {
    case GcFunctionBit: {
        // Just the low byte counts: 0x103 is taken as 3, while 0x10 is above GXset (15) and
        // refused.
        const std::uint32_t function = low32 & 0xFF;
        return StoreRangedField(function, GXset, [&](std::uint32_t v) { gc.function = v; });
    }
    case GcPlaneMaskBit:
        gc.planeMask = low32;
        return XError::NoError;
    case GcForegroundBit:
        // Foreground, background and stipple changes each invalidate the cache for this GC, here
        // and in CopyGcValues. A new path that sets one of them on a live GC needs the same call.
        InvalidateStippleCache(&gc, StippleCacheKey::Gc);
        gc.foreground = low32;
        // Applies to a GC that CreateGcRecord left without any tile: creating with foreground 7
        // also gives tile pixel 7. From then on tileIsPixel is set, so later foreground changes
        // leave the tile alone.
        if (!style.tileIsPixel && !gc.tile.pixmap) {
            style.tileIsPixel = true;
            gc.tile.pixel = low32;
        }
        return XError::NoError;
    case GcBackgroundBit:
        InvalidateStippleCache(&gc, StippleCacheKey::Gc);
        gc.background = low32;
        return XError::NoError;
    case GcLineWidthBit:
        // The upper half is dropped without an error, so 65537 is stored as 1.
        gc.lineWidth = static_cast<std::uint16_t>(low32);
        return XError::NoError;
    case GcLineStyleBit:
        return StoreRangedField(low32, LineDoubleDash,
                                [&](std::uint32_t v) { style.lineStyle = v; });
    case GcCapStyleBit:
        return StoreRangedField(low32, CapProjecting, [&](std::uint32_t v) { style.capStyle = v; });
    case GcJoinStyleBit:
        return StoreRangedField(low32, JoinBevel, [&](std::uint32_t v) { style.joinStyle = v; });
    case GcFillStyleBit:
        return StoreRangedField(low32, FillOpaqueStippled,
                                [&](std::uint32_t v) { style.fillStyle = v; });
    case GcFillRuleBit:
        return StoreRangedField(low32, WindingRule, [&](std::uint32_t v) { style.fillRule = v; });
    case GcTileBit: {
        PixmapRecord* pixmap = nullptr;
        // The new tile is held before the old one is released, so naming the current tile again
        // cannot drop its last reference in between.
        const XError error = HoldAttributePixmap(gc, value, gc.depth, pixmap);
        if (error != XError::NoError) return error;
        if (!style.tileIsPixel) ReleasePixmapReference(gc.tile.pixmap);
        style.tileIsPixel = false;
        gc.tile.pixmap = pixmap;
        return XError::NoError;
    }
    case GcStippleBit: {
        InvalidateStippleCache(&gc, StippleCacheKey::Gc);
        PixmapRecord* pixmap = nullptr;
        // A stipple must have depth 1 whatever the depth of the GC, unlike a tile, which must
        // match it.
        const XError error = HoldAttributePixmap(gc, value, 1, pixmap);
        if (error != XError::NoError) return error;
        ReleasePixmapReference(gc.stipple);
        gc.stipple = pixmap;
        return XError::NoError;
    }
    case GcTileStippleXOriginBit:
        gc.patternOrigin.x = low16;
        return XError::NoError;
    case GcTileStippleYOriginBit:
        gc.patternOrigin.y = low16;
        return XError::NoError;
    case GcFontBit: {
        FontRecord* font = FontValue(value);
        if (!font) {
            pendingErrorValue = low32;
            return XError::Font;
        }
        // Hold first, release second, so that setting the same font again keeps it alive.
        HoldFont(font);
        if (gc.font) ReleaseFont(gc.font, 0);
        gc.font = font;
        return XError::NoError;
    }
    case GcSubwindowModeBit:
        return StoreRangedField(low32, IncludeInferiors,
                                [&](std::uint32_t v) { style.subwindowMode = v; });
    case GcGraphicsExposuresBit:
        return StoreRangedField(low32, 1, [&](std::uint32_t v) { style.graphicsExposures = v; });
    case GcClipXOriginBit:
        gc.clipOrigin.x = low16;
        return XError::NoError;
    case GcClipYOriginBit:
        gc.clipOrigin.y = low16;
        return XError::NoError;
    case GcClipMaskBit: {
        PixmapRecord* pixmap = nullptr;
        // Server callers say "no clip" with a null pointer, requests with the id None; both skip
        // the lookup, which would otherwise report BadPixmap.
        const bool none = std::is_same_v<Value, std::uintptr_t> ? value == 0 : low32 == None;
        if (!none) {
            const XError error = HoldAttributePixmap(gc, value, 1, pixmap);
            if (error != XError::NoError) return error;
        }
        // The reference taken by HoldAttributePixmap goes to ChangeClip, so there is no release
        // here.
        ChangeClip(gc, pixmap ? ClipKind::Pixmap : ClipKind::NoClip, pixmap, 0);
        // A clip the display layer could not hold shows nothing, and the client hears so.
        return TakeDrawingAllocFailure() ? XError::Alloc : XError::NoError;
    }
    case GcDashOffsetBit:
        gc.dashOffset = static_cast<std::uint16_t>(low32);
        return XError::NoError;
    case GcDashListBit: {
        // One byte stands for the on and the off length alike: 6 gives the list 6, 6. Zero is
        // refused.
        const std::uint8_t dash = low32 & 0xFF;
        if (dash == 0) {
            pendingErrorValue = 0;
            return XError::Value;
        }
        // Avoids an allocation when the result would equal the shared list.
        if (dash == defaultDashList[0]) {
            UseDefaultDashes(gc);
            return XError::NoError;
        }
        auto* list = static_cast<std::uint8_t*>(AllocateMemory(2));
        if (!list) return XError::Alloc;
        list[0] = list[1] = dash;
        ReplaceDashList(gc, list, 2);
        return XError::NoError;
    }
    case GcArcModeBit:
        return StoreRangedField(low32, ArcPieSlice, [&](std::uint32_t v) { style.arcMode = v; });
    default:
        return XError::Implementation;  // one bit of the 23 always matches above
    }
}

template <class Value>
XError ApplyAttributes(GcRecord& gc, std::uint32_t mask, std::span<const Value> values) {
    // Keeps the GC from matching a drawable's serial number until PrepareGcForDrawable copies one
    // in again.
    gc.serialNumber |= GcChangedSerialBit;
    XError error = XError::NoError;
    std::size_t next = 0;
    for (std::uint32_t remaining = mask; remaining && error == XError::NoError;) {
        // Isolates the lowest set bit: for 0x14 it yields 0x4, then 0x10. The values must
        // therefore be listed in ascending bit order.
        const std::uint32_t bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        // Bits come in ascending order, so the valid attributes below an unknown bit have already
        // been applied when it is found. The whole mask is reported, not the single bit.
        if (bit > GcArcModeBit) {
            pendingErrorValue = mask;
            error = XError::Value;
            break;
        }
        if (next >= values.size()) {
            error = XError::Length;  // the callers count the values; never a short list
            break;
        }
        // Marked before the attempt, so a refused attribute is still passed to Validate as
        // changed.
        gc.pendingChanges |= bit;
        error = ApplyOneAttribute(gc, bit, values[next++]);
    }
    // Both steps run after an error too, because attributes set before the failure stay in the GC
    // and the display layer has to know of them.
    error = AfterAttributeWalk(gc, error);
    TellChanged(gc, mask);
    return error;
}

/// A scratch GC: like a created one, but serial 0, no stipple, the tile pixel 0 and no
/// graphics exposures.
GcRecord* NewScratchGc(int depth, ScreenRecord& screen) {
    GcRecord* gc = AllocateGcRecord(screen);
    if (!gc) return nullptr;
    gc->screen = &screen;
    gc->depth = static_cast<std::uint8_t>(depth);
    gc->serialNumber = 0;
    gc->style.graphicsExposures = false;
    gc->font = defaultFont;
    if (gc->font) HoldFont(gc->font);
    if (screen.procs.InitGc && !screen.procs.InitGc(*gc)) {
        // Gives back the font reference taken above as well as the block.
        FreeGcRecord(gc, 0);
        return nullptr;
    }
    return gc;
}

std::size_t ScratchGcSlots(const ScreenRecord& screen) {
    // Slot 0 serves depth 1 and each allowed depth follows, so three allowed depths want four
    // slots. The size of the array caps this.
    return std::min(screen.scratchGcs.size(), screen.allowedDepths.size() + 1);
}

constexpr std::uint32_t ScratchInUseBit(std::size_t slot) {
    // Bit 0 stays unused: slot 0 maps to 0x2 and slot 3 to 0x10. The shift limits the pool to 31
    // slots.
    return std::uint32_t{1} << (slot + 1);
}

}  // namespace

// Returns a GC owned by the caller with status NoError, or null with the reason in `status`. A
// failure at any step frees whatever was already held.
GcRecord* CreateGcRecord(DrawableHeader& drawable, std::uint32_t mask,
                         std::span<const std::uint32_t> values, XError& status) {
    ScreenRecord& screen = *drawable.screen;
    GcRecord* gc = AllocateGcRecord(screen);
    if (!gc) {
        status = XError::Alloc;
        return nullptr;
    }
    gc->screen = &screen;
    gc->depth = drawable.depth;
    if (mask & GcForegroundBit) {
        // No tile at all: setting the foreground makes the tile that pixel.
        gc->style.tileIsPixel = false;
    }
    gc->font = defaultFont;
    if (gc->font) HoldFont(gc->font);
    gc->stipple = screen.defaultStipple;
    if (gc->stipple) HoldPixmap(gc->stipple);

    status = XError::NoError;
    // InitGc comes before the values, so hooks it installs already take part in applying them.
    if (screen.procs.InitGc && !screen.procs.InitGc(*gc)) {
        status = XError::Alloc;
    } else if (mask) {
        status = ChangeGcValues(*gc, mask, values);
    }
    if (status == XError::NoError) return gc;
    // The walk may have stopped before the foreground, for example at a bad function, leaving
    // neither pixel nor pixmap. The tile is made a pixel again so that the destroy hooks meet a
    // consistent record.
    if (!gc->style.tileIsPixel && !gc->tile.pixmap) gc->style.tileIsPixel = true;
    FreeGcRecord(gc, 0);
    return nullptr;
}

// For requests: pixmaps and fonts in `values` are resource ids.
XError ChangeGcValues(GcRecord& gc, std::uint32_t mask, std::span<const std::uint32_t> values) {
    return ApplyAttributes(gc, mask, values);
}

// For callers inside the server: pixmaps and fonts in `values` are pointers.
XError ChangeGcAttributes(GcRecord& gc, std::uint32_t mask,
                          std::span<const std::uintptr_t> values) {
    return ApplyAttributes(gc, mask, values);
}

// Unlike ApplyAttributes, this carries on after an error: the remaining bits are still copied and
// the last error is returned.
XError CopyGcValues(GcRecord& source, GcRecord& destination, std::uint32_t mask) {
    if (&source == &destination) return XError::NoError;
    GcRecord& gc = destination;
    gc.serialNumber |= GcChangedSerialBit;
    // Unknown bits are masked out here and reported by the default case below.
    gc.pendingChanges |= mask & GcAllAttributes;
    XError error = XError::NoError;
    for (std::uint32_t remaining = mask; remaining;) {
        const std::uint32_t bit = remaining & (~remaining + 1);
        remaining &= ~bit;
        switch (bit) {
        case GcFunctionBit:
            gc.function = source.function;
            break;
        case GcPlaneMaskBit:
            gc.planeMask = source.planeMask;
            break;
        case GcForegroundBit:
            InvalidateStippleCache(&gc, StippleCacheKey::Gc);
            gc.foreground = source.foreground;
            break;
        case GcBackgroundBit:
            InvalidateStippleCache(&gc, StippleCacheKey::Gc);
            gc.background = source.background;
            break;
        case GcLineWidthBit:
            gc.lineWidth = source.lineWidth;
            break;
        case GcLineStyleBit:
            gc.style.lineStyle = source.style.lineStyle;
            break;
        case GcCapStyleBit:
            gc.style.capStyle = source.style.capStyle;
            break;
        case GcJoinStyleBit:
            gc.style.joinStyle = source.style.joinStyle;
            break;
        case GcFillStyleBit:
            gc.style.fillStyle = source.style.fillStyle;
            break;
        case GcFillRuleBit:
            gc.style.fillRule = source.style.fillRule;
            break;
        case GcTileBit: {
            // tileIsPixel says which member of the tile counts, so the kinds are compared first
            // and then the matching member.
            const bool same = gc.style.tileIsPixel == source.style.tileIsPixel &&
                              (gc.style.tileIsPixel ? gc.tile.pixel == source.tile.pixel
                                                    : gc.tile.pixmap == source.tile.pixmap);
            if (same) break;
            if (!gc.style.tileIsPixel) ReleasePixmapReference(gc.tile.pixmap);
            gc.style.tileIsPixel = source.style.tileIsPixel;
            // The source keeps its own reference to this pixmap, so the old tile could be released
            // first. The copied pointer needs a hold of its own.
            gc.tile = source.tile;
            if (!gc.style.tileIsPixel && gc.tile.pixmap) HoldPixmap(gc.tile.pixmap);
            break;
        }
        case GcStippleBit:
            InvalidateStippleCache(&gc, StippleCacheKey::Gc);
            if (gc.stipple == source.stipple) break;
            if (source.stipple) HoldPixmap(source.stipple);
            ReleasePixmapReference(gc.stipple);
            gc.stipple = source.stipple;
            break;
        case GcTileStippleXOriginBit:
            gc.patternOrigin.x = source.patternOrigin.x;
            break;
        case GcTileStippleYOriginBit:
            gc.patternOrigin.y = source.patternOrigin.y;
            break;
        case GcFontBit:
            if (gc.font == source.font) break;
            if (source.font) HoldFont(source.font);
            if (gc.font) ReleaseFont(gc.font, 0);
            gc.font = source.font;
            break;
        case GcSubwindowModeBit:
            gc.style.subwindowMode = source.style.subwindowMode;
            break;
        case GcGraphicsExposuresBit:
            gc.style.graphicsExposures = source.style.graphicsExposures;
            break;
        case GcClipXOriginBit:
            gc.clipOrigin.x = source.clipOrigin.x;
            break;
        case GcClipYOriginBit:
            gc.clipOrigin.y = source.clipOrigin.y;
            break;
        case GcClipMaskBit:
            // Clip data belongs to the display layer, so copying it is left to the hook.
            if (gc.procs && gc.procs->CopyClip) gc.procs->CopyClip(gc, source);
            break;
        case GcDashOffsetBit:
            gc.dashOffset = source.dashOffset;
            break;
        case GcDashListBit: {
            // A shared default can be shared again; an owned list must be duplicated, or both GCs
            // would free it.
            if (!OwnsDashList(source)) {
                UseDefaultDashes(gc);
                break;
            }
            auto* list = static_cast<std::uint8_t*>(AllocateMemory(source.dashCount));
            // The destination keeps its old dashes when memory runs out.
            if (!list) {
                error = XError::Alloc;
                break;
            }
            std::memcpy(list, source.dashList, source.dashCount);
            ReplaceDashList(gc, list, source.dashCount);
            break;
        }
        case GcArcModeBit:
            gc.style.arcMode = source.style.arcMode;
            break;
        default:
            pendingErrorValue = mask;
            error = XError::Value;
            break;
        }
    }
    // Copying FillTiled without the tile bit can leave a tiled GC whose tile is still a pixel.
    error = AfterAttributeWalk(gc, error);
    if (gc.procs && gc.procs->Copy) gc.procs->Copy(source, mask, gc);
    return error;
}

// Has the signature of a resource delete procedure, but is also called directly with id 0. The GC
// must not be null.
void FreeGcRecord(void* value, ResourceId) {
    auto* gc = static_cast<GcRecord*>(value);
    if (gc->font) ReleaseFont(gc->font, 0);
    if (gc->procs && gc->procs->DestroyClip) gc->procs->DestroyClip(*gc);
    if (!gc->style.tileIsPixel) ReleasePixmapReference(gc->tile.pixmap);
    ReleasePixmapReference(gc->stipple);
    // The hook runs while the record, its privates and its dash list still exist; the private
    // areas lie in the block freed at the end.
    if (gc->procs && gc->procs->Destroy) gc->procs->Destroy(*gc);
    if (OwnsDashList(*gc)) FreeMemory(gc->dashList);
    gc->~GcRecord();
    FreeMemory(gc);
}

// Validate has to see the collected changes before they are cleared. Taking over the drawable's
// serial number records which drawable state the GC was prepared for.
void PrepareGcForDrawable(DrawableHeader& drawable, GcRecord& gc) {
    if (gc.procs && gc.procs->Validate) gc.procs->Validate(gc, gc.pendingChanges, drawable);
    gc.pendingChanges = 0;
    gc.serialNumber = drawable.serialNumber;
}

// Everything that can fail comes before the first write to the GC, so an error leaves it
// untouched.
XError SetGcDashes(GcRecord& gc, unsigned offset, std::span<const std::uint8_t> dashes) {
    if (dashes.empty()) {
        pendingErrorValue = 0;
        return XError::Value;
    }
    for (const std::uint8_t dash : dashes) {
        if (dash == 0) {
            pendingErrorValue = 0;
            return XError::Value;
        }
    }
    // An odd list is kept twice over, so that on and off dashes alternate.
    const std::uint64_t count =
        dashes.size() % 2 ? dashes.size() * std::uint64_t{2} : dashes.size();
    auto* list = static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(count)));
    if (!list) return XError::Alloc;
    std::memcpy(list, dashes.data(), dashes.size());
    // Dashes 3, 1, 2 become 3, 1, 2, 3, 1, 2: on 3, off 1, on 2, off 3, on 1, off 2.
    if (count != dashes.size()) std::memcpy(list + dashes.size(), dashes.data(), dashes.size());

    gc.serialNumber |= GcChangedSerialBit;
    std::uint32_t changes = GcDashListBit;
    if (offset != gc.dashOffset) {
        gc.dashOffset = static_cast<std::uint16_t>(offset);
        changes |= GcDashOffsetBit;
    }
    ReplaceDashList(gc, list, static_cast<std::uint32_t>(count));
    gc.pendingChanges |= changes;
    TellChanged(gc, changes);
    return XError::NoError;
}

// Gives the clip kind that matches the claimed order, or nothing when the rectangles break it or
// the ordering is unknown. Neighbouring pairs are compared, so a list of zero or one rectangle
// passes for every known ordering.
std::optional<ClipKind> CheckRectOrder(std::span<const xRectangle> rectangles, int ordering) {
    const auto broken = [&](auto&& inOrder) {
        for (std::size_t i = 1; i < rectangles.size(); ++i) {
            if (!inOrder(rectangles[i - 1], rectangles[i])) return true;
        }
        return false;
    };
    switch (ordering) {
    case Unsorted:
        return ClipKind::Rectangles;
    case YSorted:
        if (broken([](const xRectangle& a, const xRectangle& b) { return b.y >= a.y; })) break;
        return ClipKind::YSortedRectangles;
    case YXSorted:
        if (broken([](const xRectangle& a, const xRectangle& b) {
                return b.y > a.y || (b.y == a.y && b.x >= a.x);
            })) {
            break;
        }
        return ClipKind::YXSortedRectangles;
    case YXBanded:
        if (broken([](const xRectangle& a, const xRectangle& b) {
                // Within a band, heights must agree and rectangles may touch but not overlap; a
                // new band starts at or below the previous bottom. After y 0 and height 5, y 5
                // passes and y 4 fails. The sums are taken in int, where 32767 + 65535 still fits.
                if (b.y != a.y) return int{b.y} >= int{a.y} + int{a.height};
                return b.height == a.height && int{b.x} >= int{a.x} + int{a.width};
            })) {
            break;
        }
        return ClipKind::YXBandedRectangles;
    default:
        break;
    }
    return std::nullopt;
}

XError SetGcClipRectangles(GcRecord& gc, int xOrigin, int yOrigin,
                           std::span<const xRectangle> rectangles, int ordering) {
    const std::optional<ClipKind> kind = CheckRectOrder(rectangles, ordering);
    if (!kind) return XError::Match;
    // The caller's span is copied because ChangeClip takes over an allocated array. The order
    // check and the copy come first, so their failures leave the GC unchanged.
    xRectangle* copy = nullptr;
    if (!rectangles.empty()) {
        copy = static_cast<xRectangle*>(AllocateMemory(
            static_cast<std::int64_t>(rectangles.size() * std::uint64_t{sizeof(xRectangle)})));
        if (!copy) return XError::Alloc;
        std::memcpy(copy, rectangles.data(), rectangles.size_bytes());
    }
    gc.serialNumber |= GcChangedSerialBit;
    gc.clipOrigin = {static_cast<std::int16_t>(xOrigin), static_cast<std::int16_t>(yOrigin)};
    gc.pendingChanges |= GcClipXOriginBit | GcClipYOriginBit;
    // An empty list is a clip that shows nothing; the display layer receives no array.
    ChangeClip(gc, *kind, copy, static_cast<int>(rectangles.size()));
    TellChanged(gc, GcClipXOriginBit | GcClipYOriginBit | GcClipMaskBit);
    // Reads and clears the failure noted by the drawing layers; the new origin stays set even when
    // Alloc is returned.
    return TakeDrawingAllocFailure() ? XError::Alloc : XError::NoError;
}

bool CreateScratchGcs(ScreenRecord& screen) {
    // A set bit means the slot is lent out, despite the field's name.
    screen.freeScratchGcBits = 0;
    // Old pointers are overwritten without being freed, so the screen must not hold scratch GCs
    // yet. The nulls also let FreeScratchGcs clean up after a partial failure.
    screen.scratchGcs.fill(nullptr);
    const std::size_t slots = ScratchGcSlots(screen);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const int depth = slot == 0 ? 1 : screen.allowedDepths[slot - 1].depth;
        screen.scratchGcs[slot] = NewScratchGc(depth, screen);
        if (!screen.scratchGcs[slot]) {
            FreeScratchGcs(screen);
            return false;
        }
    }
    return true;
}

void FreeScratchGcs(ScreenRecord& screen) {
    for (GcRecord*& gc : screen.scratchGcs) {
        if (gc) FreeGcRecord(gc, 0);
        gc = nullptr;
    }
    // Marks every slot as taken.
    screen.freeScratchGcBits = ~std::uint32_t{0};
}

// Lends a pooled GC of this depth, or makes a temporary one when it is missing or in use, as with
// nested borrowing. The result may be null, needs PrepareGcForDrawable before drawing and goes
// back through ReleaseScratchGc.
GcRecord* BorrowScratchGc(int depth, ScreenRecord& screen) {
    for (std::size_t slot = 0; slot < screen.scratchGcs.size(); ++slot) {
        GcRecord* gc = screen.scratchGcs[slot];
        if (!gc || gc->depth != depth || (screen.freeScratchGcBits & ScratchInUseBit(slot))) {
            continue;
        }
        screen.freeScratchGcBits |= ScratchInUseBit(slot);
        // Tile, stipple, font and dashes keep what the last borrower left.
        gc->function = GXcopy;
        gc->planeMask = 0xFFFFFFFF;
        gc->serialNumber = 0;
        gc->foreground = 0;
        gc->background = 1;
        gc->lineWidth = 0;
        gc->style.lineStyle = LineSolid;
        gc->style.capStyle = CapButt;
        gc->style.joinStyle = JoinMiter;
        gc->style.fillStyle = FillSolid;
        gc->style.fillRule = EvenOddRule;
        gc->style.arcMode = ArcChord;
        gc->style.subwindowMode = ClipByChildren;
        gc->style.graphicsExposures = false;
        gc->patternOrigin = {0, 0};
        gc->clipOrigin = {0, 0};
        // Drops the clip the last borrower left behind.
        ChangeClip(*gc, ClipKind::NoClip, nullptr, 0);
        // The fields above were written directly, without the attribute walk, so every bit is
        // marked for the next Validate.
        gc->pendingChanges = GcAllAttributes;
        return gc;
    }
    return NewScratchGc(depth, screen);
}

// A GC found in the pool is just marked free again; one that is not there was a temporary from
// BorrowScratchGc and is destroyed. Null is accepted.
void ReleaseScratchGc(GcRecord* gc) {
    if (!gc) return;
    ScreenRecord& screen = *gc->screen;
    for (std::size_t slot = 0; slot < screen.scratchGcs.size(); ++slot) {
        if (screen.scratchGcs[slot] == gc) {
            screen.freeScratchGcBits &= ~ScratchInUseBit(slot);
            return;
        }
    }
    FreeGcRecord(gc, 0);
}

// Makes a depth 1 pixmap with all bits set, asking for 16 x 16. CreateGcRecord gives it to new
// GCs, so it has to exist before they are created for them to have a stipple.
bool MakeDefaultStipple(ScreenRecord& screen) {
    PixmapRecord* stipple = CreateBestSizePixmap(screen, StippleSizeClass, 16, 16, 1);
    if (!stipple) return false;
    if (!FillWithPixel(*stipple, 1)) {
        ReleasePixmapReference(stipple);
        return false;
    }
    screen.defaultStipple = stipple;
    return true;
}

void FreeDefaultStipple(ScreenRecord& screen) {
    if (screen.defaultStipple && screen.procs.FreePixmap) {
        // Releases the screen's own reference; GCs take separate ones in CreateGcRecord.
        screen.procs.FreePixmap(screen.defaultStipple);
    }
    screen.defaultStipple = nullptr;
}

// This and the drawing helpers below do not prepare the GC; the caller does so first. Only the
// data pointer is passed on, so its length must already fit the image's size and format.
void GcPutImage(GcRecord& gc, DrawableHeader& drawable, int depth, int x, int y, int width,
                int height, int leftPad, int format, std::span<const std::uint8_t> data) {
    if (gc.ops && gc.ops->PutImage) {
        gc.ops->PutImage(drawable, gc, depth, x, y, width, height, leftPad, format, data.data());
    }
}

// The caller vouches that the shape is convex; points are absolute, not relative to the previous
// one.
void GcFillConvexPolygon(GcRecord& gc, DrawableHeader& drawable, std::span<const xPoint> points) {
    if (points.empty() || !gc.ops || !gc.ops->FillPoly) return;
    gc.ops->FillPoly(drawable, gc, Convex, CoordModeOrigin, static_cast<int>(points.size()),
                     points.data());
}

void GcPolyFillRectangle(GcRecord& gc, DrawableHeader& drawable,
                         std::span<const xRectangle> rectangles) {
    if (rectangles.empty() || !gc.ops || !gc.ops->PolyFillRectangle) return;
    gc.ops->PolyFillRectangle(drawable, gc, static_cast<int>(rectangles.size()), rectangles.data());
}

void GcPolyText16(GcRecord& gc, DrawableHeader& drawable, int x, int y,
                  std::span<const std::uint8_t> characters) {
    // A character takes two bytes, so 5 bytes draw 2 characters and the odd byte is ignored.
    if (characters.size() < 2 || !gc.ops || !gc.ops->PolyText16) return;
    gc.ops->PolyText16(drawable, gc, x, y, static_cast<int>(characters.size() / 2),
                       characters.data());
}

// Lets the resource code free a GC through FreeGcRecord when its id is deleted.
void RegisterGcResourceType() {
    RegisterBuiltInDeleteProcedure(GcResourceType, FreeGcRecord);
}
