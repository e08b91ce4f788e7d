#include "base/region.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/copy_exposures.h"
#include "display/exposures.h"

#include <X11/X.h>

namespace {

std::int16_t Clamp16(int value) {
    if (value < INT16_MIN) return INT16_MIN;
    if (value > INT16_MAX) return INT16_MAX;
    return static_cast<std::int16_t>(value);
}

Box BoxAt(int x, int y, int width, int height) {
    return Box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
}

/// A window's clip as the GC's subwindow mode sees it, in screen coordinates; a new
/// region.
Region* WindowClipFor(const WindowRecord& window, const GcRecord& gc) {
    if (gc.style.subwindowMode == IncludeInferiors) return RegionIncludingChildren(window);
    Region* clip = CreateRegion(nullptr, 1);
    CopyRegion(clip, &window.clipList);
    return clip;
}

Region* WholeDrawable(const DrawableHeader& drawable) {
    const Box box = BoxAt(0, 0, drawable.width, drawable.height);
    return CreateRegion(&box, 1);
}

bool SourceShapeCutsTheBox(const WindowRecord& source, const Box& box) {
    const Region* shape = WindowClipShape(source);
    if (!shape) shape = WindowBoundingShape(source);
    return shape && TestBoxInRegion(shape, &box) != BoxInside;
}

}  // namespace

Region* HandleCopyExposures(const Region* visible, DrawableHeader& source,
                            DrawableHeader& destination, GcRecord& gc, int sourceX, int sourceY,
                            int width, int height, int destinationX, int destinationY,
                            std::uint32_t plane) {
    WindowRecord* sourceWindow = WindowOf(&source);
    WindowRecord* destinationWindow = WindowOf(&destination);
    const bool wantsEvents = gc.style.graphicsExposures != 0;
    const bool sourceBacked = sourceWindow && sourceWindow->backingStorePrivate;
    if (!wantsEvents && !destinationWindow && (!sourceWindow || !sourceBacked)) return nullptr;

    const Box sourceBox = BoxAt(sourceX, sourceY, width, height);
    Region* sourceClip = nullptr;
    if (!sourceWindow) {
        if (sourceX >= 0 && sourceY >= 0 && sourceX + width <= source.width &&
            sourceY + height <= source.height) {
            return nullptr;
        }
        sourceClip = WholeDrawable(source);
    } else {
        sourceClip = WindowClipFor(*sourceWindow, gc);
        if (visible) IntersectRegions(sourceClip, sourceClip, visible);
        const Box onScreen = BoxAt(sourceX + source.x, sourceY + source.y, width, height);
        if (TestBoxInRegion(sourceClip, &onScreen) == BoxInside) {
            DestroyRegion(sourceClip);
            return nullptr;
        }
        OffsetRegion(sourceClip, -source.x, -source.y);
    }

    Region* destinationClip = nullptr;
    if (&source == &destination) {
        destinationClip = sourceClip;
    } else if (destinationWindow) {
        destinationClip = WindowClipFor(*destinationWindow, gc);
        OffsetRegion(destinationClip, -destination.x, -destination.y);
    } else {
        destinationClip = WholeDrawable(destination);
    }

    Region* exposed = CreateRegion(&sourceBox, 1);
    SubtractRegions(exposed, exposed, sourceClip);
    if (sourceBacked && source.screen->procs.ExposeCopiedAreas) {
        source.screen->procs.ExposeCopiedAreas(*sourceWindow, &destination, &gc, exposed, sourceX,
                                               sourceY, destinationX, destinationY, plane);
    }
    OffsetRegion(exposed, destinationX - sourceX, destinationY - sourceY);
    IntersectRegions(exposed, exposed, destinationClip);

    bool collapsed = false;
    if (wantsEvents && destinationWindow && exposed->RectCount() > MaxExposeRects &&
        !(sourceWindow && SourceShapeCutsTheBox(*sourceWindow, sourceBox))) {
        const Box extents = *GetRegionExtents(exposed);
        ResetRegionToBox(exposed, &extents);
        collapsed = true;
        if (destinationWindow->backingStorePrivate && destination.screen->procs.ClearBackedArea) {
            Region* none = destination.screen->procs.ClearBackedArea(
                *destinationWindow, extents.x1, extents.y1, extents.x2 - extents.x1,
                extents.y2 - extents.y1, false);
            if (none) DestroyRegion(none);
        }
    }

    if (destinationWindow &&
        destinationWindow->state.backgroundState != BackgroundState::Unpainted &&
        RegionHasRects(exposed)) {
        Region* paint = CreateRegion(nullptr, 1);
        CopyRegion(paint, exposed);
        OffsetRegion(paint, destination.x, destination.y);
        if (collapsed) IntersectRegions(paint, paint, &destinationWindow->clipList);
        destination.screen->procs.PaintBackground(*destinationWindow, paint, 0);
        DestroyRegion(paint);
    }

    if (destinationClip != sourceClip) DestroyRegion(destinationClip);
    DestroyRegion(sourceClip);
    if (wantsEvents) return exposed;
    DestroyRegion(exposed);
    return nullptr;
}
