#pragma once
// What the extensions share for clients of the other byte order: a table row per minor
// opcode that turns a request around in place, and replies queued in the client's order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/client.h"
#include "core/host/output.h"
#include "core/swap_reply.h"

enum class RequestLengthRule : std::uint8_t { Exactly, AtLeast };
/// What follows the fixed part, to the request's end.
enum class RequestTailRule : std::uint8_t { NoList, List16, List32 };

struct ExtensionRequestSwap {
    std::uint8_t minorOpcode;
    RequestLengthRule length;
    std::uint8_t words;  // the fixed part, in 4-byte units
    RequestTailRule tail;
    std::array<FieldRun, 3> runs;
};

/// True when every row stands at the index of its minor opcode, where the dispatch finds it.
constexpr bool RowsStandByMinorOpcode(std::span<const ExtensionRequestSwap> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].minorOpcode != i) return false;
    }
    return true;
}

/// Swaps the length field and, when the length keeps the rule, the fields and the tail;
/// BadLength otherwise. The request is then in the server's order.
XError SwapExtensionRequest(ClientRecord& client, const ExtensionRequestSwap& layout);

/// Runs the current request of an extension whose rows and handlers stand by minor opcode:
/// traced, its length held to its row's rule, then its handler; a minor opcode past the
/// table is BadRequest.
XError RunExtensionRequest(ClientRecord& client, std::span<const ExtensionRequestSwap> table,
                           std::span<const RequestHandler> handlers);
/// The same for a client of the other byte order: the request is turned around first, and
/// traced as it came when it is refused.
XError RunSwappedExtensionRequest(ClientRecord& client, std::span<const ExtensionRequestSwap> table,
                                  std::span<const RequestHandler> handlers);

/// Queues reply bytes (a head and what follows it) that the handler built in the server's
/// order; for a client of the other order the sequence number, the length and the runs of
/// the head are turned around in a copy. The output queue traces it.
void QueueExtensionReply(ClientRecord& client, std::span<const std::uint8_t> reply,
                         std::span<const FieldRun> runs);

/// A fixed reply struct: the reply code and the sequence number are filled in here.
template <class Reply>
XError SendExtensionReply(ClientRecord& client, Reply& reply, std::span<const FieldRun> runs) {
    static_assert(sizeof(Reply) >= 32 && sizeof(Reply) % 4 == 0);
    reply.type = 1;  // X_Reply
    reply.sequenceNumber = static_cast<std::uint16_t>(client.sequence);
    QueueExtensionReply(client, {reinterpret_cast<const std::uint8_t*>(&reply), sizeof reply},
                        runs);
    return client.exceptionCode;
}
