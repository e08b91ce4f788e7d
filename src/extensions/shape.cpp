/*
 * Serves the SHAPE requests. Rectangles, Mask and Combine each build a source region and hand it
 * to ApplyShapeOperation, which merges it into the window's bounding or clip shape, has the screen
 * apply the result and notifies the selecting clients. A null shape means an unshaped window, for
 * which queries answer with the default box. Selections live in one list per window, held by a
 * resource under the window's id, and each entry has a second resource under an id of its client,
 * so that either side can go first. InitShapeExtension must register both resource types before
 * requests are served.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "base/heap.h"
#include "base/region.h"
#include "base/settings.h"
#include "base/wire.h"
#include "core/drawable.h"
#include "core/events.h"
#include "core/extension_registry.h"
#include "core/gc.h"
#include "core/host/output.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/server_time.h"
#include "core/window.h"
#include "core/window_lookup.h"
#include "extensions/extension_swap.h"
#include "extensions/shape.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/shapeconst.h>
#include <X11/extensions/shapeproto.h>

// Both stay 0 when the extension is not registered: in local-window-manager mode, or when a
// resource type or the registration itself is refused.
std::uint8_t shapeMajorOpcode = 0;
std::uint8_t shapeEventBase = 0;

namespace {

constexpr std::uint16_t ShapeMajorVersion = 1;
constexpr std::uint16_t ShapeMinorVersion = 0;

enum class ShapeKind : std::uint8_t { Bounding = ShapeBounding, Clip = ShapeClip };
// The values are the protocol's, 0 to 4, so that a request's op byte can be cast once it is known
// not to exceed ShapeInvert.
enum class ShapeOp : std::uint8_t {
    Set = ShapeSet,
    Union = ShapeUnion,
    Intersect = ShapeIntersect,
    Subtract = ShapeSubtract,
    Invert = ShapeInvert,
};

/// A client that selected ShapeNotify on a window; `id` is a resource of that client.
struct ShapeSelection {
    ClientRecord* client = nullptr;
    ResourceId id = 0;
};

/// The selections of one window, newest first; a resource under the window's id.
struct ShapeEventList {
    std::vector<ShapeSelection, HeapAllocator<ShapeSelection>> selections;
};

// A ShapeClientType resource has a selection's id and points at the list holding that selection; a
// ShapeEventListType resource has the window's id and owns the list.
ResourceType ShapeClientType = 0;
ResourceType ShapeEventListType = 0;

// Handlers test this before casting to ShapeKind: the helpers below treat whatever is not Bounding
// as Clip.
bool IsShapeKind(std::uint8_t kind) {
    return kind == ShapeBounding || kind == ShapeClip;
}

// Saturates where a plain cast would wrap: a width of 32767 with a border of 10 gives 32777, which
// becomes 32767 and not -32759.
std::int16_t Clamp16(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

// Returns the slot itself, so that ApplyShapeOperation can replace the region. The window's
// optional record must exist by then.
Region*& ShapeSlot(WindowOptionalRecord& optional, ShapeKind kind) {
    return kind == ShapeKind::Bounding ? optional.boundingShape : optional.clipShape;
}

// Null means unshaped, which is not the same as an empty region: the first stands for the default
// box, the second for no pixels.
Region* WindowShape(const WindowRecord& window, ShapeKind kind) {
    return kind == ShapeKind::Bounding ? WindowBoundingShape(window) : WindowClipShape(window);
}

/// What an unshaped window's shape of the kind is, window coordinates: the border box for
/// the bounding kind, the inside for the clip kind.
Box DefaultShapeBox(const WindowRecord& window, ShapeKind kind) {
    const int bw = kind == ShapeKind::Bounding ? window.borderWidth : 0;
    // A 100 by 50 window with a border of 2 gives (-2, -2) to (102, 52) for the bounding kind and
    // (0, 0) to (100, 50) for the clip kind.
    return {Clamp16(-bw), Clamp16(-bw), Clamp16(window.width + bw), Clamp16(window.height + bw)};
}

Region* CreateDefaultShape(const WindowRecord& window, ShapeKind kind) {
    const Box box = DefaultShapeBox(window, kind);
    return CreateRegion(&box, 1);
}

/// The shape's extents, or the default box when the window has none.
Box ShapeExtents(const WindowRecord& window, ShapeKind kind) {
    const Region* shape = WindowShape(window, kind);
    return shape ? shape->extents : DefaultShapeBox(window, kind);
}

// Call this after the shape has changed, since the extents and the shaped flag are read from the
// window. An unshaped window is reported with its default box and shaped false.
void SendShapeNotify(WindowRecord& window, ShapeKind kind) {
    auto* list = static_cast<ShapeEventList*>(LookupResourceByType(window.id, ShapeEventListType));
    if (!list) return;
    const Box extents = ShapeExtents(window, kind);
    UpdateServerTime();
    xShapeNotifyEvent event{};
    event.type = shapeEventBase;
    event.kind = static_cast<BYTE>(kind);
    event.window = window.id;
    event.x = extents.x1;
    event.y = extents.y1;
    // The second corner is exclusive, so the difference is the width. The widest box, -32768 to
    // 32767, gives 65535 and still fits the unsigned field.
    event.width = static_cast<CARD16>(extents.x2 - extents.x1);
    event.height = static_cast<CARD16>(extents.y2 - extents.y1);
    event.time = currentServerTime.milliseconds;
    event.shaped = WindowShape(window, kind) != nullptr;
    static_assert(sizeof event == sizeof(WireEvent));
    for (const ShapeSelection& selection : list->selections) {
        ClientRecord& client = *selection.client;
        if (&client == serverClient || client.gone) continue;
        // The one field that differs between receivers; the rest of the event is built once, in
        // server order.
        event.sequenceNumber = static_cast<CARD16>(client.sequence);
        WireEvent wire{};
        std::memcpy(&wire, &event, sizeof wire);
        WriteClientEvents(client, {&wire, 1});
    }
}

/// Combines `source` (owned by this call; none removes the shape) into the window's shape
/// of the kind, then revalidates the window and tells the selecting clients.
XError ApplyShapeOperation(ClientRecord& client, WindowRecord& window, ShapeKind kind,
                           Region* source, std::uint8_t op, int dx, int dy) {
    // HandleShapeRectangles leaves this check to here. It must precede the cast to ShapeOp, and
    // like the other early returns it has to destroy the source, which this call owns.
    if (op > ShapeInvert) {
        if (source) DestroyRegion(source);
        return client.Reject(XError::Value, op);
    }
    // The offset is applied to the source alone, before it is combined, so the window's existing
    // shape stays where it is.
    if (source && (dx != 0 || dy != 0)) OffsetRegion(source, dx, dy);
    // A root is never shaped; the change is accepted and ignored.
    if (window.IsRoot()) {
        if (source) DestroyRegion(source);
        return XError::NoError;
    }
    if (!EnsureWindowOptional(window)) {
        if (source) DestroyRegion(source);
        return XError::Alloc;
    }
    // A reference into the optional record: assigning to it below changes the window's shape
    // directly.
    Region*& shape = ShapeSlot(*window.optional, kind);
    if (!source) {
        // A mask of None: the window goes back to its default shape whatever the operation.
        if (shape) DestroyRegion(shape);
        shape = nullptr;
    } else {
        switch (static_cast<ShapeOp>(op)) {
        case ShapeOp::Set:
            if (shape) DestroyRegion(shape);
            // The region passes to the window. Clearing source keeps the common cleanup below from
            // destroying it.
            shape = std::exchange(source, nullptr);
            break;
        case ShapeOp::Union:
            // Without a shape the default already covers everything.
            if (shape) UnionRegions(shape, shape, source);
            break;
        case ShapeOp::Intersect:
            if (shape) {
                IntersectRegions(shape, shape, source);
            } else {
                // With no shape to cut, the source becomes the shape as it stands, including parts
                // outside the default box.
                shape = std::exchange(source, nullptr);
            }
            break;
        case ShapeOp::Subtract:
            // Subtracting needs a real region to start from, so the default box is made explicit.
            // A 100 by 50 clip shape less a 10 by 10 square at the origin then keeps all but that
            // corner.
            if (!shape) shape = CreateDefaultShape(window, kind);
            SubtractRegions(shape, shape, source);
            break;
        // The operands are the other way round from Subtract: what remains is the part of the
        // source outside the old shape. A source spanning x 0 to 20 over a shape spanning 0 to 15
        // leaves 15 to 20.
        case ShapeOp::Invert:
            if (shape) {
                SubtractRegions(shape, source, shape);
            } else {
                // An unshaped window counts as covering everything, so nothing of the source
                // remains. The result is an empty region and not null, which would mean unshaped
                // again.
                shape = CreateRegion(nullptr, 1);
            }
            break;
        }
        // Still set after the operations that only read the source; Set, and Intersect on an
        // unshaped window, have taken it over.
        if (source) DestroyRegion(source);
    }
    window.screen->procs.ApplyWindowShape(window);
    // Sent even when the operation changed nothing, as with Union on an unshaped window.
    SendShapeNotify(window, kind);
    return XError::NoError;
}

// ---------------------------------------------------------------- requests

XError HandleShapeQueryVersion(ClientRecord& client) {
    xShapeQueryVersionReply reply{};
    reply.majorVersion = ShapeMajorVersion;
    reply.minorVersion = ShapeMinorVersion;
    // A run is a byte offset, a field width and a count: here the two 16-bit version numbers at
    // bytes 8 and 10. Runs take effect only for a swapped client.
    constexpr FieldRun runs[] = {{8, 2, 2}};
    return SendExtensionReply(client, reply, runs);
}

XError HandleShapeRectangles(ClientRecord& client) {
    const auto request = ReadRequest<xShapeRectanglesReq>(client);
    WindowRecord* window = LookupWindowForClient(request->dest, client);
    if (!window) return XError::Window;
    if (!IsShapeKind(request->destKind)) return client.Reject(XError::Value, request->destKind);
    // The orderings are numbered from Unsorted, 0, to YXBanded, 3.
    if (request->ordering > YXBanded) return client.Reject(XError::Value, request->ordering);
    const Bytes tail = request.Tail();
    // The table row only demands the 16-byte fixed part, so a partial rectangle is caught here: a
    // 20-byte request leaves 4 bytes, half of one.
    if (tail.size() % sizeof(xRectangle) != 0) return XError::Length;
    std::vector<xRectangle, HeapAllocator<xRectangle>> rectangles;
    try {
        rectangles.resize(tail.size() / sizeof(xRectangle));
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    // A request without rectangles is allowed; the copy is skipped because an empty vector's data
    // pointer may be null.
    if (!tail.empty()) std::memcpy(rectangles.data(), tail.data(), tail.size());
    // The ordering is the client's claim about its list. When the check yields no order the
    // request fails with BadMatch before a region is built.
    const std::optional<ClipKind> order = CheckRectOrder(rectangles, request->ordering);
    if (!order) return XError::Match;
    Region* source = RegionFromRectangles(rectangles, static_cast<int>(*order));
    if (!source) return XError::Alloc;
    return ApplyShapeOperation(client, *window, static_cast<ShapeKind>(request->destKind), source,
                               request->op, request->xOff, request->yOff);
}

XError HandleShapeMask(ClientRecord& client) {
    const auto request = ReadRequest<xShapeMaskReq>(client);
    WindowRecord* window = LookupWindowForClient(request->dest, client);
    if (!window) return XError::Window;
    if (!IsShapeKind(request->destKind)) return client.Reject(XError::Value, request->destKind);
    // Tested before the bitmap is read, so that a bad operation costs no region.
    if (request->op > ShapeInvert) return client.Reject(XError::Value, request->op);
    // Stays null for a source of None, which ApplyShapeOperation takes as removing the shape.
    Region* source = nullptr;
    if (request->src != None) {
        auto* drawable =
            static_cast<DrawableHeader*>(LookupResourceByType(request->src, PixmapResourceType));
        if (!drawable) return client.Reject(XError::Pixmap, request->src);
        if (drawable->screen != window->screen || drawable->depth != 1) return XError::Match;
        source = window->screen->procs.RegionFromBitmap(PixmapOf(drawable));
        // A failure must stop here: passed on, the null would be read as None and remove the
        // window's shape.
        if (!source) return XError::Alloc;
    }
    return ApplyShapeOperation(client, *window, static_cast<ShapeKind>(request->destKind), source,
                               request->op, request->xOff, request->yOff);
}

XError HandleShapeCombine(ClientRecord& client) {
    const auto request = ReadRequest<xShapeCombineReq>(client);
    WindowRecord* window = LookupWindowForClient(request->dest, client);
    if (!window) return XError::Window;
    if (!IsShapeKind(request->destKind)) return client.Reject(XError::Value, request->destKind);
    WindowRecord* sourceWindow = LookupWindowForClient(request->src, client);
    if (!sourceWindow) return XError::Window;
    if (!IsShapeKind(request->srcKind)) return client.Reject(XError::Value, request->srcKind);
    if (request->op > ShapeInvert) return client.Reject(XError::Value, request->op);
    if (sourceWindow->screen != window->screen) return XError::Match;
    // The source kind is independent of the destination kind, so one window's clip shape can be
    // combined into another's bounding shape.
    const auto sourceKind = static_cast<ShapeKind>(request->srcKind);
    Region* source = nullptr;
    if (const Region* shape = WindowShape(*sourceWindow, sourceKind)) {
        // A copy, because ApplyShapeOperation keeps or destroys its source. It also keeps the
        // operands apart when both windows, and both kinds, are the same.
        source = CreateRegion(nullptr, 1);
        CopyRegion(source, shape);
    } else {
        // An unshaped source window contributes its default box, so a null source after this can
        // only be a failed allocation.
        source = CreateDefaultShape(*sourceWindow, sourceKind);
    }
    if (!source) return XError::Alloc;
    return ApplyShapeOperation(client, *window, static_cast<ShapeKind>(request->destKind), source,
                               request->op, request->xOff, request->yOff);
}

XError HandleShapeOffset(ClientRecord& client) {
    const auto request = ReadRequest<xShapeOffsetReq>(client);
    WindowRecord* window = LookupWindowForClient(request->dest, client);
    if (!window) return XError::Window;
    if (!IsShapeKind(request->destKind)) return client.Reject(XError::Value, request->destKind);
    const auto kind = static_cast<ShapeKind>(request->destKind);
    // The shape is moved in place, without going through ApplyShapeOperation. An unshaped window
    // has nothing to move, yet its selecting clients are still notified.
    if (Region* shape = WindowShape(*window, kind)) {
        OffsetRegion(shape, request->xOff, request->yOff);
        window->screen->procs.ApplyWindowShape(*window);
    }
    SendShapeNotify(*window, kind);
    return XError::NoError;
}

XError HandleShapeQueryExtents(ClientRecord& client) {
    const auto request = ReadRequest<xShapeQueryExtentsReq>(client);
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    const Box bounding = ShapeExtents(*window, ShapeKind::Bounding);
    const Box clip = ShapeExtents(*window, ShapeKind::Clip);
    xShapeQueryExtentsReply reply{};
    reply.boundingShaped = WindowBoundingShape(*window) != nullptr;
    reply.clipShaped = WindowClipShape(*window) != nullptr;
    reply.xBoundingShape = bounding.x1;
    reply.yBoundingShape = bounding.y1;
    reply.widthBoundingShape = static_cast<CARD16>(bounding.x2 - bounding.x1);
    reply.heightBoundingShape = static_cast<CARD16>(bounding.y2 - bounding.y1);
    reply.xClipShape = clip.x1;
    reply.yClipShape = clip.y1;
    reply.widthClipShape = static_cast<CARD16>(clip.x2 - clip.x1);
    reply.heightClipShape = static_cast<CARD16>(clip.y2 - clip.y1);
    // Eight 16-bit values from byte 12 to 27, both boxes in one run. The two shaped flags before
    // them are single bytes and need no swap.
    constexpr FieldRun runs[] = {{12, 2, 8}};
    return SendExtensionReply(client, reply, runs);
}

ShapeEventList* FindEventList(const WindowRecord& window) {
    return static_cast<ShapeEventList*>(LookupResourceByType(window.id, ShapeEventListType));
}

// Accepts a null list, so the result of FindEventList can be passed straight in. The pointer
// returned is into the vector and holds only until the selections change.
ShapeSelection* FindSelection(ShapeEventList* list, const ClientRecord& client) {
    if (!list) return nullptr;
    for (ShapeSelection& selection : list->selections) {
        if (selection.client == &client) return &selection;
    }
    return nullptr;
}

XError SelectShapeEvents(ClientRecord& client, WindowRecord& window) {
    ShapeEventList* list = FindEventList(window);
    // Selecting twice succeeds without adding an entry, which keeps at most one selection per
    // client on a window and so one event per change.
    if (FindSelection(list, client)) return XError::NoError;
    if (!list) {
        list = HeapNew<ShapeEventList>();
        if (!list) return XError::Alloc;
        if (!AddResource(window.id, ShapeEventListType, list)) return XError::Alloc;
    }
    try {
        // Room is made before the client's resource is added. The insert below then cannot fail
        // for memory and leave a resource without its entry.
        list->selections.reserve(list->selections.size() + 1);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    // The id belongs to the client, so the entry can be released with the client's other resources
    // while the window lives on.
    const ResourceId id = NewServerId(client.index);
    if (!AddResource(id, ShapeClientType, list)) return XError::Alloc;
    list->selections.insert(list->selections.begin(), {&client, id});
    return XError::NoError;
}

XError HandleShapeSelectInput(ClientRecord& client) {
    const auto request = ReadRequest<xShapeSelectInputReq>(client);
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    switch (request->enable) {
    case xTrue:
        return SelectShapeEvents(client, *window);
    case xFalse: {
        ShapeEventList* list = FindEventList(*window);
        if (const ShapeSelection* selection = FindSelection(list, client)) {
            // Copied because the entry lies in the vector that erase_if shifts; a reference into
            // it could change while the entries are being compared.
            const ResourceId id = selection->id;
            FreeResourceById(id, ShapeClientType);
            std::erase_if(list->selections,
                          [&](const ShapeSelection& each) { return each.id == id; });
        }
        // Deselecting without a selection is no error.
        return XError::NoError;
    }
    default:
        return client.Reject(XError::Value, request->enable);
    }
}

XError HandleShapeInputSelected(ClientRecord& client) {
    const auto request = ReadRequest<xShapeInputSelectedReq>(client);
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    xShapeInputSelectedReply reply{};
    reply.enabled = FindSelection(FindEventList(*window), client) != nullptr;
    // No runs: the answer is a single byte in the reply's header.
    return SendExtensionReply(client, reply, {});
}

XError HandleShapeGetRectangles(ClientRecord& client) {
    const auto request = ReadRequest<xShapeGetRectanglesReq>(client);
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    if (!IsShapeKind(request->kind)) return client.Reject(XError::Value, request->kind);
    const auto kind = static_cast<ShapeKind>(request->kind);
    std::vector<xRectangle, HeapAllocator<xRectangle>> rectangles;
    const auto toRectangle = [](const Box& box) {
        return xRectangle{box.x1, box.y1, static_cast<CARD16>(box.x2 - box.x1),
                          static_cast<CARD16>(box.y2 - box.y1)};
    };
    try {
        if (const Region* shape = WindowShape(*window, kind)) {
            // An empty shape has no boxes, and is answered with none.
            for (const Box& box : shape->Rects()) rectangles.push_back(toRectangle(box));
        } else {
            // The border box has the border on both sides.
            const int bw = kind == ShapeKind::Bounding ? window->borderWidth : 0;
            // The size grows by the border twice while the origin moves by it once: width 100 with
            // border 2 gives x -2 and width 104.
            rectangles.push_back({Clamp16(-bw), Clamp16(-bw),
                                  static_cast<CARD16>(window->width + 2 * bw),
                                  static_cast<CARD16>(window->height + 2 * bw)});
        }
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    xShapeGetRectanglesReply reply{};
    reply.type = X_Reply;
    reply.ordering = YXBanded;
    reply.sequenceNumber = static_cast<CARD16>(client.sequence);
    // Counted in 4-byte units after the 32-byte head. A rectangle takes 8 bytes, so three
    // rectangles make 6.
    reply.length = static_cast<CARD32>(2 * rectangles.size());
    reply.nrects = static_cast<CARD32>(rectangles.size());
    constexpr FieldRun runs[] = {{8, 4, 1}};
    // The head must be queued before the list, as the client reads the rectangles straight after
    // it.
    QueueExtensionReply(client, {reinterpret_cast<const std::uint8_t*>(&reply), sizeof reply},
                        runs);
    const MutableBytes list(reinterpret_cast<std::uint8_t*>(rectangles.data()),
                            rectangles.size() * sizeof(xRectangle));
    // The vector is local to this request, so it is swapped in place. Each rectangle is four
    // 16-bit values: three rectangles are 24 bytes and 12 swaps.
    if (client.swapped) SwapWordsAt<std::uint16_t>(list, 0, list.size() / 2);
    if (!list.empty()) QueueClientOutput(client, list.size(), list.data());
    return client.exceptionCode;
}

// ---------------------------------------------------------------- resources

void ReleaseShapeEventClient(void* value, ResourceId id) {
    auto* list = static_cast<ShapeEventList*>(value);
    std::erase_if(list->selections, [&](const ShapeSelection& each) { return each.id == id; });
}

// The clients' resources point at this list, so they are freed before it; left behind, they would
// refer to deleted memory.
void ReleaseShapeEventList(void* value, ResourceId) {
    auto* list = static_cast<ShapeEventList*>(value);
    for (const ShapeSelection& selection : list->selections) {
        FreeResourceById(selection.id, ShapeClientType);
    }
    HeapDelete(list);
}

// ---------------------------------------------------------------- dispatch

using enum RequestLengthRule;
using enum RequestTailRule;

// Each row gives the fixed length in words and the runs to swap. For Rectangles that is 16 bytes,
// with the window id at 8 and two offsets at 12, then 16-bit values to the end. Single-byte fields
// such as op and kind are left out, and unused runs stay zero.
constexpr ExtensionRequestSwap shapeRequests[] = {
    {X_ShapeQueryVersion, Exactly, 1, NoList, {}},
    {X_ShapeRectangles, AtLeast, 4, List16, {{{8, 4, 1}, {12, 2, 2}}}},
    {X_ShapeMask, Exactly, 5, NoList, {{{8, 4, 1}, {12, 2, 2}, {16, 4, 1}}}},
    {X_ShapeCombine, Exactly, 5, NoList, {{{8, 4, 1}, {12, 2, 2}, {16, 4, 1}}}},
    {X_ShapeOffset, Exactly, 4, NoList, {{{8, 4, 1}, {12, 2, 2}}}},
    {X_ShapeQueryExtents, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_ShapeSelectInput, Exactly, 3, NoList, {{{4, 4, 1}}}},
    {X_ShapeInputSelected, Exactly, 2, NoList, {{{4, 4, 1}}}},
    {X_ShapeGetRectangles, Exactly, 3, NoList, {{{4, 4, 1}}}},
};

// Must keep the order of the rows above: one minor opcode indexes both arrays. The assertions
// below compare the sizes and the rows' opcodes, but cannot tell two handlers swapped with each
// other.
constexpr RequestHandler shapeHandlers[] = {
    HandleShapeQueryVersion, HandleShapeRectangles,    HandleShapeMask,
    HandleShapeCombine,      HandleShapeOffset,        HandleShapeQueryExtents,
    HandleShapeSelectInput,  HandleShapeInputSelected, HandleShapeGetRectangles,
};
static_assert(std::size(shapeHandlers) == std::size(shapeRequests));
static_assert(RowsStandByMinorOpcode(shapeRequests));

XError DispatchShapeRequest(ClientRecord& client) {
    return RunExtensionRequest(client, shapeRequests, shapeHandlers);
}

XError DispatchSwappedShapeRequest(ClientRecord& client) {
    return RunSwappedExtensionRequest(client, shapeRequests, shapeHandlers);
}

// Works on a copy and leaves the source event in server order. The runs cover the sequence number,
// the window, the four 16-bit extents and the time; type, kind and shaped are single bytes.
void SwapEventShapeNotify(const WireEvent& event, WireEvent& copy) {
    std::memcpy(&copy, &event, sizeof copy);
    constexpr FieldRun runs[] = {{2, 2, 1}, {4, 4, 1}, {8, 2, 4}, {16, 4, 1}};
    SwapFieldRuns({reinterpret_cast<std::uint8_t*>(&copy), sizeof copy}, runs);
}

void ResetShapeExtension(ExtensionRecord&) {}

}  // namespace

void InitShapeExtension() {
    // Cleared first, so that an early return does not leave the numbers of an earlier generation
    // behind.
    shapeMajorOpcode = 0;
    shapeEventBase = 0;
    if (cfgLocalWindowManager) return;
    // Both types come before the extension: once it is registered, a SelectInput request would
    // create resources of them.
    ShapeClientType = RegisterResourceType(ReleaseShapeEventClient);
    ShapeEventListType = RegisterResourceType(ReleaseShapeEventList);
    if (!ShapeClientType || !ShapeEventListType) return;
    const ExtensionRecord* extension =
        RegisterExtension(SHAPENAME, ShapeNumberEvents, 0, DispatchShapeRequest,
                          DispatchSwappedShapeRequest, ResetShapeExtension, DefaultMinorOpcode);
    if (!extension) return;
    shapeMajorOpcode = extension->majorOpcode;
    shapeEventBase = extension->firstEvent;
    // The slot is known only after registration, because the registry chooses the first event
    // number.
    EventSwapVector[shapeEventBase] = SwapEventShapeNotify;
}
