#pragma once
// What an area or plane copy exposes, and clearing a drawable to its background.

#include <cstdint>

struct DrawableHeader;
struct GcRecord;
struct Region;

/// The part of the destination that the copy could not fill from the source: painted
/// with the destination window's background, and answered (drawable-relative, the
/// caller's to destroy) when the GC asks for graphics exposures; else none. `visible` is
/// what of the source is really on the screen, or none.
Region* HandleCopyExposures(const Region* visible, DrawableHeader& source,
                            DrawableHeader& destination, GcRecord& gc, int sourceX, int sourceY,
                            int width, int height, int destinationX, int destinationY,
                            std::uint32_t plane);

/// Fills the whole drawable with the GC's background pixel; the GC keeps its foreground.
void ClearDrawableToBackground(DrawableHeader& drawable, GcRecord& gc);
