#pragma once
// X cursors as Windows cursors: the sprite procedures of the pointer layer. Every cursor
// becomes a black-on-white Windows cursor of the system size; the server's windows show
// the current one, and the Windows pointer moves only while a server window has the focus.

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include "portable/pointer_layer.h"

struct CursorRecord;
struct ScreenRecord;

/// The Windows cursor that the server's windows show; none before the first.
extern HCURSOR currentCursorHandle;

bool GdiInitCursor(ScreenRecord& screen, const PointerScreenProcedures& pointerScreen);
bool GdiRealizeCursor(ScreenRecord& screen, CursorRecord* cursor);
bool GdiUnrealizeCursor(ScreenRecord& screen, CursorRecord* cursor);
void GdiSetCursor(ScreenRecord& screen, CursorRecord* cursor, int x, int y);
void GdiMoveCursor(ScreenRecord& screen, int x, int y);
