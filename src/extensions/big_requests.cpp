/*
 * Registers BIG-REQUESTS and answers its one request by marking the client as allowed longer
 * requests and replying with the longest length, swapping the request header and the reply here
 * when the client has the other byte order.
 */
#include "core/extension_registry.h"
#include "core/host/output.h"
#include "extensions/big_requests.h"

#include <X11/Xproto.h>
#include <X11/extensions/bigreqsproto.h>

std::uint8_t bigRequestsMajorOpcode = 0;

namespace {
void ResetBigRequestsExtension(ExtensionRecord&) {}
}  // namespace

void InitBigRequestsExtension() {
    const ExtensionRecord* extension =
        RegisterExtension(XBigReqExtensionName, 0, 0, HandleBigReqEnable, HandleBigReqEnable,
                          ResetBigRequestsExtension, DefaultMinorOpcode);
    bigRequestsMajorOpcode = extension ? extension->majorOpcode : 0;
}

XError HandleBigReqEnable(ClientRecord& client) {
    const MutableBytes request = client.Request();
    if (client.swapped && request.size() >= 4) SwapWordsAt<std::uint16_t>(request, 2, 1);
    TraceRequest(client);
    if (client.MinorOpcode() != X_BigReqEnable) return XError::Request;
    // The request is nothing but its 4-byte header, so its length is one unit.
    if (client.requestLength != 1) return XError::Length;

    client.bigRequests = true;
    xBigReqEnableReply reply{};
    reply.type = X_Reply;
    reply.sequenceNumber = static_cast<CARD16>(client.sequence);
    reply.max_request_size = MaxBigRequestLength;
    // The reply's own length field stays zero from the initialiser, so it needs no swap.
    if (client.swapped) {
        reply.sequenceNumber = Swap16(reply.sequenceNumber);
        reply.max_request_size = Swap32(reply.max_request_size);
    }
    QueueClientOutput(client, sizeof reply, &reply);
    return client.exceptionCode;
}
