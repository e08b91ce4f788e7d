#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/log.h"
#include "base/ui_text.h"
#include "base/wire.h"
#include "core/swap_event.h"
#include "core/swap_reply.h"

#include <X11/X.h>
#include <X11/Xproto.h>

EventSwapper EventSwapVector[128] = {};

namespace {

/// The multi-byte fields of the events that need no code of their own, by code; the code
/// and detail bytes are copied and the sequence number always swapped.
struct EventLayout {
    std::uint8_t first;
    std::uint8_t last;
    std::array<FieldRun, 2> runs;
};

constexpr EventLayout eventLayouts[] = {
    {KeyPress, MotionNotify, {{{4, 4, 4}, {20, 2, 5}}}},    // SwapEventKeyButtonMotion
    {EnterNotify, LeaveNotify, {{{4, 4, 4}, {20, 2, 5}}}},  // SwapEventEnterLeave
    {FocusIn, FocusOut, {{{4, 4, 1}}}},                     // SwapEventFocus
    {Expose, Expose, {{{4, 4, 1}, {8, 2, 5}}}},
    {GraphicsExpose, GraphicsExpose, {{{4, 4, 1}, {8, 2, 6}}}},
    {NoExpose, NoExpose, {{{4, 4, 1}, {8, 2, 1}}}},
    {VisibilityNotify, VisibilityNotify, {{{4, 4, 1}}}},
    {CreateNotify, CreateNotify, {{{4, 4, 2}, {12, 2, 5}}}},
    {DestroyNotify, DestroyNotify, {{{4, 4, 2}}}},
    {UnmapNotify, UnmapNotify, {{{4, 4, 2}}}},
    {MapNotify, MapNotify, {{{4, 4, 2}}}},
    {MapRequest, MapRequest, {{{4, 4, 2}}}},
    {ReparentNotify, ReparentNotify, {{{4, 4, 3}, {16, 2, 2}}}},
    {ConfigureNotify, ConfigureNotify, {{{4, 4, 3}, {16, 2, 5}}}},
    {ConfigureRequest, ConfigureRequest, {{{4, 4, 3}, {16, 2, 6}}}},
    {GravityNotify, GravityNotify, {{{4, 4, 2}, {12, 2, 2}}}},
    {ResizeRequest, ResizeRequest, {{{4, 4, 1}, {8, 2, 2}}}},
    {CirculateNotify, CirculateRequest, {{{4, 4, 3}}}},  // SwapEventCirculate
    {PropertyNotify, PropertyNotify, {{{4, 4, 3}}}},
    {SelectionClear, SelectionClear, {{{4, 4, 3}}}},
    {SelectionRequest, SelectionRequest, {{{4, 4, 6}}}},
    {SelectionNotify, SelectionNotify, {{{4, 4, 5}}}},
    {ColormapNotify, ColormapNotify, {{{4, 4, 2}}}},
    {MappingNotify, MappingNotify, {}},
};

// The table's offsets against the protocol header's event layouts.
static_assert(offsetof(xEvent, u.keyButtonPointer.state) == 28);
static_assert(offsetof(xEvent, u.enterLeave.state) == 28);
static_assert(offsetof(xEvent, u.graphicsExposure.majorEvent) == 20);
static_assert(offsetof(xEvent, u.createNotify.borderWidth) == 20);
static_assert(offsetof(xEvent, u.reparent.y) == 18);
static_assert(offsetof(xEvent, u.configureNotify.borderWidth) == 24);
static_assert(offsetof(xEvent, u.configureRequest.valueMask) == 26);
static_assert(offsetof(xEvent, u.gravity.y) == 14);
static_assert(offsetof(xEvent, u.circulate.parent) == 12);
static_assert(offsetof(xEvent, u.property.time) == 12);
static_assert(offsetof(xEvent, u.selectionRequest.property) == 24);
static_assert(offsetof(xEvent, u.selectionNotify.property) == 20);
static_assert(offsetof(xEvent, u.colormap.colormap) == 8);
static_assert(offsetof(xEvent, u.clientMessage.u.s.shorts0) == 12);

/// The layout of a code that the table above covers.
const EventLayout* LayoutOf(std::uint8_t code) {
    for (const EventLayout& layout : eventLayouts) {
        if (code >= layout.first && code <= layout.last) return &layout;
    }
    return nullptr;
}

/// The copy's bytes, for swapping fields in place.
MutableBytes CopyBytes(const WireEvent& event, WireEvent& copy) {
    std::memcpy(&copy, &event, EventSize);
    return {reinterpret_cast<std::uint8_t*>(&copy), EventSize};
}

void SwapByLayout(const WireEvent& event, WireEvent& copy) {
    const MutableBytes bytes = CopyBytes(event, copy);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapFieldRuns(bytes, LayoutOf(bytes[0] & 0x7F)->runs);
}

// Keymap notifications carry no sequence number: all 31 bytes after the code are keys.
void SwapEventKeymapNotify(const WireEvent& event, WireEvent& copy) {
    CopyBytes(event, copy);
}

}  // namespace

void SwapEventError(const WireEvent& event, WireEvent& copy) {
    const MutableBytes bytes = CopyBytes(event, copy);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);  // the bad value
    SwapWordsAt<std::uint16_t>(bytes, 8, 1);  // the minor opcode; the major is a byte
}

void SwapEventClientMessage(const WireEvent& event, WireEvent& copy) {
    const MutableBytes bytes = CopyBytes(event, copy);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 2);  // window and type
    switch (bytes[1]) {                       // the format
    case 16:
        SwapWordsAt<std::uint16_t>(bytes, 12, 10);
        break;
    case 32:
        SwapWordsAt<std::uint32_t>(bytes, 12, 5);
        break;
    default:
        break;  // bytes, or a format no one can read: copied as they are
    }
}

void FatalNotImplemented(const WireEvent&, WireEvent&) {
    AbortWithError("%s", LoadUiText(UiText::EmptySwapSlot));
}

EventSwapper FindEventSwapper(std::uint8_t code) {
    const EventSwapper swapper = EventSwapVector[code & 0x7F];
    if (!swapper || swapper == static_cast<EventSwapper>(FatalNotImplemented)) return nullptr;
    return swapper;
}

void InitEventSwapVector() {
    for (std::size_t code = 0; code < std::size(EventSwapVector); ++code) {
        EventSwapVector[code] = LayoutOf(static_cast<std::uint8_t>(code))
                                    ? SwapByLayout
                                    : static_cast<EventSwapper>(FatalNotImplemented);
    }
    EventSwapVector[0] = SwapEventError;
    EventSwapVector[KeymapNotify] = SwapEventKeymapNotify;
    EventSwapVector[ClientMessage] = SwapEventClientMessage;
}
