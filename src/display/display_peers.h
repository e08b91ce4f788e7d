#pragma once
// What the display layer's input and cursor code reads of the shell. Each is declared
// here until its own area's header carries it.

#include <X11/Xwindows.h>

extern HWND mainWindow;
extern HWND drawingWindow;
extern HINSTANCE displayInstance;
/// The main window's scroll position in 10-pixel units.
extern int scrollUnitsX;
extern int scrollUnitsY;
/// A frame window of the local window manager.
bool IsFrameWindow(HWND window);
/// The Windows screen's size in pixels.
extern int screenPixelWidth;
extern int screenPixelHeight;
