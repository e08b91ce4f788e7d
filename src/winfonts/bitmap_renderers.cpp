// clang-format off
// The Windows headers before the protocol's, which define some of the same names.
#include <X11/Xwindows.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap.h"
#include "core/atoms.h"
#include "winfonts/bitmap_renderers.h"
#include "winfonts/fon_file.h"
#include "winfonts/windows_font.h"
#include "winfonts/xfont_files.h"

#define private fpe_private
extern "C" {
#include <X11/fonts/bdfint.h>
#include <X11/fonts/pcf.h>

// The SNF reader has no header of its own.
int snfReadFont(FontPtr font, FontFilePtr file, int bit, int byte, int glyph, int scan);
int snfReadFontInfo(FontInfoPtr info, FontFilePtr file);
}
#undef private

namespace {

constexpr unsigned PcfVersion = 0x70636601;
constexpr int RendererCapabilities = CAP_MATRIX | CAP_CHARSUBSETTING;
/// A .fon file is read whole; none that serves as a font is larger.
constexpr long FonFileLimit = 16L << 20;

bool AddFontResourceFile(const char* path) {
    return AddFontResourceA(path) != 0;
}

void RemoveFontResourceFile(const char* path) {
    RemoveFontResourceA(path);
}

struct BitmapReader {
    int (*readFont)(FontPtr, FontFilePtr, int, int, int, int);
    int (*readInfo)(FontInfoPtr, FontFilePtr);
};

constexpr std::array<BitmapReader, 7> BitmapReaderTable = {{
    {pcfReadFont, pcfReadFontInfo},
    {pcfReadFont, pcfReadFontInfo},
    {snfReadFont, snfReadFontInfo},
    {snfReadFont, snfReadFontInfo},
    {bdfReadFont, bdfReadFontInfo},
    {bdfReadFont, bdfReadFontInfo},
    {ReadFonFont, ReadFonFontInfo},
}};

int OpenBitmapFontFile(FontPathElementPtr element, FontPtr* font, int flags, FontEntryPtr entry,
                       char* fileName, fsBitmapFormat format, fsBitmapFormatMask mask,
                       FontPtr nonCachable);
int GetBitmapFontFileInfo(FontPathElementPtr element, FontInfoPtr info, FontEntryPtr entry,
                          char* fileName);

/// A renderer of the table: every suffix opens through the same entry points, and its row
/// picks the reader.
constexpr FontRendererRec BitmapRenderer(std::string_view suffix) {
    return {suffix.data(),
            static_cast<int>(suffix.size()),
            OpenBitmapFontFile,
            BitmapOpenScalable,
            GetBitmapFontFileInfo,
            BitmapGetInfoScalable,
            0,
            RendererCapabilities};
}

// libXfont keeps pointers to the rows, so the table lives as long as the program.
std::array<FontRendererRec, 7> BitmapRendererTable = {
    BitmapRenderer(".pcf"),   BitmapRenderer(".pcf.Z"), BitmapRenderer(".snf"),
    BitmapRenderer(".snf.Z"), BitmapRenderer(".bdf"),   BitmapRenderer(".bdf.Z"),
    BitmapRenderer(".fon"),
};

std::ptrdiff_t RowOf(FontRendererPtr renderer) {
    const std::ptrdiff_t row = renderer - BitmapRendererTable.data();
    return row >= 0 && row < static_cast<std::ptrdiff_t>(BitmapRendererTable.size()) ? row : -1;
}

// A libXfont buffered file over a C stream opened in binary mode: its bytes unchanged.
int FillFromStream(BufFilePtr file) {
    auto* stream = reinterpret_cast<FILE*>(file->fpe_private);
    const std::size_t read = std::fread(file->buffer, 1, BUFFILESIZE, stream);
    if (read == 0) {
        file->left = 0;
        return BUFFILEEOF;
    }
    file->left = static_cast<int>(read) - 1;
    file->bufp = file->buffer + 1;
    return file->buffer[0];
}

int SkipInStream(BufFilePtr file, int count) {
    if (count <= file->left) {
        file->bufp += count;
        file->left -= count;
        return count;
    }
    auto* stream = reinterpret_cast<FILE*>(file->fpe_private);
    const long rest = count - file->left;
    file->left = 0;
    if (std::fseek(stream, rest, SEEK_CUR) != 0) return BUFFILEEOF;
    return count;
}

int CloseStream(BufFilePtr file, int doClose) {
    if (doClose) std::fclose(reinterpret_cast<FILE*>(file->fpe_private));
    return 1;
}

/// The file as libXfont's readers take it; none when it cannot be opened.
FontFilePtr OpenBinaryFontFile(const char* fileName) {
    FILE* stream = std::fopen(fileName, "rb");
    if (!stream) return nullptr;
    BufFilePtr file = BufFileCreate(reinterpret_cast<char*>(stream), FillFromStream, nullptr,
                                    SkipInStream, CloseStream);
    if (!file) std::fclose(stream);
    return reinterpret_cast<FontFilePtr>(file);
}

int OpenBitmapFontFile(FontPathElementPtr element, FontPtr* font, int, FontEntryPtr entry,
                       char* fileName, fsBitmapFormat format, fsBitmapFormatMask mask, FontPtr) {
    const std::ptrdiff_t row = RowOf(entry->u.bitmap.renderer);
    if (row < 0) return BadFontName;
    FontFilePtr file = OpenBinaryFontFile(fileName);
    if (!file) return BadFontName;
    FontPtr record = CreateFontRec();
    if (!record) {
        FontFileClose(file);
        return AllocError;
    }
    int bit = 0;
    int byte = 0;
    int glyph = 0;
    int scan = 0;
    int image = 0;
    FontDefaultFormat(&bit, &byte, &glyph, &scan);
    CheckFSFormat(format, mask, &bit, &byte, &scan, &glyph, &image);
    // The .fon reader finds the font's directory through its element.
    record->fpe = element;
    const int status = BitmapReaderTable[static_cast<std::size_t>(row)].readFont(record, file, bit,
                                                                                 byte, glyph, scan);
    record->fpe = nullptr;
    FontFileClose(file);
    if (status != Successful) {
        // The readers give back what they made but the record, which is ours to free.
        DestroyFontRec(record);
        return status;
    }
    *font = record;
    return Successful;
}

int GetBitmapFontFileInfo(FontPathElementPtr, FontInfoPtr info, FontEntryPtr, char* fileName) {
    FontRendererPtr renderer = FontFileMatchRenderer(fileName);
    const std::ptrdiff_t row = renderer ? RowOf(renderer) : -1;
    if (row < 0) return BadFontName;
    FontFilePtr file = OpenBinaryFontFile(fileName);
    if (!file) return BadFontName;
    const int status = BitmapReaderTable[static_cast<std::size_t>(row)].readInfo(info, file);
    FontFileClose(file);
    return status;
}

/// The whole file from where the reader stands.
std::optional<std::vector<std::uint8_t>> ReadAll(FontFilePtr file) {
    std::vector<std::uint8_t> bytes;
    std::array<char, 4096> block{};
    auto* buffered = reinterpret_cast<BufFilePtr>(file);
    for (;;) {
        const int read = BufFileRead(buffered, block.data(), static_cast<int>(block.size()));
        if (read <= 0) break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + read);
        if (static_cast<long>(bytes.size()) > FonFileLimit) return std::nullopt;
    }
    return bytes;
}

