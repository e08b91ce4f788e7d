#pragma once
// Scan conversion of wide elliptical arcs: the pixels covered by a disc of the line width
// whose centre runs along the ellipse inscribed in the arc's box, between two angles.
//
// Per ellipse shape a span table holds, for every row from the top of the stroke to the
// centre, the outer and inner edge of the stroke; tables are cached by (line width, width,
// height). An arc is cut into sweeps within quadrants; each row of a sweep is clipped by
// the arc's two end faces, and the spans are merged per row in an accumulator so that no
// pixel of a piece is drawn twice.

#include <cstdint>

#include "core/resources.h"
#include "portable/heap_array.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// An arc with room for coordinates moved by a drawable's origin and for angles summed.
struct WideArc {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int angle1 = 0;
    int angle2 = 0;
};
WideArc ToWideArc(const xArc& arc);

/// One row of a span table, relative to the centre column: a left span (start, width)
/// and a right span. Wider than the protocol's 16 bits: a stroke of a large arc reaches
/// further from its centre than 16 bits hold.
struct ArcSpan {
    std::int32_t lx;
    std::int32_t lw;
    std::int32_t rx;
    std::int32_t rw;
};

/// The span table of one shape: rows from the top of the stroke to the centre.
struct ArcSpanData {
    ArcSpan* spans = nullptr;  // k + 2 rows, in the same block as this record
    int count1 = 0;            // rows of one span on each side
    int count2 = 0;            // rows with a hole: two spans on each side
    int k = 0;                 // rows from the top of the stroke to the centre
    bool top = false;          // an extra one-pixel row above (line width and width even)
    bool bot = false;          // an extra centre row (height even)
    bool hole = false;         // the centre pixel of a thin ring's inner top row is open
};

/// A span table as ComputeWideEllipse hands it out: from the cache of 25 shapes, or the
/// one table of a shape too tall for it, which the next tall shape replaces.
class ArcSpanTable {
public:
    ArcSpanTable() = default;
    ArcSpanTable(const ArcSpanData* data, bool tall) : data_(data), tall_(tall) {}

    explicit operator bool() const { return data_ != nullptr; }
    const ArcSpanData& operator*() const { return *data_; }
    const ArcSpanData* operator->() const { return data_; }
    /// Outside the cache of 25.
    bool IsPrivate() const { return tall_; }

private:
    const ArcSpanData* data_ = nullptr;
    bool tall_ = false;
};

/// Arcs taller than this are kept out of the cache.
constexpr int TallestCachedArc = 1500;
constexpr int ArcSpanCacheSize = 25;

/// The span table of the arc's shape for the line width (0 counts as 1); none when the
/// heap has no room.
ArcSpanTable ComputeWideEllipse(int lineWidth, const WideArc& arc);
/// The delete procedure of the cache's resource: empties the cache; for a real id (the
/// end of a generation) the resource type is forgotten too.
void FreeArcSpanCache(void* value, ResourceId id);
/// The cache's resource type, 0 while none is registered.
ResourceType ArcSpanCacheType();

/// The end of an arc piece: the end of its centre line and the two corners of the stroke
/// there, in subpixel coordinates relative to the arc's centre.
struct ArcFacePoint {
    double x = 0;
    double y = 0;
};
struct ArcFace {
    ArcFacePoint clock;
    ArcFacePoint center;
    ArcFacePoint counterClock;
};

/// Spans clipped to the protocol's 16-bit coordinates as they are added, for one
/// FillSpanList call.
class ClippedSpans {
public:
    /// Room for `capacity` spans; false when the heap has none.
    bool Reserve(std::uint64_t capacity);
    /// The pixels x .. x + width - 1 of row y.
    void Add(std::int64_t x, std::int64_t y, std::int64_t width);
    void Fill(DrawableHeader& drawable, GcRecord& gc, bool sorted) const;
    std::size_t size() const { return count_; }

private:
    HeapArray<xPoint> points_;
    HeapArray<std::int32_t> widths_;
    std::size_t count_ = 0;
};

/// The rows [first, end) and columns [left, right) where spans can show, in the
/// coordinates spans are made in: the drawable's, where every clip lies. Rows outside are
/// neither computed nor kept, and runs are cut to the columns, so the cost of an arc
/// follows what can be seen, not its size.
struct SpanArea {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::int64_t left = -(std::int64_t{1} << 40);
    std::int64_t right = std::int64_t{1} << 40;
    bool Contains(std::int64_t row) const { return first <= row && row < end; }
};
SpanArea DrawableSpanArea(const DrawableHeader& drawable, const GcRecord& gc);

/// A solid complete wide ellipse, straight from its span table.
void FillWideEllipse(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
/// The spans of the arc between two angles (1/64 degree, 0 <= start < end <= start +
/// 23040) go to the accumulator; the faces at its ends are computed where asked for. The
/// arc is already in the drawable's coordinates as its spans must be; only the area given
/// is drawn, though the faces are those of the whole piece.
void DrawWideArc(const WideArc& arc, int lineWidth, int startAngle, int endAngle, ArcFace* right,
                 ArcFace* left, const SpanArea& area);
/// Table rows clipped and drawn by DrawWideArc so far; for tests.
std::uint64_t ArcRowsDrawn();

/// Merges the run [xmin, xmax) of `row` with those already held.
void AddFinalSpan(int row, int xmin, int xmax);
/// Draws the held runs in one FillSpanList call and empties the accumulator.
void FlushFinalSpans(DrawableHeader& drawable, GcRecord& gc);
/// Spans currently held; for tests.
std::size_t FinalSpanCount();

/// Rounding up to a whole pixel, for values the geometry may leave out of range.
int CeilingInt(double value);
int FloorInt(double value);
