#include "base/clock.h"
#include "core/client.h"
#include "core/host/input.h"
#include "core/host/output.h"
#include "core/input/input_peers.h"
#include "core/screen.h"
#include "core/window_map.h"
#include "core/window_peers.h"
#include "input_doubles.h"

InputDoubles inputDoubles;

// Weak where the linker lets a real definition win; PE archives do not, so there the
// stand-ins are plain definitions.
#if defined(_WIN32)
#define WEAK
#else
#define WEAK __attribute__((weak))
#endif

WEAK void NoticeEventTime(WireEvent&) {}
WEAK bool IsReplayingHeldEvents() {
    return false;
}
WEAK void DeliverGrabbedInput(WireEvent*, InputDeviceRecord&, bool, int) {}
WEAK void DeliverFocusedInput(InputDeviceRecord&, WireEvent* event, WindowRecord*, int count) {
    inputDoubles.focused.insert(inputDoubles.focused.end(), event, event + count);
}
WEAK bool CheckPassiveGrabsFor(InputDeviceRecord&, WireEvent*, int, int) {
    return false;
}
WEAK bool FollowPointerMotion(WireEvent*) {
    return true;
}
WEAK WindowRecord* WindowUnderPointer() {
    return nullptr;
}
WEAK WindowRecord* PointerRootWindow() {
    return nullptr;
}
WEAK void PointerRootPosition(int& x, int& y) {
    x = inputDoubles.rootX;
    y = inputDoubles.rootY;
}
WEAK bool IsPointerConfinedToScreen() {
    return false;
}
WEAK void MovePointerToScreen(ScreenRecord&, int, int) {}
WEAK CursorRecord* SpriteCurrentCursor() {
    return inputDoubles.spriteCursor;
}
WEAK ScreenRecord* SpriteScreen() {
    return inputDoubles.spriteScreen;
}
WEAK void QueueDeviceEvent(WireEvent*, InputDeviceRecord&, int) {}
WEAK void StartPointerGrab(InputDeviceRecord&, GrabRecord*, TimeStamp, bool) {}
WEAK void EndPointerGrab(InputDeviceRecord&) {}
WEAK void StartKeyboardGrab(InputDeviceRecord&, GrabRecord*, TimeStamp, bool) {}
WEAK void EndKeyboardGrab(InputDeviceRecord&) {}
WEAK GrabRecord* ActivePointerGrab() {
    return nullptr;
}
WEAK ClientRecord* GrabClient(const GrabRecord&) {
    return nullptr;
}
WEAK std::uint32_t GrabEventMask(const GrabRecord&) {
    return 0;
}
WEAK bool GrabOwnerEvents(const GrabRecord&) {
    return false;
}
WEAK bool IsPointerGrabbed() {
    return false;
}
WEAK SaverState screenSaverState = SaverState::Off;
WEAK void SetScreenSaverState(SaverState on, int) {
    ++inputDoubles.saverCalls;
    screenSaverState = on == SaverState::Forced ? SaverState::Off : on;
}
WEAK void SetInputCheckPointers(const volatile int*, const volatile int*) {}
WEAK void StartAutomaticPointerGrab(ClientRecord&, WindowRecord&, std::uint32_t, bool) {}
WEAK WindowRecord* FocusWindow(bool& none, bool& pointerRoot) {
    none = false;
    pointerRoot = true;
    return nullptr;
}
WEAK WindowRecord* LookupWindowForClient(ResourceId, ClientRecord&) {
    return inputDoubles.window;
}

// Event delivery, whose own module needs the whole window tree.
WEAK int clientSlotCount = 0;
WEAK std::array<std::uint32_t, 128> eventMaskByType{};
WEAK WindowRecord* motionHintWindow = nullptr;
WEAK void WriteClientEvents(ClientRecord& client, std::span<const WireEvent> events) {
    QueueClientOutput(client, events.size_bytes(), events.data());
}
WEAK int PropagateDeviceEvent(WindowRecord&, WireEvent&, GrabRecord*, WindowRecord*,
                              InputDeviceRecord*) {
    return 0;
}
WEAK std::uint32_t EventMaskForClient(const WindowRecord&, const ClientRecord&) {
    return 0;
}
#if !defined(_WIN32)  // the Windows input layer and OS layer have their own
WEAK void ProcessQueuedInput() {}
#endif
WEAK bool InputIsPending() {
    return false;
}
#if !defined(_WIN32)
WEAK std::uint32_t GetMillisecondClock() {
    return inputDoubles.clock;
}
#endif

// The screen table and private slots, which live with the window tree and the utilities.
WEAK ScreenTableRecord screenTable;
WEAK int serverGeneration = 1;
WEAK int NewScreenPrivateSlot() {
    static int slots = 0;
    for (int i = 0; i < screenTable.screenCount; ++i) {
        screenTable.screens[static_cast<std::size_t>(i)]->privates.resize(
            static_cast<std::size_t>(slots + 1));
    }
    return slots++;
}
WEAK void MarkClientBroken(ClientRecord&) {}
WEAK void RestoreSaveSet(ClientRecord&) {}
