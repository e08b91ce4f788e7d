// The core's drawable casts, which the display layer's tests need without the core.
#include "core/drawable.h"
#include "core/window.h"

WindowRecord* WindowOf(DrawableHeader* drawable) {
    if (!drawable || !drawable->IsWindow()) return nullptr;
    return static_cast<WindowRecord*>(drawable);
}

PixmapRecord* PixmapOf(DrawableHeader* drawable) {
    if (!drawable || drawable->IsWindow()) return nullptr;
    return static_cast<PixmapRecord*>(drawable);
}
