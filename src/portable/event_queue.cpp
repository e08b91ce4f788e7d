/*
 * Buffers input events in a ring and later hands them to the keyboard or pointer device.
 * EnqueueInputEvent writes at the tail and DeliverQueuedInput reads at the head; the two are equal
 * when the ring is empty. InitInputQueue has to run before either, as it sets the devices, the
 * screens and the reference time. Each entry also carries the screen it was queued for, and a
 * difference from the delivery screen makes the pointer change screens.
 */
#include <array>

#include "base/clock.h"
#include "core/input/devices.h"
#include "core/input/input_peers.h"
#include "core/screen.h"
#include "core/window_map.h"
#include "portable/pointer_layer.h"

#include <X11/X.h>

namespace {

struct InputQueueEntry {
    WireEvent event;
    ScreenRecord* screen;
};

struct InputEventQueue {
    // At most InputQueueSlots - 1 events fit, since a completely filled ring would look like an
    // empty one.
    volatile int head = 0;
    volatile int tail = 0;
    std::uint32_t referenceTime = 0;
    bool lastWasMotion = false;
    std::array<InputQueueEntry, InputQueueSlots> slots{};
    InputDeviceRecord* keyboard = nullptr;
    InputDeviceRecord* pointer = nullptr;
    ScreenRecord* enqueueScreen = nullptr;
    ScreenRecord* dequeueScreen = nullptr;
};

InputEventQueue queue;

// Events stamped this little before the queue started are raised to its start time.
constexpr std::uint32_t EarlyEventWindow = 10000;

int Next(int index) {
    return index + 1 == InputQueueSlots ? 0 : index + 1;
}

}  // namespace

int InitInputQueue(InputDeviceRecord* keyboard, InputDeviceRecord* pointer) {
    queue.head = 0;
    queue.tail = 0;
    queue.referenceTime = GetMillisecondClock();
    queue.keyboard = keyboard;
    queue.pointer = pointer;
    queue.enqueueScreen = screenTable.screens[0];
    queue.dequeueScreen = screenTable.screens[0];
    queue.lastWasMotion = false;
    SetInputCheckPointers(&queue.head, &queue.tail);
    return 1;
}

void EnqueueInputEvent(const WireEvent& event) {
    const bool motion = EventCode(event) == MotionNotify;
    int slot = queue.tail;
    // Merging needs a motion event still waiting: once the queue has drained, the slot before the
    // tail has been read and a change there would be lost.
    if (motion && queue.lastWasMotion && queue.head != queue.tail) {
        slot = queue.tail == 0 ? InputQueueSlots - 1 : queue.tail - 1;  // merge into the newest
    } else {
        const int newTail = Next(queue.tail);
        if (newTail == queue.head) return;  // full: the newest event is dropped
        queue.tail = newTail;
    }
    queue.lastWasMotion = motion;
    InputQueueEntry& entry = queue.slots[static_cast<std::size_t>(slot)];
    entry.event = event;
    auto& time = entry.event.u.keyButtonPointer.time;
    // With a start time of 50000, a stamp of 45000 becomes 50000, while 30000 is too far back and
    // stays.
    if (time < queue.referenceTime && queue.referenceTime - time < EarlyEventWindow) {
        time = queue.referenceTime;
    }
    entry.screen = queue.enqueueScreen;
}

void SwitchInputQueueScreen(ScreenRecord& screen, bool forDelivery) {
    queue.enqueueScreen = &screen;
    // Without this, the next event for the new screen moves the pointer there during delivery.
    if (forDelivery) queue.dequeueScreen = &screen;
}

void DeliverQueuedInput() {
    while (queue.head != queue.tail) {
        // Input ends the saver as ForceScreenSaver with Reset does.
        if (screenSaverState == SaverState::On) {
            SetScreenSaverState(SaverState::Forced, ScreenSaverReset);
        }
        InputQueueEntry& entry = queue.slots[static_cast<std::size_t>(queue.head)];
        // An event that changes the screen is used up by the pointer's move and does not reach a
        // device.
        if (entry.screen != queue.dequeueScreen) {
            queue.dequeueScreen = entry.screen;
            const auto& fields = entry.event.u.keyButtonPointer;
            queue.head = Next(queue.head);
            MovePointerToScreen(*queue.dequeueScreen, fields.rootX, fields.rootY);
            continue;
        }
        // Copied out first, because the slot may be written again once the head has moved on.
        WireEvent event = entry.event;
        queue.head = Next(queue.head);
        const std::uint8_t code = EventCode(event);
        InputDeviceRecord* device =
            code == KeyPress || code == KeyRelease ? queue.keyboard : queue.pointer;
        device->processInput(&event, *device, 1);
    }
}

int QueuedInputCount() {
    return (queue.tail - queue.head + InputQueueSlots) % InputQueueSlots;
}
