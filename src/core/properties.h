#pragma once
// Window properties: named, typed byte arrays on a window, newest first, with the requests
// that change and read them and PropertyNotify for every change.

#include <cstdint>
#include <span>

#include "core/client.h"

#include <X11/X.h>
#include <X11/Xproto.h>

struct WindowRecord;

struct PropertyRecord {
    PropertyRecord* next = nullptr;
    Atom name = 0;
    Atom type = 0;
    std::int16_t format = 0;  // 8, 16 or 32
    std::uint32_t size = 0;   // in units of the format
    std::uint8_t* data = nullptr;

    std::uint64_t Bytes() const {
        return std::uint64_t{size} * static_cast<std::uint64_t>(format) / 8;
    }
};

enum class PropertyMode : int { Replace = 0, Prepend = 1, Append = 2 };

/// Sets a property without a request (the selection bridge). A null window does nothing.
XError SetWindowProperty(WindowRecord* window, Atom name, Atom type, int format, PropertyMode mode,
                         std::uint32_t count, const void* data, bool sendEvent);
/// Success also when there is no such property.
XError DeleteWindowProperty(WindowRecord& window, Atom name);
/// At the window's destruction: PropertyNotify (Deleted) for each, then frees them.
void DropAllWindowProperties(WindowRecord& window);

/// The first 20 bytes of a GetProperty reply, as ReadWindowProperty fills them.
struct PropertyReplyHead {
    std::uint8_t type = 1;
    std::uint8_t format = 0;
    std::uint16_t sequence = 0;
    std::uint32_t length = 0;
    std::uint32_t propertyType = 0;
    std::uint32_t bytesAfter = 0;
    std::uint32_t items = 0;
};

/// GetProperty without a client, for the local window manager: `data` points into the
/// property's own bytes at the asked offset (valid until it next changes), null when it
/// was deleted, untouched when there is no such property.
XError ReadWindowProperty(const xGetPropertyReq& request, PropertyReplyHead& reply,
                          const std::uint8_t*& data);

XError HandleChangeProperty(ClientRecord& client);
XError HandleDeleteProperty(ClientRecord& client);
XError HandleGetProperty(ClientRecord& client);
XError HandleListProperties(ClientRecord& client);
XError HandleRotateProperties(ClientRecord& client);
