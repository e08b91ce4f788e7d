#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/keymap_text.h"
#include "support/keyboard/keyxlt.h"

#include <X11/keysym.h>
#include <windows.h>

namespace {

constexpr int FirstKeycode = 8;
constexpr int FirstExtendedKeycode = FirstKeycode + 0x80;
constexpr unsigned CapsLockScan = 0x3A;

/// The keycode of each scan code, plain and extended; 0 for a key the map lacks.
std::array<std::uint8_t, 128> plainKeycodes{};
std::array<std::uint8_t, 128> extendedKeycodes{};

/// A key that toggles: X sees it held down while its Windows toggle is on.
struct LockKey {
    std::uint8_t keycode = 0;
    int virtualKey = 0;
    bool on = false;  // as X last saw it
};
std::vector<LockKey> lockKeys;
std::string lastError;

int ToggleKeyOf(std::uint32_t keysym) {
    switch (keysym) {
    case XK_Caps_Lock:
    case XK_Shift_Lock:
        return VK_CAPITAL;
    case XK_Num_Lock:
        return VK_NUMLOCK;
    case XK_Scroll_Lock:
    case XK_Kana_Lock:
        return VK_SCROLL;
    default:
        return 0;
    }
}

/// Owns a file handle.
struct FileHandle {
    HANDLE handle;
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
    FileHandle file{CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.handle, &size) || size.QuadPart > (1 << 20)) return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes.empty() ||
           (ReadFile(file.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
            read == bytes.size());
}

}  // namespace

int LoadKeymapFile(const char* path, std::uint32_t keysyms[KeymapKeysymCapacity],
                   int modifiers[KeymapModifierRows][KeymapModifierColumns], int, int* keyCount,
                   int* keysymsPerKey) {
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) {
        lastError = "cannot be read";
        return -1;
    }
    const KeymapParseResult parsed = ParseKeymapText(bytes);
    if (!parsed.ok) {
        lastError = parsed.message;
        return -1;
    }
    const KeymapText& map = parsed.map;
    std::array<std::uint8_t, 128> plain{};
    std::array<std::uint8_t, 128> extended{};
    int nextExtended = FirstExtendedKeycode;
    int maxKeycode = FirstKeycode;
    for (const KeymapKey& key : map.keys) {
        int keycode = FirstKeycode + key.key.scan;
        if (key.key.extended) {
            if (nextExtended > 255) {
                lastError = "too many extended keys";
                return -1;
            }
            keycode = nextExtended++;
            extended[key.key.scan] = static_cast<std::uint8_t>(keycode);
        } else {
            plain[key.key.scan] = static_cast<std::uint8_t>(keycode);
        }
        maxKeycode = std::max(maxKeycode, keycode);
    }
    const int width = map.keysymsPerKey;
    if ((maxKeycode - FirstKeycode + 1) * width > KeymapKeysymCapacity) {
        lastError = "the map has more keysyms than the keyboard can hold";
        return -1;
    }
    std::vector<LockKey> locks;
    for (const KeymapKey& key : map.keys) {
        const int keycode = key.key.extended ? extended[key.key.scan] : plain[key.key.scan];
        for (std::size_t i = 0; i < key.keysyms.size(); ++i) {
            keysyms[(keycode - FirstKeycode) * width + static_cast<int>(i)] = key.keysyms[i];
        }
        if (const int toggle = ToggleKeyOf(key.keysyms[0])) {
            // X starts with what Windows shows; the device's start-up presses such keys.
            locks.push_back(
                {static_cast<std::uint8_t>(keycode), toggle, (GetKeyState(toggle) & 1) != 0});
        }
    }
    int columns = 0;
    for (int row = 0; row < KeymapModifierRows; ++row) {
        const auto& keys = map.modifiers[static_cast<std::size_t>(row)];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            modifiers[row][i] = keys[i].extended ? extended[keys[i].scan] : plain[keys[i].scan];
        }
        columns = std::max(columns, static_cast<int>(keys.size()));
    }
    plainKeycodes = plain;
    extendedKeycodes = extended;
    lockKeys = std::move(locks);
    *keyCount = maxKeycode - FirstKeycode + 1;
    *keysymsPerKey = width;
    lastError.clear();
    return columns;
}

int TranslateKeyToX(unsigned scan, int* pressed, std::uint32_t extended, const KeyClassRecord&,
                    int* wrap, int* wrapPressed, int* keycode) {
    *wrap = 0;
    *wrapPressed = 0;
    scan &= 0x7F;
    const int code = extended & ExtendedKeyFlag ? extendedKeycodes[scan] : plainKeycodes[scan];
    if (code == 0) return -1;
    for (LockKey& lock : lockKeys) {
        if (lock.keycode != code) continue;
        // A lock key follows the Windows toggle: X sees a press when it goes on and a
        // release when it goes off; the key's own release and its repeats give nothing.
        if (!*pressed) return -1;
        const bool on = (GetKeyState(lock.virtualKey) & 1) != 0;
        if (on == lock.on) return -1;
        lock.on = on;
        *pressed = on ? 1 : 0;
        break;
    }
    *keycode = code;
    return code;
}

int IsPassThroughKey(unsigned) {
    return 0;
}

int IsPassThroughKeyAlt(unsigned) {
    return 0;
}

unsigned GetCapsLockScanCode() {
    return CapsLockScan;
}

int GetCapsLockState() {
    for (const LockKey& lock : lockKeys) {
        if (lock.virtualKey == VK_CAPITAL) return lock.on ? 1 : 0;
    }
    return 0;
}

const char* LastKeymapError() {
    return lastError.c_str();
}
