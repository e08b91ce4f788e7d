#pragma once
// XLFD names of Windows fonts: "-microsoft windows/nt-FACE-WEIGHT-SLANT-Normal-(PAF)-PIXELS-
// POINTS-75-75-SPACING-WIDTH-CHARSET", where PAF is the LOGFONT pitch-and-family byte and
// CHARSET fills both charset fields. Pure text work, shared by the WINDOWS element, the GDI
// renderer and the substitution's scoring.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view WindowsFoundry = "microsoft windows/nt";
/// Longest name a Windows font element or renderer takes.
inline constexpr std::size_t WindowsFontNameLimit = 1024;
/// GDI keeps at most 31 characters of a face name.
inline constexpr std::size_t WindowsFaceLimit = 31;

/// What a Windows font name asks of CreateFontIndirectA.
struct WindowsFontRequest {
    std::string face;
    int weight = 0;
    bool italic = false;
    int pitchAndFamily = 0;
    int height = 0;  // the pixel size; -1 for "*"
    int charset = 0;
};

/// Names compare as the font layer compares them: ASCII letters without case.
char UpperLetter(char c);
bool SameWithoutCase(std::string_view a, std::string_view b);

/// The LOGFONT weight of a weight name (without case); 0 for a name not in the table.
int WeightFromName(std::string_view name);
/// The weight name of a LOGFONT weight; empty for a weight not in the table.
std::string_view WeightName(int weight);
/// The charset code of a charset name (registry and encoding, without case); 0 when unknown.
int CharsetFromName(std::string_view name);
/// The charset name of a charset code; "Unknown-0" when unknown.
std::string_view CharsetName(int charset);

/// A numeric XLFD field: "*" is -1, otherwise the value of its leading decimal digits (0
/// without any), held at INT32_MAX so that no later sum overflows.
int ParseXlfdNumber(std::string_view field);

/// True when one text is a prefix of the other (compared upper-cased), or when the pattern
/// has "*" where they first differ.
bool MatchNamePrefix(std::string_view text, std::string_view pattern);

/// The request of a Windows font name; none for a name of another foundry or not of the form.
std::optional<WindowsFontRequest> ParseWindowsXlfd(std::string_view name);

/// The name of a Windows font from its request, spacing letter and average width.
std::string FormatWindowsXlfd(const WindowsFontRequest& request, std::string_view spacing,
                              int averageWidth);
