#pragma once
// The GC's FillSpanList procedures, one per fill style: the spans are clipped to the
// composite clip and drawn as boxes one row high.

#include <cstdint>
#include <span>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;

void GdiFillSpanListSolid(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                          const std::int32_t* widths, bool sorted);
void GdiFillSpanListTiled(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                          const std::int32_t* widths, bool sorted);
void GdiFillSpanListStippled(DrawableHeader& drawable, GcRecord& gc, int count,
                             const xPoint* points, const std::int32_t* widths, bool sorted);
void GdiFillSpanListOpaqueStippled(DrawableHeader& drawable, GcRecord& gc, int count,
                                   const xPoint* points, const std::int32_t* widths, bool sorted);

/// Fills a DIB row with one pixel value in the DIB's byte order: depth 1 bytes of 0xFF or
/// 0 by bit 0, depth 4 the low nibble twice, depth 8 the pixel, depth 24 three bytes per
/// pixel (bits 16-23, 8-15, 0-7: blue, green, red). Other depths leave it unchanged.
void FillPixelRow(std::uint32_t pixel, int depth, std::span<std::uint8_t> row);
