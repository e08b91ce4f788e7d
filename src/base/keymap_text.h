#pragma once
// Keyboard map files (.kbh): plain text that a person can edit. One statement a line;
// '#' starts a comment.
//
//   keysyms-per-key 4          optional; else the widest key line
//   key 10 q Q at              a scan code in hex ("e0:38" for an extended key), then
//                              its keysyms by name, "NoSymbol" or a hex number 0x...
//   modifier Shift 2a 36       a modifier (Shift, Lock, Control, Mod1 ... Mod5) and the
//                              scan codes of its keys (at most 8)
//
// Parsing is a pure function over the file's bytes; the keyboard library gives the keys
// their keycodes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/wire.h"

/// A key as Windows reports it: the scan code (1-0x7F) and the extended flag.
struct KeyScan {
    std::uint8_t scan = 0;
    bool extended = false;
    bool operator==(const KeyScan&) const = default;
};

struct KeymapKey {
    KeyScan key;
    std::vector<std::uint32_t> keysyms;  // at most keysymsPerKey; the rest is NoSymbol
};

inline constexpr int MaxKeysymsPerKey = 8;
inline constexpr int MaxKeysPerModifier = 8;

struct KeymapText {
    int keysymsPerKey = 0;
    std::vector<KeymapKey> keys;  // in file order
    /// Row i for modifier i: Shift, Lock, Control, Mod1 to Mod5.
    std::array<std::vector<KeyScan>, 8> modifiers;
};

struct KeymapParseResult {
    bool ok = false;
    int line = 0;         // the line of the fault, counted from 1; 0 for the file as a whole
    std::string message;  // "line 12: unknown keysym 'foo'"
    KeymapText map;
};

KeymapParseResult ParseKeymapText(Bytes text);
