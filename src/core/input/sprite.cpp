/*
 * Tracks where the pointer is, which window lies under it and which cursor it shows. Motion enters
 * through FollowPointerMotion, which confines the point, rebuilds the trace of windows from the
 * root down, sends crossing events when the window changes and then picks the cursor. All of it
 * shares one sprite record, which PlacePointerAtStart has to fill before the rest is of use. While
 * held events are replayed, the hot position follows the replay and the physical one stays put.
 * The requests at the end query and warp the pointer.
 */
#include <algorithm>

#include "base/heap.h"
#include "core/client.h"
#include "core/cursor.h"
#include "core/host/input.h"
#include "core/input/devices.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/server_time.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/X.h>
#include <X11/Xproto.h>

// The hot fields are the position that event processing works with, the physical ones where the
// pointer really is. Only the first traceCount entries of trace are valid, entry 0 being the root;
// later ones may be left over from a deeper path. The record holds a reference to the current
// cursor.
SpriteRecord sprite;

namespace {

constexpr std::size_t FirstTraceSize = 32;
constexpr std::size_t TraceGrowth = 10;

// Callers write entry 0 or the one just past the path, so a single growth step is enough: index 32
// takes the vector from 32 to 42 entries. Growing may move the storage and so invalidates spans
// from PointerTrace.
void SetTraceEntry(int index, WindowRecord* window) {
    if (static_cast<std::size_t>(index) >= sprite.trace.size()) {
        MustSucceedScope mustSucceed;
        sprite.trace.resize(sprite.trace.empty() ? FirstTraceSize
                                                 : sprite.trace.size() + TraceGrowth);
    }
    sprite.trace[static_cast<std::size_t>(index)] = window;
}

bool InsideShape(const Region* shape, int x, int y) {
    return !shape || FindPointInRegion(shape, x, y, nullptr);
}

/// Moves a point into the shape by stepping through its extents.
void MoveIntoShape(const Region* shape, int& x, int& y) {
    // The search runs right from the start, then left of it, then takes the next row down; past
    // the bottom it goes on with the rows above the start. It takes the first hit, which need not
    // be the nearest. For columns 0 to 9 and a start at 4, it tries 5 to 9, then 3 to 0, then
    // column 4 of the next row.
    if (!shape || InsideShape(shape, x, y)) return;
    const Box& box = shape->extents;
    const int startX = x;
    int cx = x;
    int cy = y;
    int dx = 1;
    int dy = 1;
    while (true) {
        if (cy < box.y1) return;  // above the top: unchanged
        cx += dx;
        if (cx >= box.x2) {
            dx = -1;
            cx = startX - 1;
        }
        if (cx < box.x1) {
            dx = 1;
            cx = startX;
            cy += dy;
            if (cy >= box.y2) {
                dy = -1;
                cy = y - 1;
            }
            // All rows have been tried without a hit, so the point stays as it was.
            if (cy < box.y1) return;
        }
        if (InsideShape(shape, cx, cy)) {
            x = cx;
            y = cy;
            return;
        }
    }
}

Box ScreenBox(const ScreenRecord& screen) {
    return Box{0, 0, static_cast<std::int16_t>(screen.width),
               static_cast<std::int16_t>(screen.height)};
}

// Feeds a motion to the pointer device as if the hardware had sent it, so that state depending on
// the position is brought up to date. It reads the hot position, which the caller must have set.
void ProcessSyntheticMotion() {
    InputDeviceRecord* pointer = inputDevices.pointer;
    if (!pointer) return;
    WireEvent motion{};
    motion.u.u.type = MotionNotify;
    motion.u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hotX);
    motion.u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hotY);
    motion.u.keyButtonPointer.time = currentServerTime.milliseconds;
    pointer->processInput(&motion, *pointer, 1);
}

