// The about box: the protocol release, and the depth, visual class and root size of the
// screen as it was made, which can differ from what the settings ask for.
#include "shell/window_services.h"
// clang-format off
#include "display/screen_state.h"
// clang-format on
#include <cstdio>

#include "shell/program.h"
#include "support/dialog_controls.h"

#include <X11/X.h>

namespace {

constexpr char kReleaseText[] = "R6:2.2:D";

const char* VisualClassName(int visualClass) {
    switch (visualClass) {
    case StaticGray:
        return "StaticGray";
    case GrayScale:
        return "GrayScale";
    case StaticColor:
        return "StaticColor";
    case PseudoColor:
        return "PseudoColor";
    case TrueColor:
        return "TrueColor";
    default:
        return "";
    }
}

void SetControlText(HWND dialog, int control, const char* text) {
    SendDlgItemMessageA(dialog, control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        char text[128];
        SetControlText(dialog, AboutReleaseText, kReleaseText);
        std::snprintf(text, sizeof text, "%d", ScreenRootDepth());
        SetControlText(dialog, AboutDepthText, text);
        SetControlText(dialog, AboutVisualText, VisualClassName(ScreenVisualClass()));
        std::snprintf(text, sizeof text, "%d x %d", RootWindowWidth(), RootWindowHeight());
        SetControlText(dialog, AboutRootSizeText, text);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK) return 0;
        EndDialog(dialog, 0);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

void InstallAboutBox() {
    windowServices.AboutDialogProc = AboutDialogProc;
}
