// The window tree, event delivery and clip recomputation as the display layer's
// exposure and pixel tests see them: the tree walk and inherited colormap as the core
// defines them, and recorders in place of delivery and re-exposure.
#include "core/events.h"
#include "core/host/output.h"
#include "core/validation.h"
#include "core/window.h"
#include "portable/clip_validation.h"
#include "window_doubles.h"

std::array<WindowRecord*, MaxScreens> RootWindowTable{};
Region visibleRootRegion{{-32767, -32767, 32767, 32767}, nullptr};
bool suppressWmRedirect = false;

RecordedCalls recorded;

ColormapId WindowColormap(const WindowRecord& window) {
    for (const WindowRecord* w = &window; w; w = w->parent) {
        if (w->optional) return w->optional->colormap;
    }
    return 0;
}

std::uint32_t WindowAllEventMasks(const WindowRecord& window) {
    return window.eventMask;
}

WindowRecord* NextInSubtree(WindowRecord& window, const WindowRecord& top, bool descend) {
    if (descend && window.firstChild) return window.firstChild;
    for (WindowRecord* w = &window; w && w != &top; w = w->parent) {
        if (w->nextSibling) return w->nextSibling;
    }
    return nullptr;
}

int DeliverWindowEvents(WindowRecord&, std::span<WireEvent> events, WindowRecord*) {
    recorded.events.insert(recorded.events.end(), events.begin(), events.end());
    return 1;
}

SendResult SendEventsToClient(ClientRecord*, std::span<WireEvent> events, std::uint32_t,
                              std::uint32_t, GrabRecord*) {
    recorded.events.insert(recorded.events.end(), events.begin(), events.end());
    return SendResult::Sent;
}

int ReexposeTreeRegion(WindowRecord& parent, WindowRecord*, ValidationKind, const Region& area,
                       bool exposeBorder) {
    recorded.reexposed = &parent;
    recorded.area = area.extents;
    recorded.exposeBorder = exposeBorder;
    return 1;
}

void SendAllPendingOutput() {
    ++recorded.flushes;
}
