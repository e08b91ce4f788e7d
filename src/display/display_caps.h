#pragma once
// The few calls through which the display layer learns what the display and the desktop
// can do. They are
// reached through this table so that a palette display or an old platform can be played
// by replacing them; everything else talks to GDI directly.

#include <X11/Xwindows.h>

struct DisplayCapsProcedures {
    int (*GetDeviceCaps)(HDC hdc, int index);
    UINT (*GetSystemPaletteEntries)(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries);
    /// Whether the desktop hides a window that Windows reports visible.
    bool (*IsWindowCloaked)(HWND window);
};

/// The real calls unless something replaced them.
extern DisplayCapsProcedures displayCaps;
