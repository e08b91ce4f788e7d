#pragma once
// The server's system menu: its entries, and the commands that reset the server, raise
// or start the companion programs, open help and the about box, and hide or show the
// main window. The Edit popup's commands belong to the clipboard.

#include <X11/Xwindows.h>

/// Ids of the system menu's own entries.
enum SystemMenuId : UINT {
    MenuEditFirst = 0x230,  // the Edit popup: 0x230 to 0x290
    MenuEditLast = 0x290,
    MenuReset = 0x300,
    MenuDesktopProgram = 0x310,
    MenuConfigureProgram = 0x320,
    MenuViewerProgram = 0x330,
    MenuHelpContents = 0x340,
    MenuHelpNothing = 0x350,
    MenuHelpOnHelp = 0x360,
    MenuAbout = 0x370,
    MenuIconize = 0x380,
    MenuZoom = 0x390,
    MenuArrangeIcons = 0x400,
};

inline constexpr char kHelpFileName[] = "vorlane.hlp";

/// Adds the server's entries to the window's system menu.
void BuildSystemMenu(HWND window, bool desktop, bool localWindowManager);
/// Desktop mode: the icon window's menu loses Restore, Size, Minimize and Maximize, and
/// gains "&Iconize" and "&Zoom" without the local window manager.
void TrimIconWindowMenu(HWND window, bool localWindowManager);

/// The command is wParam without its low four bits; 0 for handled commands.
LRESULT SystemMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// The Edit popup's ids to the clipboard commands (0); anything else to DefWindowProc.
LRESULT EditMenuCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Opens the program's help file with the command; nothing when the file is missing.
void ShowHelp(HWND window, UINT command, ULONG_PTR data = 0);
/// Ends help if this program started it.
void QuitHelp(HWND window);
