// Area and plane copies. A copy whose source is a window reads the screen, so what other
// Windows windows cover is not taken from it: that part is reported as exposed instead.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/heap.h"
#include "base/settings.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/area_copy.h"
#include "display/copy_exposures.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/image_transfer.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"
#include "display/visibility.h"
#include "portable/backing_store.h"

#include <X11/X.h>

namespace {

// Moves pixels between windows, pixmaps and the screen, and turns one-bit pixmaps into regions or
// fill spans. The copy entry points build a region in source coordinates, clip it by what the
// source may supply, and shift it to the destination. Area, window-move and backing-store copies
// then meet in GdiRegionBlit, which picks a direct blit, a blit through a temporary bitmap, or a
// masked blit. Plane copies take their own route through a fetched one-bit image. Regions handed
// to the blit code are in destination coordinates, and the source point is the box minus (dx, dy).
constexpr int CursorSizeClass = 0;
constexpr int TileSizeClass = 1;
constexpr int StippleSizeClass = 2;
constexpr int SpanBatch = 128;

// Saturates instead of wrapping, so 40000 becomes 32767 and a box that runs too far is cut short
// rather than folded round to the negative side.
std::int16_t Clamp16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// The far edges are summed in 64 bits before they are clamped: x = 32000 with width 1000 gives x2
// = 32767, not a negative edge. The x2 and y2 edges lie one past the last pixel.
Box BoxOf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return Box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
}

Box DrawableBox(const DrawableHeader& drawable) {
    return BoxOf(drawable.x, drawable.y, drawable.width, drawable.height);
}

// Boxes that only touch have nothing in common. Every empty result takes the one form {0, 0, 0,
// 0}, so its corner says nothing about where the inputs were.
Box Intersect(const Box& a, const Box& b) {
    Box result{std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2),
               std::min(a.y2, b.y2)};
    if (result.x1 >= result.x2 || result.y1 >= result.y2) return Box{0, 0, 0, 0};
    return result;
}

