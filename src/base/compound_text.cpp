/*
 * Converts clipboard text between ANSI bytes, COMPOUND_TEXT and 7-bit ISO 2022, with tagged units
 * as the form in the middle. Readers turn bytes into units; encoders walk the units up to the
 * first zero byte and write an escape when the charset changes. Encoders put bytes through a
 * ByteWriter, which counts past its room, so the sizing pass and the writing pass take the same
 * path. The ANSI output reuses the ISO 2022 encoder, with a writer that gets the first chance at
 * each unit.
 */
#include "base/compound_text.h"

namespace {

constexpr std::uint8_t kEscape = 0x1B;
constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;
constexpr std::uint8_t kControlSequenceIntroducer = 0x9B;
constexpr std::uint8_t kHighBit = 0x80;

bool IsGlPlain(std::uint8_t tag) {
    return tag == kTagAscii || tag == kTagJisRoman;
}
bool IsTwoByte(std::uint8_t tag) {
    return (tag & kTagTwoByte) != 0;
}
bool Is96(std::uint8_t tag) {
    return (tag & kTagSet96) != 0;
}
// Undoes the tag rule by masking off the two-byte and 96-set bits: kTagJis0208, 0x53, gives 0x13 +
// 0x2F = 0x42, 'B'.
std::uint8_t FinalByteOf(std::uint8_t tag) {
    return static_cast<std::uint8_t>((tag & 0x3F) + 0x2F);
}
std::uint8_t WithHighBit(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte | kHighBit);
}
std::uint8_t WithoutHighBit(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte & ~kHighBit);
}

/// Whether the unit after `index` holds the second byte of a two-byte character; a text
/// that ends after the first byte has half a character, which is dropped.
bool HasSecondByte(std::span<const TaggedUnit> units, std::size_t index) {
    return index + 1 < units.size() && units[index + 1].byte != 0;
}

/// A Shift-JIS trail byte; any other byte after a lead byte is a character of its own.
bool IsTrailByte(std::uint8_t byte) {
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// Writes katakana as one high byte and a JIS pair as two Shift-JIS bytes. Half a pair answers 1
// with nothing written: the unit counts as taken, so the encoder doesn't see it. Other charsets
// answer 0, ASCII among them.
std::size_t EmitShiftJisUnit(std::span<const TaggedUnit> units, ByteWriter& out) {
    const TaggedUnit unit = units[0];
    if (unit.tag == kTagJisKatakana) {
        out.Put(WithHighBit(unit.byte));
        return 1;
    }
    if (unit.tag != kTagJis0208 && unit.tag != kTagJis1978) return 0;
    if (!HasSecondByte(units, 0)) return 1;
    const JisPair pair = JisPairToShiftJis(unit.byte, units[1].byte);
    out.Put(pair.first);
    out.Put(pair.second);
    return 2;
}

/// On a page that is not Japanese the Latin-1 right half is the page's own bytes.
std::size_t WriteLatin1Unit(std::span<const TaggedUnit> units, ByteWriter& out) {
    if (units[0].tag != kTagLatin1Right) return 0;
    out.Put(WithHighBit(units[0].byte));
    return 1;
}

/// The index of an escape sequence's final byte, its intermediates starting at `from`; -1
/// when the sequence does not end.
std::int64_t FindEscapeEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
    // Takes any number of intermediates, even none; the one byte after them must be a final byte,
    // 0x30 to 0x7E, or the sequence counts as unended.
    std::size_t at = from;
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
    if (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x7E) {
        return static_cast<std::int64_t>(at);
    }
    return -1;
}

// The same for a control sequence, `from` being just after its introducer: parameter bytes first,
// then intermediates, then a final byte from 0x40. The order of the two loops is the order the
// bytes must come in.
std::int64_t FindControlSequenceEnd(std::span<const std::uint8_t> bytes, std::size_t from) {
    std::size_t at = from;
    while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) ++at;
    while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) ++at;
    if (at < bytes.size() && bytes[at] >= 0x40 && bytes[at] <= 0x7E) {
        return static_cast<std::int64_t>(at);
    }
    return -1;
}

}  // namespace

JisPair ShiftJisPairToJis(std::uint8_t lead, std::uint8_t trail) {
    // Two JIS rows share one lead byte. A trail below 0x9F belongs to the odd row, which is one
    // less than the even row that the doubled lead gives.
    const int adjust = trail < 0x9F ? 1 : 0;
    const int rowOffset = lead < 0xA0 ? 0x70 : 0xB0;
    // Odd rows skip trail 0x7F, so trails above it are shifted by one more. Example: 0x88 0x9F has
    // adjust 0 and gives 2 * (0x88 - 0x70) = 0x30 and 0x9F - 0x7E = 0x21.
    const int cellOffset = adjust == 0 ? 0x7E : (trail > 0x7F ? 0x20 : 0x1F);
    return {static_cast<std::uint8_t>(2 * (lead - rowOffset) - adjust),
            static_cast<std::uint8_t>(trail - cellOffset)};
}

