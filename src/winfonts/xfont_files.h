#pragma once
// libXfont's font-file headers for C++ code: directories, scalable names, bitmap fonts and
// buffered files. Their "private" fields are renamed as in core/fonts/xfont.h.

#include "core/fonts/xfont.h"

#define private fpe_private
extern "C" {
// clang-format off
// The directory records first: the bitmap header uses them.
#include <X11/fonts/fntfilst.h>
#include <X11/fonts/bitmap.h>
#include <X11/fonts/bufio.h>
#include <X11/fonts/fontxlfd.h>
// clang-format on

// libXfont's font records, with room for its private slots; its readers free theirs so.
FontPtr CreateFontRec(void);
void DestroyFontRec(FontPtr font);
// Adjusts the default glyph formats to a requested format.
int CheckFSFormat(fsBitmapFormat format, fsBitmapFormatMask mask, int* bit, int* byte, int* scan,
                  int* glyph, int* image);
}
#undef private
