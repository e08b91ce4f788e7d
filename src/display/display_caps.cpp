#include "display/display_caps.h"

namespace {

int RealGetDeviceCaps(HDC hdc, int index) {
    return GetDeviceCaps(hdc, index);
}

UINT RealGetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) {
    return GetSystemPaletteEntries(hdc, start, count, entries);
}

/// DWMWA_CLOAKED: non-zero while the desktop hides a window that Windows calls visible.
constexpr DWORD CloakedAttribute = 14;

using DwmGetWindowAttributeProcedure = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);

/// Looked up once: older Windows have no desktop window manager, and nothing is cloaked.
DwmGetWindowAttributeProcedure WindowAttributeQuery() {
    static const DwmGetWindowAttributeProcedure query = [] {
        HMODULE module = LoadLibraryA("dwmapi.dll");
        if (!module) return DwmGetWindowAttributeProcedure{nullptr};
        return reinterpret_cast<DwmGetWindowAttributeProcedure>(
            reinterpret_cast<void*>(GetProcAddress(module, "DwmGetWindowAttribute")));
    }();
    return query;
}

bool RealIsWindowCloaked(HWND window) {
    DWORD cloaked = 0;
    const DwmGetWindowAttributeProcedure query = WindowAttributeQuery();
    return query && SUCCEEDED(query(window, CloakedAttribute, &cloaked, sizeof cloaked)) &&
           cloaked != 0;
}

}  // namespace

DisplayCapsProcedures displayCaps{RealGetDeviceCaps, RealGetSystemPaletteEntries,
                                  RealIsWindowCloaked};
