// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "shell/clipboard_commands.h"
#include "shell/selection_bridge.h"

#include <commdlg.h>

namespace {

constexpr std::size_t kLoadLimit = 0xFFFF;
constexpr std::size_t kFileNameSize = 256;
constexpr char kTextFilter[] = "Text files\0*.txt\0";
constexpr char kClipboardClosed[] = "The clipboard could not be opened";

bool CutBufferMode() {
    return IsCutBufferName(cfgSelectionName);
}

/// An opening of the clipboard, closed when the owner goes.
class ClipboardOpening {
public:
    explicit ClipboardOpening(HWND window) : open_(OpenClipboard(window) != 0) {
        if (!open_) WriteSystemLog(LogClass::Plain, kClipboardClosed);
    }
    ~ClipboardOpening() {
        if (open_) CloseClipboard();
    }
    ClipboardOpening(const ClipboardOpening&) = delete;
    ClipboardOpening& operator=(const ClipboardOpening&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

/// Marks the program's own clipboard writes, so that the automatic paste skips them.
class BusyScope {
public:
    BusyScope() { clipboardBusy = true; }
    ~BusyScope() { clipboardBusy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

/// A movable global block, freed unless released to a new owner.
class GlobalBlock {
public:
    GlobalBlock(UINT flags, std::size_t size) : handle_(GlobalAlloc(flags, size)) {}
    ~GlobalBlock() {
        if (handle_) GlobalFree(handle_);
    }
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    HGLOBAL get() const { return handle_; }
    HGLOBAL release() { return std::exchange(handle_, nullptr); }

private:
    HGLOBAL handle_;
};

/// A clipboard block locked for reading, unlocked when the owner goes.
class LockedText {
public:
    explicit LockedText(HANDLE handle)
        : handle_(handle), text_(handle ? static_cast<const char*>(GlobalLock(handle)) : nullptr) {}
    ~LockedText() {
        if (text_) GlobalUnlock(handle_);
    }
    LockedText(const LockedText&) = delete;
    LockedText& operator=(const LockedText&) = delete;
    const char* text() const { return text_; }
    /// The text's length: up to its terminator, never past the block.
    std::size_t length() const {
        if (!text_) return 0;
        const std::size_t size = GlobalSize(handle_);
        const void* end = std::memchr(text_, 0, size);
        return end ? static_cast<std::size_t>(static_cast<const char*>(end) - text_) : size;
    }

private:
    HANDLE handle_;
    const char* text_;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// The mouse captured by the window and the wait cursor shown, both given back.
class WaitScope {
public:
    explicit WaitScope(HWND window) : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {
        if (window) SetCapture(window);
    }
    ~WaitScope() {
        ReleaseCapture();
        SetCursor(previous_);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    HCURSOR previous_;
};

/// The file dialog's answer; empty when it was cancelled.
std::string AskFileName(HWND window, bool save) {
    std::array<char, kFileNameSize> name{};
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = kTextFilter;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    if (save) {
        dialog.lpstrTitle = LoadUiText(UiText::SaveDialogTitle);
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_SHOWHELP;
        if (!GetSaveFileNameA(&dialog)) return {};
    } else {
        dialog.lpstrTitle = LoadUiText(UiText::LoadDialogTitle);
        dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP;
        if (!GetOpenFileNameA(&dialog)) return {};
    }
    return name.data();
}

void AppendText(HMENU menu, UINT id, UiText text) {
    AppendMenuA(menu, MF_STRING, id, LoadUiText(text));
}

/// A text of the clipboard's or the cut buffer's into the cut buffer, without CR bytes.
void StoreWithoutReturns(const char* text, std::size_t length) {
    char* copy = RemoveCarriageReturns(text, length);
    if (!copy) return;
    StoreRootStringProperty(cfgSelectionName, {reinterpret_cast<const std::uint8_t*>(copy), length},
                            false);
    HGLOBAL handle = GlobalHandle(copy);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

}  // namespace

char* RemoveCarriageReturns(const char* text, std::size_t& length) {
    GlobalBlock block(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 1);
    auto* copy = block.get() ? static_cast<char*>(GlobalLock(block.get())) : nullptr;
    if (!copy) {
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::RemoveReturnsMemory));
        return nullptr;
    }
    char* end = std::remove_copy(text, text + length, copy, '\r');
    *end = 0;
    length = static_cast<std::size_t>(end - copy);
    block.release();
    return copy;
}

char* AddCarriageReturns(const char* text, std::size_t& length) {
    const auto lineFeeds = static_cast<std::size_t>(std::count(text, text + length, '\n'));
    GlobalBlock block(GMEM_DDESHARE | GMEM_MOVEABLE, length + lineFeeds + 1);
    auto* copy = block.get() ? static_cast<char*>(GlobalLock(block.get())) : nullptr;
    if (!copy) {
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::AddReturnsMemory));
        return nullptr;
    }
    char* out = copy;
    for (std::size_t at = 0; at < length; ++at) {
        if (text[at] == '\n') *out++ = '\r';
        *out++ = text[at];
    }
    *out = 0;
    length += lineFeeds + 1;
    block.release();
    return copy;
}

void SetClipboardContents(HWND window, HANDLE handle, ClipboardKind kind, ClipboardWrite write) {
    if (kind != ClipboardKind::Text && kind != ClipboardKind::Bitmap) return;
    // The clipboard owns the handle only once it has taken it; until then it is ours.
    const auto drop = [kind](HANDLE unused) {
        if (kind == ClipboardKind::Text) {
            GlobalFree(unused);
        } else {
            DeleteObject(unused);
        }
    };
    const BusyScope busy;
    const ClipboardOpening clipboard(window);
    if (!clipboard) {
        drop(handle);
        return;
    }
    if (write == ClipboardWrite::Replace) EmptyClipboard();
    if (kind == ClipboardKind::Text) {
        if (!SetClipboardData(CF_TEXT, handle)) drop(handle);
        return;
    }
    HGLOBAL dib = BitmapToDib(window, static_cast<HBITMAP>(handle));
    if (!dib) {
        WriteSystemLog(LogClass::Plain, LoadUiText(UiText::ClipboardBitmapFailed));
        drop(handle);
        return;
    }
    if (!SetClipboardData(CF_DIB, dib)) GlobalFree(dib);
    if (!SetClipboardData(CF_BITMAP, handle)) drop(handle);
}

bool WriteTextFile(const std::string& path, std::span<const std::uint8_t> text) {
    // Binary, so that a line that already ends CR LF keeps one CR; a terminator that came
    // with the text is not part of it.
    while (!text.empty() && text.back() == 0) text = text.first(text.size() - 1);
    const File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) bytes.push_back('\r');
        bytes.push_back(static_cast<char>(text[at]));
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size() &&
           std::fflush(file.get()) == 0;
}

HGLOBAL ReadTextFile(const std::string& path, std::size_t& length) {
    length = 0;
    const File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        WriteSystemLog(LogClass::FileOpenFailed, LoadUiText(UiText::LoadFileFailed));
        return nullptr;
    }
    long end = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) end = std::ftell(file.get());
    const std::size_t size = end > 0 ? std::min(static_cast<std::size_t>(end), kLoadLimit) : 0;
    GlobalBlock block(GMEM_MOVEABLE, size + 1);
    auto* text = block.get() ? static_cast<char*>(GlobalLock(block.get())) : nullptr;
    if (!text) {
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::LoadFileMemory));
        return nullptr;
    }
    std::rewind(file.get());
    // Text mode reads CR LF as LF, so fewer bytes than the file's size may come.
    length = std::fread(text, 1, size, file.get());
    text[length] = 0;
    GlobalUnlock(block.get());
    return block.release();
}

