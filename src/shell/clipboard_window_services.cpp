// Kept apart from the commands so that a program of the commands alone does not draw in
// the shell's windows.
#include "base/settings.h"
#include "shell/clipboard_commands.h"
#include "shell/window_services.h"

void InstallClipboardCommands() {
    windowServices.AddEditMenu = [](HWND window, bool systemForm) {
        // A frame exists only with the local window manager.
        AddEditMenu(window, systemForm, !systemForm || cfgLocalWindowManager != 0);
    };
    windowServices.RunEditCommand = RunEditCommand;
}
