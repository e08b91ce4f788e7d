#pragma once
// What the window-tree operations ask of the display layer about the Windows desktop:
// screen pixels are trusted only where no other Windows window covers them.

struct Region;
struct WindowRecord;

/// True when no other Windows window covers the extents of the region.
bool IsBoxVisibleOnDesktop(WindowRecord& window, const Region& region);
/// Asks Windows to repaint the window's border box in its host window.
void InvalidateHostArea(WindowRecord& window);

/// Set while the frame window procedure applies a move or resize that Windows has already
/// made on the screen: no bits are copied.
extern bool frameMoveInProgress;
/// While set, exposure delivery paints no borders and sends no Expose events.
extern bool suppressWmRedirect;
