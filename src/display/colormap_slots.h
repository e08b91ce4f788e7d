#pragma once
// The screen's colormap slots: each X colormap is backed by a Windows logical palette,
// one colormap per screen is installed, and the default colormap is made at start.

#include <array>
#include <cstdint>

#include "core/window.h"

#include <X11/Xproto.h>
#include <X11/Xwindows.h>

struct ColormapRecord;
struct ScreenRecord;
struct VisualRecord;

/// A colormap's device data.
struct GdiColormapData {
    HPALETTE palette = nullptr;  // none for a map without one (a deep display)
};

/// Each screen's installed colormap; a live map or none.
extern std::array<ColormapRecord*, MaxScreens> installedColormaps;

bool GdiInitColormap(ColormapRecord& colormap);
void GdiFreeColormap(ColormapRecord& colormap);
void GdiInstallColormap(ColormapRecord& colormap);
void GdiUninstallColormap(ColormapRecord& colormap);
int GdiListInstalledColormaps(ScreenRecord& screen, std::uint32_t* ids);
void GdiStoreColors(ColormapRecord& colormap, int count, xColorItem* items);

/// Also used by the input translation and the local window manager with a frame.
void InstallColormapOnHost(ColormapRecord& colormap, HWND host);
void UninstallColormapOnHost(ColormapRecord& colormap, HWND host);

/// Makes, fills and installs the screen's default colormap; false on any failure.
bool GdiCreateDefaultColormap(ScreenRecord& screen);
