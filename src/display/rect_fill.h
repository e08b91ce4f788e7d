#pragma once
// Rectangle fills by fill style and plane mask, and the window backgrounds and borders
// of the screen's paint slots. The span fills draw through the same box fills.

#include <cstdint>
#include <span>

#include "base/region.h"

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;
struct PixmapRecord;
struct WindowRecord;

/// The GC's PolyFillRectangle slot for every fill style.
void GdiPolyFillRectangle(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xRectangle* rectangles);

/// A fill of drawable-absolute boxes, already clipped.
using BoxFill = void (*)(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void ClipAndFillRectangles(DrawableHeader& drawable, GcRecord& gc, int count,
                           const xRectangle* rectangles, BoxFill fill);

void FillBoxesSolid(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesTiled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesStippled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesOpaqueStippled(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);

void FillBoxesSolidFullMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesSolidPartialMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesTileBrush(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesTileBlit(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesTilePartialMask(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesStippleBrush(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesStippleBlit(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesStipplePartialMask(DrawableHeader& drawable, GcRecord& gc,
                                 std::span<const Box> boxes);
void FillBoxesOpaqueStippleBrush(DrawableHeader& drawable, GcRecord& gc,
                                 std::span<const Box> boxes);
void FillBoxesOpaqueStippleBlit(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesOpaqueStipplePartialMask(DrawableHeader& drawable, GcRecord& gc,
                                       std::span<const Box> boxes);

void FillBoxesTilePeriod8(DrawableHeader& drawable, GcRecord& gc, std::span<const Box> boxes);
void FillBoxesOpaqueStipplePeriod8(DrawableHeader& drawable, GcRecord& gc,
                                   std::span<const Box> boxes);
/// A pattern of up to 32 by 32 whose every 8-pixel unit repeats its row's first, and whose
/// rows repeat every 8: a brush can draw it (depths 1, 4 and 8).
bool IsPeriod8Pattern(PixmapRecord& pixmap, int width, int height, int depth);

/// Whether a pattern's width and height both divide 8, so that a brush can hold it.
bool IsBrushSized(int width, int height);

/// The screen's PaintBackground and PaintBorder slots: what 0 the background, 1 the border.
void GdiPaintWindow(WindowRecord& window, Region* region, int what);
/// GXcopy fills without a GC.
void FillBoxesWithPixel(DrawableHeader& drawable, std::span<const Box> boxes, std::uint32_t pixel);
void FillBoxesWithTile(DrawableHeader& drawable, std::span<const Box> boxes, PixmapRecord& tile,
                       int originX, int originY);
