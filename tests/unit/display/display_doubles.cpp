// The shell's windows and the core areas that input and cursors reach, as far as these
// tests need them.

#include "core/host/output.h"
#include "display/display_peers.h"

HWND mainWindow = nullptr;
HWND drawingWindow = nullptr;
HINSTANCE displayInstance = nullptr;
int scrollUnitsX = 0;
int scrollUnitsY = 0;
bool IsFrameWindow(HWND) {
    return false;
}

// The clients' output buffers: nothing in these tests reads what is queued.
std::int64_t QueueClientOutput(ClientRecord&, std::size_t size, const void*) {
    return static_cast<std::int64_t>(size);
}
