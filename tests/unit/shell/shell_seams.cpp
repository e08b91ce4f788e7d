// The calls that the shell makes into the dispatcher, the connections and the clip layer,
// replaced at link time: these tests drive the windows, not a server.
#include "core/dispatch.h"
#include "core/host/connection.h"
#include "core/server_main.h"
#include "core/validation.h"
#include "oslayer/trace.h"
#include "oslayer/wait_loop.h"
#include "oslayer/xdmcp.h"
#include "shell_seams.h"

ShutdownSteps shutdownSteps;

bool serverReady = false;
int serverGeneration = 0;
std::uint8_t dispatchException = 0;
HWND mainWindow = nullptr;
Region visibleRootRegion{{-32767, -32767, 32767, 32767}, nullptr};

int ServerMain(int, char**) {
    return 0;
}
void TearDownServerState() {
    ++shutdownSteps.tornDown;
}
void FinishDispatch() {
    ++shutdownSteps.dispatchFinished;
}
void StopTraceAndListener() {
    ++shutdownSteps.listenerStopped;
}
void NoteSocketEvent(SOCKET socket, LPARAM notification) {
    shutdownSteps.notedSocket = socket;
    shutdownSteps.notedEvent = notification;
}
void FlushIfOutputUrgent() {}
