#include "display/display_caps.h"

namespace {

int RealGetDeviceCaps(HDC hdc, int index) {
    return GetDeviceCaps(hdc, index);
}

UINT RealGetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) {
    return GetSystemPaletteEntries(hdc, start, count, entries);
}

}  // namespace

DisplayCapsProcedures displayCaps{RealGetDeviceCaps, RealGetSystemPaletteEntries};
