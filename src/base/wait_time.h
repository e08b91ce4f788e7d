#pragma once
// The wait loop's time-out and ready set, which block and wakeup handlers read and shorten.

#include <array>
#include <cstdint>

/// How long the next wait may last. A handler's wait-time pointer is empty for no limit.
struct WaitTime {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

/// Socket slots 0 to 63: slot s is bit (s mod 32) of word (s div 32).
struct SocketMask {
    std::array<std::uint32_t, 2> words{};

    void Set(int slot) { words[slot / 32] |= 1u << (slot % 32); }
    void Clear(int slot) { words[slot / 32] &= ~(1u << (slot % 32)); }
    bool Has(int slot) const { return (words[slot / 32] >> (slot % 32)) & 1u; }
    bool Empty() const { return words[0] == 0 && words[1] == 0; }
};
