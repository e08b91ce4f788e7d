// Opening fonts by name through the path, the name cache, releasing fonts, the default
// font and the generation's set-up of the font layer.
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "core/client_work.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"

#include <X11/Xproto.h>

FontPtr defaultFont = nullptr;
InitFpeFunc fontServerInitOverride = nullptr;
InitFpeFunc libXfontServerInit = nullptr;

namespace {

using HeapText = std::vector<char, HeapAllocator<char>>;

xfont2_pattern_cache_ptr fontNameCache = nullptr;

/// An open in progress: what it asked for, where on the path it stands and how many alias
/// steps it may still take.
struct OpenFontRecord {
    ClientRecord* client = nullptr;
    ResourceId fid = 0;
    Mask flags = 0;
    HeapText requested;  // the name the client asked for, the key of the name cache
    HeapText name;       // the name being looked for: the requested one or an alias
    ElementList elements;
    std::size_t current = 0;
    int aliasesLeft = MaxAliasSteps;
    FontPtr nonCachable = nullptr;
    bool slept = false;
};

/// The first reference to a font takes a reference to its element and the screens'
/// preparation; false when a screen refused it.
bool ReferenceFont(FontPtr font, FontPathElementPtr element) {
    if (!font->fpe) font->fpe = element;
    if (++font->refcnt == 1) {
        UsePathElement(font->fpe);
        if (!PrepareFontOnScreens(font)) return false;
    }
    return true;
}

/// Ends the open: an error goes to the client when it slept (a direct answer is returned
/// by the handler), the client wakes and the record's references are given back.
void FinishOpen(OpenFontRecord* record, XError error) {
    ClientRecord* client = record->client;
    if (record->slept) {
        if (error != XError::NoError && client != serverClient) {
            SendFontError(*client, X_OpenFont, record->fid, error);
        }
        WakeSleepingClient(*client);
    }
    FreeFontPath(record->elements, false);
    HeapDelete(record);
}

bool RestartOpen(ClientRecord* client, void* closure);

/// Walks the path from the record's element; `*suspended` tells that the client sleeps.
XError WalkOpen(OpenFontRecord* record, bool* suspended) {
    *suspended = false;
    ClientRecord* client = record->client;
    int status = BadFontName;
    while (record->current < record->elements.size()) {
        FontPathElementPtr element = record->elements[record->current];
        const FontPathTypeProcedures& type = fontPathTypes[static_cast<std::size_t>(element->type)];
        FontPtr font = nullptr;
        char* alias = nullptr;
        FontPtr cached = record->nonCachable && record->nonCachable->fpe == element
                             ? record->nonCachable
                             : nullptr;
        status = type.OpenFont(client, element, record->flags, record->name.data(),
                               static_cast<int>(record->name.size()), FontGlyphFormat,
                               FontGlyphFormatMask, record->fid, &font, &alias, cached);
        if (status == FontNameAlias && alias) {
            if (--record->aliasesLeft == 0) return XError::Name;
            const std::string_view target(alias);
            try {
                record->name.assign(target.begin(), target.end());
            } catch (const std::bad_alloc&) {
                return XError::Alloc;
            }
            record->current = 0;
            continue;
        }
        if (status == BadFontName) {
            ++record->current;
            continue;
        }
        if (status == Suspended) {
            if (!SleepFontClient(*client, RestartOpen, record)) return XError::Alloc;
            record->slept = true;
            *suspended = true;
            return XError::NoError;
        }
        if (status != Successful) break;
        if (!ReferenceFont(font, element)) {
            ReleaseFont(font, record->fid);
            return XError::Alloc;
        }
        // Registered only now that it holds its reference: a failure frees it through
        // ReleaseFont, which must find the count it lowers.
        if (!AddResource(record->fid, FontResourceType, font)) return XError::Alloc;
        if (font != record->nonCachable) {
            xfont2_cache_font_pattern(fontNameCache, record->requested.data(),
                                      static_cast<int>(record->requested.size()), font);
        }
        return XError::NoError;
    }
    if (status == FontNameAlias) return XError::Name;
    return FontStatusToXError(status);
}

/// Resumes an open when the element that suspended it signals the client.
bool RestartOpen(ClientRecord*, void* closure) {
    auto* record = static_cast<OpenFontRecord*>(closure);
    if (record->client->gone) {
        FontPathElementPtr element = record->elements[record->current];
        if (auto died = fontPathTypes[static_cast<std::size_t>(element->type)].ClientDied) {
            died(record->client, element);
        }
        FinishOpen(record, XError::NoError);
        return true;
    }
    bool suspended = false;
    const XError error = WalkOpen(record, &suspended);
    if (!suspended) FinishOpen(record, error);
    return true;
}

}  // namespace

