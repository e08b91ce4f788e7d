// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include "shell/clipboard_commands.h"
#include "shell/inproc_client.h"
#include "shell/program.h"
#include "shell/window_services.h"
#include "winfonts/windows_fonts.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    // The parts that hand the server's windows their procedures join before anything
    // is registered.
    InstallInProcessClient();
    InstallClipboardCommands();
    InstallWindowsDisplay();
    InstallWindowsInput();
    InstallAboutBox();
    InstallXdmcpChooser();
    InstallWindowsFonts(&drawingWindow);
    return RunProgram(instance, previousInstance, commandLine, showCommand);
}
