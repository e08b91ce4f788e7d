// The selection bridge as the clipboard commands reach it, replaced at link time by a cut
// buffer of the test's own and a record of the conversions asked for.
#include "clipboard_seams.h"
#include "shell/selection_bridge.h"

ClipboardWorld clipboardWorld;

HWND copyWindow = nullptr;
bool saveToFileMode = false;
std::string saveFilePath;
bool clipboardBusy = false;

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
