#pragma once
// Pixels between the protocol's image formats and GDI bitmaps: PutImage and SetSpans,
// GetImage and GetSpans, one bit plane of a drawable as a one-bit image, and the
// screen's pixmaps. Every transfer goes through a device-independent bitmap.

#include <cstdint>
#include <span>

#include <X11/Xproto.h>

struct DrawableHeader;
struct GcRecord;
struct PixmapRecord;
struct Region;
struct ScreenRecord;

PixmapRecord* GdiCreatePixmap(ScreenRecord& screen, int width, int height, int depth);
bool GdiFreePixmap(PixmapRecord* pixmap);

void GdiPutImage(DrawableHeader& drawable, GcRecord& gc, int depth, int x, int y, int width,
                 int height, int leftPad, int format, const std::uint8_t* data);
void GdiWriteSpans(DrawableHeader& drawable, GcRecord& gc, const std::uint8_t* source,
                   const xPoint* points, const std::int32_t* widths, int count, bool sorted);
void GdiReadSpans(DrawableHeader* drawable, int maxWidth, const xPoint* points,
                  const std::int32_t* widths, int count, std::uint8_t* destination);
void GdiGetImage(DrawableHeader* drawable, int x, int y, int width, int height, unsigned format,
                 std::uint32_t planeMask, std::uint8_t* destination);

/// One plane (index 0-31) of the area as 32-bit-padded one-bit rows, most significant bit
/// first; none when it cannot be read. A given buffer must hold the rows.
std::uint8_t* FetchPlaneBitmap(DrawableHeader& drawable, int plane, int x, int y, int width,
                               int height, std::uint8_t* buffer);
/// The area's pixels as top-down DIB rows of the drawable's DIB format; false on failure.
bool ReadDrawableArea(DrawableHeader& drawable, int x, int y, int width, int height,
                      std::uint8_t* destination);
/// A one-bit image drawn as an opaque stipple under the GC: 1 bits foreground, 0 bits
/// background, only within `region` (image coordinates, none for the whole image).
void PutBitmapOpaque(DrawableHeader& drawable, GcRecord& gc, const Region* region,
                     const std::uint8_t* bits, int leftPad, int width, int height, int x, int y);

/// Row conversions between protocol rows (top-down) and DIB rows (bottom-up).
void CopyRowsFlipped(const std::uint8_t* source, std::uint8_t* destination,
                     std::uint64_t sourceRowBytes, std::uint64_t destinationRowBytes, int rows);
void PackRows32To24(const std::uint8_t* source, std::uint8_t* destination,
                    std::uint64_t sourceRowBytes, std::uint64_t destinationRowBytes, int width,
                    int rows, int dibBitsPerPixel);
