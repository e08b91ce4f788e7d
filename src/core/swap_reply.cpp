#include <algorithm>
#include <array>
#include <cstddef>

#include "base/log.h"
#include "base/ui_text.h"
#include "base/wire.h"
#include "core/client.h"
#include "core/host/output.h"
#include "core/swap_reply.h"

#include <X11/Xproto.h>

ReplySwapper ReplySwapVector[256] = {};

namespace {
// A reply as large as the biggest fixed head that any request answers with.
constexpr std::size_t MaxSwappedHead = 256;

/// The fields of the reply heads that need no code of their own, past the sequence number
/// and the length, by the opcode of the request answered.
struct ReplyLayout {
    std::uint8_t opcode;
    std::array<FieldRun, 4> runs;
};

constexpr ReplyLayout replyLayouts[] = {
    {X_GetProperty, {{{8, 4, 3}}}},
    {X_ListProperties, {{{8, 2, 1}}}},
    {X_GetSelectionOwner, {{{8, 4, 1}}}},
    // SwapReplyGeneric: the sequence number only.
    {X_GrabPointer, {}},
    {X_GrabKeyboard, {}},
    {X_QueryExtension, {}},
    {X_SetPointerMapping, {}},
    {X_SetModifierMapping, {}},
    {X_QueryPointer, {{{8, 4, 2}, {16, 2, 5}}}},
    {X_GetMotionEvents, {{{8, 4, 1}}}},
    {X_GetInputFocus, {{{8, 4, 1}}}},
    {X_QueryKeymap, {}},
    {X_QueryTextExtents, {{{8, 2, 4}, {16, 4, 3}}}},
    {X_ListFonts, {{{8, 2, 1}}}},
    {X_GetFontPath, {{{8, 2, 1}}}},
    {X_GetImage, {{{8, 4, 1}}}},
    {X_ListInstalledColormaps, {{{8, 2, 1}}}},
    {X_AllocColor, {{{8, 2, 3}, {16, 4, 1}}}},
    {X_AllocNamedColor, {{{8, 4, 1}, {12, 2, 6}}}},
    {X_AllocColorCells, {{{8, 2, 2}}}},
    {X_AllocColorPlanes, {{{8, 2, 1}, {12, 4, 3}}}},
    {X_QueryColors, {{{8, 2, 1}}}},
    {X_LookupColor, {{{8, 2, 6}}}},
    {X_QueryBestSize, {{{8, 2, 2}}}},
    {X_ListExtensions, {}},
    {X_GetKeyboardMapping, {}},
    {X_GetKeyboardControl, {{{8, 4, 1}, {14, 2, 2}}}},
    {X_GetPointerControl, {{{8, 2, 3}}}},
    {X_ListHosts, {{{8, 2, 1}}}},
    {X_GetPointerMapping, {}},
    {X_GetModifierMapping, {}},
};

// The table's offsets against the protocol header's reply layouts.
static_assert(offsetof(xGetWindowAttributesReply, visualID) == 8);
static_assert(offsetof(xGetWindowAttributesReply, colormap) == 28);
static_assert(offsetof(xGetWindowAttributesReply, doNotPropagateMask) == 40);
static_assert(offsetof(xGetGeometryReply, x) == 12);
static_assert(offsetof(xQueryPointerReply, rootX) == 16);
static_assert(offsetof(xTranslateCoordsReply, dstX) == 12);
static_assert(offsetof(xQueryTextExtentsReply, overallWidth) == 16);
static_assert(offsetof(xAllocColorReply, pixel) == 16);
static_assert(offsetof(xAllocNamedColorReply, exactRed) == 12);
static_assert(offsetof(xAllocColorPlanesReply, redMask) == 12);
static_assert(offsetof(xLookupColorReply, exactRed) == 8);
static_assert(offsetof(xGetKeyboardControlReply, bellPitch) == 14);
static_assert(offsetof(xGetScreenSaverReply, interval) == 10);
static_assert(offsetof(xQueryFontReply, maxBounds) == 24);
static_assert(offsetof(xQueryFontReply, fontAscent) == 52);

// The font info that QueryFont and ListFontsWithInfo share: both bounds, the character
// range, the default character, the property count, ascent, descent and the last count.
constexpr FieldRun fontInfoRuns[] = {{8, 2, 6}, {24, 2, 6}, {40, 2, 4}, {52, 2, 2}, {56, 4, 1}};
constexpr std::size_t FontInfoSize = sizeof(xQueryFontReply);
constexpr std::size_t FontPropertySize = sizeof(xFontProp);
constexpr std::size_t CharInfoSize = sizeof(xCharInfo);
static_assert(FontInfoSize == 60 && sizeof(xListFontsWithInfoReply) == 60);
static_assert(FontPropertySize == 8 && CharInfoSize == 12);

/// Queues `size` bytes of records of `recordSize` bytes, each turned around by `runs`, in
/// pieces on the stack so that no list needs a second buffer. A last partial record is
/// copied as it is.
void QueueSwappedRecords(ClientRecord& client, std::size_t size, const void* data,
                         std::size_t recordSize, std::span<const FieldRun> runs) {
    constexpr std::size_t PieceSize = 1536;  // a multiple of every record size used
    std::array<std::uint8_t, PieceSize> piece;
    const std::size_t perPiece = PieceSize / recordSize * recordSize;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
        const std::size_t length = std::min(perPiece, size - done);
        std::memcpy(piece.data(), bytes + done, length);
        for (std::size_t at = 0; at + recordSize <= length; at += recordSize) {
            SwapFieldRuns(MutableBytes(piece.data() + at, recordSize), runs);
        }
        QueueClientOutput(client, length, piece.data());
        done += length;
    }
}

