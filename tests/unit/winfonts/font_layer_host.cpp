// What the dispatcher, the client life cycle, the window tree and the OS layer give the
// font layer in the server, replaced at link time for the font tests: a client that merely
// stops and goes on reading; the screen table, which the window tree's module would bring
// with the rest of the tree; the clock; and the client output, which each test client's
// connection collects. Each test brings its own SendFontError.
#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "base/wire.h"
#include "core/client.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/screen.h"
#include "support/test_client.h"

ScreenTableRecord screenTable;
int clientSlotCount = 0;
void MarkClientBroken(ClientRecord& client) {
    client.exceptionCode = XError::ClientBroken;
}
void RestoreSaveSet(ClientRecord&) {}
void CloseClient(ClientRecord&) {}
void IgnoreClientInput(ClientRecord&) {}
void AttendClientInput(ClientRecord&) {}
int WatchFontServerSocket(int) {
    return -1;
}
void UnwatchFontServerSocket(int) {}
std::uint32_t GetMillisecondClock() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
void ShortenWaitTime(WaitTime*&, std::uint32_t) {}

bool replyAlreadyTraced = false;
std::int64_t QueueClientOutput(ClientRecord& client, std::size_t size, const void* data) {
    if (!client.connection) return -1;
    auto& output = client.connection->output;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    output.insert(output.end(), bytes, bytes + size);
    output.resize(Pad4(output.size()), 0);
    return static_cast<std::int64_t>(size);
}
void SendAllPendingOutput() {}
void TraceReply(ClientRecord&, std::size_t, const void*) {}
