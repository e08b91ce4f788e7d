#pragma once
// What the core asks of the display layer's cache of opaque-stipple bitmaps.

/// Which object the cache entry was made for.
enum class StippleCacheKey : int {
    Gc = 0,        // the GC whose stipple was made opaque
    Drawable = 1,  // the stipple pixmap it was made from
};

/// Drops the cached opaque-stipple bitmap when it was made for `object`.
void InvalidateStippleCache(const void* object, StippleCacheKey key);