/// The font info head and its properties; answers the bytes that it covered.
std::size_t QueueSwappedFontInfo(ClientRecord& client, std::size_t size, const void* reply) {
    if (size < FontInfoSize) {
        QueueSwappedReply(client, size, reply, {});
        return size;
    }
    std::array<std::uint8_t, FontInfoSize> head;
    std::memcpy(head.data(), reply, head.size());
    const std::size_t properties =
        std::min<std::size_t>(LoadAt<CARD16>(head, offsetof(xQueryFontReply, nFontProps)),
                              (size - FontInfoSize) / FontPropertySize);
    const MutableBytes bytes(head);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);
    SwapFieldRuns(bytes, fontInfoRuns);
    QueueClientOutput(client, head.size(), head.data());
    constexpr FieldRun propertyRuns[] = {{0, 4, 2}};
    QueueSwappedRecords(client, properties * FontPropertySize,
                        static_cast<const std::uint8_t*>(reply) + FontInfoSize, FontPropertySize,
                        propertyRuns);
    return FontInfoSize + properties * FontPropertySize;
}

const std::uint8_t* Bytes8(const void* data, std::size_t offset) {
    return static_cast<const std::uint8_t*>(data) + offset;
}

}  // namespace

void SwapFieldRuns(std::span<std::uint8_t> bytes, std::span<const FieldRun> runs) {
    for (const FieldRun& run : runs) {
        if (run.count == 0) continue;
        if (run.offset + std::size_t{run.wordSize} * run.count > bytes.size()) continue;
        if (run.wordSize == 2) {
            SwapWordsAt<std::uint16_t>(bytes, run.offset, run.count);
        } else {
            SwapWordsAt<std::uint32_t>(bytes, run.offset, run.count);
        }
    }
}

void QueueSwappedReply(ClientRecord& client, std::size_t size, const void* reply,
                       std::initializer_list<FieldRun> runs) {
    if (size > MaxSwappedHead) AbortWithError("reply head of %zu bytes has no swapper", size);
    std::array<std::uint8_t, MaxSwappedHead> copy{};
    std::memcpy(copy.data(), reply, size);
    const MutableBytes bytes(copy.data(), size);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);  // sequence number
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);  // length
    SwapFieldRuns(bytes, std::span<const FieldRun>(runs.begin(), runs.size()));
    QueueClientOutput(client, size, copy.data());
}

void SwapReplyInternAtom(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}});
}

void SwapReplyGetAtomName(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 2, 1}});
}

void SwapReplyByLayout(ClientRecord& client, std::size_t size, const void* reply) {
    if (size > MaxSwappedHead) AbortWithError("reply head of %zu bytes has no swapper", size);
    std::array<std::uint8_t, MaxSwappedHead> copy{};
    std::memcpy(copy.data(), reply, size);
    const MutableBytes bytes(copy.data(), size);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);
    for (const ReplyLayout& layout : replyLayouts) {
        if (layout.opcode == client.MajorOpcode()) SwapFieldRuns(bytes, layout.runs);
    }
    QueueClientOutput(client, size, copy.data());
}

void SwapReplyQueryFont(ClientRecord& client, std::size_t size, const void* reply) {
    const std::size_t done = QueueSwappedFontInfo(client, size, reply);
    constexpr FieldRun charInfoRuns[] = {{0, 2, 6}};
    QueueSwappedRecords(client, size - done, Bytes8(reply, done), CharInfoSize, charInfoRuns);
}

