#include <gtest/gtest.h>

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

#include "base/settings.h"
#include "core/host/input.h"
#include "core/input/devices.h"
#include "display/input_devices.h"
#include "portable/pointer_layer.h"
#include "support/keyboard/keyxlt.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

/// The folder of this program, where the build put the keyboard maps.
std::string ProgramFolder() {
    std::array<char, MAX_PATH> path{};
    GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string folder(path.data());
    return folder.substr(0, folder.rfind('\\'));
}

struct LoadedMap {
    std::array<std::uint32_t, KeymapKeysymCapacity> keysyms{};
    int modifiers[KeymapModifierRows][KeymapModifierColumns]{};
    int keyCount = 0;
    int width = 0;
    int columns = 0;

    explicit LoadedMap(const std::string& path) {
        columns = LoadKeymapFile(path.c_str(), keysyms.data(), modifiers, 0, &keyCount, &width);
    }
    std::uint32_t Keysym(int keycode, int column) const {
        return keysyms[static_cast<std::size_t>((keycode - 8) * width + column)];
    }
};

int Translate(unsigned scan, bool extended, int pressed = 1) {
    const KeyClassRecord keys;
    int wrap = 0;
    int wrapPressed = 0;
    int keycode = 0;
    return TranslateKeyToX(scan, &pressed, extended ? ExtendedKeyFlag : 0, keys, &wrap,
                           &wrapPressed, &keycode);
}

TEST(KeyboardLibrary, GermanMapGivesAltGrKeysyms) {
    const LoadedMap map(ProgramFolder() + "\\keyboard\\de.kbh");
    ASSERT_GT(map.columns, 0) << LastKeymapError();
    EXPECT_EQ(map.width, 4);
    const int q = Translate(0x10, false);
    EXPECT_EQ(q, 0x10 + 8);
    EXPECT_EQ(map.Keysym(q, 0), XK_q);
    EXPECT_EQ(map.Keysym(q, 2), XK_at);
    // AltGr arrives as the extended right Alt: Mode_switch, the Mod5 key.
    const int altGr = Translate(0x38, true);
    EXPECT_GT(altGr, 0x7F + 8);
    EXPECT_EQ(map.Keysym(altGr, 0), XK_Mode_switch);
    EXPECT_EQ(map.modifiers[7][0], altGr);
    EXPECT_EQ(map.Keysym(Translate(0x48, true), 0), XK_Up);
    EXPECT_EQ(map.Keysym(Translate(0x48, false), 1), XK_KP_8);
    EXPECT_EQ(Translate(0x5F, false), -1);  // not in the map
}

TEST(KeyboardLibrary, BadMapsAreRefusedWithTheirLine) {
    const std::string path = ProgramFolder() + "\\keyboard\\broken.kbh";
    {
        std::ofstream file(path, std::ios::binary);
        file << "key 10 q Q\nkey 11 w nonsense\n";
    }
    const LoadedMap broken(path);
    EXPECT_EQ(broken.columns, -1);
    EXPECT_EQ(std::string(LastKeymapError()), "line 2: unknown keysym 'nonsense'");
    DeleteFileA(path.c_str());
    EXPECT_EQ(LoadedMap(ProgramFolder() + "\\keyboard\\missing.kbh").columns, -1);
}

TEST(KeyboardDevice, LoadsTheConfiguredMapAndFollowsCapsLock) {
    const std::string ini = ProgramFolder() + "\\keyboard_test.ini";
    WritePrivateProfileStringA("XSettings", "keyboard", "de", ini.c_str());
    cfgIniFilePath = ini;
    cfgInstalledPath = ProgramFolder();
    // Caps Lock is on in Windows when the keyboard starts.
    std::array<BYTE, 256> state{};
    GetKeyboardState(state.data());
    state[VK_CAPITAL] = 1;
    SetKeyboardState(state.data());

    ResetInputDeviceTable();
    InitInputConfiguration();
    InitInputDevices();
    ASSERT_EQ(StartInputDevices(), XError::NoError);
    const KeyClassRecord& keys = *inputDevices.keyboard->key;
    EXPECT_EQ(keys.state & LockMask, LockMask);
    EXPECT_EQ(keys.symbols.keysymsPerKeycode, 4);
    EXPECT_EQ(keys.symbols.keysyms[(0x10) * 4 + 2], XK_at);  // keycode 0x18, Q
    EXPECT_EQ(GetCapsLockState(), 1);

    // The key messages become queued key events with the map's keycodes.
    EnqueueKeyMessage(0x10, 1, 0);
    EnqueueKeyMessage(0x10, 0, 0);
    EXPECT_EQ(QueuedInputCount(), 2);
    state[VK_CAPITAL] = 0;
    SetKeyboardState(state.data());
    EnqueueKeyMessage(0x3A, 1, 0);  // Caps Lock pressed: off in Windows, released in X
    EnqueueKeyMessage(0x3A, 0, 0);  // its own release gives nothing
    EXPECT_EQ(QueuedInputCount(), 3);
    ProcessQueuedInput();
    EXPECT_EQ(keys.state & LockMask, 0);
    EXPECT_EQ(GetCapsLockState(), 0);

    CloseAllInputDevices();
    ResetInputDeviceTable();
    DeleteFileA(ini.c_str());
}

}  // namespace
