#include <algorithm>
#include <cstring>
#include <vector>

#include "base/heap.h"
#include "core/atoms.h"
#include "core/events.h"
#include "core/properties.h"
#include "core/reply.h"
#include "core/server_time.h"
#include "core/window.h"
#include "core/window_lookup.h"

namespace {

constexpr std::uint32_t MaxPropertyItems = 0x3FFFFFF9;
// The protocol's byte counts must fit its 32-bit length fields.
constexpr std::uint64_t MaxPropertyBytes = 0xFFFFFFFCull;

PropertyRecord*& PropertyList(WindowRecord& window) {
    return window.optional->userProperties;
}

PropertyRecord* FindProperty(WindowRecord& window, Atom name) {
    if (!window.optional) return nullptr;
    for (PropertyRecord* property = PropertyList(window); property; property = property->next) {
        if (property->name == name) return property;
    }
    return nullptr;
}

void NotifyProperty(WindowRecord& window, Atom name, int state) {
    WireEvent event{};
    event.u.u.type = PropertyNotify;
    event.u.property.window = window.id;
    event.u.property.atom = name;
    event.u.property.time = currentServerTime.milliseconds;
    event.u.property.state = static_cast<BYTE>(state);
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}

void FreeProperty(PropertyRecord* property) {
    FreeMemory(property->data);
    HeapDelete(property);
}

/// Unlinks and frees a property that DeleteProperty or GetProperty's delete removes.
void RemoveProperty(WindowRecord& window, PropertyRecord* property, bool notify) {
    PropertyRecord** link = &PropertyList(window);
    while (*link != property) link = &(*link)->next;
    *link = property->next;
    const Atom name = property->name;
    if (!PropertyList(window)) DropOptionalIfDefault(window);
    if (notify) NotifyProperty(window, name, PropertyDelete);
    FreeProperty(property);
}

std::uint8_t* CopyOf(const void* data, std::uint64_t bytes) {
    auto* copy = static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(bytes)));
    if (copy) std::memcpy(copy, data, bytes);
    return copy;
}

/// What GetProperty answers, shared by the request and the reading without a client.
struct PropertyRead {
    XError error = XError::NoError;
    std::uint32_t badValue = 0;
    PropertyRecord* property = nullptr;
    PropertyReplyHead head;
    std::uint64_t offset = 0;  // bytes
    std::uint64_t length = 0;  // bytes
    bool deleteAfter = false;
};

PropertyRead ReadProperty(WindowRecord& window, const xGetPropertyReq& request) {
    PropertyRead read;
    PropertyRecord* property = FindProperty(window, request.property);
    if (!property) return read;  // format 0, type None, nothing after
    read.property = property;
    read.head.format = static_cast<std::uint8_t>(property->format);
    read.head.propertyType = property->type;
    const std::uint64_t bytes = property->Bytes();
    if (request.type != AnyPropertyType && request.type != property->type) {
        read.head.bytesAfter = static_cast<std::uint32_t>(bytes);
        return read;
    }
    read.offset = std::uint64_t{request.longOffset} * 4;
    if (read.offset > bytes) {
        read.error = XError::Value;
        read.badValue = request.longOffset;
        return read;
    }
    read.length = std::min(bytes - read.offset, std::uint64_t{request.longLength} * 4);
    read.head.length = static_cast<std::uint32_t>(Pad4(read.length) / 4);
    read.head.bytesAfter = static_cast<std::uint32_t>(bytes - (read.offset + read.length));
    read.head.items = static_cast<std::uint32_t>(read.length / (property->format / 8));
    read.deleteAfter = request.c_delete && read.head.bytesAfter == 0;
    return read;
}

}  // namespace

