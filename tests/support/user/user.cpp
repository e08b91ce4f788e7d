// vorlane_user.exe: plays the user of a Windows desktop for the tests and the scripts, from a
// process of its own in the server's Wine prefix.
//
//   windows                      visible top-level windows: handle, class and caption; for
//                                dialogs also their texts and buttons
//   boxes                        waiting message boxes as "caption: text [buttons]"; status 1
//                                when there is none
//   answer BUTTON [CAPTION]      presses the button of a message box (by its text, without the
//                                '&'); status 1 when there is no such box or button
//   key KEY [down|up]            presses (or only pushes down or lets up) one key: a name such
//                                as Return, F1 or AltGr, one character, or a virtual-key number
//                                (0x41)
//   type TEXT                    types the characters of TEXT
//   mouse move X Y               puts the pointer at screen pixel (X, Y)
//   mouse down|up|click|double BUTTON
//                                left, middle or right; double clicks twice at once
//   mouse chord BUTTON BUTTON    presses both, then releases both, at once
//   button LABEL                 prints "enabled" or "disabled" for a dialog's button
//   rows                         the rows of a dialog's list view, one a line: the row number,
//                                the texts of its columns and "selected" when it is, by tabs
//   row INDEX                    prints the screen point "X Y" near the right end of that row of
//                                a dialog's list view; past the last row, the point below it
//   mouse wheel STEPS            turns the wheel (positive: away from the user)
//   repaint CLASS X Y W H        makes Windows repaint that part of the client area of the
//                                top-level window of that class, as uncovering it would
//   scroll CLASS h|v STEPS       scrolls that window by its scroll bar, a line a step
//                                (negative: back)
//   post CLASS MESSAGE W L       posts a message (numbers, C notation) to the top-level window
//                                of that class, as any program could
//   clipboard get                prints the clipboard's text
//   clipboard set TEXT           puts TEXT on the clipboard
//   clipboard formats            prints the formats on the clipboard, a number a line
//   clipboard bytes FORMAT       writes the bytes of a format (a number, or a registered
//                                name) unchanged; a text format up to its terminator
//   clipboard put FORMAT HEX     puts those bytes on the clipboard in that format (a text
//                                format gets its terminator)
//   clipboard bitmap get         prints the clipboard's bitmap as "W H" and a line of
//                                RRGGBB values a row, top row first
//   clipboard bitmap set LAYOUT W H RRGGBB...
//                                puts a DIB of those pixels (top row first) on the
//                                clipboard, alone: LAYOUT is bottom-up (24 bits), top-down
//                                (32 bits) or bit-fields (16 bits, 5-6-5, top-down)
//   clipboard hold MS            keeps the clipboard open for MS milliseconds
//   file PATH                    types PATH into a waiting file dialog and presses its OK
//                                button; status 1 when no dialog waits
//   command CLASS ID             chooses the system-menu command ID (such as 0x300) of the
//                                window of class CLASS; status 1 when there is no such window
//   command CLASS CAPTION minimize|maximize|restore|close
//                                the same for the window of that class and caption, child
//                                windows too, as its caption buttons choose them
//   message CLASS NAME           posts the registered message NAME to the window of class CLASS
//   find CLASS [CAPTION]         every window of that class, child windows too, siblings in Z
//                                order from the top: handle, caption, its rectangle and its
//                                client area's as "X Y W H" in its parent's client coordinates
//                                (the screen's for a top-level window), and its state words
//                                (caption, sizable, minimized, hidden, focus, active); status 1
//                                when there is none
//   place CLASS CAPTION X Y W H  moves and sizes that window, in the same coordinates
//   viewer                       stands in for the trace viewer: a window of its class and
//                                caption until it is closed; prints "ReceiveMoreTraceData W L"
//                                for each such message it receives, a line each
//   raise CLASS CAPTION          brings it to the top of its siblings
//   figures CLASS                what the program of that window holds, as "heap-blocks N
//                                heap-bytes N gdi N handles N windows N": its own heap's
//                                figures, asked of it, the live entries of its GDI handle
//                                table, its kernel handles and its windows
//
// Text goes in and out as UTF-8.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

// clang-format off
#include <windows.h>
#include <commctrl.h>  // after the types it builds on
// clang-format on

namespace {

constexpr int kUsage = 2;
constexpr int kNotFound = 1;

std::string Narrow(const std::wstring& wide) {
    std::string text(wide.size() * 4, '\0');
    text.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    text.data(), static_cast<int>(text.size()), nullptr, nullptr));
    return text;
}

// Bytes straight to the standard output handle, so that UTF-8 reaches the reader unchanged.
void Print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

void Complain(const std::string& text) {
    DWORD written = 0;
    const std::string line = "vorlane_user: " + text + "\n";
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(GetWindowTextW(window, text.data(), static_cast<int>(text.size())));
    return text;
}

std::wstring ClassOf(HWND window) {
    std::wstring name(256, L'\0');
    name.resize(GetClassNameW(window, name.data(), static_cast<int>(name.size())));
    return name;
}

/// A button's text as a person reads it: without the '&' that marks its access key.
std::wstring Label(const std::wstring& text) {
    std::wstring label;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        label += text[i];
    }
    return label;
}

