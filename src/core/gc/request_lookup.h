#pragma once
// How the GC and drawing requests find their GC and drawable: through the client's cache
// of the last ones used, else through the resource database.

#include <cstdint>
#include <span>

#include "base/wire.h"
#include "core/client.h"
#include "core/drawable.h"
#include "core/gc.h"

/// The GC of the id, from the client's cache when it holds that id; the cache is not
/// updated. None when there is no such GC.
GcRecord* LookupGcForClient(ClientRecord& client, ResourceId id);
/// The window or pixmap of the id, likewise.
DrawableHeader* LookupDrawableForClient(ClientRecord& client, ResourceId id);

/// The drawable and GC that a drawing request names, or the error that refuses them.
struct DrawingTarget {
    DrawableHeader* drawable = nullptr;
    GcRecord* gc = nullptr;
    XError error = XError::NoError;
};

/// The checks every drawing request makes of its drawable and GC: found, of one depth and
/// screen; then both are cached, the display layer's stipple cache of the drawable is
/// dropped and the GC is validated when the drawable's serial number moved on.
DrawingTarget ValidateDrawableAndGc(ClientRecord& client, ResourceId drawableId, ResourceId gcId);

/// The request bytes from `offset` on as records of a protocol type. Requests stand at
/// 4-byte boundaries in the input buffer, so their 16- and 32-bit fields are aligned; a
/// trailing part of a record is not included.
template <class T>
std::span<const T> RequestRecords(Bytes request, std::size_t offset) {
    static_assert(alignof(T) <= 4);
    if (offset >= request.size()) return {};
    const std::size_t count = (request.size() - offset) / sizeof(T);
    return {reinterpret_cast<const T*>(request.data() + offset), count};
}
