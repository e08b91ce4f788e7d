/*
 * Feeds keymap text, both inline strings and the map files under VORLANE_KEYBOARD_DIR, to
 * ParseKeymapText and checks the resulting map or the reported error. The parser tests go through
 * Parse, and the checks on whole maps then use Find to look keys up by scan code, so they do not
 * depend on the order of the key lines. The lookup of keysym names is also tested directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/keymap_text.h"
#include "base/keysym_names.h"

#include <X11/keysym.h>

namespace {

// Hands over the characters with an explicit length, so no terminating zero is needed or counted.
KeymapParseResult Parse(std::string_view text) {
    return ParseKeymapText({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadShipped(const std::string& name) {
    std::ifstream file(std::string(VORLANE_KEYBOARD_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The pointer leads into map.keys and lives only as long as the map. It is null when no entry has
// the key.
const KeymapKey* Find(const KeymapText& map, KeyScan key) {
    for (const KeymapKey& entry : map.keys) {
        if (entry.key == key) return &entry;
    }
    return nullptr;
}

TEST(KeymapText, ReadsKeysModifiersAndComments) {
    const auto result = Parse(
        "# a comment\n"
        "modifier Shift 2a   # rows may come before their keys\n"
        "key 2a Shift_L\r\n"
        "\n"
        "key 10 q Q at\n"
        "key e0:38 Mode_switch NoSymbol 0x1234\n");
    ASSERT_TRUE(result.ok) << result.message;
    // No keysyms-per-key line is given, so the number comes from the longest key lines, which have
    // three keysyms.
    EXPECT_EQ(result.map.keysymsPerKey, 3);
    ASSERT_EQ(result.map.keys.size(), 3u);
    EXPECT_EQ(result.map.keys[1].keysyms, (std::vector<std::uint32_t>{XK_q, XK_Q, XK_at}));
    EXPECT_EQ(result.map.keys[2].key, (KeyScan{0x38, true}));
    // NoSymbol reads as 0 and keeps its place, so the numeric keysym stays third.
    EXPECT_EQ(result.map.keys[2].keysyms, (std::vector<std::uint32_t>{XK_Mode_switch, 0, 0x1234}));
    EXPECT_EQ(result.map.modifiers[0], (std::vector<KeyScan>{{0x2a, false}}));
}

TEST(KeymapText, BadLinesAreReportedWithTheirNumber) {
    const struct {
        const char* text;
        // Lines count from 1 and blank ones count too. 0 marks an error of the whole text, for
        // which no prefix is checked.
        int line;
        const char* words;
    } cases[] = {
        {"key 10 q\nfrobnicate\n", 2, "unknown statement"},
        {"key 10 q\nkey 80 a\n", 2, "bad scan code"},
        {"key 10 q\nkey zz a\n", 2, "bad scan code"},
        {"key 10 q\n\nkey 11 not_a_keysym\n", 3, "unknown keysym 'not_a_keysym'"},
        {"key 10 q\nkey 10 w\n", 2, "given twice"},
        {"key 10\n", 1, "needs a scan code"},
        {"key 10 q\nmodifier Mod9 10\n", 2, "unknown modifier"},
        {"key 10 q\nmodifier Shift 11\n", 2, "has no key line"},
        {"key 10 q\nmodifier Shift 10 10 10 10 10 10 10 10 10\n", 2, "more than 8 keys"},
        {"keysyms-per-key 9\n", 1, "keysyms-per-key"},
        {"keysyms-per-key 1\nkey 10 q Q\n", 2, "more keysyms"},
        {"# nothing\n", 0, "no keys"},
    };
    for (const auto& c : cases) {
        const auto result = Parse(c.text);
        EXPECT_FALSE(result.ok) << c.text;
        EXPECT_EQ(result.line, c.line) << c.text;
        EXPECT_NE(result.message.find(c.words), std::string::npos) << result.message;
        if (c.line) {
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test.
            EXPECT_EQ(result.message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
        }
    }
}

TEST(KeymapText, KeysymNamesComeFromTheProtocolHeaders) {
    EXPECT_EQ(KeysymFromName("dead_acute"), XK_dead_acute);
    EXPECT_EQ(KeysymFromName("KP_Home"), XK_KP_Home);
    EXPECT_EQ(KeysymFromName("F12"), XK_F12);
    EXPECT_EQ(KeysymFromName("udiaeresis"), XK_udiaeresis);
    EXPECT_FALSE(KeysymFromName("XK_a"));
    EXPECT_FALSE(KeysymFromName(""));
}

TEST(KeymapText, ShippedMapsParse) {
    for (const char* name : {"us.kbh", "de.kbh"}) {
        const std::string text = ReadShipped(name);
        ASSERT_FALSE(text.empty()) << name;
        const auto result = Parse(text);
        ASSERT_TRUE(result.ok) << name << ": " << result.message;
        const KeymapText& map = result.map;
        // Arrows, keypad, lock and function keys are in both.
        EXPECT_EQ(Find(map, {0x48, true})->keysyms[0], XK_Up) << name;
        // Without the e0 flag, 47 is the keypad key, with a second keysym for its digit.
        EXPECT_EQ(Find(map, {0x47, false})->keysyms,
                  (std::vector<std::uint32_t>{XK_KP_Home, XK_KP_7}));
        EXPECT_EQ(Find(map, {0x45, true})->keysyms[0], XK_Num_Lock) << name;
        EXPECT_EQ(Find(map, {0x3a, false})->keysyms[0], XK_Caps_Lock) << name;
        EXPECT_EQ(Find(map, {0x58, false})->keysyms[0], XK_F12) << name;
        EXPECT_EQ(map.modifiers[1], (std::vector<KeyScan>{{0x3a, false}})) << name;
    }
}

TEST(KeymapText, GermanMapHasAltGrAndDeadKeys) {
    const auto result = Parse(ReadShipped("de.kbh"));
    ASSERT_TRUE(result.ok) << result.message;
    const KeymapText& map = result.map;
    EXPECT_EQ(map.keysymsPerKey, 4);
    // AltGr is the right Alt key, Mode_switch in Mod5: Q's third keysym is its AltGr one.
    EXPECT_EQ(Find(map, {0x38, true})->keysyms[0], XK_Mode_switch);
    // Modifier rows follow the order Shift, Lock, Control, Mod1 to Mod5, so Mod5 has index 7.
    EXPECT_EQ(map.modifiers[7], (std::vector<KeyScan>{{0x38, true}}));
    EXPECT_EQ(Find(map, {0x10, false})->keysyms[2], XK_at);
    EXPECT_EQ(Find(map, {0x0d, false})->keysyms[0], XK_dead_acute);
    EXPECT_EQ(Find(map, {0x15, false})->keysyms[0], XK_z);
}

}  // namespace
