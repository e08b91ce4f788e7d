// Text and glyphs. A string whose font has a Windows handle is drawn with ExtTextOutA when
// GDI can give the protocol's pixels (copy, solid fill, every plane, nothing clipped);
// under the same GC a string of glyph bitmaps goes in one blit of its ink; every other
// string is drawn glyph by glyph from its bitmaps as spans, and image text first fills its
// background through the GC's own rectangle fill.
#include <algorithm>
#include <array>
#include <optional>

#include "core/fonts/xfont.h"
#include "core/gc.h"
#include "display/draw_support.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/host/fonts.h"
#include "display/memory_dc.h"
#include "display/pixel_values.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"
#include "display/text_drawing.h"
#include "portable/screen_init.h"

#include <X11/X.h>

namespace {

/// The scratch buffer slot of text.
constexpr int TextScratchSlot = 2;
/// Characters in one ExtTextOutA call and spans in one FillSpanList call.
constexpr std::size_t TextBatch = 128;
constexpr std::size_t SpanBatch = 128;
/// Draws the glyph where the brush has ink and leaves the cell elsewhere: S ? P : D.
constexpr DWORD BrushWhereSourceSet = 0x00E20746;

/// The Windows font behind a font, or none for fonts of the font library's own readers.
const WindowsFontPrivateRecord* WindowsFontOf(const FontRecord& font) {
    const WindowsFontPrivateRecord* windows = FindWindowsFontPrivate(font);
    return windows && windows->font ? windows : nullptr;
}

/// Where GDI's origin of a character goes for its glyph to land at the X place, the pen
/// plus the left bearing. The GDI renderer's left bearing is GDI's own (a negative A
/// width), so GDI takes the pen; a .fon glyph starts where its cell does, at GDI's origin.
int GdiOriginOffset(const WindowsFontPrivateRecord& font, const xCharInfo& metrics) {
    return font.registeredPath ? metrics.leftSideBearing : 0;
}

/// Whether GDI draws the font's strings in plain ink, as the glyph bitmaps are: a smoothed
/// string would blend colours where the protocol puts the foreground or nothing.
bool DrawsUnsmoothed(HFONT font) {
    LOGFONTA logFont{};
    if (GetObjectA(font, sizeof logFont, &logFont) != sizeof logFont) return false;
    if (logFont.lfQuality == NONANTIALIASED_QUALITY) return true;
    BOOL smoothing = TRUE;
    return SystemParametersInfoA(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) && !smoothing;
}

int InkWidth(const CharInfoRec& glyph) {
    return glyph.metrics.rightSideBearing - glyph.metrics.leftSideBearing;
}
int InkHeight(const CharInfoRec& glyph) {
    return glyph.metrics.ascent + glyph.metrics.descent;
}
bool HasInk(const CharInfoRec& glyph) {
    return InkWidth(glyph) > 0 && InkHeight(glyph) > 0;
}

/// Bytes of a glyph row at the font's own padding, so that no glyph needs repacking.
std::size_t GlyphRowBytes(const FontRecord& font, int width) {
    const int pad = font.glyph > 0 ? font.glyph : 4;
    const std::size_t bits = static_cast<std::size_t>(pad) * 8;
    return (static_cast<std::size_t>(width) + bits - 1) / bits * static_cast<std::size_t>(pad);
}

/// The top of the text cell: GDI places characters by it.
int CellAscent(const FontRecord& font) {
    return std::max<int>(font.info.fontAscent, font.info.ink_maxbounds.ascent);
}

/// A box of 32-bit coordinates.
struct TextBox {
    std::int64_t x1;
    std::int64_t y1;
    std::int64_t x2;
    std::int64_t y2;
};

/// Where the box lies against the clip. A box beyond the 16-bit plane is never wholly
/// inside, since no clip reaches there.
BoxInRegion TestTextBox(const Region& clip, const TextBox& box) {
    const auto limit = [](std::int64_t v) {
        return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
    };
    const Box narrow{limit(box.x1), limit(box.y1), limit(box.x2), limit(box.y2)};
    const BoxInRegion where = TestBoxInRegion(&clip, &narrow);
    const bool fits =
        narrow.x1 == box.x1 && narrow.y1 == box.y1 && narrow.x2 == box.x2 && narrow.y2 == box.y2;
    if (fits || where == BoxOutside) return where;
    return BoxPartlyInside;
}

/// The box of the glyphs' ink drawn from the drawable-absolute origin (x, y); none when
/// no glyph has ink. Every glyph's ink counts, not only the ends of the string: a glyph
/// that reaches past its neighbours must not be drawn unclipped.
std::optional<TextBox> GlyphsBox(std::int64_t x, std::int64_t y,
                                 std::span<CharInfoRec* const> glyphs) {
    std::optional<TextBox> box;
    std::int64_t pen = x;
    for (const CharInfoRec* glyph : glyphs) {
        const xCharInfo& metrics = glyph->metrics;
        if (HasInk(*glyph)) {
            const TextBox ink{pen + metrics.leftSideBearing, y - metrics.ascent,
                              pen + metrics.rightSideBearing, y + metrics.descent};
            if (!box) {
                box = ink;
            } else {
                box = TextBox{std::min(box->x1, ink.x1), std::min(box->y1, ink.y1),
                              std::max(box->x2, ink.x2), std::max(box->y2, ink.y2)};
            }
        }
        pen += metrics.characterWidth;
    }
    return box;
}

/// What the DC's text state was before a string, put back afterwards: a colour left in a
/// DC would recolour the next one-bit blit drawn through it.
class TextStateScope {
public:
    TextStateScope(HDC hdc, HFONT font) : hdc_(hdc) {
        FlushBlitBatch();
        font_ = SelectObject(hdc, font);
        text_ = GetTextColor(hdc);
        background_ = GetBkColor(hdc);
        mode_ = GetBkMode(hdc);
        align_ = GetTextAlign(hdc);
    }
    ~TextStateScope() {
        SetTextAlign(hdc_, align_);
        SetBkMode(hdc_, mode_);
        SetBkColor(hdc_, background_);
        SetTextColor(hdc_, text_);
        SelectObject(hdc_, font_);
    }
    TextStateScope(const TextStateScope&) = delete;
    TextStateScope& operator=(const TextStateScope&) = delete;

private:
    HDC hdc_;
    HGDIOBJ font_;
    COLORREF text_;
    COLORREF background_;
    int mode_;
    UINT align_;
};

void PrepareGc(DrawableHeader& drawable, GcRecord& gc) {
    if (gc.serialNumber != drawable.serialNumber) PrepareGcForDrawable(drawable, gc);
}

/// ExtTextOutA in batches. A glyph without ink is left out of the batch, and the advance of
/// the glyph before it reaches over it, so that each drawn glyph stands at the origin plus
/// the widths before it plus its left bearing.
void DrawGlyphsWithFont(DrawableHeader& drawable, GcRecord& gc,
                        const WindowsFontPrivateRecord& font, int x, int y,
                        std::span<CharInfoRec* const> glyphs, const std::uint8_t* characters) {
    DrawableDC dc(drawable, &gc);
    if (!dc) return;
    TextStateScope state(dc.get(), font.font);
    SetTextColor(dc.get(), GdiPixelToColorRef(gc.foreground, drawable));
    SetTextAlign(dc.get(), TA_LEFT | TA_TOP);
    SetBkMode(dc.get(), TRANSPARENT);
    PrepareGc(drawable, gc);

    const int top = y - CellAscent(*gc.font);
    std::array<char, TextBatch> batch{};
    std::array<INT, TextBatch> advances{};
    std::size_t used = 0;
    std::int64_t batchX = 0;
    std::int64_t lastX = 0;
    const auto flush = [&] {
        if (used == 0) return;
        ExtTextOutA(dc.get(), static_cast<int>(batchX), top, 0, nullptr, batch.data(),
                    static_cast<UINT>(used), advances.data());
        used = 0;
    };
    std::int64_t pen = x;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const xCharInfo& metrics = glyphs[i]->metrics;
        if (HasInk(*glyphs[i])) {
            const std::int64_t at = pen + GdiOriginOffset(font, metrics);
            if (used == TextBatch) flush();
            if (used == 0) {
                batchX = at;
            } else {
                advances[used - 1] = static_cast<INT>(at - lastX);
            }
            batch[used] = static_cast<char>(characters[i]);
            advances[used] = metrics.characterWidth - GdiOriginOffset(font, metrics);
            ++used;
            lastX = at;
        }
        pen += metrics.characterWidth;
    }
    flush();
}

