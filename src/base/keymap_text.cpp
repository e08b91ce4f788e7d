/*
 * Turns the bytes of a keyboard map into a KeymapText in one pass over the lines, followed by a
 * second stage for checks that need the whole map. ParseKeymapText cuts a line into words, picks
 * the statement by the first word and lets ParseScan and ParseKeysym read the rest. Modifier keys
 * and row widths wait for the second stage, so statements may come in a different order. The first
 * fault ends parsing through Fail, whose result carries no part of the map.
 */
#include <charconv>
#include <optional>
#include <string_view>

#include "base/keymap_text.h"
#include "base/keysym_names.h"

namespace {

constexpr std::string_view modifierNames[8] = {"Shift", "Lock", "Control", "Mod1",
                                               "Mod2",  "Mod3", "Mod4",    "Mod5"};

// The words are views into the line, so the caller's bytes must outlive them. A carriage return
// counts as a blank, which lets lines that end in CR LF parse like those that end in LF.
std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
            ++end;
        }
        // Blanks at the end of a line leave end equal to at; no empty word is stored for them.
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The whole text must be hex digits: from_chars stops at the g of "1g", so end falls short and
// nothing is returned. Empty text and overflow come back as an error.
std::optional<std::uint32_t> ParseHex(std::string_view text, std::uint32_t limit) {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end != text.data() + text.size() || value > limit) {
        return std::nullopt;
    }
    return value;
}

std::optional<KeyScan> ParseScan(std::string_view text) {
    KeyScan key;
    // "e0:38" becomes extended with 38 left to parse. A bare "e0:" keeps its prefix and then fails
    // the length check.
    if (text.size() > 3 && (text.substr(0, 3) == "e0:" || text.substr(0, 3) == "E0:")) {
        key.extended = true;
        text.remove_prefix(3);
    }
    if (text.empty() || text.size() > 2) return std::nullopt;
    const auto scan = ParseHex(text, 0x7F);
    if (!scan || *scan == 0) return std::nullopt;
    key.scan = static_cast<std::uint8_t>(*scan);
    return key;
}

std::optional<std::uint32_t> ParseKeysym(std::string_view text) {
    // Zero here is a keysym that was found; an unknown name gives an empty optional, so callers
    // must test the optional and not its value.
    if (text == "NoSymbol") return 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return ParseHex(text.substr(2), 0x1FFFFFFF);
    }
    return KeysymFromName(text);
}

KeymapParseResult Fail(int line, const std::string& what) {
    KeymapParseResult result;
    result.line = line;
    result.message = (line ? "line " + std::to_string(line) + ": " : std::string()) + what;
    return result;
}

bool IsDefined(const KeymapText& map, KeyScan key) {
    for (const KeymapKey& entry : map.keys) {
        if (entry.key == key) return true;
    }
    return false;
}

}  // namespace

KeymapParseResult ParseKeymapText(Bytes bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    KeymapParseResult result;
    KeymapText& map = result.map;
    int declaredWidth = 0;
    int lineNumber = 0;
    // Modifier rows are checked after the keys, so that they may come first in the file.
    struct PendingModifier {
        int line;
        int row;
        std::string_view word;
    };
    std::vector<PendingModifier> pendingModifiers;
    std::vector<int> keyLines;

    // Equality lets the loop see an empty last line. Without a final newline, end is the text size
    // and at moves one past it, which ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const auto words = SplitWords(line);
        if (words.empty()) continue;
        const std::string_view keyword = words[0];
        if (keyword == "keysyms-per-key") {
            const auto width = words.size() == 2 ? ParseHex(words[1], 0xF) : std::nullopt;
            // The length test refuses "04"; words[1] is reached only when width has a value, and
            // so only with two words.
            if (!width || *width < 1 || *width > MaxKeysymsPerKey || words[1].size() != 1) {
                return Fail(lineNumber, "keysyms-per-key takes one number from 1 to 8");
            }
            declaredWidth = static_cast<int>(*width);
        } else if (keyword == "key") {
            if (words.size() < 3) return Fail(lineNumber, "a key needs a scan code and a keysym");
            const auto key = ParseScan(words[1]);
            if (!key) return Fail(lineNumber, "bad scan code '" + std::string(words[1]) + "'");
            if (IsDefined(map, *key)) {
                return Fail(lineNumber, "scan code '" + std::string(words[1]) + "' given twice");
            }
            if (words.size() - 2 > MaxKeysymsPerKey) {
                return Fail(lineNumber, "more than 8 keysyms");
            }
            KeymapKey entry{*key, {}};
            for (std::size_t i = 2; i < words.size(); ++i) {
                const auto keysym = ParseKeysym(words[i]);
                if (!keysym) {
                    return Fail(lineNumber, "unknown keysym '" + std::string(words[i]) + "'");
                }
                entry.keysyms.push_back(*keysym);
            }
            map.keys.push_back(std::move(entry));
            // Runs parallel to map.keys, for the width fault found after the loop.
            keyLines.push_back(lineNumber);
        } else if (keyword == "modifier") {
            if (words.size() < 2) return Fail(lineNumber, "a modifier needs its name");
            int row = -1;
            for (int i = 0; i < 8; ++i) {
                if (words[1] == modifierNames[i]) row = i;
            }
            if (row < 0) {
                return Fail(lineNumber, "unknown modifier '" + std::string(words[1]) + "'");
            }
            // Counts keys from earlier lines of the same modifier too: 6 stored and 3 new make 9,
            // which is refused.
            if (words.size() - 2 + map.modifiers[row].size() > MaxKeysPerModifier) {
                return Fail(lineNumber, "more than 8 keys for one modifier");
            }
            for (std::size_t i = 2; i < words.size(); ++i) {
                const auto key = ParseScan(words[i]);
                if (!key) return Fail(lineNumber, "bad scan code '" + std::string(words[i]) + "'");
                map.modifiers[row].push_back(*key);
                pendingModifiers.push_back({lineNumber, row, words[i]});
            }
        } else {
            return Fail(lineNumber, "unknown statement '" + std::string(keyword) + "'");
        }
    }

    if (map.keys.empty()) return Fail(0, "no keys");
    for (const PendingModifier& pending : pendingModifiers) {
        // The word parsed once already in the main loop, so the optional holds a value.
        if (!IsDefined(map, *ParseScan(pending.word))) {
            return Fail(pending.line,
                        "modifier key '" + std::string(pending.word) + "' has no key line");
        }
    }
    int widest = 0;
    for (std::size_t i = 0; i < map.keys.size(); ++i) {
        const int width = static_cast<int>(map.keys[i].keysyms.size());
        if (declaredWidth && width > declaredWidth) {
            return Fail(keyLines[i], "more keysyms than keysyms-per-key allows");
        }
        widest = std::max(widest, width);
    }
    map.keysymsPerKey = declaredWidth ? declaredWidth : widest;
    result.ok = true;
    return result;
}
