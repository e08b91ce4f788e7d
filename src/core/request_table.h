#pragma once
// The core's request handlers by major opcode. Each area adds the rows of its handlers;
// an opcode without a row answers BadRequest.

#include <cstdint>
#include <span>

#include "core/client.h"

struct CoreRequestEntry {
    std::uint8_t opcode;
    RequestHandler handler;
};

std::span<const CoreRequestEntry> CoreRequestEntries();