xCharInfo CharInfoOf(const FonMetrics& metrics) {
    xCharInfo info{};
    info.leftSideBearing = metrics.leftBearing;
    info.rightSideBearing = metrics.rightBearing;
    info.characterWidth = metrics.width;
    info.ascent = metrics.ascent;
    info.descent = metrics.descent;
    info.attributes = metrics.attributes;
    return info;
}

/// The PCF image's properties, accelerators and encoding range into the info.
bool FillFonInfo(FontInfoRec& info, const FonImage& image) {
    const std::size_t count = image.properties.size();
    info.props = static_cast<FontPropPtr>(std::calloc(count ? count : 1, sizeof(FontPropRec)));
    info.isStringProp = static_cast<char*>(std::calloc(count ? count : 1, 1));
    if (!info.props || !info.isStringProp) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const FonProperty& property = image.properties[i];
        const Atom name = FindOrMakeAtom(property.name, true);
        if (name == AtomAllocationFailed) return false;
        info.props[i].name = static_cast<long>(name);
        info.isStringProp[i] = property.isString ? 1 : 0;
        if (property.isString) {
            const Atom value = FindOrMakeAtom(property.text, true);
            if (value == AtomAllocationFailed) return false;
            info.props[i].value = static_cast<long>(value);
        } else {
            info.props[i].value = property.value;
        }
    }
    info.nprops = static_cast<int>(count);
    const FonAccelerators& accelerators = image.accelerators;
    info.noOverlap = accelerators.noOverlap;
    info.constantMetrics = accelerators.constantMetrics;
    info.terminalFont = accelerators.terminalFont;
    info.constantWidth = accelerators.constantWidth;
    info.inkInside = accelerators.inkInside;
    info.inkMetrics = accelerators.inkMetrics;
    info.drawDirection = accelerators.drawRightToLeft ? RightToLeft : LeftToRight;
    info.fontAscent = static_cast<short>(accelerators.fontAscent);
    info.fontDescent = static_cast<short>(accelerators.fontDescent);
    info.maxOverlap = static_cast<short>(accelerators.maxOverlap);
    info.minbounds = CharInfoOf(accelerators.minBounds);
    info.maxbounds = CharInfoOf(accelerators.maxBounds);
    info.ink_minbounds = CharInfoOf(accelerators.inkMinBounds);
    info.ink_maxbounds = CharInfoOf(accelerators.inkMaxBounds);
    const FonEncoding& encoding = image.encoding;
    info.firstCol = static_cast<unsigned short>(encoding.firstColumn);
    info.lastCol = static_cast<unsigned short>(encoding.lastColumn);
    info.firstRow = static_cast<unsigned short>(encoding.firstRow);
    info.lastRow = static_cast<unsigned short>(encoding.lastRow);
    info.defaultCh = static_cast<unsigned short>(encoding.defaultChar);
    info.allExist = std::find(encoding.indices.begin(), encoding.indices.end(), FonNoGlyph) ==
                    encoding.indices.end();
    return true;
}

