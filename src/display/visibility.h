#pragma once
// Whether screen pixels of an X window are really its own: other Windows windows may lie
// on top of its host window. Windows that are cloaked (reported visible but not shown)
// cover nothing.

#include <X11/Xwindows.h>

struct DrawableHeader;
struct Region;

/// The part of the drawable's host window that no other Windows window covers, in root
/// coordinates; none for a pixmap. The region belongs to the cache: callers must not
/// destroy it. `covered` (when given) says whether anything covers the host.
Region* GetDesktopUncoveredRegion(DrawableHeader& drawable, int* covered);

/// Whether a top-level window is shown at all: visible and not cloaked.
bool IsWindowShown(HWND window);

/// Ends the generation's cache.
void ForgetUncoveredRegion();
