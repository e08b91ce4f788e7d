// clang-format off
// The Windows headers before the protocol's, which define some of the same names.
#include <X11/Xwindows.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/heap.h"
#include "core/atoms.h"
#include "winfonts/gdi_renderer.h"
#include "winfonts/windows_font.h"
#include "winfonts/windows_xlfd.h"

namespace {

constexpr BYTE TrueTypePitch = TMPF_TRUETYPE;
constexpr BYTE VariablePitch = TMPF_FIXED_PITCH;  // set means variable pitch
/// A font whose glyphs need more than this is refused, whatever its size asks.
constexpr std::int64_t GlyphStoreLimit = std::int64_t{64} << 20;

/// Bytes of a glyph row padded to 32 bits.
std::int64_t PaddedRowBytes(std::int64_t width) {
    return (width + 31) / 8 & ~std::int64_t{3};
}

/// The width of a glyph's image: from its left bearing to its right.
int InkWidth(const xCharInfo& glyph) {
    return glyph.rightSideBearing - glyph.leftSideBearing;
}

LOGFONTA LogFontOf(const WindowsFontRequest& request) {
    LOGFONTA logFont{};
    logFont.lfHeight = request.height;
    logFont.lfWeight = request.weight;
    logFont.lfItalic = request.italic ? 1 : 0;
    logFont.lfCharSet = static_cast<BYTE>(request.charset);
    logFont.lfPitchAndFamily = static_cast<BYTE>(request.pitchAndFamily);
    // Strings drawn with the handle must give the glyph bitmaps' pixels: never smoothed.
    logFont.lfQuality = NONANTIALIASED_QUALITY;
    request.face.copy(logFont.lfFaceName, sizeof logFont.lfFaceName - 1);
    return logFont;
}

/// The font of a name; false when the name is not a Windows font name or asks too large
/// a size.
bool CreateNamedFont(const char* name, GdiObjectOwner* font, WindowsFontRequest* request) {
    const auto parsed = ParseWindowsXlfd(name);
    // The client's size is bounded before GDI is asked: its products size the glyph store.
    if (!parsed || parsed->height > MaxWindowsGlyphHeight) return false;
    *request = *parsed;
    const LOGFONTA logFont = LogFontOf(*parsed);
    font->reset(CreateFontIndirectA(&logFont));
    return true;
}

bool AddProperty(std::vector<FontPropRec>& props, std::vector<char>& isString,
                 std::string_view name, std::string_view text, bool number) {
    const Atom nameAtom = FindOrMakeAtom(name, true);
    if (nameAtom == AtomAllocationFailed) return false;
    long value = 0;
    if (number) {
        value = ParseXlfdNumber(text);
    } else {
        const Atom atom = FindOrMakeAtom(text, true);
        if (atom == AtomAllocationFailed) return false;
        value = static_cast<long>(atom);
    }
    props.push_back({static_cast<long>(nameAtom), value});
    isString.push_back(number ? 0 : 1);
    return true;
}

/// The twelve XLFD fields of the name, WEIGHT, FACE_NAME and FONT.
bool BuildWindowsFontProperties(FontInfoRec& info, const char* name,
                                const WindowsFontRequest& request) {
    static constexpr std::array<std::string_view, 12> FieldNames = {
        "FOUNDRY",       "FAMILY_NAME",    "WEIGHT_NAME", "SLANT",
        "SETWIDTH_NAME", "ADD_STYLE_NAME", "PIXEL_SIZE",  "POINT_SIZE",
        "RESOLUTION_X",  "RESOLUTION_Y",   "SPACING",     "AVERAGE_WIDTH"};
    static constexpr std::array<bool, 12> Numeric = {false, false, false, false, false, false,
                                                     true,  true,  true,  true,  false, true};
    std::vector<FontPropRec> props;
    std::vector<char> isString;
    const std::string_view whole = name;
    std::size_t start = 1;
    for (std::size_t i = 0; i < FieldNames.size(); ++i) {
        const std::size_t dash = whole.find('-', start);
        if (dash == std::string_view::npos) return false;
        if (!AddProperty(props, isString, FieldNames[i], whole.substr(start, dash - start),
                         Numeric[i])) {
            return false;
        }
        start = dash + 1;
    }
    if (!AddProperty(props, isString, "WEIGHT", std::to_string(request.weight), true) ||
        !AddProperty(props, isString, "FACE_NAME", request.face, false) ||
        !AddProperty(props, isString, "FONT", whole, false)) {
        return false;
    }
    // The C heap's, as libXfont's own readers give them: listings free them so.
    info.props = static_cast<FontPropPtr>(std::malloc(props.size() * sizeof(FontPropRec)));
    info.isStringProp = static_cast<char*>(std::malloc(isString.size()));
    if (!info.props || !info.isStringProp) return false;
    std::memcpy(info.props, props.data(), props.size() * sizeof(FontPropRec));
    std::memcpy(info.isStringProp, isString.data(), isString.size());
    info.nprops = static_cast<int>(props.size());
    return true;
}

bool FillWindowsFontInfo(FontInfoRec& info, const char* name, const WindowsFontRequest& request,
                         const TEXTMETRICA& metrics) {
    info = FontInfoRec{};
    info.firstCol = metrics.tmFirstChar;
    info.lastCol = metrics.tmLastChar;
    info.defaultCh = metrics.tmDefaultChar;
    info.terminalFont = (metrics.tmPitchAndFamily & VariablePitch) ? 0 : 1;
    info.allExist = 1;
    info.fontAscent = static_cast<short>(metrics.tmAscent);
    info.fontDescent = static_cast<short>(metrics.tmDescent);
    const auto width = static_cast<short>(metrics.tmMaxCharWidth + metrics.tmOverhang);
    for (xCharInfo* bounds : {&info.maxbounds, &info.ink_maxbounds}) {
        bounds->rightSideBearing = width;
        bounds->characterWidth = width;
        bounds->ascent = static_cast<short>(metrics.tmAscent);
        bounds->descent = static_cast<short>(metrics.tmDescent);
    }
    return BuildWindowsFontProperties(info, name, request);
}

/// The character's metrics on the DC; its bitmap size in the answer.
std::int64_t MeasureWindowsGlyph(HDC dc, const TEXTMETRICA& metrics, int character,
                                 xCharInfo& glyph) {
    int width = 0;
    int leftBearing = 0;
    const char text = static_cast<char>(character);
    if (metrics.tmPitchAndFamily & TrueTypePitch) {
        ABC abc{};
        if (GetCharABCWidthsA(dc, static_cast<UINT>(character), static_cast<UINT>(character),
                              &abc)) {
            width = std::abs(abc.abcA) + static_cast<int>(abc.abcB) + std::abs(abc.abcC);
            leftBearing = abc.abcA < 0 ? abc.abcA : 0;
        }
    } else {
        SIZE size{};
        if (GetTextExtentPointA(dc, &text, 1, &size)) width = size.cx;
    }
    glyph = xCharInfo{};
    glyph.leftSideBearing = static_cast<short>(leftBearing);
    glyph.rightSideBearing = static_cast<short>(width);
    glyph.characterWidth = static_cast<short>(width);
    glyph.ascent = static_cast<short>(metrics.tmAscent);
    glyph.descent = static_cast<short>(metrics.tmDescent);
    return PaddedRowBytes(InkWidth(glyph)) * std::abs(metrics.tmHeight);
}

/// A one-bit DIB header of the cell, black and white.
struct MonochromeInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
};

