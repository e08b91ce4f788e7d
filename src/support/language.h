#pragma once
// The language module: where the program's texts and dialog templates live, and the
// switching of the input method while the server's window has the keyboard.

#include <X11/Xwindows.h>

/// The module whose string table and dialog templates the program uses; set in WinMain
/// from GetLanguageModule.
extern HMODULE languageModule;

HMODULE GetLanguageModule();

/// 1 when Windows runs an input method system (only that value is tested).
int GetInputMethodMode();

/// Non-zero when the window's input method is open.
int GetInputMethodState(HWND window);

/// Opens (flag non-zero) or closes (0) the window's input method.
void EnableInputMethod(HWND window, int flag);
