/*
 * Serves a directory of Windows fonts as a libXfont font path element. Initialisation reads
 * fonts.dir and the aliases into a libXfont directory with a table of listed names and one of
 * scalable names whose sizes are zeroed. Opening and describing a font lower the name, try the
 * scalable table and then the listed one, and let GDI make what is not already open. Open fonts
 * and their entries point at each other until the close hook cuts both links, so the tables must
 * not move once they are sorted.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/latin1.h"
#include "core/fonts/fonts.h"
#include "winfonts/gdi_renderer.h"
#include "winfonts/windows_font.h"
#include "winfonts/windows_path.h"
#include "winfonts/windows_xlfd.h"
#include "winfonts/xfont_files.h"

#include <sys/stat.h>

namespace {

constexpr char DirectoryFile[] = "fonts.dir";
/// The fonts.dir count sizes the first table only up to this; tables grow as lines come.
constexpr int FirstTableLimit = 1024;
constexpr unsigned CachableFlag = 1;

/// Owns a C stream.
class FileOwner {
public:
    explicit FileOwner(FILE* file) : file_(file) {}
    ~FileOwner() {
        if (file_) std::fclose(file_);
    }
    FileOwner(const FileOwner&) = delete;
    FileOwner& operator=(const FileOwner&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

// For these kinds u.scalable.extra is allocated and freed by this code.
bool IsScalableKind(int kind) {
    return kind == VectorFontKind || kind == TrueTypeFontKind;
}

// Only the first letter counts, in either case, so "R" and "raster" are the same. An unknown or
// empty token gives -1, which makes the whole fonts.dir invalid.
int KindOfToken(std::string_view token) {
    switch (token.empty() ? '\0' : std::toupper(static_cast<unsigned char>(token[0]))) {
    case 'R':
        return RasterFontKind;
    case 'V':
        return VectorFontKind;
    case 'T':
        return TrueTypeFontKind;
    case 'P':
        return PrinterFontKind;
    case 'L':
        return ListedOnlyFontKind;
    default:
        return -1;
    }
}

/// One line of the file, without its line break; false at the end, or for a line longer
/// than `limit`, which `*tooLong` then reports.
bool ReadLine(FILE* file, std::string& line, std::size_t limit, bool* tooLong) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
        // Checked before appending, so a line of exactly limit characters still passes.
        if (line.size() >= limit) {
            *tooLong = true;
            return false;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A last line without a line break still counts. An empty line inside the file is returned as
    // a line, not taken for the end.
    return c != EOF || !line.empty();
}

// Listed and requested names both pass through here, which is what makes lookups ignore case. The
// cast keeps Latin-1 letters above 127 from becoming negative.
std::string Lowered(std::string_view name) {
    std::string lowered(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        lowered[i] = static_cast<char>(Latin1Lower(static_cast<std::uint8_t>(name[i])));
    }
    return lowered;
}

// The record borrows the string's buffer: the text must outlive it and must not be resized while
// it is in use.
FontNameRec NameOf(std::string& text) {
    FontNameRec name{};
    name.name = text.data();
    name.length = static_cast<short>(text.size());
    name.ndashes =
        static_cast<short>(FontFileCountDashes(text.data(), static_cast<int>(text.size())));
    return name;
}

/// Appends the entry; V and T names also become, with their sizes zeroed, a scalable entry
/// whose scaled instance the listed name is.
bool AddWindowsFontEntry(FontDirectoryPtr dir, std::string_view token, std::string_view listed) {
    // A name must leave room for its terminating NUL within the limit.
    if (listed.size() >= WindowsFontNameLimit) return false;
    const int kind = KindOfToken(token);
    if (kind < 0) return false;
    std::string name = Lowered(listed);
    FontScalableRec values{};
    std::string parsed = name;
    const bool xlfd = FontParseXLFDName(parsed.data(), &values, FONT_XLFD_REPLACE_NONE);

    FontEntryRec prototype{};
    prototype.name = NameOf(name);
    prototype.type = kind;
    FontEntryPtr listedEntry = FontFileAddEntry(&dir->nonScalable, &prototype);
    if (!listedEntry) return false;
    // Raster, printer and listed-only names are complete now, as are V and T names that are not
    // XLFDs.
    if (!IsScalableKind(kind) || !xlfd) return true;
    // The scalable entry's instance points at the listed entry's own name until sorting
    // turns it into a pointer to that entry.
    char* listedName = listedEntry->name.name;

    std::string zeroed = name;
    FontScalableRec zeroValues{};
    // Names that differ only in size become equal here: one ending in
    // "--12-120-75-75-p-60-iso8859-1" and one in "--24-240-75-75-p-120-iso8859-1" both end in
    // "--0-0-0-0-p-0-iso8859-1" and share one scalable entry.
    if (!FontParseXLFDName(zeroed.data(), &zeroValues, FONT_XLFD_REPLACE_ZERO)) return true;
    zeroed.resize(std::strlen(zeroed.c_str()));
    FontNameRec zeroName = NameOf(zeroed);
    FontEntryPtr scalable = FontFileFindNameInDir(&dir->scalable, &zeroName);
    if (scalable && IsScalableKind(scalable->type)) {
        // The last line of a family sets the default size; the earlier sizes remain as instances.
        scalable->u.scalable.extra->defaults = values;
        return FontFileAddScaledInstance(scalable, &values, nullptr, listedName);
    }
    auto* extra = static_cast<FontScalableExtraPtr>(std::calloc(1, sizeof(FontScalableExtraRec)));
    if (!extra) return false;
    extra->defaults = values;
    FontEntryRec scalablePrototype{};
    scalablePrototype.name = zeroName;
    scalablePrototype.type = kind;
    scalablePrototype.u.scalable.extra = extra;
    scalable = FontFileAddEntry(&dir->scalable, &scalablePrototype);
    if (!scalable) {
        // The table did not take the entry, so the extra still belongs to this function.
        std::free(extra);
        return false;
    }
    // From here the directory owns the extra. A failure is only reported, and the caller frees
    // everything with the directory.
    return FontFileAddScaledInstance(scalable, &values, nullptr, listedName);
}

// Frees the extras of V and T entries only, and must run while the table still exists, so before
// FontFileFreeDir.
void FreeScalableExtras(FontDirectoryPtr dir) {
    for (int i = 0; i < dir->scalable.used; ++i) {
        FontEntryPtr entry = &dir->scalable.entries[i];
        if (!IsScalableKind(entry->type)) continue;
        if (FontScalableExtraPtr extra = entry->u.scalable.extra) {
            std::free(extra->scaled);
            std::free(extra);
        }
        entry->u.scalable.extra = nullptr;
    }
}

void FreeWindowsDirectory(FontDirectoryPtr dir) {
    // Accepts null, because the alias reading can fail before there is a directory.
    if (!dir) return;
    FreeScalableExtras(dir);
    FontFileFreeDir(dir);
}

/// The directory of an element name: after "WINDOWS" and one separator.
const char* DirectoryOf(const char* name) {
    const std::size_t prefix = std::strlen("WINDOWS");
    // "WINDOWS:C:\fonts" gives "C:\fonts"; a bare "WINDOWS" gives an empty string rather than a
    // pointer past the terminator.
    return std::strlen(name) > prefix ? name + prefix + 1 : name + std::strlen(name);
}

int OpenWindowsFont(const char* name, FontPtr* result) {
    FontPtr font = NewWindowsFontRecord();
    if (!font) return AllocError;
    int bit = 0;
    int byte = 0;
    int glyph = 0;
    int scan = 0;
    // The bit and byte order, glyph padding and scan unit are the server's defaults; the format a
    // client asks for is not looked at.
    FontDefaultFormat(&bit, &byte, &glyph, &scan);
    const int status = GdiOpenFont(*font, name, bit, byte, glyph, scan);
    if (status != Successful) {
        // Gives back the bare record only; the parts made during a failed open are the renderer's
        // to release.
        DestroyFontRec(font);
        return status;
    }
    *result = font;
    return Successful;
}

/// The font of a listed (bitmap) entry: its remembered one, or a new one it remembers.
int OpenListedEntry(FontEntryPtr entry, FontPtr* font) {
    if (entry->u.bitmap.pFont) {
        *font = entry->u.bitmap.pFont;
        return Successful;
    }
    const int status = OpenWindowsFont(entry->name.name, font);
    if (status == Successful) {
        // The links go both ways: the entry finds the font for the next open, and the font finds
        // the entry when it is closed.
        entry->u.bitmap.pFont = *font;
        (*font)->fpePrivate = entry;
    }
    return status;
}

/// A size of a V or T entry: its scaled instance, or a new one.
int OpenScaledFont(FontEntryPtr entry, FontScalableRec& values, FontPtr* font) {
    // True when neither a pixel nor a point size was asked for, as a number or as a matrix; the
    // lookup may then settle for a size that is already there.
    const bool noSize = !(values.values_supplied & (PIXELSIZE_MASK | POINTSIZE_MASK));
    FontScaledPtr scaled = FontFileFindScaledInstance(entry, &values, noSize);
    if (!scaled) {
        std::string name(entry->name.name, static_cast<std::size_t>(entry->name.length));
        name.resize(WindowsFontNameLimit);
        // Writes the requested sizes into the entry's zeroed name, which gives GDI the full name
        // to open.
        if (!FontParseXLFDName(name.data(), &values, FONT_XLFD_REPLACE_VALUE)) return BadFontName;
        const int status = OpenWindowsFont(name.c_str(), font);
        // An instance that cannot be recorded does not fail the open. The font is handed out with
        // no link to the entry, and closing it then leaves the entry alone.
        if (status == Successful && !FontFileAddScaledInstance(entry, &values, *font, nullptr)) {
            (*font)->fpePrivate = nullptr;
        }
        return status;
    }
    if (scaled->pFont) {
        *font = scaled->pFont;
        return Successful;
    }
    // The instance came from a line of fonts.dir, so the listed entry's font is opened and
    // remembered there.
    if (scaled->bitmap) return OpenListedEntry(scaled->bitmap, font);
    return BadFontName;
}

/// The V or T entry that an XLFD name stands for with its sizes zeroed, and the sizes it
/// asks for in `values`; null for any other name.
FontEntryPtr ScalableEntryOf(FontDirectoryPtr dir, const std::string& name,
                             FontScalableRec& values) {
    std::string zeroed = name;
    // Counted first, so that aliases and short names do not reach the XLFD parse.
    if (NameOf(zeroed).ndashes != 14) return nullptr;
    zeroed.resize(WindowsFontNameLimit);
    // One parse does two things: it leaves the requested sizes in values and the lookup key in
    // zeroed.
    if (!FontParseXLFDName(zeroed.data(), &values, FONT_XLFD_REPLACE_ZERO)) return nullptr;
    zeroed.resize(std::strlen(zeroed.c_str()));
    FontNameRec zeroName = NameOf(zeroed);
    FontEntryPtr entry = FontFileFindNameInDir(&dir->scalable, &zeroName);
    return entry && IsScalableKind(entry->type) ? entry : nullptr;
}

/// Finds the font a name asks for; `*alias` for an alias entry.
int LookUpWindowsFont(FontDirectoryPtr dir, std::string& name, FontPtr* font, char** alias) {
    FontScalableRec values{};
    // The scalable table goes first, so a listed V or T size is opened through its instance and
    // shares the font remembered there.
    if (FontEntryPtr entry = ScalableEntryOf(dir, name, values)) {
        return OpenScaledFont(entry, values, font);
    }
    FontNameRec exact = NameOf(name);
    FontEntryPtr entry = FontFileFindNameInDir(&dir->nonScalable, &exact);
    if (!entry) return BadFontName;
    // The resolved name remains the directory's; the caller receives a pointer into it, and
    // libXfont carries on with that name.
    if (entry->type == FONT_ENTRY_ALIAS) {
        *alias = entry->u.alias.resolved;
        return FontNameAlias;
    }
    // Kinds outside the range from raster to printer can be listed but not opened.
    if (entry->type < RasterFontKind || entry->type > PrinterFontKind) return BadFontName;
    if (entry->u.bitmap.pFont) {
        *font = entry->u.bitmap.pFont;
        return Successful;
    }
    // Not remembered: every open of a listed name makes a font of its own.
    return OpenWindowsFont(entry->name.name, font);
}

Bool IsWindowsPathNameProc(const char* name) {
    return IsWindowsPathName(name);
}

int InitWindowsPathElement(FontPathElementPtr element) {
    // libXfont calls these hooks from C, which an exception must not cross, and the strings used
    // in the body can throw.
    return WithoutExceptions([&] {
        FontDirectoryPtr dir = nullptr;
        const int status = ReadWindowsFontDir(DirectoryOf(element->name), &dir);
        if (status != Successful) return status;
        // An element without listed fonts is not registered and so is not searched for
        // substitutes. If registering fails, nothing else owns the directory yet, so it is freed
        // here.
        if (dir->nonScalable.used > 0 && !FontFileRegisterBitmapSource(element)) {
            FreeWindowsDirectory(dir);
            return AllocError;
        }
        element->fpe_private = dir;
        return Successful;
    });
}

int FreeWindowsPathElement(FontPathElementPtr element) {
    // Unregistered first, so that no search over the bitmap sources can come upon the freed
    // directory.
    FontFileUnregisterBitmapSource(element);
    FreeWindowsDirectory(static_cast<FontDirectoryPtr>(element->fpe_private));
    element->fpe_private = nullptr;
    return Successful;
}

// Nothing is read again on a reset: changes to fonts.dir take effect when the element is
// initialised anew.
int ResetWindowsPathElement(FontPathElementPtr) {
    return Successful;
}

int OpenWindowsPathFont(void*, FontPathElementPtr element, Mask, const char* name, int length,
                        fsBitmapFormat, fsBitmapFormatMask, XID, FontPtr* font, char** alias,
                        FontPtr) {
    return WithoutExceptions([&] {
        if (length < 0 || static_cast<std::size_t>(length) >= WindowsFontNameLimit)
            return AllocError;
        // The name comes with a length and is not relied on to end in a NUL.
        std::string lowered = Lowered(std::string_view(name, static_cast<std::size_t>(length)));
        auto* dir = static_cast<FontDirectoryPtr>(element->fpe_private);
        const int status = LookUpWindowsFont(dir, lowered, font, alias);
        // For an alias or an error there is no font to mark.
        if (status == Successful) {
            (*font)->fpe = element;
            (*font)->info.cachable = CachableFlag;
        }
        return status;
    });
}

void CloseWindowsPathFont(FontPathElementPtr element, FontPtr font) {
    auto* dir = static_cast<FontDirectoryPtr>(element->fpe_private);
    // Fonts that no entry remembers have a null link and are simply unloaded.
    if (auto* entry = static_cast<FontEntryPtr>(font->fpePrivate); entry && dir) {
        // A scalable entry keeps its sizes as scaled instances; a listed one its one font.
        const FontTableRec& scalable = dir->scalable;
        // The entry's address tells which table it is in, and with that which union member is
        // valid.
        if (entry >= scalable.entries && entry < scalable.entries + scalable.used) {
            FontFileRemoveScaledInstance(entry, font);
        } else if (entry->u.bitmap.pFont == font) {
            // Cleared before the unload; otherwise the next open would return a freed font.
            entry->u.bitmap.pFont = nullptr;
        }
    }
    font->fpePrivate = nullptr;
    font->unload_font(font);
}

/// libXfont's listing state between ListFontsWithInfo steps: the names and the next one.
struct ListingState {
    // Order and types must match the state that FontFileStartListFontsWithInfo allocates, since
    // that block is cast to this struct.
    FontNamesPtr names;
    int current;
};

/// The info of one listed name, as an open would find its font: an open font's own, or the
/// renderer's into the listing's room.
int InfoOfName(FontDirectoryPtr dir, std::string& name, FontInfoPtr* info) {
    FontScalableRec values{};
    if (FontEntryPtr entry = ScalableEntryOf(dir, name, values)) {
        // Sizes left out of the name come from the entry's defaults, so the lookup below can ask
        // for one definite size.
        if (!FontFileCompleteXLFD(&values, &entry->u.scalable.extra->defaults)) {
            return BadFontName;
        }
        FontScaledPtr scaled = FontFileFindScaledInstance(entry, &values, FALSE);
        FontPtr open = scaled ? scaled->pFont : nullptr;
        // An instance from fonts.dir may have its font open through the listed entry instead of
        // its own pointer.
        if (!open && scaled && scaled->bitmap) open = scaled->bitmap->u.bitmap.pFont;
        if (open) {
            *info = &open->info;
            return Successful;
        }
        return GdiGetFontInfo(**info, name.c_str());
    }
    FontNameRec exact = NameOf(name);
    FontEntryPtr entry = FontFileFindNameInDir(&dir->nonScalable, &exact);
    // Of the names that are not scalable entries only raster fonts are described; the others make
    // the listing skip the name.
    if (!entry || entry->type != RasterFontKind) return BadFontName;
    if (entry->u.bitmap.pFont) {
        *info = &entry->u.bitmap.pFont->info;
        return Successful;
    }
    return GdiGetFontInfo(**info, entry->name.name);
}

int NextWindowsPathFontWithInfo(void*, FontPathElementPtr element, char** name, int* length,
                                FontInfoPtr* info, int* left, void* state) {
    return WithoutExceptions([&] {
        auto* listing = static_cast<ListingState*>(state);
        auto* dir = static_cast<FontDirectoryPtr>(element->fpe_private);
        // A name that cannot be described is skipped, not made the end of the whole listing.
        while (listing->current < listing->names->nnames) {
            // Advanced before the name is tried, so a name that fails is not tried again. With
            // three names of which the first fails, the second is returned with current at 2 and
            // left at 1; left may still count names that will be skipped.
            const int index = listing->current++;
            char* found = listing->names->names[index];
            const int foundLength = listing->names->length[index];
            std::string lowered =
                Lowered(std::string_view(found, static_cast<std::size_t>(foundLength)));
            if (InfoOfName(dir, lowered, info) == Successful) {
                *name = found;
                *length = foundLength;
                *left = listing->names->nnames - listing->current;
                return Successful;
            }
        }
        // The end of the listing frees its state, so the caller must not pass the state in again
        // after BadFontName.
        xfont2_free_font_names(listing->names);
        std::free(listing);
        return BadFontName;
    });
}

}  // namespace

// Only the first seven letters are compared, in either case; whatever follows belongs to the
// directory part.
bool IsWindowsPathName(const char* name) {
    return _strnicmp(name, "WINDOWS", 7) == 0;
}

// Either file may be missing, but not both. Any malformed line rejects the whole directory, and
// the result is set only on success.
int ReadWindowsFontDir(const char* directory, FontDirectoryPtr* result) {
    std::string path = directory;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += DirectoryFile;
    FontDirectoryPtr dir = nullptr;
    FileOwner file(std::fopen(path.c_str(), "r"));
    if (file.get()) {
        struct stat status {};
        // Asked of the open stream, so the time belongs to the very file being read.
        if (fstat(fileno(file.get()), &status) != 0) return BadFontPath;
        std::string line;
        bool tooLong = false;
        if (!ReadLine(file.get(), line, 32, &tooLong)) return BadFontPath;
        char* end = nullptr;
        const long count = std::strtol(line.c_str(), &end, 10);
        // Refuses a first line that does not start with a number, as well as a negative count.
        if (end == line.c_str() || count < 0) return BadFontPath;
        // The count is only a hint: 5000 makes a first table of 1024 entries, and a count too
        // small does no harm either.
        dir = FontFileMakeDir(directory, static_cast<int>(std::min<long>(count, FirstTableLimit)));
        if (!dir) return BadFontPath;
        dir->dir_mtime = static_cast<unsigned long>(status.st_mtime);
        // The extra 64 characters leave room for the kind token and the blanks before the longest
        // name.
        while (ReadLine(file.get(), line, WindowsFontNameLimit + 64, &tooLong)) {
            // Splits at the first run of blanks: the token comes before it, and all that follows
            // is the name, inner blanks included.
            const std::size_t tokenEnd = line.find_first_of(" \t");
            const std::size_t nameStart = tokenEnd == std::string::npos
                                              ? std::string::npos
                                              : line.find_first_not_of(" \t", tokenEnd);
            // A line without a name, an empty one among them, is an error and is not skipped.
            if (nameStart == std::string::npos ||
                !AddWindowsFontEntry(dir, std::string_view(line).substr(0, tokenEnd),
                                     std::string_view(line).substr(nameStart))) {
                FreeWindowsDirectory(dir);
                return BadFontPath;
            }
        }
        // The loop ends the same way at the end of the file and at an overlong line; only this
        // flag tells them apart.
        if (tooLong) {
            FreeWindowsDirectory(dir);
            return BadFontPath;
        }
    } else if (errno != ENOENT) {
        return BadFontPath;
    }
    // ReadFontAlias takes a pointer to writable characters, so it gets a copy.
    std::string aliasDirectory = directory;
    const int status = ReadFontAlias(aliasDirectory.data(), FALSE, &dir);
    // A null directory after a successful read means that neither file gave one.
    if (status != Successful || !dir) {
        FreeWindowsDirectory(dir);
        return BadFontPath;
    }
    // Has to come after the last entry is added: name lookups search sorted tables, and
    // OpenScaledFont needs the instances to point at entries.
    FontFileSortDir(dir);
    *result = dir;
    return Successful;
}

int RegisterWindowsPathType() {
    // Listing names is left to libXfont's own directory functions, which read fpe_private as a
    // font directory, so initialisation must store exactly that type there.
    return RegisterFontPathType(IsWindowsPathNameProc, InitWindowsPathElement,
                                FreeWindowsPathElement, ResetWindowsPathElement,
                                OpenWindowsPathFont, CloseWindowsPathFont, FontFileListFonts,
                                FontFileStartListFontsWithInfo, NextWindowsPathFontWithInfo,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}
