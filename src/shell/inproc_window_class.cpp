// Kept apart from the connection and the bridge so that a program of either alone does not
// draw in the shell's windows.
#include "shell/inproc_client.h"
#include "shell/selection_bridge.h"
#include "shell/window_manager.h"
#include "shell/window_services.h"
// The settings include the Windows headers plainly: after the X ones that prepare for them.
#include "oslayer/config.h"

void InstallInProcessClient() {
    windowServices.WmSocketWindowProc = WmSocketWindowProc;
    windowServices.PasteWindowProc = PasteWindowProc;
    inProcessPeers.initSelectionBridge = InitSelectionBridge;
    InstallWindowManager();
    settingsListeners.autoPasteChanged = [](bool on) {
        if (on) {
            CreatePasteWindow();
        } else {
            DestroyPasteWindow();
        }
    };
}
