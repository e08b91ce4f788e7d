// The core's window requests: checks, lookups and replies; the work is done by the window
// operations.
#include <array>
#include <bit>
#include <new>
#include <vector>

#include "base/heap.h"
#include "core/client.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_config.h"
#include "core/window_map.h"
#include "core/window_peers.h"
#include "core/window_requests.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

/// The request's value list after its head, one 32-bit value per set mask bit. The length
/// has been checked against the mask.
template <class Request, std::size_t N>
std::span<const std::uint32_t> ValuesOf(const RequestView<Request>& request,
                                        std::array<std::uint32_t, N>& values) {
    // The span points into the caller's array, which must outlive its use. Values are packed
    // without gaps: a mask with bits 0 and 2 set gives two values in slots 0 and 1, and the reader
    // has to walk the mask upwards to pair them.
    const std::size_t count = std::min(N, request.TailWords());
    for (std::size_t i = 0; i < count; ++i) values[i] = request.TailCard32(i);
    return {values.data(), count};
}

/// Looks up the one window of a request of the xResourceReq layout.
WindowRecord* RequestWindow(ClientRecord& client, XError& error) {
    // A wrong length is returned as it is, while an unknown window goes through Reject with the
    // offending id. Callers test the returned pointer and look at error only when it is null.
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) {
        error = XError::Length;
        return nullptr;
    }
    WindowRecord* window = LookupWindowForClient(request->id, client);
    error = window ? XError::NoError : client.Reject(XError::Window, request->id);
    return window;
}

// Tests against the window including its border, with the right and bottom edges exclusive. For x
// 100, width 50 and border 2, points from 98 to 151 are inside and 152 is not. The point must be
// in the same absolute coordinates as window.x.
bool PointInOuterBox(const WindowRecord& window, int x, int y) {
    const int bw = window.borderWidth;
    return x >= window.x - bw && x < window.x + window.width + bw && y >= window.y - bw &&
           y < window.y + window.height + bw;
}

}  // namespace

// All checks come before CreateXWindow, so a bad request leaves nothing to undo. The new window is
// then entered in the resource table, which makes its id usable.
XError HandleCreateWindow(ClientRecord& client) {
    const auto request = ReadRequest<xCreateWindowReq>(client);
    if (!request) return XError::Length;
    const int bits = std::popcount(request->mask);
    // One 4-byte value must follow for each set bit, no more and no fewer: three bits need exactly
    // 12 bytes. ValuesOf relies on this check.
    if (!request.TailIs(std::uint64_t{4} * static_cast<unsigned>(bits))) return XError::Length;
    if (!IsLegalNewId(request->wid, client)) return client.Reject(XError::IDChoice, request->wid);
    WindowRecord* parent = LookupWindowForClient(request->parent, client);
    if (!parent) return client.Reject(XError::Window, request->parent);
    // The protocol forbids windows of zero width or height and reports them as a Value error.
    if (request->width == 0 || request->height == 0) return client.Reject(XError::Value, 0);

    // A 32-bit mask has at most 32 set bits, so the array cannot run short. It has to stay in
    // scope until CreateXWindow is done, because params.values points into it.
    std::array<std::uint32_t, 32> values{};
    WindowParameters params;
    params.id = request->wid;
    params.parent = parent;
    params.x = request->x;
    params.y = request->y;
    params.width = request->width;
    params.height = request->height;
    params.borderWidth = request->borderWidth;
    params.windowClass = request->c_class;
    params.valueMask = request->mask;
    params.values = ValuesOf(request, values);
    params.depth = request->depth;
    params.visual = request->visual;
    XError error = XError::NoError;
    WindowRecord* window = CreateXWindow(params, client, error);
    if (!window) return error;
    // No DestroyNotify reaches the creator if adding fails and the window goes again.
    const std::uint32_t eventMask = window->eventMask;
    window->eventMask = 0;
    // On failure the window has already been destroyed, so it must not be touched again; the event
    // mask is put back only after success. The cast stores the address as a DrawableHeader, the
    // type drawable lookups cast back to.
    if (!AddResource(request->wid, WindowResourceType, static_cast<DrawableHeader*>(window))) {
        return XError::Alloc;
    }
    window->eventMask = eventMask;
    return client.exceptionCode;
}

