// Small definitions of what the dispatch loop, the client life cycle, the display layer
// and the shell provide, enough for the connections to run alone. The core's own
// life cycle is not linked: it speaks the set-up handshake, which these tests leave out,
// and it draws in the whole core.
#include <cstdlib>

#include "base/clock.h"
#include "core/block_wakeup.h"
#include "core/client.h"
#include "core/host/connection.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"
#include "support/neighbours.h"

ConnectionRecord* wmConnection = nullptr;

bool refuseNewClients = false;
std::vector<int> closedClients;
int blockHandlerWaitMs = 2000;
int acceptedClients = 0;
ClientRecord* newestClient = nullptr;
int wakeupsWithResult[3] = {};

ClientRecord* AcceptNewClient(ConnectionRecord* connection) {
    if (refuseNewClients) return nullptr;
    for (int index = 1; index < MaxClientRecords; ++index) {
        if (allClients[static_cast<std::size_t>(index)]) continue;
        auto* client = HeapNew<ClientRecord>();
        if (!client) return nullptr;
        client->index = index;
        client->connection = connection;
        allClients[static_cast<std::size_t>(index)] = client;
        if (index >= clientSlotCount) clientSlotCount = index + 1;
        ++acceptedClients;
        newestClient = client;
        return client;
    }
    return nullptr;
}

void CloseClient(ClientRecord& client) {
    client.gone = true;
    CloseClientConnection(client);
    closedClients.push_back(client.index);
    allClients[static_cast<std::size_t>(client.index)] = nullptr;
    if (newestClient == &client) newestClient = nullptr;
    HeapDelete(&client);
}

void CloseEveryClient() {
    for (ClientRecord* client : allClients) {
        if (client) CloseClient(*client);
    }
    closedClients.clear();
}

namespace {
void AskForWaitTime(void*, WaitTime** waitTime, SocketMask*) {
    if (blockHandlerWaitMs >= 0) {
        ShortenWaitTime(*waitTime, static_cast<std::uint32_t>(blockHandlerWaitMs));
    }
}
void CountWakeup(void*, int result, SocketMask*) {
    if (result >= -1 && result <= 1) ++wakeupsWithResult[result + 1];
}
}  // namespace

void InstallTestWaitHandlers() {
    AddBlockWakeupPair(AskForWaitTime, CountWakeup, nullptr);
}

int userInputSeen = 0;
DWORD inputIdleMillis = 0;
DWORD GetInputClockMillis() {
    return inputIdleMillis;
}

InputTranslation TranslateWindowsInput(const MSG& message) {
    if (message.message == WM_TIMER && message.hwnd == mainWindow &&
        message.wParam == WaitTimerId) {
        return InputTranslation::WaitTimerFired;
    }
    return InputTranslation::NotInput;
}

void ShutdownServer() {
    std::exit(3);
}
