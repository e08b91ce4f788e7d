// Kept apart from the connection so that a program of the connection alone does not draw
// in the shell's windows.
#include "shell/inproc_client.h"
#include "shell/window_services.h"

void InstallInProcessClient() {
    windowServices.WmSocketWindowProc = WmSocketWindowProc;
}