/// The ink of glyphs in one one-bit bitmap, so that a whole string or run of cells reaches the
/// drawable in one blit rather than in a fill for each run of ink.
class GlyphMask {
public:
    GlyphMask(int width, int height)
        : width_(width),
          height_(height),
          mask_(width, height, 1),
          rowBytes_(MonochromeRowBytes(width)) {}

    bool Ready() {
        return mask_ && TryResize(rows_, rowBytes_ * static_cast<std::uint64_t>(height_));
    }

    /// Sets the glyph's ink with its top left at (left, top) of the mask; what falls outside
    /// the mask is left out.
    void Add(const FontRecord& font, const CharInfoRec& glyph, int left, int top) {
        if (!HasInk(glyph) || !glyph.bits) return;
        const int width = InkWidth(glyph);
        const std::size_t glyphRow = GlyphRowBytes(font, width);
        const auto* bits = reinterpret_cast<const std::uint8_t*>(glyph.bits);
        for (int r = 0; r < InkHeight(glyph); ++r) {
            const int row = top + r;
            if (row < 0 || row >= height_) continue;
            std::uint8_t* out =
                rows_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes_);
            const std::uint8_t* in = bits + static_cast<std::size_t>(r) * glyphRow;
            for (int c = 0; c < width; ++c) {
                const int column = left + c;
                if (column < 0 || column >= width_) continue;
                if (in[c >> 3] & (0x80 >> (c & 7))) out[column >> 3] |= 0x80 >> (column & 7);
            }
        }
    }

    /// Hands the ink to the bitmap as its own bits, which GDI copies as they are; a DIB would
    /// be converted colour by colour.
    bool Load() {
        FlushBlitBatch();
        DeselectFromPooledDCs(mask_.get()->bitmap);
        const auto bytes = static_cast<LONG>(rows_.size());
        return SetBitmapBits(mask_.get()->bitmap, static_cast<DWORD>(bytes), rows_.data()) == bytes;
    }

    /// Paints the pixel where the mask has ink, with the mask's top left at (x, y) of the
    /// drawable's DC. In colour without a palette the ink is cleared and then ORed in, two of
    /// GDI's quickest blits; through a palette, whose indices white and black need not be, and
    /// into one-bit bitmaps, which take a one-bit source as it is, the brush goes where the
    /// source is set.
    bool BlitInk(HDC target, int x, int y, std::uint32_t pixel, DrawableHeader& drawable) const {
        BitmapSourceDC maskDC(mask_.get());
        if (!maskDC) return false;
        if (isPaletteDevice || drawable.depth == 1) {
            SolidBrushSelection ink(target, pixel, drawable);
            if (!ink) return false;
            OneBitColours colours(target);
            return BitBlt(target, x, y, width_, height_, maskDC.get(), 0, 0, BrushWhereSourceSet) !=
                   0;
        }
        // One bits reach the DC as the background colour, zero bits as the text colour.
        FlushBlitBatch();
        const COLORREF text = SetTextColor(target, RGB(255, 255, 255));
        const COLORREF background = SetBkColor(target, RGB(0, 0, 0));
        BitBlt(target, x, y, width_, height_, maskDC.get(), 0, 0, SRCAND);
        SetTextColor(target, RGB(0, 0, 0));
        SetBkColor(target, GdiPixelToColorRef(pixel, drawable));
        const bool done = BitBlt(target, x, y, width_, height_, maskDC.get(), 0, 0, SRCPAINT) != 0;
        SetTextColor(target, text);
        SetBkColor(target, background);
        return done;
    }