XError StartOpenFont(ClientRecord& client, ResourceId fid, std::uint32_t flags,
                     std::string_view name) {
    if (name.empty()) return XError::Name;
    FontPtr cached = fontNameCache ? xfont2_find_cached_font_pattern(fontNameCache, name.data(),
                                                                     static_cast<int>(name.size()))
                                   : nullptr;
    if (cached && cached->info.cachable) {
        ++cached->refcnt;
        if (!AddResource(fid, FontResourceType, cached)) return XError::Alloc;
        return XError::NoError;
    }
    auto* record = HeapNew<OpenFontRecord>();
    if (!record) return XError::Alloc;
    try {
        record->client = &client;
        record->fid = fid;
        record->flags = flags;
        record->requested.assign(name.begin(), name.end());
        record->name = record->requested;
        record->elements = CurrentPathElements();
        record->nonCachable = cached;
    } catch (const std::bad_alloc&) {
        FreeFontPath(record->elements, false);
        HeapDelete(record);
        return XError::Alloc;
    }
    bool suspended = false;
    const XError error = WalkOpen(record, &suspended);
    if (suspended) return XError::NoError;
    FinishOpen(record, error);
    return error;
}

void HoldFont(FontPtr font) {
    ++font->refcnt;
}

void ReleaseFont(void* value, ResourceId) {
    auto* font = static_cast<FontPtr>(value);
    if (--font->refcnt > 0) return;
    if (fontNameCache) xfont2_remove_cached_font_pattern(fontNameCache, font);
    UnprepareFontOnScreens(font);
    if (font == defaultFont) defaultFont = nullptr;
    FontPathElementPtr element = font->fpe;
    fontPathTypes[static_cast<std::size_t>(element->type)].CloseFont(element, font);
    ReleasePathElement(element);
}

void EmptyFontNameCache() {
    if (fontNameCache) xfont2_empty_font_pattern_cache(fontNameCache);
}

bool SetDefaultFont(std::string_view name) {
    const ResourceId id = NewServerId(0);
    if (StartOpenFont(*serverClient, id, FontLoadAll | FontOpenSync, name) != XError::NoError) {
        return false;
    }
    defaultFont = static_cast<FontPtr>(LookupResourceByType(id, FontResourceType));
    return defaultFont != nullptr;
}

int LoadFontGlyphs(ClientRecord& client, FontPtr font, int count, int itemSize,
                   const std::uint8_t* characters) {
    FontPathElementPtr element = font->fpe;
    const LoadGlyphsFunc load = fontPathTypes[static_cast<std::size_t>(element->type)].LoadGlyphs;
    if (!load) return Successful;
    return load(&client, font, /*range_flag=*/0, static_cast<unsigned>(count), itemSize,
                const_cast<std::uint8_t*>(characters));
}

void NotifyFontClientDied(ClientRecord& client) {
    for (const FontPathElementPtr element : CurrentPathView()) {
        if (auto died = fontPathTypes[static_cast<std::size_t>(element->type)].ClientDied) {
            died(&client, element);
        }
    }
}

bool SleepFontClient(ClientRecord& client, ClientWorkProcedure restart, void* closure) {
    // A restart that must wait again is still asleep.
    if (IsClientSleeping(client)) return true;
    return PutClientToSleep(client, restart, closure);
}

void RegisterFontResourceType() {
    RegisterBuiltInDeleteProcedure(FontResourceType, ReleaseFont);
}

void InitFonts() {
    if (!fontNameCache) fontNameCache = xfont2_make_font_pattern_cache();
    if (!fontNameCache) AbortWithError("Out of Memory");
    fontPathTypes.clear();
    InitLibXfont();
    if (fontPathTypeRegistrars.windows) fontPathTypeRegistrars.windows();
    if (fontPathTypeRegistrars.auxiliary) fontPathTypeRegistrars.auxiliary();
}

void FreeFonts() {
    if (fontNameCache) xfont2_free_font_pattern_cache(fontNameCache);
    fontNameCache = nullptr;
    FreeCurrentFontPath();
    ForgetDefaultFontPath();
    ForgetFontWakeups();
    fontPathTypes.clear();
    defaultFont = nullptr;
}
