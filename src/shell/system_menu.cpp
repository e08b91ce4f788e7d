// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <array>
#include <string>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/dispatch.h"
#include "oslayer/wait_loop.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_services.h"
#include "support/language.h"

namespace {
// Extends the system menu of the server's window and carries out its commands. BuildSystemMenu
// adds the entries, and the window procedures pass WM_SYSCOMMAND to SystemMenuCommand, which
// handles the server's own commands and gives the others to EditMenuCommand; what that doesn't
// know goes to DefWindowProcA. Companion programs are raised or started from one table, and the
// help viewer is remembered so that QuitHelp can close it.
constexpr UINT kResetMenuPosition = 7;

// Set only when WinHelpA succeeded and cleared by QuitHelp, so the help viewer is told to quit
// only if it was opened here.
bool helpStarted = false;

/// How a found companion program is brought forward.
enum class RaiseStyle { RestoreAndTop, OwnedWindowOnTop };

// Ties a menu command to a program: the window class and caption that identify it while it runs,
// the way to raise it, and the file to start otherwise.
struct CompanionProgram {
    SystemMenuId command;
    const char* windowClass;
    UiText caption;
    RaiseStyle raise;
    const char* program;
};

constexpr std::array<CompanionProgram, 3> kCompanions{{
    {MenuDesktopProgram, "MorvyFrameWClass", UiText::DesktopCaption, RaiseStyle::RestoreAndTop,
     "morvy.exe"},
    {MenuConfigureProgram, "PelmoraWClass", UiText::ConfigureCaption, RaiseStyle::OwnedWindowOnTop,
     "pelmora.exe"},
    {MenuViewerProgram, "Trevo-Frame", UiText::ViewerCaption, RaiseStyle::RestoreAndTop,
     "trevo.exe"},
}};

// The id comes back as the command in WM_SYSCOMMAND, whose handler drops the low four bits. Ids
// must therefore differ above those bits.
void AppendText(HMENU menu, UINT id, UiText text) {
    AppendMenuA(menu, MF_STRING, id, LoadUiText(text));
}

/// The configuration program shows its dialog in a window that its frame owns.
void RaiseOwnedWindow(HWND owner) {
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        // The walk goes from the top of the stacking order down and stops at the first window
        // owned by the given one. If there is none, nothing is raised.
        if (GetWindow(window, GW_OWNER) != owner) continue;
        constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE;
        ShowWindow(window, SW_RESTORE);
        // Making the window topmost lifts it over all ordinary windows even when this process
        // isn't in the foreground; HWND_NOTOPMOST below takes the property away again and leaves
        // it in front.
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
        BringWindowToTop(window);
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
        return;
    }
}

/// Raises the companion when it runs; starts it when no window of its class exists. A
/// window of the class with another caption belongs to another program: nothing happens.
void RaiseOrStart(const CompanionProgram& companion) {
    HWND found = FindWindowA(companion.windowClass, nullptr);
    if (!found) {
        StartProgramBeside(companion.program, "");
        return;
    }
    if (!WindowCaptionIs(found, companion.caption)) return;
    if (companion.raise == RaiseStyle::OwnedWindowOnTop) {
        RaiseOwnedWindow(found);
    } else {
        ShowWindow(found, SW_RESTORE);
        BringWindowToTop(found);
    }
}

void ShowAboutBox(HWND window) {
    if (!windowServices.AboutDialogProc) return;
    DialogBoxParamA(languageModule, "ABOUTX", window, windowServices.AboutDialogProc, 0);
}
}  // namespace

void ShowHelp(HWND window, UINT command, ULONG_PTR data) {
    // The help file is not always shipped; without it nothing is asked of the user.
    const std::string file = ProgramFolder() + kHelpFileName;
    if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        LogErrorMessage("Help is not available: %s is missing", file.c_str());
        return;
    }
    if (WinHelpA(window, file.c_str(), command, data)) helpStarted = true;
}