private:
    /// A monochrome bitmap's own rows: top-down, each padded to 16 bits.
    static std::uint64_t MonochromeRowBytes(int width) {
        return (static_cast<std::uint64_t>(width) + 15) / 16 * 2;
    }

    int width_;
    int height_;
    TemporaryBitmap mask_;
    std::uint64_t rowBytes_;
    HeapVector<std::uint8_t> rows_;  // zeroed when made
};

/// Whether a string goes to the drawable in one blit of its ink: the pixels are the spans'
/// own where the GC paints the foreground as it is and the ink box lies wholly inside the
/// clip.
bool DrawsInOneBlit(const DrawableHeader& drawable, const GcRecord& gc, BoxInRegion where) {
    return gc.function == GXcopy && gc.style.fillStyle == FillSolid && where == BoxInside &&
           IsFullPlaneMask(gc.planeMask, gc.depth) && drawable.depth > 1;
}

/// The glyphs' ink as one mask the size of its box (drawable-absolute, inside the clip),
/// blitted through the foreground. False when nothing was drawn.
bool DrawGlyphsInOneBlit(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                         std::span<CharInfoRec* const> glyphs, const TextBox& box) {
    const auto width = static_cast<int>(box.x2 - box.x1);
    const auto height = static_cast<int>(box.y2 - box.y1);
    DrawableDC dc(drawable, &gc);
    if (!dc) return false;
    GlyphMask mask(width, height);
    if (!mask.Ready()) return false;
    std::int64_t pen = x;
    for (const CharInfoRec* glyph : glyphs) {
        const xCharInfo& metrics = glyph->metrics;
        mask.Add(*gc.font, *glyph, static_cast<int>(pen + metrics.leftSideBearing - box.x1),
                 static_cast<int>(std::int64_t{y} - metrics.ascent - box.y1));
        pen += metrics.characterWidth;
    }
    if (!mask.Load()) return false;
    PrepareGc(drawable, gc);
    return mask.BlitInk(dc.get(), static_cast<int>(box.x1), static_cast<int>(box.y1), gc.foreground,
                        drawable);
}

