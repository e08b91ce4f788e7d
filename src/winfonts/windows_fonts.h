#pragma once
// The Windows fonts join the server: the WINDOWS and AUXILIARY path types, the bitmap
// renderer table with its .fon reader, and the font servers' prompt.

#include <X11/Xwindows.h>

/// Before the font layer's first set-up; `dialogOwner` names the window that owns the
/// substitution dialog once it exists.
void InstallWindowsFonts(const HWND* dialogOwner);
