#include "support/language.h"

#include <X11/Xwindows.h>
#include <imm.h>

HMODULE languageModule = nullptr;

// The texts and templates are resources of the program itself.
HMODULE GetLanguageModule() {
    return GetModuleHandleA(nullptr);
}

int GetInputMethodMode() {
    return GetSystemMetrics(SM_IMMENABLED) != 0 ? 1 : 0;
}

int GetInputMethodState(HWND window) {
    HIMC context = ImmGetContext(window);
    if (!context) return 0;
    const int open = ImmGetOpenStatus(context) ? 1 : 0;
    ImmReleaseContext(window, context);
    return open;
}

void EnableInputMethod(HWND window, int flag) {
    HIMC context = ImmGetContext(window);
    if (!context) return;
    ImmSetOpenStatus(context, flag != 0);
    ImmReleaseContext(window, context);
}
