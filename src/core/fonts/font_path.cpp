// The font path: path types, path elements and their reference counts, installing a path,
// and the font-server handlers in the wait loop.
#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "core/block_wakeup.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"
#include "core/host/connection.h"

// An element's `type` is an index into this table, so entries must keep their places while
// elements exist. FreeFonts therefore frees the path before it clears the table.
std::vector<FontPathTypeProcedures, HeapAllocator<FontPathTypeProcedures>> fontPathTypes;
FontPathTypeRegistrars fontPathTypeRegistrars;

namespace {

// The path in force. Each listing holds one reference to its element, so an element listed twice
// is counted twice.
ElementList fontPath;
std::vector<char, HeapAllocator<char>> defaultPathText;
bool haveDefaultPath = false;
// Set only while InstallDefaultFontPath runs; it makes SetFontPathElements skip names that no type
// accepts instead of failing.
bool installingDefaultPath = false;

// Elements whose types want a call after each wait. The list takes no references, so an element
// must be removed from it before its record is freed.
ElementList fontWakeupList;
FontBlockHandlerProcPtr fontBlockHandler = nullptr;
bool fontWakeupsRegistered = false;

/// A font server's socket that the wait loop watches, and what reads it.
struct FontServerSocket {
    int socket = -1;
    int slot = -1;  // its slot in the socket table
    FontFdHandlerProcPtr handler = nullptr;
    void* data = nullptr;
};
std::vector<FontServerSocket, HeapAllocator<FontServerSocket>> fontServerSockets;
constexpr std::size_t MaxFontServerSockets = 64;

bool SameName(const FontPathElementRec& element, std::string_view name) {
    // The lengths are compared first, so memcmp never reads past the shorter name.
    return static_cast<std::size_t>(element.name_length) == name.size() &&
           std::memcmp(element.name, name.data(), name.size()) == 0;
}

/// A new element record with a zero-terminated copy of the name, not yet of any type.
FontPathElementPtr MakeElement(std::string_view name) {
    auto* element = static_cast<FontPathElementPtr>(AllocateMemory(sizeof(FontPathElementRec)));
    if (!element) return nullptr;
    auto* copy = static_cast<char*>(AllocateMemory(static_cast<std::int64_t>(name.size()) + 1));
    if (!copy) {
        FreeMemory(element);
        return nullptr;
    }
    std::memcpy(copy, name.data(), name.size());
    element->name = copy;
    element->name_length = static_cast<int>(name.size());
    // This first reference belongs to the path listing that the caller is about to add.
    element->refcount = 1;
    // No valid index yet: until a type is set, the record must go through FreeElementRecord, since
    // ReleasePathElement would index the type table with -1.
    element->type = -1;
    return element;
}

// Frees only the memory, without the type's FreeElement. It suits elements that were never
// initialised or whose initialisation failed.
void FreeElementRecord(FontPathElementPtr element) {
    FreeMemory(const_cast<char*>(element->name));
    FreeMemory(element);
}

void ReleaseElements(std::span<const FontPathElementPtr> elements) {
    for (FontPathElementPtr element : elements) ReleasePathElement(element);
}

/// The block half of the font-server pair: libXfont's handler flushes its requests and
/// shortens the wait, and the wait looks at the font servers' sockets too.
void FontBlockAdapter(void*, WaitTime** waitTime, SocketMask* readySet) {
    if (fontBlockHandler) fontBlockHandler(waitTime);
    if (!readySet) return;
    for (const FontServerSocket& entry : fontServerSockets) readySet->Add(entry.slot);
}

/// Reads the font servers whose sockets the wait found ready. A handler may remove its
/// own socket or another's, so each is looked up again before it runs.
void ReadReadyFontServers(const SocketMask& ready) {
    // Socket numbers are collected first because a handler may change fontServerSockets, which
    // would invalidate an iterator over it.
    std::vector<int, HeapAllocator<int>> sockets;
    try {
        for (const FontServerSocket& entry : fontServerSockets) {
            if (ready.Has(entry.slot)) sockets.push_back(entry.socket);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    for (const int socket : sockets) {
        const auto found = std::find_if(
            fontServerSockets.begin(), fontServerSockets.end(),
            [socket](const FontServerSocket& entry) { return entry.socket == socket; });
        if (found == fontServerSockets.end()) continue;
        // A copy, because the handler may erase this very entry while it runs.
        const FontServerSocket entry = *found;
        entry.handler(entry.socket, entry.data);
    }
}

void RunFontWakeups(void*, int result, SocketMask* ready) {
    // A negative result means that the wait failed, so the ready set is not consulted and no
    // wakeup runs.
    if (result < 0) return;
    if (ready) ReadReadyFontServers(*ready);
    // A wakeup may remove its element from the list, so walk a copy.
    ElementList elements;
    try {
        elements = fontWakeupList;
    } catch (const std::bad_alloc&) {
        return;
    }
    for (FontPathElementPtr element : elements) {
        if (WakeupFpe wakeup = fontPathTypes[static_cast<std::size_t>(element->type)].Wakeup) {
            wakeup(element);
        }
    }
}

}  // namespace

int RegisterFontPathType(NameCheckFunc nameCheck, InitFpeFunc init, FreeFpeFunc free,
                         ResetFpeFunc reset, OpenFontFunc open, CloseFontFunc close,
                         ListFontsFunc list, StartLfwiFunc startWithInfo, NextLfwiFunc nextWithInfo,
                         WakeupFpe wakeup, ClientDiedFunc clientDied, LoadGlyphsFunc loadGlyphs,
                         StartLaFunc startWithAliases, NextLaFunc nextOrAlias,
                         SetPathFunc setPathHook) {
    try {
        // The table's field order differs from the parameter order: reset stands before free, and
        // the alias pair before the info pair. The initialiser is positional, so a new procedure
        // must be placed by the field order.
        fontPathTypes.push_back({nameCheck, init, reset, free, open, close, list, startWithAliases,
                                 nextOrAlias, startWithInfo, nextWithInfo, wakeup, clientDied,
                                 loadGlyphs, setPathHook});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The new type's index, which is what elements store in `type`.
    return static_cast<int>(fontPathTypes.size()) - 1;
}

void UsePathElement(FontPathElementPtr element) {
    ++element->refcount;
}

// Gives back one reference. At the last one the type's FreeElement runs while the record and its
// name are still intact, and then the record is freed. The type table must still hold the
// element's entry at that point.
void ReleasePathElement(FontPathElementPtr element) {
    if (--element->refcount > 0) return;
    fontPathTypes[static_cast<std::size_t>(element->type)].FreeElement(element);
    FreeElementRecord(element);
}

void FreeFontPath(std::span<const FontPathElementPtr> elements, bool force) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        FontPathElementPtr element = elements[i];
        // For a path A, B, A the first A is set to 2 and falls to 1, and the second finds 1 and
        // frees it. Without `force`, references held elsewhere, such as by open fonts, keep the
        // element alive.
        if (force) {
            // Each later listing of the element holds one reference: set the count to them,
            // so that the last listing frees the element, once.
            const auto uses = static_cast<int>(std::count(
                elements.begin() + static_cast<std::ptrdiff_t>(i), elements.end(), element));
            if (element->refcount != uses) {
                LogErrorMessage(
                    "FreeFontPath: FPE \"%.*s\" refcount is %d, should be %d; fixing.\n",
                    element->name_length, element->name, element->refcount, uses);
                element->refcount = uses;
            }
        }
        ReleasePathElement(element);
    }
}

void FreeCurrentFontPath() {
    // The global list is emptied before any element is freed, so nothing called meanwhile finds a
    // dying element on the path.
    const ElementList elements = std::move(fontPath);
    fontPath = {};
    FreeFontPath(elements, true);
}

void ForgetDefaultFontPath() {
    defaultPathText = {};
    haveDefaultPath = false;
}

ElementList CurrentPathElements() {
    // The copy comes before the counting: if it throws, no reference has been taken. The caller
    // gives the references back with FreeFontPath, unforced.
    ElementList elements = fontPath;  // may throw std::bad_alloc
    for (FontPathElementPtr element : elements) UsePathElement(element);
    return elements;
}

// Takes no references: the view holds only until the path is next replaced or freed. Code that may
// sleep needs CurrentPathElements instead.
std::span<const FontPathElementPtr> CurrentPathView() {
    return fontPath;
}

// Builds the new path beside the old one and swaps it in only when every name has been dealt with,
// so a failure leaves the old list in force. On an error `*badIndex` is the position of the name
// being handled, counting the skipped empty ones.
XError SetFontPathElements(const NameList& names, int* badIndex) {
    *badIndex = 0;
    for (const FontPathTypeProcedures& type : fontPathTypes) {
        if (type.SetPathHook) type.SetPathHook();
    }
    ElementList path;
    try {
        // Room for every name up front, so that no push_back below can throw while an element is
        // held outside the list.
        path.reserve(names.size());
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    XError error = XError::NoError;
    for (std::size_t i = 0; i < names.size() && error == XError::NoError; ++i) {
        const std::string_view name = names[i];
        if (name.empty()) continue;
        *badIndex = static_cast<int>(i);
        // An element of the old path is used again if its name matches and its type manages to
        // reset it. The name test comes first, so other elements are not reset. When the reset
        // fails, the name goes on to get a new element.
        const auto reused = std::find_if(fontPath.begin(), fontPath.end(), [&](auto* element) {
            return SameName(*element, name) &&
                   fontPathTypes[static_cast<std::size_t>(element->type)].ResetElement(element) ==
                       Successful;
        });
        if (reused != fontPath.end()) {
            // The new listing's own reference, beside the one the old path still holds.
            UsePathElement(*reused);
            path.push_back(*reused);
            continue;
        }
        FontPathElementPtr element = MakeElement(name);
        if (!element) {
            error = XError::Alloc;
            break;
        }
        // The first type that accepts the name wins, so the order of registration decides between
        // types that accept the same name.
        const auto type = std::find_if(fontPathTypes.begin(), fontPathTypes.end(),
                                       [&](const FontPathTypeProcedures& procedures) {
                                           return procedures.NameCheck(element->name);
                                       });
        if (type == fontPathTypes.end()) {
            FreeElementRecord(element);
            // The configured path may name an element type this build does not serve: it is
            // left out, as an element that declines itself is. A client's path is refused.
            if (installingDefaultPath) continue;
            error = XError::Value;
            break;
        }
        element->type = static_cast<int>(type - fontPathTypes.begin());
        const int status = type->InitElement(element);
        if (status == Successful) {
            path.push_back(element);
        } else {
            // The type did not take the element on, so its FreeElement is not called. A status of
            // FontPathElementDropped just leaves the name out, and the loop goes on.
            FreeElementRecord(element);
            if (status != FontPathElementDropped) error = XError::Value;
        }
    }
    if (error != XError::NoError) {
        // Reused elements fall back to the count they had before, while new ones reach zero and
        // are freed.
        ReleaseElements(path);
        return error;
    }
    // Only now does the old path let go. A reused element went from 1 to 2 above and returns to 1
    // here; releasing the old path first would have freed it.
    FreeFontPath(fontPath, false);
    fontPath = std::move(path);
    // Cached names may lead to fonts of elements that are no longer on the path, or skip a better
    // match that now stands earlier.
    EmptyFontNameCache();
    *badIndex = 0;
    return XError::NoError;
}

XError InstallDefaultFontPath(std::string_view text) {
    try {
        // The text is kept before the path is tried, so a later request for the default path can
        // try it again even if this attempt fails.
        defaultPathText.assign(text.begin(), text.end());
        haveDefaultPath = true;
        // The names are views into `text`, which must stay unchanged until the path is set. An
        // empty text gives one empty name, which is skipped, so the result is an empty path and no
        // error.
        const NameList names = SplitFontPathText(text);
        int badIndex = 0;
        installingDefaultPath = true;
        const XError error = SetFontPathElements(names, &badIndex);
        installingDefaultPath = false;
        return error;
    } catch (const std::bad_alloc&) {
        // The flag must be cleared on this way out too, or a client's later path would have its
        // unknown names skipped instead of refused.
        installingDefaultPath = false;
        return XError::Alloc;
    }
}

bool InstallingDefaultFontPath() {
    return installingDefaultPath;
}

XError SetFontPathOrDefault(const NameList& names, int* badIndex) {
    // An empty list asks for the default path; a list holding only empty names does not, and
    // installs an empty path.
    if (!names.empty()) return SetFontPathElements(names, badIndex);
    *badIndex = 0;
    if (!haveDefaultPath) return XError::Name;
    std::vector<char, HeapAllocator<char>> text;
    try {
        // InstallDefaultFontPath assigns to defaultPathText, so it must not be handed a view of
        // that same buffer.
        text = defaultPathText;
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    const XError error = InstallDefaultFontPath({text.data(), text.size()});
    // The client named no element, so whatever went wrong with the default text is reported as a
    // Name error.
    return error == XError::NoError ? error : XError::Name;
}

NameList GetFontPathData() {
    NameList names;
    names.reserve(fontPath.size());  // may throw std::bad_alloc
    for (FontPathElementPtr element : fontPath) {
        // Views of the elements' own names: they must be used before the path changes.
        names.emplace_back(element->name, static_cast<std::size_t>(element->name_length));
    }
    return names;
}

int InstallFontServerHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr blockHandler) {
    // One pair of handlers serves all elements, so it is registered with the first and kept until
    // the list runs empty.
    if (!fontWakeupsRegistered) {
        if (!AddBlockWakeupPair(FontBlockAdapter, RunFontWakeups, nullptr)) return AllocError;
        fontWakeupsRegistered = true;
    }
    // There is a single block handler, and the latest one given replaces the one before.
    fontBlockHandler = blockHandler;
    try {
        // Grows by 4 entries at a time, as few elements are expected to need wakeups.
        if (fontWakeupList.size() == fontWakeupList.capacity()) {
            fontWakeupList.reserve(fontWakeupList.capacity() + 4);
        }
        fontWakeupList.push_back(element);
    } catch (const std::bad_alloc&) {
        return AllocError;
    }
    return Successful;
}

void RemoveFontServerHandlers(FontPathElementPtr element, FontBlockHandlerProcPtr, bool all) {
    const auto found = std::find(fontWakeupList.begin(), fontWakeupList.end(), element);
    // Removes one entry only; an element that was installed twice stays listed once.
    if (found != fontWakeupList.end()) fontWakeupList.erase(found);
    if ((all || fontWakeupList.empty()) && fontWakeupsRegistered) {
        RemoveBlockWakeupPair(FontBlockAdapter, RunFontWakeups, nullptr);
        fontWakeupsRegistered = false;
        fontBlockHandler = nullptr;
    }
}

// Drops the pair and the list whatever elements are still listed, for the end of a generation.
void ForgetFontWakeups() {
    if (fontWakeupsRegistered) RemoveBlockWakeupPair(FontBlockAdapter, RunFontWakeups, nullptr);
    fontWakeupsRegistered = false;
    fontBlockHandler = nullptr;
    fontWakeupList = {};
}

void AdjustFontServerWait(void* waitTime, unsigned long milliseconds) {
    // `waitTime` is really a WaitTime**, as ShortenWaitTime may need to replace the pointer. The
    // delay is capped first, since unsigned long can be wider than 32 bits and a plain cast would
    // turn a huge delay into a short one.
    ShortenWaitTime(*static_cast<WaitTime**>(waitTime),
                    static_cast<std::uint32_t>(std::min<unsigned long>(milliseconds, UINT32_MAX)));
}

bool AddFontServerSocket(int socket, FontFdHandlerProcPtr handler, void* data) {
    if (fontServerSockets.size() >= MaxFontServerSockets) return false;
    try {
        // Room is made before the socket is watched, so the push_back below cannot throw and leave
        // a watched slot without an entry.
        fontServerSockets.reserve(fontServerSockets.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int slot = WatchFontServerSocket(socket);
    if (slot < 0) return false;
    fontServerSockets.push_back({socket, slot, handler, data});
    return true;
}

void RemoveFontServerSocket(int socket) {
    const auto found =
        std::find_if(fontServerSockets.begin(), fontServerSockets.end(),
                     [socket](const FontServerSocket& entry) { return entry.socket == socket; });
    if (found == fontServerSockets.end()) return;
    // The slot is read from the entry, so this must come before the erase that invalidates
    // `found`.
    UnwatchFontServerSocket(found->slot);
    fontServerSockets.erase(found);
}
