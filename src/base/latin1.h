#pragma once
// ISO Latin-1 case folding, as the protocol compares names of colours and fonts.

#include <cstdint>

/// The lower-case form of one Latin-1 byte: A-Z and the accented capitals 0xC0-0xDE,
/// except the multiplication sign 0xD7, move up by 0x20; every other byte stays.
constexpr std::uint8_t Latin1Lower(std::uint8_t byte) {
    const bool capital = (byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDE);
    return capital && byte != 0xD7 ? static_cast<std::uint8_t>(byte + 0x20) : byte;
}

/// Copies `length` bytes of `source` lowered into `destination` and ends them with a
/// zero; `destination` holds at least length + 1 bytes. A length of 0 or less writes
/// only the zero.
void CopyLatin1Lowered(char* destination, const char* source, std::int64_t length);