void DrawGlyphBitmaps(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                      std::span<CharInfoRec* const> glyphs) {
    std::int64_t pen = x;
    for (CharInfoRec* glyph : glyphs) {
        const xCharInfo& metrics = glyph->metrics;
        if (HasInk(*glyph) && glyph->bits) {
            const int width = InkWidth(*glyph);
            const int height = InkHeight(*glyph);
            const std::size_t rowBytes = GlyphRowBytes(*gc.font, width);
            const std::span<const std::uint8_t> bits(
                reinterpret_cast<const std::uint8_t*>(glyph->bits),
                rowBytes * static_cast<std::size_t>(height));
            const std::int64_t left = pen + metrics.leftSideBearing;
            const std::int64_t top = std::int64_t{y} - metrics.ascent;
            if (left >= INT32_MIN && left <= INT32_MAX && top >= INT32_MIN && top <= INT32_MAX) {
                DrawGlyphSpans(gc, bits, rowBytes, drawable, width, height, static_cast<int>(left),
                               static_cast<int>(top));
            }
        }
        pen += metrics.characterWidth;
    }
}

/// The glyph pointers of a string, in the text scratch buffer.
class GlyphLookup {
public:
    GlyphLookup(FontRecord& font, int count, const std::uint8_t* characters, int itemSize) {
        if (count <= 0) return;
        buffer_ = static_cast<CharInfoPtr*>(AllocScratchBuffer(
            static_cast<std::size_t>(count) * sizeof(CharInfoPtr), TextScratchSlot));
        if (!buffer_) return;
        encoding_ = itemSize == 1 ? Linear8Bit : font.info.lastRow ? TwoD16Bit : Linear16Bit;
        unsigned long found = 0;
        // The library's prototype is not const; it only reads the characters.
        font.get_glyphs(&font, static_cast<unsigned long>(count),
                        const_cast<unsigned char*>(characters), encoding_, &found, buffer_);
        found_ = static_cast<std::size_t>(
            std::min<unsigned long>(found, static_cast<unsigned long>(count)));
        // A character without a glyph is dropped: then the string no longer matches the
        // glyphs, and none is handed on.
        characters_ = found_ == static_cast<std::size_t>(count) ? characters : nullptr;
    }
    ~GlyphLookup() {
        if (buffer_) FreeScratchBuffer(buffer_);
    }
    GlyphLookup(const GlyphLookup&) = delete;
    GlyphLookup& operator=(const GlyphLookup&) = delete;

    std::span<CharInfoRec* const> glyphs() const { return {buffer_, found_}; }
    const std::uint8_t* characters() const { return characters_; }
    int encoding() const { return encoding_; }

private:
    CharInfoPtr* buffer_ = nullptr;
    std::size_t found_ = 0;
    const std::uint8_t* characters_ = nullptr;
    FontEncoding encoding_ = Linear8Bit;
};

