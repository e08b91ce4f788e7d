// What the dispatcher, the client life cycle, the window tree and the OS layer give the
// font layer in the server, replaced at link time for the font tests: a client that merely
// stops and goes on reading; the screen table, which the window tree's module would bring
// with the rest of the tree; the clock; and the client output, which each test client's
// connection collects. Each test brings its own SendFontError.
#include <chrono>
#include <cstdint>

#include "base/clock.h"
#include "base/wire.h"
#include "core/atoms.h"
#include "core/client.h"
#include "core/fonts/fonts.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/resources.h"
#include "core/screen.h"
#include "support/test_client.h"
#include "unit/winfonts/font_layer_host.h"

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

bool InstallFontTestServer(TestClient& server, TestClient& client, ScreenRecord& screen,
                           decltype(ScreenProcedures::PrepareFont) prepare,
                           decltype(ScreenProcedures::UnprepareFont) unprepare) {
    server.record().index = 0;
    serverClient = &server.record();
    allClients[0] = &server.record();
    allClients[1] = &client.record();
    clientSlotCount = 2;
    RegisterFontResourceType();
    if (!SetUpClientResourceTable(server.record())) return false;
    if (!SetUpClientResourceTable(client.record())) return false;
    ResetAtomTable();
    screen.width = 1024;
    screen.height = 768;
    screen.widthMm = 270;
    screen.heightMm = 203;
    screen.procs.PrepareFont = prepare;
    screen.procs.UnprepareFont = unprepare;
    screenTable.screens[0] = &screen;
    screenTable.screenCount = 1;
    return true;
}

void RemoveFontTestServer() {
    ClearAtomTable();
    allClients = {};
    serverClient = nullptr;
    screenTable.screenCount = 0;
    screenTable.screens[0] = nullptr;
}
