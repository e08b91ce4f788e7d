#pragma once
// What the core asks of the OS layer's client output and of the protocol trace.

#include <cstddef>
#include <cstdint>

struct ClientRecord;

/// Appends bytes to the client's output, padded with zeros to 4 bytes, and sends when the
/// buffer fills. Answers the length queued, or -1 when the client failed.
std::int64_t QueueClientOutput(ClientRecord& client, std::size_t size, const void* data);

/// Sends the buffered output of every client.
void SendAllPendingOutput();

/// Records the client's current request in the protocol trace when tracing is on; the first
/// request of a connection is its set-up.
void TraceRequest(ClientRecord& client);

/// Records the client's current request in the protocol trace when tracing is on.
void TraceRequest(ClientRecord& client);

/// Records a reply, event or error in the protocol trace when tracing is on.
void TraceReply(ClientRecord& client, std::size_t size, const void* data);

/// Set while the core writes output it has already traced, so that the output queue does
/// not trace it again.
extern bool replyAlreadyTraced;