template <int ItemSize>
int PolyText(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
             const std::uint8_t* characters) {
    if (!gc.font) return x;
    const GlyphLookup lookup(*gc.font, count, characters, ItemSize);
    const auto glyphs = lookup.glyphs();
    if (glyphs.empty()) return x;
    gc.ops->DrawGlyphs(drawable, gc, x, y, static_cast<unsigned>(glyphs.size()),
                       const_cast<CharInfoRec**>(glyphs.data()), nullptr, lookup.characters(),
                       lookup.encoding());
    std::int64_t after = x;
    for (const CharInfoRec* glyph : glyphs) after += glyph->metrics.characterWidth;
    return static_cast<int>(std::clamp<std::int64_t>(after, INT32_MIN, INT32_MAX));
}

template <int ItemSize>
void ImageText(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
               const std::uint8_t* characters) {
    if (!gc.font) return;
    const GlyphLookup lookup(*gc.font, count, characters, ItemSize);
    const auto glyphs = lookup.glyphs();
    if (glyphs.empty()) return;
    gc.ops->DrawImageGlyphs(drawable, gc, x, y, static_cast<unsigned>(glyphs.size()),
                            const_cast<CharInfoRec**>(glyphs.data()), nullptr, lookup.characters(),
                            lookup.encoding());
}

/// A protocol rectangle of the part of a 64-bit one that 16-bit coordinates can hold;
/// none when nothing is left.
std::optional<xRectangle> NarrowRectangle(std::int64_t x, std::int64_t y, std::int64_t width,
                                          std::int64_t height) {
    const std::int64_t x1 = std::max<std::int64_t>(x, INT16_MIN);
    const std::int64_t y1 = std::max<std::int64_t>(y, INT16_MIN);
    const std::int64_t x2 = std::min<std::int64_t>(x + width, x1 + UINT16_MAX);
    const std::int64_t y2 = std::min<std::int64_t>(y + height, y1 + UINT16_MAX);
    if (x1 >= x2 || y1 >= y2 || x1 > INT16_MAX || y1 > INT16_MAX) return std::nullopt;
    return xRectangle{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                      static_cast<std::uint16_t>(x2 - x1), static_cast<std::uint16_t>(y2 - y1)};
}

XError SetImageAttributes(GcRecord& gc, std::uintptr_t function, std::uintptr_t foreground,
                          std::uintptr_t fillStyle) {
    const std::array<std::uintptr_t, 3> values{function, foreground, fillStyle};
    return ChangeGcAttributes(gc, GcFunctionBit | GcForegroundBit | GcFillStyleBit, values);
}

/// The one cell that a terminal string's glyphs share: the same advance, with the ink inside
/// it at the same place. None when the font only claims so: a Windows font's widest character need
/// not be the advance of its characters.
std::optional<int> SharedCell(const FontRecord& font, std::span<CharInfoRec* const> glyphs) {
    const int width = glyphs.front()->metrics.characterWidth;
    if (width <= 0) return std::nullopt;
    for (const CharInfoRec* glyph : glyphs) {
        const xCharInfo& metrics = glyph->metrics;
        if (metrics.characterWidth != width || metrics.leftSideBearing < 0 ||
            metrics.leftSideBearing != glyphs.front()->metrics.leftSideBearing ||
            metrics.rightSideBearing > width || metrics.ascent > font.info.fontAscent ||
            metrics.descent > font.info.fontDescent) {
            return std::nullopt;
        }
    }
    return width;
}

/// Terminal cells at the drawable-relative origin (x, y) of the first: one opaque TextOutA with a
/// Windows font, else one run of cells from the glyph bitmaps. The cells lie wholly inside the
/// clip.
void DrawTerminalCells(DrawableHeader& drawable, GcRecord& gc, int x, int y, int cellWidth,
                       std::span<CharInfoRec* const> glyphs, const std::uint8_t* characters,
                       int encoding);

