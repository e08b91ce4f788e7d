#pragma once
// A whole server generation natively, over the in-memory connection host: one screen of
// depths 1, 8 and 24 whose drawing runs through the portable layer's line, arc and polygon
// code into span and image sinks that only check what they are given, backing store, the
// pointer layer and its event queue, a keyboard and a pointer, and the three extensions.
// The font layer stands on libXfont, which only the Windows build has: no font opens.

#include <cstdint>

/// Builds every piece of the generation's state, as the server main does.
void StartFuzzGeneration();
/// Tears it all down again; afterwards the heap holds what it held after the first one.
void EndFuzzGeneration();

/// What the wait loop does around a wait: block handlers, the clock moving on by
/// `milliseconds`, wakeup handlers.
void RunFuzzWait(std::uint32_t milliseconds);

/// Queues a device event as the display layer's input translation does and delivers it.
void InjectFuzzInput(int type, int detail, int x, int y);

/// The heap blocks alive now.
std::int64_t FuzzLiveBlocks();
