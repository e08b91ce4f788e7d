#pragma once
// libXfont's headers for C++ code. They are C headers, and one of their record fields is
// named after a C++ keyword, so it is renamed while they are read.

#include <cstdarg>
#include <cstdint>

#define private fpe_private
extern "C" {
#include <X11/fonts/fontstruct.h>
#include <X11/fonts/libxfont2.h>
}
#undef private
