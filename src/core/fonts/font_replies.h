#pragma once
// What the font replies share: the font information of QueryFont and ListFontsWithInfo,
// and the counted names of ListFonts and GetFontPath.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

#include "base/heap.h"
#include "core/fonts/font_names.h"
#include "core/fonts/xfont.h"
#include "core/reply.h"

#include <X11/Xproto.h>

inline bool SameMetrics(const xCharInfo& a, const xCharInfo& b) {
    return a.leftSideBearing == b.leftSideBearing && a.rightSideBearing == b.rightSideBearing &&
           a.characterWidth == b.characterWidth && a.ascent == b.ascent && a.descent == b.descent;
}

/// The font's properties as the protocol's name and value pairs.
inline std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> FontPropertiesBytes(
    const FontInfoRec& info) {
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> bytes(
        static_cast<std::size_t>(info.nprops) * sizeof(xFontProp));
    for (int i = 0; i < info.nprops; ++i) {
        xFontProp property{};
        property.name = static_cast<CARD32>(info.props[i].name);
        property.value = static_cast<CARD32>(info.props[i].value);
        std::memcpy(bytes.data() + static_cast<std::size_t>(i) * sizeof property, &property,
                    sizeof property);
    }
    return bytes;
}

/// Fills the font fields that xQueryFontReply and xListFontsWithInfoReply have in common.
template <class Reply>
void FillFontInfoReply(const FontInfoRec& info, Reply& reply) {
    reply.minBounds = info.minbounds;
    reply.maxBounds = info.maxbounds;
    reply.minCharOrByte2 = info.firstCol;
    reply.maxCharOrByte2 = info.lastCol;
    reply.minByte1 = static_cast<CARD8>(info.firstRow);
    reply.maxByte1 = static_cast<CARD8>(info.lastRow);
    reply.defaultChar = info.defaultCh;
    reply.nFontProps = static_cast<CARD16>(info.nprops);
    reply.drawDirection = static_cast<CARD8>(info.drawDirection);
    reply.allCharsExist = info.allExist;
    reply.fontAscent = info.fontAscent;
    reply.fontDescent = info.fontDescent;
}

/// Sends a reply whose head and lists go to the reply swapper as one block, as the font
/// info replies' swappers take them: the head, then each part, padded to 4 bytes.
template <class Reply>
void SendReplyAndLists(ClientRecord& client, Reply& reply,
                       std::initializer_list<std::span<const std::uint8_t>> parts) {
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client.sequence);
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> bytes(sizeof reply);
    std::memcpy(bytes.data(), &reply, sizeof reply);
    for (std::span<const std::uint8_t> part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    bytes.resize(Pad4(bytes.size()), 0);
    WriteReplyBytes(client, bytes.size(), bytes.data());
}

/// Sends a reply of the names, each a length byte and its bytes, with their count in the
/// reply's `count` field. May throw std::bad_alloc.
template <class Reply>
XError SendCountedNames(ClientRecord& client, const NameList& names, CARD16 Reply::*count) {
    const auto bytes = CountedNamesBytes(names);
    Reply reply{};
    reply.*count = static_cast<CARD16>(names.size());
    reply.length = static_cast<CARD32>(bytes.size() / 4);
    SendReply(client, reply);
    if (!bytes.empty()) WriteReplyTail(client, bytes, 1);
    return client.exceptionCode;
}
