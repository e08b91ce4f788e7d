#pragma once
// Grabs of the keyboard and pointer: the grab record that active and passive grabs share,
// the freeze state machine with its queue of held events, delivery while a device is
// grabbed, the passive grabs that windows carry and activate on a key or button press,
// and the grab requests.

#include <cstdint>

#include "core/events.h"
#include "core/input/devices.h"
#include "core/server_time.h"
#include "core/xerror.h"

struct ClientRecord;
struct CursorRecord;
struct WindowRecord;

/// A key, button or modifier set: an exact value, or the any-value (0 for keys and
/// buttons, AnyModifier for modifiers) with an optional mask of the values it still takes.
struct GrabDetail {
    std::uint16_t exact = 0;
    std::uint32_t* exceptions = nullptr;  // 8 words, one bit per value 0..255; heap block
};

enum class GrabMode : std::uint8_t { Sync = 0, Async = 1 };

struct GrabRecord {
    GrabRecord* next = nullptr;  // the window's passive list
    /// Active: the client's id base; passive: the grab's own resource id.
    ResourceId resource = 0;
    InputDeviceRecord* device = nullptr;
    WindowRecord* window = nullptr;
    bool ownerEvents = false;
    GrabMode keyboardMode = GrabMode::Async;
    GrabMode pointerMode = GrabMode::Async;
    bool coreGrab = false;
    bool coreModifiers = false;
    std::uint8_t eventType = 0;  // KeyPress or ButtonPress, passive grabs only
    GrabDetail modifiers;
    InputDeviceRecord* modifierDevice = nullptr;
    GrabDetail detail;
    WindowRecord* confineTo = nullptr;
    /// The confine-to window was destroyed: the grab can no longer activate.
    bool confineToGone = false;
    CursorRecord* cursor = nullptr;
    std::uint32_t eventMask = 0;
};

/// The freeze states of a device.
enum FreezeState : int {
    NotGrabbed = 0,
    Thawed = 1,
    ThawedBoth = 2,  // only as an AllowEvents request
    FreezeNextEvent = 3,
    FreezeBothNextEvent = 4,
    FrozenNoEvent = 5,
    FrozenWithEvent = 6,
    ReplayRequest = 0,  // AllowEvents' Replay: ungrab and replay
};

/// The status byte of the grab replies.
enum class GrabStatus : std::uint8_t {
    Granted = 0,
    HeldByOther = 1,
    TimeOutOfRange = 2,
    WindowNotViewable = 3,
    DeviceFrozen = 4,
};

constexpr std::uint16_t AnyModifierValue = 0x8000;
constexpr std::uint16_t AnyDetailValue = 0;
/// Events that no pointer grab may select: the key events and an unused bit.
constexpr std::uint32_t BadGrabEventMask = 0x8003;

// Active grabs and freezing.
void NoticeEventTime(WireEvent& event);
bool IsReplayingHeldEvents();
void QueueDeviceEvent(WireEvent* events, InputDeviceRecord& device, int count);
void RecomputeFreezes();
void SetDeviceFrozen(InputDeviceRecord& device, bool frozen);
void ApplyGrabSyncModes(InputDeviceRecord& device, GrabMode thisMode, GrabMode otherMode);
void StartPointerGrab(InputDeviceRecord& device, GrabRecord* grab, TimeStamp time,
                      bool fromPassive);
void EndPointerGrab(InputDeviceRecord& device);
void StartKeyboardGrab(InputDeviceRecord& device, GrabRecord* grab, TimeStamp time,
                       bool fromPassive);
void EndKeyboardGrab(InputDeviceRecord& device);
void DeliverGrabbedInput(WireEvent* event, InputDeviceRecord& device, bool endingGrab, int count);
void DeliverFocusedInput(InputDeviceRecord& keyboard, WireEvent* event, WindowRecord* window,
                         int count);
void AllowSomeEvents(ClientRecord& client, TimeStamp time, InputDeviceRecord& device, int newState);
/// Ends every grab that belongs to the client.
void ReleaseClientGrabs(ClientRecord& client);
bool IsDeviceFrozen(const InputDeviceRecord& device);
/// Drops the held events and the replay state; per generation.
void ResetGrabState();

GrabRecord* ActivePointerGrab();
ClientRecord* GrabClient(const GrabRecord& grab);
std::uint32_t GrabEventMask(const GrabRecord& grab);
bool GrabOwnerEvents(const GrabRecord& grab);
bool IsPointerGrabbed();
void StartAutomaticPointerGrab(ClientRecord& client, WindowRecord& window, std::uint32_t mask,
                               bool ownerEvents);

/// The windows and cursor that a pointer grab names, looked up in the protocol's order.
struct PointerGrabTargets {
    WindowRecord* window = nullptr;
    WindowRecord* confineTo = nullptr;  // None: not confined
    CursorRecord* cursor = nullptr;     // None: the window's own cursor
};
/// A request's cursor: None is no cursor, an unknown one BadCursor.
XError LookupGrabCursor(ClientRecord& client, ResourceId id, CursorRecord*& cursor);
XError LookupPointerGrabTargets(ClientRecord& client, ResourceId window, ResourceId confineTo,
                                ResourceId cursor, PointerGrabTargets& targets);

XError GrabKeyboardDevice(ClientRecord& client, InputDeviceRecord& device, GrabMode thisMode,
                          GrabMode otherMode, ResourceId window, bool ownerEvents,
                          std::uint32_t time, std::uint32_t mask, GrabStatus& status);
XError HandleGrabPointer(ClientRecord& client);
XError HandleUngrabPointer(ClientRecord& client);
XError HandleChangeActivePointerGrab(ClientRecord& client);
XError HandleGrabKeyboard(ClientRecord& client);
XError HandleUngrabKeyboard(ClientRecord& client);
XError HandleAllowEvents(ClientRecord& client);

// Passive grabs.
GrabRecord* MakePassiveGrab(int clientIndex, InputDeviceRecord* device, WindowRecord& window,
                            std::uint32_t eventMask, bool ownerEvents, GrabMode keyboardMode,
                            GrabMode pointerMode, InputDeviceRecord* modifierDevice,
                            std::uint16_t modifiers, std::uint8_t type, std::uint16_t detail,
                            WindowRecord* confineTo, CursorRecord* cursor);
/// Frees a grab that was made but never added.
void FreeGrab(GrabRecord* grab);
XError AddPassiveGrab(GrabRecord* grab);
bool RemovePassiveGrabs(GrabRecord& pattern);
void FreePassiveGrabResource(void* grab, ResourceId id);
bool GrabMatches(const GrabRecord& first, const GrabRecord& second);
bool GrabSupersedes(const GrabRecord& first, const GrabRecord& second);
bool DetailSupersedes(const GrabDetail& first, const GrabDetail& second, std::uint16_t anyValue);
bool CheckPassiveGrabsFor(InputDeviceRecord& device, WireEvent* event, int firstTraceIndex,
                          int count);
bool TryPassiveGrabsOnWindow(WindowRecord& window, InputDeviceRecord& device, WireEvent* event,
                             int count);
/// A destroyed window can no longer confine the passive grabs that name it.
void ForgetConfineToWindow(WindowRecord& window);
/// Gives PassiveGrabResourceType its delete procedure; once at start.
void RegisterPassiveGrabResourceType();

XError HandleGrabKey(ClientRecord& client);
XError HandleUngrabKey(ClientRecord& client);
XError HandleGrabButton(ClientRecord& client);
XError HandleUngrabButton(ClientRecord& client);