// Checks the length against the mask as in HandleCreateWindow, then leaves the values to
// ApplyWindowAttributes.
XError HandleChangeWindowAttributes(ClientRecord& client) {
    const auto request = ReadRequest<xChangeWindowAttributesReq>(client);
    if (!request) return XError::Length;
    const int bits = std::popcount(request->valueMask);
    if (!request.TailIs(std::uint64_t{4} * static_cast<unsigned>(bits))) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    std::array<std::uint32_t, 32> values{};
    const XError error =
        ApplyWindowAttributes(*window, request->valueMask, ValuesOf(request, values), client);
    // An error from the operation itself comes first; otherwise the client's stored code is
    // returned, which may have been set along the way.
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleGetWindowAttributes(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    return ReplyWindowAttributes(*window, client);
}

XError HandleDestroyWindow(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    // Freeing the id destroys the window through the resource table, so no id is left pointing at
    // a dead window. A root has no parent and is silently left alone, without an error.
    if (window->parent) FreeResourceById(window->id, NoResourceType);
    return client.exceptionCode;
}

XError HandleDestroySubwindows(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    // Only the children are destroyed; the named window itself stays.
    DestroyAllSubwindows(*window, client);
    return client.exceptionCode;
}

XError HandleChangeSaveSet(ClientRecord& client) {
    const auto request = ReadRequest<xChangeSaveSetReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    // A client may not save its own windows: the set exists for windows of others that would be
    // lost inside this client's when it closes. See RestoreSaveSet.
    if (ClientIndexOfId(window->id) == client.index) return XError::Match;
    // The mode is unsigned, with insert as 0 and delete as 1, so one upper bound covers every bad
    // value.
    if (request->mode > SetModeDelete) return client.Reject(XError::Value, request->mode);
    const XError error = ChangeSaveSet(client, *window, request->mode);
    return error == XError::NoError ? client.exceptionCode : error;
}

// Checks what can be told from the two windows alone, then hands over to ReparentXWindow, which
// may still fail.
XError HandleReparentWindow(ClientRecord& client) {
    const auto request = ReadRequest<xReparentWindowReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    WindowRecord* parent = LookupWindowForClient(request->parent, client);
    if (!parent) return client.Reject(XError::Window, request->parent);
    if (window->screen != parent->screen) return XError::Match;
    // A background taken from the parent can only be shown if both have the same depth, so such a
    // window may not move under a parent of another depth.
    if (window->state.backgroundState == BackgroundState::FromParent &&
        window->depth != parent->depth) {
        return XError::Match;
    }
    // An input-only parent cannot display anything, so it may hold only input-only children.
    if (!window->IsInputOnly() && parent->IsInputOnly()) return XError::Match;
    const XError error = ReparentXWindow(*window, *parent, request->x, request->y, client);
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleMapWindow(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    // The map may end up as a MapRequest to a window manager, in which case the request succeeds
    // although the window is still unmapped.
    return MapWindowOrRedirect(*window, client);
}

XError HandleMapSubwindows(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    // Redirection is decided for each child separately, so some children may be mapped at once and
    // others left to the window manager.
    MapAllSubwindows(*window, client);
    return client.exceptionCode;
}

XError HandleUnmapWindow(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    // False marks this as a plain unmap, so siblings are revalidated and exposed here.
    UnmapXWindow(*window, false);
    return client.exceptionCode;
}

XError HandleUnmapSubwindows(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    UnmapAllSubwindows(*window);
    return client.exceptionCode;
}

XError HandleConfigureWindow(ClientRecord& client) {
    const auto request = ReadRequest<xConfigureWindowReq>(client);
    if (!request) return XError::Length;
    const int bits = std::popcount(static_cast<unsigned>(request->mask));
    if (!request.TailIs(std::uint64_t{4} * static_cast<unsigned>(bits))) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    // The mask of this request is 16 bits wide, so 16 slots are enough.
    std::array<std::uint32_t, 16> values{};
    const XError error =
        ReconfigureWindow(*window, request->mask, ValuesOf(request, values), client);
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleCirculateWindow(ClientRecord& client) {
    const auto request = ReadRequest<xCirculateWindowReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // Checked before the window is looked up, so a request with both a bad direction and a bad
    // window reports Value.
    if (request->direction > LowerHighest) return client.Reject(XError::Value, request->direction);
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return client.Reject(XError::Window, request->window);
    return CirculateChildren(*window, request->direction, client);
}

// Works for any drawable, not only windows, which is why it does not use RequestWindow.
XError HandleGetGeometry(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    DrawableHeader* drawable = nullptr;
    // Repeated requests on the drawable this client used last skip the resource lookup. A miss
    // does not update the remembered one.
    if (client.lastDrawable && client.lastDrawableId == request->id) {
        drawable = client.lastDrawable;
    } else {
        drawable =
            static_cast<DrawableHeader*>(LookupResourceByClass(request->id, DrawableResourceClass));
    }
    if (!drawable) return client.Reject(XError::Drawable, request->id);
    xGetGeometryReply reply{};
    reply.depth = drawable->depth;
    const WindowRecord* root = RootWindowTable[static_cast<std::size_t>(drawable->screen->index)];
    reply.root = root ? root->id : 0;
    reply.width = drawable->width;
    reply.height = drawable->height;
    // For a pixmap the position and border stay 0 from the initializer. For a window the reply
    // gives the outer corner relative to the parent: originX 12 with border 2 is reported as 10.
    if (const WindowRecord* window = WindowOf(drawable)) {
        reply.x = static_cast<INT16>(window->originX - window->borderWidth);
        reply.y = static_cast<INT16>(window->originY - window->borderWidth);
        reply.borderWidth = window->borderWidth;
    }
    return SendReply(client, reply);
}

// Lists children bottom to top, as the protocol demands, hence the walk from lastChild. The
// saver's window on top ends the walk, and windows of the private client are left out.
XError HandleQueryTree(ClientRecord& client) {
    XError error = XError::NoError;
    WindowRecord* window = RequestWindow(client, error);
    if (!window) return error;
    const WindowRecord* saver = SaverWindowAtTop(*window);
    // Without a private client this is -1, and the second half of the test in the loop then lets
    // every child through.
    const int hidden = privateClient ? privateClient->index : -1;
    // The count is 16 bits wide: a longer list is cut so that count and length agree.
    constexpr std::size_t MaxListed = 0xFFFF;
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> children;
    try {
        for (WindowRecord* c = window->lastChild; c && c != saver && children.size() < MaxListed;
             c = c->prevSibling) {
            if (ClientIndexOfId(c->id) != hidden || hidden < 0) children.push_back(c->id);
        }
    } catch (const std::bad_alloc&) {
        // The list is complete before anything is sent, so running out of memory can still be
        // answered with a plain error.
        return XError::Alloc;
    }
    xQueryTreeReply reply{};
    const WindowRecord* root = RootWindowTable[static_cast<std::size_t>(window->screen->index)];
    reply.root = root ? root->id : 0;
    reply.parent = window->parent ? window->parent->id : None;
    reply.nChildren = static_cast<CARD16>(children.size());
    // The length counts 4-byte units after the reply head, and each id fills one, so it equals the
    // number of children.
    reply.length = static_cast<CARD32>(children.size());
    const XError sent = SendReply(client, reply);
    if (!children.empty()) {
        WriteReplyTail(
            client, {reinterpret_cast<const std::uint8_t*>(children.data()), children.size() * 4},
            4);
    }
    return sent;
}

XError HandleTranslateCoordinates(ClientRecord& client) {
    const auto request = ReadRequest<xTranslateCoordsReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* source = LookupWindowForClient(request->srcWid, client);
    if (!source) return client.Reject(XError::Window, request->srcWid);
    WindowRecord* destination = LookupWindowForClient(request->dstWid, client);
    if (!destination) return client.Reject(XError::Window, request->dstWid);
    xTranslateCoordsReply reply{};
    // Windows on different screens are no error: the reply says so, and child and position stay
    // zero.
    if (source->screen != destination->screen) {
        reply.sameScreen = xFalse;
    } else {
        reply.sameScreen = xTrue;
        // Converts to absolute coordinates first, wrapped to 16 bits. With the source at 100, an
        // offset of 20 and the destination at 30, x is 120 and dstX becomes 90.
        const int x = static_cast<std::int16_t>(source->x + request->srcX);
        const int y = static_cast<std::int16_t>(source->y + request->srcY);
        reply.child = None;
        // Goes from the topmost child down and stops at the first hit, so of several overlapping
        // children the one in front is reported.
        for (const WindowRecord* c = destination->firstChild; c; c = c->nextSibling) {
            if (!c->state.mapped || !PointInOuterBox(*c, x, y)) continue;
            Box box{};
            // The outer box is only a quick test. A shaped window can have holes in it, so the
            // point must also lie in its border region; box is needed just as an output argument.
            if (WindowBoundingShape(*c) && !FindPointInRegion(&c->borderSize, x, y, &box)) continue;
            reply.child = c->id;
            break;
        }
        reply.dstX = static_cast<INT16>(x - destination->x);
        reply.dstY = static_cast<INT16>(y - destination->y);
    }
    return SendReply(client, reply);
}
