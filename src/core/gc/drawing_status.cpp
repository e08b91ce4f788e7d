// Kept apart from the drawing requests: the drawing procedures of the layers below note
// their failures and read the batching flag here without bringing the request handlers
// along.
#include "core/drawing.h"

bool continueSpanBatch = false;

namespace {

bool drawingAllocFailed = false;

}  // namespace

void NoteDrawingAllocFailure() {
    drawingAllocFailed = true;
}

bool TakeDrawingAllocFailure() {
    const bool failed = drawingAllocFailed;
    drawingAllocFailed = false;
    return failed;
}
