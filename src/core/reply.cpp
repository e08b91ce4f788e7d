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
    const SwapTailWriter writer = itemSize == 1   ? nullptr
                                  : itemSize == 2 ? CopySwapList16AndWrite
                                                  : CopySwapList32AndWrite;
    WriteReplyList(client, items, writer);
}

void WriteReplyList(ClientRecord& client, std::span<const std::uint8_t> list,
                    SwapTailWriter writer) {
    TraceReply(client, list.size(), list.data());
    replyAlreadyTraced = true;
    if (client.swapped && writer) {
        client.swapTailWriter = writer;
        writer(client, list.size(), list.data());
    } else {
        QueueClientOutput(client, list.size(), list.data());
    }
    replyAlreadyTraced = false;
}
