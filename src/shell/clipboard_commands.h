#pragma once
// The Edit popup of the system menu: it moves text between the Windows clipboard, text
// files and the X selection named by the "selection" setting. A name that begins with
// "CUT_BUFFER" is the root's STRING property of that name instead. The transfers with a
// selection's owner run through the selection bridge; this module holds the menu, the
// commands, the line-end conversions and the clipboard writer that both use.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "shell/bridge_peers.h"

/// Entries of the Edit popup.
enum EditMenuId : UINT {
    EditCaptureWindow = 0x230,
    EditCaptureArea = 0x240,
    EditCopy = 0x250,
    EditSaveToFile = 0x260,
    EditPaste = 0x270,
    EditLoadFromFile = 0x280,
    EditNoAction = 0x290,
};

/// Appends a separator and the popup to the menu: the system-menu form with the transfer
/// commands (the capture only without the local window manager), or a frame's form with
/// the capture alone.
void AppendEditPopup(HMENU menu, bool systemForm, bool localWindowManager);
/// The same for the window's system menu, whose menu bar is then redrawn.
void AddEditMenu(HWND window, bool systemForm, bool localWindowManager);
/// Runs the popup's command for the window whose system menu was used.
void RunEditCommand(HWND window, UINT command);

void SaveSelectionToFile(HWND window);
void LoadFileToSelection(HWND window);
/// Loads the file as the load command does: CR LF read as LF, at most 65535 bytes, the
/// text followed by a zero byte in movable global memory, unlocked; `length` becomes the
/// count read. None when it cannot be opened or there is no memory (logged).
HGLOBAL ReadTextFile(const std::string& path, std::size_t& length);

/// A copy of the text without CR bytes, in locked global memory; `length` becomes the
/// bytes kept, not counting the terminator. None when there is no memory.
char* RemoveCarriageReturns(const char* text, std::size_t& length);

/// The window's client area (the main window's in Desktop mode without the local window
/// manager) onto the clipboard as a bitmap.
void CaptureWindowToClipboard(HWND window);
/// The area that the user drags out with the left button, in the same window; the
/// program's own messages wait meanwhile.
void CaptureAreaToClipboard(HWND window);
/// A dotted XOR outline of the rectangle: drawn twice, it is gone.
void DrawRubberBand(HWND window, const RECT& band);
/// That area of the window's client area onto the clipboard as a bitmap; nothing for an
/// empty one.
void CopyRectToClipboardBitmap(HWND window, const RECT& area);
/// A bottom-up BI_RGB DIB of the bitmap in global memory, unlocked: its header, a colour
/// table up to 8 bits per pixel, and the rows. None when it cannot be made.
HGLOBAL BitmapToDib(HWND window, HBITMAP bitmap);

/// Fills the server windows' Edit slots.
void InstallClipboardCommands();
