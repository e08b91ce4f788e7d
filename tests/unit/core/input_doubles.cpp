#include "base/clock.h"
#include "core/client.h"
#include "core/host/input.h"
#include "core/host/output.h"
#include "core/input/input_peers.h"
#include "core/privates.h"
#include "core/screen.h"
#include "core/server_main.h"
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

// The grab, passive-grab and focus areas.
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
WEAK bool IsPointerConfinedToScreen() {
    return false;
}
WEAK void MovePointerToScreen(ScreenRecord&, int, int) {}
WEAK void QueueDeviceEvent(WireEvent*, InputDeviceRecord&, int) {}
WEAK void StartPointerGrab(InputDeviceRecord&, GrabRecord*, TimeStamp, bool) {}
WEAK void EndPointerGrab(InputDeviceRecord&) {}
WEAK void StartKeyboardGrab(InputDeviceRecord&, GrabRecord*, TimeStamp, bool) {}
WEAK void EndKeyboardGrab(InputDeviceRecord&) {}
WEAK std::uint32_t GrabEventMask(const GrabRecord&) {
    return 0;
}
WEAK bool GrabOwnerEvents(const GrabRecord&) {
    return false;
}

#if defined(_WIN32)
// What the native test host, the window model and the core's own modules answer.
WindowRecord* WindowUnderPointer() {
    return nullptr;
}
WindowRecord* PointerRootWindow() {
    return nullptr;
}
void PointerRootPosition(int& x, int& y) {
    x = y = 0;
}
CursorRecord* SpriteCurrentCursor() {
    return nullptr;
}
ScreenRecord* SpriteScreen() {
    return nullptr;
}
GrabRecord* ActivePointerGrab() {
    return nullptr;
}
ClientRecord* GrabClient(const GrabRecord&) {
    return nullptr;
}
bool IsPointerGrabbed() {
    return false;
}
void StartAutomaticPointerGrab(ClientRecord&, WindowRecord&, std::uint32_t, bool) {}
// Event delivery, the window tree, the screen saver and the dispatcher, so that the
// cross-built tests need not link every area of the core.
int clientSlotCount = 0;
std::array<std::uint32_t, 128> eventMaskByType{};
WindowRecord* motionHintWindow = nullptr;
void WriteClientEvents(ClientRecord& client, std::span<const WireEvent> events) {
    QueueClientOutput(client, events.size_bytes(), events.data());
}
int PropagateDeviceEvent(WindowRecord&, WireEvent&, GrabRecord*, WindowRecord*,
                         InputDeviceRecord*) {
    return 0;
}
std::uint32_t EventMaskForClient(const WindowRecord&, const ClientRecord&) {
    return 0;
}
WindowRecord* LookupWindowForClient(ResourceId, ClientRecord&) {
    return nullptr;
}
ScreenTableRecord screenTable;
int serverGeneration = 1;
SaverState screenSaverState = SaverState::Off;
void SetScreenSaverState(SaverState on, int) {
    screenSaverState = on == SaverState::Forced ? SaverState::Off : on;
}
void SetInputCheckPointers(const volatile int*, const volatile int*) {}
bool InputIsPending() {
    return false;
}
void MarkClientBroken(ClientRecord&) {}
void RestoreSaveSet(ClientRecord&) {}
WindowRecord* FocusWindow(bool& none, bool& pointerRoot) {
    none = false;
    pointerRoot = true;
    return nullptr;
}
#endif
