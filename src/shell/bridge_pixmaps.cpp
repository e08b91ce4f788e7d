// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <array>
#include <cstring>

#include "base/dib_layout.h"
#include "core/client.h"
#include "core/drawable.h"
#include "core/drawing.h"
#include "core/resources.h"
#include "display/draw_support.h"
#include "shell/inproc_client.h"
#include "shell/screen_dc.h"
#include "shell/selection_bridge.h"

#include <X11/Xproto.h>

namespace {

PixmapRecord* PixmapById(std::uint32_t id) {
    return PixmapOf(static_cast<DrawableHeader*>(LookupResourceByType(id, PixmapResourceType)));
}

/// The display's depth as a pixmap is asked for: BITSPIXEL x PLANES.
int DisplayDepth(HWND window) {
    const ScreenWindowDc dc(window);
    if (!dc.get()) return 24;
    return GetDeviceCaps(dc.get(), BITSPIXEL) * GetDeviceCaps(dc.get(), PLANES);
}

/// Frees the pixmap again unless the drawing into it succeeded.
std::uint32_t KeepIfDrawn(std::uint32_t pixmap, bool drawn) {
    if (drawn) return pixmap;
    SendFreePixmap(pixmap);
    return 0;
}

std::uint32_t BitmapToPixmap(HWND window, HBITMAP bitmap) {
    BITMAP shape{};
    if (!GetObjectA(bitmap, sizeof shape, &shape)) return 0;
    const std::uint32_t id =
        CreatePixmapDirect(DisplayDepth(window), shape.bmWidth, shape.bmHeight);
    if (!id) return 0;
    const BitmapSourceDC target(PixmapById(id));
    const ScreenWindowDc windowDc(window);
    const ScreenMemoryDc source(windowDc.get());
    if (!target || !source.get()) return KeepIfDrawn(id, false);
    HGDIOBJ previous = SelectObject(source.get(), bitmap);
    const bool drawn = previous && BitBlt(target.get(), 0, 0, shape.bmWidth, shape.bmHeight,
                                          source.get(), 0, 0, SRCCOPY);
    if (previous) SelectObject(source.get(), previous);
    return KeepIfDrawn(id, drawn);
}

/// A DIB block of another program's: its layout is checked before anything is drawn.
std::uint32_t DibToPixmap(HWND window, HANDLE dib) {
    const auto* block = static_cast<const std::uint8_t*>(GlobalLock(dib));
    if (!block) return 0;
    std::uint32_t id = 0;
    if (const auto layout = ReadDibLayout({block, GlobalSize(dib)})) {
        id = CreatePixmapDirect(DisplayDepth(window), layout->width, layout->height);
        if (id) {
            const BitmapSourceDC target(PixmapById(id));
            // StretchDIBits reads the rows in either order and with the masks of the header.
            const bool drawn =
                target && StretchDIBits(target.get(), 0, 0, layout->width, layout->height, 0, 0,
                                        layout->width, layout->height, block + layout->bitsOffset,
                                        reinterpret_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS,
                                        SRCCOPY) > 0;
            id = KeepIfDrawn(id, drawn);
        }
    }
    GlobalUnlock(dib);
    return id;
}

}  // namespace

std::uint32_t CreatePixmapDirect(int depth, int width, int height) {
    if (!privateClient || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
    xCreatePixmapReq request{};
    request.reqType = X_CreatePixmap;
    request.depth = static_cast<CARD8>(depth > 8 ? 24 : depth);
    request.length = sizeof(xCreatePixmapReq) / 4;
    request.pid = NewWmResourceId();
    request.drawable = bridgeRootWindow;
    request.width = static_cast<CARD16>(width);
    request.height = static_cast<CARD16>(height);
    std::array<std::uint8_t, sizeof request> bytes{};
    std::memcpy(bytes.data(), &request, sizeof request);

    // The handler reads the private client's current request: this one, for the call.
    ClientRecord& client = *privateClient;
    std::uint8_t* const buffer = client.requestBuffer;
    const std::uint32_t length = client.requestLength;
    const std::uint32_t errorValue = client.errorValue;
    client.requestBuffer = bytes.data();
    client.requestLength = request.length;
    const XError error = HandleCreatePixmap(client);
    client.requestBuffer = buffer;
    client.requestLength = length;
    client.errorValue = errorValue;
    return error == XError::NoError ? request.pid : 0;
}

HBITMAP PixmapToBitmap(HWND window, std::uint32_t id) {
    PixmapRecord* pixmap = PixmapById(id);
    if (!pixmap) return nullptr;
    const BitmapSourceDC source(pixmap);
    const ScreenWindowDc windowDc(window);
    const ScreenMemoryDc target(windowDc.get());
    if (!source || !target.get()) return nullptr;
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc.get(), pixmap->width, pixmap->height);
    if (!bitmap) return nullptr;
    HGDIOBJ previous = SelectObject(target.get(), bitmap);
    const bool copied = previous && BitBlt(target.get(), 0, 0, pixmap->width, pixmap->height,
                                           source.get(), 0, 0, SRCCOPY);
    if (previous) SelectObject(target.get(), previous);
    if (!copied) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

std::uint32_t ClipboardBitmapToPixmap(HWND window) {
    if (auto* bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
        if (const std::uint32_t id = BitmapToPixmap(window, bitmap)) return id;
    }
    if (HANDLE dib = GetClipboardData(CF_DIB)) return DibToPixmap(window, dib);
    return 0;
}
