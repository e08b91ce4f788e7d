#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "base/wire.h"
#include "extensions/extension_swap.h"

XError SwapExtensionRequest(ClientRecord& client, const ExtensionRequestSwap& layout) {
    const MutableBytes request = client.Request();
    if (request.size() >= 4) SwapWordsAt<std::uint16_t>(request, 2, 1);
    const bool fits = layout.length == RequestLengthRule::Exactly
                          ? client.requestLength == layout.words
                          : client.requestLength >= layout.words;
    if (!fits) return XError::Length;
    SwapFieldRuns(request, layout.runs);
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

const ExtensionRequestSwap* FindRequestSwap(const ClientRecord& client,
                                            std::span<const ExtensionRequestSwap> table) {
    const auto row = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
        return entry.minorOpcode == client.MinorOpcode();
    });
    return row == table.end() ? nullptr : &*row;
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
    SwapFieldRuns(bytes, runs);
    QueueClientOutput(client, bytes.size(), bytes.data());
}
