#pragma once
// The translation of Windows key and mouse messages into X input: key messages become X
// key events through the keyboard library, mouse messages pointer motion and buttons;
// a main window larger than the screen pans when the mouse reaches a screen edge; and
// the keys still held in X are released when the server loses the focus.

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include <cstdint>

#include "oslayer/outside_calls.h"

/// Set by every translated key, button or motion message.
extern int userInputSeen;

InputTranslation TranslateWindowsInput(const MSG& message);
/// Client coordinates of a server window (packed as a message's lParam) to root
/// coordinates, kept inside the root.
void MapPointToRoot(HWND window, LPARAM packedPoint, int& x, int& y);
/// Queues a release of every key that a translated press left down.
void ReleaseStuckModifiers();
/// Whether the translation holds the key down in X; for tests.
bool IsTranslatedKeyDown(unsigned scan, bool extended);
