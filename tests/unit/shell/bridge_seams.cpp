// The core's atoms, windows, properties and time, and the clipboard commands, as the
// selection bridge reaches them, replaced at link time by a small store of the test's own.
#include <cstring>

#include "base/heap.h"
#include "bridge_seams.h"
#include "core/atoms.h"
#include "core/drawable.h"
#include "core/properties.h"
#include "core/resources.h"
#include "core/selections.h"
#include "core/server_time.h"
#include "shell/bridge_peers.h"
#include "shell/selection_bridge.h"

// Answers the calls of the selection code from one global in-memory store. A window is an id in a
// list, and its pointer is the address of the byte at the same index, so lookups turn ids into
// addresses and the property calls turn them back. Properties are keyed by window id and atom, and
// clipboard commands only leave counts or text for a test to read. Nothing here resets the store
// between tests.
BridgeWorld world;

namespace {

// Windows are told apart by address: each id gets a byte of this array.
std::array<std::uint8_t, 64> windowSlots{};

// The slots are one byte each, so the distance from the start of the array is the index into the
// id list. An index past the list throws from at().
std::uint32_t IdOf(const void* window) {
    const auto at =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(window) - windowSlots.data());
    return world.windows.at(at);
}

}  // namespace

TimeStamp currentServerTime;
void (*selectionOwnerChanged)(Atom, ResourceId) = nullptr;

void UpdateServerTimeIfNoInput() {
    currentServerTime.milliseconds = world.now;
}

// Atoms count from 1 because 0 is None: the third name stored is atom 3.
Atom FindOrMakeAtom(std::string_view name, bool make) {
    for (std::size_t at = 0; at < world.atomNames.size(); ++at) {
        if (world.atomNames[at] == name) return static_cast<Atom>(at + 1);
    }
    if (!make) return None;
    world.atomNames.emplace_back(name);
    return static_cast<Atom>(world.atomNames.size());
}

const char* AtomName(Atom atom) {
    if (atom == 0 || atom > world.atomNames.size()) return nullptr;
    return world.atomNames[atom - 1].c_str();
}

void* LookupResourceByType(ResourceId id, ResourceType type) {
    if (type != WindowResourceType) return nullptr;
    for (std::size_t at = 0; at < world.windows.size(); ++at) {
        if (world.windows[at] == id) return &windowSlots[at];
    }
    return nullptr;
}

WindowRecord* WindowOf(DrawableHeader* drawable) {
    // Only the address matters. No window record lies behind it, so the result must not be
    // dereferenced.
    return reinterpret_cast<WindowRecord*>(drawable);
}

XError SetWindowProperty(WindowRecord* window, Atom name, Atom type, int format, PropertyMode mode,
                         std::uint32_t count, const void* data, bool) {
    if (!window) return XError::Window;
    StoredProperty& property = world.properties[{IdOf(window), name}];
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The count is in items, not bytes: 3 items of format 32 are 12 bytes. Every mode but Append
    // replaces what was there.
    const std::size_t size = std::size_t{count} * static_cast<std::size_t>(format) / 8;
    if (mode != PropertyMode::Append) property.bytes.clear();
    property.bytes.insert(property.bytes.end(), bytes, bytes + size);
    property.type = type;
    property.format = format;
    return XError::NoError;
}

XError DeleteWindowProperty(WindowRecord& window, Atom name) {
    world.properties.erase({IdOf(&window), name});
    ++world.deletions;
    return XError::NoError;
}

XError ReadWindowProperty(const xGetPropertyReq& request, PropertyReplyHead& reply,
                          const std::uint8_t*& data) {
    const auto found = world.properties.find({request.window, request.property});
    // A missing property is no error. The reply and the data pointer keep the values the caller
    // gave them.
    if (found == world.properties.end()) return XError::NoError;
    const StoredProperty& property = found->second;
    reply.propertyType = property.type;
    reply.format = static_cast<std::uint8_t>(property.format);
    // On a type mismatch the caller learns the real type, format and full size but gets no data.
    if (request.type != AnyPropertyType && request.type != property.type) {
        reply.bytesAfter = static_cast<std::uint32_t>(property.bytes.size());
        return XError::NoError;
    }
    // The length is in 4-byte units: for 10 bytes of format 8 and a length of 2, 8 items are
    // returned and 2 bytes remain.
    const std::size_t limit = std::size_t{request.longLength} * 4;
    const std::size_t length = std::min(property.bytes.size(), limit);
    reply.items =
        static_cast<std::uint32_t>(length * 8 / static_cast<std::size_t>(property.format));
    reply.bytesAfter = static_cast<std::uint32_t>(property.bytes.size() - length);
    data = property.bytes.data();
    return XError::NoError;
}

char* AddCarriageReturns(const char* text, std::size_t& length) {
    std::string withReturns;
    for (std::size_t at = 0; at < length; ++at) {
        if (text[at] == '\n') withReturns.push_back('\r');
        withReturns.push_back(text[at]);
    }
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, withReturns.size() + 1);
    auto* copy = static_cast<char*>(GlobalLock(handle));
    std::memcpy(copy, withReturns.c_str(), withReturns.size() + 1);
    // The new length counts the terminator, so "a\n" goes in as 2 and comes back as 4. The block
    // is still locked.
    length = withReturns.size() + 1;
    return copy;
}

void SetClipboardContents(HWND, HANDLE handle, ClipboardKind kind, ClipboardWrite) {
    if (kind != ClipboardKind::Text) return;
    world.clipboardText = static_cast<const char*>(GlobalLock(handle));
    GlobalUnlock(handle);
    // The handle belongs to this function once passed in, so the text is copied out before it is
    // freed.
    GlobalFree(handle);
}

void CopySelectionToClipboard(HWND) {
    ++world.copies;
}
void PasteClipboardToSelection(HWND) {
    ++world.pastes;
}

bool WriteTextFile(const std::string& path, std::span<const std::uint8_t> text) {
    world.savedFiles[path].assign(text.begin(), text.end());
    return true;
}

// The bitmap paths draw through the display layer, which this test does not have.
std::uint32_t CreatePixmapDirect(int, int, int) {
    return 0;
}
HBITMAP PixmapToBitmap(HWND, std::uint32_t) {
    return nullptr;
}
std::uint32_t ClipboardBitmapToPixmap(HWND) {
    return 0;
}
