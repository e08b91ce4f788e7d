/*
 * Checks extension requests against a table row per minor opcode, turns those of swapped clients
 * into server order in place, and runs the handler that stands at the same index. A swapped
 * request passes through SwapExtensionRequest first and then takes the same path as the others.
 * Replies go the other way, built in server order and swapped just before they are queued.
 */
#include <vector>

#include "base/heap.h"
#include "base/wire.h"
#include "core/host/output.h"
#include "extensions/extension_swap.h"

namespace {

bool LengthKeepsRule(const ClientRecord& client, const ExtensionRequestSwap& layout) {
    return layout.length == RequestLengthRule::Exactly ? client.requestLength == layout.words
                                                       : client.requestLength >= layout.words;
}

}  // namespace

XError SwapExtensionRequest(ClientRecord& client, const ExtensionRequestSwap& layout) {
    const MutableBytes request = client.Request();
    if (request.size() >= 4) SwapWordsAt<std::uint16_t>(request, 2, 1);
    // Tested before the fields are touched: a request shorter than the fixed part would make
    // tailBytes below wrap around.
    if (!LengthKeepsRule(client, layout)) return XError::Length;
    SwapFieldRuns(request, layout.runs);
    // With 4 words and a 32-byte request the tail starts at byte 16 and holds 16 bytes, swapped as
    // eight 16-bit values under List16.
    const std::size_t tailStart = std::size_t{layout.words} * 4;
    const std::size_t tailBytes = request.size() - tailStart;
    switch (layout.tail) {
    case RequestTailRule::NoList:
        break;
    case RequestTailRule::List16:
        SwapWordsAt<std::uint16_t>(request, tailStart, tailBytes / 2);
        break;
    case RequestTailRule::List32:
        SwapWordsAt<std::uint32_t>(request, tailStart, tailBytes / 4);
        break;
    }
    return XError::NoError;
}

XError RunExtensionRequest(ClientRecord& client, std::span<const ExtensionRequestSwap> table,
                           std::span<const RequestHandler> handlers) {
    TraceRequest(client);
    const std::uint8_t minor = client.MinorOpcode();
    if (minor >= table.size() || minor >= handlers.size()) return XError::Request;
    if (!LengthKeepsRule(client, table[minor])) return XError::Length;
    return handlers[minor](client);
}

XError RunSwappedExtensionRequest(ClientRecord& client, std::span<const ExtensionRequestSwap> table,
                                  std::span<const RequestHandler> handlers) {
    const std::uint8_t minor = client.MinorOpcode();
    const XError error =
        minor < table.size() ? SwapExtensionRequest(client, table[minor]) : XError::Request;
    // A refused request does not reach RunExtensionRequest, which does the tracing otherwise, so
    // it is traced here.
    if (error != XError::NoError) {
        TraceRequest(client);
        return error;
    }
    return RunExtensionRequest(client, table, handlers);
}

void QueueExtensionReply(ClientRecord& client, std::span<const std::uint8_t> reply,
                         std::span<const FieldRun> runs) {
    if (!client.swapped) {
        QueueClientOutput(client, reply.size(), reply.data());
        return;
    }
    // A copy: the caller may send the same reply to others.
    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> copy;
    try {
        copy.assign(reply.begin(), reply.end());
    } catch (const std::bad_alloc&) {
        MarkClientBroken(client);  // half a reply would leave the client out of step
        return;
    }
    const MutableBytes bytes(copy);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);  // sequence number
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);  // length
    // The runs must leave out bytes 2 to 7, or the two fields above would be swapped back.
    SwapFieldRuns(bytes, runs);
    QueueClientOutput(client, bytes.size(), bytes.data());
}
