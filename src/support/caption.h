#pragma once
// Telling the program's and its companions' windows from other programs' windows of the
// same class, by their captions.

#include <string_view>

/// Whether a window caption (read with GetWindowText, at most 50 characters) is the given
/// language text.
bool LocalizedTextEquals(std::string_view caption, std::string_view expected);
