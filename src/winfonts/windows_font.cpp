/*
 * Builds and takes apart the libXfont bitmap fonts that Windows glyphs are served from. A renderer
 * fills in the font's info and server-private record first; the install step then lays metrics,
 * glyph pointers and a segmented code table over them and sets the hooks. Release walks the same
 * structures, and unloading adds the font record itself. The code range in the font's info sizes
 * the table on both ways, so it must stay the same for the font's life.
 */
#include <cstdlib>
#include <cstring>

#include "base/heap.h"
#include "winfonts/windows_font.h"

namespace {

/// The number of codes from the font's first to its last.
std::size_t CodeCount(const FontInfoRec& info) {
    // Computed in 64 bits so the product cannot overflow. Row 0 with columns 32 to 126 gives 1 *
    // 95 = 95 codes; a reversed range gives 0.
    const std::int64_t rows = std::int64_t{info.lastRow} - info.firstRow + 1;
    const std::int64_t columns = std::int64_t{info.lastCol} - info.firstCol + 1;
    return rows > 0 && columns > 0 ? static_cast<std::size_t>(rows * columns) : 0;
}

// Null means either a count of zero or no memory, so callers check the count as well.
// AllocateMemory has to return zeroed memory: segment pointers are tested below before anything
// has set them.
template <class T>
T* NewArray(std::size_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(AllocateMemory(static_cast<std::int64_t>(count * sizeof(T))));
}

}  // namespace

FontPtr NewWindowsFontRecord() {
    return CreateFontRec();
}

bool InstallWindowsBitmapFont(FontRec& font, unsigned version, std::span<const WindowsGlyph> glyphs,
                              std::span<const xCharInfo> inkMetrics, std::span<const int> encoding,
                              int tables) {
    // The table needs exactly one entry for each code of the range, as release later derives the
    // number of segments from the info alone.
    if (encoding.size() != CodeCount(font.info)) return false;
    auto* bitmapFont = static_cast<BitmapFontPtr>(AllocateMemory(sizeof(BitmapFontRec)));
    if (!bitmapFont) return false;
    // Attached before anything else is allocated, so that after a failure further down
    // ReleaseWindowsFontParts finds and frees what was built.
    font.fontPrivate = bitmapFont;
    const auto* record = static_cast<const WindowsFontPrivateRecord*>(font.svrPrivate);
    bitmapFont->version_num = version;
    bitmapFont->num_chars = static_cast<int>(glyphs.size());
    bitmapFont->num_tables = tables;
    // The glyph store stays the private record's; this is a second pointer to it, and release
    // frees it once, through the record.
    bitmapFont->bitmaps = record ? reinterpret_cast<char*>(record->glyphs) : nullptr;
    bitmapFont->metrics = NewArray<CharInfoRec>(glyphs.size());
    if (!glyphs.empty() && !bitmapFont->metrics) return false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        bitmapFont->metrics[i].metrics = glyphs[i].metrics;
        // A character without a glyph, offset -1, keeps its metrics but gets null bits.
        bitmapFont->metrics[i].bits = glyphs[i].offset >= 0 && bitmapFont->bitmaps
                                          ? bitmapFont->bitmaps + glyphs[i].offset
                                          : nullptr;
    }
    if (!inkMetrics.empty()) {
        bitmapFont->ink_metrics = NewArray<xCharInfo>(inkMetrics.size());
        if (!bitmapFont->ink_metrics) return false;
        std::memcpy(bitmapFont->ink_metrics, inkMetrics.data(), inkMetrics.size_bytes());
    }
    // libXfont reads the encoding in segments; a segment without characters stays none.
    const std::size_t segments = NUM_SEGMENTS(encoding.size());
    bitmapFont->encoding = NewArray<CharInfoPtr*>(segments);
    if (segments && !bitmapFont->encoding) return false;
    for (std::size_t code = 0; code < encoding.size(); ++code) {
        const int index = encoding[code];
        // Codes without a character, -1, stay null in the table.
        if (index < 0 || static_cast<std::size_t>(index) >= glyphs.size()) continue;
        CharInfoPtr*& segment = bitmapFont->encoding[SEGMENT_MAJOR(code)];
        if (!segment) {
            segment = NewArray<CharInfoPtr>(BITMAP_FONT_SEGMENT_SIZE);
            if (!segment) return false;
        }
        // Points into the metrics array, which therefore must not be moved or freed before the
        // table.
        segment[SEGMENT_MINOR(code)] = &bitmapFont->metrics[index];
    }
    const FontInfoRec& info = font.info;
    const int columns = info.lastCol - info.firstCol + 1;
    // The default character holds its row in the high byte and its column in the low one. With row
    // 0 and columns 32 to 255, character 63 becomes code 0 * 224 + 63 - 32 = 31. Outside the range
    // the font gets no default.
    const int defaultRow = info.defaultCh >> 8;
    const int defaultColumn = info.defaultCh & 0xFF;
    if (defaultRow >= info.firstRow && defaultRow <= info.lastRow &&
        defaultColumn >= info.firstCol && defaultColumn <= info.lastCol) {
        const std::size_t code = static_cast<std::size_t>((defaultRow - info.firstRow) * columns +
                                                          defaultColumn - info.firstCol);
        if (code < encoding.size())
            bitmapFont->pDefault = ACCESSENCODING(bitmapFont->encoding, code);
    }
    // Set only once everything is built: FindWindowsFontPrivate knows these fonts by their unload
    // hook.
    font.get_glyphs = bitmapGetGlyphs;
    font.get_metrics = bitmapGetMetrics;
    font.unload_font = UnloadWindowsFont;
    font.unload_glyphs = nullptr;
    return true;
}

// Works on half-built fonts too, and a second call finds nothing left, since each pointer it
// follows is cleared.
void ReleaseWindowsFontParts(FontPtr font) {
    if (auto* record = static_cast<WindowsFontPrivateRecord*>(font->svrPrivate)) {
        if (record->font) DeleteObject(record->font);
        if (record->registeredPath) {
            fonPlatform.removeFontResource(record->registeredPath);
            FreeMemory(record->registeredPath);
        }
        FreeMemory(record->glyphs);
        HeapDelete(record);
        font->svrPrivate = nullptr;
    }
    if (auto* bitmapFont = static_cast<BitmapFontPtr>(font->fontPrivate)) {
        FreeMemory(bitmapFont->metrics);
        FreeMemory(bitmapFont->ink_metrics);
        if (bitmapFont->encoding) {
            // The count comes from the info again, so first and last codes changed after the
            // install would make this loop miss segments or run past the array.
            for (std::size_t i = 0; i < NUM_SEGMENTS(CodeCount(font->info)); ++i) {
                FreeMemory(bitmapFont->encoding[i]);
            }
            FreeMemory(bitmapFont->encoding);
        }
        FreeMemory(bitmapFont);
    }
    // The properties are returned with free, unlike the arrays above, which came from
    // AllocateMemory.
    std::free(font->info.props);
    std::free(font->info.isStringProp);
    font->fontPrivate = nullptr;
    font->info.props = nullptr;
    font->info.isStringProp = nullptr;
}

void UnloadWindowsFont(FontPtr font) {
    if (!font) return;
    ReleaseWindowsFontParts(font);
    DestroyFontRec(font);
}

// Other fonts may keep something else in svrPrivate, so the hook is compared before the cast.
const WindowsFontPrivateRecord* FindWindowsFontPrivate(const FontRecord& font) {
    if (font.unload_font != UnloadWindowsFont) return nullptr;
    return static_cast<const WindowsFontPrivateRecord*>(font.svrPrivate);
}