/// Whole cells of a terminal string inside one clip box; cut cells go through the general
/// image procedure. True when the whole string was drawn that way, which leaves nothing
/// for the other boxes.
bool ClipTerminalImageText(DrawableHeader& drawable, GcRecord& gc, int x, int y, int cellWidth,
                           std::span<CharInfoRec* const> glyphs, const std::uint8_t* characters,
                           int encoding, const TextBox& cells, const TextBox& part) {
    const auto alone = [&](std::size_t i) {
        GdiDrawImageGlyphs(drawable, gc, x + static_cast<int>(i) * cellWidth, y, 1,
                           const_cast<CharInfoRec**>(&glyphs[i]), nullptr,
                           characters ? characters + i : nullptr, encoding);
    };
    if (part.y2 - part.y1 < cells.y2 - cells.y1) {
        GdiDrawImageGlyphs(drawable, gc, x, y, static_cast<unsigned>(glyphs.size()),
                           const_cast<CharInfoRec**>(glyphs.data()), nullptr, characters, encoding);
        return true;
    }
    const auto cellLeft = [&](std::size_t i) {
        return cells.x1 + static_cast<std::int64_t>(i) * cellWidth;
    };
    std::size_t i =
        static_cast<std::size_t>(std::max<std::int64_t>(0, part.x1 - cells.x1) / cellWidth);
    if (i < glyphs.size() && cellLeft(i) < part.x1) {
        alone(i);  // cut by the left edge, and perhaps by the right one too
        ++i;
    }
    std::size_t end = i;
    while (end < glyphs.size() && cellLeft(end) + cellWidth <= part.x2) ++end;
    if (end > i) {
        DrawTerminalCells(drawable, gc, x + static_cast<int>(i) * cellWidth, y, cellWidth,
                          glyphs.subspan(i, end - i), characters ? characters + i : nullptr,
                          encoding);
    }
    if (end < glyphs.size() && cellLeft(end) < part.x2) alone(end);
    return false;
}

/// A run of cells painted straight onto the drawable, which holds them whole inside its
/// clip: the background, then the glyphs' ink in the foreground through one one-bit mask.
/// Three GDI calls for the run, not four a cell.
class TerminalCellPainter {
public:
    TerminalCellPainter(DrawableHeader& drawable, GcRecord& gc, int width, int height)
        : drawable_(drawable), gc_(gc), width_(width), height_(height), mask_(width, height) {}

    bool Ready() { return mask_.Ready(); }

    /// Paints the glyphs, a cell each, with the run's top left at the drawable-absolute
    /// (x, top).
    bool Paint(HDC target, std::span<CharInfoRec* const> glyphs, int cellWidth, int x, int top) {
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const xCharInfo& metrics = glyphs[i]->metrics;
            mask_.Add(*gc_.font, *glyphs[i],
                      static_cast<int>(i) * cellWidth + metrics.leftSideBearing,
                      gc_.font->info.fontAscent - metrics.ascent);
        }
        if (!mask_.Load()) return false;
        {
            SolidBrushSelection background(target, gc_.background, drawable_);
            if (!background) return false;
            PatBlt(target, x, top, width_, height_, PATCOPY);
        }
        return mask_.BlitInk(target, x, top, gc_.foreground, drawable_);
    }

private:
    DrawableHeader& drawable_;
    GcRecord& gc_;
    int width_;
    int height_;
    GlyphMask mask_;
};

void DrawTerminalCells(DrawableHeader& drawable, GcRecord& gc, int x, int y, int cellWidth,
                       std::span<CharInfoRec* const> glyphs, const std::uint8_t* characters,
                       int encoding) {
    if (glyphs.empty()) return;
    FontRecord& font = *gc.font;
    const int originX = drawable.x + x;
    const int originY = drawable.y + y;
    const WindowsFontPrivateRecord* windows = WindowsFontOf(font);
    if (windows && characters && (encoding == Linear8Bit || encoding == TwoD8Bit) &&
        DrawsUnsmoothed(windows->font)) {
        DrawableDC dc(drawable, &gc);
        if (!dc) return;
        TextStateScope state(dc.get(), windows->font);
        SetTextColor(dc.get(), GdiPixelToColorRef(gc.foreground, drawable));
        SetBkColor(dc.get(), GdiPixelToColorRef(gc.background, drawable));
        SetTextAlign(dc.get(), TA_LEFT | TA_TOP);
        SetBkMode(dc.get(), OPAQUE);
        PrepareGc(drawable, gc);
        TextOutA(dc.get(), originX + GdiOriginOffset(*windows, glyphs.front()->metrics),
                 originY - CellAscent(font), reinterpret_cast<const char*>(characters),
                 static_cast<int>(glyphs.size()));
        return;
    }
    const int cellHeight = font.info.fontAscent + font.info.fontDescent;
    const std::int64_t runWidth =
        std::int64_t{cellWidth} * static_cast<std::int64_t>(glyphs.size());
    // The cells lie inside the clip, whose boxes fit 16 bits.
    if (cellHeight <= 0 || runWidth > UINT16_MAX) return;
    DrawableDC dc(drawable, &gc);
    if (!dc) return;
    TerminalCellPainter painter(drawable, gc, static_cast<int>(runWidth), cellHeight);
    if (!painter.Ready()) return;
    painter.Paint(dc.get(), glyphs, cellWidth, originX, originY - font.info.fontAscent);
}

}  // namespace

