// What the in-process client's connection reaches in the rest of the server through the OS
// layer, replaced at link time: these tests drive the connection alone, with no core.
#include "core/block_wakeup.h"
#include "core/client.h"
#include "core/host/connection.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"

ClientRecord* AcceptNewClient(ConnectionRecord*) {
    return nullptr;
}
void CloseClient(ClientRecord&) {}
InputTranslation TranslateWindowsInput(const MSG&) {
    return InputTranslation::NotInput;
}
void StartXdmcp() {}
void ResetXdmcp() {}
void RegisterXdmcpConnection(const in_addr&) {}
void AddXdmcpBroadcastAddress(const in_addr&) {}
void OnXdmcpDisplayOpened(SOCKET) {}
void OnXdmcpDisplayClosed(SOCKET) {}
