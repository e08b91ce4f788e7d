// The server's generations: each builds every piece of server state, serves until a
// reset or terminate is asked for, and tears the state down again.
#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/atoms.h"
#include "core/block_wakeup.h"
#include "core/callbacks.h"
#include "core/client_lifecycle.h"
#include "core/colormap.h"
#include "core/connection_setup.h"
#include "core/cursor.h"
#include "core/dispatch.h"
#include "core/drawing.h"
#include "core/events.h"
#include "core/extension_registry.h"
#include "core/fonts/fonts.h"
#include "core/gc.h"
#include "core/host/generation.h"
#include "core/host/listening.h"
#include "core/input/devices.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/privates.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window.h"
#include "core/window_map.h"
#include "extensions/protocol_extensions.h"

namespace {

constexpr const char* DefaultFontName = "fixed";
constexpr const char* CursorFontName = "cursor";

// Must not return: callers go straight on to use what could not be made, such as the server client
// below.
void FailedStart(UiText text) {
    AbortWithError("%s", LoadUiText(text));
}

void FailedFont(UiText text, const char* name) {
    AbortWithError("%s '%s'\n\n", LoadUiText(text), name);
}

/// The first generation's one-time set-up: the OS services, the listener, the request
/// vectors and the server's own client record.
void StartFirstGeneration() {
    // The built-in types' delete procedures, before any resource table is made.
    RegisterWindowResourceTypes();
    RegisterPixmapResourceType();
    RegisterGcResourceType();
    RegisterFontResourceType();
    RegisterCursorResourceType();
    RegisterColormapResourceTypes();
    InitOsServices();
    CreateListeningSockets();
    InitRequestVectors();
    allClients = {};
    serverClient = HeapNew<ClientRecord>();
    if (!serverClient) FailedStart(UiText::ServerClientFailed);
    // The server's own client has index 0 and no connection behind it.
    InitClientRecord(*serverClient, 0, nullptr);
}

// Read after the input devices have started, because the key range and history size come from
// them.
SetupInputFacts InputFactsForSetup() {
    SetupInputFacts facts;
    KeycodeRange(facts.minKeyCode, facts.maxKeyCode);
    facts.motionBufferSize = static_cast<std::uint32_t>(MotionHistorySize());
    return facts;
}

/// Everything a generation builds before it serves.
void SetUpGeneration(int argc, char** argv) {
    // ServerMain has already counted this generation, so 1 means the first. Later ones keep the
    // listener, the request vectors and the client record, and only reset the listening state.
    if (serverGeneration == 1) {
        StartFirstGeneration();
    } else {
        ResetListeningState();
    }
    // Slot 0 is the server's own, so the slot count starts at 1.
    allClients[0] = serverClient;
    clientSlotCount = 1;
    serverClient->gone = false;
    if (!SetUpClientResourceTable(*serverClient)) FailedStart(UiText::ServerResourcesFailed);
    // Static because the pointers are handed over for use after this function returns. The two
    // words differ, which reads as pending input.
    static const volatile int inputCheckWords[2] = {0, 1};  // input counts as pending
    SetInputCheckPointers(&inputCheckWords[0], &inputCheckWords[1]);

    // Emptied before InitScreenOutput registers the screens, so nothing of the previous generation
    // is counted again.
    screenTable.screenCount = 0;
    screenTable.screens = {};
    RootWindowTable = {};
    SetBitmapDepthPadding();

    ResetAtomTable();
    ResetEventState();
    // The private slots are reset before the screens and extensions start, since a later reset
    // would discard what those had claimed.
    ResetClientPrivateSlots();
    ResetScreenPrivateSlots();
    ResetWindowPrivateSlots();
    ResetGcPrivateSlots();
    ResetCallbackLists();

    InitScreenOutput(screenTable, argc, argv);
    // Later steps rely on at least one screen, above all the use of root window 0 for the pointer.
    if (screenTable.screenCount == 0) FailedStart(UiText::NoScreen);
    InitProtocolExtensions();
    if (!InitClientPrivates(*serverClient))
        AbortWithError("failed to allocate serverClient devprivates");

    for (int index = 0; index < screenTable.screenCount; ++index) {
        ScreenRecord* screen = screenTable.screens[static_cast<std::size_t>(index)];
        if (screen->procs.CreateResources && !screen->procs.CreateResources(*screen)) {
            AbortWithError("failed to create screen resources");
        }
        if (!CreateScratchGcs(*screen)) FailedStart(UiText::ScratchGcsFailed);
        if (!MakeDefaultStipple(*screen)) FailedStart(UiText::DefaultStippleFailed);
        if (!CreateRootWindow(*screen)) FailedStart(UiText::RootWindowFailed);
    }

    ResetInputDeviceTable();
    InitInputDevices();
    if (StartInputDevices() != XError::NoError) FailedStart(UiText::InputDevicesFailed);
    InitFonts();
    // A bad font path is only logged; the generation fails just below if the default font or the
    // cursor font cannot be opened.
    if (SetupDefaultFontPath() != 0)
        LogErrorMessage("%s", LoadUiText(UiText::DefaultFontPathFailed));
    if (!SetDefaultFont(DefaultFontName)) FailedFont(UiText::DefaultFontMissing, DefaultFontName);
    if (!CreateRootCursor(CursorFontName)) FailedFont(UiText::CursorFontMissing, CursorFontName);
    // The roots were created with their screens above, but are initialised only now that the
    // default font and root cursor exist. Unused table entries are null.
    for (WindowRecord* root : RootWindowTable) {
        if (root) InitRootWindow(*root);
    }
    PlacePointerAtStart(*RootWindowTable[0]);
    // Built late because it describes the finished screens and input devices.
    if (!BuildConnectionSetupBlock(InputFactsForSetup())) FailedStart(UiText::SetupBlockFailed);
    StartWindowManager();
}

}  // namespace

