#pragma once
// Events and errors for clients of the other byte order. Each swapper writes a turned-around
// copy of one 32-byte event and leaves the event itself alone: it may go to other clients.

#include <array>
#include <cstdint>

constexpr std::size_t EventSize = 32;

/// Writes the swapped copy of `event` (32 bytes) into `copy` (32 bytes).
using EventSwapper = void (*)(const std::uint8_t* event, std::uint8_t* copy);

/// Indexed by the event code with the SendEvent flag (bit 7) cleared. Extensions may put
/// the swappers of their own events into their codes.
extern std::array<EventSwapper, 128> EventSwapVector;

/// Ends the server: an event was to be swapped that has no swapper, which is a fault of ours.
[[noreturn]] void FatalNotImplemented(const std::uint8_t* event, std::uint8_t* copy);

/// The swapper for an event code, or none when the code has none.
EventSwapper FindEventSwapper(std::uint8_t code);

/// Fills the vector; the codes without a swapper get FatalNotImplemented.
void InitEventSwapVector();

void SwapEventError(const std::uint8_t* event, std::uint8_t* copy);
void SwapEventClientMessage(const std::uint8_t* event, std::uint8_t* copy);
