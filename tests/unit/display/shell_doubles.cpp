// The shell's windows as the display layer's tests see them: one main window that a test
// may make, no frames, no scroll position and a root of 256 x 256.
#include "display/host/shell.h"

HWND mainWindow = nullptr;
HWND drawingWindow = nullptr;
HWND iconWindow = nullptr;
HINSTANCE displayInstance = nullptr;
int scrollUnitsX = 0;
int scrollUnitsY = 0;

int RootWindowWidth() {
    return 256;
}
int RootWindowHeight() {
    return 256;
}
int IsMainWindow(HWND window) {
    return window != nullptr && window == mainWindow ? 1 : 0;
}
bool IsFrameWindow(HWND) {
    return false;
}
void RefreshVisibleRootArea(HWND) {}
void CreatePasteWindow() {}
void DestroyPasteWindow() {}
