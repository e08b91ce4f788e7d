#pragma once
// The graphics context: the drawing attributes that the drawing requests use, the two
// tables through which the display layer implements a GC (validation and bookkeeping, and
// the drawing operations), the server's scratch GCs and the six GC requests.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/client.h"
#include "core/drawable.h"
#include "core/resources.h"
#include "core/xerror.h"

#include <X11/X.h>
#include <X11/Xproto.h>

struct ClientRecord;
struct FontRecord;
struct GcRecord;
struct Region;
struct ScreenRecord;
struct _CharInfo;  // the font library's glyph metrics

/// What a GC's client clip is, as ChangeClip receives it. The display layer keeps one of
/// the first three; the rectangle kinds name the ordering of a rectangle list it takes over.
enum class ClipKind : std::uint32_t {
    NoClip = 0,
    Pixmap = 1,
    Region = 2,
    Rectangles = 6,  // unsorted
    YSortedRectangles = 10,
    YXSortedRectangles = 14,
    YXBandedRectangles = 18,
};

/// The style word, from the least significant bit up; bits 16-31 stay 0. Every field is
/// of one type, so that both compilers pack them into one word.
struct GcStyle {
    std::uint32_t lineStyle : 2 = LineSolid;
    std::uint32_t capStyle : 2 = CapButt;
    std::uint32_t joinStyle : 2 = JoinMiter;
    std::uint32_t fillStyle : 2 = FillSolid;
    std::uint32_t fillRule : 1 = EvenOddRule;
    std::uint32_t arcMode : 1 = ArcPieSlice;
    std::uint32_t subwindowMode : 1 = ClipByChildren;
    std::uint32_t graphicsExposures : 1 = 1;
    std::uint32_t clientClipKind : 2 = 0;  // the display layer's: None, Pixmap or Region
    std::uint32_t translate : 1 = 0;       // set by InitGc: spans come drawable-relative
    std::uint32_t tileIsPixel : 1 = 1;
};
static_assert(sizeof(GcStyle) == 4);

/// The tile: a pixel while the style's tile-is-pixel bit is set, else a pixmap (or none).
struct GcTile {
    std::uint32_t pixel = 0;
    PixmapRecord* pixmap = nullptr;
};

/// Validation and bookkeeping, filled by the display layer's InitGc.
struct GcProcedures {
    void (*Validate)(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable) = nullptr;
    /// Told after attributes changed.
    void (*Change)(GcRecord& gc, std::uint32_t mask) = nullptr;
    /// Told after a copy.
    void (*Copy)(GcRecord& source, std::uint32_t mask, GcRecord& destination) = nullptr;
    void (*Destroy)(GcRecord& gc) = nullptr;
    /// Takes over the pixmap (a reference), the region or the heap rectangle array.
    void (*ChangeClip)(GcRecord& gc, ClipKind kind, void* value, int count) = nullptr;
    void (*DestroyClip)(GcRecord& gc) = nullptr;
    void (*CopyClip)(GcRecord& destination, GcRecord& source) = nullptr;
    void* privateWord = nullptr;
};