int GdiPolyText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                 const std::uint8_t* characters) {
    return PolyText<1>(drawable, gc, x, y, count, characters);
}

int GdiPolyText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                  const std::uint8_t* characters) {
    return PolyText<2>(drawable, gc, x, y, count, characters);
}

void GdiImageText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                   const std::uint8_t* characters) {
    ImageText<1>(drawable, gc, x, y, count, characters);
}

void GdiImageText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                    const std::uint8_t* characters) {
    ImageText<2>(drawable, gc, x, y, count, characters);
}

void GdiDrawGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                   CharInfoRec** glyphs, void*, const std::uint8_t* characters, int encoding) {
    if (glyphCount == 0 || !gc.font) return;
    const std::span<CharInfoRec* const> list(glyphs, glyphCount);
    if (gc.style.translate) {
        x += drawable.x;
        y += drawable.y;
    }
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    const std::optional<TextBox> box = GlyphsBox(x, y, list);
    if (!box) return;
    const BoxInRegion where = TestTextBox(*clip, *box);
    if (where == BoxOutside) return;
    const WindowsFontPrivateRecord* font = WindowsFontOf(*gc.font);
    const bool gdi = font && characters && (encoding == Linear8Bit || encoding == TwoD8Bit) &&
                     (gc.function == GXcopy || gc.function == GXnoop) &&
                     gc.style.fillStyle == FillSolid && where == BoxInside &&
                     IsFullPlaneMask(gc.planeMask, gc.depth);
    if (gdi && gc.function == GXnoop) return;
    if (!gdi || !DrawsUnsmoothed(font->font)) {
        if (DrawsInOneBlit(drawable, gc, where) &&
            DrawGlyphsInOneBlit(drawable, gc, x, y, list, *box)) {
            return;
        }
        return DrawGlyphBitmaps(drawable, gc, x, y, list);
    }
    DrawGlyphsWithFont(drawable, gc, *font, x, y, list, characters);
}

void GdiDrawImageGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                        CharInfoRec** glyphs, void* glyphBase, const std::uint8_t* characters,
                        int encoding) {
    if (glyphCount == 0 || !gc.font) return;
    FontRecord& font = *gc.font;
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(&font, glyphs, glyphCount, &extents);
    const std::int64_t width = extents.overallWidth;
    const std::optional<xRectangle> background = NarrowRectangle(
        width < 0 ? std::int64_t{x} + width : x, std::int64_t{y} - font.info.fontAscent,
        width < 0 ? -width : width, std::int64_t{font.info.fontAscent} + font.info.fontDescent);

    const std::uintptr_t function = gc.function;
    const std::uintptr_t foreground = gc.foreground;
    const std::uintptr_t fillStyle = gc.style.fillStyle;
    // Image text ignores the function and the fill style: copy, solid, background first.
    if (SetImageAttributes(gc, GXcopy, gc.background, FillSolid) != XError::NoError) return;
    PrepareGcForDrawable(drawable, gc);
    if (background) gc.ops->PolyFillRectangle(drawable, gc, 1, &*background);
    const std::array<std::uintptr_t, 1> restored{foreground};
    ChangeGcAttributes(gc, GcForegroundBit, restored);
    PrepareGcForDrawable(drawable, gc);
    gc.ops->DrawGlyphs(drawable, gc, x, y, glyphCount, glyphs, glyphBase, characters, encoding);
    SetImageAttributes(gc, function, foreground, fillStyle);
    PrepareGcForDrawable(drawable, gc);
}

