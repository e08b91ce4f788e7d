/*
 * Brings up the display at every server generation and reports when the server is ready.
 * InitScreenOutput registers InitWindowsScreen, which goes through GdiScreenInit to reserve
 * privates, build the visual and fill the slots before the generic set-up runs, and then adds the
 * cursor and the default colormap. A failing step returns false and the steps after it are
 * skipped. Two flags that are never reset keep the one-time work from being repeated in later
 * generations.
 */
#include <optional>
#include <string>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/block_wakeup.h"
#include "core/fonts/fonts.h"
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "display/area_copy.h"
#include "display/colormap_slots.h"
#include "display/host/fonts.h"
#include "display/host/shell.h"
#include "display/screen_peers.h"
#include "display/screen_setup.h"
#include "display/screen_start.h"
#include "display/screen_state.h"
#include "oslayer/trace.h"
#include "portable/screen_init.h"

namespace {

// Used for both axes, whatever resolution the monitor reports.
constexpr int DotsPerInch = 75;
/// Protocol version, revision and release, as the start banner tells them.
constexpr int ProtocolVersion = 11;
constexpr int ProtocolRevision = 0;
constexpr int ReleaseNumber = 1000;
/// The trace setting under which every client's traffic goes to one file.
constexpr int AllClientsTraceScope = 2;

bool firstGenerationDone = false;
bool serverAnnounced = false;

/// The slots whose procedures live in this layer's drawing code.
void FillDrawingScreenSlots(ScreenRecord& screen) {
    ScreenProcedures& procs = screen.procs;
    procs.QueryBestSize = GdiQueryBestSize;
    procs.GetImage = GdiGetImage;
    procs.ReadSpans = GdiReadSpans;
    procs.CopyWindowBits = GdiCopyWindowBits;
    procs.CreatePixmap = GdiCreatePixmap;
    procs.FreePixmap = GdiFreePixmap;
    procs.InitGc = GdiInitGc;
    // Background and border share one procedure, so a change to it affects both.
    procs.PaintBackground = GdiPaintWindow;
    procs.PaintBorder = GdiPaintWindow;
    procs.RegionFromBitmap = GdiRegionFromBitmap;
}

}  // namespace

void InitScreenOutput(ScreenTableRecord& table, int argc, char** argv) {
    if (!firstGenerationDone) {
        InitInputConfiguration();
        // Taken once: ChooseRootVisual goes by this copy, so a later change of the setting does
        // not alter its choice.
        defaultVisualClass = cfgVisualClass;
        InitPixmapFormats();
        firstGenerationDone = true;
    }
    // The table is filled anew at each generation from the kept list, which InitPixmapFormats must
    // have made by now.
    FillScreenTableFormats(table);
    RegisterScreen(InitWindowsScreen, argc, argv);
    AddBlockWakeupPair(EmptyBlockHandler, EmptyWakeupHandler, nullptr);
    MakeLwmChildWindow();
}

bool InitWindowsScreen(int, ScreenRecord& screen, int, char**) {
    // No pixel memory is passed, hence the null bits. The root width is given twice, the second
    // time as the line width.
    if (!GdiScreenInit(screen, nullptr, RootWindowWidth(), RootWindowHeight(), DotsPerInch,
                       DotsPerInch, RootWindowWidth())) {
        return false;
    }
    // A screen whose pointer layer could not start has no cursor to follow input with.
    if (!GdiInitCursor(screen, displayPointerScreenProcedures)) return false;
    return GdiCreateDefaultColormap(screen);
}

bool GdiScreenInit(ScreenRecord& screen, void* bits, int width, int height, int dpiX, int dpiY,
                   int lineWidth) {
    return GdiSetupScreen(screen) &&
           GdiFinishScreenInit(screen, bits, width, height, dpiX, dpiY, lineWidth);
}

bool GdiSetupScreen(ScreenRecord& screen) {
    // Privates come first, so a failure here leaves the visual, ids and slots as they were.
    if (!GdiReservePrivates(screen, nullptr, nullptr)) return false;
    GdiBuildVisuals();
    AssignScreenIds(screen);
    FillDisplayScreenSlots(screen);
    FillDrawingScreenSlots(screen);
    return RegisterCopyPlaneProcedure(screen, GdiCopyPlane);
}

// Null for either index makes the GC layer reserve both, and a non-null one is then overwritten
// with the result. With 3 and 5 passed in, nothing is reserved and those two become the shared
// indices. GdiSetupScreen passes two nulls, so it reserves at every generation.
bool GdiReservePrivates(ScreenRecord& screen, int* windowIndex, int* gcIndex) {
    int window = windowIndex ? *windowIndex : -1;
    int gc = gcIndex ? *gcIndex : -1;
    if (!windowIndex || !gcIndex || (window == -1 && gc == -1)) {
        if (!ReserveGdiPrivateSlots(screen, &window, &gc)) return false;
        if (windowIndex) *windowIndex = window;
        if (gcIndex) *gcIndex = gc;
    }
    // GdiWindowPrivateOf finds its slot through this shared index, and the size set below gives
    // that slot its room.
    windowPrivateIndex = window;
    gcPrivateIndex = gc;
    // The GC layer has asked for its own record's room; the window private is ours.
    return SetWindowPrivateSize(screen, window, sizeof(GdiWindowPrivate)) != 0;
}

int SetupDefaultFontPath() {
    std::string base;
    const std::optional<std::string> path = BuildDefaultFontPath(&base);
    if (!path) return -1;
    return static_cast<int>(InstallDefaultFontPath(*path));
}

void AnnounceServerReady() {
    // UpdateWindow has a pending paint handled at once instead of waiting for the message loop.
    // This part runs on every call, ahead of the one-time check.
    UpdateWindow(drawingWindow);
    if (cfgDesktop && iconWindow) UpdateWindow(iconWindow);
    if (serverAnnounced) return;
    serverAnnounced = true;
    LogPlainMessage("%s", LoadUiText(UiText::StartBanner));
    LogPlainMessage("(%s %d, %s %d, %s %d)\n", LoadUiText(UiText::ProtocolVersionLabel),
                    ProtocolVersion, LoadUiText(UiText::ProtocolRevisionLabel), ProtocolRevision,
                    LoadUiText(UiText::ProtocolReleaseLabel), ReleaseNumber);
    RefreshVisibleRootArea(drawingWindow);
    if (cfgTraceScope == AllClientsTraceScope) {
        // The set-up block's length in words, as text without a terminating zero.
        WriteTraceText(nullptr, allClientsTraceFile, std::to_string(traceSetupBlockWords));
    }
    // The setting is applied on the first call only, as the check above returns early on later
    // ones.
    if (cfgAutoPaste) {
        CreatePasteWindow();
    } else {
        DestroyPasteWindow();
    }
}
