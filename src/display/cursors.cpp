#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/heap.h"
#include "base/settings.h"
#include "core/cursor.h"
#include "core/screen.h"
#include "display/cursors.h"
#include "display/display_peers.h"
#include "display/input_devices.h"

HCURSOR currentCursorHandle = nullptr;

namespace {

/// A heap block that is freed when it goes out of scope.
struct HeapBlock {
    std::uint8_t* bytes;
    ~HeapBlock() { FreeMemory(bytes); }
};

struct BitmapOwner {
    HBITMAP bitmap;
    ~BitmapOwner() {
        if (bitmap) DeleteObject(bitmap);
    }
};

struct MemoryDc {
    HDC dc;
    ~MemoryDc() {
        if (dc) DeleteDC(dc);
    }
};

struct Selection {
    HDC dc;
    HGDIOBJ previous;
    Selection(HDC d, HGDIOBJ object) : dc(d), previous(SelectObject(d, object)) {}
    ~Selection() { SelectObject(dc, previous); }
};

int WordRowBytes(int width) {
    return (width + 15) / 16 * 2;
}

HCURSOR HandleOf(const CursorRecord& cursor, const ScreenRecord& screen) {
    return static_cast<HCURSOR>(cursor.deviceData[static_cast<std::size_t>(screen.index)]);
}

void SetHandle(CursorRecord& cursor, const ScreenRecord& screen, HCURSOR handle) {
    cursor.deviceData[static_cast<std::size_t>(screen.index)] = handle;
}

bool Bit(const std::uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void PutBit(std::uint8_t* row, int x, bool on) {
    const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = static_cast<std::uint8_t>(on ? row[x >> 3] | mask : row[x >> 3] & ~mask);
}

/// Fits a w x h plane into the cx x cy plane with GDI: shrunk when larger, at the top
/// left when smaller with `fill` around it.
bool FitPlane(std::uint8_t* plane, int width, int height, int cx, int cy, DWORD fill) {
    BitmapOwner image{CreateBitmap(width, height, 1, 1, nullptr)};
    BitmapOwner fitted{CreateBitmap(cx, cy, 1, 1, nullptr)};
    MemoryDc source{CreateCompatibleDC(nullptr)};
    MemoryDc target{CreateCompatibleDC(nullptr)};
    if (!image.bitmap || !fitted.bitmap || !source.dc || !target.dc) return false;
    SetBitmapBits(image.bitmap, static_cast<DWORD>(height * WordRowBytes(width)), plane);
    {
        const Selection fromImage(source.dc, image.bitmap);
        const Selection intoFitted(target.dc, fitted.bitmap);
        PatBlt(target.dc, 0, 0, cx, cy, fill);
        StretchBlt(target.dc, 0, 0, std::min(cx, width), std::min(cy, height), source.dc, 0, 0,
                   width, height, SRCCOPY);
    }
    GetBitmapBits(fitted.bitmap, static_cast<LONG>(cy * WordRowBytes(cx)), plane);
    return true;
}

bool FocusIsOnServer() {
    HWND focus = GetFocus();
    return focus && (focus == mainWindow || IsFrameWindow(focus));
}

}  // namespace

bool GdiInitCursor(ScreenRecord& screen, const PointerScreenProcedures& pointerScreen) {
    const SpriteProcedures sprite{GdiRealizeCursor, GdiUnrealizeCursor, GdiSetCursor,
                                  GdiMoveCursor};
    return InitPointerLayer(screen, sprite, pointerScreen, true);
}

bool GdiRealizeCursor(ScreenRecord& screen, CursorRecord* cursor) {
    const CursorBitsRecord& bits = *cursor->bits;
    const int width = bits.width;
    const int height = bits.height;
    const int cx = GetSystemMetrics(SM_CXCURSOR);
    const int cy = GetSystemMetrics(SM_CYCURSOR);
    const std::int64_t planeBytes =
        std::int64_t{std::max(height, cy)} * WordRowBytes(std::max(width, cx));
    HeapBlock andPlane{static_cast<std::uint8_t*>(AllocateMemory(planeBytes))};
    if (!andPlane.bytes) return false;
    std::memset(andPlane.bytes, 0xFF, static_cast<std::size_t>(planeBytes));
    HeapBlock xorPlane{static_cast<std::uint8_t*>(AllocateMemory(planeBytes))};
    if (!xorPlane.bytes) return false;

    const int inputRow = (width + 31) / 32 * 4;
    const int outputRow = WordRowBytes(width);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* source = bits.source + y * inputRow;
        const std::uint8_t* mask = bits.mask + y * inputRow;
        std::uint8_t* andRow = andPlane.bytes + y * outputRow;
        std::uint8_t* xorRow = xorPlane.bytes + y * outputRow;
        for (int x = 0; x < width; ++x) {
            // Shown pixels: source 1 black, source 0 white; masked-out ones are clear.
            const bool shown = Bit(mask, x);
            PutBit(andRow, x, !shown);
            PutBit(xorRow, x, shown && !Bit(source, x));
        }
    }
    if (width > 0 && height > 0) {
        if (!FitPlane(andPlane.bytes, width, height, cx, cy, WHITENESS) ||
            !FitPlane(xorPlane.bytes, width, height, cx, cy, BLACKNESS)) {
            return false;
        }
    }
    const int hotX = cx < width ? bits.hotX * cx / width : bits.hotX;
    const int hotY = cy < height ? bits.hotY * cy / height : bits.hotY;
    SetHandle(*cursor, screen,
              CreateCursor(displayInstance, hotX, hotY, cx, cy, andPlane.bytes, xorPlane.bytes));
    return true;
}

bool GdiUnrealizeCursor(ScreenRecord& screen, CursorRecord* cursor) {
    const HCURSOR handle = HandleOf(*cursor, screen);
    if (!handle) return true;
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    if (GetCursor() == handle) SetCursor(arrow);
    // The server's windows must not be given a cursor that no longer exists.
    if (currentCursorHandle == handle) currentCursorHandle = arrow;
    DestroyCursor(handle);
    SetHandle(*cursor, screen, nullptr);
    return true;
}

void GdiSetCursor(ScreenRecord& screen, CursorRecord* cursor, int x, int y) {
    if (cursor) currentCursorHandle = HandleOf(*cursor, screen);
    GdiMoveCursor(screen, x, y);
}

void GdiMoveCursor(ScreenRecord&, int x, int y) {
    if (hostInputInProgress || !FocusIsOnServer()) return;
    POINT point{x, y};
    if (!(cfgDesktop && cfgLocalWindowManager)) {
        if (cfgShowScrollBar) {
            point.x -= 10 * scrollUnitsX;
            point.y -= 10 * scrollUnitsY;
        }
        ClientToScreen(drawingWindow, &point);
    }
    SetCursorPos(point.x, point.y);
}
