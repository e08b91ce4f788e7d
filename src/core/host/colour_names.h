#pragma once
// The colour-name database, as the colormap requests ask it.

#include <cstdint>

/// Looks up a colour name of `length` bytes, case-insensitively in ISO Latin-1. Found: the
/// database's 8-bit components scaled to 16 bits (v becomes v x 256) and true. The screen
/// index is not used: every screen shares one database.
bool LookupColorName(int screenIndex, const char* name, int length, std::uint16_t* red,
                     std::uint16_t* green, std::uint16_t* blue);
