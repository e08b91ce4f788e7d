/*
 * Translates between Windows font names in XLFD form and WindowsFontRequest records, using two
 * small tables of weight and charset names. Parsing splits a name at its dashes, refuses it unless
 * the foundry and the size fields fit, and only then looks the remaining words up; formatting runs
 * the same tables from code to name. There is no shared state beyond the constant tables, so the
 * functions can be called in any order.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <span>
#include <vector>

#include "winfonts/windows_xlfd.h"

namespace {

struct NamedValue {
    int value;
    std::string_view name;
};

constexpr std::array<NamedValue, 10> WeightNames{{
    {0, "Undefined"},
    {100, "Ultrlight"},
    {200, "ExtraLight"},
    {300, "Light"},
    {400, "Normal"},
    {500, "Medium"},
    {600, "SemiBold"},
    {700, "Bold"},
    {800, "ExtraBold"},
    {900, "UltraBold"},
}};

// Codes 201 to 213 are our own, for charsets that Windows has no number for.
constexpr std::array<NamedValue, 19> CharsetNames{{
    {0, "ANSI-0"},           {2, "Symbol-0"},
    {128, "ShiftJIS-0"},     {129, "Hangeul-0"},
    {136, "ChineseBig5-0"},  {255, "OEM-0"},
    {201, "ISO8859-1"},      {202, "ISO8859-2"},
    {203, "ISO8859-3"},      {204, "ISO8859-4"},
    {205, "ISO8859-5"},      {206, "ISO8859-6"},
    {207, "ISO8859-7"},      {208, "ISO8859-8"},
    {209, "ISO8859-9"},      {210, "JISX0201.1976-0"},
    {211, "GB2312.1980-0"},  {212, "JISX0208.1983-0"},
    {213, "KSC5601.1987-0"},
}};

// Both callers pass 0 as the missing value, which is also the code of "Undefined" and of "ANSI-0",
// so an unknown name cannot be told from those two by the result.
int ValueOf(std::span<const NamedValue> table, std::string_view name, int missing) {
    for (const NamedValue& entry : table) {
        if (SameWithoutCase(entry.name, name)) return entry.value;
    }
    return missing;
}

/// "*" or digits: the size fields that must be numbers.
bool IsNumericField(std::string_view field) {
    if (field == "*") return true;
    // An empty field is refused here, though ParseXlfdNumber would read it as 0.
    if (field.empty()) return false;
    for (char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

char UpperLetter(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameWithoutCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperLetter(a[i]) != UpperLetter(b[i])) return false;
    }
    return true;
}

int WeightFromName(std::string_view name) {
    return ValueOf(WeightNames, name, 0);
}

std::string_view WeightName(int weight) {
    for (const NamedValue& entry : WeightNames) {
        if (entry.value == weight) return entry.name;
    }
    return {};
}

int CharsetFromName(std::string_view name) {
    return ValueOf(CharsetNames, name, 0);
}

std::string_view CharsetName(int charset) {
    for (const NamedValue& entry : CharsetNames) {
        if (entry.value == charset) return entry.name;
    }
    return "Unknown-0";
}

int ParseXlfdNumber(std::string_view field) {
    if (!field.empty() && field[0] == '*') return -1;
    std::int64_t value = 0;
    for (char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        // The cap is applied after each digit, so the value before a multiplication never exceeds
        // INT_MAX and the 64-bit product cannot overflow, however many digits follow.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(value);
}

bool MatchNamePrefix(std::string_view text, std::string_view pattern) {
    std::size_t i = 0;
    while (i < text.size() && i < pattern.size()) {
        // The first difference decides the answer. Without one, the text that runs out first is a
        // prefix of the other, so an empty text matches every pattern.
        if (UpperLetter(text[i]) != UpperLetter(pattern[i])) return pattern[i] == '*';
        ++i;
    }
    return true;
}

std::optional<WindowsFontRequest> ParseWindowsXlfd(std::string_view name) {
    if (name.size() >= WindowsFontNameLimit || name.empty() || name[0] != '-') return std::nullopt;
    // Twelve fields end in "-"; the charset name that follows holds exactly one more.
    std::vector<std::string_view> fields;
    std::size_t start = 1;
    while (fields.size() < 12) {
        const std::size_t dash = name.find('-', start);
        if (dash == std::string_view::npos) return std::nullopt;
        fields.push_back(name.substr(start, dash - start));
        start = dash + 1;
    }
    const std::string_view charset = name.substr(start);
    const std::size_t charsetDash = charset.find('-');
    if (charsetDash == std::string_view::npos ||
        charset.find('-', charsetDash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    // The foundry constant is the pattern here and has no "*" in it: a field of "microsoft" or an
    // empty one passes, while a field of "*" is refused.
    if (!MatchNamePrefix(fields[0], WindowsFoundry)) return std::nullopt;
    // Pixel size, point size, both resolutions and average width. Only the pixel size is kept in
    // the request, but a word in one of the others still refuses the name.
    for (std::size_t numeric : {6u, 7u, 8u, 9u, 11u}) {
        if (!IsNumericField(fields[numeric])) return std::nullopt;
    }

    WindowsFontRequest request;
    request.face = std::string(fields[1].substr(0, WindowsFaceLimit));
    request.weight = WeightFromName(fields[2]);
    request.italic = !fields[3].empty() &&
                     (UpperLetter(fields[3][0]) == 'I' || UpperLetter(fields[3][0]) == 'O');
    const std::string_view style = fields[5];
    if (style.size() >= 3 && style.front() == '(' && style.back() == ')') {
        // The closing parenthesis ends the number: "(34)" is read from "34)" and gives 34. "(*)"
        // gives -1, which the mask turns into 255.
        request.pitchAndFamily = ParseXlfdNumber(style.substr(1)) & 0xFF;
    }
    request.height = ParseXlfdNumber(fields[6]);
    request.charset = CharsetFromName(charset);
    return request;
}

std::string FormatWindowsXlfd(const WindowsFontRequest& request, std::string_view spacing,
                              int averageWidth) {
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    std::string name = "-";
    name += WindowsFoundry;
    // The height is widened before the multiplication by ten, because a parsed height may be as
    // large as INT_MAX.
    name += "-" + request.face + "-" + std::string(WeightName(request.weight)) + "-" +
            (request.italic ? "I" : "R") + "-Normal-(" + number(request.pitchAndFamily) + ")-" +
            number(request.height) + "-" + number(std::int64_t{request.height} * 10) + "-75-75-" +
            std::string(spacing) + "-" + number(averageWidth) + "-" +
            std::string(CharsetName(request.charset));
    return name;
}
