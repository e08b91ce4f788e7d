#pragma once
// What the connections, the wait loop and the trace call in the display layer, the shell
// and XDMCP, declared here until those areas give them headers of their own; and the core's
// headers for the rest.

#include <array>
#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "core/server_main.h"

#include <X11/Xwinsock.h>

// The display layer's input.
void FlushPendingButtons();
/// Set by the input translation whenever the user typed or moved the pointer.
extern int userInputSeen;
/// Milliseconds since the last pointer input (the input clock).
DWORD GetInputClockMillis();
/// What the input translation made of a message.
enum class InputTranslation : int {
    NotInput = 0,
    InputQueued = 1,
    ClientReady = 2,
    WaitTimerFired = 4,
};
InputTranslation TranslateWindowsInput(const MSG& message);

// The shell.
[[noreturn]] void ExitProgram();
/// Ends the server the way the menu's exit does.
[[noreturn]] void ShutdownServer();
bool IsFrameWindow(HWND window);
/// The in-process client's own end of its connection, none before it has connected.
extern ConnectionRecord* wmConnection;

// XDMCP. Whether it is on comes from the settings; they are declared in oslayer/config.h
// too, which includes the Windows headers directly and so cannot stand beside the
// protocol headers.
extern bool xdmcpEnabled;
extern bool xdmcpBroadcast;
#include "oslayer/xdmcp.h"
