#pragma once
// What the server's windows hand on to the layers that own the work: painting the root,
// palettes and cursors, pointer and keyboard clean-up, the about box and the XDMCP
// chooser, the Edit popup, and the procedures of the frame, paste and window-manager
// windows. Each owner fills its slots when it starts. An empty slot is a part that is not
// in the program: its messages then take Windows' default handling, and a class whose
// procedure is missing is not registered.

#include <cstdint>

#include "base/region.h"

#include <X11/Xwindows.h>

struct PixmapRecord;
struct WindowRecord;

struct ServerWindowServices {
    // Display start-up and drawing contexts.
    /// Whether the current generation's screen has been made.
    bool (*ScreenExists)() = nullptr;
    /// Installs the screen's colormap palette into the window, in the foreground or not.
    void (*RealizeColormapPalette)(HWND window, bool foreground) = nullptr;
    void (*ReleaseGdiResources)() = nullptr;
    /// The Windows cursor of the X cursor now shown; 0 for none.
    HCURSOR (*CurrentCursorHandle)() = nullptr;

    // Paint and exposures. The device context is the root's paint context for the call;
    // the area is in root coordinates.
    /// BeginPaint and EndPaint of the main window, through the display layer's shared DCs.
    HDC (*BeginCachedPaint)(HWND window, PAINTSTRUCT& paint) = nullptr;
    void (*EndWindowPaint)(HWND window, PAINTSTRUCT& paint) = nullptr;
    void (*RepaintRootWindow)(HDC dc, const Box& area) = nullptr;
    void (*RepaintRootDirect)(HDC dc, const Box& area) = nullptr;
    void (*EraseRootBackground)(HDC dc, const Box& area) = nullptr;
    /// visibleRootRegion has changed.
    void (*ReexposeVisibleRoot)() = nullptr;

    // Input.
    bool (*CorePointerGrabbed)() = nullptr;
    /// A point of the window's client area in root coordinates.
    POINT (*MapPointToRoot)(HWND window, POINT clientPoint) = nullptr;
    void (*EnqueueButtonMessage)(int button, bool pressed, POINT rootPoint) = nullptr;
    void (*ProcessQueuedInput)() = nullptr;
    /// Releases the Ctrl and Alt keys that are still marked pressed.
    void (*ReleaseStuckModifiers)() = nullptr;

    // The about box and the XDMCP host chooser.
    DLGPROC AboutDialogProc = nullptr;
    DLGPROC ChooserDialogProc = nullptr;
    /// Whether the user left the chooser with its cancel button.
    bool (*ChooserCancelled)() = nullptr;
    /// Whether a chooser may open now: XDMCP collects willing hosts and none is open.
    bool (*ChooserWanted)() = nullptr;
    /// Adds a row for the willing host whose index the message carries to the open chooser.
    void (*AddChooserHost)(LPARAM host) = nullptr;

    // The Edit popup and its commands.
    /// Appends a separator and the Edit popup to the window's system menu: the system-menu
    /// form with the transfer commands, or a frame's form with the two captures.
    void (*AddEditMenu)(HWND window, bool systemForm) = nullptr;
    void (*RunEditCommand)(HWND window, UINT command) = nullptr;

    // The display layer's side of the frames of local-window-manager mode.
    /// Which Windows window the X window is drawn into, and whose frame that is.
    void (*SetHostWindow)(WindowRecord& window, HWND host, WindowRecord* topLevel) = nullptr;
    /// The top-level window whose host window the window draws into; none when unknown.
    WindowRecord* (*HostingTopLevel)(WindowRecord& window) = nullptr;
    void (*SetFrameMinimized)(WindowRecord& topLevel, bool minimized) = nullptr;
    /// The paint cycle's device context of a frame, 0 after it.
    void (*SetPaintContext)(WindowRecord& topLevel, HDC dc) = nullptr;
    /// Selects the drawable's palette into a frame's paint context.
    void (*SelectDrawablePalette)(HDC dc, WindowRecord& window) = nullptr;
    void (*SetSharedDCOrigin)(HDC dc, int x, int y) = nullptr;
    /// The area is in root coordinates.
    void (*RepaintXWindowTree)(WindowRecord& window, const Box& area) = nullptr;
    void (*EraseXWindowBackground)(WindowRecord& window, const Box& area) = nullptr;
    /// The GDI bitmap that holds a pixmap's pixels; 0 for none.
    HBITMAP (*PixmapBitmapHandle)(PixmapRecord& pixmap) = nullptr;
    void (*InstallColormapOnHost)(HWND host, std::uint32_t colormap) = nullptr;
    void (*UninstallColormapOnHost)(HWND host, std::uint32_t colormap) = nullptr;

    // The procedures of the other window classes.
    WNDPROC FrameWindowProc = nullptr;
    WNDPROC WmSocketWindowProc = nullptr;
    WNDPROC PasteWindowProc = nullptr;
};
extern ServerWindowServices windowServices;

/// Fills the about box's slot.
void InstallAboutBox();
/// Fills the chooser's slots.
void InstallXdmcpChooser();
/// Fills the input slots from the display layer's input translation.
void InstallWindowsInput();
/// Fills the display slots from the display layer: palettes, GDI resources and paint.
void InstallWindowsDisplay();
