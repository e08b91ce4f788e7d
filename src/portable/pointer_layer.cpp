/*
 * Keeps one pointer state for the whole server and points each screen's cursor procedures at it.
 * Motion enters through MovePointerAbsolute, which may change screen and clamps the position, then
 * goes to MovePointerTo, which stores it, queues a MotionNotify event and adds it to the history.
 * The shown sprite is tracked apart from the wanted position, and UpdatePointerSprite brings the
 * two together. InitPointerLayer must have run for a screen before that screen is used here,
 * because the other functions reach its record through a private slot without a check.
 */
#include <algorithm>

#include "base/clock.h"
#include "base/heap.h"
#include "core/input/input_peers.h"
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "portable/pointer_layer.h"

#include <X11/X.h>

namespace {

struct PointerLayerPrivate {
    SpriteProcedures sprite;
    PointerScreenProcedures pointerScreen;
    bool (*previousClose)(int index, ScreenRecord& screen) = nullptr;
    // When true, motion leaves the sprite alone until UpdatePointerSprite runs; when false,
    // MoveSpriteIfFollowing moves it at once.
    bool waitForUpdate = false;
};

// The current fields with x and y say what should be shown, the sprite fields what was last shown.
// UpdatePointerSprite acts on the difference.
struct PointerLayerState {
    ScreenRecord* currentScreen = nullptr;
    ScreenRecord* spriteScreen = nullptr;
    CursorRecord* currentCursor = nullptr;
    CursorRecord* spriteCursor = nullptr;
    // x2 and y2 are exclusive: positions are clamped to one less.
    Box limits{0, 0, 32767, 32767};
    bool confined = false;
    int x = 0;
    int y = 0;
    int spriteX = 0;
    int spriteY = 0;
    InputDeviceRecord* device = nullptr;
    MotionHistoryEntry history[MotionHistorySlots]{};
    // A ring in which equal start and end mean empty, so it holds at most one entry fewer than it
    // has slots.
    int historyStart = 0;
    int historyEnd = 0;
    // Set by PointerLayerSetPosition, read by WarpPointerTo, and kept until the next set.
    bool generateEvents = false;
};

PointerLayerState pointer;
int privateSlot = -1;
// The slot number holds only for the server generation it was taken in.
int slotGeneration = -1;

PointerLayerPrivate& PrivateOf(const ScreenRecord& screen) {
    return *static_cast<PointerLayerPrivate*>(
        screen.privates[static_cast<std::size_t>(privateSlot)]);
}

bool PointerLayerCloseScreen(int index, ScreenRecord& screen) {
    PointerLayerPrivate* layer = &PrivateOf(screen);
    if (pointer.currentScreen == &screen) pointer.currentScreen = nullptr;
    if (pointer.spriteScreen == &screen) pointer.spriteScreen = nullptr;
    // The saved procedure goes back before the record holding it is freed, and is then called to
    // continue the close.
    screen.procs.Close = layer->previousClose;
    screen.privates[static_cast<std::size_t>(privateSlot)] = nullptr;
    HeapDelete(layer);
    return screen.procs.Close ? screen.procs.Close(index, screen) : true;
}

bool PointerLayerRealizeCursor(ScreenRecord& screen, CursorRecord* cursor) {
    return PrivateOf(screen).sprite.Realize(screen, cursor);
}

bool PointerLayerUnrealizeCursor(ScreenRecord& screen, CursorRecord* cursor) {
    return PrivateOf(screen).sprite.Unrealize(screen, cursor);
}

// The position arguments are ignored, since the sprite is placed at the stored pointer position.
bool PointerLayerDisplayCursor(ScreenRecord& screen, CursorRecord* cursor, int, int) {
    pointer.currentCursor = cursor;
    pointer.currentScreen = &screen;
    UpdatePointerSprite();
    return true;
}

void PointerLayerConstrainCursor(ScreenRecord&, const Box* box) {
    pointer.limits = *box;
    // While this is set, MovePointerAbsolute never asks to leave the screen and only clamps.
    pointer.confined = IsPointerConfinedToScreen();
}

void PointerLayerCursorLimits(ScreenRecord&, CursorRecord*, const Box* hotBox, Box* result) {
    *result = *hotBox;
}

bool PointerLayerSetPosition(ScreenRecord& screen, int x, int y, bool generateEvents) {
    // Must precede the warp, because WarpPointerTo reads it to choose between queued motion and a
    // silent move.
    pointer.generateEvents = generateEvents;
    PrivateOf(screen).pointerScreen.WarpCursor(screen, x, y);
    UpdatePointerSprite();
    return true;
}

void PointerLayerQuietBoxNoop(ScreenRecord&, const Box*) {}

void MoveSpriteIfFollowing(ScreenRecord& screen, int x, int y) {
    // A screen that does not show the sprite is skipped; the crossing is left to
    // UpdatePointerSprite.
    if (!PrivateOf(screen).waitForUpdate && &screen == pointer.spriteScreen) {
        pointer.spriteX = x;
        pointer.spriteY = y;
        PrivateOf(screen).sprite.MoveCursor(screen, x, y);
    }
}

}  // namespace