bool IsEmptyBox(const Box& box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

/// A region that this module may change and must destroy.
class OwnedRegion {
public:
    OwnedRegion() = default;
    // Takes over the region, which may be null when its creation failed; callers test get() before
    // they rely on it.
    explicit OwnedRegion(Region* region) : region_(region) {}
    ~OwnedRegion() {
        if (region_) DestroyRegion(region_);
    }
    // A second holder of the same pointer would destroy the region twice.
    OwnedRegion(const OwnedRegion&) = delete;
    OwnedRegion& operator=(const OwnedRegion&) = delete;
    Region* get() const { return region_; }
    // The old region is destroyed first, so this must not be given the pointer it already holds.
    void reset(Region* region) {
        if (region_) DestroyRegion(region_);
        region_ = region;
    }

private:
    Region* region_ = nullptr;
};

// The caller owns the result and must destroy it or hand it to an OwnedRegion.
Region* CopyOf(const Region* region) {
    Region* copy = CreateRegion(nullptr, 1);
    CopyRegion(copy, region);
    return copy;
}

bool ClientClipped(const GcRecord& gc) {
    return gc.style.clientClipKind != static_cast<std::uint32_t>(ClipKind::NoClip);
}

WindowRecord* RootOf(WindowRecord& window) {
    WindowRecord* root = &window;
    while (root->parent) root = root->parent;
    return root;
}

// True also when either side is not a window, since the rule about two host windows concerns only
// a pair of windows.
bool SameHost(DrawableHeader& a, DrawableHeader& b) {
    WindowRecord* wa = WindowOf(&a);
    WindowRecord* wb = WindowOf(&b);
    if (!wa || !wb) return true;
    return GdiWindowPrivateOf(*wa).hostWindow == GdiWindowPrivateOf(*wb).hostWindow;
}

/// The boxes in an order in which none is overwritten before it is read, for a move by
/// (dx, dy) within one surface.
HeapVector<Box> OrderForMove(const Region& region, int dx, int dy) {
    HeapVector<Box> boxes;
    const std::span<const Box> rects = region.Rects();
    if (region.IsEmpty() || !TryResize(boxes, rects.size())) return {};
    std::copy(rects.begin(), rects.end(), boxes.begin());
    if (dy > 0) {
        // Bands from the bottom up, each band keeping its order.
        std::stable_sort(boxes.begin(), boxes.end(),
                         [](const Box& a, const Box& b) { return a.y1 > b.y1; });
    }
    // For a move to the right each band is walked from right to left. The comparison keeps the
    // vertical order chosen by dy, because sorting by x alone would mix the bands. Without a
    // rightward or downward move the region's own order, top to bottom and left to right, already
    // works.
    if (dx > 0) {
        std::stable_sort(boxes.begin(), boxes.end(), [dy](const Box& a, const Box& b) {
            if (a.y1 != b.y1) return dy > 0 ? a.y1 > b.y1 : a.y1 < b.y1;
            return a.x1 > b.x1;
        });
    }
    return boxes;
}

// Boxes are in destination coordinates and (dx, dy) is the way from source to destination, so a
// box at x1 = 120 with dx = 30 reads from 90. The blits are only queued here; code that reads a
// bitmap directly has to flush the batch first.
void BlitBoxes(HDC target, HDC source, std::span<const Box> boxes, int dx, int dy, DWORD rop) {
    for (const Box& box : boxes) {
        QueueBitBlt(target, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, source, box.x1 - dx,
                    box.y1 - dy, rop, BatchMode::UnlessCostly);
    }
}

/// The source extents of the region copied into a bitmap of the destination's depth;
/// `origin` receives the source point of the bitmap's (0, 0).
bool CopySourceArea(DrawableHeader& source, const Region& region, int dx, int dy, int depth,
                    TemporaryBitmap*& out, POINT& origin) {
    const Box& extents = region.extents;
    origin = POINT{extents.x1 - dx, extents.y1 - dy};
    out = HeapNew<TemporaryBitmap>(extents.x2 - extents.x1, extents.y2 - extents.y1, depth);
    if (!out || !*out) return false;
    BitmapSourceDC target(out->get());
    DrawableDC from(source);
    if (!target || !from) return false;
    OneBitColours colours(target.get());
    // A plain copy, whatever the drawing function: the function is applied later, when the bitmap
    // is put on the destination. Both DCs are released on return, before the caller opens one for
    // the destination.
    BitBlt(target.get(), 0, 0, extents.x2 - extents.x1, extents.y2 - extents.y1, from.get(),
           origin.x, origin.y, SRCCOPY);
    return true;
}

// Reads the whole source area before the first destination pixel changes, so the order of the
// boxes does not matter here.
void RegionBlitThroughCopy(DrawableHeader& source, DrawableHeader& destination, int function,
                           const Region& region, int dx, int dy) {
    TemporaryBitmap* copy = nullptr;
    POINT origin{};
    if (CopySourceArea(source, region, dx, dy, destination.depth, copy, origin)) {
        BitmapSourceDC from(copy->get());
        DrawableDC to(destination);
        if (from && to) {
            OneBitColours colours(to.get());
            // The copy's (0, 0) is the source point `origin`: boxes move by the rest.
            const int cx = region.extents.x1;
            // Bitmap column 0 stands for extents.x1 on the destination, so the extents' corner
            // replaces (dx, dy) as the shift. With extents.x1 = 100 and dx = 30 the copy starts at
            // source column 70; a box at 120 reads bitmap column 20, which is source column 90, as
            // a direct blit would.
            const int cy = region.extents.y1;
            BlitBoxes(to.get(), from.get(), region.Rects(), cx, cy, SourceRops[function & 15]);
        }
    }
    // Done outside the block above, so that the DC holding the bitmap is gone before the bitmap is
    // deleted.
    if (copy) HeapDelete(copy);
}

void RegionBlitFullMask(DrawableHeader& source, DrawableHeader& destination, int function,
                        const Region& region, int dx, int dy) {
    // The mask keeps the index within the 16 drawing functions.
    const DWORD rop = SourceRops[function & 15];
    const bool self = &source == &destination;
    if (!SameHost(source, destination) || (self && !source.IsWindow() && (dx != 0 || dy != 0))) {
        // Two frames never hold their DCs at once, and a pixmap moved within itself reads
        // a copy of what it held.
        RegionBlitThroughCopy(source, destination, function, region, dx, dy);
        return;
    }
    // Two windows that get this far share one host window, so drawing in one can change pixels
    // still to be read for the other. A window and a pixmap, or two different pixmaps, need no
    // ordering.
    const bool mayOverlap = self || (source.IsWindow() && destination.IsWindow());
    const HeapVector<Box> boxes = mayOverlap ? OrderForMove(region, dx, dy) : HeapVector<Box>{};
    // The span points into `boxes` or into the region, so both must live until the last blit is
    // queued.
    const std::span<const Box> ordered = mayOverlap ? std::span<const Box>(boxes) : region.Rects();
    if (self) {
        DrawableDC dc(destination);
        if (!dc) return;
        // Each pixel is its own source here, so the result depends on the destination alone: no
        // source has to be read, and a table made for this case supplies the operation.
        if (dx == 0 && dy == 0) {
            for (const Box& box : ordered) {
                QueuePatBlt(dc.get(), box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1,
                            SelfCopyRops[function & 15], BatchMode::UnlessCostly);
            }
            return;
        }
        BlitBoxes(dc.get(), dc.get(), ordered, dx, dy, rop);
        return;
    }
    DrawableDC from(source);
    DrawableDC to(destination);
    if (!from || !to) return;
    OneBitColours colours(to.get());
    BlitBoxes(to.get(), from.get(), ordered, dx, dy, rop);
}

// Builds two bitmaps from the source copy and combines them with the destination as (destination
// AND andMask) XOR xorMask. A bit that must stay as it is needs 1 in the first and 0 in the
// second.
void RegionBlitPartialMask(DrawableHeader& source, DrawableHeader& destination, int function,
                           const Region& region, int dx, int dy, std::uint32_t planeMask) {
    TemporaryBitmap* copy = nullptr;
    POINT origin{};
    if (CopySourceArea(source, region, dx, dy, destination.depth, copy, origin)) {
        const int width = region.extents.x2 - region.extents.x1;
        const int height = region.extents.y2 - region.extents.y1;
        TemporaryBitmap andMask(width, height, destination.depth);
        TemporaryBitmap xorMask(width, height, destination.depth);
        BitmapSourceDC from(copy->get());
        if (from && MakeRopMasks(from.get(), 0, 0, width, height, function, planeMask, destination,
                                 andMask, xorMask)) {
            BitmapSourceDC andDC(andMask.get());
            BitmapSourceDC xorDC(xorMask.get());
            DrawableDC to(destination);
            if (andDC && xorDC && to) {
                const int cx = region.extents.x1;
                const int cy = region.extents.y1;
                // The AND must come before the XOR. A destination of 0xA5 with masks 0xF0 and 0x03
                // becomes 0xA0 and then 0xA3; the other way round the AND would wipe bits that the
                // XOR had just set.
                BlitBoxes(to.get(), andDC.get(), region.Rects(), cx, cy, SRCAND);
                BlitBoxes(to.get(), xorDC.get(), region.Rects(), cx, cy, SRCINVERT);
            }
        }
    }
    if (copy) HeapDelete(copy);
}

// What a window source may supply, in screen coordinates. `region` either points to the region in
// `owned` or is borrowed from the window or the GC, and a borrowed one must not be changed.
// `uncovered` is borrowed too and is not destroyed here.
struct SourceClip {
    OwnedRegion owned;
    const Region* region = nullptr;  // none: the source box limited to the source (fast clip)
    const Region* uncovered = nullptr;
};

// Works in two steps: the subwindow mode and the destination choose a base region, then the part
// that other programs leave visible narrows it.
void ClipWindowSource(WindowRecord& window, DrawableHeader& destination, GcRecord& gc,
                      SourceClip& clip) {
    if (gc.style.subwindowMode == ClipByChildren) {
        clip.region = &window.clipList;
    } else if (!window.parent) {
        // Inferiors are included and a root has no parent to clip it, so its own box is limit
        // enough and the fast clip applies unless something covers it.
        clip.region = nullptr;
    } else if (&destination == &window && !ClientClipped(gc)) {
        // Copying within one window without a client clip can borrow the GC's composite clip,
        // which saves building the region with the children.
        clip.region = GdiGcPrivateOf(gc).compositeClip;
    } else {
        clip.owned.reset(RegionIncludingChildren(window));
        clip.region = clip.owned.get();
    }
    int covered = 0;
    Region* uncovered = GetDesktopUncoveredRegion(window, &covered);
    clip.uncovered = uncovered;
    // With no desktop region to apply, the base region chosen above stands unchanged.
    if (!uncovered) return;
    const Box whole = DrawableBox(window);
    Region* limit = CreateRegion(&whole, 1);
    IntersectRegions(limit, limit, uncovered);
    if (clip.region) {
        // The base region may belong to the window or the GC, and intersecting in place would
        // damage their clipping. It is therefore copied once before it is narrowed; a region built
        // above is already our own.
        if (clip.region != clip.owned.get()) {
            clip.owned.reset(CopyOf(clip.region));
            clip.region = clip.owned.get();
        }
        IntersectRegions(clip.owned.get(), clip.owned.get(), limit);
        // In this branch `limit` was only an operand. In the next one `owned` takes it over, and
        // destroying it there as well would free it twice.
        DestroyRegion(limit);
    } else if (covered) {
        clip.owned.reset(limit);
        clip.region = limit;
    } else {
        // Nothing covers the window, so `region` stays null. This keeps the fast clip, with which
        // GdiCopyArea can skip the exposure work.
        DestroyRegion(limit);
    }
}

}  // namespace

