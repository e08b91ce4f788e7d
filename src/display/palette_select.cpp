#include "base/settings.h"
#include "core/drawable.h"
#include "core/screen.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/palette_select.h"
#include "display/screen_state.h"

#include <X11/X.h>

std::array<InstalledPalette, MaxScreens> installedPalettes;
bool installingDefaultColormap = false;

namespace {

/// What is installed on the screen; none given is screen 0, the only one there is.
const InstalledPalette* InstalledFor(const ScreenRecord* screen) {
    const int index = screen ? screen->index : 0;
    if (index < 0 || index >= MaxScreens) return nullptr;
    const InstalledPalette& installed = installedPalettes[static_cast<std::size_t>(index)];
    return installed.present ? &installed : nullptr;
}

/// A true-colour screen has no palette to select.
bool IsTrueColourScreen(const ScreenRecord* screen) {
    if (!screen) return ScreenRootDepth() >= 32 || displayVisual.visualClass == TrueColor;
    return screen->rootDepth >= 32 ||
           (!screen->visuals.empty() && screen->visuals.front().visualClass == TrueColor);
}

}  // namespace

HPALETTE SelectScreenPalette(HDC hdc, ScreenRecord* screen) {
    if (!hdc || IsTrueColourScreen(screen)) return nullptr;
    const InstalledPalette* installed = InstalledFor(screen);
    if (!installed || !installed->palette) return nullptr;
    FlushBlitBatch();
    HPALETTE previous = SelectPalette(hdc, installed->palette, ServerHasFocus() ? FALSE : TRUE);
    RealizePalette(hdc);
    return previous;
}

HPALETTE SelectDrawablePalette(HDC hdc, DrawableHeader* drawable) {
    if (cfgDepth >= 32) return nullptr;
    return SelectScreenPalette(hdc, drawable ? drawable->screen : nullptr);
}

bool RealizeColormapPalette(HWND host, bool foreground, ScreenRecord* screen) {
    const InstalledPalette* installed = InstalledFor(screen);
    if (!installed || !installed->palette || !isPaletteDevice) return true;
    UINT use = SYSPAL_STATIC;
    switch (installed->visualClass) {
    case StaticGray:
    case StaticColor:
        use = SYSPAL_STATIC;
        break;
    case GrayScale:
    case PseudoColor:
        use = SYSPAL_NOSTATIC;
        if (cfgLocalWindowManager && host == drawingWindow && lwmChildWindow) {
            host = lwmChildWindow;
        }
        break;
    default:
        return true;  // TrueColor and DirectColor have nothing to realize
    }
    HDC hdc = GetCachedDC(host);
    if (!hdc) return true;
    SelectPaletteUse(hdc, installed->palette, use, foreground);
    ReleaseCachedDC(host, hdc);
    return true;
}

void SelectPaletteUse(HDC hdc, HPALETTE palette, UINT systemPaletteUse, bool foreground) {
    FlushBlitBatch();
    if (foreground) {
        SetSystemPaletteUse(hdc, systemPaletteUse);
        SelectPalette(hdc, palette, FALSE);
        UnrealizeObject(palette);
        RealizePalette(hdc);
        return;
    }
    SetSystemPaletteUse(hdc, SYSPAL_STATIC);
    HPALETTE replaced =
        SelectPalette(hdc,
                      static_cast<HPALETTE>(defaultPaletteHandle ? defaultPaletteHandle
                                                                 : GetStockObject(DEFAULT_PALETTE)),
                      TRUE);
    if (replaced != palette) {
        SelectPalette(hdc, palette, FALSE);
        UnrealizeObject(palette);
        RealizePalette(hdc);
    }
    SelectPalette(hdc, palette, TRUE);
    RealizePalette(hdc);
}

bool ServerHasFocus() {
    HWND focus = GetFocus();
    if (focus && focus == drawingWindow) return true;
    if (!cfgLocalWindowManager) return false;
    return installingDefaultColormap || (focus && IsFrameWindow(focus));
}
