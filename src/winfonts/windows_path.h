#pragma once
// The WINDOWS font path element: "WINDOWS" and one separator before a directory whose
// "fonts.dir" lists Windows fonts under Windows XLFD names, each with a kind letter in
// place of a file name. Fonts open through the GDI renderer; listings are libXfont's.

#include <string_view>

#include "winfonts/xfont_files.h"

/// The kinds of a fonts.dir entry, from the first letter of its token; V and T are scalable.
enum WindowsFontKind : int {
    RasterFontKind = 10,
    VectorFontKind = 11,
    TrueTypeFontKind = 12,
    PrinterFontKind = 13,
    ListedOnlyFontKind = 14,
};

/// Registers the element's path type; the type's index.
int RegisterWindowsPathType();

bool IsWindowsPathName(const char* name);

/// Reads the directory's fonts.dir and alias file into a directory record.
int ReadWindowsFontDir(const char* directory, FontDirectoryPtr* result);
