/*
 * Parses a Windows ".fon" file held in memory into a FonImage and converts its glyph bits to rows.
 * ParseFonFile follows the MZ and NE headers to two resources: the FNT one gives the face and the
 * raw glyph bits, the PCF one gives properties, accelerators, metrics and encodings through
 * ReadPcf. Numbers are taken through Reader, whose failure flag sticks, so a run of reads needs
 * one check at its end. ConvertFntGlyphs works afterwards on an image that was parsed with glyphs.
 */
#include <algorithm>
#include <cctype>

#include "winfonts/fon_file.h"

namespace {

// PCF table types and format bits.
constexpr std::uint32_t PcfMagic = 0x70636601;
constexpr std::uint32_t PcfProperties = 1;
constexpr std::uint32_t PcfAccelerators = 2;
constexpr std::uint32_t PcfMetrics = 4;
constexpr std::uint32_t PcfInkMetrics = 16;
constexpr std::uint32_t PcfEncodings = 32;
constexpr std::uint32_t PcfBdfAccelerators = 256;
// The upper 24 bits choose a table's layout; the low byte holds storage details such as the byte
// order, so it is masked out before layouts are compared.
constexpr std::uint32_t PcfFormatMask = 0xFFFFFF00;
constexpr std::uint32_t PcfDefaultFormat = 0x000;
constexpr std::uint32_t PcfInkBounds = 0x200;
// The same bit as PcfCompressedMetrics: its meaning depends on whether the table holds
// accelerators or metrics.
constexpr std::uint32_t PcfAcceleratorInkBounds = 0x100;
constexpr std::uint32_t PcfCompressedMetrics = 0x100;
constexpr std::uint32_t PcfMostSignificantByteFirst = 1u << 2;
// No sane bitmap font has more tables, properties or characters than these.
constexpr std::uint32_t PcfTableLimit = 64;
constexpr std::uint32_t PcfCountLimit = 0x10000;

// Offsets into the MZ, NE and FNT headers.
constexpr std::size_t MzMinimumRelocation = 0x40;
constexpr std::size_t FntHeaderSize = 118;
constexpr std::size_t FntFaceLimit = 14;
constexpr unsigned MaxAlignmentShift = 16;

/// Reads little- or big-endian numbers inside one span; a read past its end sets the
/// failure that every caller checks once.
class Reader {
public:
    Reader(Bytes bytes, std::size_t at, bool bigEndian = false)
        : bytes_(bytes), at_(at), bigEndian_(bigEndian) {}
    std::uint32_t Unsigned(std::size_t size) {
        // A Reader may be created at an offset taken from the file, so the position is compared
        // with the end first; otherwise the subtraction would wrap and let the read through.
        if (failed_ || at_ > bytes_.size() || bytes_.size() - at_ < size) {
            failed_ = true;
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint32_t byte = bytes_[at_ + i];
            // The bytes 34 12 (hex) give 0x1234 in little-endian order and 0x3412 in big-endian
            // order, where the first byte gets the highest shift.
            value |= byte << (8 * (bigEndian_ ? size - 1 - i : i));
        }
        at_ += size;
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
    std::int16_t I16() { return static_cast<std::int16_t>(Unsigned(2)); }
    std::uint32_t U32() { return Unsigned(4); }
    std::int32_t I32() { return static_cast<std::int32_t>(Unsigned(4)); }
    void Skip(std::size_t count) {
        // Needs a position within the span. The callers read a number before they skip, so a start
        // past the end has already set the failure.
        if (failed_ || bytes_.size() - at_ < count) {
            failed_ = true;
            return;
        }
        at_ += count;
    }
    void SetBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }
    std::size_t At() const { return at_; }
    bool Failed() const { return failed_; }

private:
    Bytes bytes_;
    std::size_t at_;
    bool bigEndian_;
    bool failed_ = false;
};

struct PcfTable {
    std::uint32_t type = 0;
    std::uint32_t format = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

const PcfTable* FindTable(const std::vector<PcfTable>& tables, std::uint32_t type) {
    const auto found = std::find_if(tables.begin(), tables.end(),
                                    [&](const PcfTable& table) { return table.type == type; });
    return found == tables.end() ? nullptr : &*found;
}

/// The table's bytes and a reader at its start, after its own format word, which must
/// repeat the table of contents'.
std::optional<Reader> OpenTable(Bytes pcf, const PcfTable& table) {
    // Written as a subtraction because offset + size, both 32-bit values from the file, could wrap
    // to a small number.
    if (table.offset > pcf.size() || pcf.size() - table.offset < table.size) return std::nullopt;
    Reader reader(pcf.subspan(table.offset, table.size), 0);
    // The format word itself is little-endian in every table; only what follows it uses the byte
    // order it announces, so the switch comes after this read.
    const std::uint32_t format = reader.U32();
    if (reader.Failed() || format != table.format) return std::nullopt;
    reader.SetBigEndian((format & PcfMostSignificantByteFirst) != 0);
    return reader;
}

FonMetrics ReadMetrics(Reader& reader, bool compressed) {
    FonMetrics metrics;
    if (compressed) {
        // Compressed metrics are single bytes biased by 0x80: 0x85 means 5 and 0x7E means -2. They
        // carry no attributes, which keep their default.
        const auto byte = [&] { return static_cast<std::int16_t>(reader.U8() - 0x80); };
        metrics.leftBearing = byte();
        metrics.rightBearing = byte();
        metrics.width = byte();
        metrics.ascent = byte();
        metrics.descent = byte();
    } else {
        metrics.leftBearing = reader.I16();
        metrics.rightBearing = reader.I16();
        metrics.width = reader.I16();
        metrics.ascent = reader.I16();
        metrics.descent = reader.I16();
        metrics.attributes = reader.U16();
    }
    return metrics;
}

bool ReadProperties(Bytes pcf, const PcfTable& table, std::vector<FonProperty>& properties) {
    auto reader = OpenTable(pcf, table);
    if (!reader || (table.format & PcfFormatMask) != PcfDefaultFormat) return false;
    const std::uint32_t count = reader->U32();
    if (reader->Failed() || count > PcfCountLimit) return false;
    struct Raw {
        std::uint32_t name;
        bool isString;
        std::int32_t value;
    };
    // The records refer to a string pool that lies behind all of them, so they are held here until
    // the pool is located.
    std::vector<Raw> raw(count);
    for (Raw& property : raw) {
        property.name = reader->U32();
        property.isString = reader->U8() != 0;
        property.value = reader->I32();
    }
    // A record takes 9 bytes, so the records end count % 4 bytes past a 32-bit boundary: 5 records
    // are 45 bytes and need 3 more to reach 48.
    if (count & 3) reader->Skip(4 - (count & 3));
    const std::uint32_t stringSize = reader->U32();
    if (reader->Failed()) return false;
    // The reader counts from the table's start, hence the added offset. The pool is bounded by the
    // whole PCF image, not by the size the table states.
    const std::size_t stringsAt = table.offset + reader->At();
    if (stringsAt > pcf.size() || pcf.size() - stringsAt < stringSize) return false;
    const Bytes strings = pcf.subspan(stringsAt, stringSize);
    const auto text = [&](std::uint32_t offset) -> std::optional<std::string> {
        if (offset >= strings.size()) return std::nullopt;
        const auto end = std::find(strings.begin() + offset, strings.end(), 0);
        if (end == strings.end()) return std::nullopt;
        return std::string(strings.begin() + offset, end);
    };
    for (const Raw& property : raw) {
        FonProperty parsed;
        auto name = text(property.name);
        if (!name) return false;
        parsed.name = std::move(*name);
        parsed.isString = property.isString;
        if (property.isString) {
            auto value = text(static_cast<std::uint32_t>(property.value));
            if (!value) return false;
            parsed.text = std::move(*value);
        } else {
            parsed.value = property.value;
        }
        properties.push_back(std::move(parsed));
    }
    return true;
}

bool ReadAccelerators(Bytes pcf, const PcfTable& table, FonAccelerators& accelerators) {
    auto reader = OpenTable(pcf, table);
    const std::uint32_t kind = table.format & PcfFormatMask;
    if (!reader || (kind != PcfDefaultFormat && kind != PcfAcceleratorInkBounds)) return false;
    accelerators.noOverlap = reader->U8() != 0;
    accelerators.constantMetrics = reader->U8() != 0;
    accelerators.terminalFont = reader->U8() != 0;
    accelerators.constantWidth = reader->U8() != 0;
    accelerators.inkInside = reader->U8() != 0;
    accelerators.inkMetrics = reader->U8() != 0;
    accelerators.drawRightToLeft = reader->U8() != 0;
    reader->Skip(1);
    accelerators.fontAscent = reader->I32();
    accelerators.fontDescent = reader->I32();
    accelerators.maxOverlap = reader->I32();
    accelerators.minBounds = ReadMetrics(*reader, false);
    accelerators.maxBounds = ReadMetrics(*reader, false);
    if (kind == PcfAcceleratorInkBounds) {
        accelerators.inkMinBounds = ReadMetrics(*reader, false);
        accelerators.inkMaxBounds = ReadMetrics(*reader, false);
    } else {
        // Without ink bounds the ordinary ones stand in, so ConvertFntGlyphs can use inkMaxBounds
        // for either layout.
        accelerators.inkMinBounds = accelerators.minBounds;
        accelerators.inkMaxBounds = accelerators.maxBounds;
    }
    return !reader->Failed();
}

bool ReadMetricsTable(Bytes pcf, const PcfTable& table, std::vector<FonMetrics>& metrics) {
    auto reader = OpenTable(pcf, table);
    const std::uint32_t kind = table.format & PcfFormatMask;
    if (!reader ||
        (kind != PcfDefaultFormat && kind != PcfInkBounds && kind != PcfCompressedMetrics)) {
        return false;
    }
    const bool compressed = kind == PcfCompressedMetrics;
    const std::uint32_t count = compressed ? reader->U16() : reader->U32();
    if (reader->Failed() || count > PcfCountLimit) return false;
    metrics.reserve(count);
    // Reads after a failure yield filler entries, at most PcfCountLimit of them; the check after
    // the loop rejects the table.
    for (std::uint32_t i = 0; i < count; ++i) metrics.push_back(ReadMetrics(*reader, compressed));
    return !reader->Failed();
}

/// `glyphLimit` bounds the indices: the number of metrics, or above every index for an
/// info read, which has no metrics to check against.
bool ReadEncodings(Bytes pcf, const PcfTable& table, std::size_t glyphLimit,
                   FonEncoding& encoding) {
    auto reader = OpenTable(pcf, table);
    if (!reader || (table.format & PcfFormatMask) != PcfDefaultFormat) return false;
    encoding.firstColumn = reader->I16();
    encoding.lastColumn = reader->I16();
    encoding.firstRow = reader->I16();
    encoding.lastRow = reader->I16();
    encoding.defaultChar = reader->U16();
    // Limiting rows and columns to 0..255 keeps the cell count between 1 and 65536. Columns 32 to
    // 126 in the single row 0, for example, give 95 indices.
    if (reader->Failed() || encoding.firstColumn < 0 || encoding.lastColumn > 0xFF ||
        encoding.firstColumn > encoding.lastColumn || encoding.firstRow < 0 ||
        encoding.lastRow > 0xFF || encoding.firstRow > encoding.lastRow) {
        return false;
    }
    const std::size_t count =
        static_cast<std::size_t>(encoding.lastColumn - encoding.firstColumn + 1) *
        static_cast<std::size_t>(encoding.lastRow - encoding.firstRow + 1);
    encoding.indices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t index = reader->U16();
        if (index != FonNoGlyph && index >= glyphLimit) return false;
        encoding.indices.push_back(index);
    }
    return !reader->Failed();
}

bool ReadPcf(Bytes pcf, bool withGlyphs, FonImage& image) {
    Reader header(pcf, 0);
    if (header.U32() != PcfMagic) return false;
    const std::uint32_t count = header.U32();
    if (header.Failed() || count > PcfTableLimit) return false;
    std::vector<PcfTable> tables(count);
    for (PcfTable& table : tables) {
        table.type = header.U32();
        table.format = header.U32();
        table.size = header.U32();
        table.offset = header.U32();
    }
    if (header.Failed()) return false;
    image.pcfTables = static_cast<int>(count);

    const PcfTable* properties = FindTable(tables, PcfProperties);
    const PcfTable* bdfAccelerators = FindTable(tables, PcfBdfAccelerators);
    // The BDF accelerators win when both tables are present.
    const PcfTable* accelerators =
        bdfAccelerators ? bdfAccelerators : FindTable(tables, PcfAccelerators);
    const PcfTable* encodings = FindTable(tables, PcfEncodings);
    if (!properties || !accelerators || !encodings) return false;
    if (!ReadProperties(pcf, *properties, image.properties)) return false;
    if (!ReadAccelerators(pcf, *accelerators, image.accelerators)) return false;
    if (withGlyphs) {
        const PcfTable* metrics = FindTable(tables, PcfMetrics);
        if (!metrics || !ReadMetricsTable(pcf, *metrics, image.metrics)) return false;
        // Ink metrics are optional, but when present they must match the metrics one for one.
        if (const PcfTable* ink = FindTable(tables, PcfInkMetrics)) {
            if (!ReadMetricsTable(pcf, *ink, image.inkMetrics) ||
                image.inkMetrics.size() != image.metrics.size()) {
                return false;
            }
        }
    }
    // Encodings come last because their glyph indices are checked against the number of metrics
    // just read.
    const std::size_t glyphLimit = withGlyphs ? image.metrics.size() : std::size_t{FonNoGlyph};
    return ReadEncodings(pcf, *encodings, glyphLimit, image.encoding);
}

/// The FNT glyph bits: the characters' column counts from the table, each glyph at an
/// even offset, all inside the file.
bool ReadFntBits(Bytes file, std::size_t fnt, std::uint32_t faceOffset, FonImage& image) {
    Reader header(file, fnt + FntHeaderSize - 5);
    const std::uint32_t bitsOffset = header.U32();
    if (header.Failed() || faceOffset < FntHeaderSize + 4) return false;
    // Four-byte character entries fill the space between the header and the face name, and the
    // last one is not counted: a face offset of 1018 gives (1018 - 118) / 4 - 1 = 224 characters.
    // The check above keeps this from going below zero.
    const std::size_t characters = (faceOffset - FntHeaderSize) / 4 - 1;
    Reader table(file, fnt + FntHeaderSize);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < characters; ++i) {
        const std::uint16_t width = table.U16();
        // The entry's own glyph offset is skipped: the bits are taken as one run in table order,
        // so only the sum of the sizes matters.
        table.Skip(2);
        total += static_cast<std::uint64_t>((width + 7) / 8) *
                 static_cast<std::uint64_t>(image.face.pixelHeight);
        // A glyph 8 pixels wide and 13 high has 13 bytes and counts as 14, which puts the next one
        // at an even offset.
        total += total & 1;
    }
    if (table.Failed()) return false;
    const std::uint64_t start = std::uint64_t{fnt} + bitsOffset;
    if (start > file.size() || file.size() - start < total) return false;
    image.fntBits.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                         file.begin() + static_cast<std::ptrdiff_t>(start + total));
    return true;
}

}  // namespace

