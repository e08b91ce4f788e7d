#include <array>
#include <cstring>

#include "base/wire.h"
#include "core/dispatch.h"
#include "core/swap_event.h"
#include "core/swap_reply.h"
#include "core/swap_request.h"

#include <X11/Xproto.h>

namespace {

enum class LengthRule : std::uint8_t { Any, Exactly, AtLeast };

/// What follows the fixed part. Its size comes from the request length, never from a count
/// inside the request.
enum class ListRule : std::uint8_t {
    None,          // nothing, or bytes
    Words32,       // 32-bit values to the end
    Values16,      // 16-bit values to the end: points, segments, rectangles, arcs
    PropertyData,  // ChangeProperty's data, by its format
    Event,         // SendEvent's event, through the event-swap vector
    ColorItems,    // StoreColors' items
};

struct RequestSwapLayout {
    std::uint8_t opcode;
    LengthRule length;
    std::uint8_t words;  // the fixed part, in 4-byte units
    ListRule list;
    std::array<FieldRun, 3> runs;
};

using enum LengthRule;
using enum ListRule;

// The twins, SwappedCreateWindow to SwappedNoOperation. The fixed parts follow the core
// protocol's layouts; the request length at byte 2 is swapped for every one.
constexpr RequestSwapLayout requestLayouts[] = {
    {X_CreateWindow, AtLeast, 8, Words32, {{{4, 4, 2}, {12, 2, 6}, {24, 4, 2}}}},
    {X_ChangeWindowAttributes, AtLeast, 3, Words32, {{{4, 4, 2}}}},
    {X_ReparentWindow, Exactly, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_ConfigureWindow, AtLeast, 3, Words32, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_InternAtom, AtLeast, 2, None, {{{4, 2, 1}}}},
    {X_ChangeProperty, AtLeast, 6, PropertyData, {{{4, 4, 3}, {20, 4, 1}}}},
    {X_DeleteProperty, Exactly, 3, None, {{{4, 4, 2}}}},
    {X_GetProperty, Exactly, 6, None, {{{4, 4, 5}}}},
    {X_SetSelectionOwner, Exactly, 4, None, {{{4, 4, 3}}}},
    {X_ConvertSelection, Exactly, 6, None, {{{4, 4, 5}}}},
    {X_SendEvent, Exactly, 11, Event, {{{4, 4, 2}}}},
    {X_GrabPointer, Exactly, 6, None, {{{4, 4, 1}, {8, 2, 1}, {12, 4, 3}}}},
    {X_GrabButton, Exactly, 6, None, {{{4, 4, 1}, {8, 2, 1}, {12, 4, 2}}}},
    {X_GrabButton, Exactly, 6, None, {{{22, 2, 1}}}},
    {X_UngrabButton, Exactly, 3, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_ChangeActivePointerGrab, Exactly, 4, None, {{{4, 4, 2}, {12, 2, 1}}}},
    {X_GrabKeyboard, Exactly, 4, None, {{{4, 4, 2}}}},
    {X_GrabKey, Exactly, 4, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_UngrabKey, Exactly, 3, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_GetMotionEvents, Exactly, 4, None, {{{4, 4, 3}}}},
    {X_TranslateCoords, Exactly, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_WarpPointer, Exactly, 6, None, {{{4, 4, 2}, {12, 2, 6}}}},
    {X_SetInputFocus, Exactly, 3, None, {{{4, 4, 2}}}},
    {X_OpenFont, AtLeast, 3, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_ListFonts, AtLeast, 2, None, {{{4, 2, 2}}}},
    {X_ListFontsWithInfo, AtLeast, 2, None, {{{4, 2, 2}}}},
    {X_SetFontPath, AtLeast, 2, None, {{{4, 2, 1}}}},
    {X_CreatePixmap, Exactly, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_CreateGC, AtLeast, 4, Words32, {{{4, 4, 3}}}},
    {X_ChangeGC, AtLeast, 3, Words32, {{{4, 4, 2}}}},
    {X_CopyGC, Exactly, 4, None, {{{4, 4, 3}}}},
    {X_SetDashes, AtLeast, 3, None, {{{4, 4, 1}, {8, 2, 2}}}},
    {X_SetClipRectangles, AtLeast, 3, Values16, {{{4, 4, 1}, {8, 2, 2}}}},
    {X_ClearArea, Exactly, 4, None, {{{4, 4, 1}, {8, 2, 4}}}},
    {X_CopyArea, Exactly, 7, None, {{{4, 4, 3}, {16, 2, 6}}}},
    {X_CopyPlane, Exactly, 8, None, {{{4, 4, 3}, {16, 2, 6}, {28, 4, 1}}}},
    // SwappedPolyRequest.
    {X_PolyPoint, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolyLine, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolySegment, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolyRectangle, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolyArc, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolyFillRectangle, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_PolyFillArc, AtLeast, 3, Values16, {{{4, 4, 2}}}},
    {X_FillPoly, AtLeast, 4, Values16, {{{4, 4, 2}}}},
    {X_PutImage, AtLeast, 6, None, {{{4, 4, 2}, {12, 2, 4}}}},
    {X_GetImage, Exactly, 5, None, {{{4, 4, 1}, {8, 2, 4}, {16, 4, 1}}}},
    // SwappedPolyText and SwappedImageText.
    {X_PolyText8, AtLeast, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_PolyText16, AtLeast, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_ImageText8, AtLeast, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_ImageText16, AtLeast, 4, None, {{{4, 4, 2}, {12, 2, 2}}}},
    {X_CreateColormap, Exactly, 4, None, {{{4, 4, 3}}}},
    {X_CopyColormapAndFree, Exactly, 3, None, {{{4, 4, 2}}}},
    {X_AllocColor, Exactly, 4, None, {{{4, 4, 1}, {8, 2, 3}}}},
    {X_AllocNamedColor, AtLeast, 3, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_AllocColorCells, Exactly, 3, None, {{{4, 4, 1}, {8, 2, 2}}}},
    {X_AllocColorPlanes, Exactly, 4, None, {{{4, 4, 1}, {8, 2, 4}}}},
    {X_FreeColors, AtLeast, 3, Words32, {{{4, 4, 2}}}},
    {X_StoreColors, AtLeast, 2, ColorItems, {{{4, 4, 1}}}},
    {X_StoreNamedColor, AtLeast, 4, None, {{{4, 4, 2}, {12, 2, 1}}}},
    {X_QueryColors, AtLeast, 2, Words32, {{{4, 4, 1}}}},
    {X_LookupColor, AtLeast, 3, None, {{{4, 4, 1}, {8, 2, 1}}}},
    {X_CreateCursor, Exactly, 8, None, {{{4, 4, 3}, {16, 2, 8}}}},
    {X_CreateGlyphCursor, Exactly, 8, None, {{{4, 4, 3}, {16, 2, 8}}}},
    {X_RecolorCursor, Exactly, 5, None, {{{4, 4, 1}, {8, 2, 6}}}},
    {X_QueryBestSize, Exactly, 3, None, {{{4, 4, 1}, {8, 2, 2}}}},
    {X_QueryExtension, AtLeast, 2, None, {{{4, 2, 1}}}},
    {X_ChangeKeyboardMapping, AtLeast, 2, Words32, {}},
    {X_ChangeKeyboardControl, AtLeast, 2, Words32, {{{4, 4, 1}}}},
    {X_ChangePointerControl, Exactly, 3, None, {{{4, 2, 3}}}},
    {X_SetScreenSaver, Exactly, 3, None, {{{4, 2, 2}}}},
    {X_ChangeHosts, AtLeast, 2, None, {{{6, 2, 1}}}},
    {X_RotateProperties, AtLeast, 3, Words32, {{{4, 4, 1}, {8, 2, 2}}}},
    {X_NoOperation, Any, 0, None, {}},
    // SwappedResourceRequest: only the window, atom, time, font, pixmap, GC, colormap, cursor
    // or resource at byte 4.
    {X_DestroyWindow, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_GetWindowAttributes, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_DestroySubwindows, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_ChangeSaveSet, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_MapWindow, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_MapSubwindows, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_UnmapWindow, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_UnmapSubwindows, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_CirculateWindow, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_GetGeometry, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_QueryTree, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_GetAtomName, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_ListProperties, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_GetSelectionOwner, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_UngrabPointer, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_UngrabKeyboard, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_AllowEvents, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_QueryPointer, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_CloseFont, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_QueryFont, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_QueryTextExtents, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_FreePixmap, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_FreeGC, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_FreeColormap, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_InstallColormap, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_UninstallColormap, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_ListInstalledColormaps, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_FreeCursor, AtLeast, 2, None, {{{4, 4, 1}}}},
    {X_KillClient, AtLeast, 2, None, {{{4, 4, 1}}}},
    // SwappedSimpleRequest: only the length.
    {X_GrabServer, Any, 0, None, {}},
    {X_UngrabServer, Any, 0, None, {}},
    {X_GetInputFocus, Any, 0, None, {}},
    {X_QueryKeymap, Any, 0, None, {}},
    {X_GetFontPath, Any, 0, None, {}},
    {X_ListExtensions, Any, 0, None, {}},
    {X_GetKeyboardMapping, Any, 0, None, {}},
    {X_GetKeyboardControl, Any, 0, None, {}},
    {X_Bell, Any, 0, None, {}},
    {X_GetPointerControl, Any, 0, None, {}},
    {X_GetScreenSaver, Any, 0, None, {}},
    {X_ListHosts, Any, 0, None, {}},
    {X_SetAccessControl, Any, 0, None, {}},
    {X_SetCloseDownMode, Any, 0, None, {}},
    {X_ForceScreenSaver, Any, 0, None, {}},
    {X_SetPointerMapping, Any, 0, None, {}},
    {X_GetPointerMapping, Any, 0, None, {}},
    {X_SetModifierMapping, Any, 0, None, {}},
    {X_GetModifierMapping, Any, 0, None, {}},
};

// The table's offsets against the protocol header's request layouts.
static_assert(offsetof(xCreateWindowReq, visual) == 24);
static_assert(offsetof(xConfigureWindowReq, mask) == 8);
static_assert(offsetof(xChangePropertyReq, nUnits) == 20);
static_assert(offsetof(xGrabPointerReq, confineTo) == 12);
static_assert(offsetof(xGrabButtonReq, modifiers) == 22);
static_assert(offsetof(xChangeActivePointerGrabReq, eventMask) == 12);
static_assert(offsetof(xWarpPointerReq, srcX) == 12);
static_assert(offsetof(xCopyAreaReq, srcX) == 16);
static_assert(offsetof(xCopyPlaneReq, bitPlane) == 28);
static_assert(offsetof(xPutImageReq, width) == 12);
static_assert(offsetof(xGetImageReq, planeMask) == 16);
static_assert(offsetof(xStoreNamedColorReq, nbytes) == 12);
static_assert(offsetof(xCreateCursorReq, foreRed) == 16);
static_assert(offsetof(xRecolorCursorReq, foreRed) == 8);
static_assert(offsetof(xChangeHostsReq, hostLength) == 6);
static_assert(offsetof(xRotatePropertiesReq, nAtoms) == 8);
static_assert(sizeof(xColorItem) == 12);

constexpr std::uint8_t NoRow = 0xFF;
static_assert(std::size(requestLayouts) < NoRow);

/// The first row of each opcode's layout, by opcode.
constexpr std::array<std::uint8_t, 256> firstRows = [] {
    std::array<std::uint8_t, 256> rows{};
    rows.fill(NoRow);
    for (std::size_t row = std::size(requestLayouts); row-- > 0;) {
        rows[requestLayouts[row].opcode] = static_cast<std::uint8_t>(row);
    }
    return rows;
}();

const RequestSwapLayout* LayoutOf(std::uint8_t opcode) {
    const std::uint8_t row = firstRows[opcode];
    return row == NoRow ? nullptr : &requestLayouts[row];
}

bool LengthFits(const RequestSwapLayout& layout, std::uint32_t length) {
    switch (layout.length) {
    case Exactly:
        return length == layout.words;
    case AtLeast:
        return length >= layout.words;
    case Any:
        return true;
    }
    return false;
}

/// Swaps the list behind the fixed part; false when the request cannot be passed on.
bool SwapListOf(ClientRecord& client, const RequestSwapLayout& layout) {
    const MutableBytes request = client.Request();
    std::uint8_t* list = request.data() + std::size_t{layout.words} * 4;
    const std::size_t words = client.requestLength - layout.words;
    switch (layout.list) {
    case None:
        return true;
    case Words32:
        SwapList32(list, words);
        return true;
    case Values16:
        SwapList16(list, words * 2);
        return true;
    case PropertyData:
        if (request[offsetof(xChangePropertyReq, format)] == 16) SwapList16(list, words * 2);
        if (request[offsetof(xChangePropertyReq, format)] == 32) SwapList32(list, words);
        return true;  // format 8 is bytes; any other format is the handler's BadValue
    case ColorItems:
        for (std::size_t item = 0; item < (std::size_t{client.requestLength} * 4 - 8) / 12;
             ++item) {
            std::uint8_t* at = list + item * sizeof(xColorItem);
            SwapList32(at, 1);      // pixel
            SwapList16(at + 4, 3);  // red, green, blue; flags and pad are bytes
        }
        return true;
    case Event: {
        std::uint8_t* at = request.data() + offsetof(xSendEventReq, event);
        WireEvent event;
        std::memcpy(&event, at, EventSize);
        const EventSwapper swapper = FindEventSwapper(event.u.u.type);
        if (!swapper) {
            client.errorValue = event.u.u.type;
            return false;
        }
        WireEvent copy{};
        swapper(event, copy);
        std::memcpy(at, &copy, EventSize);
        return true;
    }
    }
    return true;
}

}  // namespace