// Runs generations until one ends with a terminate request or serverRunning is cleared.
// DispatchRequests returns when the generation is to end; its state is then torn down and, after a
// reset, the loop builds everything afresh.
int ServerMain(int argc, char** argv) {
    static bool started = false;
    // The flag is never cleared, so a second call in the same process aborts.
    if (started) FailedStart(UiText::ServerMainReentered);
    started = true;
    ApplyStartupOptions(argc, argv);
    // Whether windows may keep their obscured parts is settled once, before the first
    // generation.
    disableBackingStore = cfgNoBackingStore != 0;
    disableSaveUnders = cfgNoSaveUnders != 0;

    while (serverRunning) {
        serverReady = false;
        InitGdiResources(cfgLocalWindowManager != 0);
        // Raised before the set-up, which compares it with 1 to choose between first-time start
        // and reset.
        ++serverGeneration;
        ResetScreenSaverSettings();
        ClearBlockWakeupPairs();
        SetUpGeneration(argc, argv);
        if (serverGeneration == 1) SetHeapChunkThreshold();
        serverReady = true;
        AnnounceServerReady();

        DispatchRequests();

        // The saver is switched off while the screens and resources still exist.
        if (screenSaverState != SaverState::Off) SetScreenSaverState(SaverState::Off, 0);
        TearDownServerState();
        // The GDI caches go after the teardown, which still closes screens and frees resources,
        // and are made again at the top of the loop.
        ReleaseGdiResources();
        // Tested after the teardown, so a terminating generation is cleaned up just like a
        // resetting one.
        if (dispatchException & TerminateRequested) {
            EmptyInputHook();
            break;
        }
    }
    StopTraceAndListener();
    CloseMainWindows();
    return 0;
}

// The order matters: the window manager and extensions stop while the resources they use exist,
// and the resources are released before the screens and fonts beneath them. The atom table is
// cleared last.
void TearDownServerState() {
    serverReady = false;
    ReleaseMainWindowPalette();
    StopWindowManager();
    CloseDownExtensions();
    ReleaseRootCursor();
    ReleaseAllResources();
    ReleaseImageStripBuffer();
    CloseAllInputDevices();
    ResetGrabState();
    ResetSprite();
    CloseScreens();
    FreeFonts();
    FreeConnectionSetupBlock();
    ClearAtomTable();
}