bool InitPointerLayer(ScreenRecord& screen, const SpriteProcedures& sprite,
                      const PointerScreenProcedures& pointerScreen, bool waitForUpdate) {
    if (slotGeneration != serverGeneration || privateSlot < 0) {
        privateSlot = NewScreenPrivateSlot();
        if (privateSlot < 0) return false;
        slotGeneration = serverGeneration;
    }
    auto* layer = HeapNew<PointerLayerPrivate>();
    if (!layer) return false;
    layer->sprite = sprite;
    layer->pointerScreen = pointerScreen;
    // Filling the null entries here lets the motion code call them unchecked.
    if (!layer->pointerScreen.EnqueueEvent) layer->pointerScreen.EnqueueEvent = EnqueueInputEvent;
    if (!layer->pointerScreen.SetEventScreen) {
        layer->pointerScreen.SetEventScreen = SwitchInputQueueScreen;
    }
    layer->waitForUpdate = waitForUpdate;
    layer->previousClose = screen.procs.Close;
    screen.privates[static_cast<std::size_t>(privateSlot)] = layer;

    screen.procs.Close = PointerLayerCloseScreen;
    screen.procs.PrepareCursor = PointerLayerRealizeCursor;
    screen.procs.UnprepareCursor = PointerLayerUnrealizeCursor;
    screen.procs.SetCurrentCursor = PointerLayerDisplayCursor;
    screen.procs.ConfineCursor = PointerLayerConstrainCursor;
    screen.procs.CursorHotLimits = PointerLayerCursorLimits;
    screen.procs.MoveCursorTo = PointerLayerSetPosition;
    screen.procs.RecolorCursor = PointerLayerRecolorCursor;
    screen.procs.SetPointerQuietBox = PointerLayerQuietBoxNoop;

    // Each screen's setup resets the shared state except for the device: the history empties and
    // there is no current screen until a cursor is displayed or the pointer is moved or warped.
    InputDeviceRecord* device = pointer.device;
    pointer = PointerLayerState{};
    pointer.device = device;
    return true;
}

void WarpPointerTo(ScreenRecord& screen, int x, int y) {
    if (&screen != pointer.currentScreen) {
        PrivateOf(screen).pointerScreen.SetEventScreen(screen, true);
    }
    if (pointer.generateEvents) {
        MovePointerTo(screen, x, y, GetMillisecondClock());
        return;
    }
    // The silent path queues no event and leaves the history as it was.
    MoveSpriteIfFollowing(screen, x, y);
    pointer.x = x;
    pointer.y = y;
    pointer.currentScreen = &screen;
}

void MovePointerTo(ScreenRecord& screen, int x, int y, std::uint32_t time) {
    MoveSpriteIfFollowing(screen, x, y);
    pointer.x = x;
    pointer.y = y;
    pointer.currentScreen = &screen;

    WireEvent event{};  // every field but these stays zero
    event.u.u.type = MotionNotify;
    event.u.keyButtonPointer.rootX = static_cast<INT16>(x);
    event.u.keyButtonPointer.rootY = static_cast<INT16>(y);
    event.u.keyButtonPointer.time = time;
    PrivateOf(screen).pointerScreen.EnqueueEvent(event);

    MotionHistoryEntry* entry = nullptr;
    // Adding the slot count first keeps the index from going negative: an end of 0 gives 255.
    const int newest = (pointer.historyEnd + MotionHistorySlots - 1) % MotionHistorySlots;
    // Motion with the same time as the newest entry overwrites it. The empty test comes first, as
    // the slot before the end then holds no valid entry.
    if (pointer.historyStart != pointer.historyEnd && pointer.history[newest].time == time) {
        entry = &pointer.history[newest];
    } else {
        entry = &pointer.history[pointer.historyEnd];
        pointer.historyEnd = (pointer.historyEnd + 1) % MotionHistorySlots;
        // The ring is full, so the oldest entry is dropped: with start 0 and end 255, end wraps to
        // 0 and start becomes 1, leaving 255 entries.
        if (pointer.historyEnd == pointer.historyStart) {
            pointer.historyStart = (pointer.historyStart + 1) % MotionHistorySlots;
        }
    }
    *entry = {time, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), &screen};
}

