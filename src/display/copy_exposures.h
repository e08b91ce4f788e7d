#pragma once
// What an area or plane copy exposes.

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
