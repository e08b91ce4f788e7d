#pragma once
// The one pointer of the server: its screen, hot spot, confinement and the cursor shown
// (the sprite), with the screen's cursor slots filled by procedures of this layer; and
// the input event queue that the display layer's input translation fills and the core's
// devices drain.

#include <cstdint>

#include "base/region.h"
#include "core/events.h"

struct CursorRecord;
struct InputDeviceRecord;
struct ScreenRecord;

/// The display layer's image of the pointer.
struct SpriteProcedures {
    bool (*Realize)(ScreenRecord& screen, CursorRecord* cursor) = nullptr;
    bool (*Unrealize)(ScreenRecord& screen, CursorRecord* cursor) = nullptr;
    void (*SetCursor)(ScreenRecord& screen, CursorRecord* cursor, int x, int y) = nullptr;
    void (*MoveCursor)(ScreenRecord& screen, int x, int y) = nullptr;
};

/// How the pointer moves between screens and how its events are queued.
struct PointerScreenProcedures {
    /// May pick another screen for a position outside this one; true when it did.
    bool (*LeavesScreen)(ScreenRecord** screen, int* x, int* y) = nullptr;
    void (*CrossToScreen)(ScreenRecord& screen, bool entering) = nullptr;
    void (*WarpCursor)(ScreenRecord& screen, int x, int y) = nullptr;
    void (*EnqueueEvent)(const WireEvent& event) = nullptr;
    void (*SetEventScreen)(ScreenRecord& screen, bool forDelivery) = nullptr;
};

bool InitPointerLayer(ScreenRecord& screen, const SpriteProcedures& sprite,
                      const PointerScreenProcedures& pointerScreen, bool waitForUpdate);
void WarpPointerTo(ScreenRecord& screen, int x, int y);
void UpdatePointerSprite();
void MovePointerAbsolute(int x, int y, std::uint32_t time);
void MovePointerTo(ScreenRecord& screen, int x, int y, std::uint32_t time);
void GetPointerPosition(int& x, int& y);
void SetPointerLayerDevice(InputDeviceRecord* device);
void PointerLayerRecolorCursor(ScreenRecord& screen, CursorRecord* cursor, bool displayed);

/// What the layer holds, for the display layer's cursor code and for tests.
struct MotionHistoryEntry {
    std::uint32_t time = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    ScreenRecord* screen = nullptr;
};
constexpr int MotionHistorySlots = 256;
int PointerHistoryCount();
const MotionHistoryEntry& PointerHistoryNewest();

// The input event queue.
constexpr int InputQueueSlots = 256;
int InitInputQueue(InputDeviceRecord* keyboard, InputDeviceRecord* pointer);
void EnqueueInputEvent(const WireEvent& event);
void SwitchInputQueueScreen(ScreenRecord& screen, bool forDelivery);
void DeliverQueuedInput();
/// Events waiting in the queue.
int QueuedInputCount();
