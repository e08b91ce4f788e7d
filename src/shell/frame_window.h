#pragma once
// The frame windows' procedure: what the user does to a frame reaches its X window, the
// frame is painted from the X window tree it holds, minimized frames show their icons, and
// the display layer gets the origins with which X windows are drawn into their hosts.

#include <cstdint>

#include <X11/Xwindows.h>

struct FrameRecord;
struct PixmapRecord;
struct WindowRecord;

LRESULT CALLBACK FrameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/// The window origins of a device context before the display layer draws into it.
void SetWindowDrawOrigin(HDC hdc, PixmapRecord& pixmap);
void SetFrameDrawOrigin(HDC hdc, WindowRecord& window);
void SetFrameDcOrigin(HWND frame, HDC hdc, WindowRecord* window);

/// Re-expose or erase the X window tree behind the frame's update area; answer 1.
int PaintFrame(FrameRecord* record, HWND frame, HDC hdc);
int EraseFrame(FrameRecord* record, HWND frame, HDC hdc);

/// A minimized frame's icon at (0, 0); false when it could not be drawn.
bool DrawIconPixmap(HDC hdc, PixmapRecord& icon);
bool DrawMaskedIconPixmap(HDC hdc, PixmapRecord& icon, PixmapRecord& mask);

/// Set while a minimized frame is hidden and shown again to have its background erased.
extern bool iconEraseBusy;