// The region is in destination coordinates and the plane mask is judged by the destination's
// depth. An empty region returns before the batch is opened, so the code below can rely on real
// extents.
void GdiRegionBlit(DrawableHeader& source, DrawableHeader& destination, int function,
                   const Region& region, int dx, int dy, std::uint32_t planeMask) {
    if (region.IsEmpty()) return;
    BlitBatchScope batch;
    if (IsFullPlaneMask(planeMask, destination.depth)) {
        RegionBlitFullMask(source, destination, function, region, dx, dy);
    } else {
        RegionBlitPartialMask(source, destination, function, region, dx, dy, planeMask);
    }
}

// Returns the region that HandleCopyExposures gives, or null when the GC wants no exposures, the
// destination window is unrealized, or the whole source area was available.
Region* GdiCopyArea(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc, int sourceX,
                    int sourceY, int width, int height, int destinationX, int destinationY) {
    GdiGcPrivate& own = GdiGcPrivateOf(gc);
    // The hook gets drawable-relative coordinates, before the origin is added, and is skipped when
    // a drawable is copied onto itself.
    if (&source != &destination && source.screen && source.screen->procs.PrepareSourceArea) {
        source.screen->procs.PrepareSourceArea(&source, sourceX, sourceY, width, height);
    }
    // Sums in 32 bits: a request's 16-bit coordinates plus an origin may leave 16 bits.
    const int sx = sourceX + source.x;
    const int sy = sourceY + source.y;
    SourceClip clip;
    if (WindowRecord* window = WindowOf(&source)) {
        ClipWindowSource(*window, destination, gc, clip);
    } else if (&source == &destination && !ClientClipped(gc)) {
        clip.region = own.compositeClip;
    }
    const Box requested = BoxOf(sx, sy, width, height);
    const Box limited = Intersect(requested, DrawableBox(source));
    // A null clip region means that the source box is the only limit. The region then starts from
    // the limited box; otherwise it starts from the full request and the clip region cuts it.
    const bool fastClip = clip.region == nullptr;
    OwnedRegion region(CreateRegion(fastClip ? &limited : &requested, 1));
    if (!region.get()) return nullptr;
    // The empty box is {0, 0, 0, 0}, so the region is emptied explicitly rather than left with a
    // box of no size in it.
    if (fastClip && IsEmptyBox(limited)) MakeRegionEmpty(region.get());
    if (!fastClip) IntersectRegions(region.get(), region.get(), clip.region);

    const int dx = destinationX + destination.x;
    const int dy = destinationY + destination.y;
    if (WindowRecord* window = WindowOf(&destination); window && !window->state.realized) {
        return nullptr;
    }
    // From here on the region is in destination coordinates, which the composite clip needs. With
    // sx = 60 and dx = 205 it moves by 145, and the blit subtracts the same 145 to find its
    // source.
    OffsetRegion(region.get(), dx - sx, dy - sy);
    if (own.compositeClip) IntersectRegions(region.get(), region.get(), own.compositeClip);
    if (RegionHasRects(region.get()) && width != 0 && height != 0) {
        GdiRegionBlit(source, destination, gc.function, *region.get(), dx - sx, dy - sy,
                      gc.planeMask);
    }
    if (!(own.flags & ExposeOnCopyFlag)) return nullptr;
    // The request lay wholly inside the source and nothing else clipped it, so no part of the
    // destination lacks source pixels.
    if (fastClip && limited == requested) return nullptr;
    return HandleCopyExposures(clip.uncovered, source, destination, gc, sourceX, sourceY, width,
                               height, destinationX, destinationY, 0);
}

