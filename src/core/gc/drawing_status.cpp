// Kept apart from the drawing requests: the drawing procedures of the layers below note
// their failures here without bringing the request handlers along.
#include "core/drawing.h"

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