/// The physical limits that the screen makes of the hot limits for the current cursor, and
/// the screen's confinement of the cursor to them.
void ApplyHotLimits(ScreenRecord& screen, bool confineToScreen) {
    // Needs hotLimits and sprite.current to be set already, as both go into the physical limits. A
    // screen without the hook uses the hot limits unchanged.
    if (screen.procs.CursorHotLimits) {
        screen.procs.CursorHotLimits(screen, sprite.current, &sprite.hotLimits,
                                     &sprite.physicalLimits);
    } else {
        sprite.physicalLimits = sprite.hotLimits;
    }
    sprite.confinedToScreen = confineToScreen;
    if (screen.procs.ConfineCursor) screen.procs.ConfineCursor(screen, &sprite.physicalLimits);
}

}  // namespace

// A view into the sprite's own storage, ordered from the root down. It must not be kept across
// anything that can rebuild the trace.
std::span<WindowRecord* const> PointerTrace() {
    return {sprite.trace.data(), static_cast<std::size_t>(sprite.traceCount)};
}

WindowRecord* WindowUnderPointer() {
    return sprite.window;
}

// Null before PlacePointerAtStart and after ResetSprite, when the trace has no valid entry.
WindowRecord* PointerRootWindow() {
    return sprite.traceCount > 0 ? sprite.trace[0] : nullptr;
}

void PointerRootPosition(int& x, int& y) {
    x = sprite.hotX;
    y = sprite.hotY;
}

CursorRecord* SpriteCurrentCursor() {
    return sprite.current;
}

ScreenRecord* SpriteScreen() {
    return sprite.hotScreen;
}

bool IsPointerConfinedToScreen() {
    return sprite.confinedToScreen;
}

// A window counts as its own ancestor, and a null window has none.
bool IsAncestorOf(const WindowRecord& ancestor, const WindowRecord* window) {
    for (; window; window = window->parent) {
        if (window == &ancestor) return true;
    }
    return false;
}

// Rebuilds the trace below the root entry, which the caller must have set for the right screen. It
// does not update sprite.window, so FollowPointerMotion can still compare old and new.
WindowRecord* WindowAtPoint(int x, int y) {
    if (sprite.trace.empty()) return nullptr;
    sprite.traceCount = 1;
    WindowRecord* window = sprite.trace[0]->firstChild;
    while (window) {
        // The border belongs to the window: with x 100, width 50 and border 2, the columns 98 to
        // 151 hit.
        const int border = window->borderWidth;
        const bool inside = window->state.mapped && x >= window->x - border &&
                            x < window->x + window->width + border && y >= window->y - border &&
                            y < window->y + window->height + border;
        const Region* shape = window->optional ? window->optional->boundingShape : nullptr;
        // The rectangle is tested first, and the region is searched only for shaped windows. A hit
        // descends to the children and never returns to the siblings, so the first sibling that
        // contains the point hides the later ones.
        if (inside && (!shape || FindPointInRegion(&window->borderSize, x, y, nullptr))) {
            SetTraceEntry(sprite.traceCount++, window);
            window = window->firstChild;
        } else {
            window = window->nextSibling;
        }
    }
    return sprite.trace[static_cast<std::size_t>(sprite.traceCount - 1)];
}

// Sets both positions to where the host has the pointer. The window starts as the root whatever
// lies at that point; a later FollowPointerMotion finds the real one.
void PlacePointerAtStart(WindowRecord& root) {
    ScreenRecord& screen = *root.screen;
    int x = 0;
    int y = 0;
    GetHostPointerPosition(x, y);
    sprite.physicalX = sprite.hotX = x;
    sprite.physicalY = sprite.hotY = y;
    sprite.physicalScreen = sprite.hotScreen = &screen;
    sprite.hotLimits = ScreenBox(screen);
    sprite.hotShape = nullptr;
    sprite.window = &root;
    sprite.current = root.optional ? root.optional->cursor : nullptr;
    if (sprite.current) HoldCursor(sprite.current);
    sprite.traceCount = 1;
    SetTraceEntry(0, &root);
    // Comes after the limits and the cursor are set, since it derives the physical limits from
    // both.
    ApplyHotLimits(screen, false);
    if (screen.procs.MoveCursorTo) screen.procs.MoveCursorTo(screen, x, y, false);
    if (screen.procs.SetCurrentCursor) screen.procs.SetCurrentCursor(screen, sprite.current, x, y);
}

