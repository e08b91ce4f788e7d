#pragma once
// The arithmetic of frame windows: their styles, the extents that Windows itself gives a
// style (so that an X window fills its frame's client area exactly), a frame's first
// rectangle from the hints and early configure requests, the X sizes that a frame's client
// area stands for, and the protocols that a WM_PROTOCOLS property lists.

#include <cstdint>
#include <span>

#include <X11/Xwindows.h>

/// Which frame a top-level window gets.
enum class FrameKind : int {
    Decorated = 0,    // captioned and sizable
    Undecorated = 1,  // borderless, the window's own outer box
};

/// Not override-redirect, and the root's SubstructureRedirect is selected.
FrameKind FrameKindOf(bool overrideRedirect, bool rootRedirected);
DWORD FrameStyle(FrameKind kind, bool desktopMode);

/// How far a style's frame reaches beyond its client area on each side.
struct StyleExtents {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
};
StyleExtents ExtentsOfStyle(DWORD style);

/// A rectangle as a position and a size.
struct FrameBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
FrameBox ClientToFrameRect(DWORD style, FrameBox client);
FrameBox FrameToClientRect(DWORD style, FrameBox frame);

/// WM_NORMAL_HINTS flags that place and size a frame.
constexpr std::uint32_t HintUSPosition = 1;
constexpr std::uint32_t HintUSSize = 2;
constexpr std::uint32_t HintPPosition = 4;
constexpr std::uint32_t HintPSize = 8;

/// userMask bits of early configure requests.
constexpr std::uint32_t UserX = 1;
constexpr std::uint32_t UserY = 2;
constexpr std::uint32_t UserWidth = 4;
constexpr std::uint32_t UserHeight = 8;

/// What a frame's first rectangle is made from. Positions are the protocol's (the border's
/// outer corner), sizes the window's inside.
struct InitialFrameInput {
    FrameKind kind = FrameKind::Decorated;
    DWORD style = 0;
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    int borderWidth = 0;
    std::uint32_t hintFlags = 0;
    int hintX = 0;
    int hintY = 0;
    int hintWidth = 0;
    int hintHeight = 0;
    std::uint32_t userMask = 0;
    int userX = 0;
    int userY = 0;
    int userWidth = 0;
    int userHeight = 0;
};
FrameBox InitialFrameRect(const InitialFrameInput& input);

/// The inside size of an X window whose outer size is `outer`: at least 1 and at most the
/// protocol's 16 bits, whatever the border.
std::uint32_t InsideSize(std::int64_t outer, int borderWidth);

/// WM_PROTOCOLS bits.
constexpr std::uint32_t ProtocolDeleteWindow = 1;
constexpr std::uint32_t ProtocolSaveYourself = 4;
constexpr std::uint32_t ProtocolTakeFocus = 8;

/// The first of WM_DELETE_WINDOW and WM_SAVE_YOURSELF that a WM_PROTOCOLS value lists, 0 for
/// neither. Only a value of type ATOM and format 32 lists atoms; `atomName` names each.
std::uint32_t FirstCloseProtocol(std::uint32_t type, int format,
                                 std::span<const std::uint8_t> value,
                                 const char* (*atomName)(std::uint32_t atom));

/// The bit-gravity answer to WM_NCCALCSIZE: the destination rectangle into `rects[1]`, the
/// source into `rects[2]`, from the new client rectangle `rects[0]` and the old one.
LRESULT GravityValidRects(unsigned gravity, RECT (&rects)[3], const RECT& oldClient);
