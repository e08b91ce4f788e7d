// The font requests OpenFont, CloseFont, QueryFont, QueryTextExtents, SetFontPath and
// GetFontPath. Listing is in its own file.
#include <algorithm>
#include <cstring>

#include "core/fonts/font_layer.h"
#include "core/fonts/font_replies.h"
#include "core/fonts/fonts.h"
#include "core/reply.h"

#include <X11/Xproto.h>

namespace {

using Bytes8 = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

FontPtr LookupFont(ResourceId id) {
    return static_cast<FontPtr>(LookupResourceByType(id, FontResourceType));
}

/// The per-character metrics of the font's rectangle of characters, row by row; none when
/// every character has the same metrics.
std::vector<xCharInfo, HeapAllocator<xCharInfo>> CharacterMetrics(FontPtr font) {
    std::vector<xCharInfo, HeapAllocator<xCharInfo>> metrics;
    const FontInfoRec& info = font->info;
    if (SameMetrics(info.minbounds, info.maxbounds)) return metrics;
    if (info.lastRow < info.firstRow || info.lastCol < info.firstCol) return metrics;
    // The range check above keeps these subtractions from wrapping. Both ends count, so columns 32
    // to 126 give 95, and a font with only row 0 gives 1 row.
    const std::size_t columns = std::size_t{info.lastCol} - info.firstCol + 1;
    const std::size_t rows = std::size_t{info.lastRow} - info.firstRow + 1;
    metrics.reserve(rows * columns);
    Bytes8 characters(2 * columns);
    std::vector<xCharInfo*, HeapAllocator<xCharInfo*>> found(columns);
    for (std::size_t row = info.firstRow; row <= info.lastRow; ++row) {
        for (std::size_t i = 0; i < columns; ++i) {
            // TwoD16Bit takes two bytes per character, the row first. Row 0, column 65 is stored
            // as 0, 65.
            characters[2 * i] = static_cast<std::uint8_t>(row);
            characters[2 * i + 1] = static_cast<std::uint8_t>(info.firstCol + i);
        }
        unsigned long count = 0;
        font->get_metrics(font, columns, characters.data(), TwoD16Bit, &count, found.data());
        for (std::size_t i = 0; i < columns; ++i) {
            // A character without metrics still takes an all-zero entry. Dropping it would shift
            // later entries, since a client finds a character by its position in the rectangle.
            metrics.push_back(i < count && found[i] ? *found[i] : xCharInfo{});
        }
    }
    return metrics;
}

}  // namespace

XError HandleOpenFont(ClientRecord& client) {
    const auto request = ReadRequest<xOpenFontReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    if (!IsLegalNewId(request->fid, client)) return client.Reject(XError::IDChoice, request->fid);
    const XError error =
        StartOpenFont(client, request->fid, FontLoadAll, request.TailText(request->nbytes));
    // Whatever the error from opening, the error value becomes the id the client chose for the
    // font.
    if (error != XError::NoError) client.errorValue = request->fid;
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleCloseFont(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!LookupFont(request->id)) return client.Reject(XError::Font, request->id);
    // The lookup above has to come first: this call names no font type, so it would not itself
    // turn away an id that belongs to another kind of resource.
    FreeResourceById(request->id, NoResourceType);
    return client.exceptionCode;
}

XError HandleQueryFont(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    FontPtr font = LookupFont(request->id);
    if (!font) return client.Reject(XError::Font, request->id);
    try {
        const auto metrics = CharacterMetrics(font);
        const auto properties = FontPropertiesBytes(font->info);
        xQueryFontReply reply{};
        FillFontInfoReply(font->info, reply);
        reply.nCharInfos = static_cast<CARD32>(metrics.size());
        // The length counts 4-byte units beyond the first 32 bytes of the reply. With 2 properties
        // of 8 bytes and 95 metrics of 12, that is (28 + 16 + 1140) / 4 = 296.
        reply.length = static_cast<CARD32>(
            (sizeof reply - 32 + properties.size() + metrics.size() * sizeof(xCharInfo)) / 4);
        // Properties go before metrics, as the protocol orders them. The spans only view the two
        // vectors, which must therefore outlive this call.
        SendReplyAndLists(client, reply,
                          {properties,
                           {reinterpret_cast<const std::uint8_t*>(metrics.data()),
                            metrics.size() * sizeof(xCharInfo)}});
    } catch (const std::bad_alloc&) {
        // The lists and the joined block are allocated before any byte is written, so running out
        // of memory there still yields a plain error instead of a partial reply.
        return XError::Alloc;
    }
    return client.exceptionCode;
}

XError HandleQueryTextExtents(ClientRecord& client) {
    const auto request = ReadRequest<xQueryTextExtentsReq>(client);
    if (!request) return XError::Length;
    // The request carries no character count; it is worked out from the request length and the
    // odd-length flag, and a combination that gives none is a Length error.
    const auto count = TextExtentsCharacterCount(client.requestLength, request->oddLength);
    if (!count) return XError::Length;
    FontPtr font = LookupFont(request->fid);
    if (!font) return client.Reject(XError::Font, request->fid);
    ExtentInfoRec extents{};
    // The library's parameter is not const, hence the cast; the characters are read straight from
    // the request without a copy.
    auto* characters = const_cast<std::uint8_t*>(request.Tail().data());
    if (!xfont2_query_text_extents(font, *count, characters, &extents)) return XError::Alloc;
    xQueryTextExtentsReply reply{};
    reply.drawDirection = static_cast<CARD8>(extents.drawDirection);
    reply.fontAscent = static_cast<INT16>(extents.fontAscent);
    reply.fontDescent = static_cast<INT16>(extents.fontDescent);
    reply.overallAscent = static_cast<INT16>(extents.overallAscent);
    reply.overallDescent = static_cast<INT16>(extents.overallDescent);
    reply.overallWidth = extents.overallWidth;
    reply.overallLeft = extents.overallLeft;
    reply.overallRight = extents.overallRight;
    return SendReply(client, reply);
}

XError HandleSetFontPath(ClientRecord& client) {
    const auto request = ReadRequest<xSetFontPathReq>(client);
    if (!request) return XError::Length;
    // No value means the counted names do not fit the request, which is a Length error. An empty
    // list is valid and brings back the default font path.
    std::optional<NameList> names;
    try {
        names = SplitCountedNames(request.Tail(), request->nFonts);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    if (!names) return XError::Length;
    int badIndex = 0;
    const XError error = SetFontPathOrDefault(*names, &badIndex);
    // The error value is the index of the failing name in the client's list, not a resource id.
    if (error != XError::NoError) return client.Reject(error, static_cast<std::uint32_t>(badIndex));
    return client.exceptionCode;
}

XError HandleGetFontPath(ClientRecord& client) {
    const auto request = ReadRequest<xReq>(client);
    if (!request.IsExactly()) return XError::Length;
    try {
        return SendCountedNames(client, GetFontPathData(), &xGetFontPathReply::nPaths);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
}