std::optional<FonImage> ParseFonFile(Bytes file, bool withGlyphs) {
    Reader mz(file, 0);
    if (mz.U16() != 0x5A4D) return std::nullopt;  // "MZ"
    Reader relocation(file, 0x18);
    Reader neAt(file, 0x3C);
    const std::uint16_t firstRelocation = relocation.U16();
    const std::size_t ne = neAt.U32();
    if (relocation.Failed() || neAt.Failed() || firstRelocation < MzMinimumRelocation) {
        return std::nullopt;
    }
    Reader neHeader(file, ne);
    if (neHeader.U16() != 0x454E) return std::nullopt;  // "NE"
    Reader resourcesAt(file, ne + 0x24);
    const std::size_t resources = ne + resourcesAt.U16();
    Reader resourceTable(file, resources);
    const unsigned shift = resourceTable.U16();
    // The resource table is not walked. The fixed distances fit a table of three types with one
    // resource each: 2 bytes for the shift, then an 8-byte type header and a 12-byte entry per
    // type. The offsets of the entries thus lie at 10, 30 and 50, and the last two are used.
    Reader fntAt(file, resources + 30);
    Reader pcfAt(file, resources + 50);
    const std::uint64_t fntUnits = fntAt.U16();
    const std::uint64_t pcfUnits = pcfAt.U16();
    if (resourcesAt.Failed() || resourceTable.Failed() || fntAt.Failed() || pcfAt.Failed() ||
        shift > MaxAlignmentShift) {
        return std::nullopt;
    }
    // Resource offsets count in units of 1 << shift bytes: 0x20 units at shift 4 are 0x200. The
    // largest values need more than 32 bits.
    const std::uint64_t fnt = fntUnits << shift;
    const std::uint64_t pcf = pcfUnits << shift;
    if (fnt > file.size() || pcf >= file.size()) return std::nullopt;

    FonImage image;
    Reader face(file, static_cast<std::size_t>(fnt) + 80);
    image.face.italic = face.U8() != 0;
    image.face.underline = face.U8() != 0;
    image.face.strikeOut = face.U8() != 0;
    image.face.weight = face.U16();
    image.face.charset = face.U8();
    // The fields are packed from offset 80 without alignment. This skip passes the width at 86,
    // and the next one the 14 bytes from 91 up to the face name's offset at 105.
    face.Skip(2);
    image.face.pixelHeight = face.U16();
    image.face.pitchAndFamily = face.U8();
    face.Skip(14);
    const std::uint32_t faceOffset = face.U32();
    if (face.Failed() || fnt + faceOffset >= file.size()) return std::nullopt;
    // The face name is one word of at most 14 characters.
    std::size_t at = static_cast<std::size_t>(fnt + faceOffset);
    while (at < file.size() && std::isspace(file[at])) ++at;
    // A word longer than the limit is cut, not refused.
    while (at < file.size() && file[at] != 0 && !std::isspace(file[at]) &&
           image.face.faceName.size() < FntFaceLimit) {
        image.face.faceName += static_cast<char>(file[at++]);
    }
    if (image.face.faceName.empty()) return std::nullopt;
    // Needs pixelHeight, so it runs after the face fields are read; the check of faceOffset
    // against the file size also bounds its character loop.
    if (withGlyphs && !ReadFntBits(file, static_cast<std::size_t>(fnt), faceOffset, image)) {
        return std::nullopt;
    }
    if (!ReadPcf(file.subspan(static_cast<std::size_t>(pcf)), withGlyphs, image)) {
        return std::nullopt;
    }
    return image;
}