/// A plane copy from a bitmap in black and white is one blit when the copy and its clipped
/// destination are one rectangle each. Palette colours take the general path: a blit
/// would give the nearest entry, not the pixel itself. False when the case does not apply.
bool CopyPlaneFromBitmapDirectly(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc,
                                 const Region& region, int sourceX, int sourceY, int width,
                                 int height, int destinationX, int destinationY) {
    constexpr COLORREF White = RGB(255, 255, 255);
    constexpr COLORREF Black = RGB(0, 0, 0);
    const auto dividesEight = [](int n) { return n == 1 || n == 2 || n == 4 || n == 8; };
    // Sizes where both sides are 1, 2, 4 or 8 also take the general path: 8 by 4 is turned away
    // here, 8 by 16 is not.
    if (source.depth != 1 || region.Rects().size() != 1 ||
        !IsFullPlaneMask(gc.planeMask, destination.depth) ||
        (dividesEight(width) && dividesEight(height))) {
        return false;
    }
    const COLORREF foreground = GdiPixelToRgb(gc.foreground, destination);
    const COLORREF background = GdiPixelToRgb(gc.background, destination);
    // The two conversions differ when a pixel is not expressed as a plain RGB colour, which is how
    // the palette case is recognised.
    if (GdiPixelToColorRef(gc.foreground, destination) != foreground ||
        GdiPixelToColorRef(gc.background, destination) != background) {
        return false;
    }
    const bool whiteOnBlack = foreground == White && background == Black;
    if (!whiteOnBlack && !(foreground == Black && background == White)) return false;
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    const Box whole = BoxOf(std::int64_t{destinationX}, std::int64_t{destinationY}, width, height);
    OwnedRegion clipped(CreateRegion(&whole, 1));
    if (!clip || !clipped.get()) return false;
    IntersectRegions(clipped.get(), clipped.get(), clip);
    // A clip that leaves nothing, or several rectangles, is left to the general path.
    if (clipped.get()->Rects().size() != 1) return false;
    const Box box = clipped.get()->extents;
    DrawableDC from(source);
    DrawableDC to(destination);
    if (!from || !to) return true;  // nothing can be drawn either way
    // Set bits reach the destination as white: the function then reads 1 as the foreground.
    OneBitColours colours(to.get());
    // For black on white the set bits still arrive as white, so the inverted table turns them to
    // black before the function is applied.
    const DWORD rop =
        whiteOnBlack ? SourceRops[gc.function & 15] : InvertedSourceRops[gc.function & 15];
    // The clip may have cut the left or top edge, and the source moves along: with destinationX =
    // 50 and box.x1 = 58, reading starts 8 columns further in.
    QueueBitBlt(to.get(), box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1, from.get(),
                sourceX + box.x1 - destinationX, sourceY + box.y1 - destinationY, rop,
                BatchMode::UnlessCostly);
    return true;
}

