#pragma once
// The head that every window and pixmap starts with, and the pixmap record.
//
// Drawable resources (windows and pixmaps) are stored in the resource database as
// `DrawableHeader*` values, so that a lookup by the drawable class answers a header
// whatever the drawable is; `WindowOf` and `PixmapOf` turn a header back into its record.

#include <cstdint>

#include "core/resources.h"

struct ScreenRecord;

enum class DrawableKind : std::uint8_t {
    Window = 0,
    Pixmap = 1,
    InputOnlyWindow = 2,  // cannot be drawn on
};

/// The protocol's window classes (CopyFromParent, InputOutput, InputOnly).
enum class WindowClass : std::uint8_t {
    FromParent = 0,
    InOut = 1,
    InOnly = 2,
};

struct DrawableHeader {
    DrawableKind kind = DrawableKind::Window;
    std::uint8_t windowClass = 0;  // a WindowClass for windows; 0 for pixmaps
    std::uint8_t depth = 0;
    std::uint8_t bitsPerPixel = 0;
    ResourceId id = 0;
    /// For a window the screen position of the inside's top-left corner; 0 for pixmaps.
    std::int16_t x = 0;
    std::int16_t y = 0;
    /// The inside size.
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    ScreenRecord* screen = nullptr;
    /// Changes whenever the geometry or clip changes, so that GCs are validated again.
    std::uint32_t serialNumber = 0;

    bool IsWindow() const { return kind != DrawableKind::Pixmap; }
};

/// A pixmap: the head, a reference count (tiles, stipples, clip masks and cursors raise
/// it; the screen's FreePixmap lowers it and frees at 0), and the display layer's data.
struct PixmapRecord : DrawableHeader {
    std::int32_t referenceCount = 0;
    std::uint32_t stride = 0;    // bytes per row, owned by the display layer
    void* deviceData = nullptr;  // owned by the display layer
};

/// Serial numbers of drawables, GCs and clips: never 0, and 1 again after 2^28.
extern std::uint32_t globalSerialNumber;
constexpr std::uint32_t MaxSerialNumber = 0x10000000;
std::uint32_t NextSerialNumber();

struct WindowRecord;
WindowRecord* WindowOf(DrawableHeader* drawable);  // none for a pixmap
PixmapRecord* PixmapOf(DrawableHeader* drawable);  // none for a window
