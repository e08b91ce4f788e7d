#pragma once
// Batched GDI calls: the PatBlt and BitBlt records that the display layer queues, and
// polylines drawn in one call.

#include <cstdint>
#include <span>

#include <X11/Xwindows.h>

enum class GdiBatchKind : std::int32_t {
    PatBlt = 101,
    BitBlt = 102,
};

/// One queued blit. A PatBlt record uses neither the source DC nor the source position.
struct GdiBatchRecord {
    GdiBatchKind kind;
    HDC destination;
    int x;
    int y;
    int width;
    int height;
    HDC source;
    int sourceX;
    int sourceY;
    DWORD rasterOperation;
};

/// Performs the first `count` records in order (never more than the span holds), then
/// sets `count` to 0: the callers rely on the reset.
void ExecuteBlitBatch(std::span<const GdiBatchRecord> records, int& count);

/// Draws the polylines in order with the pen and raster operation selected into the DC:
/// polyline i is the next counts[i] points. Polylines that the points do not cover in
/// full are left out.
void DrawPolyPolylineBatch(HDC deviceContext, std::span<const POINT> points,
                           std::span<const DWORD> counts);
