// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <array>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/dispatch.h"
#include "core/server_main.h"
#include "oslayer/config.h"
#include "oslayer/fatal_error.h"
#include "oslayer/trace.h"
#include "oslayer/wait_loop.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_services.h"
#include "support/caption.h"
#include "support/language.h"

#include <X11/Xwinsock.h>

HINSTANCE appInstance = nullptr;
HINSTANCE displayInstance = nullptr;
HWND drawingWindow = nullptr;
bool restartRequested = false;
bool windowsClosing = false;
int inputMethodMode = 0;
std::string savedCommandLine;

namespace {
constexpr UINT kPreviousServerPollMs = 200;
constexpr int kCaptionLimit = 50;

bool winsockStarted = false;
bool windowsClosed = false;
bool shutdownRunning = false;

/// The text after the first '-' of the text, or none.
char OptionLetter(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos || dash + 1 >= text.size()) return '\0';
    return text[dash + 1];
}

/// The top window of the class when it carries the server's caption.
HWND FindServerWindow(const char* className) {
    HWND window = FindWindowA(className, nullptr);
    return window && WindowCaptionIs(window, UiText::ServerCaption) ? window : nullptr;
}

[[noreturn]] void ShutdownWithStatus(int exitStatus) {
    // A second ending while one runs (a close message during the shutdown, a fatal error
    // in it) goes straight out.
    if (shutdownRunning) ExitProcess(static_cast<UINT>(exitStatus));
    shutdownRunning = true;
    // The server state exists only once a generation has begun.
    if (serverGeneration > 0) {
        FinishDispatch();
        TearDownServerState();
    }
    StopTraceAndListener();
    CloseMainWindows();
    std::exit(exitStatus);
}

}  // namespace

bool WindowCaptionIs(HWND window, UiText text) {
    std::array<char, kCaptionLimit + 1> caption{};
    const int length = GetWindowTextA(window, caption.data(), static_cast<int>(caption.size()));
    const std::string_view shown(caption.data(), static_cast<std::size_t>(length > 0 ? length : 0));
    return LocalizedTextEquals(shown, LoadUiText(text));
}

void InstallShutdownPaths() {
    InstallShutdownProcedure(ShutdownWithStatus);
    settingsListeners.shutdownAfterError = ShutdownAfterError;
    settingsListeners.restartServer = [] {
        restartRequested = true;
        dispatchException |= ResetRequested;
    };
}

namespace {

/// Asks Windows for the thread's message queue; false when it cannot have one.
bool MakeMessageQueue() {
    if (!IsGUIThread(TRUE)) return false;
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    return true;
}

/// The warning that tracing is on; true when the user chooses to stop.
bool StopBecauseOfTracing() {
    std::string text;
    for (const UiText part : {UiText::TraceWarning1, UiText::TraceWarning2, UiText::TraceWarning3,
                              UiText::TraceWarning4}) {
        text += LoadUiText(part);
    }
    const std::string caption = LoadUiText(UiText::TraceWarningCaption);
    return MessageBoxA(mainWindow, text.c_str(), caption.c_str(), MB_YESNO) == IDYES;
}

}  // namespace

void ShowServerWindows() {
    if (!cfgDesktop) {
        ShowWindow(mainWindow, cfgShowCommand);
        return;
    }
    TrimIconWindowMenu(iconWindow, cfgLocalWindowManager != 0);
    ShowWindow(mainWindow, cfgLocalWindowManager ? SW_HIDE : SW_SHOW);
    ShowWindow(iconWindow, SW_MINIMIZE);
}

namespace {

/// The program file's full path; "" when it cannot be had.
std::string ProgramPath() {
    std::array<char, MAX_PATH + 1> path{};
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::string(path.data(), length);
}

void StartAgain() {
    const std::string path = ProgramPath();
    const auto slash = path.find_last_of("\\/");
    if (path.empty() || slash == std::string::npos) {
        LogErrorMessage("The server cannot find its own program file to restart");
        return;
    }
    StartProgramBeside(std::string_view(path).substr(slash + 1), " -?" + savedCommandLine);
}
}  // namespace

StartOptions ParseStartOptions(std::string_view commandLine) {
    StartOptions options;
    options.remainder = commandLine;
    if (OptionLetter(commandLine) == '?') {
        options.waitForPreviousServer = true;
        options.remainder = commandLine.substr(commandLine.find("-?") + 2);
    }
    options.xdmcpOff = OptionLetter(options.remainder) == '0';
    return options;
}

void WaitForPreviousServer() {
    const UINT_PTR timer = SetTimer(nullptr, 0, kPreviousServerPollMs, nullptr);
    if (timer == 0) return;
    MSG message;
    while (GetMessageA(&message, nullptr, WM_TIMER, WM_TIMER) > 0) {
        if (!FindWindowA(kMainWindowClass, nullptr)) break;
    }
    KillTimer(nullptr, timer);
}

