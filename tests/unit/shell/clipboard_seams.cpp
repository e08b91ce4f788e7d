// The selection bridge as the clipboard commands reach it, replaced at link time by a cut
// buffer of the test's own and a record of the conversions asked for; and a display
// without a palette.
#include "clipboard_seams.h"
#include "display/gdi_resources.h"
#include "display/palette_select.h"
#include "oslayer/wait_loop.h"
#include "shell/selection_bridge.h"

ClipboardWorld clipboardWorld;

HWND copyWindow = nullptr;
bool saveToFileMode = false;
std::string saveFilePath;
bool clipboardBusy = false;
HWND mainWindow = nullptr;

// A display without a palette.
HPALETTE SelectScreenPalette(HDC, ScreenRecord*) {
    return nullptr;
}
HPALETTE SelectDrawablePalette(HDC, DrawableHeader*) {
    return nullptr;
}
HDC GetCachedDC(HWND window) {
    return GetDC(window);
}
void ReleaseCachedDC(HWND window, HDC hdc) {
    ReleaseDC(window, hdc);
}

void RequestSelectionConversion(const std::string&, ConversionMode mode) {
    clipboardWorld.conversions.push_back(mode);
}

void TakeClipboardAsSelection(HWND, const std::string&, HGLOBAL loadedText) {
    ++clipboardWorld.takes;
    if (loadedText) GlobalFree(loadedText);
}

void StoreRootStringProperty(const std::string& name, std::span<const std::uint8_t> bytes, bool) {
    clipboardWorld.cutBuffers[name].assign(bytes.begin(), bytes.end());
}

bool ReadRootStringProperty(const std::string& name, HeapBytes& bytes) {
    const auto found = clipboardWorld.cutBuffers.find(name);
    if (found == clipboardWorld.cutBuffers.end()) return false;
    bytes.assign(found->second.begin(), found->second.end());
    return true;
}