bool SameLabel(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

struct Dialog {
    HWND window = nullptr;
    std::wstring caption;
    std::vector<std::wstring> texts;
    std::vector<HWND> buttons;
};

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool IsDialog(HWND window) {
    return ClassOf(window) == L"#32770";
}

Dialog ReadDialog(HWND window) {
    Dialog dialog{window, WindowText(window), {}, {}};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto& found = *reinterpret_cast<Dialog*>(data);
            const std::wstring kind = ClassOf(child);
            if (SameLabel(kind, L"Button")) {
                found.buttons.push_back(child);
            } else if (SameLabel(kind, L"Static") && !WindowText(child).empty()) {
                found.texts.push_back(WindowText(child));
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialog));
    return dialog;
}

std::string Describe(const Dialog& dialog) {
    std::wstring line = dialog.caption + L":";
    for (const std::wstring& text : dialog.texts) line += L" " + text;
    line += L" [";
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        line += (i > 0 ? L", " : L"") + Label(WindowText(dialog.buttons[i]));
    }
    line += L"]";
    for (wchar_t& c : line) {
        if (c == L'\r' || c == L'\n') c = L' ';
    }
    return Narrow(line) + "\n";
}

int ListWindows() {
    for (HWND window : TopLevelWindows()) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(window));
        Print(std::string(handle) + "\t" + Narrow(ClassOf(window)) + "\t" +
              Narrow(WindowText(window)) + "\n");
        if (IsDialog(window)) Print("\t" + Describe(ReadDialog(window)));
    }
    return 0;
}

int ListBoxes() {
    int found = 0;
    for (HWND window : TopLevelWindows()) {
        if (!IsDialog(window)) continue;
        Print(Describe(ReadDialog(window)));
        ++found;
    }
    return found > 0 ? 0 : kNotFound;
}

int Answer(const std::wstring& button, const std::optional<std::wstring>& caption) {
    for (HWND window : TopLevelWindows()) {
        if (!IsDialog(window)) continue;
        const Dialog dialog = ReadDialog(window);
        if (caption && dialog.caption != *caption) continue;
        for (HWND candidate : dialog.buttons) {
            if (!SameLabel(Label(WindowText(candidate)), button)) continue;
            // The dialog acts on the command as on a click, without needing the focus.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(candidate), BN_CLICKED),
                         reinterpret_cast<LPARAM>(candidate));
            return 0;
        }
    }
    Complain("no message box with the button " + Narrow(button));
    return kNotFound;
}

struct KeyName {
    const wchar_t* name;
    WORD key;
};

constexpr KeyName kKeyNames[] = {
    {L"Return", VK_RETURN},
    {L"Escape", VK_ESCAPE},
    {L"Tab", VK_TAB},
    {L"BackSpace", VK_BACK},
    {L"Delete", VK_DELETE},
    {L"Insert", VK_INSERT},
    {L"Space", VK_SPACE},
    {L"Shift", VK_SHIFT},
    {L"Control", VK_CONTROL},
    {L"Alt", VK_MENU},
    {L"Left", VK_LEFT},
    {L"Right", VK_RIGHT},
    {L"Up", VK_UP},
    {L"Down", VK_DOWN},
    {L"Home", VK_HOME},
    {L"End", VK_END},
    {L"PageUp", VK_PRIOR},
    {L"PageDown", VK_NEXT},
    {L"CapsLock", VK_CAPITAL},
    {L"NumLock", VK_NUMLOCK},
    {L"ScrollLock", VK_SCROLL},
};

std::optional<WORD> ParseKey(const std::wstring& text) {
    for (const KeyName& entry : kKeyNames) {
        if (SameLabel(text, entry.name)) return entry.key;
    }
    if (text.size() >= 2 && (text[0] == L'F' || text[0] == L'f')) {
        const long number = std::wcstol(text.c_str() + 1, nullptr, 10);
        if (number >= 1 && number <= 24) return static_cast<WORD>(VK_F1 + number - 1);
    }
    if (text.size() == 1) {
        const SHORT scan = VkKeyScanW(text[0]);
        if (scan != -1) return static_cast<WORD>(scan & 0xFF);
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(text.c_str(), &end, 0);
    if (end != text.c_str() && *end == L'\0' && number > 0 && number < 0xFF) {
        return static_cast<WORD>(number);
    }
    return std::nullopt;
}

// The keys that a real keyboard reports with the extended flag, so that the arrows are not
// taken for the keypad's.
bool IsExtendedKey(WORD key) {
    switch (key) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_DIVIDE:
    case VK_NUMLOCK:
        return true;
    default:
        return false;
    }
}

void SendKey(WORD key, bool down) {
    const auto scan = static_cast<BYTE>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    const DWORD flags =
        (down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(key) ? KEYEVENTF_EXTENDEDKEY : 0);
    keybd_event(static_cast<BYTE>(key), scan, flags, 0);
}

/// Holds the thread of the foreground window still while it lives, so that input sent
/// meanwhile reaches its queue as one piece.
class HeldForegroundThread {
public:
    HeldForegroundThread() {
        const HWND foreground = GetForegroundWindow();
        const DWORD id = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
        if (id == 0 || id == GetCurrentThreadId()) return;
        thread_ = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
        if (thread_ && SuspendThread(thread_) == static_cast<DWORD>(-1)) {
            CloseHandle(thread_);
            thread_ = nullptr;
        }
    }
    ~HeldForegroundThread() {
        if (!thread_) return;
        ResumeThread(thread_);
        CloseHandle(thread_);
    }
    HeldForegroundThread(const HeldForegroundThread&) = delete;
    HeldForegroundThread& operator=(const HeldForegroundThread&) = delete;

private:
    HANDLE thread_ = nullptr;
};