// Clips the source as an area copy does, then draws the plane's set bits in the foreground and the
// clear ones in the background. Exposures are worked out on each path after the region is made,
// even if nothing was drawn.
Region* GdiCopyPlane(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc, int sourceX,
                     int sourceY, int width, int height, int destinationX, int destinationY,
                     std::uint32_t plane) {
    const Box requested =
        BoxOf(std::int64_t{sourceX} + source.x, std::int64_t{sourceY} + source.y, width, height);
    const Box limited = Intersect(requested, DrawableBox(source));
    OwnedRegion region(CreateRegion(&limited, 1));
    if (!region.get()) return nullptr;
    if (IsEmptyBox(limited)) MakeRegionEmpty(region.get());
    const Region* uncovered = nullptr;
    if (WindowRecord* window = WindowOf(&source)) {
        if (gc.style.subwindowMode == IncludeInferiors) {
            OwnedRegion inferiors(RegionIncludingChildren(*window));
            IntersectRegions(region.get(), region.get(), inferiors.get());
        } else {
            IntersectRegions(region.get(), region.get(), &window->clipList);
        }
        int covered = 0;
        Region* visible = GetDesktopUncoveredRegion(*window, &covered);
        uncovered = visible;
        if (visible) {
            const Box whole = DrawableBox(*window);
            OwnedRegion limit(CreateRegion(&whole, 1));
            IntersectRegions(limit.get(), limit.get(), visible);
            IntersectRegions(region.get(), region.get(), limit.get());
        }
    }
    if (RegionHasRects(region.get())) {
        const Box copy = region.get()->extents;
        // The fetched image starts at the corner of the extents, so the region has to be relative
        // to that corner too.
        OffsetRegion(region.get(), -copy.x1, -copy.y1);
        const int bx = copy.x1 - source.x;
        const int by = copy.y1 - source.y;
        const int bw = copy.x2 - copy.x1;
        const int bh = copy.y2 - copy.y1;
        // Moves the target by as much as clipping cut from the source. For a source at origin 0
        // with sourceX = -10, the copy starts at bx = 0 and the target moves right by 10.
        const int toX = destination.x + destinationX + bx - sourceX;
        const int toY = destination.y + destinationY + by - sourceY;
        if (CopyPlaneFromBitmapDirectly(source, destination, gc, *region.get(), copy.x1, copy.y1,
                                        bw, bh, toX, toY)) {
            return HandleCopyExposures(uncovered, source, destination, gc, sourceX, sourceY, width,
                                       height, destinationX, destinationY, plane);
        }
        std::uint8_t* bits =
            FetchPlaneBitmap(source, std::countr_zero(plane), bx, by, bw, bh, nullptr);
        if (bits) {
            PutBitmapOpaque(destination, gc, region.get(), bits, 0, bw, bh, toX, toY);
            FreeMemory(bits);
        }
    }
    return HandleCopyExposures(uncovered, source, destination, gc, sourceX, sourceY, width, height,
                               destinationX, destinationY, plane);
}

