#pragma once
// The program's life: start-up with the wait for a previous copy, the single-instance
// check, the two settings phases, the windows and Winsock; the self-restart after a
// configuration change; and the one shutdown path that every ending takes.

#include <string>
#include <string_view>

#include "base/ui_text.h"

#include <X11/Xwindows.h>

/// The instance handle given to WinMain.
extern HINSTANCE appInstance;
/// A second copy of it, set just before the server main runs (display start-up, cursors).
extern HINSTANCE displayInstance;
/// The main window while the server draws into it; 0 once the window is destroyed.
extern HWND drawingWindow;
/// Set by the settings re-read when the user accepts a restart; read after the server main.
extern bool restartRequested;
/// Set once CloseMainWindows has begun: focus, activation and frame handlers stop working.
extern bool windowsClosing;
/// The language library's input method mode, taken at start (only 1 is tested).
extern int inputMethodMode;

/// The command-line text that follows "-?", or the whole line without it; the restart
/// passes it on.
extern std::string savedCommandLine;

/// What the command line asks of the start.
struct StartOptions {
    bool waitForPreviousServer = false;  // "-?": a restart; the old server is still going
    std::string_view remainder;          // the text after "-?", else the whole line
    bool xdmcpOff = false;               // "-0" as the first option of the remainder
};

/// Reads the two options; only the first '-' of each text counts.
StartOptions ParseStartOptions(std::string_view commandLine);

/// Gives the fatal-error path and the settings reader the shell's shutdown and restart.
void InstallShutdownPaths();

/// "-?": waits, a tick of 200 ms at a time, until no main window of a server is left.
void WaitForPreviousServer();

/// Shows the main and icon windows as the Desktop and window-manager settings ask.
void ShowServerWindows();

/// The body of WinMain; always 0.
int RunProgram(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine,
               int showCommand);

/// Whether the window's caption (as far as its first 50 characters) is the language text:
/// the program's and its companions' windows from other programs' windows of their class.
bool WindowCaptionIs(HWND window, UiText text);

/// 1 when a running server was found and brought forward (the caller then quits).
int RaiseRunningServer();

/// The one way out: closes the clients, tears the server state down, stops the trace and
/// the listener, closes the windows and ends the process with status 0.
[[noreturn]] void ShutdownServer();
/// The same path after a fatal error or a cancelled start: the process ends non-zero.
[[noreturn]] void ShutdownAfterError();

/// Ends help, keeps the placement, gives the system palette back, destroys the main
/// window, saves the settings and ends Winsock.
void CloseMainWindows();

/// Ends the process with status 0 through the run-time's exit, so its exit handlers run.
[[noreturn]] void ExitProgram();

/// The root window's size in pixels.
int RootWindowWidth();
int RootWindowHeight();

/// 1 when the handle is not null and is the main window.
int IsMainWindow(HWND window);

/// The program file's folder with its final backslash; "" when it cannot be had.
std::string ProgramFolder();
/// Starts a program of the program's folder by its quoted full path, with the arguments;
/// a failure goes to the system log. True when it started.
bool StartProgramBeside(std::string_view fileName, std::string_view arguments);