void CopySelectionToClipboard(HWND window) {
    if (!CutBufferMode()) {
        copyWindow = window;
        saveToFileMode = false;
        RequestSelectionConversion(cfgSelectionName, ConversionMode::Multiple);
        return;
    }
    HeapBytes bytes;
    if (!ReadRootStringProperty(cfgSelectionName, bytes)) return;
    std::size_t length = bytes.size();
    char* text = AddCarriageReturns(reinterpret_cast<const char*>(bytes.data()), length);
    if (!text) return;
    HGLOBAL handle = GlobalHandle(text);
    GlobalUnlock(handle);
    SetClipboardContents(window, handle, ClipboardKind::Text);
}

void SaveSelectionToFile(HWND window) {
    const std::string path = AskFileName(window, true);
    if (path.empty()) return;
    if (!CutBufferMode()) {
        copyWindow = window;
        saveFilePath = path;
        saveToFileMode = true;
        RequestSelectionConversion(cfgSelectionName, ConversionMode::String);
        return;
    }
    const WaitScope wait(window);
    HeapBytes bytes;
    // A missing cut buffer leaves an empty file.
    ReadRootStringProperty(cfgSelectionName, bytes);
    if (!WriteTextFile(path, bytes)) {
        WriteSystemLog(LogClass::FileOpenFailed, LoadUiText(UiText::SaveFileFailed));
    }
}