// AltGr as a German keyboard reports it: a left Ctrl and at once the extended right Alt.
// The keyboard puts both into the queue together, so that a program looking for the Alt
// behind the Ctrl finds it; two injections could be parted by a busy machine, so the program
// is held still between them.
void SendAltGr(bool down) {
    const auto ctrlScan = static_cast<BYTE>(MapVirtualKeyW(VK_CONTROL, MAPVK_VK_TO_VSC));
    const auto altScan = static_cast<BYTE>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
    const DWORD up = down ? 0 : KEYEVENTF_KEYUP;
    const HeldForegroundThread held;
    keybd_event(VK_LCONTROL, ctrlScan, up, 0);
    keybd_event(VK_RMENU, altScan, up | KEYEVENTF_EXTENDEDKEY, 0);
}

int Key(const std::wstring& name, const std::wstring& how) {
    if (name == L"AltGr") {
        if (how != L"up") SendAltGr(true);
        if (how != L"down") SendAltGr(false);
        return 0;
    }
    const std::optional<WORD> key = ParseKey(name);
    if (!key) {
        Complain("unknown key " + Narrow(name));
        return kUsage;
    }
    if (how != L"up") SendKey(*key, true);
    if (how != L"down") SendKey(*key, false);
    return 0;
}

int Type(const std::wstring& text) {
    for (const wchar_t c : text) {
        const SHORT scan = VkKeyScanW(c);
        if (scan == -1) {
            Complain("no key types " + Narrow(std::wstring(1, c)));
            return kNotFound;
        }
        const WORD key = scan & 0xFF;
        const int shifts = (scan >> 8) & 0xFF;
        const WORD modifiers[] = {VK_SHIFT, VK_CONTROL, VK_MENU};
        for (int i = 0; i < 3; ++i) {
            if (shifts & (1 << i)) SendKey(modifiers[i], true);
        }
        SendKey(key, true);
        SendKey(key, false);
        for (int i = 2; i >= 0; --i) {
            if (shifts & (1 << i)) SendKey(modifiers[i], false);
        }
    }
    return 0;
}

int Mouse(const std::vector<std::wstring>& words) {
    if (words.size() == 3 && words[0] == L"move") {
        // Absolute moves are in 1/65535 of the screen, whatever its size.
        const long x = std::wcstol(words[1].c_str(), nullptr, 10);
        const long y = std::wcstol(words[2].c_str(), nullptr, 10);
        const long width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE,
                    static_cast<DWORD>((x * 65535 + width / 2) / (width - 1)),
                    static_cast<DWORD>((y * 65535 + height / 2) / (height - 1)), 0, 0);
        return 0;
    }
    if (words.size() == 2 && words[0] == L"wheel") {
        const long steps = std::wcstol(words[1].c_str(), nullptr, 10);
        mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(steps * WHEEL_DELTA), 0);
        return 0;
    }
    // The flags that press and release a button by name; none for another name.
    const auto buttonFlags = [](const std::wstring& name) -> std::pair<DWORD, DWORD> {
        if (name == L"left") return {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
        if (name == L"middle") return {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP};
        if (name == L"right") return {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
        return {0, 0};
    };
    if (words.size() == 3 && words[0] == L"chord") {
        // Both pressed, then both released, at once: two runs of this helper could come
        // further apart than the server's wait for the second button of a chord.
        const auto [firstDown, firstUp] = buttonFlags(words[1]);
        const auto [secondDown, secondUp] = buttonFlags(words[2]);
        if (!firstDown || !secondDown) return kUsage;
        mouse_event(firstDown, 0, 0, 0, 0);
        mouse_event(secondDown, 0, 0, 0, 0);
        mouse_event(firstUp, 0, 0, 0, 0);
        mouse_event(secondUp, 0, 0, 0, 0);
        return 0;
    }
    if (words.size() != 2) return kUsage;
    const auto [down, up] = buttonFlags(words[1]);
    if (!down) return kUsage;
    if (words[0] == L"double") {
        for (int i = 0; i < 2; ++i) {
            mouse_event(down, 0, 0, 0, 0);
            mouse_event(up, 0, 0, 0, 0);
        }
        return 0;
    }
    if (words[0] != L"down" && words[0] != L"up" && words[0] != L"click") return kUsage;
    if (words[0] != L"up") mouse_event(down, 0, 0, 0, 0);
    if (words[0] != L"down") mouse_event(up, 0, 0, 0, 0);
    return 0;
}

int ButtonState(const std::wstring& label) {
    for (HWND window : TopLevelWindows()) {
        if (!IsDialog(window)) continue;
        for (HWND button : ReadDialog(window).buttons) {
            if (!SameLabel(Label(WindowText(button)), label)) continue;
            Print(IsWindowEnabled(button) ? "enabled\n" : "disabled\n");
            return 0;
        }
    }
    Complain("no dialog with the button " + Narrow(label));
    return kNotFound;
}

/// The first list view of a visible dialog.
HWND DialogListView() {
    for (HWND window : TopLevelWindows()) {
        if (!IsDialog(window)) continue;
        HWND found = nullptr;
        EnumChildWindows(
            window,
            [](HWND child, LPARAM data) -> BOOL {
                if (!SameLabel(ClassOf(child), L"SysListView32")) return TRUE;
                *reinterpret_cast<HWND*>(data) = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found) return found;
    }
    Complain("no dialog with a list view");
    return nullptr;
}

/// A block in the list view's own process: its messages take pointers there.
class RemoteBlock {
public:
    RemoteBlock(HWND window, std::size_t size) : size_(size) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        if (process_)
            address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBlock() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    bool valid() const { return address_ != nullptr; }
    char* address() const { return static_cast<char*>(address_); }
    bool Write(std::size_t offset, const void* data, std::size_t size) {
        return offset + size <= size_ &&
               WriteProcessMemory(process_, address() + offset, data, size, nullptr);
    }
    bool Read(std::size_t offset, void* data, std::size_t size) const {
        return offset + size <= size_ &&
               ReadProcessMemory(process_, address() + offset, data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    std::size_t size_;
};

constexpr std::size_t kCellChars = 256;

std::wstring CellText(HWND list, RemoteBlock& block, int row, int column) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(block.address() + sizeof item);
    item.cchTextMax = static_cast<int>(kCellChars);
    if (!block.Write(0, &item, sizeof item)) return L"";
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(block.address()));
    std::wstring text(kCellChars, L'\0');
    block.Read(sizeof item, text.data(), kCellChars * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    return text;
}

int ListRows() {
    HWND list = DialogListView();
    if (!list) return kNotFound;
    RemoteBlock block(list, sizeof(LVITEMW) + kCellChars * sizeof(wchar_t));
    if (!block.valid()) return kNotFound;
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 1;
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        std::wstring line = std::to_wstring(row);
        for (int column = 0; column < columns; ++column)
            line += L"\t" + CellText(list, block, row, column);
        if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED))
            line += L"\tselected";
        Print(Narrow(line) + "\n");
    }
    return 0;
}