XError SetWindowProperty(WindowRecord* window, Atom name, Atom type, int format, PropertyMode mode,
                         std::uint32_t count, const void* data, bool sendEvent) {
    if (!window) return XError::NoError;
    const std::uint64_t bytes = std::uint64_t{count} * static_cast<std::uint64_t>(format) / 8;
    PropertyRecord* property = FindProperty(*window, name);
    if (!property) {
        if (!EnsureWindowOptional(*window)) return XError::Alloc;
        property = HeapNew<PropertyRecord>();
        if (!property) return XError::Alloc;
        if (bytes > 0 && !(property->data = CopyOf(data, bytes))) {
            HeapDelete(property);
            return XError::Alloc;
        }
        property->name = name;
        property->type = type;
        property->format = static_cast<std::int16_t>(format);
        property->size = count;
        property->next = PropertyList(*window);
        PropertyList(*window) = property;
    } else if (mode == PropertyMode::Replace) {
        std::uint8_t* copy = nullptr;
        if (bytes > 0 && !(copy = CopyOf(data, bytes))) return XError::Alloc;
        FreeMemory(property->data);
        property->data = copy;
        property->size = count;
        property->type = type;
        property->format = static_cast<std::int16_t>(format);
    } else {
        if (format != property->format || type != property->type) return XError::Match;
        if (count > 0) {
            const std::uint64_t old = property->Bytes();
            if (old + bytes > MaxPropertyBytes ||
                std::uint64_t{property->size} + count > MaxPropertyItems) {
                return XError::Alloc;
            }
            auto* joined =
                static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(old + bytes)));
            if (!joined) return XError::Alloc;
            if (mode == PropertyMode::Append) {
                if (old) std::memcpy(joined, property->data, old);
                std::memcpy(joined + old, data, bytes);
            } else {
                std::memcpy(joined, data, bytes);
                if (old) std::memcpy(joined + bytes, property->data, old);
            }
            FreeMemory(property->data);
            property->data = joined;
            property->size += count;
        }
    }
    if (sendEvent) NotifyProperty(*window, name, PropertyNewValue);
    return XError::NoError;
}

XError DeleteWindowProperty(WindowRecord& window, Atom name) {
    if (PropertyRecord* property = FindProperty(window, name))
        RemoveProperty(window, property, true);
    return XError::NoError;
}

void DropAllWindowProperties(WindowRecord& window) {
    if (!window.optional) return;
    PropertyRecord* property = PropertyList(window);
    PropertyList(window) = nullptr;
    while (property) {
        PropertyRecord* next = property->next;
        NotifyProperty(window, property->name, PropertyDelete);
        FreeProperty(property);
        property = next;
    }
}

XError ReadWindowProperty(const xGetPropertyReq& request, PropertyReplyHead& reply,
                          const std::uint8_t*& data) {
    if (request.length != 6) return XError::Length;
    if (request.c_delete) UpdateServerTime();
    WindowRecord* window = WindowOf(
        static_cast<DrawableHeader*>(LookupResourceByType(request.window, WindowResourceType)));
    if (!window) return XError::Window;
    if (!IsValidAtom(request.property)) return XError::Atom;
    if (request.c_delete > 1) return XError::Value;
    if (request.type != AnyPropertyType && !IsValidAtom(request.type)) return XError::Atom;

    PropertyRead read = ReadProperty(*window, request);
    if (read.error != XError::NoError) return read.error;
    reply = read.head;
    if (!read.property) return XError::NoError;
    if (read.head.length == 0 && read.head.items == 0 && read.length == 0 &&
        read.head.bytesAfter != 0) {
        return XError::NoError;  // type mismatch: nothing to point at
    }
    data = read.property->data ? read.property->data + read.offset : nullptr;
    if (read.deleteAfter) {
        NotifyProperty(*window, read.property->name, PropertyDelete);
        RemoveProperty(*window, read.property, false);
        data = nullptr;
    }
    return XError::NoError;
}

XError HandleChangeProperty(ClientRecord& client) {
    const auto request = ReadRequest<xChangePropertyReq>(client);
    if (!request) return XError::Length;
    UpdateServerTime();
    if (request->mode > PropModeAppend) {
        return client.Reject(XError::Value,
                             static_cast<std::uint32_t>(static_cast<std::int8_t>(request->mode)));
    }
    const int format = request->format;
    if (format != 8 && format != 16 && format != 32) {
        return client.Reject(XError::Value,
                             static_cast<std::uint32_t>(static_cast<std::int8_t>(request->format)));
    }
    if (request->nUnits > MaxPropertyItems) return XError::Length;
    const std::uint64_t bytes =
        std::uint64_t{request->nUnits} * static_cast<std::uint64_t>(format) / 8;
    if (!request.TailIs(bytes)) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    if (!IsValidAtom(request->property)) return client.Reject(XError::Atom, request->property);
    if (!IsValidAtom(request->type)) return client.Reject(XError::Atom, request->type);

    const XError result = SetWindowProperty(window, request->property, request->type, format,
                                            static_cast<PropertyMode>(request->mode),
                                            request->nUnits, request.Tail().data(), true);
    return result != XError::NoError ? result : client.exceptionCode;
}