void ResetSprite() {
    // The reference has to be given back before the record is overwritten, or it would be lost.
    if (sprite.current) ReleaseCursor(sprite.current, 0);
    sprite = SpriteRecord{};
}

// Returns true when the pointer is still in the same window, false when it crossed into another. A
// null event means that the pointer stayed put but the windows may have changed. In a replay the
// event's position is not applied, as UpdateReplayPosition sets it.
bool FollowPointerMotion(WireEvent* event) {
    if (sprite.traceCount == 0) return true;
    if (event && !IsReplayingHeldEvents()) {
        if (sprite.hotScreen != sprite.physicalScreen) {
            sprite.hotScreen = sprite.physicalScreen;
            // Entry 0 must name the root of the new screen before WindowAtPoint runs, since the
            // descent starts there.
            SetTraceEntry(0, RootWindowTable[static_cast<std::size_t>(sprite.hotScreen->index)]);
        }
        auto& fields = event->u.keyButtonPointer;
        // The limits are exclusive at x2 and y2: with x1 0 and x2 800, a rootX of 900 becomes 799.
        // The shape is applied after the box.
        int x =
            std::clamp<int>(fields.rootX, sprite.physicalLimits.x1, sprite.physicalLimits.x2 - 1);
        int y =
            std::clamp<int>(fields.rootY, sprite.physicalLimits.y1, sprite.physicalLimits.y2 - 1);
        MoveIntoShape(sprite.hotShape, x, y);
        sprite.hotX = sprite.physicalX = x;
        sprite.hotY = sprite.physicalY = y;
        // The point was confined, so the cursor is moved back and the event rewritten; what is
        // delivered later then agrees with the sprite.
        if (x != fields.rootX || y != fields.rootY) {
            ScreenRecord& screen = *sprite.hotScreen;
            if (screen.procs.MoveCursorTo) screen.procs.MoveCursorTo(screen, x, y, false);
            fields.rootX = static_cast<INT16>(x);
            fields.rootY = static_cast<INT16>(y);
        }
    }
    WindowRecord* previous = sprite.window;
    sprite.window = WindowAtPoint(sprite.hotX, sprite.hotY);
    if (sprite.window == previous) return true;
    if (previous) {
        // Without an event there is no event time to go by, so the server time is refreshed for
        // the crossing events.
        if (!event) UpdateServerTimeIfNoInput();
        DeliverCrossingEvents(previous, sprite.window, CrossingMode::Normal);
    }
    UpdateSpriteCursor();
    return false;
}

void PointerWindowMayHaveChanged() {
    FollowPointerMotion(nullptr);
}