bool BuildWindowsGlyphs(FontRec& font, HDC screen, HDC memory, const TEXTMETRICA& metrics) {
    const std::int64_t height = std::abs(metrics.tmHeight);
    if (height == 0 || height > MaxWindowsGlyphHeight) return false;
    const int first = metrics.tmFirstChar;
    const int last = metrics.tmLastChar;
    std::vector<WindowsGlyph> glyphs(static_cast<std::size_t>(last - first + 1));
    std::int64_t total = 0;
    int widest = 0;
    for (int character = first; character <= last; ++character) {
        WindowsGlyph& glyph = glyphs[static_cast<std::size_t>(character - first)];
        glyph.offset = total;
        total += MeasureWindowsGlyph(screen, metrics, character, glyph.metrics);
        widest = std::max(widest, InkWidth(glyph.metrics));
        if (total > GlyphStoreLimit) return false;
    }
    const bool trueType = (metrics.tmPitchAndFamily & TrueTypePitch) != 0;
    if (trueType) {
        for (xCharInfo* bounds : {&font.info.maxbounds, &font.info.ink_maxbounds}) {
            bounds->rightSideBearing = static_cast<short>(metrics.tmMaxCharWidth);
            bounds->characterWidth = static_cast<short>(metrics.tmMaxCharWidth);
        }
    }
    // The cell takes the widest glyph too, so that no glyph is cut at the cell's edge.
    const std::int64_t cellWidth = std::max<std::int64_t>(
        {metrics.tmMaxCharWidth + (trueType ? 0 : metrics.tmOverhang), widest, 1});
    const std::int64_t cellRowBytes = PaddedRowBytes(cellWidth);
    if (cellRowBytes * height > GlyphStoreLimit) return false;

    auto* record = static_cast<WindowsFontPrivateRecord*>(font.svrPrivate);
    record->glyphs = static_cast<std::uint8_t*>(AllocateMemory(std::max<std::int64_t>(total, 4)));
    if (!record->glyphs) return false;

    MonochromeInfo info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = static_cast<LONG>(cellRowBytes * 8);
    info.header.biHeight = static_cast<LONG>(height);
    info.header.biPlanes = 1;
    info.header.biBitCount = 1;
    info.header.biCompression = BI_RGB;
    info.colours[1] = {0xFF, 0xFF, 0xFF, 0};
    GdiObjectOwner cell(CreateDIBitmap(screen, &info.header, 0, nullptr,
                                       reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS));
    if (!cell.get()) return false;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(cellRowBytes * height));
    {
        ScopedSelection selected(memory, cell.get());
        const RECT whole{0, 0, static_cast<LONG>(cellRowBytes * 8), static_cast<LONG>(height)};
        INT advance = static_cast<INT>(cellRowBytes * 8);
        for (int character = first; character <= last; ++character) {
            const WindowsGlyph& glyph = glyphs[static_cast<std::size_t>(character - first)];
            const char text = static_cast<char>(character);
            ExtTextOutA(memory, std::abs(glyph.metrics.leftSideBearing), 0, ETO_OPAQUE, &whole,
                        &text, 1, &advance);
            GdiFlush();
            MonochromeInfo readBack = info;
            if (GetDIBits(memory, static_cast<HBITMAP>(cell.get()), 0, static_cast<UINT>(height),
                          rows.data(), reinterpret_cast<BITMAPINFO*>(&readBack),
                          DIB_RGB_COLORS) == 0) {
                return false;
            }
            // The DIB is bottom-up; a glyph's row is no longer than its own padded length.
            const std::int64_t glyphRow = PaddedRowBytes(InkWidth(glyph.metrics));
            const std::int64_t copied = std::min(glyphRow, cellRowBytes);
            std::uint8_t* target = record->glyphs + glyph.offset;
            for (std::int64_t h = 0; h < height; ++h) {
                std::memcpy(target + (height - 1 - h) * glyphRow, rows.data() + h * cellRowBytes,
                            static_cast<std::size_t>(copied));
            }
        }
    }
    std::vector<int> encoding(glyphs.size());
    for (std::size_t i = 0; i < encoding.size(); ++i) encoding[i] = static_cast<int>(i);
    return InstallWindowsBitmapFont(font, 1024, glyphs, {}, encoding, 0);
}

}  // namespace

