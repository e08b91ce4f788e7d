#include <algorithm>
#include <cstring>
#include <string_view>

#include "shell/frame_geometry.h"

namespace {

constexpr std::uint32_t AtomAtom = 4;  // the predefined ATOM

}  // namespace

FrameKind FrameKindOf(bool overrideRedirect, bool rootRedirected) {
    return !overrideRedirect && rootRedirected ? FrameKind::Decorated : FrameKind::Undecorated;
}

DWORD FrameStyle(FrameKind kind, bool desktopMode) {
    DWORD style = WS_CLIPSIBLINGS;
    if (kind == FrameKind::Decorated) style |= WS_OVERLAPPEDWINDOW;
    style |= desktopMode ? WS_POPUP : WS_CHILD | WS_VISIBLE;
    return style;
}

StyleExtents ExtentsOfStyle(DWORD style) {
    // Windows' own sums, so that the client area is exactly what the X window needs.
    RECT rect{0, 0, 0, 0};
    AdjustWindowRectEx(&rect, style, FALSE, 0);
    return {-rect.left, -rect.top, rect.right, rect.bottom};
}

FrameBox ClientToFrameRect(DWORD style, FrameBox client) {
    const StyleExtents extents = ExtentsOfStyle(style);
    return {client.x - extents.left, client.y - extents.top, client.width + extents.Horizontal(),
            client.height + extents.Vertical()};
}

FrameBox FrameToClientRect(DWORD style, FrameBox frame) {
    const StyleExtents extents = ExtentsOfStyle(style);
    return {frame.x + extents.left, frame.y + extents.top,
            std::max(0, frame.width - extents.Horizontal()),
            std::max(0, frame.height - extents.Vertical())};
}

FrameBox InitialFrameRect(const InitialFrameInput& in) {
    FrameBox rect{100, 100, 300, 300};
    const StyleExtents extents =
        in.kind == FrameKind::Decorated ? ExtentsOfStyle(in.style) : StyleExtents{};
    const int border = in.kind == FrameKind::Decorated ? 0 : 2 * in.borderWidth;
    if (in.kind == FrameKind::Decorated) {
        if (in.hintFlags & (HintUSPosition | HintPPosition)) {
            rect.x = in.hintX;
            rect.y = in.hintY;
        }
        if (in.hintFlags & (HintUSSize | HintPSize)) {
            rect.width = in.hintWidth + extents.Horizontal();
            rect.height = in.hintHeight + extents.Vertical();
        }
    } else {
        rect = {in.windowX, in.windowY, in.windowWidth + border, in.windowHeight + border};
    }
    if (in.userMask & UserX) rect.x = in.userX;
    if (in.userMask & UserY) rect.y = in.userY;
    if (in.userMask & UserWidth) rect.width = in.userWidth + extents.Horizontal() + border;
    if (in.userMask & UserHeight) rect.height = in.userHeight + extents.Vertical() + border;
    return rect;
}

std::uint32_t InsideSize(std::int64_t outer, int borderWidth) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(outer - 2 * std::int64_t{borderWidth}, 1, 0xFFFF));
}

std::uint32_t FirstCloseProtocol(std::uint32_t type, int format,
                                 std::span<const std::uint8_t> value,
                                 const char* (*atomName)(std::uint32_t atom)) {
    if (type != AtomAtom || format != 32) return 0;
    for (std::size_t at = 0; at + 4 <= value.size(); at += 4) {
        std::uint32_t atom = 0;
        std::memcpy(&atom, value.data() + at, 4);
        const char* name = atomName(atom);
        if (!name) continue;
        if (std::string_view(name) == "WM_DELETE_WINDOW") return ProtocolDeleteWindow;
        if (std::string_view(name) == "WM_SAVE_YOURSELF") return ProtocolSaveYourself;
    }
    return 0;
}

LRESULT GravityValidRects(unsigned gravity, RECT (&rects)[3], const RECT& oldClient) {
    const RECT newClient = rects[0];
    const int newWidth = newClient.right - newClient.left;
    const int newHeight = newClient.bottom - newClient.top;
    const int oldWidth = oldClient.right - oldClient.left;
    const int oldHeight = oldClient.bottom - oldClient.top;
    const int width = std::min(newWidth, oldWidth);
    const int height = std::min(newHeight, oldHeight);
    const int column = static_cast<int>((gravity - 1) % 3);  // 0 west, 1 centre, 2 east
    const int row = static_cast<int>((gravity - 1) / 3);     // 0 north, 1 centre, 2 south
    auto offset = [](int kind, int size, int common) {
        if (kind == 0) return 0;
        if (kind == 2) return size - common;
        const int half = (size - common) / 2;
        return half >= 1 ? half : 0;
    };
    const int destinationX = newClient.left + offset(column, newWidth, width);
    const int destinationY = newClient.top + offset(row, newHeight, height);
    const int sourceX = oldClient.left + offset(column, oldWidth, width);
    const int sourceY = oldClient.top + offset(row, oldHeight, height);
    rects[1] = {destinationX, destinationY, destinationX + width, destinationY + height};
    rects[2] = {sourceX, sourceY, sourceX + width, sourceY + height};
    return WVR_VALIDRECTS;
}
