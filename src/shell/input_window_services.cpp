// The input slots of the server's windows, filled from the display layer's translation:
// the pointer-grab click on losing the focus and the release of held keys.
#include "shell/window_services.h"
// clang-format off
#include "display/input_devices.h"
#include "display/input_translation.h"
// clang-format on
#include "core/host/input.h"
#include "core/input/grabs.h"

void InstallWindowsInput() {
    windowServices.CorePointerGrabbed = [] { return IsPointerGrabbed(); };
    windowServices.MapPointToRoot = [](HWND window, POINT clientPoint) {
        POINT root{};
        int x = 0;
        int y = 0;
        MapPointToRoot(window, MAKELPARAM(clientPoint.x, clientPoint.y), x, y);
        root.x = x;
        root.y = y;
        return root;
    };
    windowServices.EnqueueButtonMessage = [](int button, bool pressed, POINT rootPoint) {
        EnqueueButtonMessage(button, pressed ? 1 : -1, rootPoint.x, rootPoint.y);
    };
    windowServices.ProcessQueuedInput = [] { ProcessQueuedInput(); };
    windowServices.ReleaseStuckModifiers = [] { ReleaseStuckModifiers(); };
}