void BuildSystemMenu(HWND window, bool desktop, bool localWindowManager) {
    // FALSE returns the window's own copy of the menu, which keeps its changes. A second call for
    // the same window would add the entries again.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    // The standard menu has seven entries, 0 to 6, from Restore to Close, so position 7 is
    // directly after Close.
    InsertMenuA(menu, kResetMenuPosition, MF_BYPOSITION | MF_STRING, MenuReset,
                LoadUiText(UiText::MenuReset));
    if (!platformFlags.isWin95) AppendText(menu, MenuDesktopProgram, UiText::MenuDesktop);
    AppendText(menu, MenuConfigureProgram, UiText::MenuConfigure);
    AppendText(menu, MenuViewerProgram, UiText::MenuViewer);
    if (windowServices.AddEditMenu) windowServices.AddEditMenu(window, true);
    // Only in this mode are client frames children of the main window, where their icons can be
    // arranged.
    if (localWindowManager && !desktop) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendText(menu, MenuArrangeIcons, UiText::MenuArrangeIcons);
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    }
    if (HMENU help = CreatePopupMenu()) {
        AppendText(help, MenuHelpContents, UiText::MenuHelpContents);
        AppendText(help, MenuHelpNothing, UiText::MenuHelpNoAction);
        AppendText(help, MenuHelpOnHelp, UiText::MenuHelpOnHelp);
        AppendMenuA(help, MF_SEPARATOR, 0, nullptr);
        AppendText(help, MenuAbout, UiText::MenuAbout);
        // Once attached, the submenu belongs to the system menu and is destroyed with it, so no
        // handle is kept.
        AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(help), LoadUiText(UiText::MenuHelp));
    }
    DrawMenuBar(window);
}

void TrimIconWindowMenu(HWND window, bool localWindowManager) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    // Restore first, then Size, Minimize and Maximize, each in turn at position 1.
    RemoveMenu(menu, 0, MF_BYPOSITION);
    // With Restore gone, Move is at 0 and Size at 1. Each removal brings the next entry to
    // position 1, so three rounds take Size, Minimize and Maximize and leave Move.
    for (int entry = 0; entry < 3; ++entry) RemoveMenu(menu, 1, MF_BYPOSITION);
    // The two entries hide and show the main window, which stays hidden anyway when the window
    // manager runs.
    if (!localWindowManager) {
        InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, MenuIconize, "&Iconize");
        InsertMenuA(menu, 1, MF_BYPOSITION | MF_STRING, MenuZoom, "&Zoom");
    }
    DrawMenuBar(window);
}

LRESULT SystemMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Windows uses the low four bits of a system command for itself, so they are masked before
    // comparing: 0xF123 is handled as 0xF120, SC_RESTORE.
    const auto command = static_cast<UINT>(wParam & ~WPARAM{0xF});
    switch (command) {
    case MenuReset:
        // The reset happens once the current dispatch pass is over.
        dispatchException |= ResetRequested;
        if (!(cfgDesktop && cfgLocalWindowManager) && mainWindow) SetForegroundWindow(mainWindow);
        return 0;
    case MenuDesktopProgram:
    case MenuConfigureProgram:
    case MenuViewerProgram:
        for (const CompanionProgram& companion : kCompanions) {
            if (companion.command == command) RaiseOrStart(companion);
        }
        return 0;
    case MenuHelpContents:
        ShowHelp(window, HELP_CONTENTS);
        return 0;
    case MenuHelpNothing:
        return 0;
    case MenuHelpOnHelp:
        ShowHelp(window, HELP_HELPONHELP);
        return 0;
    case MenuAbout:
        ShowAboutBox(window);
        return 0;
    case MenuIconize:
        ShowWindow(mainWindow, SW_HIDE);
        return 0;
    case MenuZoom:
        ShowWindow(mainWindow, SW_SHOW);
        return 0;
    case MenuArrangeIcons:
        ArrangeIconicWindows(mainWindow);
        return 0;
    case SC_RESTORE:
        // In Desktop mode the icon window stays minimized.
        if (cfgDesktop) return 0;
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        // Standard commands such as Move and Close also take this way and reach DefWindowProcA
        // from there.
        return EditMenuCommand(window, message, wParam, lParam);
    }
}

// Masks the command again, so it also works when called without SystemMenuCommand. Both ends of
// the edit range are included, and a command within it counts as handled even when no
// RunEditCommand service is set.
LRESULT EditMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto command = static_cast<UINT>(wParam & ~WPARAM{0xF});
    if (command < MenuEditFirst || command > MenuEditLast) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    if (windowServices.RunEditCommand) windowServices.RunEditCommand(window, command);
    return 0;
}

void QuitHelp(HWND window) {
    if (!helpStarted) return;
    // Cleared before the call, so a repeated QuitHelp does nothing until help has been opened
    // again.
    helpStarted = false;
    const std::string file = ProgramFolder() + kHelpFileName;
    WinHelpA(window, file.c_str(), HELP_QUIT, 0);
}
