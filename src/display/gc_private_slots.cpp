// The display layer's private slots in windows and GCs, reserved once a generation. Kept
// apart from the GC procedures, which run without the core's slot registry.
#include "core/screen.h"
#include "core/server_main.h"
#include "display/gc_validation.h"
#include "display/screen_peers.h"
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
