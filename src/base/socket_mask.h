#pragma once
// Sets of socket slots. The OS layer names every socket by its slot (0 to 63) in the
// socket table; a mask holds slot s as bit (s mod 32) of word (s div 32).

#include <bit>
#include <cstdint>

constexpr int kSocketSlotCount = 64;

struct SocketMask {
    std::uint32_t words[2] = {};

    bool Has(int slot) const { return (words[slot / 32] >> (slot % 32)) & 1u; }
    void Add(int slot) { words[slot / 32] |= 1u << (slot % 32); }
    void Remove(int slot) { words[slot / 32] &= ~(1u << (slot % 32)); }
    bool IsEmpty() const { return (words[0] | words[1]) == 0; }
    void Clear() { words[0] = words[1] = 0; }

    friend SocketMask operator|(SocketMask a, SocketMask b) {
        return {{a.words[0] | b.words[0], a.words[1] | b.words[1]}};
    }
    friend SocketMask operator&(SocketMask a, SocketMask b) {
        return {{a.words[0] & b.words[0], a.words[1] & b.words[1]}};
    }
    friend bool operator==(SocketMask, SocketMask) = default;
};

/// The 1-based index of the lowest set bit, 0 when none is set.
constexpr int LowestSetBit(std::uint32_t word) {
    return word == 0 ? 0 : std::countr_zero(word) + 1;
}