// The window already has its new origin, so dx and dy are new minus old: from x = 100 to 130 gives
// 30. The caller's region is moved and clipped in place and does not get its old contents back.
void GdiCopyWindowBits(WindowRecord& window, xPoint oldOrigin, Region* oldRegion) {
    if (!oldRegion) return;
    // The pixels are moved within one drawable, so the full-mask blit orders the boxes for an
    // overlapping move.
    DrawableHeader& blit = cfgLocalWindowManager ? window : *RootOf(window);
    const int dx = window.x - oldOrigin.x;
    const int dy = window.y - oldOrigin.y;
    OffsetRegion(oldRegion, dx, dy);
    IntersectRegions(oldRegion, oldRegion, &window.borderClip);
    GdiRegionBlit(blit, blit, GXcopy, *oldRegion, dx, dy, ~std::uint32_t{0});
}

// The region is in pixmap coordinates, and (x, y) is where the pixmap's corner lies on the screen.
// The shift is therefore negative: with x = 300 a box at 10 reads screen column 310.
void GdiSaveAreas(PixmapRecord* pixmap, Region* region, int x, int y, WindowRecord& window) {
    auto* screenPixmap =
        window.screen ? static_cast<PixmapRecord*>(window.screen->devicePrivate) : nullptr;
    if (!pixmap || !region || !screenPixmap) return;
    // Screen pixels under another program's window are not the window's: leave those
    // parts of the pixmap as they are rather than keep someone else's pixels.
    OwnedRegion copied(CreateRegion(nullptr, 1));
    if (!copied.get() || !CopyRegion(copied.get(), region)) return;
    if (Region* uncovered = GetDesktopUncoveredRegion(window, nullptr)) {
        // The uncovered region is in screen coordinates, so the private copy goes there for the
        // intersection and comes back for the blit.
        OffsetRegion(copied.get(), x, y);
        IntersectRegions(copied.get(), copied.get(), uncovered);
        OffsetRegion(copied.get(), -x, -y);
    }
    GdiRegionBlit(*screenPixmap, *pixmap, GXcopy, *copied.get(), -x, -y, ~std::uint32_t{0});
}