void SwapList32(void* address, std::size_t count) {
    SwapWordsAt<std::uint32_t>(MutableBytes(static_cast<std::uint8_t*>(address), count * 4), 0,
                               count);
}

void SwapList16(void* address, std::size_t count) {
    SwapWordsAt<std::uint16_t>(MutableBytes(static_cast<std::uint8_t*>(address), count * 2), 0,
                               count);
}

void SwapConnectionPrefix(std::uint8_t* prefix) {
    SwapList16(prefix + offsetof(xConnClientPrefix, majorVersion), 4);
}

bool HasSwappedTwin(std::uint8_t opcode) {
    return LayoutOf(opcode) != nullptr;
}

XError SwappedCoreRequest(ClientRecord& client) {
    const MutableBytes request = client.Request();
    const std::uint8_t opcode = client.MajorOpcode();
    const RequestSwapLayout* layout = LayoutOf(opcode);
    if (!layout || !client.requestBuffer) return HandleBadRequest(client);
    // The header is there even when the request claims a length of 0.
    SwapList16(client.requestBuffer + 2, 1);
    // The length that the request reader framed: the 16-bit field is 0 in a big request.
    if (!LengthFits(*layout, client.requestLength)) return XError::Length;
    // An opcode whose fixed part needs more runs than a row holds continues on the next row.
    for (const RequestSwapLayout* row = layout;
         row < std::end(requestLayouts) && row->opcode == opcode; ++row) {
        SwapFieldRuns(request, row->runs);
    }
    if (!SwapListOf(client, *layout)) return XError::Value;
    return ClientRequestVector[opcode](client);
}
