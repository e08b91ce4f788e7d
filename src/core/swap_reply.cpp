#include <array>

#include "base/log.h"
#include "base/wire.h"
#include "core/client.h"
#include "core/host/output.h"
#include "core/swap_reply.h"

ReplySwapper ReplySwapVector[256] = {};

namespace {
// A reply as large as the biggest fixed head that any request answers with.
constexpr std::size_t MaxSwappedHead = 256;
}  // namespace

void QueueSwappedReply(ClientRecord& client, std::size_t size, const void* reply,
                       std::initializer_list<FieldRun> runs) {
    if (size > MaxSwappedHead) AbortWithError("reply head of %zu bytes has no swapper", size);
    std::array<std::uint8_t, MaxSwappedHead> copy{};
    std::memcpy(copy.data(), reply, size);
    const MutableBytes bytes(copy.data(), size);
    SwapWordsAt<std::uint16_t>(bytes, 2, 1);  // sequence number
    SwapWordsAt<std::uint32_t>(bytes, 4, 1);  // length
    for (const FieldRun& run : runs) {
        if (run.wordSize == 2) {
            SwapWordsAt<std::uint16_t>(bytes, run.offset, run.count);
        } else {
            SwapWordsAt<std::uint32_t>(bytes, run.offset, run.count);
        }
    }
    QueueClientOutput(client, size, copy.data());
}

void SwapReplyInternAtom(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}});
}

void SwapReplyGetAtomName(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 2, 1}});
}

void SwapReplyGetWindowAttributes(ClientRecord& client, std::size_t size, const void* reply) {
    // visual; class; backing planes and pixel; colormap and both event masks; propagation
    QueueSwappedReply(client, size, reply,
                      {{8, 4, 1}, {12, 2, 1}, {16, 4, 2}, {28, 4, 3}, {40, 2, 1}});
}

void SwapReplyGetGeometry(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}, {12, 2, 5}});  // root; x .. border
}

void SwapReplyQueryTree(ClientRecord& client, std::size_t size, const void* reply) {
    // root, parent, child count; the list follows through the tail writer
    QueueSwappedReply(client, size, reply, {{8, 4, 2}, {16, 2, 1}});
}

void SwapReplyTranslateCoordinates(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 4, 1}, {12, 2, 2}});  // child; x, y
}

void SwapReplyGetScreenSaver(ClientRecord& client, std::size_t size, const void* reply) {
    QueueSwappedReply(client, size, reply, {{8, 2, 2}});  // timeout, interval
}

void FatalNotImplemented(ClientRecord&, std::size_t, const void*) {
    AbortWithError("reply without a byte-order swapper");
}

void InitReplySwapVector() {
    ReplySwapVector[16] = SwapReplyInternAtom;
    ReplySwapVector[17] = SwapReplyGetAtomName;
    ReplySwapVector[3] = SwapReplyGetWindowAttributes;
    ReplySwapVector[14] = SwapReplyGetGeometry;
    ReplySwapVector[15] = SwapReplyQueryTree;
    ReplySwapVector[40] = SwapReplyTranslateCoordinates;
    ReplySwapVector[108] = SwapReplyGetScreenSaver;
    for (ReplySwapper& slot : ReplySwapVector) {
        if (!slot) slot = FatalNotImplemented;
    }
}
