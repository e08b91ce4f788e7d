/*
 * Draws arcs with a line width as chains of pieces: strokes, the caps at free ends, the joins
 * where consecutive arcs meet, and dashes that run on from one arc to the next. PolyArcWide turns
 * the request into WideArc records, ArcTarget decides whether they go straight to the drawable or
 * through a one-bit pixmap, ComputeArcLists cuts them into two phases of pieces, and DrawPhase
 * draws a phase. Caps and joins refer to pieces by index, because the faces they are built on
 * exist only after DrawArcSegment has stored them in the piece's bounds. The odd phase must
 * therefore be drawn before phase 0, whose joins may use faces from both. Face points are relative
 * to the centre of their arc's box.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

#include "base/region.h"
#include "core/drawable.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "core/screen.h"
#include "portable/arc_angles.h"
#include "portable/degree_trigonometry.h"
#include "portable/polygons.h"
#include "portable/span_batch.h"
#include "portable/wide_arcs.h"

#include <X11/X.h>

namespace {

// 180 divided by pi.
constexpr double DegreesPerRadian = 57.29577951308232;
/// Two end points closer than this meet.
constexpr double SamePointTolerance = 1e-6;
/// Arcs meeting at less than this many degrees are beveled rather than mitered.
constexpr double SmallestMiterAngle = 169.0;
/// The most steps of the polygon of a round cap or join.
constexpr int MostArcPolygonSteps = 1024;
/// Units of 1/64 degree per entry of a dash map.
constexpr int DashMapStep = 64;

// ---------------------------------------------------------------- degree trigonometry

double DegreeArcSin(double v) {
    // The exact answers keep rounding out of the common cases; ArcPolygonPoints asks for 1 when
    // the radius has been raised to one pixel and then gets a step of exactly 90 degrees.
    if (v == 0) return 0;
    if (v == 1) return 90;
    if (v == -1) return -90;
    return std::asin(v) * DegreesPerRadian;
}

// More than a full turn draws nothing new, so the extent is cut to one turn in either direction
// and keeps its sign.
int ClampExtent(int angle2) {
    return std::clamp(angle2, -FullCircle, FullCircle);
}

/// An angle brought into 0..23039.
int NormaliseStart(int angle) {
    // A negative multiple of the full circle comes out of this line as FullCircle itself, which
    // the next test turns into 0. For example -5760 gives 17280 and -23040 gives 0.
    if (angle < 0) angle = FullCircle - ((-angle) % FullCircle);
    if (angle >= FullCircle) angle %= FullCircle;
    return angle;
}

// ---------------------------------------------------------------- polygons of caps and joins

using PointList = ArcList<SubpixelPoint>;

/// An arc in degrees with fractional box, for the points of round caps and joins.
struct DegreeArc {
    // The box may lie at fractions of a pixel. Angles are in degrees, counterclockwise from three
    // o'clock, and angle2 is an extent and not an end.
    double x;
    double y;
    double width;
    double height;
    double angle1;
    double angle2;
};

/// Appends the points of the arc: a step that keeps each chord within about half a pixel,
/// evened out over the arc, by the recurrence p(k + 1) = 2 cos(dt) p(k) - p(k - 1).
/// Answers the points now in the list, 0 when none could be added.
std::size_t ArcPolygonPoints(const DegreeArc& arc, PointList& points) {
    // Protocol angles grow counterclockwise while y grows downwards, so both angles are negated
    // once here and the plain cosine and sine then give screen offsets.
    const double st = -arc.angle1;
    const double et = -arc.angle2;
    double radius = std::max(arc.width, arc.height) / 2.0;
    // Written as a negation so that a NaN is refused as well as zero.
    if (!(radius > 0)) return 0;
    radius = std::max(radius, 1.0);
    // The radius is at least 1 here, so the argument stays within the arc sine's domain.
    double dt = DegreeArcSin(1.0 / radius);
    // Chords a pixel long are far finer than a pixel needs once the radius is large: past
    // this many steps the chords still lie within a twentieth of a pixel of the circle
    // (for the largest line width), and the fill's cost grows with every vertex.
    const double steps = std::min(std::abs(std::trunc(et / dt)), double{MostArcPolygonSteps});
    // The count is one more than the whole steps, so it is never 0 and the second point below
    // always has room. A radius of 5 gives a step of 11.54 degrees; a half turn holds 15 of those,
    // so 16 chords of 11.25 degrees are used.
    const auto count = static_cast<std::size_t>(steps) + 1;
    dt = et / static_cast<double>(count);
    const std::size_t first = points.size();
    try {
        // One point more than there are chords, added after what the caller has already put in the
        // list.
        points.resize(first + count + 1);
    } catch (const std::bad_alloc&) {
        points.resize(first);
        return 0;
    }
    // The factor is the same for x and y although their radii differ, since both coordinates are a
    // cosine or sine that advances by dt. The loop thus needs no trigonometry per vertex, but it
    // does need the first two points computed directly.
    const double cdt = 2 * DegreeCos(dt);
    const double xc = arc.width / 2.0 + arc.x;
    const double yc = arc.height / 2.0 + arc.y;
    double x0 = arc.width / 2.0 * DegreeCos(st);
    double y0 = arc.height / 2.0 * DegreeSin(st);
    double x1 = arc.width / 2.0 * DegreeCos(st + dt);
    double y1 = arc.height / 2.0 * DegreeSin(st + dt);
    points[first] = {xc + x0, yc + y0};
    points[first + 1] = {xc + x1, yc + y1};
    for (std::size_t i = 2; i <= count; ++i) {
        const double x2 = cdt * x1 - x0;
        const double y2 = cdt * y1 - y0;
        points[first + i] = {xc + x2, yc + y2};
        x0 = x1;
        y0 = y1;
        x1 = x2;
        y1 = y2;
    }
    // The last point exactly, so that the polygon meets what it closes.
    if (std::abs(arc.angle2) >= 360.0) {
        // A whole turn closes on the list's first point, which is the arc's own start when the
        // list came in empty.
        points[first + count] = points[0];
    } else {
        points[first + count] = {DegreeCos(st + et) * arc.width / 2.0 + xc,
                                 DegreeSin(st + et) * arc.height / 2.0 + yc};
    }
    return points.size();
}

// The points are relative to a centre given in two parts, the whole-pixel position x, y and the
// offset fx, fy, which is half the box and may end in .5. Fewer than three points enclose no area.
void FillPolygon(DrawableHeader& drawable, GcRecord& gc, const PointList& points, int x, int y,
                 double fx, double fy) {
    if (points.size() < 3) return;
    FillSubpixelPolygon(drawable, gc, static_cast<int>(points.size()), points.data(), x, y, fx, fy);
}

// The signed turn at the centre from p1 to p2, positive when counterclockwise on the screen.
double AngleBetween(const ArcFacePoint& center, const ArcFacePoint& p1, const ArcFacePoint& p2) {
    const double a1 = DegreeArcTan2(-(p1.y - center.y), p1.x - center.x);
    const double a2 = DegreeArcTan2(-(p2.y - center.y), p2.x - center.x);
    // One correction is enough to reach the range above -180 up to 180, because the two angles
    // never differ by more than 495 degrees. From 170 to -170 the difference of -340 becomes 20.
    double a = a2 - a1;
    if (a <= -180.0) {
        a += 360.0;
    } else if (a > 180.0) {
        a -= 360.0;
    }
    return a;
}

SubpixelPoint Sub(const ArcFacePoint& p) {
    return {p.x, p.y};
}

void MoveFace(ArcFace& face, double dx, double dy) {
    // Subtracting moves the origin of the face by (dx, dy) and leaves the point where it is on the
    // screen.
    for (ArcFacePoint* p : {&face.clock, &face.center, &face.counterClock}) {
        p->x -= dx;
        p->y -= dy;
    }
}

/// Where two pieces meet: the wedge between their faces, rounded, mitered or beveled.
void DrawArcJoin(DrawableHeader& drawable, GcRecord& gc, ArcFace left, ArcFace right, int xLeft,
                 int yLeft, double wLeft, double hLeft, int xRight, int yRight, double wRight,
                 double hRight) {
    // Both faces in the frame of the average of the two arcs' positions.
    const int xOrg = (xLeft + xRight) / 2;
    // The division drops a half, which does no harm: the faces are moved by the same truncated
    // origin that FillPolygon is given at the end.
    const int yOrg = (yLeft + yRight) / 2;
    const double xF = (wLeft + wRight) / 2;
    const double yF = (hLeft + hRight) / 2;
    // With a left arc at x 0 and a right one at x 21, both 20 wide, the common origin is 10 + 10.
    // The left face moves by 10 and the right one by -11, so a meeting point at pixel 20 is 0 in
    // both.
    MoveFace(left, (xOrg - xLeft) + (xF - wLeft), (yOrg - yLeft) + (yF - hLeft));
    MoveFace(right, (xOrg - xRight) + (xF - wRight), (yOrg - yRight) + (yF - hRight));
    // The facing edges coincide, so the strokes already run into each other and leave no wedge.
    if (right.clock.x == left.counterClock.x && right.clock.y == left.counterClock.y) return;
    const ArcFacePoint center = right.center;
    ArcFacePoint corner;
    ArcFacePoint otherCorner;
    // The wedge is open on one side of the line and closed on the other. A turn of 0 to 180
    // degrees between this pair of edges means that this is the open side; otherwise the opposite
    // pair is taken, and a is measured again from corner to otherCorner.
    double a = AngleBetween(center, right.clock, left.counterClock);
    if (0 <= a && a <= 180.0) {
        corner = right.clock;
        otherCorner = left.counterClock;
    } else {
        a = AngleBetween(center, left.clock, right.counterClock);
        corner = left.clock;
        otherCorner = right.counterClock;
    }
    PointList polygon;
    try {
        switch (gc.style.joinStyle) {
        case JoinRound: {
            const double width = gc.lineWidth ? gc.lineWidth : 1.0;
            // The arc appended next starts at corner and ends at otherCorner, the first point
            // here, so the outline closes as a pie slice through the centre.
            polygon = {Sub(otherCorner), Sub(center), Sub(corner)};
            const DegreeArc arc{center.x - width / 2,
                                center.y - width / 2,
                                width,
                                width,
                                -DegreeArcTan2(corner.y - center.y, corner.x - center.x),
                                a};
            // The width is at least 1, so 0 can only mean that the list could not grow.
            if (!ArcPolygonPoints(arc, polygon)) {
                NoteDrawingAllocFailure();
                return;
            }
            break;
        }
        case JoinMiter:
            // Here a is the turn between the two outer corners: 90 for a right-angled join gets a
            // miter, while 170 falls through to the bevel.
            if (a < SmallestMiterAngle) {
                // The tip lies on the bisector, where the two outer edges cross.
                const double dx = corner.x - otherCorner.x;
                const double dy = corner.y - otherCorner.y;
                // ec2 is the squared half distance between the corners and ac2 the squared half
                // width; ae is then the distance from the centre to the corners' midpoint e. By
                // similar right triangles the tip lies ec2 / ae beyond e. With corners at (5, 0)
                // and (0, 5) about the centre, ae and de are both 3.54, e is (2.5, 2.5) and the
                // tip is (5, 5).
                const double ec2 = (dx * dx + dy * dy) / 4;
                const double ac2 = (corner.x - center.x) * (corner.x - center.x) +
                                   (corner.y - center.y) * (corner.y - center.y);
                const double ae = std::sqrt(std::max(ac2 - ec2, 0.0));
                // With corners almost opposite each other the centre falls on their midpoint, the
                // tip has no direction and the division would blow up, so the join becomes a
                // bevel.
                if (ae > 1e-9) {
                    const double de = ec2 / ae;
                    const SubpixelPoint e{(corner.x + otherCorner.x) / 2,
                                          (corner.y + otherCorner.y) / 2};
                    polygon = {Sub(corner),
                               Sub(center),
                               Sub(otherCorner),
                               {e.x + de * (e.x - center.x) / ae, e.y + de * (e.y - center.y) / ae},
                               Sub(corner)};
                    break;
                }
            }
            [[fallthrough]];
        default:
            // The bevel is the bare triangle between the centre and the two outer corners, and the
            // first corner is repeated to close it.
            polygon = {Sub(corner), Sub(center), Sub(otherCorner), Sub(corner)};
            break;
        }
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    FillPolygon(drawable, gc, polygon, xOrg, yOrg, xF, yF);
}

/// The end of a piece that meets nothing: a half disc or a half square of the line width.
void DrawArcCap(DrawableHeader& drawable, GcRecord& gc, const ArcFace& face, int x, int y, double w,
                double h) {
    PointList polygon;
    try {
        switch (gc.style.capStyle) {
        case CapProjecting: {
            const ArcFacePoint& cw = face.clock;
            const ArcFacePoint& ccw = face.counterClock;
            const ArcFacePoint& c = face.center;
            // The two outer points are the edges moved by the half width turned through a right
            // angle. With the centre at (0, 0), clock at (0, -5) and counterClock at (0, 5), they
            // are (-5, -5) and (-5, 5), so the cap reaches 5 pixels past the face.
            polygon = {Sub(ccw),
                       Sub(cw),
                       {cw.x - (c.y - cw.y), cw.y + (c.x - cw.x)},
                       {ccw.x - (ccw.y - c.y), ccw.y + (ccw.x - c.x)},
                       Sub(ccw)};
            break;
        }
        case CapRound: {
            const double width = gc.lineWidth ? gc.lineWidth : 1.0;
            // The half disc runs counterclockwise from the clock edge to the counterClock edge.
            // The angles may come out a turn apart, so a negative extent gets 360 added: from 0 to
            // -180 becomes 180.
            const double start =
                -DegreeArcTan2(face.clock.y - face.center.y, face.clock.x - face.center.x);
            double extent = -DegreeArcTan2(face.counterClock.y - face.center.y,
                                           face.counterClock.x - face.center.x) -
                            start;
            if (extent < 0) extent += 360;
            const DegreeArc arc{
                face.center.x - width / 2, face.center.y - width / 2, width, width, start, extent};
            if (!ArcPolygonPoints(arc, polygon)) {
                NoteDrawingAllocFailure();
                return;
            }
            break;
        }
        default:
            return;  // butt and not-last ends stop at the face
        }
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    FillPolygon(drawable, gc, polygon, x, y, w, h);
}

// ---------------------------------------------------------------- dashing along an arc

/// The angle reached after `remaining` of length from `start` towards `end`, no further
/// than `end`; the length left over stays in `remaining`.
int AngleFromPath(int start, int end, const DashMap& map, int& remaining, bool backwards) {
    // Backward arcs are mirrored about the horizontal axis, so that the length always grows with
    // the angle. An ellipse is symmetric about that axis, and the lengths stay true.
    int a0 = start;
    int a1 = end;
    if (backwards) {
        a0 = FullCircle - a0;
        a1 = FullCircle - a1;
    }
    // An end that reads lower than the start belongs to the next turn.
    if (a1 < a0) a1 += FullCircle;
    const double len0 = AngleToLength(a0, map);
    // On a circle of radius 100 a dash of 50 from angle 0 ends near 1833, since a quadrant of 5760
    // units is about 157 long.
    int a = LengthToAngle(len0 + remaining, map);
    if (a > a1) {
        a = a1;
        // The dash outlasts the arc. The length used up is taken off in whole pixels, and the rest
        // carries on into the next arc if the two meet.
        remaining -= static_cast<int>(AngleToLength(a1, map) - len0);
    } else {
        remaining = 0;
    }
    return backwards ? FullCircle - a : a;
}

// Where an arc starts (x0, y0) and ends (x1, y1), in the frame of the arcs' positions; selfJoin
// marks a whole turn, which has no free ends.
struct ArcEndPoints {
    double x0;
    double y0;
    double x1;
    double y1;
    bool selfJoin;
};

// The coordinates come from cosines and sines, so an exact comparison would miss ends that meet.
// The tolerance holds for each axis separately.
bool Meet(double ax, double ay, double bx, double by) {
    return std::abs(ax - bx) <= SamePointTolerance && std::abs(ay - by) <= SamePointTolerance;
}

/// A place in the dash pattern, and whether it is a gap.
struct DashState {
    int index = 0;
    int remaining = 0;
    // 0 in a dash and 1 in a gap; it is also the index of the phase that the piece goes to.
    int phase = 0;
};

// Walks the arcs once, with the place in the dash pattern carried along, and fills the two phases
// with pieces, caps and joins. Each piece notes how many caps and joins its phase holds so far;
// DrawPhase reads those counts as the limits up to which it may draw.
class ArcListBuilder {
public:
    ArcListBuilder(const GcRecord& gc, ArcLists& lists)
        : lists_(lists),
          dashes_(gc.Dashes()),
          dashed_(gc.style.lineStyle != LineSolid && !gc.Dashes().empty()),
          doubleDash_(gc.style.lineStyle == LineDoubleDash),
          dashOffset_(gc.dashOffset) {}

    void Build(const WideArc* arcs, int count);

private:
    ArcPhase& Phase(int phase) { return lists_.phases[phase]; }
    // Gaps are drawn for double dashes and skipped for on-off ones, so phase 1 stays empty for the
    // latter.
    bool Drawn(int phase) const { return phase == 0 || doubleDash_; }
    int DashLength(int index) const { return dashes_[static_cast<std::size_t>(index)]; }
    // The phase flips with each step through the list, which stays in line with the index as long
    // as the list has an even length.
    void NextDash() {
        dash_.index = (dash_.index + 1) % static_cast<int>(dashes_.size());
        dash_.phase ^= 1;
        dash_.remaining = DashLength(dash_.index);
    }
    DashState StartOfPattern(int offset) const;
    ArcPiece& AddPiece(int phase, const WideArc& arc);
    // The cap may name a piece that is not made yet; the index is looked up when the phase is
    // drawn.
    void AddCap(int phase, int arcIndex, int end) { Phase(phase).caps.push_back({arcIndex, end}); }
    /// The last piece made for an arc: its phase, its index there (-1: none) and whether
    /// it reaches the arc's end.
    struct Piece {
        int phase = 0;
        int index = -1;
        bool atEnd = false;
    };
    /// Cuts one arc into dash pieces.
    Piece DashArc(const WideArc& arc, bool selfJoin);

    ArcLists& lists_;
    std::span<const std::uint8_t> dashes_;
    bool dashed_;
    bool doubleDash_;
    int dashOffset_;
    // Where the walk stands in the pattern. DashArc advances it, and Build puts it back where a
    // chain breaks.
    DashState dash_;
};

DashState ArcListBuilder::StartOfPattern(int offset) const {
    DashState state;
    state.remaining = DashLength(0);
    int total = 0;
    for (std::uint8_t length : dashes_) total += length;
    // Whole patterns change nothing: the list has an even number of dashes.
    if (total > 0) offset %= total;
    // With dashes 4 and 2 and an offset of 5, the first dash takes 4 and the last unit is taken
    // from the gap: the line starts in phase 1 with 1 left.
    while (offset > 0) {
        if (offset >= state.remaining) {
            offset -= state.remaining;
            state.index = (state.index + 1) % static_cast<int>(dashes_.size());
            state.phase ^= 1;
            state.remaining = DashLength(state.index);
        } else {
            state.remaining -= offset;
            offset = 0;
        }
    }
    return state;
}

// The counts taken here include a cap that Build has already added for this piece's start. The
// reference is good until the phase's list of arcs grows again.
ArcPiece& ArcListBuilder::AddPiece(int phase, const WideArc& arc) {
    ArcPhase& list = Phase(phase);
    ArcPiece piece;
    piece.arc = arc;
    piece.cap = static_cast<int>(list.caps.size());
    piece.join = static_cast<int>(list.joins.size());
    list.arcs.push_back(piece);
    return list.arcs.back();
}

ArcListBuilder::Piece ArcListBuilder::DashArc(const WideArc& arc, bool selfJoin) {
    const int arcStartPhase = dash_.phase;
    Piece last;
    const int angle1Mod = arc.angle1 % FullCircle;  // toward zero: negative angles never match
    // A flat arc from 180 degrees through a half turn is one stroke from left to right, and from
    // 90 degrees one from top to bottom. Other flat arcs may double back on themselves, so they
    // take the general path below.
    const bool horizontal = arc.height == 0 && angle1Mod == HalfCircle && arc.angle2 == HalfCircle;
    const bool vertical = arc.width == 0 && angle1Mod == Quadrant && arc.angle2 == HalfCircle;
    const auto finishPiece = [&](ArcPiece& piece, bool atStart, bool atEnd) {
        // An on-off dash gets a cap at each end that lies inside the arc; ends at the arc's own
        // start or end are left to Build, which knows whether a neighbour meets them. Double
        // dashes abut and need none.
        if (!doubleDash_) {
            const int index = static_cast<int>(Phase(dash_.phase).arcs.size()) - 1;
            if (!atStart) AddCap(dash_.phase, index, RightEnd);
            if (!atEnd) AddCap(dash_.phase, index, LeftEnd);
        }
        ArcPhase& list = Phase(dash_.phase);
        // Read again after the caps were added, so that they are drawn along with this very piece.
        piece.cap = static_cast<int>(list.caps.size());
        piece.join = static_cast<int>(list.joins.size());
        // A closed ellipse meets itself only where its last piece reaches the end and its first
        // piece was drawn too.
        piece.selfJoin = atEnd && (arcStartPhase == 0 || doubleDash_) && selfJoin;
        last = {dash_.phase, static_cast<int>(list.arcs.size()) - 1, atEnd};
    };
    if (horizontal || vertical) {
        // Straight: dashes are measured in pixels along the line.
        const int length = horizontal ? arc.width : arc.height;
        for (int at = 0; at < length;) {
            // A width of 10 with dashes 4 and 2 gives pieces of 4 at 0 and at 6 for an on-off
            // line, and the gap's 2 at 4 as well for a double dash.
            const int step = std::min(dash_.remaining, length - at);
            if (Drawn(dash_.phase)) {
                WideArc piece = arc;
                if (horizontal) {
                    piece.x = arc.x + at;
                    piece.width = step;
                    piece.angle1 = HalfCircle;
                } else {
                    piece.y = arc.y + at;
                    piece.height = step;
                    piece.angle1 = Quadrant;
                }
                finishPiece(AddPiece(dash_.phase, piece), at == 0, at + step == length);
            }
            at += step;
            dash_.remaining -= step;
            if (dash_.remaining <= 0) NextDash();
        }
        return last;
    }
    const DashMap map = ComputeDashMap(arc);
    const bool backwards = arc.angle2 < 0;
    const int start = NormaliseStart(arc.angle1);
    // The end is not wrapped and may be negative or above a full circle, so that the loop can
    // compare from with it directly. The angles are normalised only in the pieces.
    const int end = start + ClampExtent(arc.angle2);
    for (int from = start; from != end;) {
        int to = AngleFromPath(from, end, map, dash_.remaining, backwards);
        // Always on by at least one unit: rounding in the length map may answer an angle
        // short of where the dash began.
        if (backwards ? to >= from : to <= from) to = backwards ? from - 1 : from + 1;
        if (Drawn(dash_.phase)) {
            int extent = to - from;
            if (backwards && extent > 0) extent -= FullCircle;
            if (!backwards && extent < 0) extent += FullCircle;
            WideArc piece = arc;
            piece.angle1 = NormaliseStart(from);
            piece.angle2 = ClampExtent(extent);
            finishPiece(AddPiece(dash_.phase, piece), from == start, to == end);
        }
        from = to;
        // A dash that ended within the arc has used up its length; one that the arc's end cut
        // short keeps its remainder for the next arc.
        if (dash_.remaining <= 0) NextDash();
    }
    return last;
}

void ArcListBuilder::Build(const WideArc* arcs, int count) {
    ArcList<ArcEndPoints> ends(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const WideArc& arc = arcs[i];
        const int extent = ClampExtent(arc.angle2);
        const double a0 = arc.angle1 / 64.0;
        const double a1 = (arc.angle1 + extent) / 64.0;
        const double w = arc.width / 2.0;
        const double h = arc.height / 2.0;
        // The box's corner plus the half axes: a box 20 by 10 at (0, 0) with angle 0 starts at
        // (20, 5). The sine is subtracted because y grows downwards.
        ends[static_cast<std::size_t>(i)] = {
            arc.x + w * (1 + DegreeCos(a0)), arc.y + h * (1 - DegreeSin(a0)),
            arc.x + w * (1 + DegreeCos(a1)), arc.y + h * (1 - DegreeSin(a1)),
            extent == FullCircle || extent == -FullCircle};
    }
    const auto end = [&](int i) -> const ArcEndPoints& {
        return ends[static_cast<std::size_t>(i)];
    };
    // Only the end of one arc against the start of the following one counts, with the last arc
    // followed by the first. A single arc is never joined to itself here, and whole turns are left
    // out because they have no ends.
    const auto joinsNext = [&](int i) {
        const int next = (i + 1) % count;
        return count >= 2 && !end(i).selfJoin && !end(next).selfJoin &&
               Meet(end(i).x1, end(i).y1, end(next).x0, end(next).y0);
    };

    if (dashed_) dash_ = StartOfPattern(dashOffset_);
    // Kept so that each new chain starts the pattern afresh from the GC's offset.
    const DashState startValues = dash_;

    // The walk begins after the last arc that does not run on into the next one, so that
    // a chain of arcs is dashed and joined from its free end.
    int walkStart = 0;
    bool capFirst = false;
    // With three arcs of which only the second does not meet the third, the walk goes 2, 0, 1 and
    // the chain stays whole. If every arc meets the next, the figure is closed: the walk starts at
    // 0 and there is no cap to begin with.
    for (int s = count - 1; s >= 0; --s) {
        if (!joinsNext(s)) {
            walkStart = (s + 1) % count;
            capFirst = true;
            break;
        }
    }
    // Index 0 is the first piece that this phase is going to get, which does not exist yet.
    if (capFirst && Drawn(dash_.phase)) AddCap(dash_.phase, 0, RightEnd);
    // A join that closes the figure needs the phase in which the first piece was made.
    const int startPhase = dash_.phase;

    int i = walkStart;
    do {
        const WideArc& arc = arcs[i];
        const int next = (i + 1) % count;
        Piece last;
        // An arc of no extent would leave DashArc without a piece, so it goes in whole and can
        // still carry caps or a join.
        if (dashed_ && arc.angle2 != 0) {
            last = DashArc(arc, end(i).selfJoin);
        } else {
            // One piece for the whole arc; an on-off line in a gap draws it as a dash.
            last.phase = dashed_ && !Drawn(dash_.phase) ? 0 : dash_.phase;
            ArcPiece& piece = AddPiece(last.phase, arc);
            piece.selfJoin = end(i).selfJoin;
            last.index = static_cast<int>(Phase(last.phase).arcs.size()) - 1;
            last.atEnd = true;
        }
        // There is no piece when the whole arc fell into a gap that is not drawn.
        ArcPiece* piece = last.index >= 0
                              ? &Phase(last.phase).arcs[static_cast<std::size_t>(last.index)]
                              : nullptr;
        const bool meets = joinsNext(i);
        // A join needs this arc's last piece at its end and the next arc's first piece at
        // its start, both drawn.
        const bool joined = meets && piece && last.atEnd && Drawn(dash_.phase);
        // A joined piece holds back its group, so that it reaches the drawable together with its
        // join and the pieces after it.
        if (piece) piece->render = !joined;
        if (joined) {
            const bool wraps = next == walkStart;
            int joinPhase = dash_.phase;
            // A join between a dash and a gap goes to phase 0, which is drawn last, when the faces
            // of both pieces are known.
            if (doubleDash_) {
                if (wraps) joinPhase = startPhase;
                if (joinPhase != last.phase) joinPhase = 0;
            }
            // Unless the figure closes here, the next piece is the one about to be added, so its
            // index is the present size of that list.
            const int nextPhase = wraps ? startPhase : dash_.phase;
            const int nextIndex = wraps ? 0 : static_cast<int>(Phase(nextPhase).arcs.size());
            Phase(joinPhase).joins.push_back(
                {last.index, nextIndex, last.phase, nextPhase, LeftEnd, RightEnd});
            // Raises the piece's limit past the join just added.
            piece->join = static_cast<int>(Phase(last.phase).joins.size());
        } else {
            // The chain ends here or the next arc's start is not drawn, so the end gets a cap; a
            // closed ellipse has no end to cap.
            if (piece && last.atEnd && !piece->selfJoin) {
                AddCap(last.phase, last.index, LeftEnd);
                piece->cap = static_cast<int>(Phase(last.phase).caps.size());
            }
            if (!meets) dash_ = startValues;
            // The next arc's first piece starts free and gets its cap now, so that AddPiece or
            // finishPiece counts it. When the walk is over at a break, that cap was already added
            // before the loop.
            if (Drawn(dash_.phase) && !(next == walkStart && !meets)) {
                const int nextIndex =
                    next == walkStart ? 0 : static_cast<int>(Phase(dash_.phase).arcs.size());
                AddCap(dash_.phase, nextIndex, RightEnd);
            }
        }
        i = next;
    } while (i != walkStart);

    for (ArcPhase& phase : lists_.phases) {
        if (phase.arcs.empty()) continue;
        ArcPiece& last = phase.arcs.back();
        // In a closed figure even the last piece may be joined and hold its group back. Marking it
        // to render, with the full counts as its limits, lets everything left over go out.
        last.render = true;
        last.join = static_cast<int>(phase.joins.size());
        last.cap = static_cast<int>(phase.caps.size());
    }
}

// ---------------------------------------------------------------- drawing the pieces

/// Fills the box of the drawable with the GC's background.
void ClearToBackground(DrawableHeader& drawable, GcRecord& gc, const xRectangle& box) {
    // Rectangles are filled in the foreground colour, so the background takes its place for this
    // call and the scope puts the old one back.
    const ForegroundScope colour(drawable, gc, gc.background);
    if (gc.ops && gc.ops->PolyFillRectangle) gc.ops->PolyFillRectangle(drawable, gc, 1, &box);
}

// The drawable's whole area in its own coordinates, where the top left corner is 0, 0 wherever the
// drawable lies.
xRectangle WholeOf(const DrawableHeader& drawable) {
    return {0, 0, drawable.width, drawable.height};
}

/// Functions for which drawing a pixel twice gives what drawing it once gives.
bool DrawsTwiceSafely(int function) {
    // The result of these four does not depend on the pixel already there. GXxor, by contrast,
    // would undo itself where a stroke and its join overlap.
    return function == GXclear || function == GXcopy || function == GXcopyInverted ||
           function == GXset;
}

/// Where the pieces are drawn: the drawable itself, or a one-bit pixmap over the arcs'
/// box that is pushed through the GC after each group.
class ArcTarget {
public:
    ArcTarget(DrawableHeader& drawable, GcRecord& gc) : drawable_(drawable), gc_(gc) {}
    ~ArcTarget();
    ArcTarget(const ArcTarget&) = delete;
    ArcTarget& operator=(const ArcTarget&) = delete;

    /// False when nothing is to be drawn: the box misses the drawable or the pixmap could
    /// not be had (then BadAlloc is noted). The arcs are moved into the pixmap's frame.
    bool Prepare(ArcList<WideArc>& arcs);
    DrawableHeader& drawable() { return pixmap_ ? *pixmap_ : drawable_; }
    GcRecord& gc() { return scratch_ ? *scratch_ : gc_; }
    /// Notes that the group draws at this arc (in the pixmap's frame): its box, widened
    /// for the caps and joins at its ends, is what the group's push reads.
    void Touch(const WideArc& arc);
    /// After a group: the pixmap pushed onto the drawable and cleared.
    void Push();

private:
    /// The group's box copied out of the pixmap, so that a push reads that box only and
    /// not the whole request's; none when it cannot be had.
    PixmapRecord* CopyOut(const xRectangle& box);

    DrawableHeader& drawable_;
    GcRecord& gc_;
    // The scratch GC and the pixmap stay null when the pieces are drawn directly; drawable(),
    // gc(), Touch and Push go by that.
    GcRecord* scratch_ = nullptr;
    PixmapRecord* pixmap_ = nullptr;
    // Where the pixmap's top left pixel lands when it is pushed.
    int originX_ = 0;
    int originY_ = 0;
    // A miter tip lies within about 5.2 line widths of the faces that it joins (sharper
    // joins are beveled); round and projecting caps stay within one.
    std::int64_t margin_ = 0;
    // An inverted box stands for a group that has touched nothing; the first Touch replaces all
    // four sides.
    std::int64_t left_ = INT64_MAX;
    std::int64_t top_ = INT64_MAX;
    std::int64_t right_ = INT64_MIN;
    std::int64_t bottom_ = INT64_MIN;
};

ArcTarget::~ArcTarget() {
    // Also reached when Prepare gave up halfway or PolyArcWide returned early, so each resource is
    // given back here and nowhere else.
    if (pixmap_ && pixmap_->screen && pixmap_->screen->procs.FreePixmap) {
        pixmap_->screen->procs.FreePixmap(pixmap_);
    }
    ReleaseScratchGc(scratch_);
}

bool ArcTarget::Prepare(ArcList<WideArc>& arcs) {
    if (DrawsTwiceSafely(gc_.function)) return true;
    std::int64_t left = INT16_MAX;
    std::int64_t top = INT16_MAX;
    std::int64_t right = INT16_MIN;
    std::int64_t bottom = INT16_MIN;
    for (const WideArc& arc : arcs) {
        left = std::min<std::int64_t>(left, arc.x);
        top = std::min<std::int64_t>(top, arc.y);
        right = std::max<std::int64_t>(right, std::int64_t{arc.x} + arc.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{arc.y} + arc.height);
    }
    // Half the line width rounded up, so a width of 5 widens the box by 3 on each side.
    const std::int64_t halfWidth = (gc_.lineWidth + 1) / 2;
    left -= halfWidth;
    top -= halfWidth;
    right += halfWidth;
    bottom += halfWidth;
    // The box is cut to the drawable, which bounds the pixmap whatever the request asks for. An
    // arc at x -20, 100 wide, with a line width of 4 spans -22 to 82, and on a wide enough
    // drawable gives x 0 and width 82.
    const std::int64_t x = std::max<std::int64_t>(left, 0);
    const std::int64_t y = std::max<std::int64_t>(top, 0);
    const std::int64_t width = std::min<std::int64_t>(right, drawable_.width) - x;
    const std::int64_t height = std::min<std::int64_t>(bottom, drawable_.height) - y;
    if (width <= 0 || height <= 0) return false;
    for (WideArc& arc : arcs) {
        arc.x -= static_cast<int>(x);
        arc.y -= static_cast<int>(y);
    }
    // The arcs' positions count from the drawable's corner. A GC that translates expects the
    // drawable's own position on top, which the pixmap's drawing must not contain.
    originX_ = static_cast<int>(x) + (gc_.style.translate ? drawable_.x : 0);
    originY_ = static_cast<int>(y) + (gc_.style.translate ? drawable_.y : 0);
    ScreenRecord* screen = drawable_.screen;
    // Depth 1, to match the pixmap.
    scratch_ = screen ? BorrowScratchGc(1, *screen) : nullptr;
    if (scratch_ && screen->procs.CreatePixmap) {
        pixmap_ = screen->procs.CreatePixmap(*screen, static_cast<int>(width),
                                             static_cast<int>(height), 1);
    }
    if (!pixmap_) {
        NoteDrawingAllocFailure();
        return false;
    }
    // The values stand in the order of the bits in the mask below. Foreground 1 marks a pixel and
    // background 0 clears it; the line style is left alone because the dashes are already cut into
    // pieces.
    const std::array<std::uintptr_t, 6> values{
        GXcopy, 1, 0, gc_.lineWidth, gc_.style.capStyle, gc_.style.joinStyle};
    ChangeGcAttributes(*scratch_,
                       GcFunctionBit | GcForegroundBit | GcBackgroundBit | GcLineWidthBit |
                           GcCapStyleBit | GcJoinStyleBit,
                       values);
    PrepareGcForDrawable(*pixmap_, *scratch_);
    // A new pixmap's contents are undefined, and stray bits would be pushed with the first group.
    ClearToBackground(*pixmap_, *scratch_, WholeOf(*pixmap_));
    // Six widths and two pixels cover the miter tip: a width of 10 gives 62 where the tip needs
    // about 52. A width of 0 counts as 1.
    margin_ = 6 * std::max<std::int64_t>(gc_.lineWidth, 1) + 2;
    return true;
}

void ArcTarget::Touch(const WideArc& arc) {
    if (!pixmap_) return;
    left_ = std::min(left_, arc.x - margin_);
    top_ = std::min(top_, arc.y - margin_);
    right_ = std::max(right_, std::int64_t{arc.x} + arc.width + margin_);
    bottom_ = std::max(bottom_, std::int64_t{arc.y} + arc.height + margin_);
}

PixmapRecord* ArcTarget::CopyOut(const xRectangle& box) {
    ScreenRecord* screen = drawable_.screen;
    // A null answer is no failure for the caller: Push then sends the whole pixmap, which is
    // slower but gives the same pixels.
    if (!screen || !screen->procs.CreatePixmap || !screen->procs.FreePixmap) return nullptr;
    PixmapRecord* part = screen->procs.CreatePixmap(*screen, box.width, box.height, 1);
    if (!part) return nullptr;
    // The scratch GC is validated for the part during the copy and for the pixmap again
    // afterwards, since the next strokes, caps and joins draw into the pixmap with it.
    PrepareGcForDrawable(*part, *scratch_);
    if (!scratch_->ops || !scratch_->ops->CopyArea) {
        screen->procs.FreePixmap(part);
        part = nullptr;
    } else if (Region* lost = scratch_->ops->CopyArea(*pixmap_, *part, *scratch_, box.x, box.y,
                                                      box.width, box.height, 0, 0)) {
        // The region that the copy hands back is not needed and belongs to this function.
        DestroyRegion(lost);
    }
    PrepareGcForDrawable(*pixmap_, *scratch_);
    return part;
}

void ArcTarget::Push() {
    if (!pixmap_) return;
    // The margins may reach outside the pixmap, and only what lies within can be read.
    const std::int64_t x1 = std::max<std::int64_t>(left_, 0);
    const std::int64_t y1 = std::max<std::int64_t>(top_, 0);
    const std::int64_t x2 = std::min<std::int64_t>(right_, pixmap_->width);
    const std::int64_t y2 = std::min<std::int64_t>(bottom_, pixmap_->height);
    // Reset before the early return below, so that the next group starts from an empty box either
    // way.
    left_ = top_ = INT64_MAX;
    right_ = bottom_ = INT64_MIN;
    if (x1 >= x2 || y1 >= y2) return;  // the group drew nothing
    const xRectangle box{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                         static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
    const bool whole = box.width == pixmap_->width && box.height == pixmap_->height;
    // A box that covers the whole pixmap needs no copy.
    PixmapRecord* part = whole ? nullptr : CopyOut(box);
    // The GC's serial number tells which state of the drawable it was validated for; a colour or
    // drawable changed since then needs a new validation before the push.
    if (gc_.serialNumber != drawable_.serialNumber) PrepareGcForDrawable(drawable_, gc_);
    if (gc_.ops && gc_.ops->FillThroughBitmap) {
        PixmapRecord& pushed = part ? *part : *pixmap_;
        // The set bits become pixels in one operation, so strokes and joins that overlap within a
        // group change a pixel once. A part is smaller than the pixmap, so its box is added to the
        // origin: origin 30 and box 12 put it at 42.
        gc_.ops->FillThroughBitmap(gc_, pushed, drawable_, pushed.width, pushed.height,
                                   originX_ + (part ? box.x : 0), originY_ + (part ? box.y : 0));
    }
    if (part) drawable_.screen->procs.FreePixmap(part);
    // Bits left standing would be pushed again with a later group whose box covers them.
    ClearToBackground(*pixmap_, *scratch_, part ? box : WholeOf(*pixmap_));
}

// Draws one phase in groups: strokes until a piece says render, then the caps and joins up to that
// piece's limits, then the push. The two cursors only move forward through the phase's lists, so
// no entry is drawn twice.
void DrawPhase(ArcTarget& target, ArcLists& lists, int phaseIndex) {
    ArcPhase& phase = lists.phases[phaseIndex];
    DrawableHeader& drawable = target.drawable();
    GcRecord& gc = target.gc();
    std::size_t cap = 0;
    std::size_t join = 0;
    const auto pieceAt = [&](int inPhase, int index) -> ArcPiece* {
        ArcList<ArcPiece>& arcs = lists.phases[inPhase & 1].arcs;
        // Caps and joins are noted ahead of their pieces, so an index may name a piece that was
        // never made; it is then passed over.
        return index >= 0 && static_cast<std::size_t>(index) < arcs.size()
                   ? &arcs[static_cast<std::size_t>(index)]
                   : nullptr;
    };
    for (ArcPiece& piece : phase.arcs) {
        target.Touch(piece.arc);
        // This also fills in the piece's two faces, which the caps and joins below read.
        DrawArcSegment(drawable, gc, piece.arc, &piece.bounds[RightEnd], &piece.bounds[LeftEnd]);
        // Not the end of a group: its strokes wait for the pieces they are joined to.
        if (!piece.render) continue;
        // The strokes of the group must be out before the push reads the pixmap.
        FlushFinalSpans(drawable, gc);
        const auto capLimit = static_cast<std::size_t>(std::max(piece.cap, 0));
        if (piece.selfJoin && cap < capLimit) ++cap;  // a closed ellipse has no ends
        for (; cap < capLimit && cap < phase.caps.size(); ++cap) {
            const ArcCapEntry& entry = phase.caps[cap];
            if (const ArcPiece* capped = pieceAt(phaseIndex, entry.arcIndex)) {
                target.Touch(capped->arc);
                DrawArcCap(drawable, gc, capped->bounds[entry.end], capped->arc.x, capped->arc.y,
                           capped->arc.width / 2.0, capped->arc.height / 2.0);
            }
        }
        const auto joinLimit = static_cast<std::size_t>(std::max(piece.join, 0));
        for (; join < joinLimit && join < phase.joins.size(); ++join) {
            const ArcJoinEntry& entry = phase.joins[join];
            const ArcPiece* a = pieceAt(entry.phase0, entry.arcIndex0);
            const ArcPiece* b = pieceAt(entry.phase1, entry.arcIndex1);
            if (!a || !b) continue;
            // A join lies at the end of either arc, and one of the two may belong to an earlier
            // group or to the other phase, so both widen the box.
            target.Touch(a->arc);
            target.Touch(b->arc);
            DrawArcJoin(drawable, gc, a->bounds[entry.end0], b->bounds[entry.end1], a->arc.x,
                        a->arc.y, a->arc.width / 2.0, a->arc.height / 2.0, b->arc.x, b->arc.y,
                        b->arc.width / 2.0, b->arc.height / 2.0);
        }
        target.Push();
    }
}

}  // namespace

double DegreeArcTan2(double dy, double dx) {
    // Axes and diagonals get exact answers, so that faces at those angles give exact turns. The
    // upper diagonals read 315 and 225 rather than -45 and -135, and the origin itself gives 0;
    // callers must be ready for differences of more than a turn.
    if (dy == 0) return dx >= 0 ? 0.0 : 180.0;
    if (dx == 0) return dy > 0 ? 90.0 : -90.0;
    if (std::abs(dy) == std::abs(dx)) {
        if (dy > 0) return dx > 0 ? 45.0 : 135.0;
        return dx > 0 ? 315.0 : 225.0;
    }
    return std::atan2(dy, dx) * DegreesPerRadian;
}

DashMap ComputeDashMap(const WideArc& arc) {
    DashMap map{};
    const double w = arc.width / 2.0;
    const double h = arc.height / 2.0;
    double x = w * DegreeCos(0);
    double y = h * DegreeSin(0);
    // Entry i is the length from 0 to i degrees, summed over chords of one degree, with entry 0
    // left at 0. One quadrant is enough, since the others mirror it. For a circle of radius 100
    // entry 90 is about 157.
    for (int i = 1; i <= 90; ++i) {
        const double nx = w * DegreeCos(i);
        const double ny = h * DegreeSin(i);
        map.map[i] = map.map[i - 1] + std::hypot(nx - x, ny - y);
        x = nx;
        y = ny;
    }
    return map;
}

double AngleToLength(int angle, const DashMap& map) {
    const double side = map.map[90];
    double total = 0;
    bool oddSide = false;
    // Whole quadrants by division: angles stay within a few turns, but need not.
    const int turns = angle >= 0 ? angle / Quadrant : -((-angle + Quadrant - 1) / Quadrant);
    angle -= turns * Quadrant;
    total += turns * side;
    oddSide = (turns & 1) != 0;
    // In odd quadrants the ellipse runs through the table in reverse. For 7200 the remainder 1440
    // becomes 4320, which is 67.5 degrees, and the length found is taken from the quadrant's.
    if (oddSide) angle = Quadrant - angle;
    // A mirrored remainder of 0 gives the full 5760; entry 89 with an excess of 64 then answers
    // entry 90 without reading past the table.
    const int i = std::min(angle / DashMapStep, 89);
    const int excess = angle - i * DashMapStep;
    double length = map.map[i];
    if (excess > 0) length += (map.map[i + 1] - map.map[i]) * excess / DashMapStep;
    return total + (oddSide ? side - length : length);
}

int LengthToAngle(double length, const DashMap& map) {
    const double side = map.map[90];
    // An arc without length never uses up a dash. Two turns is as far as the ends passed in by
    // AngleFromPath reach, so the dash runs to the arc's end.
    if (!(side > 0)) return length >= 0 ? 2 * FullCircle : -2 * FullCircle;
    const double turns = std::floor(length / side);
    // Eight quadrants make two turns. The cap also keeps the conversion to int below within range.
    if (std::abs(turns) > 8) return turns > 0 ? 2 * FullCircle : -2 * FullCircle;
    length -= turns * side;
    const int quadrants = static_cast<int>(turns);
    const bool oddSide = (quadrants & 1) != 0;
    int angle = quadrants * Quadrant;
    if (oddSide) length = side - length;
    int lo = 0;
    int hi = 90;
    // Halves the table until the length lies between two neighbouring entries. lo ends at 89 at
    // most, so lo + 1 is still an entry.
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (length > map.map[mid]) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const double step = map.map[lo + 1] - map.map[lo];
    // Interpolates between the two entries and drops the fraction. A step of 0 would divide by
    // zero, so the lower entry stands.
    const int excess =
        lo * DashMapStep +
        (step > 0 ? static_cast<int>((length - map.map[lo]) / step * DashMapStep) : 0);
    return angle + (oddSide ? Quadrant - excess : excess);
}

bool ComputeArcLists(const WideArc* arcs, int count, const GcRecord& gc, ArcLists& lists) {
    if (count <= 0) return true;
    try {
        ArcListBuilder(gc, lists).Build(arcs, count);
    } catch (const std::bad_alloc&) {
        // A half-built list could hold caps and joins without their pieces, so the caller gets
        // empty lists instead.
        lists = ArcLists{};
        return false;
    }
    return true;
}

// Draws an arc whose box has no width or no height: a straight bar over the stretch that the arc
// sweeps, with the faces at its two ends.
void DrawFlatArc(DrawableHeader& drawable, GcRecord& gc, const WideArc& arc, int lineWidth,
                 ArcFace* left, ArcFace* right) {
    const double l = lineWidth / 2.0;
    const double w = arc.width / 2.0;
    const double h = arc.height / 2.0;
    const int extent = ClampExtent(arc.angle2);
    const double startAngle = -(arc.angle1 / 64.0);
    const double endAngle = -((arc.angle1 + extent) / 64.0);
    // Inverted at first; each stop of the walk widens the range.
    double xmin = w;
    double xmax = -w;
    double ymin = h;
    double ymax = -h;
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    // From the start to the end through every quadrant boundary between: the extremes of
    // a flat ellipse lie there. At most five stops for a whole turn.
    double a = startAngle;
    for (int stop = 0; stop < 8; ++stop) {
        const double x = w * DegreeCos(a);
        const double y = h * DegreeSin(a);
        // Exact comparison works because a is set to startAngle and endAngle themselves.
        if (a == startAngle) {
            x0 = x;
            y0 = y;
        }
        if (a == endAngle) {
            x1 = x;
            y1 = y;
        }
        xmax = std::max(xmax, x);
        xmin = std::min(xmin, x);
        ymax = std::max(ymax, y);
        ymin = std::min(ymin, y);
        if (a == endAngle) break;
        // The angles here are negated, so a negative extent walks upwards and a positive one
        // downwards. From 0 through 180 degrees the stops are 0, -90 and -180.
        if (extent < 0) {
            a = std::floor(a / 90) == std::floor(endAngle / 90) ? endAngle
                                                                : 90 * (std::floor(a / 90) + 1);
        } else {
            a = std::ceil(a / 90) == std::ceil(endAngle / 90) ? endAngle
                                                              : 90 * (std::ceil(a / 90) - 1);
        }
    }
    double lx = l;
    double ly = l;
    // One of the two differences is 0 on a flat arc, so the sum gives the direction of travel; it
    // decides which side of the line is clockwise.
    if ((x1 - x0) + (y1 - y0) < 0) lx = ly = -l;
    // The half width lies across the line: along x for a vertical arc, along y for a horizontal
    // one.
    if (h != 0) {
        ly = 0;
        lx = -lx;
    } else {
        lx = 0;
    }
    // Only the faces asked for: a thin flat arc is drawn without any.
    if (right) {
        right->center = {x0, y0};
        right->clock = {x0 - lx, y0 - ly};
        right->counterClock = {x0 + lx, y0 + ly};
    }
    if (left) {
        left->center = {x1, y1};
        left->clock = {x1 + lx, y1 + ly};
        left->counterClock = {x1 - lx, y1 - ly};
    }
    // The axis without extent gets the line width. An arc 20 wide at (0, 7) with a line width of 4
    // that sweeps its whole box becomes 20 by 4 pixels at (0, 5).
    if (ymin != ymax) {
        xmin = -l;
        xmax = l;
    } else {
        ymin = -l;
        ymax = l;
    }
    // A sweep of no length has no bar, but its faces are set above, so caps can still be drawn on
    // them.
    if (xmax == xmin || ymax == ymin || !gc.ops || !gc.ops->PolyFillRectangle) return;
    // Both edges round up, so bars that share an edge do not share a pixel.
    const std::int64_t minx = std::int64_t{CeilingInt(xmin + w)} + arc.x;
    const std::int64_t maxx = std::int64_t{CeilingInt(xmax + w)} + arc.x;
    const std::int64_t miny = std::int64_t{CeilingInt(ymin + h)} + arc.y;
    const std::int64_t maxy = std::int64_t{CeilingInt(ymax + h)} + arc.y;
    // Cut to what 16-bit rectangles can say; nothing beyond them is ever shown.
    const std::int64_t x = std::max<std::int64_t>(minx, INT16_MIN);
    const std::int64_t y = std::max<std::int64_t>(miny, INT16_MIN);
    const std::int64_t width = std::min<std::int64_t>(maxx, INT16_MAX + std::int64_t{1}) - x;
    const std::int64_t height = std::min<std::int64_t>(maxy, INT16_MAX + std::int64_t{1}) - y;
    if (width <= 0 || height <= 0 || x > INT16_MAX || y > INT16_MAX) return;
    const xRectangle rect{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(std::min<std::int64_t>(width, UINT16_MAX)),
                          static_cast<std::uint16_t>(std::min<std::int64_t>(height, UINT16_MAX))};
    gc.ops->PolyFillRectangle(drawable, gc, 1, &rect);
}

void DrawArcSegment(DrawableHeader& drawable, GcRecord& gc, const WideArc& request, ArcFace* right,
                    ArcFace* left) {
    const int lineWidth = gc.lineWidth ? gc.lineWidth : 1;
    // Goes to DrawFlatArc before any translation, because its rectangle is filled by the GC's own
    // PolyFillRectangle. The order of the two faces differs between the functions.
    if (request.width == 0 || request.height == 0) {
        DrawFlatArc(drawable, gc, request, lineWidth, left, right);
        return;
    }
    WideArc arc = request;
    if (gc.style.translate) {
        arc.x += drawable.x;
        arc.y += drawable.y;
    }
    const int extent = ClampExtent(arc.angle2);
    int start = arc.angle1 + extent;
    int end = arc.angle1;
    // DrawWideArc is given the sweep counterclockwise, so a clockwise arc is taken from its end to
    // its start and its faces change places: 5760 with extent -5760 becomes 0 to 5760.
    if (extent < 0) {
        std::swap(right, left);
    } else {
        start = arc.angle1;
        end = arc.angle1 + extent;
    }
    start = NormaliseStart(start);
    // Unlike the start, the end may be a full circle: 28800 becomes 5760, but 46080 stays at 23040
    // and does not collapse to 0.
    if (end < 0) {
        end = FullCircle - ((-end) % FullCircle);
    } else if (end > FullCircle) {
        end = ((end - 1) % FullCircle) + 1;
    }
    // A whole turn that starts elsewhere than at 0 has both ends on the same angle, and would
    // otherwise look like an arc of no extent.
    if (start == end && extent != 0) {
        start = 0;
        end = FullCircle;
    }
    DrawWideArc(arc, lineWidth, start, end, right, left, DrawableSpanArea(drawable, gc));
}

// Entry for arcs with a line width, and for zero-width solid arcs, which need no faces, caps or
// joins.
void PolyArcWide(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* requestArcs) {
    if (count <= 0) return;
    if (gc.lineWidth == 0 && gc.style.lineStyle == LineSolid) {
        // The large arcs of a thin line: one-pixel strokes, drawn together.
        for (int i = 0; i < count; ++i) {
            DrawArcSegment(drawable, gc, ToWideArc(requestArcs[i]), nullptr, nullptr);
        }
        FlushFinalSpans(drawable, gc);
        return;
    }
    int first = 0;
    if (gc.style.lineStyle == LineSolid) {
        // Whole ellipses at the head of the request have no ends, so they are filled at once
        // without pieces. The loop stops at the first other arc to keep the order of drawing.
        for (; first < count; ++first) {
            const xArc& arc = requestArcs[first];
            if (!arc.width || !arc.height ||
                (arc.angle2 < FullCircle && arc.angle2 > -FullCircle)) {
                break;
            }
            FillWideEllipse(drawable, gc, arc);
        }
        if (first == count) return;
    }
    // A copy of its own, since Prepare moves the arcs into the pixmap's frame.
    ArcList<WideArc> arcs;
    try {
        arcs.reserve(static_cast<std::size_t>(count - first));
        for (int i = first; i < count; ++i) arcs.push_back(ToWideArc(requestArcs[i]));
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    ArcTarget target(drawable, gc);
    if (!target.Prepare(arcs)) return;
    const std::uint32_t foreground = gc.foreground;
    // Tiles and opaque stipples do not take their colours from the foreground alone, so the gaps
    // keep it unchanged.
    const std::uint32_t background =
        gc.style.fillStyle == FillTiled || gc.style.fillStyle == FillOpaqueStippled ? foreground
                                                                                    : gc.background;
    ArcLists lists;
    if (!ComputeArcLists(arcs.data(), static_cast<int>(arcs.size()), gc, lists)) {
        NoteDrawingAllocFailure();
        return;
    }
    if (gc.style.lineStyle == LineDoubleDash) {
        // The scope ends before phase 0 is drawn, which puts the dashes' own colour back. With a
        // pixmap it still acts, because the push goes through this GC.
        const ForegroundScope colour(drawable, gc, background);
        DrawPhase(target, lists, 1);
    }
    // Last, so that dashes lie over the gaps' ends and mixed joins find the faces of both phases.
    DrawPhase(target, lists, 0);
}
