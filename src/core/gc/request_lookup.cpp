/*
 * Finds the GC and drawable a request names, trying the client's last-used pair before the
 * resource database. The two single lookups only read that cache; the joint check for drawing
 * requests is what fills it, after both objects have passed.
 */
#include "core/gc/request_lookup.h"
#include "core/host/stipple_cache.h"

GcRecord* LookupGcForClient(ClientRecord& client, ResourceId id) {
    // Id 0 never matches the cache, and the pointer is tested as well as the id, so a cleared
    // pointer falls through to the database.
    if (id != 0 && id == client.lastGcId && client.lastGc) return client.lastGc;
    return static_cast<GcRecord*>(LookupResourceByType(id, GcResourceType));
}

DrawableHeader* LookupDrawableForClient(ClientRecord& client, ResourceId id) {
    if (id != 0 && id == client.lastDrawableId && client.lastDrawable) return client.lastDrawable;
    return static_cast<DrawableHeader*>(LookupResourceByClass(id, DrawableResourceClass));
}

DrawingTarget ValidateDrawableAndGc(ClientRecord& client, ResourceId drawableId, ResourceId gcId) {
    DrawableHeader* drawable = nullptr;
    GcRecord* gc = nullptr;
    const bool cached = gcId != 0 && gcId == client.lastGcId && client.lastGc &&
                        drawableId == client.lastDrawableId && client.lastDrawable;
    if (cached) {
        drawable = client.lastDrawable;
        gc = client.lastGc;
    } else {
        drawable = LookupDrawableForClient(client, drawableId);
        // The drawable is looked up first, so when both ids are bad the client is told of the
        // drawable.
        if (!drawable) return {.error = client.Reject(XError::Drawable, drawableId)};
        gc = LookupGcForClient(client, gcId);
        if (!gc) return {.error = client.Reject(XError::GC, gcId)};
    }
    // Checked on the cached path too: the cached drawable may have been replaced by the
    // root when the one it named went away. An input-only window has depth 0 and fails.
    if (gc->depth != drawable->depth || gc->screen != drawable->screen) {
        return {.error = XError::Match};
    }
    // Stored only after the depth and screen check, so a mismatched pair leaves the previous cache
    // entry in place.
    if (!cached) {
        client.lastDrawable = drawable;
        client.lastDrawableId = drawableId;
        client.lastGc = gc;
        client.lastGcId = gcId;
    }
    InvalidateStippleCache(drawable, StippleCacheKey::Drawable);
    if (gc->serialNumber != drawable->serialNumber) PrepareGcForDrawable(*drawable, *gc);
    return {drawable, gc};
}
