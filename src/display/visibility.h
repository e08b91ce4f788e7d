#pragma once
// Whether screen pixels of an X window are really its own: other Windows windows may lie
// on top of its host window. Windows that are cloaked (reported visible but not shown)
// cover nothing.

#include "core/host/display.h"

#include <X11/Xwindows.h>

/// Whether a top-level window is shown at all: visible and not cloaked.
bool IsWindowShown(HWND window);

/// Ends the generation's cache.
void ForgetUncoveredRegion();
