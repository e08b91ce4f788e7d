#pragma once
// What the display layer asks of the application shell: its windows, the scroll position
// of the main window, and the origins that place an X window within its host window.

#include <X11/Xwindows.h>

struct PixmapRecord;
struct WindowRecord;

/// The main window (class "VorlaneWClass"), the window that X windows are drawn into,
/// and the icon window of the Desktop setting.
extern HWND mainWindow;
extern HWND drawingWindow;
extern HWND iconWindow;
extern HINSTANCE displayInstance;

/// The main window's scroll position in 10-pixel units, while scroll bars are shown.
extern int scrollUnitsX;
extern int scrollUnitsY;

int RootWindowWidth();
int RootWindowHeight();
/// 1 when the handle is not null and is the main window.
int IsMainWindow(HWND window);

/// Puts the window's position within its host window into the DC's window origin.
void SetFrameDrawOrigin(HDC hdc, WindowRecord& window);
/// The same for the screen's pixmap header, which is drawn through the root's DC.
void SetWindowDrawOrigin(HDC hdc, PixmapRecord& pixmap);

/// In local-window-manager mode: whether the handle is a frame window of an X window.
bool IsFrameWindow(HWND window);

/// Repaints the part of the root that the drawing window shows.
void RefreshVisibleRootArea(HWND window);
void CreatePasteWindow();
void DestroyPasteWindow();
