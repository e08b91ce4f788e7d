#pragma once
// The keyboard library: reads a keyboard map file (.kbh, see base/keymap_text.h) and
// turns Windows key transitions into X keycodes. A plain scan code s is keycode s + 8;
// extended keys take the keycodes after 135 in the order the map names them.

#include <cstdint>

struct KeyClassRecord;

constexpr int KeymapKeysymCapacity = 600;
constexpr int KeymapModifierRows = 8;
constexpr int KeymapModifierColumns = 8;
constexpr std::uint32_t ExtendedKeyFlag = 0x1000000;  // bit 24 of a key message's lParam

/// -1 when the key gives no X event; else its keycode. The library may turn a press into
/// a release (lock keys toggle). With `wrap` set, the key is sent with the Mod5 key held
/// (`wrapPressed` 1) or released (0).
int TranslateKeyToX(unsigned scan, int* pressed, std::uint32_t extended, const KeyClassRecord& keys,
                    int* wrap, int* wrapPressed, int* keycode);
/// -1 on failure; else the keycodes used in each modifier row. Fills the keysyms row by
/// row from keycode 8, and the modifier rows.
int LoadKeymapFile(const char* path, std::uint32_t keysyms[KeymapKeysymCapacity],
                   int modifiers[KeymapModifierRows][KeymapModifierColumns], int necJapanese,
                   int* keyCount, int* keysymsPerKey);
/// Non-zero: Windows also translates and dispatches the key-down message.
int IsPassThroughKey(unsigned scan);
int IsPassThroughKeyAlt(unsigned scan);
unsigned GetCapsLockScanCode();
int GetCapsLockState();
/// Why the last LoadKeymapFile failed ("line 3: unknown keysym 'foo'").
const char* LastKeymapError();
