#pragma once
// Windows .fon files that carry one bitmap font twice: an FNT resource, whose glyph bits
// become the X glyphs and which Windows draws with, and a PCF image in a further resource,
// which gives the X metrics, properties and encodings. Pure parsing over the file's bytes:
// every shift, offset, count and index is checked against the file, and any that falls
// outside it fails the whole read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/wire.h"

/// One character's metrics as the PCF image gives them.
struct FonMetrics {
    std::int16_t leftBearing = 0;
    std::int16_t rightBearing = 0;
    std::int16_t width = 0;
    std::int16_t ascent = 0;
    std::int16_t descent = 0;
    std::uint16_t attributes = 0;
};

struct FonProperty {
    std::string name;
    bool isString = false;
    std::int32_t value = 0;  // a number, or unused for a string
    std::string text;        // the string value
};

struct FonAccelerators {
    bool noOverlap = false;
    bool constantMetrics = false;
    bool terminalFont = false;
    bool constantWidth = false;
    bool inkInside = false;
    bool inkMetrics = false;
    bool drawRightToLeft = false;
    std::int32_t fontAscent = 0;
    std::int32_t fontDescent = 0;
    std::int32_t maxOverlap = 0;
    FonMetrics minBounds;
    FonMetrics maxBounds;
    FonMetrics inkMinBounds;
    FonMetrics inkMaxBounds;
};

struct FonEncoding {
    int firstColumn = 0;
    int lastColumn = 0;
    int firstRow = 0;
    int lastRow = 0;
    int defaultChar = 0;
    /// One per code from first to last (rows of columns): a metrics index, or NoGlyph.
    std::vector<std::uint16_t> indices;
};
inline constexpr std::uint16_t FonNoGlyph = 0xFFFF;

/// The FNT resource's header fields that the font is created with.
struct FntFace {
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int weight = 0;
    int charset = 0;
    int pixelHeight = 0;
    int pitchAndFamily = 0;
    std::string faceName;  // at most 14 characters
};

struct FonImage {
    FntFace face;
    /// The FNT glyph bits: per character, column-major byte columns of pixelHeight bytes,
    /// each glyph starting at an even offset.
    std::vector<std::uint8_t> fntBits;
    std::vector<FonProperty> properties;
    FonAccelerators accelerators;
    std::vector<FonMetrics> metrics;
    std::vector<FonMetrics> inkMetrics;  // empty, or as many as metrics
    FonEncoding encoding;
    int pcfTables = 0;
};

/// The whole font, or none when the file is not such a .fon or any field fails its check.
/// Without `withGlyphs` the FNT character table and bits and the metrics are not read.
std::optional<FonImage> ParseFonFile(Bytes file, bool withGlyphs = true);

/// X glyphs from the FNT bits: for each present character in encoding order, its ink rows
/// from the cell, most significant bit first, each row padded to `glyphPad` bytes.
/// `offsets` gets each metrics index's start in the result (the encoding's absent
/// characters keep -1). None when the FNT bits run short.
std::optional<std::vector<std::uint8_t>> ConvertFntGlyphs(const FonImage& image, int glyphPad,
                                                          std::vector<std::int64_t>* offsets);

/// The file name of a face: its extension (from its last ".") replaced by ".FON", or that
/// appended; none for a face that could leave the font's directory (a separator, ":" or
/// "..") or that is empty.
std::optional<std::string> FonFileNameOfFace(const std::string& face);