void PasteClipboardToSelection(HWND window) {
    if (!CutBufferMode()) {
        TakeClipboardAsSelection(window, cfgSelectionName, nullptr);
        return;
    }
    if (!IsClipboardFormatAvailable(CF_TEXT)) return;
    const ClipboardOpening clipboard(window);
    if (!clipboard) return;
    const LockedText text(GetClipboardData(CF_TEXT));
    if (text.text()) StoreWithoutReturns(text.text(), text.length());
}

void LoadFileToSelection(HWND window) {
    const std::string path = AskFileName(window, false);
    if (path.empty()) return;
    std::size_t length = 0;
    HGLOBAL loaded = nullptr;
    {
        const WaitScope wait(window);
        loaded = ReadTextFile(path, length);
    }
    if (!loaded) return;
    if (!CutBufferMode()) {
        // The bridge takes the block and frees it.
        TakeClipboardAsSelection(window, cfgSelectionName, loaded);
        return;
    }
    if (const auto* text = static_cast<const char*>(GlobalLock(loaded))) {
        StoreRootStringProperty(cfgSelectionName,
                                {reinterpret_cast<const std::uint8_t*>(text), length}, false);
        GlobalUnlock(loaded);
    }
    GlobalFree(loaded);
}

void AppendEditPopup(HMENU menu, bool systemForm, bool localWindowManager) {
    HMENU popup = CreatePopupMenu();
    if (!popup) return;
    if (!systemForm || !localWindowManager) {
        AppendText(popup, EditCaptureWindow, UiText::MenuCopyWindow);
        AppendText(popup, EditCaptureArea, UiText::MenuCopyArea);
        if (systemForm) AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    }
    if (systemForm) {
        AppendText(popup, EditCopy, UiText::MenuCopy);
        AppendText(popup, EditSaveToFile, UiText::MenuSaveToFile);
        AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        AppendText(popup, EditPaste, UiText::MenuPaste);
        AppendText(popup, EditLoadFromFile, UiText::MenuLoadFromFile);
        AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
        AppendText(popup, EditNoAction, UiText::MenuEditNoAction);
    }
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), LoadUiText(UiText::MenuEdit));
}

void AddEditMenu(HWND window, bool systemForm, bool localWindowManager) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu) return;
    AppendEditPopup(menu, systemForm, localWindowManager);
    DrawMenuBar(window);
}

void RunEditCommand(HWND window, UINT command) {
    switch (command) {
    case EditCaptureWindow:
        CaptureWindowToClipboard(window);
        break;
    case EditCaptureArea:
        CaptureAreaToClipboard(window);
        break;
    case EditCopy:
        CopySelectionToClipboard(window);
        break;
    case EditSaveToFile:
        SaveSelectionToFile(window);
        break;
    case EditPaste:
        PasteClipboardToSelection(window);
        break;
    case EditLoadFromFile:
        LoadFileToSelection(window);
        break;
    default:
        break;
    }
}
