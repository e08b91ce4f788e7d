#pragma once
// Rectangle outlines: bands filled as rectangles for wide mitered solid lines, else four
// segments through the GC's PolySegment.

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

/// The PolyRectangle slot of every GC.
void PolyRectangleOutlines(DrawableHeader& drawable, GcRecord& gc, int count,
                           const xRectangle* rectangles);
