#pragma once
// The core's view of the pointer (the sprite: where it is, what confines it, the window
// under it and the cursor shown) and of the keyboard focus, the crossing, focus and
// KeymapNotify events that changes of either cause, and the focus and pointer requests.

#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "base/region.h"
#include "core/events.h"
#include "core/xerror.h"

struct ClientRecord;
struct CursorRecord;
struct InputDeviceRecord;
struct ScreenRecord;
struct WindowRecord;

/// The details and modes of crossing and focus events, as the protocol numbers them.
enum class CrossingDetail : std::uint8_t {
    Ancestor = 0,
    Virtual = 1,
    Inferior = 2,
    Nonlinear = 3,
    NonlinearVirtual = 4,
    Pointer = 5,
    PointerRootDetail = 6,
    DetailNone = 7,
};
enum class CrossingMode : std::uint8_t { Normal = 0, Grab = 1, Ungrab = 2, WhileGrabbed = 3 };

/// A focus target: None, PointerRoot or a window.
struct FocusTarget {
    enum Kind : int { NoWindow = 0, FollowPointer = 1, Window = 2 } kind = NoWindow;
    WindowRecord* window = nullptr;
};

struct SpriteRecord {
    int physicalX = 0;
    int physicalY = 0;
    ScreenRecord* physicalScreen = nullptr;
    int hotX = 0;  // as delivered; differs only while held events are replayed
    int hotY = 0;
    ScreenRecord* hotScreen = nullptr;
    Box physicalLimits{};
    bool confinedToScreen = false;
    Box hotLimits{};
    const Region* hotShape = nullptr;
    CursorRecord* current = nullptr;
    WindowRecord* window = nullptr;                                  // under the pointer
    std::vector<WindowRecord*, HeapAllocator<WindowRecord*>> trace;  // root first
    int traceCount = 0;
};
extern SpriteRecord sprite;

void PlacePointerAtStart(WindowRecord& root);
/// Lets go of the sprite's cursor and trace; at the end of a generation.
void ResetSprite();
bool FollowPointerMotion(WireEvent* event);
void PointerWindowMayHaveChanged();
WindowRecord* WindowAtPoint(int x, int y);
void ConfinePointerToWindow(WindowRecord& window, bool generateEvents, bool confineToScreen);
void RecheckCursorConfinement(WindowRecord& window);
bool IsPointerConfinedToScreen();
void MovePointerToScreen(ScreenRecord& screen, int x, int y);
void UpdateSpriteCursor();
void WindowCursorChanged(WindowRecord& window);
/// Puts the delivered hot spot where a replayed entry or a confining window says.
void UpdateReplayPosition(WireEvent* heldMotion, ScreenRecord* heldScreen, WindowRecord* window);
WindowRecord* WindowUnderPointer();
WindowRecord* PointerRootWindow();
void PointerRootPosition(int& x, int& y);
CursorRecord* SpriteCurrentCursor();
ScreenRecord* SpriteScreen();
/// The window-trace entries from the root down to the window under the pointer.
std::span<WindowRecord* const> PointerTrace();

void DeliverCrossingEvents(WindowRecord* from, WindowRecord* to, CrossingMode mode);
void DeliverFocusEvents(InputDeviceRecord& device, FocusTarget from, FocusTarget to,
                        CrossingMode mode);
FocusTarget CurrentFocus(const InputDeviceRecord& keyboard);
/// The focus window: none, PointerRoot or a window.
WindowRecord* FocusWindow(bool& none, bool& pointerRoot);
XError ChangeInputFocus(ClientRecord& client, InputDeviceRecord& device, ResourceId focusId,
                        int revertTo, std::uint32_t time, bool followAllowed);
void ForgetWindowInEvents(WindowRecord& window, bool freeResources);
bool IsAncestorOf(const WindowRecord& ancestor, const WindowRecord* window);

XError HandleSetInputFocus(ClientRecord& client);
XError HandleGetInputFocus(ClientRecord& client);
XError HandleQueryPointer(ClientRecord& client);
XError HandleWarpPointer(ClientRecord& client);