// Moves the hot position alone, leaving the physical one. With a held motion, the position comes
// from that event and the window argument is replaced by the active grab's confine-to window;
// without one, the given window confines the current hot position.
void UpdateReplayPosition(WireEvent* heldMotion, ScreenRecord* heldScreen, WindowRecord* window) {
    if (heldMotion) {
        sprite.hotScreen = heldScreen ? heldScreen : sprite.hotScreen;
        sprite.hotX = heldMotion->u.keyButtonPointer.rootX;
        sprite.hotY = heldMotion->u.keyButtonPointer.rootY;
        InputDeviceRecord* pointer = inputDevices.pointer;
        window = pointer && pointer->grab ? pointer->grab->confineTo : nullptr;
    }
    if (window) {
        // A position on another screen means nothing here, so it restarts at 0, 0 and is then
        // clamped into the window.
        if (window->screen != sprite.hotScreen) {
            sprite.hotScreen = window->screen;
            sprite.hotX = sprite.hotY = 0;
        }
        const Box& box = window->borderSize.extents;
        // The max keeps the upper bound from falling below the lower one when the extents are
        // empty: with x1 and x2 both 10 the range is 10 to 10, not 10 to 9, which std::clamp does
        // not allow.
        sprite.hotX = std::clamp<int>(sprite.hotX, box.x1, std::max<int>(box.x1, box.x2 - 1));
        sprite.hotY = std::clamp<int>(sprite.hotY, box.y1, std::max<int>(box.y1, box.y2 - 1));
        if (window->optional && window->optional->boundingShape) {
            MoveIntoShape(&window->borderSize, sprite.hotX, sprite.hotY);
        }
        if (heldMotion) {
            // The held event is rewritten too, so that it is replayed with the confined position.
            heldMotion->u.keyButtonPointer.rootX = static_cast<INT16>(sprite.hotX);
            heldMotion->u.keyButtonPointer.rootY = static_cast<INT16>(sprite.hotY);
        }
    }
    SetTraceEntry(0, RootWindowTable[static_cast<std::size_t>(sprite.hotScreen->index)]);
}

void ConfinePointerToWindow(WindowRecord& window, bool generateEvents, bool confineToScreen) {
    // The real pointer is ahead of the replay, so only the hot position is confined, and the
    // physical limits stay as they are.
    if (IsReplayingHeldEvents()) {
        UpdateReplayPosition(nullptr, nullptr, &window);
        ProcessSyntheticMotion();
        return;
    }
    // The extents are copied but the shape is a pointer into the window, so it is valid only as
    // long as the window is. RecheckCursorConfinement sets both again after a change.
    sprite.hotLimits = window.borderSize.extents;
    sprite.hotShape =
        window.optional && window.optional->boundingShape ? &window.borderSize : nullptr;
    ScreenRecord& screen = *window.screen;
    ApplyHotLimits(screen, confineToScreen);
    int x = std::clamp<int>(sprite.physicalX, sprite.physicalLimits.x1,
                            std::max<int>(sprite.physicalLimits.x1, sprite.physicalLimits.x2 - 1));
    int y = std::clamp<int>(sprite.physicalY, sprite.physicalLimits.y1,
                            std::max<int>(sprite.physicalLimits.y1, sprite.physicalLimits.y2 - 1));
    MoveIntoShape(sprite.hotShape, x, y);
    if (&screen != sprite.physicalScreen || x != sprite.physicalX || y != sprite.physicalY) {
        sprite.physicalScreen = &screen;
        sprite.physicalX = x;
        sprite.physicalY = y;
        if (screen.procs.MoveCursorTo) screen.procs.MoveCursorTo(screen, x, y, generateEvents);
        // With generateEvents the hot position is left for the resulting motion to update. Without
        // it no motion is expected, so the hot position is set here and a synthetic motion sent
        // through the device.
        if (!generateEvents) {
            sprite.hotX = x;
            sprite.hotY = y;
            ProcessSyntheticMotion();
        }
    }
}

// To be called for a window whose geometry or visibility changed. It matters only if that window
// is the confine-to window of the active pointer grab or one of its ancestors.
void RecheckCursorConfinement(WindowRecord& window) {
    InputDeviceRecord* pointer = inputDevices.pointer;
    GrabRecord* grab = pointer ? pointer->grab : nullptr;
    if (!grab || !grab->confineTo) return;
    WindowRecord& confineTo = *grab->confineTo;
    if (!RegionHasRects(&confineTo.borderSize)) {
        // Nothing is left of the window to hold the pointer in, so the grab ends.
        pointer->deactivateGrab(*pointer);
    } else if (IsAncestorOf(window, &confineTo)) {
        ConfinePointerToWindow(confineTo, true, true);
    }
}