/// The drawing operations. Coordinates and sizes come in the protocol's 16-bit forms.
struct GcDrawingProcedures {
    void (*FillSpanList)(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                         const std::int32_t* widths, bool sorted) = nullptr;
    void (*WriteSpans)(DrawableHeader& drawable, GcRecord& gc, const std::uint8_t* source,
                       const xPoint* points, const std::int32_t* widths, int count,
                       bool sorted) = nullptr;
    void (*PutImage)(DrawableHeader& drawable, GcRecord& gc, int depth, int x, int y, int width,
                     int height, int leftPad, int format, const std::uint8_t* data) = nullptr;
    /// Answers the destination areas whose source was not available, or none.
    Region* (*CopyArea)(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc,
                        int sourceX, int sourceY, int width, int height, int destinationX,
                        int destinationY) = nullptr;
    Region* (*CopyPlane)(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc,
                         int sourceX, int sourceY, int width, int height, int destinationX,
                         int destinationY, std::uint32_t plane) = nullptr;
    void (*PolyPoint)(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                      const xPoint* points) = nullptr;
    void (*PolyLine)(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                     const xPoint* points) = nullptr;
    void (*PolySegment)(DrawableHeader& drawable, GcRecord& gc, int count,
                        const xSegment* segments) = nullptr;
    void (*PolyRectangle)(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xRectangle* rectangles) = nullptr;
    void (*PolyArc)(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) = nullptr;
    void (*FillPoly)(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                     const xPoint* points) = nullptr;
    void (*PolyFillRectangle)(DrawableHeader& drawable, GcRecord& gc, int count,
                              const xRectangle* rectangles) = nullptr;
    void (*PolyFillArc)(DrawableHeader& drawable, GcRecord& gc, int count,
                        const xArc* arcs) = nullptr;
    /// Answer the x after the last character.
    int (*PolyText8)(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                     const std::uint8_t* characters) = nullptr;
    /// The 16-bit forms take two bytes a character, first byte first.
    int (*PolyText16)(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                      const std::uint8_t* characters) = nullptr;
    void (*ImageText8)(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                       const std::uint8_t* characters) = nullptr;
    void (*ImageText16)(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                        const std::uint8_t* characters) = nullptr;
    /// The glyph arguments, then the characters and their encoding (0-3), by which the
    /// display layer may draw with a Windows font instead.
    void (*DrawImageGlyphs)(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                            unsigned glyphCount, _CharInfo** glyphs, void* glyphBase,
                            const std::uint8_t* characters, int encoding) = nullptr;
    void (*DrawGlyphs)(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                       _CharInfo** glyphs, void* glyphBase, const std::uint8_t* characters,
                       int encoding) = nullptr;
    void (*FillThroughBitmap)(GcRecord& gc, PixmapRecord& bitmap, DrawableHeader& drawable,
                              int width, int height, int x, int y) = nullptr;
    /// Set when the table is one GC's own copy rather than a shared one.
    bool isPrivateCopy = false;
};

// The GC attribute mask: the protocol's value-mask bits, in bit order.
constexpr std::uint32_t GcFunctionBit = 0x000001;
constexpr std::uint32_t GcPlaneMaskBit = 0x000002;
constexpr std::uint32_t GcForegroundBit = 0x000004;
constexpr std::uint32_t GcBackgroundBit = 0x000008;
constexpr std::uint32_t GcLineWidthBit = 0x000010;
constexpr std::uint32_t GcLineStyleBit = 0x000020;
constexpr std::uint32_t GcCapStyleBit = 0x000040;
constexpr std::uint32_t GcJoinStyleBit = 0x000080;
constexpr std::uint32_t GcFillStyleBit = 0x000100;
constexpr std::uint32_t GcFillRuleBit = 0x000200;
constexpr std::uint32_t GcTileBit = 0x000400;
constexpr std::uint32_t GcStippleBit = 0x000800;
constexpr std::uint32_t GcTileStippleXOriginBit = 0x001000;
constexpr std::uint32_t GcTileStippleYOriginBit = 0x002000;
constexpr std::uint32_t GcFontBit = 0x004000;
constexpr std::uint32_t GcSubwindowModeBit = 0x008000;
constexpr std::uint32_t GcGraphicsExposuresBit = 0x010000;
constexpr std::uint32_t GcClipXOriginBit = 0x020000;
constexpr std::uint32_t GcClipYOriginBit = 0x040000;
constexpr std::uint32_t GcClipMaskBit = 0x080000;
constexpr std::uint32_t GcDashOffsetBit = 0x100000;
constexpr std::uint32_t GcDashListBit = 0x200000;
constexpr std::uint32_t GcArcModeBit = 0x400000;
/// Every attribute: what a new or reset GC has pending.
constexpr std::uint32_t GcAllAttributes = 0x7FFFFF;
/// Set in a GC's serial number by every change; drawable serial numbers never reach it.
constexpr std::uint32_t GcChangedSerialBit = 0x80000000;

