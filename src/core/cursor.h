#pragma once
// Cursors: a two-colour image with a hot spot that the pointer shows. The image may be
// shared by glyph cursors of one font; each screen is offered every cursor when it is
// made and withdrawn from it when it is freed.

#include <array>
#include <cstdint>
#include <span>

#include "core/resources.h"
#include "core/xerror.h"

struct ClientRecord;
struct FontRecord;  // the font library's font

/// The image: source and mask bitmaps of height rows of ((width + 31) / 32) * 4 bytes,
/// most significant bit first. Source 1 shows the foreground; mask 0 leaves the screen.
struct CursorBitsRecord {
    std::uint8_t* source = nullptr;
    std::uint8_t* mask = nullptr;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
    /// -1 when the record lives in its only cursor's block; else the cursors sharing it.
    std::int32_t referenceCount = 0;
    std::array<void*, 3> deviceData{};
};

struct CursorRecord {
    CursorBitsRecord* bits = nullptr;
    std::uint16_t foreRed = 0;
    std::uint16_t foreGreen = 0;
    std::uint16_t foreBlue = 0;
    std::uint16_t backRed = 0;
    std::uint16_t backGreen = 0;
    std::uint16_t backBlue = 0;
    /// The resource, windows, grabs and the sprite each hold one.
    std::int32_t referenceCount = 0;
    std::array<void*, 3> deviceData{};  // one per screen, for the display layer
    /// The image of a cursor that does not share one: bits then points here, and the
    /// image goes with the cursor's block.
    CursorBitsRecord ownBits;
};

struct CursorSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t hotX = 0;
    std::uint16_t hotY = 0;
};

struct CursorColours {
    std::uint16_t foreRed = 0;
    std::uint16_t foreGreen = 0;
    std::uint16_t foreBlue = 0;
    std::uint16_t backRed = 0;
    std::uint16_t backGreen = 0;
    std::uint16_t backBlue = 0;
};

/// Bytes of one image of that size.
constexpr std::int64_t CursorImageBytes(int width, int height) {
    return std::int64_t{height} * ((width + 31) / 32) * 4;
}

/// Takes both images (heap blocks) and frees them when it fails; none on failure.
CursorRecord* MakeCursor(std::uint8_t* source, std::uint8_t* mask, const CursorSize& size,
                         const CursorColours& colours);
/// A cursor from copies of two bitmaps in the cursor image layout; none when the bitmaps
/// are too short for the size or memory is short.
CursorRecord* MakeBitmapCursor(std::span<const std::uint8_t> source,
                               std::span<const std::uint8_t> mask, int width, int height, int hotX,
                               int hotY);
/// Success, BadFont, BadValue or BadAlloc, with the client's error value set.
XError MakeGlyphCursor(ResourceId sourceFont, unsigned sourceGlyph, ResourceId maskFont,
                       unsigned maskGlyph, const CursorColours& colours, CursorRecord*& cursor,
                       ClientRecord& client);
/// The size and hot spot of a glyph's image; false for a glyph the font lacks.
bool GetGlyphCursorSize(FontRecord& font, unsigned glyph, CursorSize& size);
/// Draws the glyph into a new image of the size, its origin at the hot spot.
XError RenderGlyphBits(FontRecord& font, unsigned glyph, const CursorSize& size,
                       std::uint8_t*& image);
/// Glyph 0 and 1 of the named font, black on white, registered under a server-made id.
CursorRecord* MakeRootCursor(const char* fontName, unsigned glyph);

/// The delete procedure of CursorResourceType and the way every holder lets go.
XError ReleaseCursor(CursorRecord* cursor, ResourceId id);
void ReleaseCursorBits(CursorBitsRecord* bits);
void HoldCursor(CursorRecord* cursor);

/// The generation's root cursor. It holds a reference of its own, so that a client that
/// frees its id cannot take the record from under the server.
extern CursorRecord* rootCursor;
/// Makes the root cursor for this generation; false when it cannot be made.
bool CreateRootCursor(const char* fontName);
/// At the end of a generation: drops the server's own reference.
void ReleaseRootCursor();
/// Gives CursorResourceType its delete procedure; once at start.
void RegisterCursorResourceType();

XError HandleCreateCursor(ClientRecord& client);
XError HandleCreateGlyphCursor(ClientRecord& client);
XError HandleFreeCursor(ClientRecord& client);
XError HandleRecolorCursor(ClientRecord& client);
XError HandleQueryBestSize(ClientRecord& client);
