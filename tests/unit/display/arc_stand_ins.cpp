// The few core calls of the machine-independent arc code that the drawing tests do not make
// real: the scratch GC and the span cache's resource are never had.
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
