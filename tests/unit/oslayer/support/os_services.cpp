// Small definitions of the socket table, the socket transfer, the clock and the settings
// variables, which the OS utilities and the configuration provide in the server.
#include <string>

#include "base/clock.h"
#include "base/settings.h"
#include "oslayer/socket_table.h"
#include "support/socket_io.h"

#include <X11/Xwinsock.h>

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
    if (slot >= 0 && slot < kSocketSlotCount)
        SocketTable[static_cast<std::size_t>(slot)] = INVALID_SOCKET;
}
int FindSocketSlot(SOCKET socket) {
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (SocketTable[static_cast<std::size_t>(slot)] == socket) return slot;
    }
    return -1;
}
void SocketMaskToFdSet(SocketMask& mask, SocketList& set) {
    for (int slot = 0; slot < kSocketSlotCount && set.fd_count < FD_SETSIZE; ++slot) {
        if (mask.Has(slot) && SocketTable[static_cast<std::size_t>(slot)] != INVALID_SOCKET) {
            set.fd_array[set.fd_count++] = SocketTable[static_cast<std::size_t>(slot)];
        }
    }
    mask.Clear();
}
void FdSetToSocketMask(const SocketList& set, SocketMask& mask) {
    for (u_int i = 0; i < set.fd_count && i < FD_SETSIZE; ++i) {
        const int slot = FindSocketSlot(set.fd_array[i]);
        if (set.fd_array[i] != INVALID_SOCKET && slot >= 0) mask.Add(slot);
    }
}

int ReceiveFromSocket(SOCKET socket, std::span<std::uint8_t> buffer, int flags) {
    return recv(socket, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()),
                flags);
}
int SendToSocket(SOCKET socket, std::span<const std::uint8_t> bytes, int flags) {
    return send(socket, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                flags);
}

std::uint32_t GetMillisecondClock() {
    return GetTickCount();
}

int cfgDepth = 8;
int cfgVisualClass = 3;
int cfgLocalWindowManager = 0;
int cfgDesktop = 0;
int cfgReset = 1;
int cfgCloseDown = 0;
int cfgNoBackingStore = 0;
int cfgNoSaveUnders = 1;
int cfgAutoCopy = 1;
int cfgAutoPaste = 1;
std::string cfgSelectionName = "PRIMARY";
int cfgR3Bugs = 0;
int cfgAllowAllHosts = 1;
int cfgXdmBroadcastList = 0;
int cfgModifyHosts = 0;
int cfgTraceScope = 0;
int cfgTraceFileCount = 1;
int cfgTraceFilters = 0;
int cfgTraceRequestGroups = 0;
int cfgSystemLog = 0;
std::string cfgInstalledPath;
std::string cfgIniFilePath;
bool hostAccessEnabled = false;
PlatformFlags platformFlags;