int GdiOpenFont(FontRec& font, const char* name, int bit, int byte, int glyphPad, int scanUnit) {
    WindowsFontRequest request;
    GdiObjectOwner handle;
    if (!CreateNamedFont(name, &handle, &request)) return AllocError;
    if (!handle.get()) return BadFontName;
    auto* record = HeapNew<WindowsFontPrivateRecord>();
    if (!record) return AllocError;
    record->font = static_cast<HFONT>(handle.release());
    font.svrPrivate = record;

    bool built = false;
    {
        ScreenDC screen;
        CompatibleDC memory(screen.get());
        if (screen.get() && memory.get()) {
            ScopedSelection onScreen(screen.get(), record->font);
            SetBkColor(memory.get(), 0);
            SetTextColor(memory.get(), 0xFFFFFF);
            ScopedSelection inMemory(memory.get(), record->font);
            TEXTMETRICA metrics{};
            built = GetTextMetricsA(screen.get(), &metrics) &&
                    FillWindowsFontInfo(font.info, name, request, metrics) &&
                    BuildWindowsGlyphs(font, screen.get(), memory.get(), metrics);
        }
    }
    font.bit = static_cast<char>(bit);
    font.byte = static_cast<char>(byte);
    font.glyph = static_cast<char>(glyphPad);
    font.scan = static_cast<char>(scanUnit);
    font.unload_font = UnloadWindowsFont;
    if (!built) {
        // The caller frees the record itself; give back what this open made.
        ReleaseWindowsFontParts(&font);
        return AllocError;
    }
    return Successful;
}

int GdiGetFontInfo(FontInfoRec& info, const char* name) {
    WindowsFontRequest request;
    GdiObjectOwner handle;
    if (!CreateNamedFont(name, &handle, &request)) return AllocError;
    if (!handle.get()) return BadFontName;
    TEXTMETRICA metrics{};
    {
        ScreenDC screen;
        if (!screen.get()) return AllocError;
        ScopedSelection selected(screen.get(), handle.get());
        if (!GetTextMetricsA(screen.get(), &metrics)) return AllocError;
    }
    if (!FillWindowsFontInfo(info, name, request, metrics)) {
        std::free(info.props);
        std::free(info.isStringProp);
        info.props = nullptr;
        info.isStringProp = nullptr;
        return AllocError;
    }
    return Successful;
}
