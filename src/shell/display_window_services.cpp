// The display slots of the server's windows, filled from the display layer: whether the
// screen exists, palettes, the GDI resources, paint turned into exposures, and the frames'
// side of local-window-manager mode (which Windows window an X window is drawn into).
#include "shell/window_services.h"
// clang-format off
#include "display/colormap_slots.h"
#include "display/cursors.h"
#include "display/exposures.h"
#include "display/gdi_resources.h"
#include "display/palette_select.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"
// clang-format on
#include "core/colormap.h"
#include "core/resources.h"
#include "core/window.h"
#include "shell/inproc_client.h"

namespace {

/// Runs a paint entry point of the root with the paint's DC held for the root.
template <void (*Paint)(ScreenRecord&, const Box&)>
void PaintRoot(HDC dc, const Box& area) {
    WindowRecord* root = RootWindowTable[0];
    if (!root || !root->screen) return;
    PaintDCScope scope(*root, dc);
    Paint(*root->screen, area);
}

/// Runs a colormap change on a frame's host window when the id still names a colormap.
template <void (*Change)(ColormapRecord&, HWND)>
void ChangeColormapOnHost(HWND host, std::uint32_t id) {
    if (auto* colormap =
            static_cast<ColormapRecord*>(LookupResourceByType(id, ColormapResourceType))) {
        Change(*colormap, host);
    }
}

/// Runs a paint entry point on a window of a frame.
template <void (*Paint)(ScreenRecord&, WindowRecord&, const Box&)>
void PaintWindow(WindowRecord& window, const Box& area) {
    if (window.screen) Paint(*window.screen, window, area);
}

void InstallFrameServices() {
    windowServices.SetHostWindow = [](WindowRecord& window, HWND host, WindowRecord* topLevel) {
        GdiWindowPrivate& own = GdiWindowPrivateOf(window);
        own.hostWindow = host;
        own.topLevel = topLevel;
    };
    windowServices.HostingTopLevel = [](WindowRecord& window) {
        return GdiWindowPrivateOf(window).topLevel;
    };
    windowServices.SetFrameMinimized = [](WindowRecord& topLevel, bool minimized) {
        GdiWindowPrivateOf(topLevel).frameMinimized = minimized;
    };
    windowServices.SetPaintContext = [](WindowRecord& topLevel, HDC dc) {
        GdiWindowPrivateOf(topLevel).paintDC = dc;
    };
    windowServices.SelectDrawablePalette = [](HDC dc, WindowRecord& window) {
        SelectDrawablePalette(dc, &window);
    };
    windowServices.SetSharedDCOrigin = SetSharedDCOrigin;
    windowServices.RepaintXWindowTree = PaintWindow<RepaintXWindowTree>;
    windowServices.EraseXWindowBackground = PaintWindow<EraseXWindowBackground>;
    windowServices.PixmapBitmapHandle = PixmapBitmapHandle;
    windowServices.InstallColormapOnHost = ChangeColormapOnHost<InstallColormapOnHost>;
    windowServices.UninstallColormapOnHost = ChangeColormapOnHost<UninstallColormapOnHost>;
}

}  // namespace

void InstallWindowsDisplay() {
    InstallFrameServices();
    windowServices.ScreenExists = [] { return RootWindowTable[0] != nullptr; };
    windowServices.RealizeColormapPalette = [](HWND window, bool foreground) {
        RealizeColormapPalette(window, foreground, nullptr);
    };
    windowServices.ReleaseGdiResources = ReleaseGdiResources;
    windowServices.CurrentCursorHandle = [] { return currentCursorHandle; };
    windowServices.BeginCachedPaint = BeginCachedPaint;
    windowServices.EndWindowPaint = EndWindowPaint;
    windowServices.RepaintRootWindow = PaintRoot<RepaintRootWindow>;
    windowServices.RepaintRootDirect = PaintRoot<RepaintRootDirect>;
    windowServices.EraseRootBackground = PaintRoot<EraseRootBackground>;
    windowServices.ReexposeVisibleRoot = ReexposeVisibleRoot;
    // Each generation's display start-up makes its own child of the frame class.
    inProcessPeers.destroyFrameClassChild = [] {
        if (lwmChildWindow) DestroyWindow(lwmChildWindow);
        lwmChildWindow = nullptr;
    };
}