// The position is stored first because ConfinePointerToWindow clamps it to the new root. On the
// current screen nothing more happens than storing it.
void MovePointerToScreen(ScreenRecord& screen, int x, int y) {
    sprite.physicalX = x;
    sprite.physicalY = y;
    if (&screen != sprite.physicalScreen) {
        WindowRecord* root = RootWindowTable[static_cast<std::size_t>(screen.index)];
        if (root) ConfinePointerToWindow(*root, true, false);
    }
}

void UpdateSpriteCursor() {
    // The cursor stays unchanged during a replay, as the hot position is then not where the user
    // sees the pointer.
    if (IsReplayingHeldEvents() || !sprite.hotScreen) return;
    InputDeviceRecord* pointer = inputDevices.pointer;
    GrabRecord* grab = pointer ? pointer->grab : nullptr;
    CursorRecord* cursor = nullptr;
    if (grab && grab->cursor) {
        cursor = grab->cursor;
    } else {
        WindowRecord* window = sprite.window;
        // Outside the grab window the pointer shows the grab window's cursor; inside, the window
        // under it decides. A window without a cursor of its own takes the one of its nearest
        // ancestor that has one.
        if (grab && !IsAncestorOf(*grab->window, window)) window = grab->window;
        for (; window; window = window->parent) {
            if (window->optional && window->optional->cursor) {
                cursor = window->optional->cursor;
                break;
            }
        }
    }
    if (!cursor || cursor == sprite.current) return;
    ScreenRecord& screen = *sprite.hotScreen;
    const CursorBitsRecord* now = cursor->bits;
    const CursorBitsRecord* was = sprite.current ? sprite.current->bits : nullptr;
    // The physical limits depend on the cursor's hot spot, so a cursor with the same hot spot
    // needs no new confinement.
    if (!was || now->hotX != was->hotX || now->hotY != was->hotY) {
        if (screen.procs.CursorHotLimits) {
            screen.procs.CursorHotLimits(screen, cursor, &sprite.hotLimits, &sprite.physicalLimits);
        }
        if (screen.procs.ConfineCursor) screen.procs.ConfineCursor(screen, &sprite.physicalLimits);
    }
    if (screen.procs.SetCurrentCursor) {
        screen.procs.SetCurrentCursor(screen, cursor, sprite.hotX, sprite.hotY);
    }
    // The new cursor is held before it is stored, and the old one is released last, when the
    // sprite no longer names it.
    HoldCursor(cursor);
    CursorRecord* old = sprite.current;
    sprite.current = cursor;
    if (old) ReleaseCursor(old, 0);
}

void WindowCursorChanged(WindowRecord&) {
    UpdateSpriteCursor();
}

// ---------------------------------------------------------------- requests

