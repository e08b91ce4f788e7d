#pragma once
// The GC's text procedures. Strings are drawn with GDI through a Windows font's handle
// where the GC allows it (copy or noop, solid fill, every plane, wholly inside the clip),
// and otherwise from the glyph bitmaps, each run of ink a span through the GC's
// FillSpanList, so that every function, fill style and plane mask applies.

#include <cstdint>
#include <span>

struct DrawableHeader;
struct GcRecord;
struct _CharInfo;

/// The request slots: look the glyphs up and hand them to the GC's DrawGlyphs or
/// DrawImageGlyphs. PolyText answers x after the text.
int GdiPolyText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                 const std::uint8_t* characters);
int GdiPolyText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                  const std::uint8_t* characters);
void GdiImageText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                   const std::uint8_t* characters);
void GdiImageText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                    const std::uint8_t* characters);

/// The glyph slots. `characters` are the glyphs' characters in `encoding` (0 and 1 one byte
/// each, 2 and 3 two), or none when they no longer match the glyphs one for one.
void GdiDrawGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                   _CharInfo** glyphs, void* glyphBase, const std::uint8_t* characters,
                   int encoding);
void GdiDrawImageGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                        _CharInfo** glyphs, void* glyphBase, const std::uint8_t* characters,
                        int encoding);
/// The image-glyph slot of fonts whose characters all share one cell: whole cells are
/// drawn at once, and only cells that the clip cuts go through GdiDrawImageGlyphs.
void GdiDrawImageGlyphsTerminal(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                                unsigned glyphCount, _CharInfo** glyphs, void* glyphBase,
                                const std::uint8_t* characters, int encoding);

/// Fills the set bits of a one-bit image (most significant bit first, rows of `rowBytes`)
/// at the drawable-absolute (x, y) as spans through the GC's FillSpanList, 128 at a time.
void DrawGlyphSpans(GcRecord& gc, std::span<const std::uint8_t> bits, std::size_t rowBytes,
                    DrawableHeader& drawable, int width, int height, int x, int y);
