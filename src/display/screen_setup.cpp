/*
 * Gives the screen its window, font and colormap procedures and its ids, then runs the generic
 * set-up on the visual and depth records kept in the shared display state. Records and ids must
 * both stand before GdiFinishScreenInit, which passes the root visual's id on. GdiCloseScreen ends
 * the screen by releasing its pixmap and private block, while the local window manager's child
 * window lives apart from the screen record.
 */
#include "base/heap.h"
#include "base/settings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "display/area_copy.h"
#include "display/colormap_palette.h"
#include "display/colormap_slots.h"
#include "display/drawable_dc.h"
#include "display/host/shell.h"
#include "display/screen_peers.h"
#include "display/screen_setup.h"
#include "display/screen_state.h"
#include "portable/screen_init.h"

void FillDisplayScreenSlots(ScreenRecord& screen) {
    ScreenProcedures& procs = screen.procs;
    procs.BlankScreen = nullptr;  // the screen cannot blank itself
    procs.PrepareSourceArea = nullptr;
    procs.WindowCreated = GdiWindowCreated;
    procs.WindowDestroyed = GdiWindowDestroyed;
    procs.WindowMoved = GdiWindowMovedNoop;
    procs.WindowAttributesChanged = GdiWindowAttributesChangedNoop;
    procs.WindowRealized = GdiWindowRealizedNoop;
    procs.WindowUnrealized = GdiWindowUnrealizedNoop;
    procs.PrepareFont = GdiPrepareFontNoop;
    procs.UnprepareFont = GdiUnprepareFontNoop;
    procs.InitColormap = GdiInitColormap;
    procs.FreeColormap = GdiFreeColormap;
    procs.InstallColormap = GdiInstallColormap;
    procs.UninstallColormap = GdiUninstallColormap;
    procs.ListInstalledColormaps = GdiListInstalledColormaps;
    procs.StoreColors = GdiStoreColors;
    procs.RoundColor = GdiRoundColor;
}

void AssignScreenIds(ScreenRecord& screen) {
    // The id goes into both the visual record and the id list, which have to agree.
    displayVisual.id = NewServerId(0);
    displayVisualIds[0] = displayVisual.id;
    screen.defaultColormap = NewServerId(0);
    screen.whitePixel = 0;
    screen.blackPixel = 0;
}

bool GdiFinishScreenInit(ScreenRecord& screen, void* bits, int width, int height, int dpiX,
                         int dpiY, int lineWidth) {
    const ScreenGeometry geometry{width, height, dpiX, dpiY, lineWidth};
    // At depth 1 the count is 1, so the cleared second record stays out of the span.
    const std::span<const DepthRecord> depths(displayDepths.data(),
                                              static_cast<std::size_t>(displayDepthCount));
    const std::span<const VisualRecord> visuals(&displayVisual, 1);
    const VisualRecord& root = ChooseRootVisual(visuals);
    if (!GenericScreenInit(screen, bits, geometry, ScreenRootDepth(), depths, root.id, visuals,
                           nullptr)) {
        return false;
    }
    // The generic set-up puts in a Close of its own, so an earlier assignment would be lost.
    screen.procs.Close = GdiCloseScreen;
    if (!cfgLocalWindowManager) InitBackingStore(screen, displayBackingStoreProcedures);
    return true;
}

bool GdiCloseScreen(int index, ScreenRecord& screen) {
    // The generic set-up's screen pixmap goes with the screen; this slot replaced its Close.
    DestroyScreenPixmap(index, screen);
    FreeMemory(screen.screenPrivate);
    // Cleared so that the record keeps no pointer to the freed block.
    screen.screenPrivate = nullptr;
    return true;
}

bool GdiPrepareFontNoop(ScreenRecord&, FontRecord*) {
    return true;
}

bool GdiUnprepareFontNoop(ScreenRecord&, FontRecord*) {
    return true;
}

void MakeLwmChildWindow() {
    if (!cfgLocalWindowManager) return;
    // The window of the generation before is destroyed first, or it would leak. Should creation
    // fail, the handle is null and the next call skips this step.
    if (lwmChildWindow) DestroyWindow(lwmChildWindow);
    lwmChildWindow = CreateWindowExA(0, "XLWMChildWClass", "X Child", WS_CHILD, 0, 0, 0, 0,
                                     mainWindow, nullptr, displayInstance, nullptr);
}

void EmptyBlockHandler(void*, WaitTime**, SocketMask*) {}
void EmptyWakeupHandler(void*, int, SocketMask*) {}
