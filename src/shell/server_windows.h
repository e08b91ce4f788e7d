#pragma once
// The server's own windows: the main window that shows the root, and in Desktop mode the
// always minimized icon window that carries the system menu. Their classes, creation,
// window procedures, scrolling and the part of the root that the screen shows.

#include "base/region.h"

#include <X11/Xwindows.h>

inline constexpr char kMainWindowClass[] = "VorlaneWClass";
inline constexpr char kIconWindowClass[] = "XIconWindowClass";
inline constexpr char kFrameWindowClass[] = "XLWMChildWClass";
inline constexpr char kWmSocketWindowClass[] = "XLWMWClass";
inline constexpr char kPasteWindowClass[] = "PasteWClass";
/// Sent by the configuration program when it has changed the settings file.
inline constexpr char kConfigChangedMessageName[] = "PelmoraChanged";
/// Answered with the heap's blocks in use (wParam 0) or their bytes (wParam 1).
inline constexpr char kHeapFiguresMessageName[] = "VorlaneHeapFigures";

/// Messages that the XDMCP display side sends to the main window.
constexpr UINT OpenChooserMessage = 0x40A;
constexpr UINT AddChooserHostMessage = 0x40B;

/// The icon window (0 outside Desktop mode) and the window whose system menu is the
/// server's: the icon window in Desktop mode, else the main window.
extern HWND iconWindow;
extern HWND menuWindow;
/// In local-window-manager mode, the icon of frames whose client brings none.
extern HICON frameDefaultIcon;
/// The registered "PelmoraChanged" message.
extern UINT configChangedMessage;

/// The main window's scroll position and ranges in 10-pixel units, and the positions
/// last applied to its contents.
extern int scrollUnitsX, scrollUnitsY;
extern int scrollRangeX, scrollRangeY;
extern int lastScrollX, lastScrollY;
inline constexpr int kScrollUnit = 10;
/// A client rectangle as a box of the root, shifted by the scroll position when the scroll
/// bars are on.
Box RootBoxOf(const RECT& rect);

/// The display's size in pixels, taken when the main window is created.
extern int screenPixelWidth, screenPixelHeight;
/// Timer-1 messages seen (the middle-button emulation's timer); the wait loop reads them.
extern int buttonTimerTicks;
/// The input method's state when the main window took the focus.
extern int inputMethodState;

/// 1 when every class that the modes need was registered.
int RegisterWindowClasses(HINSTANCE instance);
/// Creates the main window and, in Desktop mode, the icon window, and builds the system
/// menu. 1 on success; the show command is not used.
int CreateMainWindows(HINSTANCE instance, int showCommand);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK IconWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// Recomputes visibleRootRegion from the window's current client area.
void RefreshVisibleRootArea(HWND window);
/// visibleRootRegion becomes the client rectangle's part that the screen shows, shifted
/// by the scroll position; the root is then exposed again.
void SetVisibleRootArea(const RECT& clientRect, const RECT& screenInClient);

/// How far a window's frame reaches beyond its client area on each side, scroll bars
/// included when they are on.
struct FrameExtents {
    int left, top, right, bottom;
};
FrameExtents WindowFrameExtents(HWND window);

/// The position that a scroll code asks for, kept within 0..range (0 when the range is
/// negative).
int NextScrollPosition(int code, int thumbPosition, int position, int range);