void SwapReplyListFontsWithInfo(ClientRecord& client, std::size_t size, const void* reply) {
    const std::size_t done = QueueSwappedFontInfo(client, size, reply);
    if (done < size) QueueClientOutput(client, size - done, Bytes8(reply, done));  // the name
}

void SwapList32AndWrite(ClientRecord& client, std::size_t size, const void* list) {
    constexpr FieldRun runs[] = {{0, 4, 1}};
    QueueSwappedRecords(client, size, list, 4, runs);
}

void CopySwapList32AndWrite(ClientRecord& client, std::size_t size, const void* list) {
    SwapList32AndWrite(client, size, list);
}

void CopySwapList16AndWrite(ClientRecord& client, std::size_t size, const void* list) {
    constexpr FieldRun runs[] = {{0, 2, 1}};
    QueueSwappedRecords(client, size, list, 2, runs);
}

void SwapMotionRecordsAndWrite(ClientRecord& client, std::size_t size, const void* list) {
    constexpr FieldRun runs[] = {{0, 4, 1}, {4, 2, 2}};  // time, x, y
    QueueSwappedRecords(client, size, list, sizeof(xTimecoord), runs);
}

void SwapRgbListAndWrite(ClientRecord& client, std::size_t size, const void* list) {
    constexpr FieldRun runs[] = {{0, 2, 3}};
    QueueSwappedRecords(client, size, list, sizeof(xrgb), runs);
}

void SwapHostListAndWrite(ClientRecord& client, std::size_t size, const void* list) {
    // Each entry: family, unused byte, the 16-bit address length, the padded address.
    for (std::size_t at = 0; at + sz_xHostEntry <= size;) {
        std::array<std::uint8_t, sz_xHostEntry> head;
        std::memcpy(head.data(), Bytes8(list, at), head.size());
        const std::size_t address =
            std::min<std::size_t>(Pad4(LoadAt<CARD16>(head, 2)), size - at - sz_xHostEntry);
        SwapWordsAt<std::uint16_t>(head, 2, 1);
        QueueClientOutput(client, head.size(), head.data());
        QueueClientOutput(client, address, Bytes8(list, at + sz_xHostEntry));
        at += sz_xHostEntry + address;
    }
}

void SwapReplyGetWindowAttributes(ClientRecord& client, std::size_t size, const void* reply) {
    // visual; class; backing planes and pixel; colormap and both event masks; propagation
    QueueSwappedReply(client, size, reply,
                      {{8, 4, 1}, {12, 2, 1}, {16, 4, 2}, {28, 4, 3}, {40, 2, 1}});
}

void SwapReplyGetGeometry(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}, {12, 2, 5}});  // root; x .. border
}

void SwapReplyQueryTree(ClientRecord& client, std::size_t size, const void* reply) {
    // root, parent, child count; the list follows through the tail writer
    QueueSwappedReply(client, size, reply, {{8, 4, 2}, {16, 2, 1}});
}

void SwapReplyTranslateCoordinates(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}, {12, 2, 2}});  // child; x, y
}

void SwapReplyGetScreenSaver(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 2, 2}});  // timeout, interval
}

void FatalNotImplemented(ClientRecord&, std::size_t, const void*) {
    AbortWithError("%s", LoadUiText(UiText::EmptySwapSlot));
}

void InitReplySwapVector() {
    for (const ReplyLayout& layout : replyLayouts)
        ReplySwapVector[layout.opcode] = SwapReplyByLayout;
    ReplySwapVector[X_InternAtom] = SwapReplyInternAtom;
    ReplySwapVector[X_GetAtomName] = SwapReplyGetAtomName;
    ReplySwapVector[X_QueryFont] = SwapReplyQueryFont;
    ReplySwapVector[X_ListFontsWithInfo] = SwapReplyListFontsWithInfo;
    ReplySwapVector[X_GetWindowAttributes] = SwapReplyGetWindowAttributes;
    ReplySwapVector[X_GetGeometry] = SwapReplyGetGeometry;
    ReplySwapVector[X_QueryTree] = SwapReplyQueryTree;
    ReplySwapVector[X_TranslateCoords] = SwapReplyTranslateCoordinates;
    ReplySwapVector[X_GetScreenSaver] = SwapReplyGetScreenSaver;
    for (ReplySwapper& slot : ReplySwapVector) {
        if (!slot) slot = FatalNotImplemented;
    }
}
