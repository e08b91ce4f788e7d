#pragma once
// The socket table: slot numbers 0 to 63 stand for Winsock sockets everywhere in the OS
// layer (connection records, socket masks). A free slot holds INVALID_SOCKET.

#include <array>

#include "base/socket_mask.h"

#include <X11/Xwinsock.h>

/// The Winsock set layout, a count and up to 64 sockets.
using SocketList = fd_set;
static_assert(FD_SETSIZE == kSocketSlotCount);

extern std::array<SOCKET, kSocketSlotCount> SocketTable;

/// Frees every slot.
void ClearSocketTable();
/// The first free slot, or -1 when all 64 are used.
int FindFreeSocketSlot();
void FreeSocketSlot(int slot);
/// The slot holding the socket, or -1.
int FindSocketSlot(SOCKET socket);

/// Appends the socket of every slot of the mask, lowest slot first and skipping free
/// slots, while the set has room; the mask is consumed (cleared).
void SocketMaskToFdSet(SocketMask& mask, SocketList& set);
/// Adds to the mask the slot of every socket in the set that has one.
void FdSetToSocketMask(const SocketList& set, SocketMask& mask);
