/*
 * Keeps the list of protocol extensions and hands out their opcodes and their event and error
 * codes. Registration checks everything first, then appends a record whose place in the list fixes
 * its major opcode, and moves the two code counters on. Lookups by opcode index the list directly,
 * while lookups by name walk it and also try aliases. Closing down empties the list from the back
 * and resets the counters, so that the next registration starts from the same codes again.
 */
#include <algorithm>

#include "core/dispatch.h"
#include "core/extension_registry.h"
#include "core/reply.h"

#include <X11/Xproto.h>

namespace {

constexpr int FirstEventCode = 64;
constexpr int EventCodeLimit = 128;  // an end; the last usable event code is 127
constexpr int FirstErrorCode = 128;
constexpr int ErrorCodeLimit = 255;  // an end; the last usable error code is 254

// Owns the records. Entry i has major opcode 128 + i, so entries may be removed only from the
// back.
std::vector<ExtensionRecord*, HeapAllocator<ExtensionRecord*>> extensions;
int nextEventCode = FirstEventCode;
int nextErrorCode = FirstErrorCode;

const ExtensionRecord* ExtensionOfOpcode(std::uint8_t majorOpcode) {
    const int index = majorOpcode - FirstExtensionMajorOpcode;
    if (index < 0 || index >= static_cast<int>(extensions.size())) return nullptr;
    return extensions[static_cast<std::size_t>(index)];
}

// The comparison is exact, including case; the alias added last is tried first.
bool Matches(const ExtensionRecord& extension, std::string_view name) {
    if (extension.name == name) return true;
    return std::any_of(extension.aliases.rbegin(), extension.aliases.rend(),
                       [name](const std::string& alias) { return alias == name; });
}

}  // namespace

int lastExtensionEventCode = FirstEventCode - 1;

ExtensionRecord* RegisterExtension(std::string_view name, int eventCount, int errorCount,
                                   RequestHandler handler, RequestHandler swappedHandler,
                                   ExtensionCloseDown closeDown, MinorOpcodeProcedure minorOpcode) {
    // The close-down and minor opcode procedures are later called without a null test, so none may
    // be missing.
    if (!handler || !swappedHandler || !closeDown || !minorOpcode) return nullptr;
    if (eventCount < 0 || errorCount < 0) return nullptr;
    // The limit is an end, so a range may reach it: with 120 as the next code, 8 events fit (120
    // to 127) and 9 are refused.
    if (nextEventCode + eventCount > EventCodeLimit) return nullptr;
    if (nextErrorCode + errorCount > ErrorCodeLimit) return nullptr;
    const auto index = static_cast<int>(extensions.size());
    // The major opcode must fit a byte: index 127 gets opcode 255, and a further extension is
    // refused.
    if (FirstExtensionMajorOpcode + index > 255) return nullptr;

    ExtensionRecord* extension = nullptr;
    try {
        // Room is made before the record exists, so push_back below cannot throw and leave a
        // record half registered.
        extensions.reserve(extensions.size() + 1);
        extension = HeapNew<ExtensionRecord>();
        if (!extension) return nullptr;
        extension->name = name;
    } catch (const std::bad_alloc&) {
        HeapDelete(extension);
        return nullptr;
    }
    extensions.push_back(extension);
    extension->index = index;
    extension->majorOpcode = static_cast<std::uint8_t>(FirstExtensionMajorOpcode + index);
    extension->closeDown = closeDown;
    extension->minorOpcode = minorOpcode;
    // The extension's own handlers, not the trace wrapper: they trace their requests.
    ClientRequestVector[extension->majorOpcode] = handler;
    SwappedRequestVector[extension->majorOpcode] = swappedHandler;
    // A first extension with 2 events gets firstEvent 64 and endEvent 66, an end, and
    // lastExtensionEventCode becomes 65. Without events the fields stay 0 and no code is used up.
    if (eventCount > 0) {
        extension->firstEvent = static_cast<std::uint8_t>(nextEventCode);
        nextEventCode += eventCount;
        extension->endEvent = static_cast<std::uint8_t>(nextEventCode);
        lastExtensionEventCode = nextEventCode - 1;
    }
    if (errorCount > 0) {
        extension->firstError = static_cast<std::uint8_t>(nextErrorCode);
        nextErrorCode += errorCount;
        extension->endError = static_cast<std::uint8_t>(nextErrorCode);
    }
    return extension;
}

std::uint16_t DefaultMinorOpcode(const ClientRecord& client) {
    return client.MinorOpcode();
}

// Core requests, with major opcodes below 128, and opcodes that no extension holds give 0.
std::uint16_t MinorOpcodeOfRequest(const ClientRecord& client) {
    const ExtensionRecord* extension = ExtensionOfOpcode(client.MajorOpcode());
    return extension ? extension->minorOpcode(client) : 0;
}

void CloseDownExtensions() {
    while (!extensions.empty()) {
        ExtensionRecord* extension = extensions.back();
        // The record is still in the list during this call, so lookups by opcode or name find it
        // until the procedure returns.
        extension->closeDown(*extension);
        extensions.pop_back();
        HeapDelete(extension);
    }
    // Swapping with an empty vector also gives back the storage, which clear() would keep.
    decltype(extensions) none;
    extensions.swap(none);
    nextEventCode = FirstEventCode;
    nextErrorCode = FirstErrorCode;
    lastExtensionEventCode = FirstEventCode - 1;
}

XError HandleQueryExtension(ClientRecord& client) {
    const auto request = ReadRequest<xQueryExtensionReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    const std::string_view name = request.TailText(request->nbytes);

    xQueryExtensionReply reply{};
    // Names are not checked for duplicates at registration; the earliest registered match answers.
    const auto found = std::find_if(extensions.begin(), extensions.end(),
                                    [name](const ExtensionRecord* e) { return Matches(*e, name); });
    // For an unknown name the zeroed reply goes out with `present` false; that is no error.
    if (found != extensions.end()) {
        reply.present = xTrue;
        reply.major_opcode = (*found)->majorOpcode;
        reply.first_event = (*found)->firstEvent;
        reply.first_error = (*found)->firstError;
    }
    return SendReply(client, reply);
}

XError HandleListExtensions(ClientRecord& client) {
    const auto request = ReadRequest<xReq>(client);
    if (!request.IsExactly()) return XError::Length;

    std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> names;
    std::size_t count = 0;
    try {
        for (const ExtensionRecord* extension : extensions) {
            // Each name is written as a length byte and its characters, without padding between
            // names: "SHAPE" takes 6 bytes. Aliases count as names of their own.
            const auto add = [&names, &count](const std::string& name) {
                names.push_back(static_cast<std::uint8_t>(name.size()));
                names.insert(names.end(), name.begin(), name.end());
                ++count;
            };
            add(extension->name);
            std::for_each(extension->aliases.rbegin(), extension->aliases.rend(), add);
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    xListExtensionsReply reply{};
    reply.nExtensions = static_cast<CARD8>(count);
    // The length is in 4-byte units after padding the whole list: 6 bytes of names become 8, so
    // the length is 2.
    reply.length = static_cast<CARD32>(Pad4(names.size()) / 4);
    SendReply(client, reply);
    if (!names.empty()) WriteReplyTail(client, names, 1);
    return client.exceptionCode;
}