int RowPoint(const std::wstring& index) {
    HWND list = DialogListView();
    if (!list) return kNotFound;
    RemoteBlock block(list, sizeof(RECT));
    if (!block.valid()) return kNotFound;
    const int row = static_cast<int>(std::wcstol(index.c_str(), nullptr, 10));
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    RECT client{};
    GetClientRect(list, &client);
    POINT point{client.right - 8, 0};
    if (row < rows) {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        block.Write(0, &bounds, sizeof bounds);
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(block.address()));
        block.Read(0, &bounds, sizeof bounds);
        point.y = (bounds.top + bounds.bottom) / 2;
    } else {
        point.y = client.bottom - 4;  // below every row the tests make
    }
    ClientToScreen(list, &point);
    Print(std::to_string(point.x) + " " + std::to_string(point.y) + "\n");
    return 0;
}

/// The clipboard is shared with the server, which may hold it for a moment.
bool OpenClipboardSoon() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(nullptr)) return true;
        Sleep(20);
    }
    Complain("the clipboard stays busy");
    return false;
}

int GetClipboardText() {
    if (!OpenClipboardSoon()) return kNotFound;
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    Print(Narrow(text));
    return 0;
}

int SetClipboardText(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) return kNotFound;
    auto* chars = static_cast<wchar_t*>(GlobalLock(block));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, chars);
    GlobalUnlock(block);
    if (!OpenClipboardSoon()) {
        GlobalFree(block);
        return kNotFound;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!taken) {
        GlobalFree(block);  // still ours when the clipboard refused it
        Complain("the clipboard refused the text");
        return kNotFound;
    }
    return 0;
}

UINT ClipboardFormat(const std::wstring& name) {
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(name.c_str(), &end, 0);
    if (end != name.c_str() && *end == L'\0') return static_cast<UINT>(number);
    return RegisterClipboardFormatW(name.c_str());
}

bool IsTextFormat(UINT format) {
    return format == CF_TEXT || format == CF_OEMTEXT;
}

int ListClipboardFormats() {
    if (!OpenClipboardSoon()) return kNotFound;
    for (UINT format = EnumClipboardFormats(0); format != 0;
         format = EnumClipboardFormats(format)) {
        Print(std::to_string(format) + "\n");
    }
    CloseClipboard();
    return 0;
}

int GetClipboardBytes(const std::wstring& name) {
    const UINT format = ClipboardFormat(name);
    if (!OpenClipboardSoon()) return kNotFound;
    std::string bytes;
    HANDLE data = GetClipboardData(format);
    if (const auto* block = data ? static_cast<const char*>(GlobalLock(data)) : nullptr) {
        bytes.assign(block, GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    if (!data) {
        Complain("no such format on the clipboard");
        return kNotFound;
    }
    if (IsTextFormat(format)) bytes = bytes.substr(0, bytes.find('\0'));
    Print(bytes);
    return 0;
}

/// Empties the clipboard and puts the block there; the block is freed when it was refused.
int PutClipboardBlock(UINT format, HGLOBAL block) {
    if (!OpenClipboardSoon()) {
        GlobalFree(block);
        return kNotFound;
    }
    EmptyClipboard();
    const bool taken = SetClipboardData(format, block) != nullptr;
    CloseClipboard();
    if (!taken) {
        GlobalFree(block);
        Complain("the clipboard refused the data");
        return kNotFound;
    }
    return 0;
}

HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return nullptr;
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(GlobalLock(block)));
    GlobalUnlock(block);
    return block;
}

