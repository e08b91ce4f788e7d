#pragma once
// Writing events and errors to one client: traced once, then queued in the client's byte
// order.

#include "core/client.h"

/// Writes `count` 32-byte events. An event whose code has no swapper is not sent to a
/// client of the other byte order: only the extension that made the code could turn it.
void WriteClientEvents(ClientRecord& client, int count, const void* events);
