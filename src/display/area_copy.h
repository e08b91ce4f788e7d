#pragma once
// Area and plane copies between drawables, the region blit that they share with moving
// window contents, backing store and GetImage, and the smaller screen slots of the
// display layer: a one-bit pixmap as a region, best sizes, and pushing pixels through a
// bitmap.

#include <cstdint>

#include <X11/Xproto.h>

struct BackingStoreProcedures;
struct DrawableHeader;
struct FontRecord;
struct GcRecord;
struct PixmapRecord;
struct Region;
struct ScreenRecord;
struct WindowRecord;

Region* GdiCopyArea(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc, int sourceX,
                    int sourceY, int width, int height, int destinationX, int destinationY);
Region* GdiCopyPlane(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc, int sourceX,
                     int sourceY, int width, int height, int destinationX, int destinationY,
                     std::uint32_t plane);

/// Copies each rectangle of `region` (drawable-absolute, destination) from the source
/// point that lies (dx, dy) before it, under the function and plane mask.
void GdiRegionBlit(DrawableHeader& source, DrawableHeader& destination, int function,
                   const Region& region, int dx, int dy, std::uint32_t planeMask);

void GdiCopyWindowBits(WindowRecord& window, xPoint oldOrigin, Region* oldRegion);
/// Backing store's pixel moves: `region` lies in the pixmap's coordinates and (x, y) is
/// where the pixmap's (0, 0) lies on the screen.
void GdiSaveAreas(PixmapRecord* pixmap, Region* region, int x, int y, WindowRecord& window);
void GdiRestoreAreas(PixmapRecord* pixmap, Region* region, int x, int y, WindowRecord& window);
/// The two above as backing store's table; its other entries stay empty.
extern const BackingStoreProcedures displayBackingStoreProcedures;

/// The screen's copy-plane procedure, kept in a screen private slot taken once a generation.
using CopyPlaneProcedure = Region* (*)(DrawableHeader& source, DrawableHeader& destination,
                                       GcRecord& gc, int sourceX, int sourceY, int width,
                                       int height, int destinationX, int destinationY,
                                       std::uint32_t plane);
struct CopyPlaneSlot {
    CopyPlaneProcedure procedure = nullptr;
};
/// False when no screen private slot is left.
bool RegisterCopyPlaneProcedure(ScreenRecord& screen, CopyPlaneProcedure procedure);

Region* GdiRegionFromBitmap(PixmapRecord* bitmap);
void GdiQueryBestSize(int sizeClass, std::uint16_t* width, std::uint16_t* height,
                      ScreenRecord& screen);
void GdiFillThroughBitmap(GcRecord& gc, PixmapRecord& bitmap, DrawableHeader& drawable, int width,
                          int height, int x, int y);
