// The window tree and output flushing that the input translation reaches, as far as its
// tests need them: a tree with no windows that save pixels.

#include "core/host/connection.h"
#include "core/window.h"
#include "display/display_peers.h"

std::array<WindowRecord*, MaxScreens> RootWindowTable{};
bool disableBackingStore = true;
bool disableSaveUnders = true;
int screenPixelWidth = 1024;
int screenPixelHeight = 768;
void FlushIfOutputUrgent() {}
// The wait loop's flag, which the translation sets when it queued input.
bool waitInputQueued = false;
// Panning walks the tree for windows that save pixels; the tree here has none.
WalkResult WalkWindowSubtree(WindowRecord&, WindowVisitor, void*) {
    return WalkResult::Ended;
}
WalkAnswer BackingOrSaveUnderVisitor(WindowRecord&, void*) {
    return WalkAnswer::Descend;
}
