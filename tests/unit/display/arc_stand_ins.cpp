// The few core calls of the machine-independent arc and polygon code, for the drawing
XX
// resource are never had, scratch buffers come from the heap and no span batch is held.
#include <span>

#include "base/heap.h"
#include "core/gc.h"
#include "core/resources.h"
#include "portable/screen_init.h"

GcRecord* BorrowScratchGc(int, ScreenRecord&) {
    return nullptr;
}
void ReleaseScratchGc(GcRecord*) {}
ResourceType RegisterResourceType(ResourceDeleteProcedure) {
    return 0;
}
bool AddResource(ResourceId, ResourceType, void*) {
    return false;
}
ResourceId NewServerId(int) {
    return 0;
}
