#pragma once
// The GDI font renderer: a Windows font named by a Windows XLFD name becomes a libXfont
// bitmap font whose glyphs GDI drew once, at open, keeping the font handle for text drawing.

#include "core/fonts/xfont.h"

/// Opens the named font into `font` with the given glyph formats.
int GdiOpenFont(FontRec& font, const char* name, int bit, int byte, int glyphPad, int scanUnit);
/// The info of the named font, for listings.
int GdiGetFontInfo(FontInfoRec& info, const char* name);

/// Glyph heights beyond this are refused: the client's pixel size must not size the
/// server's memory without a bound.
inline constexpr int MaxWindowsGlyphHeight = 1024;
