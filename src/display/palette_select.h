#pragma once
// Selecting and realizing the installed colormap's Windows palette: in the foreground
// while the server has the Windows focus, in the background otherwise.

#include <array>

#include "core/window.h"

#include <X11/Xwindows.h>

struct DrawableHeader;
struct ScreenRecord;

/// What the display layer keeps of each screen's installed colormap; the colormap code
/// sets it whenever it installs a map.
struct InstalledPalette {
    bool present = false;
    int visualClass = 0;
    HPALETTE palette = nullptr;  // none for a map without a palette
};
extern std::array<InstalledPalette, MaxScreens> installedPalettes;

/// Set by the colormap code while it installs the default colormap in local-window-manager
/// Desktop mode, so that the palette is realized in the foreground.
extern bool installingDefaultColormap;

/// None selects for screen 0. Answer: the palette that was replaced, or none.
HPALETTE SelectScreenPalette(HDC hdc, ScreenRecord* screen);
HPALETTE SelectDrawablePalette(HDC hdc, DrawableHeader* drawable);
/// Realizes the screen's installed palette through the host window's DC; always true.
bool RealizeColormapPalette(HWND host, bool foreground, ScreenRecord* screen);
void SelectPaletteUse(HDC hdc, HPALETTE palette, UINT systemPaletteUse, bool foreground);
bool ServerHasFocus();
