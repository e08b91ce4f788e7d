#pragma once
// A two-character .fon file made in the test: MZ and NE headers, an FNT resource at 0x200
// (alignment shift 4, offset word 0x20) and a PCF image at 0x400, complete enough for
// Windows to take the file as a font resource. 'A' is 10 pixels wide (two
// byte columns), 'B' 3; both are 3 rows high with an ascent of 2; 'C' has no glyph.

#include <cstdint>
#include <string>
#include <vector>

namespace tiny_fon {

inline constexpr std::size_t FntAt = 0x200;
inline constexpr std::size_t PcfAt = 0x400;
inline constexpr std::uint8_t GlyphA[6] = {0xC1, 0x81, 0xFF, 0x80, 0x40, 0xC0};  // by column
inline constexpr std::uint8_t GlyphB[3] = {0xE0, 0xA0, 0xE0};

inline void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, int size) {
    if (bytes.size() < at + size) bytes.resize(at + size);
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutText(std::vector<std::uint8_t>& bytes, std::size_t at, const std::string& text) {
    if (bytes.size() < at + text.size() + 1) bytes.resize(at + text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes[at + i] = static_cast<std::uint8_t>(text[i]);
}

inline void PutMetrics(std::vector<std::uint8_t>& bytes, std::size_t at, int left, int right,
                       int width, int ascent, int descent) {
    for (int value : {left, right, width, ascent, descent, 0}) {
        Put(bytes, at, static_cast<std::uint16_t>(value), 2);
        at += 2;
    }
}

/// The PCF image: properties, accelerators, metrics and encodings, little-endian.
inline std::vector<std::uint8_t> Pcf(const std::string& fontName) {
    std::vector<std::uint8_t> pcf;
    const std::size_t tables = 4;
    Put(pcf, 0, 0x70636601, 4);
    Put(pcf, 4, tables, 4);
    std::size_t at = 8 + tables * 16;
    const auto entry = [&](std::size_t index, std::uint32_t type, std::size_t start,
                           std::size_t size) {
        Put(pcf, 8 + index * 16, type, 4);
        Put(pcf, 12 + index * 16, 0, 4);
        Put(pcf, 16 + index * 16, size, 4);
        Put(pcf, 20 + index * 16, start, 4);
    };
    // Properties: FONT (a string) and PIXEL_SIZE 3.
    std::size_t start = at;
    Put(pcf, at, 0, 4);
    Put(pcf, at + 4, 2, 4);
    const std::string strings = std::string("FONT") + '\0' + fontName + '\0' + "PIXEL_SIZE" + '\0';
    Put(pcf, at + 8, 0, 4);
    Put(pcf, at + 12, 1, 1);
    Put(pcf, at + 13, 5, 4);
    Put(pcf, at + 17, 6 + fontName.size(), 4);
    Put(pcf, at + 21, 0, 1);
    Put(pcf, at + 22, 3, 4);
    at += 26 + 2;  // two properties: padded to four
    Put(pcf, at, strings.size(), 4);
    for (std::size_t i = 0; i < strings.size(); ++i) Put(pcf, at + 4 + i, strings[i], 1);
    at += 4 + strings.size();
    at = (at + 3) & ~std::size_t{3};
    entry(0, 1, start, at - start);
    // Accelerators.
    start = at;
    Put(pcf, at, 0, 4);
    Put(pcf, at + 4, 0, 8);
    Put(pcf, at + 12, 2, 4);
    Put(pcf, at + 16, 1, 4);
    Put(pcf, at + 20, 0, 4);
    PutMetrics(pcf, at + 24, 0, 3, 3, 2, 1);
    PutMetrics(pcf, at + 36, 0, 10, 10, 2, 1);
    at += 48;
    entry(1, 2, start, at - start);
    // Metrics.
    start = at;
    Put(pcf, at, 0, 4);
    Put(pcf, at + 4, 2, 4);
    PutMetrics(pcf, at + 8, 0, 10, 10, 2, 1);
    PutMetrics(pcf, at + 20, 0, 3, 3, 2, 1);
    at += 32;
    entry(2, 4, start, at - start);
    // Encodings: 'A' to 'C', default 'A'.
    start = at;
    Put(pcf, at, 0, 4);
    Put(pcf, at + 4, 0x41, 2);
    Put(pcf, at + 6, 0x43, 2);
    Put(pcf, at + 8, 0, 2);
    Put(pcf, at + 10, 0, 2);
    Put(pcf, at + 12, 0x41, 2);
    Put(pcf, at + 14, 0, 2);
    Put(pcf, at + 16, 1, 2);
    Put(pcf, at + 18, 0xFFFF, 2);
    at += 20;
    entry(3, 32, start, at - start);
    return pcf;
}

/// The whole file, with its face name as the FNT gives it.
inline std::vector<std::uint8_t> File(
    const std::string& face = "TINY.FNT",
    const std::string& fontName = "-test-tiny-medium-r-normal--3-30-75-75-c-100-iso8859-1") {
    std::vector<std::uint8_t> bytes(PcfAt, 0);
    Put(bytes, 0, 0x5A4D, 2);
    Put(bytes, 0x18, 0x40, 2);
    Put(bytes, 0x3C, 0x80, 4);
    Put(bytes, 0x80, 0x454E, 2);
    Put(bytes, 0x80 + 0x24, 0x40, 2);
    // Resource types: the font directory, the FNT font, and the PCF image, each with one
    // resource whose offset and length count 16-byte units.
    const std::size_t resources = 0xC0;
    const std::size_t faceOffset = 118 + 3 * 4;  // two characters and the end marker
    const std::size_t bitsOffset = 146;
    const std::size_t fntSize = bitsOffset + 10;
    const std::vector<std::uint8_t> pcf = Pcf(fontName);
    Put(bytes, resources, 4, 2);
    const auto type = [&](std::size_t at, int id, std::size_t start, std::size_t size) {
        Put(bytes, at, id, 2);
        Put(bytes, at + 2, 1, 2);
        Put(bytes, at + 8, start >> 4, 2);
        Put(bytes, at + 10, (size + 15) >> 4, 2);
        Put(bytes, at + 12, 0x1C30, 2);
        Put(bytes, at + 14, 0x8001, 2);
    };
    type(resources + 2, 0x8007, FntAt, fntSize);
    type(resources + 22, 0x8008, FntAt, fntSize);
    type(resources + 42, 0x80FF, PcfAt, pcf.size());
    Put(bytes, resources + 62, 0, 2);

    Put(bytes, FntAt, 0x200, 2);        // version
    Put(bytes, FntAt + 2, fntSize, 4);  // size
    Put(bytes, FntAt + 68, 2, 2);       // points
    Put(bytes, FntAt + 70, 96, 2);      // resolutions
    Put(bytes, FntAt + 72, 96, 2);
    Put(bytes, FntAt + 74, 2, 2);     // ascent
    Put(bytes, FntAt + 80, 0, 1);     // not italic
    Put(bytes, FntAt + 83, 400, 2);   // weight
    Put(bytes, FntAt + 85, 0, 1);     // charset
    Put(bytes, FntAt + 88, 3, 2);     // pixel height
    Put(bytes, FntAt + 90, 0x31, 1);  // pitch and family
    Put(bytes, FntAt + 91, 6, 2);     // average and maximum width
    Put(bytes, FntAt + 93, 10, 2);
    Put(bytes, FntAt + 95, 'A', 1);  // first, last, default and break characters
    Put(bytes, FntAt + 96, 'B', 1);
    Put(bytes, FntAt + 97, 0, 1);
    Put(bytes, FntAt + 98, 0, 1);
    Put(bytes, FntAt + 99, 4, 2);  // width bytes
    Put(bytes, FntAt + 105, faceOffset, 4);
    Put(bytes, FntAt + 113, bitsOffset, 4);
    Put(bytes, FntAt + 118, 10, 2);
    Put(bytes, FntAt + 120, bitsOffset, 2);
    Put(bytes, FntAt + 122, 3, 2);
    Put(bytes, FntAt + 124, bitsOffset + 6, 2);
    Put(bytes, FntAt + 126, 0, 2);
    Put(bytes, FntAt + 128, bitsOffset + 10, 2);
    PutText(bytes, FntAt + faceOffset, face);
    for (std::size_t i = 0; i < 6; ++i) Put(bytes, FntAt + bitsOffset + i, GlyphA[i], 1);
    for (std::size_t i = 0; i < 3; ++i) Put(bytes, FntAt + bitsOffset + 6 + i, GlyphB[i], 1);
    bytes.resize(PcfAt);
    bytes.insert(bytes.end(), pcf.begin(), pcf.end());
    return bytes;
}

}  // namespace tiny_fon
