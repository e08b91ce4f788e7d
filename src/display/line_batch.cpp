// Two batches keyed by pen: a line joins the batch of its pen, takes a free one, or, when
// both hold other pens, both are drawn first.
#include <array>

#include "display/gdi_resources.h"
#include "display/line_batch.h"
#include "support/gdi_batch.h"

namespace {

constexpr std::size_t LinesPerBatch = 1000;

struct LineBatch {
    HDC hdc = nullptr;
    HPEN pen = nullptr;
    int rop = 0;
    bool inUse = false;
    std::size_t lines = 0;
    std::array<POINT, 2 * LinesPerBatch> points{};
    std::array<DWORD, LinesPerBatch> counts{};
};

std::array<LineBatch, 2> batches;

void Flush(LineBatch& batch) {
    if (batch.lines > 0) {
        SetBinaryRopCached(batch.hdc, batch.rop);
        HGDIOBJ previous = SelectCachedPen(batch.hdc, batch.pen);
        DrawPolyPolylineBatch(batch.hdc, std::span(batch.points).first(2 * batch.lines),
                              std::span(batch.counts).first(batch.lines));
        SelectCachedPen(batch.hdc, previous);
    }
    batch.hdc = nullptr;
    batch.pen = nullptr;
    batch.rop = 0;
    batch.inUse = false;
    batch.lines = 0;
}

void Start(LineBatch& batch, HDC hdc, HPEN pen, int rop) {
    batch.hdc = hdc;
    batch.pen = pen;
    batch.rop = rop;
    batch.inUse = true;
}

void Append(LineBatch& batch, int x1, int y1, int x2, int y2) {
    batch.points[2 * batch.lines] = POINT{x1, y1};
    batch.points[2 * batch.lines + 1] = POINT{x2, y2};
    batch.counts[batch.lines] = 2;
    ++batch.lines;
}

}  // namespace

void AddLineToBatch(HDC hdc, HPEN pen, int rop, int x1, int y1, int x2, int y2) {
    for (LineBatch& batch : batches) {
        // Keyed by pen, context and operation: two pens of one colour may differ in the last.
        if (!batch.inUse || batch.pen != pen || batch.hdc != hdc || batch.rop != rop) continue;
        if (batch.lines == LinesPerBatch) {
            // Both, so that lines keep the order in which they came.
            FlushLineBatches();
            Start(batch, hdc, pen, rop);
        }
        Append(batch, x1, y1, x2, y2);
        return;
    }
    for (LineBatch& batch : batches) {
        if (batch.inUse) continue;
        Start(batch, hdc, pen, rop);
        Append(batch, x1, y1, x2, y2);
        return;
    }
    FlushLineBatches();
    Start(batches[0], hdc, pen, rop);
    Append(batches[0], x1, y1, x2, y2);
}

void AddPointToBatch(HDC hdc, HPEN pen, int rop, int x, int y) {
    AddLineToBatch(hdc, pen, rop, x, y, x, y + 1);
}

void FlushLineBatches() {
    for (LineBatch& batch : batches) Flush(batch);
}
