#pragma once
// libXfont's headers for C++ code. They are C headers, and one of their record fields is
// named after a C++ keyword, so it is renamed while they are read. Their font record's tag
// becomes the core's `FontRecord`, so that the screen's font slots take libXfont's fonts
// as they are; a C tag is no part of the library's binary interface.

#include <cstdarg>
#include <cstdint>

#define private fpe_private
#define _Font FontRecord
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef _Font
#undef private
