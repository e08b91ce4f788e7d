#pragma once
// Protocol extensions register here at each generation's start: a major opcode from 128 in
// order of registration, ranges of event and error codes, and their two request handlers
// in the dispatcher's vectors. The registry answers QueryExtension and ListExtensions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/heap.h"
#include "core/client.h"

struct ExtensionRecord;

using ExtensionCloseDown = void (*)(ExtensionRecord& extension);
using MinorOpcodeProcedure = std::uint16_t (*)(const ClientRecord& client);

struct ExtensionRecord {
    int index = 0;
    ExtensionCloseDown closeDown = nullptr;
    std::string name;
    std::uint8_t majorOpcode = 0;
    std::uint8_t firstEvent = 0;  // 0 when the extension has no events
    std::uint8_t endEvent = 0;
    std::uint8_t firstError = 0;  // 0 when the extension has no errors
    std::uint8_t endError = 0;
    std::vector<std::string> aliases;  // other names it is found by; none are registered
    void* extensionPrivate = nullptr;
    MinorOpcodeProcedure minorOpcode = nullptr;
};

constexpr int FirstExtensionMajorOpcode = 128;

/// The highest event code that an extension took this generation (63 for none).
extern int lastExtensionEventCode;

/// The new extension's record, or none when a procedure is missing, its codes do not fit
/// or memory runs out; nothing is changed then.
ExtensionRecord* RegisterExtension(std::string_view name, int eventCount, int errorCount,
                                   RequestHandler handler, RequestHandler swappedHandler,
                                   ExtensionCloseDown closeDown, MinorOpcodeProcedure minorOpcode);

/// Byte 1 of the current request: the minor opcode of every extension of this server.
std::uint16_t DefaultMinorOpcode(const ClientRecord& client);

/// Closes every extension down, last registered first, at a generation's end.
void CloseDownExtensions();

XError HandleQueryExtension(ClientRecord& client);
XError HandleListExtensions(ClientRecord& client);
