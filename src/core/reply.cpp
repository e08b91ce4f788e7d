#include <array>

#include "base/wire.h"
#include "core/reply.h"

void WriteReplyBytes(ClientRecord& client, std::size_t size, const void* reply) {
    TraceReply(client, size, reply);
    replyAlreadyTraced = true;
    if (client.swapped) {
        ReplySwapVector[client.MajorOpcode()](client, size, reply);
    } else {
        QueueClientOutput(client, size, reply);
    }
    replyAlreadyTraced = false;
}

void WriteReplyTail(ClientRecord& client, std::span<const std::uint8_t> items, int itemSize) {
    TraceReply(client, items.size(), items.data());
    replyAlreadyTraced = true;
    if (!client.swapped || itemSize == 1) {
        QueueClientOutput(client, items.size(), items.data());
    } else {
        // Swapped in pieces on the stack, so that a long list needs no second buffer.
        std::array<std::uint8_t, 1024> piece;
        for (std::size_t done = 0; done < items.size(); done += piece.size()) {
            const std::size_t length = std::min(piece.size(), items.size() - done);
            std::memcpy(piece.data(), items.data() + done, length);
            const MutableBytes bytes(piece.data(), length);
            if (itemSize == 2) {
                SwapWordsAt<std::uint16_t>(bytes, 0, length / 2);
            } else {
                SwapWordsAt<std::uint32_t>(bytes, 0, length / 4);
            }
            QueueClientOutput(client, length, piece.data());
        }
    }
    replyAlreadyTraced = false;
}

void WriteReplyList(ClientRecord& client, std::span<const std::uint8_t> list,
                    SwapTailWriter writer) {
    TraceReply(client, list.size(), list.data());
    replyAlreadyTraced = true;
    if (client.swapped) {
        client.swapTailWriter = writer;
        writer(client, list.size(), list.data());
    } else {
        QueueClientOutput(client, list.size(), list.data());
    }
    replyAlreadyTraced = false;
}
