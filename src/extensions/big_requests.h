#pragma once
// BIG-REQUESTS: a client may switch its connection to 32-bit request lengths.

#include <cstdint>

#include "core/client.h"

/// The major opcode the registry gave "BIG-REQUESTS" this generation; 0 when it is absent.
extern std::uint8_t bigRequestsMajorOpcode;

/// The longest request a client may then send, in 4-byte units (4194300 bytes).
constexpr std::uint32_t MaxBigRequestLength = 0xFFFFF;

void InitBigRequestsExtension();
/// Serves both byte orders: it sits in the swapped vector itself.
XError HandleBigReqEnable(ClientRecord& client);
