// The display layer's private slots in screens, windows and GCs, reserved once a
// generation. Kept apart from the drawing code, which runs without the core's registry.
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "display/area_copy.h"
#include "display/gc_validation.h"
#include "display/screen_state.h"

bool ReserveGdiPrivateSlots(ScreenRecord& screen, int* windowIndexOut, int* gcIndexOut) {
    static int reservedGeneration = -1;
    static int windowIndex = -1;
    if (reservedGeneration != serverGeneration) {
        windowIndex = NewWindowPrivateSlot();
        gcPrivateIndex = NewGcPrivateSlot();
        reservedGeneration = serverGeneration;
    }
    if (windowIndexOut) *windowIndexOut = windowIndex;
    if (gcIndexOut) *gcIndexOut = gcPrivateIndex;
    return SetWindowPrivateSize(screen, windowIndex, 0) != 0 &&
           SetGcPrivateSize(screen, gcPrivateIndex, sizeof(GdiGcPrivate)) != 0;
}

bool RegisterCopyPlaneProcedure(ScreenRecord& screen, CopyPlaneProcedure procedure) {
    static int reservedGeneration = -1;
    static int index = -1;
    // The slot points at a record of the procedure: a slot holds data pointers only.
    static CopyPlaneSlot slot;
    if (reservedGeneration != serverGeneration) {
        index = NewScreenPrivateSlot();
        reservedGeneration = serverGeneration;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= screen.privates.size()) return false;
    slot.procedure = procedure;
    screen.privates[static_cast<std::size_t>(index)] = &slot;
    return true;
}
