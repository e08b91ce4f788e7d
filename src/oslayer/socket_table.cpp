/*
 * Maps small slot numbers to Winsock sockets and converts between slot masks and socket sets, all
 * through the one shared SocketTable.
 */
#include <algorithm>

#include "oslayer/socket_table.h"

#include <X11/Xwinsock.h>

// Filled before use because a zeroed slot would not count as free.
std::array<SOCKET, kSocketSlotCount> SocketTable = [] {
    std::array<SOCKET, kSocketSlotCount> table;
    table.fill(INVALID_SOCKET);
    return table;
}();

void ClearSocketTable() {
    SocketTable.fill(INVALID_SOCKET);
}

int FindFreeSocketSlot() {
    return FindSocketSlot(INVALID_SOCKET);
}

void FreeSocketSlot(int slot) {
    // Out-of-range slots are ignored, so the -1 of a failed search may be passed in.
    if (slot >= 0 && slot < kSocketSlotCount) SocketTable[slot] = INVALID_SOCKET;
}

int FindSocketSlot(SOCKET socket) {
    const auto found = std::find(SocketTable.begin(), SocketTable.end(), socket);
    return found == SocketTable.end() ? -1 : static_cast<int>(found - SocketTable.begin());
}

void SocketMaskToFdSet(SocketMask& mask, SocketList& set) {
    for (int slot = 0; slot < kSocketSlotCount && set.fd_count < FD_SETSIZE; ++slot) {
        if (mask.Has(slot) && SocketTable[slot] != INVALID_SOCKET) {
            set.fd_array[set.fd_count++] = SocketTable[slot];
        }
    }
    mask.Clear();
}

void FdSetToSocketMask(const SocketList& set, SocketMask& mask) {
    const u_int count = std::min<u_int>(set.fd_count, FD_SETSIZE);
    for (u_int i = 0; i < count; ++i) {
        // Without this test, the search would match a free slot and add it to the mask.
        if (set.fd_array[i] == INVALID_SOCKET) continue;
        const int slot = FindSocketSlot(set.fd_array[i]);
        if (slot >= 0) mask.Add(slot);
    }
}
