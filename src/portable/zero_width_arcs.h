#pragma once
// One-pixel-wide elliptical arcs: a midpoint walk over one quadrant of the ellipse,
// mirrored into all four, with the quadrants and octant ends outside the angle range
// masked off, and for dashed lines the pixels split into dashes and gaps.

#include <cstdint>
#include <span>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// A pixel of an arc in drawable coordinates, wider than the protocol's so that the
/// mirror images of a large arc never wrap before they are clipped.
struct ArcPixel {
    std::int32_t x;
    std::int32_t y;
    bool operator==(const ArcPixel&) const = default;
};

/// A step position at which the quadrant mask changes, and the mask that then applies.
/// A coordinate of ZeroArcNowhere never matches a step position.
struct ZeroArcPoint {
    int x;
    int y;
    int mask;
};
constexpr int ZeroArcNowhere = 65536;
constexpr ZeroArcPoint ZeroArcOutOfRange{ZeroArcNowhere, ZeroArcNowhere, 0};

/// The state of the midpoint walk over one quadrant of an ellipse. The terms of the
/// ellipse equation are 64 bits wide: for the tallest arcs they pass 2^31.
struct ZeroArcRecord {
    int x = 0;  // horizontal distance from the centre column
    int y = 0;  // vertical distance down from the top edge
    // The incremental ellipse equation: d is the error, a and b its first differences,
    // k1 and k3 their steps.
    std::int64_t k1 = 0;
    std::int64_t k3 = 0;
    std::int64_t a = 0;
    std::int64_t b = 0;
    std::int64_t d = 0;
    int dx = 0;  // the move while d < 0: across in the first octant, down in the second
    int dy = 0;
    std::int64_t alpha = 0;  // 4 x width squared
    std::int64_t beta = 0;   // 4 x height squared
    int xorg = 0;            // left centre column and top edge
    int yorg = 0;
    int xorgo = 0;  // right centre column and bottom edge
    int yorgo = 0;
    int w = 0;            // half width, rounded up
    int h = 0;            // half height, rounded down
    int initialMask = 0;  // bit i: quadrant i is drawn (0 top right, then counterclockwise)
    ZeroArcPoint start{};
    ZeroArcPoint altstart{};
    ZeroArcPoint end{};
    ZeroArcPoint altend{};
    int firstx = 0;  // where the start angle lies
    int firsty = 0;
    int startAngle = 0;  // normalised to 0..23039
    int endAngle = 0;
};

/// The dash position and the joints of the arcs of one request.
struct ZeroArcDashState {
    bool skipStart = false;
    bool haveStart = false;
    ArcPixel startPt{};
    bool haveLast = false;
    bool skipLast = false;
    ArcPixel endPt{};
    int dashIndex = 0;
    int dashOffset = 0;
    int dashIndexInit = 0;  // where every arc that does not continue another starts
    int dashOffsetInit = 0;
};

/// Sets up the walk; true when the arc is a whole ellipse that may be drawn without masks
/// (only with allowFull).
bool SetupZeroArc(const xArc& arc, ZeroArcRecord& record, bool allowFull);
/// The pixels of a solid arc; answers how many were written. The room needed is
/// ZeroArcPointRoom for the arc.
std::size_t ZeroArcPoints(const xArc& arc, std::span<ArcPixel> points);
/// Points one quadrant's array of a dashed arc may take.
std::size_t ZeroArcQuadrantRoom(const xArc& arc);
/// Points a solid arc may take.
inline std::size_t ZeroArcPointRoom(const xArc& arc) {
    return 4 * ZeroArcQuadrantRoom(arc);
}

/// Where ZeroArcDashPoints writes: the drawn dashes upwards from `even`, the gaps
/// downwards from `odd` (the slot below the last one written), and a scratch buffer of
/// four quadrant arrays of `maxPts` points each.
struct ZeroArcDashLists {
    ArcPixel* even;
    ArcPixel* odd;
    ArcPixel* quadrants;
    std::size_t maxPts;
};
void ZeroArcDashPoints(const GcRecord& gc, const xArc& arc, ZeroArcDashState& dash,
                       ZeroArcDashLists& lists);

/// The PolyArc procedure of GCs of line width 0.
void PolyArcZeroWidth(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs);
