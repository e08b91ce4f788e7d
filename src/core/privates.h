#pragma once
// Private slots through which the layers below attach their own data to screens, windows
// and GCs. Each generation the registries are reset and the layers register again.

#include <cstdint>

struct ScreenRecord;

void ResetClientPrivateSlots();
void ResetScreenPrivateSlots();
void ResetWindowPrivateSlots();
void ResetGcPrivateSlots();

/// A new slot in every screen's private array; -1 when a screen's array cannot grow.
int NewScreenPrivateSlot();
int NewWindowPrivateSlot();
int NewGcPrivateSlot();
/// Makes the slot's area at least `bytes` long in every window (GC) of the screen; 0 when
/// memory runs out, else 1.
int SetWindowPrivateSize(ScreenRecord& screen, int index, std::uint32_t bytes);
int SetGcPrivateSize(ScreenRecord& screen, int index, std::uint32_t bytes);
