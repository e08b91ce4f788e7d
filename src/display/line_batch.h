#pragma once
// The two line batches: two-point lines gathered by pen and drawn as one poly-polyline
// each, so that thin lines, spans and fills cost one GDI call per thousand pieces. Every
// drawing procedure that adds to them flushes them before it returns.

#include <X11/Xwindows.h>

/// Adds the line from (x1, y1) to (x2, y2), whose last point GDI leaves unlit.
void AddLineToBatch(HDC hdc, HPEN pen, int rop, int x1, int y1, int x2, int y2);
/// Lights exactly the pixel (x, y).
void AddPointToBatch(HDC hdc, HPEN pen, int rop, int x, int y);
/// Draws and empties both batches.
void FlushLineBatches();

/// Held by every procedure that adds lines, after the DC and pens that they use, so that
/// the lines are drawn before those are given back.
class LineBatchScope {
public:
    LineBatchScope() = default;
    ~LineBatchScope() { FlushLineBatches(); }
    LineBatchScope(const LineBatchScope&) = delete;
    LineBatchScope& operator=(const LineBatchScope&) = delete;
};
