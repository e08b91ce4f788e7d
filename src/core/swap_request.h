#pragma once
// Requests of clients of the other byte order. Every core opcode has a twin that swaps the
// request in place into the server's order and passes it on to the client-facing vector, so
// that it is traced and handled like any other. The twins are one table: the length rule,
// the fixed part's fields and the list that follows, by opcode.

#include <cstddef>
#include <cstdint>

#include "core/client.h"

/// Swaps `count` 32-bit words in place.
void SwapList32(void* address, std::size_t count);
/// Swaps `count` 16-bit values in place.
void SwapList16(void* address, std::size_t count);
/// Swaps the four 16-bit fields of the 12-byte connection prefix: protocol major and minor,
/// the lengths of the authorization name and data.
void SwapConnectionPrefix(std::uint8_t* prefix);

/// The twin of a core request: swaps the request named by its major opcode, then answers
/// what the client-facing vector's slot answers, or BadLength or BadValue of its own.
XError SwappedCoreRequest(ClientRecord& client);
/// True for the opcodes that have a twin: 1-119 and 127.
bool HasSwappedTwin(std::uint8_t opcode);