// An FNT glyph is stored in strips 8 pixels wide, each a full cell high and written top to bottom,
// one strip after another. This turns them into rows that cover only the glyph's ascent and
// descent, padded to glyphPad bytes. `offsets` receives each glyph's start in the result, or -1
// for a glyph that no character code uses. The image must have been parsed with glyphs, since the
// indices address its metrics.
std::optional<std::vector<std::uint8_t>> ConvertFntGlyphs(const FonImage& image, int glyphPad,
                                                          std::vector<std::int64_t>* offsets) {
    if (glyphPad != 1 && glyphPad != 2 && glyphPad != 4 && glyphPad != 8) return std::nullopt;
    const FonAccelerators& accelerators = image.accelerators;
    const std::int64_t cellAscent =
        std::max<std::int64_t>(accelerators.fontAscent, accelerators.inkMaxBounds.ascent);
    const std::int64_t cellHeight =
        cellAscent +
        std::max<std::int64_t>(accelerators.fontDescent, accelerators.inkMaxBounds.descent);
    if (cellHeight < 0) return std::nullopt;

    std::vector<std::uint8_t> glyphs;
    offsets->assign(image.metrics.size(), -1);
    std::size_t source = 0;
    // The source glyphs are expected in the order in which their indices first appear here. A
    // repeated index shares the earlier glyph and must not advance the source.
    for (const std::uint16_t index : image.encoding.indices) {
        if (index == FonNoGlyph || (*offsets)[index] != -1) continue;
        const FonMetrics& metrics = image.metrics[index];
        const std::int64_t inkWidth = metrics.rightBearing - metrics.leftBearing;
        const std::int64_t rows = metrics.ascent + metrics.descent;
        const std::int64_t top = cellAscent - metrics.ascent;
        if (inkWidth < 0 || rows < 0 || top < 0 || top + rows > cellHeight) return std::nullopt;
        const std::int64_t rowBytes = (inkWidth + 7) / 8;
        // An ink width of 9 gives 2 bytes per row, padded to 4 when glyphPad is 4. The source may
        // have more strips than the ink needs, because the advance width counts too.
        const std::int64_t paddedRow = (rowBytes + glyphPad - 1) / glyphPad * glyphPad;
        const std::int64_t columns = std::max<std::int64_t>((metrics.width + 7) / 8, rowBytes);
        const std::int64_t extent = cellHeight * columns;
        // The even-size step below can move the source one byte past the end, so this is tested
        // before the subtraction.
        if (source > image.fntBits.size() ||
            static_cast<std::int64_t>(image.fntBits.size() - source) < extent) {
            return std::nullopt;
        }
        (*offsets)[index] = static_cast<std::int64_t>(glyphs.size());
        for (std::int64_t y = 0; y < rows; ++y) {
            for (std::int64_t j = 0; j < paddedRow; ++j) {
                // Byte j of a row comes from strip j: with a cell height of 13 and top 3, row 0
                // takes its second byte from 1 * 13 + 3 + 0 = 16.
                const std::int64_t from = j * cellHeight + top + y;
                glyphs.push_back(
                    j < rowBytes ? image.fntBits[source + static_cast<std::size_t>(from)] : 0);
            }
        }
        source += static_cast<std::size_t>(extent + (extent & 1));
    }
    return glyphs;
}

// Refuses names with a folder, drive or ".." part, then replaces whatever follows the last dot:
// "fixed" and "fixed.fnt" both give "fixed.FON".
std::optional<std::string> FonFileNameOfFace(const std::string& face) {
    if (face.empty() || face.find_first_of("\\/:") != std::string::npos ||
        face.find("..") != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t dot = face.rfind('.');
    return (dot == std::string::npos ? face : face.substr(0, dot)) + ".FON";
}