int RunProgram(HINSTANCE instance, HINSTANCE previousInstance, const char* commandLine,
               int showCommand) {
    appInstance = instance;
    languageModule = GetLanguageModule();
    inputMethodMode = GetInputMethodMode();

    const StartOptions options = ParseStartOptions(commandLine ? commandLine : "");
    if (options.waitForPreviousServer) WaitForPreviousServer();
    savedCommandLine = options.remainder;
    InstallShutdownPaths();

    if (!LoadSettings(nullptr, nullptr, kSettingsPhase1)) {
        AbortWithError("%s", LoadUiText(UiText::SettingsFileMissing));
    }
    if (RaiseRunningServer()) return 0;
    if (!previousInstance && !RegisterWindowClasses(instance)) return 0;
    if (!MakeMessageQueue()) return 0;
    if (!CreateMainWindows(instance, showCommand)) return 0;

    WSADATA winsock;
    if (WSAStartup(MAKEWORD(1, 1), &winsock) != 0) return 0;
    winsockStarted = true;

    LoadSettings(mainWindow, iconWindow, kSettingsPhase2);
    if (options.xdmcpOff) {
        xdmcpEnabled = false;
        xdmcpBroadcast = false;
    }
    if (cfgTraceScope != 0 && StopBecauseOfTracing()) return 0;

    drawingWindow = mainWindow;
    displayInstance = instance;
    // The main window procedure chooses the cursor itself.
    SetClassLongPtrA(mainWindow, GCLP_HCURSOR, 0);
    ShowServerWindows();

    char noArguments[] = "";
    char* arguments[] = {noArguments, nullptr};
    ServerMain(0, arguments);

    if (restartRequested) StartAgain();
    return 0;
}

int RaiseRunningServer() {
    HWND running = FindServerWindow(kMainWindowClass);
    if (!running) return 0;
    if (!(cfgDesktop && cfgLocalWindowManager)) {
        ShowWindow(running, SW_SHOW);
        BringWindowToTop(running);
        return 1;
    }
    // That server's main window is hidden; its icon window stands for it.
    HWND icon = FindServerWindow(kIconWindowClass);
    if (!icon) return 0;
    BringWindowToTop(icon);
    return 1;
}

void ShutdownServer() {
    ShutdownWithStatus(0);
}

void ShutdownAfterError() {
    ShutdownWithStatus(kFatalExitStatus);
}

void CloseMainWindows() {
    if (windowsClosed) return;
    windowsClosed = true;
    QuitHelp(cfgDesktop ? iconWindow : mainWindow);

    if (mainWindow && IsWindow(mainWindow)) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(mainWindow, &placement)) {
            cfgShowCommand = static_cast<int>(placement.showCmd);
            cfgWindowLeft = placement.rcNormalPosition.left;
            cfgWindowTop = placement.rcNormalPosition.top;
            cfgWindowRight = placement.rcNormalPosition.right;
            cfgWindowBottom = placement.rcNormalPosition.bottom;
        }
        if (cfgDesktop && iconWindow) {
            WINDOWPLACEMENT iconPlacement{};
            iconPlacement.length = sizeof(iconPlacement);
            if (GetWindowPlacement(iconWindow, &iconPlacement)) {
                cfgIconX = iconPlacement.ptMinPosition.x;
                cfgIconY = iconPlacement.ptMinPosition.y;
            }
        }
    }
    windowsClosing = true;

    if (mainWindow && IsWindow(mainWindow)) {
        // Other programs get the static system colours back.
        if (HDC dc = GetDC(mainWindow)) {
            auto* palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
            UnrealizeObject(palette);
            SelectPalette(dc, palette, TRUE);
            SetSystemPaletteUse(dc, SYSPAL_STATIC);
            RealizePalette(dc);
            ReleaseDC(mainWindow, dc);
        }
    }
    if (windowServices.ReleaseGdiResources) windowServices.ReleaseGdiResources();

    // Without the local window manager the icon window is owned by the main window and
    // goes with it; with it, it has no owner.
    if (iconWindow && IsWindow(iconWindow)) DestroyWindow(iconWindow);
    if (mainWindow && IsWindow(mainWindow)) DestroyWindow(mainWindow);
    PostQuitMessage(0);
    drawingWindow = nullptr;

    SaveSettings(mainWindow, iconWindow, true);
    if (winsockStarted) {
        WSACleanup();
        winsockStarted = false;
    }
}

void ExitProgram() {
    std::exit(0);
}

int RootWindowWidth() {
    if (cfgEnablePanning || cfgShowScrollBar) return cfgRootWidth;
    return GetSystemMetrics(SM_CXSCREEN);
}

int RootWindowHeight() {
    if (cfgEnablePanning || cfgShowScrollBar) return cfgRootHeight;
    const int screen = GetSystemMetrics(SM_CYSCREEN);
    if (cfgDesktop) return screen;
    // The client height of a maximized window with a caption: its frame lies beyond the
    // screen, its caption does not. The Windows 95 family's metrics say so directly; later
    // systems draw wider frames than their metrics tell, so their own arithmetic decides.
    if (platformFlags.isWin95) {
        return screen - GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER);
    }
    RECT frame{0, 0, 0, 0};
    if (!AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0)) {
        return screen - GetSystemMetrics(SM_CYCAPTION);
    }
    return screen + frame.top + frame.bottom;
}

int IsMainWindow(HWND window) {
    return window != nullptr && window == mainWindow ? 1 : 0;
}

std::string ProgramFolder() {
    std::string folder = ProgramPath();
    const auto slash = folder.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    folder.resize(slash + 1);
    return folder;
}

bool StartProgramBeside(std::string_view fileName, std::string_view arguments) {
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
        LogErrorMessage("Cannot start %.*s: the program's folder is unknown",
                        static_cast<int>(fileName.size()), fileName.data());
        return false;
    }
    const std::string program = folder + std::string(fileName);
    // The quoted full path: no search path, and a folder with spaces stays one word.
    std::string commandLine = "\"" + program + "\"";
    commandLine += arguments;

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        LogErrorMessage("Cannot start %s (error %lu)", program.c_str(), GetLastError());
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
