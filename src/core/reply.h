#pragma once
// Writing replies: the sequence number, the trace and the byte order in one place.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/host/output.h"
#include "core/swap_reply.h"

/// Traces and queues reply bytes: through the reply-swap vector for a client of the other
/// byte order, else straight to the output buffer.
void WriteReplyBytes(ClientRecord& client, std::size_t size, const void* reply);

/// Queues the list that follows a reply, `itemSize` bytes an item (1, 2 or 4), turned
/// around for a client of the other byte order through the list writer of that size.
/// Padding is added by the output queue.
void WriteReplyTail(ClientRecord& client, std::span<const std::uint8_t> items, int itemSize);

/// Queues the list that follows a reply; for a client of the other byte order through
/// `writer`, one of the list-tail writers of swap_reply.h, which the client keeps in its
/// swapTailWriter meanwhile. Without a writer the list goes out as it stands.
void WriteReplyList(ClientRecord& client, std::span<const std::uint8_t> list,
                    SwapTailWriter writer);

/// Traces and queues a reply head in the client's byte order. The handler has set every
/// field but the reply code and the sequence number, which this fills in.
template <class Reply>
XError SendReply(ClientRecord& client, Reply& reply) {
    static_assert(sizeof(Reply) >= 32 && sizeof(Reply) % 4 == 0);
    reply.type = 1;  // X_Reply
    reply.sequenceNumber = static_cast<std::uint16_t>(client.sequence);
    WriteReplyBytes(client, sizeof reply, &reply);
    return client.exceptionCode;
}
