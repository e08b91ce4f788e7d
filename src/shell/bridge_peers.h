#pragma once
// Routines of the clipboard commands that the selection bridge calls, declared here until
// their own area's header carries them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <X11/Xwinsock.h>

/// Kinds of SetClipboardContents.
enum class ClipboardKind : int { Text = 1, Bitmap = 2 };

/// A copy of the text with CR inserted before every LF, in locked global memory; `length`
/// becomes its size with the terminator. None when there is no memory.
char* AddCarriageReturns(const char* text, std::size_t& length);
/// Whether a clipboard write replaces what is there or joins what the same answer put there.
enum class ClipboardWrite : int { Replace, Add };
/// Empties the clipboard (unless adding) and puts the handle there, with `clipboardBusy` set
/// meanwhile. The handle is the clipboard's afterwards, or freed when it was not taken.
void SetClipboardContents(HWND window, HANDLE handle, ClipboardKind kind,
                          ClipboardWrite write = ClipboardWrite::Replace);
/// The text into the file with each line ending CR LF once, as the save commands write it;
/// false when the file cannot be written.
bool WriteTextFile(const std::string& path, std::span<const std::uint8_t> text);
/// The Edit commands that the automatic copy and paste run.
void CopySelectionToClipboard(HWND window);
void PasteClipboardToSelection(HWND window);
