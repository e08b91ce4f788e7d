#pragma once
// Keysyms by the names that the protocol headers give them (without the XK_ prefix).

#include <cstdint>
#include <optional>
#include <string_view>

/// The keysym of a name such as "a", "Shift_L" or "dead_acute"; none for an unknown name.
std::optional<std::uint32_t> KeysymFromName(std::string_view name);
