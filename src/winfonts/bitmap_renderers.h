#pragma once
// The bitmap renderer entry through which libXfont's font directories open every bitmap
// font file: seven rows, each with its reader (PCF, SNF, BDF with their ".Z" names, whose
// bytes are read unchanged, and Windows ".fon" files); files open in binary mode.

#include "winfonts/xfont_files.h"

#include <X11/Xwindows.h>

/// Registers the seven rows with libXfont; in place of the library's own table.
void RegisterBitmapRenderers();

/// The .fon reader: the glyphs from the FNT resource, the rest from the PCF image.
int ReadFonFont(FontPtr font, FontFilePtr file, int bit, int byte, int glyphPad, int scanUnit);
int ReadFonFontInfo(FontInfoPtr info, FontFilePtr file);
