#pragma once
// Procedures that the wait loop runs before and after each wait: the screens' own hooks and
// the pairs that the subsystems register (XDMCP, font servers, SYNC).

#include "base/clock.h"
#include "base/socket_mask.h"

/// May shorten the wait by pointing *waitTime at a time of its own (ShortenWaitTime).
using BlockProcedure = void (*)(void* data, WaitTime** waitTime, SocketMask* readySet);
using WakeupProcedure = void (*)(void* data, int result, SocketMask* readySet);

void RunBlockHandlers(WaitTime** waitTime, SocketMask* readySet);
void RunWakeupHandlers(int result, SocketMask* readySet);

/// False when memory runs out. The block procedure must not be null; the wakeup may be.
bool AddBlockWakeupPair(BlockProcedure block, WakeupProcedure wakeup, void* data);
/// Removes the first matching pair; during a run it is only marked, and still called.
void RemoveBlockWakeupPair(BlockProcedure block, WakeupProcedure wakeup, void* data);
void ClearBlockWakeupPairs();

/// The screens' block and wakeup hooks, run in screen order; provided by the screen table.
void RunScreenBlockHooks(WaitTime** waitTime, SocketMask* readySet);
void RunScreenWakeupHooks(int result, SocketMask* readySet);