int PutClipboardBytes(const std::wstring& name, const std::wstring& hex) {
    const UINT format = ClipboardFormat(name);
    if (hex.size() % 2 != 0) return kUsage;
    std::string bytes;
    for (std::size_t at = 0; at < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::wcstoul(hex.substr(at, 2).c_str(), nullptr, 16)));
    }
    if (IsTextFormat(format)) bytes.push_back('\0');
    HGLOBAL block = BlockOf(bytes);
    return block ? PutClipboardBlock(format, block) : kNotFound;
}

int GetClipboardBitmap() {
    if (!OpenClipboardSoon()) return kNotFound;
    auto* bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    BITMAP shape{};
    if (!bitmap || !GetObjectW(bitmap, sizeof shape, &shape)) {
        CloseClipboard();
        Complain("no bitmap on the clipboard");
        return kNotFound;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shape.bmWidth;
    info.bmiHeader.biHeight = -shape.bmHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(shape.bmWidth) * shape.bmHeight);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(shape.bmHeight), pixels.data(),
                               &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    CloseClipboard();
    if (rows != shape.bmHeight) return kNotFound;
    std::string text = std::to_string(shape.bmWidth) + " " + std::to_string(shape.bmHeight) + "\n";
    for (int y = 0; y < shape.bmHeight; ++y) {
        for (int x = 0; x < shape.bmWidth; ++x) {
            char pixel[8];
            std::snprintf(pixel, sizeof pixel, "%06lx",
                          static_cast<unsigned long>(pixels[y * shape.bmWidth + x] & 0xFFFFFF));
            text += (x > 0 ? " " : "") + std::string(pixel);
        }
        text += "\n";
    }
    Print(text);
    return 0;
}

void StoreLittle(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

int SetClipboardBitmap(const std::vector<std::wstring>& words) {
    const std::wstring& layout = words[0];
    const long width = std::wcstol(words[1].c_str(), nullptr, 10);
    const long height = std::wcstol(words[2].c_str(), nullptr, 10);
    if (width <= 0 || height <= 0 || words.size() != 3 + std::size_t(width * height)) {
        return kUsage;
    }
    const bool bitFields = layout == L"bit-fields";
    const bool topDown = bitFields || layout == L"top-down";
    if (!bitFields && !topDown && layout != L"bottom-up") return kUsage;
    const int bits = bitFields ? 16 : (topDown ? 32 : 24);
    const std::size_t rowBytes = (std::size_t(bits) * width + 31) / 32 * 4;
    const std::size_t masks = bitFields ? 12 : 0;
    const std::size_t header = sizeof(BITMAPINFOHEADER);
    std::string block(header + masks + rowBytes * height, '\0');
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = topDown ? -height : height;
    info.biPlanes = 1;
    info.biBitCount = static_cast<WORD>(bits);
    info.biCompression = bitFields ? BI_BITFIELDS : BI_RGB;
    std::copy_n(reinterpret_cast<const char*>(&info), header, block.begin());
    if (bitFields) {
        StoreLittle(block, header, 0xF800, 4);
        StoreLittle(block, header + 4, 0x07E0, 4);
        StoreLittle(block, header + 8, 0x001F, 4);
    }
    for (long y = 0; y < height; ++y) {
        const long row = topDown ? y : height - 1 - y;
        for (long x = 0; x < width; ++x) {
            const auto rgb = static_cast<std::uint32_t>(
                std::wcstoul(words[3 + y * width + x].c_str(), nullptr, 16));
            const std::size_t at = header + masks + row * rowBytes + x * (bits / 8);
            if (bitFields) {
                const std::uint32_t r = (rgb >> 19) & 0x1F, g = (rgb >> 10) & 0x3F,
                                    b = (rgb >> 3) & 0x1F;
                StoreLittle(block, at, (r << 11) | (g << 5) | b, 2);
            } else {
                StoreLittle(block, at, rgb, bits / 8);  // blue, green, red in memory
            }
        }
    }
    HGLOBAL handle = BlockOf(block);
    return handle ? PutClipboardBlock(CF_DIB, handle) : kNotFound;
}

int HoldClipboard(const std::wstring& milliseconds) {
    if (!OpenClipboardSoon()) return kNotFound;
    Sleep(static_cast<DWORD>(std::wcstoul(milliseconds.c_str(), nullptr, 10)));
    CloseClipboard();
    return 0;
}

HWND TopLevelOfClass(const std::wstring& name) {
    HWND window = FindWindowW(name.c_str(), nullptr);
    if (!window) Complain("no window of class " + Narrow(name));
    return window;
}

int Repaint(const std::vector<std::wstring>& words) {
    HWND window = TopLevelOfClass(words[0]);
    if (!window) return kNotFound;
    const long x = std::wcstol(words[1].c_str(), nullptr, 10);
    const long y = std::wcstol(words[2].c_str(), nullptr, 10);
    const RECT area{x, y, x + std::wcstol(words[3].c_str(), nullptr, 10),
                    y + std::wcstol(words[4].c_str(), nullptr, 10)};
    return RedrawWindow(window, &area, nullptr, RDW_INVALIDATE | RDW_ERASE) ? 0 : kNotFound;
}

int Post(const std::vector<std::wstring>& words) {
    HWND window = TopLevelOfClass(words[0]);
    if (!window) return kNotFound;
    const auto number = [](const std::wstring& text) {
        return std::wcstoull(text.c_str(), nullptr, 0);
    };
    return PostMessageW(window, static_cast<UINT>(number(words[1])),
                        static_cast<WPARAM>(number(words[2])),
                        static_cast<LPARAM>(number(words[3])))
               ? 0
               : kNotFound;
}

int Scroll(const std::vector<std::wstring>& words) {
    HWND window = TopLevelOfClass(words[0]);
    if (!window || (words[1] != L"h" && words[1] != L"v")) return window ? kUsage : kNotFound;
    const UINT message = words[1] == L"h" ? WM_HSCROLL : WM_VSCROLL;
    const long steps = std::wcstol(words[2].c_str(), nullptr, 10);
    for (long i = 0; i < std::labs(steps); ++i) {
        SendMessageW(window, message, steps > 0 ? SB_LINEDOWN : SB_LINEUP, 0);
    }
    SendMessageW(window, message, SB_ENDSCROLL, 0);
    return 0;
}

int MenuCommand(const std::wstring& windowClass, const std::wstring& id) {
    const HWND window = TopLevelOfClass(windowClass);
    if (!window) return kNotFound;
    const auto command = static_cast<WPARAM>(std::wcstoul(id.c_str(), nullptr, 0));
    PostMessageW(window, WM_SYSCOMMAND, command, 0);
    return 0;
}

// The live entries of a process's GDI handle table, which its process block names; the
// system's own counts of GDI and kernel objects are not kept everywhere.
struct GdiTableEntry {
    std::uint64_t object;
    std::uint32_t owner;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user;
};
static_assert(sizeof(GdiTableEntry) == 24);
constexpr std::size_t kGdiTableEntries = 65536;
constexpr std::size_t kGdiTableInProcessBlock = 0xF8;  // of the 64-bit process block
constexpr ULONG kProcessBasicInformation = 0;
constexpr ULONG kSystemHandleInformation = 16;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct ProcessBasics {
    LONG exitStatus;
    void* processBlock;
    ULONG_PTR affinity;
    LONG basePriority;
    ULONG_PTR processId;
    ULONG_PTR parentId;
};
struct HandleEntry {
    USHORT processId;
    USHORT backTrace;
    UCHAR type;
    UCHAR flags;
    USHORT handle;
    void* object;
    ACCESS_MASK access;
};

struct HandleList {
    ULONG count;
    HandleEntry entries[1];
};

template <class Procedure>
Procedure NtProcedure(const char* name) {
    return reinterpret_cast<Procedure>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

long CountGdiObjects(HANDLE process) {
    using Query = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
    const auto query = NtProcedure<Query>("NtQueryInformationProcess");
    ProcessBasics basics{};
    if (!query || query(process, kProcessBasicInformation, &basics, sizeof basics, nullptr) != 0) {
        return -1;
    }
    std::uint64_t table = 0;
    SIZE_T read = 0;
    const auto* at = static_cast<const char*>(basics.processBlock) + kGdiTableInProcessBlock;
    if (!ReadProcessMemory(process, at, &table, sizeof table, &read) || table == 0) return -1;
    std::vector<GdiTableEntry> entries(kGdiTableEntries);
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(),
                           entries.size() * sizeof(GdiTableEntry), &read)) {
        return -1;
    }
    return static_cast<long>(std::count_if(entries.begin(), entries.end(),
                                           [](const GdiTableEntry& e) { return e.type != 0; }));
}