JisPair JisPairToShiftJis(std::uint8_t first, std::uint8_t second) {
    // Lead bytes jump from 0x9F to 0xE0, hence the second base: row 0x5E gives 0x81 + 30 = 0x9F,
    // row 0x5F gives 0xC1 + 31 = 0xE0.
    const int lead = (first <= 0x5E ? 0x81 : 0xC1) + (first - 0x21) / 2;
    const int trail = (first & 1) ? second + 0x1F + (second > 0x5F ? 1 : 0) : second + 0x7E;
    return {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
}

TaggedText ShiftJisToTagged(std::span<const std::uint8_t> text, const AnsiCodePage& codePage) {
    TaggedText units;
    // A byte makes at most one unit, so this room plus the terminator is enough without growing.
    units.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size() && text[at] != 0; ++at) {
        const std::uint8_t byte = text[at];
        if (codePage.japanese && codePage.isLeadByte && codePage.isLeadByte(byte)) {
            // A lead byte at the end, or before a byte that cannot follow it, has no
            // character: it is dropped.
            if (at + 1 < text.size() && IsTrailByte(text[at + 1])) {
                const JisPair pair = ShiftJisPairToJis(byte, text[at + 1]);
                units.push_back({kTagJis0208, pair.first});
                // The second unit's tag only marks it as a trailing half; encoders find it by its
                // position after the first unit.
                units.push_back({kTagSecondOfPair, pair.second});
                ++at;
            }
            continue;
        }
        if (byte < kHighBit) {
            units.push_back({kTagAscii, byte});
        } else if (codePage.japanese) {
            // The high bit stays on here, so code that writes 7-bit output has to strip it.
            units.push_back({kTagJisKatakana, byte});
        } else if (byte >= 0xA0) {
            units.push_back({kTagLatin1Right, WithoutHighBit(byte)});
        }
        // 0x80-0x9F of another page have no Latin-1 character; STRING still carries them.
    }
    units.push_back({0, 0});
    return units;
}

std::size_t TaggedToCompoundText(std::span<const TaggedUnit> units,
                                 std::span<std::uint8_t> output) {
    ByteWriter out{output};
    // COMPOUND_TEXT starts with ASCII in the left half and the Latin-1 right half in the right, so
    // text in these two sets needs no escape.
    std::uint8_t left = kTagAscii;
    std::uint8_t right = kTagLatin1Right;
    for (std::size_t at = 0; at < units.size() && units[at].byte != 0; ++at) {
        const TaggedUnit unit = units[at];
        // Single-byte 94 sets go to the left half; katakana, 96 sets and two-byte sets go to the
        // right, where bytes carry the high bit.
        if (!IsTwoByte(unit.tag) && !Is96(unit.tag) && unit.tag != kTagJisKatakana) {
            if (unit.tag != left) {
                out.Put(kEscape);
                out.Put('(');
                out.Put(FinalByteOf(unit.tag));
                left = unit.tag;
            }
            out.Put(WithoutHighBit(unit.byte));
            continue;
        }
        if (IsTwoByte(unit.tag) && !HasSecondByte(units, at)) break;
        if (unit.tag != right) {
            out.Put(kEscape);
            // A two-byte set is announced with '$' before the half it goes to: the pair 0x30 0x21
            // of JIS X 0208 becomes ESC $ ) B 0xB0 0xA1.
            if (IsTwoByte(unit.tag)) out.Put('$');
            out.Put(Is96(unit.tag) ? '-' : ')');
            out.Put(FinalByteOf(unit.tag));
            right = unit.tag;
        }
        out.Put(WithHighBit(unit.byte));
        if (IsTwoByte(unit.tag)) out.Put(WithHighBit(units[++at].byte));
    }
    // Only the left half is put back to ASCII; the right half keeps its last set.
    if (left != kTagAscii) {
        out.Put(kEscape);
        out.Put('(');
        out.Put('B');
    }
    const std::size_t count = out.count;
    if (count < output.size()) output[count] = 0;
    return count;
}

