#pragma once
// The display layer's view of the one X screen: what GDI reported about the display,
// the visual and depths built from it, the pixmap formats, and each window's private
// record that says which Windows window it is drawn into.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/screen.h"

#include <X11/Xwindows.h>

struct WindowRecord;

/// One per window, in the window private slot `windowPrivateIndex`.
struct GdiWindowPrivate {
    HWND hostWindow = nullptr;         // the Windows window the X window is drawn into
    WindowRecord* topLevel = nullptr;  // whose host window this is; a root names itself
    HDC paintDC = nullptr;             // the DC of a paint cycle in progress on the host
    bool frameMinimized = false;       // the top-level's frame window is minimized
};

/// The private of a window; the slot is reserved at every generation.
GdiWindowPrivate& GdiWindowPrivateOf(WindowRecord& window);

// What GDI reported at the start of the generation.
extern bool isPaletteDevice;
extern int deviceColorCount;  // palette size on a palette device, else NUMCOLORS (-1 when deep)
extern HPALETTE defaultPaletteHandle;
/// Set after colours were stored into the installed map: the next DC re-realizes it.
extern bool paletteNeedsRealize;

extern int windowPrivateIndex;
extern int gcPrivateIndex;
/// The visual setting as it was at the first generation (-1 before).
extern int defaultVisualClass;
/// In local-window-manager mode, the hidden child of the main window that palettes are
/// realized through.
extern HWND lwmChildWindow;

/// The screen's one visual, its id list and its depth records, rebuilt every generation.
extern VisualRecord displayVisual;
extern std::array<std::uint32_t, 1> displayVisualIds;
extern std::array<DepthRecord, 2> displayDepths;
extern int displayDepthCount;

/// The pixmap formats, made at the first generation and kept.
extern std::vector<PixmapFormat> pixmapFormatList;

/// The visual class the screen shows: a display deeper than 8 bits is always TrueColor,
/// whatever the visual setting says.
int ScreenVisualClass();
/// The depth of the root window and of the screen's visual.
int ScreenRootDepth();

/// At the first generation: {1, 1, 32} and, unless the depth is 1, the depth's own format.
void InitPixmapFormats();
/// Copies the image layout and the pixmap formats into the screen table.
void FillScreenTableFormats(ScreenTableRecord& table);

/// Asks GDI about the display and builds the visual and depth records from the settings.
void GdiBuildVisuals();
/// The visual that the root window gets: the first of the visual setting's class whose bits
/// per RGB value are the depth setting, else the first.
const VisualRecord& ChooseRootVisual(std::span<const VisualRecord> visuals);
