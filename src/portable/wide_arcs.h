#pragma once
// Wide and dashed arcs: the arcs of a request become pieces (one per arc when solid, one
// per dash when dashed); the piece ends that meet get joins, the others caps. Each piece
// is scan-converted by the wide-arc spans, caps and joins are small polygons with
// fractional vertices. Raster operations for which drawing a pixel twice matters are
// drawn into a one-bit scratch pixmap first and pushed through the GC group by group.

#include <cstdint>
#include <vector>

#include "base/heap.h"
#include "portable/arc_spans.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The PolyArc procedure of GCs whose line width is above 0, and of the large arcs of
/// width-0 GCs.
void PolyArcWide(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs);

/// One piece: an arc, or a dash of one, with what is drawn when it is.
struct ArcPiece {
    WideArc arc;
    bool render = false;    // deliver the accumulated spans after this piece
    int join = 0;           // draw the phase's joins up to this number
    int cap = 0;            // and its caps
    bool selfJoin = false;  // the piece closes a whole ellipse
    ArcFace bounds[2]{};    // the right end (at the start angle), the left end
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

enum ArcEnd : int { RightEnd = 0, LeftEnd = 1 };

struct ArcCapEntry {
    int arcIndex;
    int end;
};
struct ArcJoinEntry {
    int arcIndex0;
    int arcIndex1;
    int phase0;
    int phase1;
    int end0;
    int end1;
};

template <class T>
using ArcList = std::vector<T, HeapAllocator<T>>;

/// The pieces, caps and joins of one phase: phase 0 the dashes drawn in the foreground,
/// phase 1 the gaps of a double-dashed line, drawn in the background.
struct ArcPhase {
    ArcList<ArcPiece> arcs;
    ArcList<ArcCapEntry> caps;
    ArcList<ArcJoinEntry> joins;
};
struct ArcLists {
    ArcPhase phases[2];
};

/// The pieces of the arcs for the GC's line style; false when the heap has no room.
bool ComputeArcLists(const WideArc* arcs, int count, const GcRecord& gc, ArcLists& lists);

/// Draws one piece's spans into the accumulator, computing the faces asked for.
void DrawArcSegment(DrawableHeader& drawable, GcRecord& gc, const WideArc& arc, ArcFace* right,
                    ArcFace* left);
/// An arc of width or height 0: a filled rectangle along the line it degenerates to.
void DrawFlatArc(DrawableHeader& drawable, GcRecord& gc, const WideArc& arc, int lineWidth,
                 ArcFace* left, ArcFace* right);

/// The quarter-arc lengths of an ellipse at every whole degree, for dashing along it.
struct DashMap {
    double map[91];
};
DashMap ComputeDashMap(const WideArc& arc);
double AngleToLength(int angle, const DashMap& map);
int LengthToAngle(double length, const DashMap& map);

double DegreeArcTan2(double dy, double dx);
