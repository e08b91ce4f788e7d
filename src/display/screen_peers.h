#pragma once
// Routines of other areas that the display's screen start-up calls: the GC, image, copy
// and background procedures of this layer's drawing code, and the cursor and input
// start-up. Each is declared here until its own area's header carries it.

#include <cstdint>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;
struct PixmapRecord;
struct PointerScreenProcedures;
struct Region;
struct ScreenRecord;
struct WindowRecord;

// The GC layer: one window and one GC private index a generation, with room for its
// own GC record on the screen.
bool ReserveGdiPrivateSlots(ScreenRecord& screen, int* windowIndexOut, int* gcIndexOut);
bool GdiInitGc(GcRecord& gc);

// Images, pixmaps, copies and backgrounds, with the types of their screen slots.
void GdiGetImage(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
                 std::uint32_t planeMask, std::uint8_t* buffer);
void GdiReadSpans(DrawableHeader* drawable, int maxWidth, const xPoint* points,
                  const std::int32_t* widths, int count, std::uint8_t* buffer);
void GdiQueryBestSize(int sizeClass, std::uint16_t* width, std::uint16_t* height,
                      ScreenRecord& screen);
void GdiCopyWindowBits(WindowRecord& window, xPoint oldOrigin, Region* oldRegion);
PixmapRecord* GdiCreatePixmap(ScreenRecord& screen, int width, int height, int depth);
bool GdiFreePixmap(PixmapRecord* pixmap);
void GdiPaintWindow(WindowRecord& window, Region* region, int what);
Region* GdiRegionFromBitmap(PixmapRecord* bitmap);

// Input and the cursor.
void InitInputConfiguration();
extern const PointerScreenProcedures displayPointerScreenProcedures;
bool GdiInitCursor(ScreenRecord& screen, const PointerScreenProcedures& pointerScreen);
