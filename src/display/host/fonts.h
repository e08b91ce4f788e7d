#pragma once
// What the display layer asks of the Windows fonts: the server's default font path, and the
// Windows side of fonts that the GDI renderer and the .fon reader open.

#include <cstdint>
#include <optional>
#include <string>

#include "core/fonts/xfont.h"

#include <X11/Xwindows.h>

/// The default font path from the settings; `*base` receives the font base directory.
/// None when nothing could be built (the user has been told).
std::optional<std::string> BuildDefaultFontPath(std::string* base);

/// The server-private data of a font opened by the GDI renderer or the .fon reader. Text
/// drawing selects `font` to draw strings through GDI; the glyph bitmaps stay the X ones.
struct WindowsFontPrivateRecord {
    HFONT font = nullptr;
    /// The .fon file registered with AddFontResourceA for this font (heap text), or none.
    char* registeredPath = nullptr;
    /// The glyph bitmaps, freed with the font.
    std::uint8_t* glyphs = nullptr;
    /// The Windows charset the font was created with (0 for the GDI renderer's).
    int charset = 0;
};

/// The Windows record of a font of the GDI renderer or the .fon reader; none for fonts of
/// every other reader (PCF, BDF, SNF, font servers).
const WindowsFontPrivateRecord* FindWindowsFontPrivate(const FontRecord& font);
