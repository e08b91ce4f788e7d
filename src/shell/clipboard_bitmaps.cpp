// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "display/gdi_resources.h"
#include "display/palette_select.h"
#include "oslayer/wait_loop.h"
#include "shell/clipboard_commands.h"
#include "shell/screen_dc.h"

#include <windowsx.h>

namespace {

constexpr std::int64_t kDibHeaderSize = sizeof(BITMAPINFOHEADER);

/// The mouse held by the window during an area capture, the camera cursor shown and the
/// cursor kept inside the window's client area; all given back when it goes.
class AreaCapture {
public:
    explicit AreaCapture(HWND window) : window_(window) {
        SetCapture(window);
        // A shared cursor of the program's resources, not to be destroyed; a program built
        // without it shows the cross from the start rather than no cursor.
        HCURSOR camera = LoadCursorA(GetModuleHandleA(nullptr), "CAMERA");
        previous_ = SetCursor(camera ? camera : LoadCursorA(nullptr, IDC_CROSS));
        GetClipCursor(&savedClip_);
        RECT client{};
        GetClientRect(window, &client);
        POINT corners[] = {{client.left, client.top}, {client.right, client.bottom}};
        MapWindowPoints(window, nullptr, corners, 2);
        const RECT clip{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
        ClipCursor(&clip);
    }
    ~AreaCapture() {
        ClipCursor(&savedClip_);
        ReleaseCapture();
        SetCursor(previous_);
    }
    AreaCapture(const AreaCapture&) = delete;
    AreaCapture& operator=(const AreaCapture&) = delete;

    void ShowCross() const { SetCursor(LoadCursorA(nullptr, IDC_CROSS)); }
    POINT CursorInWindow() const {
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(window_, &at);
        return at;
    }

private:
    HWND window_;
    HCURSOR previous_ = nullptr;
    RECT savedClip_{};
};

}  // namespace

HGLOBAL BitmapToDib(HWND window, HBITMAP bitmap) {
    const ScreenWindowDc windowDc(window);
    const ScreenMemoryDc memoryDc(windowDc.get());
    BITMAP shape{};
    if (!memoryDc.get() || !GetObjectA(bitmap, sizeof shape, &shape)) return nullptr;
    const int bits = shape.bmPlanes * shape.bmBitsPixel;
    const std::int64_t colours = bits <= 8 ? std::int64_t{1} << bits : 0;
    const std::int64_t rowBytes = (std::int64_t{bits} * shape.bmWidth + 31) / 32 * 4;
    const std::int64_t size = kDibHeaderSize + colours * 4 + rowBytes * shape.bmHeight;
    HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, static_cast<SIZE_T>(size));
    auto* info = block ? static_cast<BITMAPINFO*>(GlobalLock(block)) : nullptr;
    if (!info) {
        if (block) GlobalFree(block);
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::BitmapCopyMemory));
        return nullptr;
    }
    const auto setHeader = [&] {
        info->bmiHeader = {};
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = shape.bmWidth;
        info->bmiHeader.biHeight = shape.bmHeight;  // bottom-up
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(bits);
        info->bmiHeader.biCompression = BI_RGB;
    };
    setHeader();
    GetDIBits(memoryDc.get(), bitmap, 0, 1, nullptr, info, DIB_RGB_COLORS);
    // The sizing call may answer bit fields for 16 and 32 bits, whose masks the block has
    // no room for: the rows are asked for as plain RGB again.
    if (bits > 8) setHeader();
    auto* rows = reinterpret_cast<std::uint8_t*>(info) + kDibHeaderSize + colours * 4;
    const int copied = GetDIBits(memoryDc.get(), bitmap, 0, static_cast<UINT>(shape.bmHeight), rows,
                                 info, DIB_RGB_COLORS);
    GlobalUnlock(block);
    if (copied != shape.bmHeight) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

void CopyRectToClipboardBitmap(HWND window, const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    HBITMAP bitmap = nullptr;
    {
        const ScreenWindowDc windowDc(window);
        const ScreenMemoryDc memoryDc(windowDc.get());
        if (!memoryDc.get()) return;
        bitmap = CreateCompatibleBitmap(windowDc.get(), width, height);
        if (!bitmap) return;
        HGDIOBJ previous = SelectObject(memoryDc.get(), bitmap);
        BitBlt(memoryDc.get(), 0, 0, width, height, windowDc.get(), area.left, area.top, SRCCOPY);
        SelectObject(memoryDc.get(), previous);
    }
    SetClipboardContents(window, bitmap, ClipboardKind::Bitmap);
}

void CaptureWindowToClipboard(HWND window) {
    // In Desktop mode without the local window manager the screen is the main window.
    if (cfgDesktop && !cfgLocalWindowManager) window = mainWindow;
    RECT area{};
    if (!window || !GetClientRect(window, &area)) return;
    CopyRectToClipboardBitmap(window, area);
}

void DrawRubberBand(HWND window, const RECT& band) {
    HDC dc = GetCachedDC(window);
    if (!dc) return;
    POINT origin{};
    SetWindowOrgEx(dc, 0, 0, &origin);
    const int mode = SetROP2(dc, R2_XORPEN);
    if (HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 255, 255))) {
        HGDIOBJ previous = SelectObject(dc, pen);
        const POINT corners[] = {{band.left, band.top},
                                 {band.right, band.top},
                                 {band.right, band.bottom},
                                 {band.left, band.bottom},
                                 {band.left, band.top}};
        Polyline(dc, corners, 5);
        SelectObject(dc, previous);
        DeleteObject(pen);
    }
    SetROP2(dc, mode);
    SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
    ReleaseCachedDC(window, dc);
}

void CaptureAreaToClipboard(HWND window) {
    if (cfgDesktop && !cfgLocalWindowManager) window = mainWindow;
    if (!window || IsIconic(window)) return;
    RECT band{-1, -1, -1, -1};
    {
        const AreaCapture capture(window);
        // Only messages below WM_USER: the program's own, socket notifications among them,
        // wait until the area is chosen.
        MSG message{};
        bool started = false;
        for (;;) {
            const BOOL got = GetMessageA(&message, nullptr, 0, WM_USER - 1);
            if (got <= 0) {
                // The program is ending: the quit goes back for the wait loop, and
                // nothing is captured.
                if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            if (message.message == WM_LBUTTONDOWN) {
                const POINT at = capture.CursorInWindow();
                band = {at.x, at.y, at.x, at.y};
                capture.ShowCross();
                started = true;
            } else if (message.message == WM_MOUSEMOVE) {
                if (!started) continue;
                DrawRubberBand(window, band);
                band.right = GET_X_LPARAM(message.lParam);
                band.bottom = GET_Y_LPARAM(message.lParam);
                DrawRubberBand(window, band);
            } else if (message.message == WM_LBUTTONUP) {
                if (started) DrawRubberBand(window, band);
                const POINT at = capture.CursorInWindow();
                band.right = at.x;
                band.bottom = at.y;
                if (!started) {
                    band.left = at.x;
                    band.top = at.y;
                }
                break;
            } else {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
    }
    const RECT area{std::min(band.left, band.right), std::min(band.top, band.bottom),
                    std::max(band.left, band.right), std::max(band.top, band.bottom)};
    CopyRectToClipboardBitmap(window, area);
}