std::int64_t CompoundTextToTagged(std::span<const std::uint8_t> bytes,
                                  std::span<TaggedUnit> output) {
    std::size_t count = 0;
    // Counts units that find no room, so the result is the full size even when the output is empty
    // or short.
    const auto put = [&](std::uint8_t tag, std::uint8_t byte) {
        if (count < output.size()) output[count] = {tag, byte};
        ++count;
    };
    std::uint8_t left = kTagAscii;
    std::uint8_t right = kTagLatin1Right;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::uint8_t byte = bytes[at];
        // A NUL is skipped, since a unit with byte 0 would end the tagged text early.
        if (byte == 0) {
            ++at;
        } else if (byte == '\t' || byte == '\n' || byte == ' ') {
            // TAB, LF and space are tagged ASCII whatever set the left half holds, even in the
            // middle of two-byte text.
            put(kTagAscii, byte);
            ++at;
        } else if (byte == kEscape) {
            const std::int64_t end = FindEscapeEnd(bytes, at + 1);
            if (end < 0) return -1;
            const std::size_t last = static_cast<std::size_t>(end);
            const std::span<const std::uint8_t> middle = bytes.subspan(at + 1, last - at - 1);
            // The inverse of FinalByteOf: 'B' is 0x42 and gives 0x13, kTagAscii. The set bits are
            // added below, as the intermediates tell.
            const auto set = static_cast<std::uint8_t>(bytes[last] - 0x2F);
            at = last + 1;
            // A well-formed escape that matches none of these forms is passed over and changes
            // neither half.
            if (middle.size() == 1) {
                if (middle[0] == '(') left = set;
                if (middle[0] == ')') right = set;
                if (middle[0] == '-') right = static_cast<std::uint8_t>(set | kTagSet96);
            } else if (middle.size() == 2 && middle[0] == '$') {
                const auto twoByte = static_cast<std::uint8_t>(set | kTagTwoByte);
                if (middle[1] == '(') left = twoByte;
                if (middle[1] == ')') right = twoByte;
                if (middle[1] == '-') right = static_cast<std::uint8_t>(twoByte | kTagSet96);
            } else if (middle.size() == 2 && middle[0] == '%' && middle[1] == '/') {
                // An extended segment: two length bytes, then bytes of another encoding.
                if (at + 2 > bytes.size()) return -1;
                // Each length byte gives its low seven bits, high part first: 0x81 0x83 means 1 *
                // 128 + 3 = 131 bytes to skip.
                const std::size_t length =
                    std::size_t{bytes[at] & 0x7Fu} * 128 + (bytes[at + 1] & 0x7Fu);
                if (at + 2 + length > bytes.size()) return -1;
                at += 2 + length;
            }
        } else if (byte == kControlSequenceIntroducer) {
            const std::int64_t end = FindControlSequenceEnd(bytes, at + 1);
            if (end < 0) return -1;
            at = static_cast<std::size_t>(end) + 1;
        } else if ((byte & 0x60) == 0) {
            return -1;  // a control other than TAB and LF
        } else {
            // Controls were refused above, so the stripped byte is at least 0x20 and can't be
            // taken for the terminator. Both bytes of a two-byte character get the same tag.
            put((byte & kHighBit) ? right : left, WithoutHighBit(byte));
            ++at;
        }
    }
    if (count < output.size()) output[count] = {0, 0};
    return static_cast<std::int64_t>(count);
}

std::size_t EncodeTaggedIso2022(std::span<const TaggedUnit> units, std::span<std::uint8_t> output,
                                TaggedUnitWriter writer) {
    ByteWriter out{output};
    std::uint8_t current = kTagAscii;
    std::size_t at = 0;
    while (at < units.size() && units[at].byte != 0) {
        if (writer) {
            // Units the writer takes leave `current` alone, so what it writes must not change the
            // designated charset.
            if (const std::size_t taken = writer(units.subspan(at), out)) {
                at += taken;
                continue;
            }
        }
        const std::uint8_t tag = units[at].tag;
        if (IsTwoByte(tag) && !HasSecondByte(units, at)) break;
        if (tag != current) {
            if (IsGlPlain(tag)) {
                // ASCII and JIS Roman count as one here: moving between them writes no escape, and
                // only `current` changes.
                if (!IsGlPlain(current)) {
                    out.Put(kEscape);
                    out.Put('(');
                    out.Put(FinalByteOf(tag));
                }
            } else if (tag == kTagJis1978 || tag == kTagGb2312 || tag == kTagJis0208) {
                out.Put(kEscape);
                out.Put('$');
                out.Put(FinalByteOf(tag));
            } else {
                out.Put(kEscape);
                if (IsTwoByte(tag)) out.Put('$');
                out.Put(Is96(tag) ? '-' : '(');
                out.Put(FinalByteOf(tag));
            }
            // A 96 set is designated to G1, so it also needs a shift. Latin-1 0x69 after ASCII
            // gives ESC - A, SO, 0x69; a following ASCII unit gives ESC ( B, SI.
            if (!Is96(current) && Is96(tag)) out.Put(kShiftOut);
            if (Is96(current) && !Is96(tag)) out.Put(kShiftIn);
            current = tag;
        }
        out.Put(WithoutHighBit(units[at].byte));
        if (IsTwoByte(tag)) out.Put(WithoutHighBit(units[++at].byte));
        ++at;
    }
    // Leaves the reader in ASCII and, after a 96 set, shifted back to G0, so text that follows
    // isn't read in the last charset.
    if (!IsGlPlain(current)) {
        out.Put(kEscape);
        out.Put('(');
        out.Put('B');
    }
    if (Is96(current)) out.Put(kShiftIn);
    const std::size_t count = out.count;
    if (count < output.size()) output[count] = 0;
    return count;
}

std::size_t TaggedToShiftJis(std::span<const TaggedUnit> units, std::span<std::uint8_t> output,
                             const AnsiCodePage& codePage) {
    // ASCII and JIS Roman pass through the encoder as plain bytes. Units of other sets that the
    // writer declines come out with their ISO 2022 escapes.
    return EncodeTaggedIso2022(units, output,
                               codePage.japanese ? EmitShiftJisUnit : WriteLatin1Unit);
}
