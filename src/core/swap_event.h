#pragma once
// Events and errors for clients of the other byte order. Each swapper writes a turned-around
// copy of one 32-byte event and leaves the event itself alone: it may go to other clients.

#include <cstddef>
#include <cstdint>

#include <X11/Xproto.h>

/// The protocol's 32-byte event.
using WireEvent = xEvent;
constexpr std::size_t EventSize = sizeof(WireEvent);
static_assert(EventSize == 32);

/// Writes a copy of an event in the other byte order; indexed by the event code without
/// bit 7, the SendEvent flag. Extensions may put the swappers of their own events into
/// their codes.
using EventSwapper = void (*)(const WireEvent& event, WireEvent& copy);
extern EventSwapper EventSwapVector[128];

/// Ends the server: an event was to be swapped that has no swapper, which is a fault of ours.
[[noreturn]] void FatalNotImplemented(const WireEvent& event, WireEvent& copy);

/// The swapper for an event code, or none when the code has none.
EventSwapper FindEventSwapper(std::uint8_t code);

/// Fills the vector; the codes without a swapper get FatalNotImplemented.
void InitEventSwapVector();

void SwapEventError(const WireEvent& event, WireEvent& copy);
void SwapEventClientMessage(const WireEvent& event, WireEvent& copy);
