/*
 * Checks and converts the byte layouts that font requests and replies use, without touching any
 * font. The parsers walk their input with an offset that never passes the end, and return nothing
 * when an item would overrun it. Names and characters come back as views into the caller's memory,
 * so that memory must outlive them.
 */
#include "core/fonts/font_names.h"

#include <X11/fonts/font.h>

XError FontStatusToXError(int status) {
    switch (status) {
    case Successful:
        return XError::NoError;
    case AllocError:
        return XError::Alloc;
    case BadFontName:
    case BadFontPath:
        return XError::Name;
    case BadCharRange:
    case BadFontFormat:
        return XError::Value;
    // FontNameAlias and Suspended would land here too, so WalkOpen deals with both before it asks
    // for an error.
    default:
        return XError::Implementation;
    }
}

std::optional<NameList> SplitCountedNames(Bytes bytes, std::size_t count) {
    NameList names;
    names.reserve(count);
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at >= bytes.size()) return std::nullopt;
        const std::size_t length = bytes[at++];
        // `at` is at most the size here, so the subtraction cannot wrap, as adding a large length
        // to `at` could.
        if (length > bytes.size() - at) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(bytes.data() + at), length);
        at += length;
    }
    // Up to 3 bytes may remain as padding: 2, 'h', 'i', 0 with a count of 1 leaves one byte and
    // passes.
    if (bytes.size() - at >= 4) return std::nullopt;
    return names;
}

NameList SplitFontPathText(std::string_view text) {
    NameList names;
    while (true) {
        const std::size_t comma = text.find(',');
        // Empty names are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty
        // name. Without a comma, substr takes the whole rest.
        names.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return names;
}

std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> CountedNamesBytes(const NameList& names) {
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> bytes;
    for (std::string_view name : names) {
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    bytes.resize(Pad4(bytes.size()), 0);
    return bytes;
}

std::optional<std::size_t> TextExtentsCharacterCount(std::uint32_t requestWords, bool oddLength) {
    if (requestWords < 2) return std::nullopt;
    // The 8-byte head is 2 words and each further word holds 2 characters: 5 words give 6
    // characters, or 5 when the length is odd.
    std::size_t count = 2 * std::size_t{requestWords} - 4;
    if (oddLength) {
        if (count == 0) return std::nullopt;
        --count;
    }
    return count;
}

std::optional<PolyTextItem> NextPolyTextItem(Bytes items, std::size_t& offset, int itemSize,
                                             bool* done) {
    constexpr std::uint8_t FontChangeMarker = 255;
    *done = false;
    // The caller's offset must not exceed the size, or this wraps. On failure the offset stays put
    // and `*done` stays false, which tells a bad item from the end.
    const std::size_t left = items.size() - offset;
    // Two bytes is the smallest item; fewer is padding, as is a zero-length string at
    // the very end that merely fills the last word.
    if (left < 2) {
        *done = true;
        return std::nullopt;
    }
    PolyTextItem item;
    const std::uint8_t length = items[offset];
    if (length == FontChangeMarker) {
        if (left < 5) return std::nullopt;
        item.fontChange = true;
        // Each byte is widened before its shift: 0, 0x20, 0, 5 becomes 0x00200005.
        item.font = std::uint32_t{items[offset + 1]} << 24 |
                    std::uint32_t{items[offset + 2]} << 16 | std::uint32_t{items[offset + 3]} << 8 |
                    items[offset + 4];
        offset += 5;
        return item;
    }
    // Length 3 with 2-byte characters gives 2 + 6 = 8 bytes, of which the last 6 are the
    // characters.
    const std::size_t size = 2 + std::size_t{length} * static_cast<std::size_t>(itemSize);
    if (size > left) return std::nullopt;
    item.delta = static_cast<std::int8_t>(items[offset + 1]);
    item.characters = items.subspan(offset + 2, size - 2);
    offset += size;
    return item;
}
