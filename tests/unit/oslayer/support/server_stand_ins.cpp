// The dispatcher's state and the quiet stand-ins of the display, shell and client life cycle
// that every test of the OS layer's connections needs alike, when none of those areas is
// linked: no screens, no frames, no buttons held, and an ending that the test sees.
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

void MarkClientBroken(ClientRecord& client) {
    client.exceptionCode = XError::ClientBroken;
}
void ExitProgram() {
    std::exit(3);
}
void RunScreenBlockHooks(WaitTime**, SocketMask*) {}
void RunScreenWakeupHooks(int, SocketMask*) {}
void FlushPendingButtons() {}
bool IsFrameWindow(HWND) {
    return false;
}