long CountHandles(DWORD processId) {
    using Query = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = NtProcedure<Query>("NtQuerySystemInformation");
    if (!query) return -1;
    std::vector<std::uint8_t> buffer(1 << 20);
    LONG status = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(),
                           static_cast<ULONG>(buffer.size()), nullptr)) == kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    ULONG count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    const std::size_t first = offsetof(HandleList, entries);
    long found = 0;
    for (ULONG i = 0; i < count; ++i) {
        HandleEntry entry{};
        std::memcpy(&entry, buffer.data() + first + i * sizeof entry, sizeof entry);
        if (entry.processId == static_cast<USHORT>(processId)) ++found;
    }
    return found;
}

long CountWindows(DWORD processId) {
    struct Census {
        DWORD processId;
        long found;
    } census{processId, 0};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& c = *reinterpret_cast<Census*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != c.processId) return TRUE;
            ++c.found;
            EnumChildWindows(
                window,
                [](HWND, LPARAM inner) -> BOOL {
                    ++reinterpret_cast<Census*>(inner)->found;
                    return TRUE;
                },
                data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&census));
    return census.found;
}

int Figures(const std::wstring& windowClass) {
    const HWND window = TopLevelOfClass(windowClass);
    if (!window) return kNotFound;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!process) return kNotFound;
    const UINT heapFigures = RegisterWindowMessageW(L"VorlaneHeapFigures");
    DWORD_PTR blocks = 0;
    DWORD_PTR bytes = 0;
    SendMessageTimeoutW(window, heapFigures, 0, 0, SMTO_ABORTIFHUNG, 10000, &blocks);
    SendMessageTimeoutW(window, heapFigures, 1, 0, SMTO_ABORTIFHUNG, 10000, &bytes);
    const long gdi = CountGdiObjects(process);
    CloseHandle(process);
    Print("heap-blocks " + std::to_string(blocks) + " heap-bytes " + std::to_string(bytes) +
          " gdi " + std::to_string(gdi) + " handles " + std::to_string(CountHandles(processId)) +
          " windows " + std::to_string(CountWindows(processId)) + "\n");
    return 0;
}