// The reverse of GdiSaveAreas with the same coordinates. The caller's region is shifted itself,
// not a copy, so the last line must undo the shift.
void GdiRestoreAreas(PixmapRecord* pixmap, Region* region, int x, int y, WindowRecord& window) {
    auto* screenPixmap =
        window.screen ? static_cast<PixmapRecord*>(window.screen->devicePrivate) : nullptr;
    if (!pixmap || !region || !screenPixmap) return;
    // The blit's region is the destination's: move it onto the screen for the copy only.
    OffsetRegion(region, x, y);
    GdiRegionBlit(*pixmap, *screenPixmap, GXcopy, *region, x, y, ~std::uint32_t{0});
    OffsetRegion(region, -x, -y);
}

// Both functions have the same signature, so the compiler would not notice if saving and restoring
// changed places.
const BackingStoreProcedures displayBackingStoreProcedures{GdiSaveAreas, GdiRestoreAreas};

namespace {

/// The pixmap's one-bit rows, top-down, 32-bit padded; false when they cannot be read.
bool ReadBitmapRows(PixmapRecord& bitmap, HeapVector<std::uint8_t>& rows, std::uint64_t& rowBytes) {
    rowBytes = PaddedRowBytes(1, bitmap.width);
    HeapVector<std::uint8_t> bottomUp;
    BitmapInfoBlock info(1, bitmap.width, PixmapBitmapHeight(bitmap));
    const std::uint64_t total = rowBytes * bitmap.height;
    // Everything is allocated before the pixmap is checked out, so a failure here leaves nothing
    // to check in.
    if (!info || !TryResize(bottomUp, total) || !TryResize(rows, total)) return false;
    PixmapBitmapRecord* record = CheckOutStripPixmap(bitmap);
    if (!record) return false;
    // A pixmap in use on its own is read from its copy; otherwise from where it lives.
    HBITMAP handle = record->bitmap;
    const bool copy = record != PixmapBitmapOf(bitmap);
    info.get()->bmiHeader.biHeight = copy ? bitmap.height : PixmapBitmapHeight(bitmap);
    const UINT first = copy ? 0 : static_cast<UINT>(PixmapFirstScanLine(bitmap));
    // Queued blits may still have to reach this bitmap, and GetDIBits requires that the bitmap is
    // not selected into a DC. Both steps must come before the read.
    FlushBlitBatch();
    DeselectFromPooledDCs(handle);
    const int read = GetDIBits(rootSharedDC, handle, first, bitmap.height, bottomUp.data(),
                               info.get(), DIB_RGB_COLORS);
    // Comes before the result is tested, so that a failed read also gives the pixmap back.
    CheckInStripPixmap(bitmap);
    if (read != bitmap.height) return false;
    // A positive biHeight makes GetDIBits deliver the bottom row first, while callers count rows
    // from the top.
    CopyRowsFlipped(bottomUp.data(), rows.data(), rowBytes, rowBytes, bitmap.height);
    return true;
}

// The leftmost pixel is the highest bit of its byte: i = 10 is byte 1 shifted right by 5.
bool BitSet(const std::uint8_t* row, int i) {
    return (row[i / 8] >> (7 - i % 8)) & 1;
}

}  // namespace

