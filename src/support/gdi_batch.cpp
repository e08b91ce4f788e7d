#include <algorithm>
#include <cstddef>

#include "support/gdi_batch.h"

#include <X11/Xwindows.h>

void ExecuteBlitBatch(std::span<const GdiBatchRecord> records, int& count) {
    const std::size_t queued = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (const GdiBatchRecord& record : records.first(std::min(queued, records.size()))) {
        switch (record.kind) {
        case GdiBatchKind::PatBlt:
            PatBlt(record.destination, record.x, record.y, record.width, record.height,
                   record.rasterOperation);
            break;
        case GdiBatchKind::BitBlt:
            BitBlt(record.destination, record.x, record.y, record.width, record.height,
                   record.source, record.sourceX, record.sourceY, record.rasterOperation);
            break;
        }
    }
    count = 0;
}

void DrawPolyPolylineBatch(HDC deviceContext, std::span<const POINT> points,
                           std::span<const DWORD> counts) {
    std::size_t covered = 0;
    std::size_t polylines = 0;
    for (const DWORD pointCount : counts) {
        if (pointCount > points.size() - covered) break;
        covered += pointCount;
        ++polylines;
    }
    if (polylines == 0) return;
    PolyPolyline(deviceContext, points.data(), counts.data(), static_cast<DWORD>(polylines));
}
