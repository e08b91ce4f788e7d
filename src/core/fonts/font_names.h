#pragma once
// The parts of the font layer that need no font library: the checks of the font requests'
// bytes, the splitting of font path texts and the mapping of font statuses to X errors.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/heap.h"
#include "base/wire.h"
#include "core/xerror.h"

/// A status of a font path element's procedures: libXfont's (80 to 89) and this one, by
/// which an element's initialisation declines the element without an error.
constexpr int FontPathElementDropped = 90;

/// The X error that a font status stands for. Statuses that name no error are a fault of
/// the element, never an error code of their own.
XError FontStatusToXError(int status);

using NameList = std::vector<std::string_view, HeapAllocator<std::string_view>>;

/// The `count` counted strings (a length byte, then the bytes) at the start of `bytes`;
/// none when they run past its end or leave 4 bytes or more of it unused.
std::optional<NameList> SplitCountedNames(Bytes bytes, std::size_t count);

/// The names of a comma-separated font path, taken as they stand (blanks included).
NameList SplitFontPathText(std::string_view text);

/// The counted strings of `names`, padded to 4 bytes: a GetFontPath reply's list.
std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> CountedNamesBytes(const NameList& names);

/// The number of 2-byte characters of a QueryTextExtents request of `requestWords` words;
/// none when the request is too short or an odd length leaves no character.
std::optional<std::size_t> TextExtentsCharacterCount(std::uint32_t requestWords, bool oddLength);

/// A ListFonts or ListFontsWithInfo request of `requestWords` words carries exactly its
/// 8-byte head and a pattern of `patternLength` bytes, padded.
constexpr bool ListRequestLengthFits(std::uint32_t requestWords, std::uint32_t patternLength) {
    return requestWords >= 2 && requestWords == (patternLength + 11) / 4;
}

/// One item of a PolyText request: a string (`delta` and `characters`) or a font change.
struct PolyTextItem {
    bool fontChange = false;
    std::uint32_t font = 0;  // the new font's id, sent most significant byte first
    std::int8_t delta = 0;
    Bytes characters;
};

/// The next item at `offset` of a PolyText request's items; `itemSize` is 1 or 2 bytes a
/// character. None when the item runs past the end. A tail shorter than an item's head is
/// the request's padding and ends the walk (`*done` set).
std::optional<PolyTextItem> NextPolyTextItem(Bytes items, std::size_t& offset, int itemSize,
                                             bool* done);
