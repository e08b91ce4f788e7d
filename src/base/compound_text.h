#pragma once
// COMPOUND_TEXT and the Windows ANSI text of the clipboard, converted both ways through a
// charset-tagged text: each character is a unit {tag, byte}, a two-byte character two units.
// A tag names an ISO 2022 charset: its final byte - 0x2F, plus 0x40 for a 94 x 94 set, plus
// 0x80 for a 96-character set. On a Japanese system the ANSI text is Shift-JIS; on any other
// it is taken as Latin-1 above 0x9F, as the STRING target carries it.
//
// Every encoder runs twice: with no output it only counts, so that the caller can allocate
// the exact size and call again. Input is bounded by its span as well as by its terminator.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"

struct TaggedUnit {
    std::uint8_t tag = 0;
    std::uint8_t byte = 0;  // without its high bit, but for katakana made from Shift-JIS
};
/// Ended by a unit whose byte is 0.
using TaggedText = std::vector<TaggedUnit, HeapAllocator<TaggedUnit>>;

// The charsets that occur, by tag.
inline constexpr std::uint8_t kTagAscii = 0x13;         // 'B'
inline constexpr std::uint8_t kTagJisKatakana = 0x1A;   // 'I', JIS X 0201 right half
inline constexpr std::uint8_t kTagJisRoman = 0x1B;      // 'J', JIS X 0201 left half
inline constexpr std::uint8_t kTagJis1978 = 0x51;       // '@', two-byte
inline constexpr std::uint8_t kTagGb2312 = 0x52;        // 'A', two-byte
inline constexpr std::uint8_t kTagJis0208 = 0x53;       // 'B', two-byte
inline constexpr std::uint8_t kTagLatin1Right = 0x92;   // 'A', a 96 set
inline constexpr std::uint8_t kTagSecondOfPair = 0x7F;  // made from Shift-JIS; not read
inline constexpr std::uint8_t kTagTwoByte = 0x40;
inline constexpr std::uint8_t kTagSet96 = 0x80;

/// What the system's ANSI code page is.
struct AnsiCodePage {
    /// Shift-JIS: double-byte characters and half-width katakana.
    bool japanese = false;
    /// The page's lead bytes; read only when japanese.
    bool (*isLeadByte)(std::uint8_t byte) = nullptr;
};

/// Counts or writes bytes; with no room given it only counts. A write past the room is
/// counted but not stored.
struct ByteWriter {
    std::span<std::uint8_t> output;
    std::size_t count = 0;

    void Put(std::uint8_t byte) {
        if (count < output.size()) output[count] = byte;
        ++count;
    }
};

/// Offered each unit before the ISO 2022 encoder: writes what it makes of `units[0]` (and
/// of the units after it that it uses) and answers how many units it took; 0 leaves the
/// unit to the encoder.
using TaggedUnitWriter = std::size_t (*)(std::span<const TaggedUnit> units, ByteWriter& out);

TaggedText ShiftJisToTagged(std::span<const std::uint8_t> text, const AnsiCodePage& codePage);

/// The COMPOUND_TEXT bytes, not counting the NUL written after them when there is room;
/// the caller allocates count + 1.
std::size_t TaggedToCompoundText(std::span<const TaggedUnit> units, std::span<std::uint8_t> output);

/// The number of units, not counting the terminating unit written when there is room; -1
/// for malformed input (an unended escape or control sequence, a short extended segment,
/// a control other than TAB and LF). The caller allocates count + 1 units.
std::int64_t CompoundTextToTagged(std::span<const std::uint8_t> bytes,
                                  std::span<TaggedUnit> output);

/// The ANSI bytes, not counting the NUL written after them when there is room.
std::size_t TaggedToShiftJis(std::span<const TaggedUnit> units, std::span<std::uint8_t> output,
                             const AnsiCodePage& codePage);

/// 7-bit ISO 2022 with G0 and G1, offering each unit to `writer` first (none: every unit
/// goes to the encoder). The bytes, not counting the NUL written when there is room.
std::size_t EncodeTaggedIso2022(std::span<const TaggedUnit> units, std::span<std::uint8_t> output,
                                TaggedUnitWriter writer);

/// The JIS X 0208 row and cell bytes of a Shift-JIS pair, and back.
struct JisPair {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};
JisPair ShiftJisPairToJis(std::uint8_t lead, std::uint8_t trail);
JisPair JisPairToShiftJis(std::uint8_t first, std::uint8_t second);