/// The .FON file of the font: in its element's directory, named after the FNT face.
std::optional<std::string> FonPathOf(const FontRec& font, const std::string& face) {
    const std::optional<std::string> file = FonFileNameOfFace(face);
    if (!file) return std::nullopt;
    std::string path = font.fpe && font.fpe->name ? font.fpe->name : "";
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + *file;
}

int BuildFonFont(FontRec& font, const FonImage& image, int glyphPad) {
    auto* record = HeapNew<WindowsFontPrivateRecord>();
    if (!record) return AllocError;
    font.svrPrivate = record;
    record->charset = image.face.charset;
    if (!FillFonInfo(font.info, image)) return AllocError;

    std::vector<std::int64_t> offsets;
    const auto glyphs = ConvertFntGlyphs(image, glyphPad, &offsets);
    if (!glyphs) return AllocError;
    record->glyphs = static_cast<std::uint8_t*>(
        AllocateMemory(static_cast<std::int64_t>(std::max<std::size_t>(glyphs->size(), 4))));
    if (!record->glyphs) return AllocError;
    std::memcpy(record->glyphs, glyphs->data(), glyphs->size());
    std::vector<WindowsGlyph> characters(image.metrics.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        characters[i] = {CharInfoOf(image.metrics[i]), offsets[i]};
    }
    std::vector<xCharInfo> ink;
    for (const FonMetrics& metrics : image.inkMetrics) ink.push_back(CharInfoOf(metrics));
    std::vector<int> encoding;
    for (const std::uint16_t index : image.encoding.indices) {
        encoding.push_back(index == FonNoGlyph ? -1 : index);
    }
    if (!InstallWindowsBitmapFont(font, PcfVersion, characters, ink, encoding, image.pcfTables)) {
        return AllocError;
    }

    // Windows draws the font from the file itself.
    const std::optional<std::string> path = FonPathOf(font, image.face.faceName);
    if (!path || !fonPlatform.addFontResource(path->c_str())) return AllocError;
    record->registeredPath =
        static_cast<char*>(AllocateMemory(static_cast<std::int64_t>(path->size() + 1)));
    if (!record->registeredPath) {
        fonPlatform.removeFontResource(path->c_str());
        return AllocError;
    }
    std::memcpy(record->registeredPath, path->c_str(), path->size() + 1);
    LOGFONTA logFont{};
    logFont.lfHeight = image.face.pixelHeight;
    logFont.lfWeight = image.face.weight;
    logFont.lfItalic = image.face.italic ? 1 : 0;
    logFont.lfUnderline = image.face.underline ? 1 : 0;
    logFont.lfStrikeOut = image.face.strikeOut ? 1 : 0;
    logFont.lfCharSet = static_cast<BYTE>(image.face.charset);
    logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
    logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    // A bitmap font is never smoothed; saying so keeps its strings on the GDI path.
    logFont.lfQuality = NONANTIALIASED_QUALITY;
    logFont.lfPitchAndFamily = static_cast<BYTE>(image.face.pitchAndFamily);
    image.face.faceName.copy(logFont.lfFaceName, sizeof logFont.lfFaceName - 1);
    record->font = CreateFontIndirectA(&logFont);
    return record->font ? Successful : AllocError;
}

}  // namespace

FonPlatform fonPlatform = {AddFontResourceFile, RemoveFontResourceFile};

int ReadFonFont(FontPtr font, FontFilePtr file, int bit, int byte, int glyphPad, int scanUnit) {
    return WithoutExceptions([&] {
        const auto bytes = ReadAll(file);
        const auto image = bytes ? ParseFonFile(*bytes) : std::nullopt;
        if (!image) return AllocError;
        font->bit = static_cast<char>(bit);
        font->byte = static_cast<char>(byte);
        font->glyph = static_cast<char>(glyphPad);
        font->scan = static_cast<char>(scanUnit);
        const int status = BuildFonFont(*font, *image, glyphPad);
        if (status != Successful) ReleaseWindowsFontParts(font);
        return status;
    });
}

int ReadFonFontInfo(FontInfoPtr info, FontFilePtr file) {
    return WithoutExceptions([&] {
        const auto bytes = ReadAll(file);
        const auto image = bytes ? ParseFonFile(*bytes, false) : std::nullopt;
        if (!image || !FillFonInfo(*info, *image)) {
            std::free(info->props);
            std::free(info->isStringProp);
            info->props = nullptr;
            info->isStringProp = nullptr;
            return AllocError;
        }
        return Successful;
    });
}

void RegisterBitmapRenderers() {
    for (FontRendererRec& renderer : BitmapRendererTable) FontFileRegisterRenderer(&renderer);
}
