#pragma once
// Filled arcs: an ellipse is stepped a row at a time from its top and bottom toward its
// middle, each span mirrored into both halves; a pie or chord slice clips those spans
// against two straight edges that are stepped along with them.

#include <cstdint>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The stepping of an ellipse's rows in integers. The error term of the curve
/// (x / (w/2))^2 + (y / (h/2))^2 = 1, scaled by 8 w^2 h^2, and its differences grow with
/// the square of the size, so they are 64 bits wide.
struct FilledArcRecord {
    std::int32_t xorg = 0;  // the centre column used for mirroring
    std::int32_t yorg = 0;  // the centre row
    std::int32_t y = 0;     // the row counter, counted down to 0
    std::int32_t dx = 0;    // 1 when the width is even
    std::int32_t dy = 0;    // 1 when the height is odd
    std::int64_t e = 0;     // the error term
    std::int64_t ym = 0;    // its change of yk per row
    std::int64_t yk = 0;    // its change per row
    std::int64_t xm = 0;    // its change of xk per column
    std::int64_t xk = 0;    // its change per column
};

/// The same stepping in double precision, for large ellipses that are not circles.
struct FilledArcDoubleRecord {
    std::int32_t xorg = 0;
    std::int32_t yorg = 0;
    std::int32_t y = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    double e = 0;
    double ym = 0;
    double yk = 0;
    double xm = 0;
    double xk = 0;
};

/// A straight edge of a slice, stepped a row at a time with the slope dx / dy as whole
/// columns and a remainder. dx = -1 marks an edge that never moves.
struct ArcSliceEdge {
    std::int64_t x = 0;       // its column on the current row
    std::int64_t stepx = 0;   // whole columns per row
    std::int64_t deltax = 0;  // the extra column step, +1 or -1
    std::int64_t e = 0;       // the error term
    std::int64_t dy = 0;
    std::int64_t dx = 0;
};

struct ArcSliceRecord {
    ArcSliceEdge edge1;
    ArcSliceEdge edge2;
    // The row-counter ranges in which the upper and the lower half produce spans.
    std::int32_t minTopY = 0;
    std::int32_t maxTopY = 0;
    std::int32_t minBotY = 0;
    std::int32_t maxBotY = 0;
    bool edge1Top = false;  // whether each edge clips the upper half
    bool edge2Top = false;
    bool flipTop = false;  // whether the upper or lower half is split into two spans
    bool flipBot = false;
};

/// Arcs that PolyFillArcSpans skips: nothing of them is drawn.
bool IsEmptyFilledArc(const xArc& arc);
/// Whether the integer stepping serves the arc.
bool UsesIntegerArcStepping(const xArc& arc);

/// The PolyFillArc slot for fills other than solid, and the fallback of the solid one.
void PolyFillArcSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs);
void SetupFilledArc(const xArc& arc, FilledArcRecord& record);
void SetupFilledArcDouble(const xArc& arc, FilledArcDoubleRecord& record);
void SetupArcSlice(const xArc& arc, ArcSliceRecord& slice, const GcRecord& gc);
/// The slope from the centre to the angle's point on the ellipse, in whole numbers up to
/// 32768, and as doubles when asked for.
void EllipseAngleToSlope(int angle, int width, int height, std::int64_t& dx, std::int64_t& dy,
                         double* doubleDx, double* doubleDy);
void GetPieSliceEdge(const xArc& arc, int angle, ArcSliceEdge& edge, bool top, bool left);
void GetArcSliceEdge(const xArc& arc, ArcSliceEdge& edge, std::int64_t k, bool top, bool left);
/// Steps an edge one row.
void StepSliceEdge(ArcSliceEdge& edge);

void FillEllipseInt(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
void FillEllipseDouble(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
void FillArcSliceInt(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
void FillArcSliceDouble(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