XError HandleQueryPointer(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->id, client);
    if (!window) return client.Reject(XError::Window, request->id);
    // After a motion hint, no further hint is sent until the client asks for the position. A query
    // ends that wait if the client selected hints, through its grab or on the window. While
    // another client holds the pointer grab, the hint stays pending.
    if (WindowRecord* hint = motionHintWindow) {
        GrabRecord* grab = ActivePointerGrab();
        bool stop = false;
        if (grab && GrabClient(*grab) == &client) {
            stop =
                (grab->eventMask & PointerMotionHintMask) ||
                (grab->ownerEvents && (EventMaskForClient(*hint, client) & PointerMotionHintMask));
        } else if (!grab) {
            stop = EventMaskForClient(*hint, client) & PointerMotionHintMask;
        }
        if (stop) motionHintWindow = nullptr;
    }
    xQueryPointerReply reply{};
    WindowRecord* root = PointerRootWindow();
    reply.root = root ? root->id : None;
    reply.rootX = static_cast<INT16>(sprite.hotX);
    reply.rootY = static_cast<INT16>(sprite.hotY);
    const InputDeviceRecord* keyboard = inputDevices.keyboard;
    const InputDeviceRecord* pointer = inputDevices.pointer;
    // The two states can be joined because modifiers use the low eight bits and buttons the bits
    // from 0x100 up.
    reply.mask = static_cast<CARD16>((keyboard && keyboard->key ? keyboard->key->state : 0) |
                                     (pointer && pointer->button ? pointer->button->state : 0));
    if (window->screen == sprite.hotScreen) {
        reply.sameScreen = xTrue;
        reply.winX = static_cast<INT16>(sprite.hotX - window->x);
        reply.winY = static_cast<INT16>(sprite.hotY - window->y);
        reply.child = None;
        // Climbs from the window under the pointer to the direct child of the queried window. If
        // the pointer is in the queried window itself or outside it, no parent matches and the
        // child stays None.
        for (WindowRecord* w = sprite.window; w; w = w->parent) {
            if (w->parent == window) {
                reply.child = w->id;
                break;
            }
        }
    } else {
        // winX, winY and child stay 0 from the initialisation, as they have no meaning across
        // screens.
        reply.sameScreen = xFalse;
    }
    return SendReply(client, reply);
}

XError HandleWarpPointer(ClientRecord& client) {
    const auto request = ReadRequest<xWarpPointerReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* destination = nullptr;
    if (request->dstWid != None) {
        destination = LookupWindowForClient(request->dstWid, client);
        if (!destination) return client.Reject(XError::Window, request->dstWid);
    }
    if (request->srcWid != None) {
        WindowRecord* source = LookupWindowForClient(request->srcWid, client);
        if (!source) return client.Reject(XError::Window, request->srcWid);
        const int left = source->x + request->srcX;
        const int top = source->y + request->srcY;
        // A width or height of 0 reaches to the far edge of the source window. For a window at x
        // 100, 200 wide, and srcX 50, the range is 150 to 300; with srcWidth 30 it is 150 to 180.
        const int right = request->srcWidth ? left + request->srcWidth : source->x + source->width;
        const int bottom =
            request->srcHeight ? top + request->srcHeight : source->y + source->height;
        // The warp happens only if the pointer is in the visible part of the source area.
        // Otherwise the request succeeds without moving anything.
        if (source->screen != sprite.hotScreen || sprite.hotX < left || sprite.hotX >= right ||
            sprite.hotY < top || sprite.hotY >= bottom || !source->state.realized ||
            !FindPointInRegion(&source->borderClip, sprite.hotX, sprite.hotY, nullptr)) {
            return client.exceptionCode;
        }
    }
    ScreenRecord* screen = destination ? destination->screen : sprite.hotScreen;
    // Without a destination window the offsets are relative to the current position.
    int x = (destination ? destination->x : sprite.hotX) + request->dstX;
    int y = (destination ? destination->y : sprite.hotY) + request->dstY;
    x = std::clamp(x, 0, screen->width - 1);
    y = std::clamp(y, 0, screen->height - 1);
    if (screen == sprite.hotScreen) {
        // A warp cannot leave the confinement of the pointer: the target is clamped to the
        // physical limits and then moved into the shape. The sprite's position is not changed
        // here, as the move is asked to generate events.
        x = std::clamp<int>(x, sprite.physicalLimits.x1,
                            std::max<int>(sprite.physicalLimits.x1, sprite.physicalLimits.x2 - 1));
        y = std::clamp<int>(y, sprite.physicalLimits.y1,
                            std::max<int>(sprite.physicalLimits.y1, sprite.physicalLimits.y2 - 1));
        MoveIntoShape(sprite.hotShape, x, y);
        if (screen->procs.MoveCursorTo) screen->procs.MoveCursorTo(*screen, x, y, true);
    } else if (!sprite.confinedToScreen) {
        MovePointerToScreen(*screen, x, y);
    }
    return client.exceptionCode;
}