XError HandleDeleteProperty(ClientRecord& client) {
    const auto request = ReadRequest<xDeletePropertyReq>(client);
    if (!request.IsExactly()) return XError::Length;
    UpdateServerTime();
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    if (!IsValidAtom(request->property)) return client.Reject(XError::Atom, request->property);
    const XError result = DeleteWindowProperty(*window, request->property);
    return client.exceptionCode != XError::NoError ? client.exceptionCode : result;
}

XError HandleGetProperty(ClientRecord& client) {
    const auto request = ReadRequest<xGetPropertyReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->c_delete) UpdateServerTime();
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    if (!IsValidAtom(request->property)) return client.Reject(XError::Atom, request->property);
    if (request->c_delete > 1) return client.Reject(XError::Value, request->c_delete);
    if (request->type != AnyPropertyType && !IsValidAtom(request->type)) {
        return client.Reject(XError::Atom, request->type);
    }

    const PropertyRead read = ReadProperty(*window, *request);
    if (read.error != XError::NoError) return client.Reject(read.error, read.badValue);
    xGetPropertyReply reply{};
    reply.format = read.head.format;
    reply.length = read.head.length;
    reply.propertyType = read.head.propertyType;
    reply.bytesAfter = read.head.bytesAfter;
    reply.nItems = read.head.items;
    if (read.deleteAfter) NotifyProperty(*window, read.property->name, PropertyDelete);
    SendReply(client, reply);
    if (read.length > 0) {
        WriteReplyTail(client, {read.property->data + read.offset, read.length},
                       read.property->format / 8);
    }
    if (read.deleteAfter) RemoveProperty(*window, read.property, false);
    return client.exceptionCode;
}

XError HandleListProperties(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->id, client);
    if (!window) return XError::Window;

    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> names;
    try {
        for (PropertyRecord* p = window->optional ? PropertyList(*window) : nullptr; p;
             p = p->next) {
            // The reply counts in 16 bits: the list stops where the count would wrap.
            if (names.size() == 0xFFFF) break;
            names.push_back(p->name);
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    xListPropertiesReply reply{};
    reply.length = static_cast<CARD32>(names.size());
    reply.nProperties = static_cast<CARD16>(names.size());
    SendReply(client, reply);
    if (!names.empty()) {
        WriteReplyTail(client,
                       {reinterpret_cast<const std::uint8_t*>(names.data()), names.size() * 4}, 4);
    }
    return client.exceptionCode;
}

XError HandleRotateProperties(ClientRecord& client) {
    const auto request = ReadRequest<xRotatePropertiesReq>(client);
    if (!request || !request.TailIs(std::uint64_t{request->nAtoms} * 4)) return XError::Length;
    UpdateServerTime();
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    const std::size_t n = request->nAtoms;
    if (n == 0) return XError::NoError;

    std::vector<PropertyRecord*, HeapAllocator<PropertyRecord*>> properties;
    try {
        properties.resize(n);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Atom atom = request.TailCard32(i);
        if (!IsValidAtom(atom)) return client.Reject(XError::Atom, atom);
        for (std::size_t j = i + 1; j < n; ++j) {
            if (request.TailCard32(j) == atom) return XError::Match;
        }
        properties[i] = FindProperty(*window, atom);
        if (!properties[i]) return XError::Match;
    }
    const auto count = static_cast<int>(n);
    int delta = request->nPositions;
    if (std::abs(delta) % count == 0) return XError::NoError;
    delta %= count;
    if (delta < 0) delta += count;
    for (std::size_t i = 0; i < n; ++i) {
        NotifyProperty(*window, properties[i]->name, PropertyNewValue);
        properties[i]->name = request.TailCard32((i + static_cast<std::size_t>(delta)) % n);
    }
    return XError::NoError;
}
