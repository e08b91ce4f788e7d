// The display slots of the server's windows, filled from the display layer: whether the
// screen exists, palettes, the GDI resources, and paint turned into exposures.
#include "shell/window_services.h"
// clang-format off
#include "display/exposures.h"
#include "display/gdi_resources.h"
#include "display/palette_select.h"
// clang-format on
#include "core/window.h"

namespace {

/// Runs a paint entry point of the root with the paint's DC held for the root.
template <void (*Paint)(ScreenRecord&, const Box&)>
void PaintRoot(HDC dc, const Box& area) {
    WindowRecord* root = RootWindowTable[0];
    if (!root || !root->screen) return;
    PaintDCScope scope(*root, dc);
    Paint(*root->screen, area);
}

}  // namespace

void InstallWindowsDisplay() {
    windowServices.ScreenExists = [] { return RootWindowTable[0] != nullptr; };
    windowServices.RealizeColormapPalette = [](HWND window, bool foreground) {
        RealizeColormapPalette(window, foreground, nullptr);
    };
    windowServices.ReleaseGdiResources = ReleaseGdiResources;
    windowServices.RepaintRootWindow = PaintRoot<RepaintRootWindow>;
    windowServices.RepaintRootDirect = PaintRoot<RepaintRootDirect>;
    windowServices.EraseRootBackground = PaintRoot<EraseRootBackground>;
    windowServices.ReexposeVisibleRoot = ReexposeVisibleRoot;
}
