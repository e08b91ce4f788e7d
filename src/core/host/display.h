#pragma once
// What the machine-independent window code asks of the display layer: whether the Windows
// desktop covers screen pixels, repaints of the host window, and the sending of exposures
// (which also paints them).

#include <cstdint>

struct ClientRecord;
struct DrawableHeader;
struct Region;
struct WindowRecord;

/// True when no other Windows window covers the extents of the region.
bool IsBoxVisibleOnDesktop(WindowRecord& window, const Region& region);
/// The part of the drawable's host window that no other Windows window covers, in root
/// coordinates; none for a pixmap. The region belongs to the cache: callers must not
/// destroy it. `covered` (when given) says whether anything covers the host.
Region* GetDesktopUncoveredRegion(DrawableHeader& drawable, int* covered);
/// Asks Windows to repaint the window's border box in its host window.
void InvalidateHostArea(WindowRecord& window);

/// The ExposeWindow slot's procedure: paints `region` (or none) and sends Expose for it and
/// for `other`, what backing store could not restore.
void ExposeWindowRegion(WindowRecord& window, Region* region, Region* other);
/// One Expose per rectangle, relative to (dx, dy), counting down to 0.
void SendExposeEvents(WindowRecord& window, const Region& region, int dx, int dy);
/// The SendGraphicsExposures slot's procedure: GraphicsExpose for the region, or NoExpose.
void SendGraphicsExposeEvents(ClientRecord& client, Region* region, std::uint32_t drawableId,
                              int major, int minor);
