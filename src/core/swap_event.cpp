#include <cstring>

#include "base/log.h"
#include "base/ui_text.h"
#include "base/wire.h"
#include "core/swap_event.h"
#include "core/swap_reply.h"

#include <X11/X.h>

std::array<EventSwapper, 128> EventSwapVector{};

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

/// The layout of a code that the table above covers.
const EventLayout* LayoutOf(std::uint8_t code) {
    for (const EventLayout& layout : eventLayouts) {
        if (code >= layout.first && code <= layout.last) return &layout;
    }
    return nullptr;
}

void SwapByLayout(const std::uint8_t* event, std::uint8_t* copy) {
    std::memcpy(copy, event, EventSize);
    const MutableBytes bytes(copy, EventSize);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapFieldRuns(bytes, LayoutOf(event[0] & 0x7F)->runs);
}

// Keymap notifications carry no sequence number: all 31 bytes after the code are keys.
void SwapEventKeymapNotify(const std::uint8_t* event, std::uint8_t* copy) {
    std::memcpy(copy, event, EventSize);
}

}  // namespace

void SwapEventError(const std::uint8_t* event, std::uint8_t* copy) {
    std::memcpy(copy, event, EventSize);
    const MutableBytes bytes(copy, EventSize);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);  // the bad value
    SwapWordsAt<std::uint16_t>(bytes, 8, 1);  // the minor opcode; the major is a byte
}

void SwapEventClientMessage(const std::uint8_t* event, std::uint8_t* copy) {
    std::memcpy(copy, event, EventSize);
    const MutableBytes bytes(copy, EventSize);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);
    SwapWordsAt<std::uint32_t>(bytes, 4, 2);  // window and type
    switch (event[1]) {                       // the format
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

void FatalNotImplemented(const std::uint8_t*, std::uint8_t*) {
    AbortWithError("%s", LoadUiText(UiText::EmptySwapSlot));
}

EventSwapper FindEventSwapper(std::uint8_t code) {
    const EventSwapper swapper = EventSwapVector[code & 0x7F];
    if (!swapper || swapper == static_cast<EventSwapper>(FatalNotImplemented)) return nullptr;
    return swapper;
}

void InitEventSwapVector() {
    for (std::size_t code = 0; code < EventSwapVector.size(); ++code) {
        EventSwapVector[code] = LayoutOf(static_cast<std::uint8_t>(code))
                                    ? SwapByLayout
                                    : static_cast<EventSwapper>(FatalNotImplemented);
    }
    EventSwapVector[0] = SwapEventError;
    EventSwapVector[KeymapNotify] = SwapEventKeymapNotify;
    EventSwapVector[ClientMessage] = SwapEventClientMessage;
}
