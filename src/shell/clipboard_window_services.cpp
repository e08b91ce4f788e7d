// Kept apart from the commands so that a program of the commands alone does not draw in
// the shell's windows.
#include "shell/clipboard_commands.h"
#include "shell/window_services.h"

void InstallClipboardCommands() {
    windowServices.AppendEditPopup = AppendEditPopup;
    windowServices.RunEditCommand = RunEditCommand;
}