void GdiDrawImageGlyphsTerminal(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                                unsigned glyphCount, CharInfoRec** glyphs, void*,
                                const std::uint8_t* characters, int encoding) {
    if (glyphCount == 0 || !gc.font) return;
    const FontRecord& font = *gc.font;
    const std::span<CharInfoRec* const> list(glyphs, glyphCount);
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty()) return;
    const std::optional<int> cellWidth = SharedCell(font, list);
    if (!cellWidth) {
        return GdiDrawImageGlyphs(drawable, gc, x, y, glyphCount, glyphs, nullptr, characters,
                                  encoding);
    }
    // The cells from the origin: the background that image text paints, with each
    // glyph's ink inside its cell.
    const std::int64_t left = std::int64_t{drawable.x} + x;
    const std::int64_t baseline = std::int64_t{drawable.y} + y;
    const TextBox cells{left, baseline - font.info.fontAscent,
                        left + std::int64_t{glyphCount} * *cellWidth,
                        baseline + font.info.fontDescent};
    switch (TestTextBox(*clip, cells)) {
    case BoxOutside:
        return;
    case BoxInside:
        return DrawTerminalCells(drawable, gc, x, y, *cellWidth, list, characters, encoding);
    case BoxPartlyInside:
        break;
    }
    // The cut cells revalidate the GC as they change it: the clip's boxes are copied first.
    HeapVector<Box> boxes;
    if (!TryResize(boxes, clip->Rects().size())) {
        return GdiDrawImageGlyphs(drawable, gc, x, y, glyphCount, glyphs, nullptr, characters,
                                  encoding);
    }
    std::copy(clip->Rects().begin(), clip->Rects().end(), boxes.begin());
    for (const Box& box : boxes) {
        const TextBox part{
            std::max<std::int64_t>(box.x1, cells.x1), std::max<std::int64_t>(box.y1, cells.y1),
            std::min<std::int64_t>(box.x2, cells.x2), std::min<std::int64_t>(box.y2, cells.y2)};
        if (part.x1 >= part.x2 || part.y1 >= part.y2) continue;
        if (ClipTerminalImageText(drawable, gc, x, y, *cellWidth, list, characters, encoding, cells,
                                  part)) {
            return;
        }
    }
}

void DrawGlyphSpans(GcRecord& gc, std::span<const std::uint8_t> bits, std::size_t rowBytes,
                    DrawableHeader& drawable, int width, int height, int x, int y) {
    const Region* clip = GdiGcPrivateOf(gc).compositeClip;
    if (!clip || clip->IsEmpty() || width <= 0 || height <= 0) return;
    // Only what the clip's extents hold is handed on; that keeps every span in 16 bits.
    const Box& limits = clip->extents;
    std::array<xPoint, SpanBatch> points{};
    std::array<std::int32_t, SpanBatch> widths{};
    std::size_t used = 0;
    const auto flush = [&] {
        if (used == 0) return;
        gc.ops->FillSpanList(drawable, gc, static_cast<int>(used), points.data(), widths.data(),
                             true);
        used = 0;
    };
    for (int r = 0; r < height; ++r) {
        const std::int64_t row = std::int64_t{y} + r;
        if (row < limits.y1) continue;
        if (row >= limits.y2) break;
        const std::uint8_t* line = bits.data() + static_cast<std::size_t>(r) * rowBytes;
        const auto set = [line](int c) { return (line[c >> 3] & (0x80 >> (c & 7))) != 0; };
        for (int c = 0; c < width;) {
            if (!set(c)) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < width && set(c)) ++c;
            const std::int64_t x1 = std::max<std::int64_t>(std::int64_t{x} + start, limits.x1);
            const std::int64_t x2 = std::min<std::int64_t>(std::int64_t{x} + c, limits.x2);
            if (x1 >= x2) continue;
            if (used == SpanBatch) flush();
            points[used] = xPoint{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(row)};
            widths[used] = static_cast<std::int32_t>(x2 - x1);
            ++used;
        }
    }
    flush();
}
