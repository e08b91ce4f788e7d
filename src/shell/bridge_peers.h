#pragma once
// Routines of the clipboard commands that the selection bridge calls, declared here until
// their own area's header carries them.

#include <cstddef>

#include <X11/Xwinsock.h>

/// Kinds of SetClipboardContents.
enum class ClipboardKind : int { Text = 1, Bitmap = 2 };

/// A copy of the text with CR inserted before every LF, in locked global memory; `length`
/// becomes its size with the terminator. None when there is no memory.
char* AddCarriageReturns(const char* text, std::size_t& length);
/// Empties the clipboard and puts the handle there, with `clipboardBusy` set meanwhile.
void SetClipboardContents(HWND window, HANDLE handle, ClipboardKind kind);
/// The Edit commands that the automatic copy and paste run.
void CopySelectionToClipboard(HWND window);
void PasteClipboardToSelection(HWND window);
