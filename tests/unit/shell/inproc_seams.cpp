// What the in-process client's connection reaches in the rest of the server through the OS
// layer, replaced at link time: these tests drive the connection alone, with no core.
#include <cstdlib>

#include "core/block_wakeup.h"
#include "core/client.h"
#include "core/host/connection.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"

bool serverRunning = true;
std::uint8_t dispatchException = 0;
bool timeToYield = false;
int runningClientCount = 1;
std::array<RequestHandler, 256> CoreRequestHandlers{};
int clientSlotCount = 1;

ClientRecord* AcceptNewClient(ConnectionRecord*) {
    return nullptr;
}
void CloseClient(ClientRecord&) {}
void MarkClientBroken(ClientRecord& client) {
    client.exceptionCode = XError::ClientBroken;
}
void ExitProgram() {
    std::exit(3);
}
void RunScreenBlockHooks(WaitTime**, SocketMask*) {}
void RunScreenWakeupHooks(int, SocketMask*) {}
void FlushPendingButtons() {}
InputTranslation TranslateWindowsInput(const MSG&) {
    return InputTranslation::NotInput;
}
bool IsFrameWindow(HWND) {
    return false;
}
void StartXdmcp() {}
void ResetXdmcp() {}
void RegisterXdmcpConnection(const in_addr&) {}
void AddXdmcpBroadcastAddress(const in_addr&) {}
void OnXdmcpDisplayOpened(SOCKET) {}
void OnXdmcpDisplayClosed(SOCKET) {}