int RegisteredMessage(const std::wstring& windowClass, const std::wstring& name) {
    const HWND window = TopLevelOfClass(windowClass);
    if (!window) return kNotFound;
    PostMessageW(window, RegisterWindowMessageW(name.c_str()), 0, 0);
    return 0;
}

// The controls of a file dialog that take the file name: the combo box of the newer form
// and the edit field of the older one.
constexpr int kFileNameCombo = 0x47C;
constexpr int kFileNameEdit = 0x480;

int AnswerFileDialog(const std::wstring& path) {
    // A dialog that is still setting itself up may clear the name again: the answer is
    // repeated until the dialog has gone.
    bool answered = false;
    for (int attempt = 0; attempt < 40; ++attempt) {
        HWND dialog = nullptr;
        HWND name = nullptr;
        for (HWND window : TopLevelWindows()) {
            if (!IsDialog(window)) continue;
            name = GetDlgItem(window, kFileNameCombo);
            if (!name) name = GetDlgItem(window, kFileNameEdit);
            if (name) {
                dialog = window;
                break;
            }
        }
        if (!dialog) {
            if (answered) return 0;
            Sleep(250);
            continue;
        }
        Sleep(250);
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        answered = true;
        Sleep(250);
    }
    Complain(answered ? "the file dialog stays open" : "no file dialog waits");
    return kNotFound;
}