// Turns each row into runs of set bits and merges equal neighbouring rows, so a block 4 wide and 3
// high becomes one rectangle, not three. Gives null for a null bitmap, a failed read or lack of
// memory; the bitmap stays the caller's.
Region* GdiRegionFromBitmap(PixmapRecord* bitmap) {
    if (!bitmap) return nullptr;
    RefreshPaletteState();
    HeapVector<std::uint8_t> rows;
    std::uint64_t rowBytes = 0;
    if (!ReadBitmapRows(*bitmap, rows, rowBytes)) return nullptr;
    HeapVector<xRectangle> rectangles;
    std::size_t bandStart = 0;  // the runs of the band added last
    std::size_t bandCount = 0;
    try {
        HeapVector<xRectangle> runs;
        for (int y = 0; y < bitmap->height; ++y) {
            const std::uint8_t* row = rows.data() + static_cast<std::uint64_t>(y) * rowBytes;
            runs.clear();
            for (int x = 0; x < bitmap->width;) {
                if (!BitSet(row, x)) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < bitmap->width && BitSet(row, x)) ++x;
                runs.push_back(xRectangle{static_cast<std::int16_t>(start),
                                          static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(x - start), 1});
            }
            // A row extends the last band only if it follows directly and has the same runs. After
            // a blank row the bottom edge no longer equals y, so an identical row starts a new
            // band.
            const bool grows = bandCount == runs.size() && bandCount > 0 &&
                               rectangles[bandStart].y + rectangles[bandStart].height == y &&
                               std::equal(runs.begin(), runs.end(), rectangles.begin() + bandStart,
                                          [](const xRectangle& a, const xRectangle& b) {
                                              return a.x == b.x && a.width == b.width;
                                          });
            if (grows) {
                for (std::size_t i = 0; i < bandCount; ++i) ++rectangles[bandStart + i].height;
            } else if (!runs.empty()) {
                bandStart = rectangles.size();
                bandCount = runs.size();
                rectangles.insert(rectangles.end(), runs.begin(), runs.end());
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Rows were scanned top to bottom and runs left to right, which gives the order that the
    // banded kind promises.
    return RegionFromRectangles(rectangles, YXBandedClipKind);
}

// Changes the sizes in place. Cursors are limited to the screen; for tiles and stipples only the
// width is rounded, so 20 becomes 32 and 16 stays, while the height is left alone. Other classes
// change nothing.
void GdiQueryBestSize(int sizeClass, std::uint16_t* width, std::uint16_t* height,
                      ScreenRecord& screen) {
    switch (sizeClass) {
    case CursorSizeClass:
        if (*width > screen.width) *width = static_cast<std::uint16_t>(screen.width);
        if (*height > screen.height) *height = static_cast<std::uint16_t>(screen.height);
        break;
    case TileSizeClass:
    case StippleSizeClass:
        // The next power of two, where one fits in 16 bits; a larger width stays.
        if (*width != 0 && !std::has_single_bit(*width) && *width < 0x8000) {
            *width = std::bit_ceil(*width);
        }
        break;
    default:
        break;
    }
}

// Fills only where the bitmap has set bits, one span for each run. Bits 2 to 5 set in row 3, with
// x = 100 and y = 40, give a span of 4 pixels at (102, 43).
void GdiFillThroughBitmap(GcRecord& gc, PixmapRecord& bitmap, DrawableHeader& drawable, int width,
                          int height, int x, int y) {
    if (!gc.ops || !gc.ops->FillSpanList) return;
    HeapVector<std::uint8_t> rows;
    std::uint64_t rowBytes = 0;
    if (!ReadBitmapRows(bitmap, rows, rowBytes)) return;
    std::array<xPoint, SpanBatch> points{};
    std::array<std::int32_t, SpanBatch> widths{};
    int count = 0;
    const auto flush = [&] {
        if (count > 0)
            gc.ops->FillSpanList(drawable, gc, count, points.data(), widths.data(), true);
        count = 0;
    };
    // Limited by the bitmap as well as the request, so no bit is read beyond the rows that were
    // fetched.
    const int columns = std::min<int>(width, bitmap.width);
    for (int i = 0; i < std::min<int>(height, bitmap.height); ++i) {
        const std::uint8_t* row = rows.data() + static_cast<std::uint64_t>(i) * rowBytes;
        for (int c = 0; c < columns;) {
            if (!BitSet(row, c)) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns && BitSet(row, c)) ++c;
            points[static_cast<std::size_t>(count)] =
                xPoint{Clamp16(std::int64_t{x} + start), Clamp16(std::int64_t{y} + i)};
            widths[static_cast<std::size_t>(count)] = c - start;
            // Emptying the arrays as soon as they are full keeps `count` a valid index for the
            // next span.
            if (++count == SpanBatch) flush();
        }
    }
    // Sends the last, partly filled batch; without it up to 127 spans would be lost.
    flush();
}
