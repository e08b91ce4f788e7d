// The native test host's client output: each connection collects what the core queued.
#include <cstring>

#include "core/client.h"
#include "core/dispatch.h"
#include "core/host/access.h"
#include "core/host/output.h"
#include "core/host/trace.h"
#include "support/test_client.h"

bool replyAlreadyTraced = false;

std::int64_t QueueClientOutput(ClientRecord& client, std::size_t size, const void* data) {
    if (!client.connection) return -1;
    auto& output = client.connection->output;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    output.insert(output.end(), bytes, bytes + size);
    output.resize(output.size() + (Pad4(size) - size), 0);
    return static_cast<std::int64_t>(size);
}

void SendAllPendingOutput() {}

void TraceReply(ClientRecord&, std::size_t, const void*) {}

// The in-memory host keeps no trace and no access list.
XError TraceAndDispatch(ClientRecord& client) {
    return CoreRequestHandlers[client.MajorOpcode()](client);
}

std::span<const CoreRequestEntry> HostAccessRequestEntries() {
    return {};
}
