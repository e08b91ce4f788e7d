#pragma once
// Solid filled arcs and convex polygons drawn straight into the line batches, one
// one-pixel-high line per row, where they lie wholly inside the clip; the others go to
// the span fills of the machine-independent layer.

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The PolyFillArc slot of solid fills.
void GdiPolyFillArcSolid(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs);
void FillEllipseSolid(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
void FillArcSliceSolid(DrawableHeader& drawable, GcRecord& gc, const xArc& arc);
/// The FillPoly slot of solid fills whose composite clip is one rectangle.
void GdiFillPolySolidOneRect(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                             const xPoint* points);