/// Every window of the class, top-level or child, each list of siblings in Z order.
std::vector<HWND> WindowsOfClass(const std::wstring& name, const std::wstring* caption) {
    struct Search {
        const std::wstring& name;
        const std::wstring* caption;
        std::vector<HWND> found;
    } search{name, caption, {}};
    auto visit = [](HWND window, LPARAM data) -> BOOL {
        auto& into = *reinterpret_cast<Search*>(data);
        if (ClassOf(window) == into.name && (!into.caption || WindowText(window) == *into.caption))
            into.found.push_back(window);
        return TRUE;
    };
    std::vector<HWND> tops;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tops));
    for (HWND top : tops) {
        visit(top, reinterpret_cast<LPARAM>(&search));
        EnumChildWindows(top, visit, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

HWND WindowOfClass(const std::wstring& name, const std::wstring& caption) {
    const std::vector<HWND> found = WindowsOfClass(name, &caption);
    if (found.empty()) {
        Complain("no window of class " + Narrow(name) + " with the caption " + Narrow(caption));
        return nullptr;
    }
    return found.front();
}

/// A rectangle of screen coordinates in the client coordinates of the window's parent.
std::string InParent(HWND window, RECT rect) {
    if (HWND parent = GetAncestor(window, GA_PARENT); parent && parent != GetDesktopWindow()) {
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    }
    return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
}

std::string StateWords(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    std::string words;
    auto add = [&words](bool present, const char* word) {
        if (present) words += std::string(words.empty() ? "" : " ") + word;
    };
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    add((style & WS_CAPTION) == WS_CAPTION, "caption");
    add((style & WS_THICKFRAME) != 0, "sizable");
    add(IsIconic(window) != 0, "minimized");
    add(!IsWindowVisible(window), "hidden");
    add(thread.hwndFocus == window, "focus");
    add(thread.hwndActive == window, "active");
    return words;
}

int FindWindows(const std::vector<std::wstring>& words) {
    const std::vector<HWND> found =
        WindowsOfClass(words[0], words.size() > 1 ? &words[1] : nullptr);
    for (HWND window : found) {
        char handle[32];
        std::snprintf(handle, sizeof handle, "%p", static_cast<void*>(window));
        RECT outer{};
        GetWindowRect(window, &outer);
        RECT client{};
        GetClientRect(window, &client);
        MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
        Print(std::string(handle) + "\t" + Narrow(WindowText(window)) + "\t" +
              InParent(window, outer) + "\t" + InParent(window, client) + "\t" +
              StateWords(window) + "\n");
    }
    return found.empty() ? kNotFound : 0;
}

int Place(const std::vector<std::wstring>& words) {
    HWND window = WindowOfClass(words[0], words[1]);
    if (!window) return kNotFound;
    long numbers[4];
    for (int i = 0; i < 4; ++i) numbers[i] = std::wcstol(words[2 + i].c_str(), nullptr, 10);
    return SetWindowPos(window, nullptr, numbers[0], numbers[1], numbers[2], numbers[3],
                        SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : kNotFound;
}

int Raise(const std::vector<std::wstring>& words) {
    HWND window = WindowOfClass(words[0], words[1]);
    if (!window) return kNotFound;
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)
               ? 0
               : kNotFound;
}

int Command(const std::vector<std::wstring>& words) {
    static constexpr std::pair<const wchar_t*, WPARAM> kCommands[] = {
        {L"minimize", SC_MINIMIZE},
        {L"maximize", SC_MAXIMIZE},
        {L"restore", SC_RESTORE},
        {L"close", SC_CLOSE},
    };
    const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                       [&](const auto& entry) { return words[2] == entry.first; });
    if (command == std::end(kCommands)) return kUsage;
    HWND window = WindowOfClass(words[0], words[1]);
    if (!window) return kNotFound;
    return PostMessageW(window, WM_SYSCOMMAND, command->second, 0) ? 0 : kNotFound;
}

LRESULT CALLBACK ViewerProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    static const UINT moreTraceData = RegisterWindowMessageW(L"ReceiveMoreTraceData");
    if (message == moreTraceData) {
        Print("ReceiveMoreTraceData " + std::to_string(w) + " " + std::to_string(l) + "\n");
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
}

int Viewer() {
    WNDCLASSW viewerClass{};
    viewerClass.lpfnWndProc = ViewerProcedure;
    viewerClass.hInstance = GetModuleHandleW(nullptr);
    viewerClass.lpszClassName = L"Trevo-Frame";
    if (!RegisterClassW(&viewerClass)) return kNotFound;
    const HWND window = CreateWindowW(L"Trevo-Frame", L"Trevo - Trace", WS_OVERLAPPEDWINDOW, 0, 0,
                                      200, 100, nullptr, nullptr, viewerClass.hInstance, nullptr);
    if (!window) return kNotFound;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int Run(const std::vector<std::wstring>& words) {
    if (words.empty()) return kUsage;
    const std::wstring& verb = words[0];
    const std::vector<std::wstring> rest(words.begin() + 1, words.end());
    if (verb == L"windows" && rest.empty()) return ListWindows();
    if (verb == L"boxes" && rest.empty()) return ListBoxes();
    if (verb == L"answer" && (rest.size() == 1 || rest.size() == 2)) {
        return Answer(rest[0], rest.size() == 2 ? std::optional(rest[1]) : std::nullopt);
    }
    if (verb == L"key" && (rest.size() == 1 || rest.size() == 2)) {
        const std::wstring how = rest.size() == 2 ? rest[1] : L"press";
        if (how != L"press" && how != L"down" && how != L"up") return kUsage;
        return Key(rest[0], how);
    }
    if (verb == L"type" && rest.size() == 1) return Type(rest[0]);
    if (verb == L"mouse" && !rest.empty()) return Mouse(rest);
    if (verb == L"repaint" && rest.size() == 5) return Repaint(rest);
    if (verb == L"button" && rest.size() == 1) return ButtonState(rest[0]);
    if (verb == L"rows" && rest.empty()) return ListRows();
    if (verb == L"row" && rest.size() == 1) return RowPoint(rest[0]);
    if (verb == L"scroll" && rest.size() == 3) return Scroll(rest);
    if (verb == L"find" && (rest.size() == 1 || rest.size() == 2)) return FindWindows(rest);
    if (verb == L"place" && rest.size() == 6) return Place(rest);
    if (verb == L"raise" && rest.size() == 2) return Raise(rest);
    if (verb == L"command" && rest.size() == 3) return Command(rest);
    if (verb == L"post" && rest.size() == 4) return Post(rest);
    if (verb == L"clipboard" && rest.size() == 1 && rest[0] == L"get") return GetClipboardText();
    if (verb == L"clipboard" && rest.size() == 2 && rest[0] == L"set") {
        return SetClipboardText(rest[1]);
    }
    if (verb == L"clipboard" && rest.size() == 1 && rest[0] == L"formats") {
        return ListClipboardFormats();
    }
    if (verb == L"clipboard" && rest.size() == 2 && rest[0] == L"bytes") {
        return GetClipboardBytes(rest[1]);
    }
    if (verb == L"clipboard" && rest.size() == 3 && rest[0] == L"put") {
        return PutClipboardBytes(rest[1], rest[2]);
    }
    if (verb == L"clipboard" && rest.size() == 2 && rest[0] == L"bitmap" && rest[1] == L"get") {
        return GetClipboardBitmap();
    }
    if (verb == L"clipboard" && rest.size() >= 5 && rest[0] == L"bitmap" && rest[1] == L"set") {
        return SetClipboardBitmap({rest.begin() + 2, rest.end()});
    }
    if (verb == L"clipboard" && rest.size() == 2 && rest[0] == L"hold") {
        return HoldClipboard(rest[1]);
    }
    if (verb == L"file" && rest.size() == 1) return AnswerFileDialog(rest[0]);
    if (verb == L"command" && rest.size() == 2) return MenuCommand(rest[0], rest[1]);
    if (verb == L"message" && rest.size() == 2) return RegisteredMessage(rest[0], rest[1]);
    if (verb == L"viewer" && rest.empty()) return Viewer();
    if (verb == L"figures" && rest.size() == 1) return Figures(rest[0]);
    return kUsage;
}

}  // namespace

// wmain: the arguments as wide text, since the ANSI ones would mangle what is not ASCII.
int wmain(int count, wchar_t** arguments) {
    const std::vector<std::wstring> words(arguments + 1, arguments + count);
    const int status = Run(words);
    if (status == kUsage) {
        Complain(
            "usage: windows | boxes | answer BUTTON [CAPTION] | key KEY [down|up] | type TEXT |"
            " mouse move X Y | mouse down|up|click|double BUTTON | mouse chord BUTTON BUTTON |"
            " mouse wheel STEPS |"
            " button LABEL | rows | row INDEX | post CLASS MESSAGE W L |"
            " repaint CLASS X Y W H | scroll CLASS h|v STEPS |"
            " clipboard get | clipboard set TEXT | clipboard formats | clipboard bytes FORMAT |"
            " clipboard put FORMAT HEX | clipboard bitmap get |"
            " clipboard bitmap set LAYOUT W H RRGGBB... | clipboard hold MS | file PATH |"
            " command CLASS ID | message CLASS NAME |"
            " command CLASS CAPTION minimize|maximize|restore|close | find CLASS [CAPTION] |"
            " place CLASS CAPTION X Y W H | raise CLASS CAPTION | viewer");
    }
    return status;
}
