#pragma once
// The connection set-up block that every accepted client receives, built once a generation
// in the server's byte order. Each client's copy carries its own id base and the roots'
// current event masks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "core/client.h"

#include <X11/Xproto.h>

/// The 8-byte prefix of a successful set-up: success, protocol 11.0, the block's length.
extern xConnSetupPrefix SetupReplyPrefix;
/// The block: header, vendor, pixmap formats, then the roots with their depths and visuals.
extern std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> ConnectionSetupBlock;
/// Where the first root record begins in the block.
extern std::size_t setupRootsOffset;

/// What the block takes from the input devices.
struct SetupInputFacts {
    std::uint32_t motionBufferSize = 0;
    std::uint8_t minKeyCode = 0;
    std::uint8_t maxKeyCode = 0;
};

/// Builds the block and its prefix from the screen table, the screens and their roots;
/// false when memory runs out.
bool BuildConnectionSetupBlock(const SetupInputFacts& input);
/// Forgets the block at the end of a generation.
void FreeConnectionSetupBlock();

/// Fills the client's fields into the cached block and answers it, ready to be sent: its
/// id base and mask, and each root's event masks as they are now.
std::span<std::uint8_t> PrepareSetupBlockFor(ClientRecord& client);
