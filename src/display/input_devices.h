#pragma once
// The server's keyboard and pointer on Windows: a keyboard whose keymap comes from a
// keyboard map file, whose bell is the Windows beep and whose lock keys follow the
// Windows toggles; a three-button pointer with optional middle-button emulation; and the
// queuing of translated key and button input into the input event queue.

// Windows's headers before any X header, whose macros would clash with their names.
// clang-format off
#include <X11/Xwindows.h>
// clang-format on

#include <cstdint>

#include "core/input/devices.h"
#include "portable/pointer_layer.h"

struct InputProcedures {
    DeviceControlProcedure keyboardDevice = nullptr;
    void (*keyMessage)(unsigned scan, int pressed, std::uint32_t extended) = nullptr;
    DeviceControlProcedure pointerDevice = nullptr;
    void (*buttonMessage)(int button, int direction, int x, int y) = nullptr;
};
extern InputProcedures inputProcedures;

/// The main window's timer that ends a pending middle-button decision.
constexpr UINT_PTR ButtonTimerId = 1;

extern int cfgEmulate3Buttons;
extern int cfgButtonInterval;
extern DWORD lastInputTick;
/// Set while translated input is queued or drained: the cursor code then leaves the
/// Windows pointer where it is.
extern bool hostInputInProgress;
/// The NEC Japanese keymap is in use.
extern bool necJapaneseKeymap;
extern const PointerScreenProcedures displayPointerScreenProcedures;

void InitInputConfiguration();
void InitInputDevices();
void CloseInputDevices();
XError KeyboardDeviceProc(InputDeviceRecord& device, DeviceRequest request);
XError PointerDeviceProc(InputDeviceRecord& device, DeviceRequest request);
void EnqueueKeyMessage(unsigned scan, int pressed, std::uint32_t extended);
/// Direction 1 press, -1 release, 0 motion only (button 0).
void EnqueueButtonMessage(int button, int direction, int x, int y);
void FlushPendingButtons();
/// Both outer buttons are making the middle one.
bool IsEmulatedMiddleDown();
void EmptyInputHook();
DWORD GetInputClockMillis();
bool IsKeyToggled(int virtualKey);
int AcceptAnyModifier(int keycode, InputDeviceRecord& device);