void MovePointerAbsolute(int x, int y, std::uint32_t time) {
    ScreenRecord* screen = pointer.currentScreen;
    if (!screen) return;
    if ((x < 0 || x >= screen->width || y < 0 || y >= screen->height) && !pointer.confined) {
        ScreenRecord* old = screen;
        // The call may rewrite the screen and both coordinates, so the old screen is kept to reach
        // its own procedures.
        if (PrivateOf(*old).pointerScreen.LeavesScreen(&screen, &x, &y) && screen != old) {
            PrivateOf(*old).pointerScreen.SetEventScreen(*screen, false);
            // The clamp below must use the new screen's size: on a width of 1280, x stops at 1279.
            pointer.limits.x2 = screen->width;
            pointer.limits.y2 = screen->height;
        }
    }
    x = std::clamp(x, static_cast<int>(pointer.limits.x1), pointer.limits.x2 - 1);
    y = std::clamp(y, static_cast<int>(pointer.limits.y1), pointer.limits.y2 - 1);
    // The screen is compared too, since equal coordinates on another screen are still a move.
    if (x == pointer.x && y == pointer.y && screen == pointer.currentScreen) return;
    MovePointerTo(*screen, x, y, time);
}

void UpdatePointerSprite() {
    ScreenRecord* screen = pointer.currentScreen;
    if (!screen) return;
    if (screen != pointer.spriteScreen) {
        // Null until a sprite has first been shown, or after its screen closed; there is then
        // nothing to leave.
        if (ScreenRecord* old = pointer.spriteScreen) {
            if (pointer.currentCursor) PrivateOf(*old).sprite.SetCursor(*old, nullptr, 0, 0);
            PrivateOf(*old).pointerScreen.CrossToScreen(*old, false);
        }
        PrivateOf(*screen).pointerScreen.CrossToScreen(*screen, true);
        PrivateOf(*screen).sprite.SetCursor(*screen, pointer.currentCursor, pointer.x, pointer.y);
        pointer.spriteX = pointer.x;
        pointer.spriteY = pointer.y;
        pointer.spriteCursor = pointer.currentCursor;
        pointer.spriteScreen = screen;
    } else if (pointer.currentCursor != pointer.spriteCursor) {
        // SetCursor also takes the position, so a move made along with the cursor change needs no
        // separate MoveCursor.
        PrivateOf(*screen).sprite.SetCursor(*screen, pointer.currentCursor, pointer.x, pointer.y);
        pointer.spriteX = pointer.x;
        pointer.spriteY = pointer.y;
        pointer.spriteCursor = pointer.currentCursor;
    } else if (pointer.x != pointer.spriteX || pointer.y != pointer.spriteY) {
        pointer.spriteX = pointer.x;
        pointer.spriteY = pointer.y;
        PrivateOf(*screen).sprite.MoveCursor(*screen, pointer.x, pointer.y);
    }
}

void GetPointerPosition(int& x, int& y) {
    x = pointer.x;
    y = pointer.y;
}

void SetPointerLayerDevice(InputDeviceRecord* device) {
    pointer.device = device;
}

void PointerLayerRecolorCursor(ScreenRecord& screen, CursorRecord* cursor, bool displayed) {
    // The cursor is unprepared and prepared again through the screen's slots, so any procedure
    // installed over this layer's takes part.
    screen.procs.UnprepareCursor(screen, cursor);
    {
        MustSucceedScope mustSucceed;
        screen.procs.PrepareCursor(screen, cursor);
    }
    if (displayed) screen.procs.SetCurrentCursor(screen, cursor, pointer.x, pointer.y);
}

int PointerHistoryCount() {
    // Adding the slot count handles a wrapped ring: start 250 and end 4 give 10.
    return (pointer.historyEnd - pointer.historyStart + MotionHistorySlots) % MotionHistorySlots;
}

// Check PointerHistoryCount first, as an empty history still returns a slot. The reference points
// into the ring, so later motion can overwrite it.
const MotionHistoryEntry& PointerHistoryNewest() {
    return pointer.history[(pointer.historyEnd + MotionHistorySlots - 1) % MotionHistorySlots];
}
