/*
 * Supplies the window, draw origins and bitmap records that the display tests draw through, in
 * place of the shell. Constructing a DisplayTestWindow registers a class, makes the main window
 * and starts the GDI resources on it; the destructor releases the resources and then the window.
 * Painting leaves its rectangle in a shared variable, which TakeLastPaintRect reads and clears.
 */
#include "base/heap.h"
#include "base/settings.h"
#include "core/drawable.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/memory_dc.h"
#include "display/pixmap_bitmap.h"
#include "display_test_host.h"

bool dispatchRoundFlag = false;

namespace {

constexpr int ScrollUnit = 10;

RECT lastPaint{};

LRESULT CALLBACK TestWindowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
        // BeginPaint also validates the window; returning without it would make Windows send
        // WM_PAINT again and again.
        PAINTSTRUCT paint{};
        BeginPaint(window, &paint);
        lastPaint = paint.rcPaint;
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

}  // namespace

RECT TakeLastPaintRect() {
    const RECT rect = lastPaint;
    lastPaint = RECT{};
    return rect;
}

void SetFrameDrawOrigin(HDC hdc, WindowRecord&) {
    const bool scrolled = cfgShowScrollBar == 1;
    SetSharedDCOrigin(hdc, scrolled ? ScrollUnit * scrollUnitsX : 0,
                      scrolled ? ScrollUnit * scrollUnitsY : 0);
}
void SetWindowDrawOrigin(HDC hdc, PixmapRecord&) {
    SetSharedDCOrigin(hdc, 0, 0);
}

PixmapBitmapRecord* MakeTestBitmap(int width, int height, int bitsPerPixel) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitsPerPixel);
    header.biCompression = BI_RGB;
    return CreatePixmapBitmap(header, 0);
}

void FreeTestBitmap(PixmapBitmapRecord* record) {
    DestroyPixmapBitmap(record);
}

DisplayTestWindow::DisplayTestWindow(bool localWindowManager) {
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = TestWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "DisplayTestWindow";
    // A second object in the same process registers the name again; that call has no effect, and
    // the class from the first one serves.
    RegisterClassA(&windowClass);
    mainWindow = CreateWindowExA(0, "DisplayTestWindow", "test", WS_POPUP, 0, 0, 256, 256, nullptr,
                                 nullptr, windowClass.hInstance, nullptr);
    drawingWindow = mainWindow;
    InitGdiResources(localWindowManager);
}

DisplayTestWindow::~DisplayTestWindow() {
    // The GDI resources were set up while the window existed, so they go before it does.
    ReleaseGdiResources();
    DestroyWindow(mainWindow);
    mainWindow = drawingWindow = nullptr;
}
