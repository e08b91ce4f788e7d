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

ScreenRecord* ScreenOrFirst(ScreenRecord* screen) {
    if (screen) return screen;
    return screenTable.screenCount > 0 ? screenTable.screens[0] : nullptr;
}

const InstalledPalette* InstalledFor(const ScreenRecord& screen) {
    if (screen.index < 0 || screen.index >= MaxScreens) return nullptr;
    const InstalledPalette& installed = installedPalettes[static_cast<std::size_t>(screen.index)];
    return installed.present ? &installed : nullptr;
}

}  // namespace

HPALETTE SelectScreenPalette(HDC hdc, ScreenRecord* screen) {
    screen = ScreenOrFirst(screen);
    if (!hdc || !screen) return nullptr;
    if (screen->rootDepth >= 32) return nullptr;
    if (!screen->visuals.empty() && screen->visuals.front().visualClass == TrueColor) {
        return nullptr;
    }
    const InstalledPalette* installed = InstalledFor(*screen);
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
    screen = ScreenOrFirst(screen);
    const InstalledPalette* installed = screen ? InstalledFor(*screen) : nullptr;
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
