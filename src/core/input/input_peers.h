#pragma once
// Routines of the grab, passive-grab, focus and sprite areas that device processing
// calls. Each is declared here until its own area's header carries it.

#include <cstdint>

#include "core/events.h"
#include "core/server_time.h"

struct ClientRecord;
struct CursorRecord;
struct GrabRecord;
struct InputDeviceRecord;
struct ScreenRecord;
struct WindowRecord;

/// Brings the server time to a device event's time and records the last device-event time.
void NoticeEventTime(WireEvent& event);
/// True while held events of a frozen device are being replayed.
bool IsReplayingHeldEvents();
/// The events to the grabbing client; `endingGrab` when the grab ends after them.
void DeliverGrabbedInput(WireEvent* event, InputDeviceRecord& device, bool endingGrab, int count);
/// Key events to the focus, starting at `window` (the window under the pointer).
void DeliverFocusedInput(InputDeviceRecord& keyboard, WireEvent* event, WindowRecord* window,
                         int count);
/// True when a passive grab activated for the event.
bool CheckPassiveGrabsFor(InputDeviceRecord& device, WireEvent* event, int firstTraceIndex,
                          int count);
/// Moves the sprite to a motion's position; true when the window under it did not change.
bool FollowPointerMotion(WireEvent* event);
WindowRecord* WindowUnderPointer();
void PointerRootPosition(int& x, int& y);
bool IsPointerConfinedToScreen();
void MovePointerToScreen(ScreenRecord& screen, int x, int y);
/// The sprite's cursor and screen, for RecolorCursor.
CursorRecord* SpriteCurrentCursor();
ScreenRecord* SpriteScreen();
/// The grab procedures of the core devices.
void QueueDeviceEvent(WireEvent* events, InputDeviceRecord& device, int count);
void StartPointerGrab(InputDeviceRecord& device, GrabRecord* grab, TimeStamp time,
                      bool fromPassive);
void EndPointerGrab(InputDeviceRecord& device);
void StartKeyboardGrab(InputDeviceRecord& device, GrabRecord* grab, TimeStamp time,
                       bool fromPassive);
void EndKeyboardGrab(InputDeviceRecord& device);
/// The active pointer grab and what it selects.
GrabRecord* ActivePointerGrab();
ClientRecord* GrabClient(const GrabRecord& grab);
std::uint32_t GrabEventMask(const GrabRecord& grab);
bool GrabOwnerEvents(const GrabRecord& grab);
/// The dispatcher's input check: input is pending while the two words differ.
void SetInputCheckPointers(const volatile int* first, const volatile int* second);