struct GcRecord {
    ScreenRecord* screen = nullptr;
    std::uint8_t depth = 0;
    std::uint8_t function = GXcopy;
    std::uint16_t lineWidth = 0;
    std::uint16_t dashOffset = 0;
    /// Bytes in the dash list, always even. 32 bits wide: an odd list of up to 65535
    /// bytes is kept doubled.
    std::uint32_t dashCount = 2;
    /// The shared `defaultDashList`, or a heap list owned by the GC.
    std::uint8_t* dashList = nullptr;
    GcStyle style;
    std::uint32_t planeMask = 0xFFFFFFFF;
    std::uint32_t foreground = 0;
    std::uint32_t background = 1;
    GcTile tile;
    PixmapRecord* stipple = nullptr;  // depth 1, one reference
    xPoint patternOrigin{0, 0};       // of tile and stipple
    FontRecord* font = nullptr;       // one reference
    xPoint clipOrigin{0, 0};
    xPoint lastWindowOrigin{0, 0};  // the display layer's, for validation
    void* clientClip = nullptr;     // the display layer's clip
    std::uint32_t pendingChanges = GcAllAttributes;
    std::uint32_t serialNumber = GcChangedSerialBit;
    GcProcedures* procs = nullptr;
    GcDrawingProcedures* ops = nullptr;
    /// One slot per GC private index, pointing into the tail of this allocation.
    std::span<void*> privates;

    std::span<const std::uint8_t> Dashes() const { return {dashList, dashCount}; }
};

/// The offending value of the last failed GC attribute or colour-cell operation; the
/// request handlers copy it into the client's error value.
extern std::uint32_t pendingErrorValue;
/// The list 4, 4 that every GC with the default dashes shares; never freed.
extern std::array<std::uint8_t, 2> defaultDashList;

/// A new GC for drawables like `drawable`; none with `status` set (BadAlloc or an
/// attribute error, whose value is in pendingErrorValue).
GcRecord* CreateGcRecord(DrawableHeader& drawable, std::uint32_t mask,
                         std::span<const std::uint32_t> values, XError& status);
/// Applies attribute values in mask order; tile, stipple, font and clip mask are ids. The
/// attributes before a failing one stay applied.
XError ChangeGcValues(GcRecord& gc, std::uint32_t mask, std::span<const std::uint32_t> values);
/// The same for the server's own callers: tile, stipple, font and clip mask are records.
XError ChangeGcAttributes(GcRecord& gc, std::uint32_t mask, std::span<const std::uintptr_t> values);
XError CopyGcValues(GcRecord& source, GcRecord& destination, std::uint32_t mask);
/// The delete procedure of GcResourceType.
void FreeGcRecord(void* gc, ResourceId id);
/// Validates the GC for the drawable and takes the drawable's serial number.
void PrepareGcForDrawable(DrawableHeader& drawable, GcRecord& gc);

XError SetGcDashes(GcRecord& gc, unsigned offset, std::span<const std::uint8_t> dashes);
/// The rectangle clip kind of the list in the given ordering; none when it breaks it.
std::optional<ClipKind> CheckRectOrder(std::span<const xRectangle> rectangles, int ordering);
XError SetGcClipRectangles(GcRecord& gc, int xOrigin, int yOrigin,
                           std::span<const xRectangle> rectangles, int ordering);

/// The scratch GCs of a screen: one of depth 1 and one per allowed depth.
bool CreateScratchGcs(ScreenRecord& screen);
void FreeScratchGcs(ScreenRecord& screen);
/// A reset GC of the depth for the server's own drawing; none when none can be made.
GcRecord* BorrowScratchGc(int depth, ScreenRecord& screen);
void ReleaseScratchGc(GcRecord* gc);

bool MakeDefaultStipple(ScreenRecord& screen);
void FreeDefaultStipple(ScreenRecord& screen);

/// The server's own drawing through a validated GC.
void GcPutImage(GcRecord& gc, DrawableHeader& drawable, int depth, int x, int y, int width,
                int height, int leftPad, int format, std::span<const std::uint8_t> data);
void GcFillConvexPolygon(GcRecord& gc, DrawableHeader& drawable, std::span<const xPoint> points);
/// The GC's own fill and text procedures, for the server's drawing (cursor glyphs); the
/// caller has prepared the GC for the drawable.
void GcPolyFillRectangle(GcRecord& gc, DrawableHeader& drawable,
                         std::span<const xRectangle> rectangles);
void GcPolyText16(GcRecord& gc, DrawableHeader& drawable, int x, int y,
                  std::span<const std::uint8_t> characters);

/// Gives the GC resource type its delete procedure; once at start.
void RegisterGcResourceType();

XError HandleCreateGC(ClientRecord& client);
XError HandleChangeGC(ClientRecord& client);
XError HandleCopyGC(ClientRecord& client);
XError HandleSetDashes(ClientRecord& client);
XError HandleSetClipRectangles(ClientRecord& client);
XError HandleFreeGC(ClientRecord& client);
