#pragma once
// The connection set-up answer for a client of the other byte order.

#include <cstddef>
#include <cstdint>
#include <span>

struct ClientRecord;

/// Queues the 8-byte prefix with the protocol version and the length swapped.
void WriteSwappedSetupPrefix(ClientRecord& client, const void* prefix);
/// Queues a swapped copy of the block. When no copy can be had the client is marked broken
/// and nothing is written.
void WriteSwappedSetupBlock(ClientRecord& client, std::span<const std::uint8_t> block);
/// Swaps a set-up block in place; fields past the block's end are left alone.
void SwapSetupBlock(std::span<std::uint8_t> block);
