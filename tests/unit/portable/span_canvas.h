#pragma once
// A drawable of the tests' own whose FillSpanList paints a grid of pixels with the GC's
// foreground under GXcopy or GXxor, and counts how it was called.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/drawable.h"
#include "core/gc.h"

#include <X11/X.h>

struct SpanCanvas {
    DrawableHeader drawable;
    std::vector<std::uint32_t> pixels;
    int calls = 0;
    int spans = 0;
    /// A call that said its spans were sorted and then broke that.
    bool unsortedButFlagged = false;

    SpanCanvas(int width, int height, int originX = 0, int originY = 0) {
        drawable.kind = DrawableKind::Pixmap;
        drawable.width = static_cast<std::uint16_t>(width);
        drawable.height = static_cast<std::uint16_t>(height);
        drawable.x = static_cast<std::int16_t>(originX);
        drawable.y = static_cast<std::int16_t>(originY);
        pixels.assign(static_cast<std::size_t>(width * height), 0);
    }
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y * drawable.width + x)];
    }
    void Clear() { std::fill(pixels.begin(), pixels.end(), 0); }
    int Count(std::uint32_t pixel) const {
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), pixel));
    }
};

/// A GC whose spans land on whichever canvas they are drawn for.
struct CanvasGc {
    GcRecord gc;
    GcDrawingProcedures ops;
    CanvasGc();
    static std::vector<SpanCanvas*>& Canvases();
};

inline void CanvasFillSpans(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                            const std::int32_t* widths, bool sorted) {
    for (SpanCanvas* canvas : CanvasGc::Canvases()) {
        if (&canvas->drawable != &drawable) continue;
        ++canvas->calls;
        canvas->spans += count;
        for (int i = 0; i < count; ++i) {
            if (sorted && i > 0 && points[i].y < points[i - 1].y) canvas->unsortedButFlagged = true;
            // Spans come translated to the drawable: take its origin off again.
            const int y = points[i].y - drawable.y;
            if (y < 0 || y >= drawable.height) continue;
            const int start = std::max(points[i].x - drawable.x, 0);
            const int end = std::min(points[i].x - drawable.x + widths[i], int{drawable.width});
            for (int x = start; x < end; ++x) {
                std::uint32_t& pixel =
                    canvas->pixels[static_cast<std::size_t>(y * drawable.width + x)];
                pixel = gc.function == GXxor ? pixel ^ gc.foreground : gc.foreground;
            }
        }
    }
}

inline CanvasGc::CanvasGc() {
    ops.FillSpanList = CanvasFillSpans;
    gc.ops = &ops;
    gc.style.translate = 1;
    gc.foreground = 1;
    gc.pendingChanges = 0;
}

inline std::vector<SpanCanvas*>& CanvasGc::Canvases() {
    static std::vector<SpanCanvas*> canvases;
    return canvases;
}

/// Registers a canvas for the life of the scope.
struct CanvasScope {
    explicit CanvasScope(SpanCanvas& canvas) : canvas_(canvas) {
        CanvasGc::Canvases().push_back(&canvas);
    }
    ~CanvasScope() { std::erase(CanvasGc::Canvases(), &canvas_); }
    CanvasScope(const CanvasScope&) = delete;
    CanvasScope& operator=(const CanvasScope&) = delete;

private:
    SpanCanvas& canvas_;
};
