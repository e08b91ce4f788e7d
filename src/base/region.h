#pragma once
// Regions: sets of pixels held as non-overlapping boxes in y-x banded order. Every clip
// list, exposure set, window shape and damaged area of the server is one.
//
// A region that an operation returns keeps these rules:
//   1. boxes are sorted by y1, then x1;
//   2. they form bands: boxes of a band share y1 and y2, bands do not overlap vertically;
//   3. within a band, boxes neither overlap nor touch;
//   4. two vertically adjacent bands never hold the same x-intervals (they are coalesced);
//   5. one box: null data and that box as extents; no box: EmptyRegionData;
//   6. the extents are the bounding box of the boxes.
// AppendRegionRects alone may break them until NormalizeRegion runs; it marks such a
// region by setting the extents' x2 to their x1.
//
// Internal growth never fails: it ends the server with "Out of Memory" instead, so no
// operation leaves a half-built region. The few entry points whose size a client chooses
// (RegionFromRectangles, MaxClippedSpans) report failure, which the caller answers with
// BadAlloc.

#include <cstdint>
#include <optional>
#include <span>

#include <X11/Xproto.h>

/// A rectangle: x1 and y1 inclusive, x2 and y2 exclusive. Empty when x1 == x2 or y1 == y2.
struct Box {
    std::int16_t x1;
    std::int16_t y1;
    std::int16_t x2;
    std::int16_t y2;

    friend bool operator==(const Box&, const Box&) = default;
};

/// The box array of a region: capacity and count, then room for capacity boxes, all in
/// one heap block that belongs to exactly one region.
struct RegionData {
    std::int32_t capacity;
    std::int32_t count;

    Box* boxes() { return reinterpret_cast<Box*>(this + 1); }
    const Box* boxes() const { return reinterpret_cast<const Box*>(this + 1); }
};

/// Extents first, so that a region's address is also that of its extents. A null data
/// pointer means the region is exactly its extents; EmptyRegionData means it is empty.
struct Region {
    Box extents;
    RegionData* data;

    /// Number of boxes: 1 for null data.
    int RectCount() const { return data ? data->count : 1; }
    std::span<const Box> Rects() const {
        if (!data) return {&extents, 1};
        return {data->boxes(), static_cast<std::size_t>(data->count)};
    }
    bool IsEmpty() const { return data && data->count == 0; }
};

/// The shared empty box and empty data. A block of capacity 0 is never freed.
extern const Box EmptyBox;
extern RegionData EmptyRegionData;

/// The GC layer's code for a clip given as YX-banded rectangles: their order is trusted.
inline constexpr int YXBandedClipKind = 18;

/// The answers of TestBoxInRegion.
enum BoxInRegion : int {
    BoxOutside = 0,
    BoxInside = 1,
    BoxPartlyInside = 2,
};

// The operations of the screen's region slots, in slot order.

/// A new region: the box (null data) when given, else empty with room for `sizeHint`
/// boxes when that is above 1 (and the room can be had).
Region* CreateRegion(const Box* box, int sizeHint);
/// The same, into a record the caller owns.
void InitRegion(Region* region, const Box* box, int sizeHint);
/// Makes the destination equal to the source; false when either is missing.
bool CopyRegion(Region* destination, const Region* source);
void DestroyRegion(Region* region);
/// Frees the box array of a caller-owned record; the data pointer becomes null.
void FreeRegionData(Region* region);
// The result may be one of the operands.
bool IntersectRegions(Region* result, const Region* a, const Region* b);
bool UnionRegions(Region* result, const Region* a, const Region* b);
bool SubtractRegions(Region* result, const Region* minuend, const Region* subtrahend);
/// result = box - region.
bool ComplementRegionInBox(Region* result, const Region* region, const Box* box);
void ResetRegionToBox(Region* region, const Box* box);
/// Translates, keeping only what stays inside -32767..32767.
void OffsetRegion(Region* region, int dx, int dy);
BoxInRegion TestBoxInRegion(const Region* region, const Box* box);
/// True when the pixel is in the region; the box that holds it is copied out when `box`
/// is given.
bool FindPointInRegion(const Region* region, int x, int y, Box* box);
bool RegionHasRects(const Region* region);
void MakeRegionEmpty(Region* region);
Box* GetRegionExtents(Region* region);
/// Appends the source's boxes without normalising; see the rules above.
bool AppendRegionRects(Region* destination, const Region* source);
/// Turns an appended box list into a valid region; `overlap` tells whether boxes overlapped.
bool NormalizeRegion(Region* region, bool* overlap);
/// A new region of protocol rectangles, or null when it cannot be held (BadAlloc).
/// `ordering` is the GC layer's clip kind; YXBandedClipKind trusts the order.
Region* RegionFromRectangles(std::span<const xRectangle> rectangles, int ordering);

// Called directly by the span fills.

/// Clips spans to the region and writes the pieces to the outputs, which must hold
/// MaxClippedSpans pieces; returns the number written. Unless `sorted`, the input spans
/// are first sorted by y in place.
int ClipSpansToRegion(const Region* region, std::span<xPoint> points,
                      std::span<std::int32_t> widths, std::span<xPoint> outPoints,
                      std::span<std::int32_t> outWidths, bool sorted);
/// The largest number of boxes in one band: 1 for null data, 0 when empty.
int MaxRectsInBand(const Region* region);
/// Room that clipping `spanCount` spans to the region can need, or nothing when that is
/// more than a span count can hold.
std::optional<std::int32_t> MaxClippedSpans(const Region* region, std::int64_t spanCount);

/// A region record on the stack that gives its boxes back when it goes.
struct ScopedRegion {
    Region region{EmptyBox, &EmptyRegionData};
    ScopedRegion() = default;
    ScopedRegion(const ScopedRegion&) = delete;
    ScopedRegion& operator=(const ScopedRegion&) = delete;
    ~ScopedRegion() { FreeRegionData(&region); }
    Region* operator&() { return &region; }
};
