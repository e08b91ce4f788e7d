/*
 * Accepts X client connections on one TCP listening socket, ties each to a slot of the socket
 * table and tears it down again. The slot number is the common key: SocketTable gives its socket,
 * ClientForSlot its client index, and the masks say whether it is listened to.
 * CreateListeningSockets has to run first, since it empties the tables and masks;
 * AcceptNewConnections then serves the listener, authorization ends the set-up period by zeroing
 * connectTime, and CloseClientConnection undoes the whole. During a server grab the live masks are
 * narrowed and the other clients' state waits in the Saved masks, so code that changes whom to
 * read must first pick the right set.
 */
#include <array>
#include <cstdio>
#include <string>

#include "base/clock.h"
#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/host/connection.h"
#include "oslayer/authorization.h"
#include "oslayer/client_io.h"
#include "oslayer/config.h"
#include "oslayer/connections.h"
#include "oslayer/host_access.h"
#include "oslayer/outside_calls.h"
#include "oslayer/socket_table.h"
#include "oslayer/trace.h"
#include "oslayer/wait_loop.h"
#include "support/socket_io.h"

int displayNumber = 0;
std::array<int, kSocketSlotCount> ClientForSlot{};
// Compared with slot numbers, not with a head count: a connection whose free slot is at or above
// it is refused. The listener takes a slot too.
int MaxClients = kSocketSlotCount;

SocketMask AllSockets;
SocketMask AllClients;
SocketMask ClientsWithInput;
SocketMask IgnoredClientsWithInput;
SocketMask WellKnownConnections;
SocketMask SavedAllSockets;
SocketMask SavedAllClients;
SocketMask SavedClientsWithInput;
SocketMask SavedReadySockets;
int GrabInProgress = 0;
bool grabJustEnded = false;

namespace {

// The settings tell the trace when its table is to be built and its scope changed, and the
// access list when "ModifyHosts" changed.
[[maybe_unused]] const bool settingsHeard = [] {
    // These assignments run while a namespace-scope constant is initialized, so no function has to
    // be called to hook them up.
    settingsListeners.buildTraceRequestGroups = BuildTraceRequestGroupTable;
    settingsListeners.traceScopeChanged = ChangeTraceScope;
    settingsListeners.modifyHostsChanged = RebuildSelfFromPeers;
    return true;
}();

constexpr int BindAttempts = 20;
constexpr int ListenBacklog = 5;
// A fifth of a second: the longest that select may hold up the server for a peer that is being
// turned away.
constexpr long RefusalWaitMicroseconds = 200000;
constexpr std::string_view FullServerReason = "Maximum number of clients reached";
constexpr std::string_view NotAuthorizedReason = "Client is not authorized to connect to Server";

void CloseSocketNow(SOCKET socket) {
    shutdown(socket, SD_BOTH);
    closesocket(socket);
}

// Hands the caller an open, listening socket, or INVALID_SOCKET after logging the reason and
// closing what was opened.
SOCKET OpenListener() {
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) {
        LogErrorMessage("%s", LoadUiText(UiText::ListenSocketFailed));
        return INVALID_SOCKET;
    }
    // Exclusive use: no other program may bind the display's port beside the server.
    const int on = 1;
    // Has to come before bind, which is where Winsock applies the option.
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Display 2 listens on port 6002; the address structure wants it in network byte order.
    address.sin_port = htons(static_cast<u_short>(XTcpPort + displayNumber));
    bool bound = false;
    for (int attempt = 0; attempt < BindAttempts && !bound; ++attempt) {
        bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    if (!bound) {
        LogErrorMessage("%s", LoadUiText(UiText::ListenBindFailed));
        closesocket(listener);
        return INVALID_SOCKET;
    }
    // Unlike the other steps, a failure here is only logged and the listener stays in use.
    if (setsockopt(listener, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        LogErrorMessage("%s", LoadUiText(UiText::ListenLingerFailed));
    }
    // WSAAsyncSelect also makes the listener non-blocking, so accept returns at once when nobody
    // is waiting. It posts to mainWindow, which must exist by now.
    if (listen(listener, ListenBacklog) != 0 ||
        WSAAsyncSelect(listener, mainWindow, SocketEventMessage, FD_ACCEPT) != 0) {
        LogErrorMessage("%s", LoadUiText(UiText::ListenFailed));
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

// Slots are reused, so a bit left behind would apply to the next client in the same slot.
// WellKnownConnections is left out because it marks listeners, not clients.
void RemoveFromEveryMask(int slot) {
    for (SocketMask* mask :
         {&AllSockets, &AllClients, &ClientsWithInput, &IgnoredClientsWithInput, &SavedAllSockets,
          &SavedAllClients, &SavedClientsWithInput, &SavedReadySockets, &ClientsWriteBlocked,
          &OutputPending, &LastSelectMask}) {
        mask->Remove(slot);
    }
    // The flag sums up ClientsWriteBlocked and has to be worked out again after a removal: the
    // slot may have been the last one blocked.
    writeBlockedFlag = !ClientsWriteBlocked.IsEmpty();
}

/// The failed set-up of a full server, in the byte order that the client's first byte names.
void RefuseConnection(SOCKET socket) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{0, RefusalWaitMicroseconds};
    // Winsock ignores the first argument. A peer that sends nothing in time gets no answer,
    // because its byte order is unknown; the caller closes the socket either way.
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return;
    std::uint8_t order = 0;
    if (ReceiveFromSocket(socket, {&order, 1}) != 1 || (order != 'l' && order != 'B')) return;
    // 'B' asks for the most significant byte first, 'l' for the least. Windows stores the least
    // first, so only 'B' needs swapping.
    const bool swapped = order == 'B';
    // Eight bytes of prefix, then the reason padded to a multiple of four: its 33 characters take
    // 36 bytes. The zero fill supplies the three pad bytes. A longer reason needs a larger array,
    // since the copy below does not check the room.
    std::array<std::uint8_t, 8 + 36> refusal{};
    const MutableBytes bytes(refusal);
    const auto card16 = [swapped](std::uint16_t value) { return swapped ? Swap16(value) : value; };
    refusal[0] = 0;  // failed
    refusal[1] = static_cast<std::uint8_t>(FullServerReason.size());
    // Protocol version 11.0 comes first, then the length of what follows the prefix in four-byte
    // units: 36 / 4 = 9.
    StoreAt<std::uint16_t>(bytes, 2, card16(11));
    StoreAt<std::uint16_t>(bytes, 4, card16(0));
    StoreAt<std::uint16_t>(bytes, 6,
                           card16(static_cast<std::uint16_t>(Pad4(FullServerReason.size()) / 4)));
    std::copy(FullServerReason.begin(), FullServerReason.end(), refusal.begin() + 8);
    SendToSocket(socket, refusal);
}

// Tries a reverse name lookup, which can take a while, then falls back to the dotted address; the
// result is empty when the socket has no peer. Both Winsock calls return storage that later calls
// reuse, so the text is copied into the string at once.
std::string PeerName(const ConnectionRecord& connection) {
    sockaddr_in address{};
    if (!GetPeerAddress(connection, address)) return {};
    if (const hostent* host = gethostbyaddr(reinterpret_cast<const char*>(&address.sin_addr),
                                            sizeof address.sin_addr, AF_INET)) {
        if (host->h_name) return host->h_name;
    }
    return inet_ntoa(address.sin_addr);
}

void CloseStaleSetups() {
    const std::uint32_t now = GetMillisecondClock();
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        ClientRecord* client = ClientOfSlot(slot);
        if (!client || !client->connection) continue;
        const std::uint32_t since = client->connection->connectTime;
        // Unsigned subtraction stays right when the clock wraps: since 0xFFFFFF00 and now
        // 0x00000100 give 512 ms. A zero connectTime marks a finished set-up, which never times
        // out.
        if (since != 0 && now - since > SetupTimeoutMs) {
            CloseClient(*client);
            SendAllPendingOutput();
        }
    }
}

/// Accepts one connection of the listener; false when accepting should stop for this call.
bool AcceptOne(SOCKET listener) {
    sockaddr_in peer{};
    int peerLength = sizeof peer;
    const SOCKET socket = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (socket == INVALID_SOCKET) return false;
    // An accepted socket inherits the listener's event selection, so it is replaced by the events
    // of a client. A failure costs just this connection, and the caller may go on to the next
    // listener.
    if (WSAAsyncSelect(socket, mainWindow, SocketEventMessage, FD_READ | FD_CLOSE) != 0) {
        closesocket(socket);
        return true;
    }
    const int slot = FindFreeSocketSlot();
    if (slot < 0 || slot >= MaxClients) {
        RefuseConnection(socket);
        CloseSocketNow(socket);
        return false;
    }
    if (peer.sin_family == AF_INET) {
        const int on = 1;
        // Turns off the delay that gathers small segments, so short replies and events leave
        // without waiting for more data.
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    }
    u_long nonBlocking = 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);

    auto* connection = HeapNew<ConnectionRecord>();
    if (!connection) {
        RefuseConnection(socket);
        CloseSocketNow(socket);
        return false;
    }
    // From here on a failure must give back the slot and its mask bits as well as the socket.
    SocketTable[static_cast<std::size_t>(slot)] = socket;
    connection->slot = slot;
    connection->socket = socket;
    connection->connectTime = GetMillisecondClock();
    if (connection->connectTime == 0) connection->connectTime = 1;  // 0 means authorized
    if (GrabInProgress) {
        // Heard only once the grab ends.
        SavedAllClients.Add(slot);
        SavedAllSockets.Add(slot);
    } else {
        AllClients.Add(slot);
        AllSockets.Add(slot);
    }

    ClientRecord* client = AcceptNewClient(connection);
    if (!client) {
        // The order matters: the refusal needs the open socket, CloseConnection needs the record
        // and its slot number, and only then can the slot and the record go. ClientForSlot is not
        // set yet, so no departure is traced for a client that never existed.
        RefuseConnection(socket);
        CloseConnection(*connection);
        FreeSocketSlot(slot);
        HeapDelete(connection);
        return false;
    }
    ClientForSlot[static_cast<std::size_t>(slot)] = client->index;

    // The in-process client is known by its connection, not by its index: a client that
    // connects before it takes index 1.
    connection->notTraced = IsPrivateClientConnection(*client);
    // PeerName may wait for a name lookup, so it is called only when its result goes into a trace.
    if (cfgTraceScope == 1 && cfgTraceFilters != 0 && !connection->notTraced) {
        OpenClientTrace(*connection, PeerName(*connection));
    }
    return true;
}

}  // namespace

// Gives null for a slot out of range, for an index of 0 or out of range, and for an empty entry in
// allClients, so callers can loop over all slots and test the result.
ClientRecord* ClientOfSlot(int slot) {
    if (slot < 0 || slot >= kSocketSlotCount) return nullptr;
    const int index = ClientForSlot[static_cast<std::size_t>(slot)];
    if (index <= 0 || index >= MaxClientRecords) return nullptr;
    return allClients[static_cast<std::size_t>(index)];
}

bool GetPeerAddress(const ConnectionRecord& connection, sockaddr_in& address) {
    if (connection.socket == INVALID_SOCKET) return false;
    int length = sizeof address;
    return getpeername(connection.socket, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

// Builds the listening state from nothing. The tables are emptied before the listener takes its
// slot, and a server left without a listener ends in AbortWithError.
void CreateListeningSockets() {
    for (SocketMask* mask : {&AllSockets, &AllClients, &ClientsWithInput, &IgnoredClientsWithInput,
                             &WellKnownConnections, &SavedAllSockets, &SavedAllClients,
                             &SavedClientsWithInput, &SavedReadySockets}) {
        mask->Clear();
    }
    ClientForSlot.fill(0);
    ClearSocketTable();
    MaxClients = kSocketSlotCount;
    const SOCKET listener = OpenListener();
    if (listener == INVALID_SOCKET) AbortWithError("%s", LoadUiText(UiText::NoListener));
    const int slot = FindFreeSocketSlot();
    if (slot >= 0) {
        SocketTable[static_cast<std::size_t>(slot)] = listener;
        WellKnownConnections.Add(slot);
        DefineSelf(listener);
    }
    if (WellKnownConnections.IsEmpty()) AbortWithError("%s", LoadUiText(UiText::NoConnections));
    // Copied only after the listener was added, so that the server starts out listening to it and
    // to no client.
    AllSockets = WellKnownConnections;
    ResetHosts();
    if (xdmcpEnabled) StartXdmcp();
}

// Leaves the listener, the masks and the slot tables as they are; only spare buffers, access
// control and XDMCP start afresh.
void ResetListeningState() {
    FreeSpareBuffers();
    ResetAuthorization();
    ResetHosts();
    if (xdmcpEnabled) ResetXdmcp();
}

void AcceptNewConnections() {
    // Done first, so that slots given up by stalled set-ups can serve the newcomers of this same
    // call.
    CloseStaleSetups();
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!LastSelectMask.Has(slot) || !WellKnownConnections.Has(slot)) continue;
        // Takes one connection from a ready listener per call. Winsock re-arms FD_ACCEPT on each
        // accept, so another one in the queue brings a new message.
        if (!AcceptOne(SocketTable[static_cast<std::size_t>(slot)])) return;
    }
}

// Returns nothing on success and the reason for the refusal otherwise. Authorization data is tried
// first; if it does not match, the peer's address may still be admitted by the host list, with id
// 0.
std::optional<std::string> AuthorizeNewClient(ClientRecord& client,
                                              std::span<const std::uint8_t> protocolName,
                                              std::span<const std::uint8_t> protocolData) {
    ConnectionRecord* connection = client.connection;
    if (!connection) return std::string(NotAuthorizedReason);
    std::uint32_t id = CheckAuthorization(protocolName, protocolData);
    if (id == NoAuthorization) {
        // A TCP peer without an address is not the local machine: it is refused.
        sockaddr_in peer{};
        if (GetPeerAddress(*connection, peer) &&
            !InvalidHost(reinterpret_cast<const sockaddr*>(&peer), sizeof peer)) {
            id = 0;
        }
    }
    if (id == NoAuthorization) {
        LogErrorMessage("%s", LoadUiText(UiText::ClientNotAuthorized));
        return std::string(NotAuthorizedReason);
    }
    connection->authorizationId = id;
    // Ends the set-up period: CloseStaleSetups now passes over this client.
    connection->connectTime = 0;
    if (cfgModifyHosts) AddPeerToSelf(connection->socket);
    // Only an authorized outside client can be the session the manager started.
    if (xdmcpEnabled && connection != wmConnection && !IsPrivateClientConnection(client)) {
        OnXdmcpDisplayOpened(connection->socket);
    }
    return std::nullopt;
}

// Bypasses the authorization check. Setting privateClient also keeps this client served during
// other clients' grabs.
void AdmitPrivateClient(ClientRecord& client) {
    if (client.connection) client.connection->connectTime = 0;
    privateClient = &client;
}

// Compares the two ends of one TCP connection: if wmConnection's own end has port 50123, the
// accepted socket that reports 50123 and the same address as its peer is the other end. False
// while wmConnection is not there or closed.
bool IsPrivateClientConnection(const ClientRecord& client) {
    if (!client.connection || !wmConnection || wmConnection->socket == INVALID_SOCKET) return false;
    sockaddr_in peer{};
    sockaddr_in own{};
    int ownLength = sizeof own;
    if (!GetPeerAddress(*client.connection, peer)) return false;
    if (getsockname(wmConnection->socket, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
        return false;
    }
    return peer.sin_family == own.sin_family && peer.sin_port == own.sin_port &&
           peer.sin_addr.s_addr == own.sin_addr.s_addr;
}

namespace {

/// The masks that listen to a client: the saved ones while another client holds the grab,
/// but for the private client, which is read during a grab too.
struct ListeningMasks {
    // References, so changes go straight to the global masks. Ask for them anew each time, as a
    // grab that starts or ends changes which set is right.
    SocketMask& withInput;
    SocketMask& sockets;
    SocketMask& clients;
    bool duringOtherGrab;
};

// With the grab held by index 3, client 5 gets the saved masks, while client 3 and the private
// client get the live ones.
ListeningMasks ListeningMasksOf(const ClientRecord& client) {
    const bool duringOtherGrab =
        GrabInProgress && GrabInProgress != client.index && &client != privateClient;
    if (duringOtherGrab) return {SavedClientsWithInput, SavedAllSockets, SavedAllClients, true};
    return {ClientsWithInput, AllSockets, AllClients, false};
}

}  // namespace

void AbandonSocket(ConnectionRecord& connection) {
    if (connection.socket == INVALID_SOCKET) return;
    CloseSocketNow(connection.socket);
    connection.socket = INVALID_SOCKET;
    if (connection.slot < 0) return;
    // The dispatcher reads it next and finds it closed. During another client's grab that
    // is once the grab ends: made ready before then, it would be answered again and again,
    // and the grabbing client never read.
    const ClientRecord* client = ClientOfSlot(connection.slot);
    (client ? ListeningMasksOf(*client).withInput : ClientsWithInput).Add(connection.slot);
}

void CloseConnection(ConnectionRecord& connection) {
    // AbandonSocket may have closed the socket already; closing the old handle again could hit a
    // new socket that was given the same value.
    if (connection.socket != INVALID_SOCKET) CloseSocketNow(connection.socket);
    connection.socket = INVALID_SOCKET;
    ReleaseConnectionBuffers(connection);
    if (connection.slot >= 0) RemoveFromEveryMask(connection.slot);
    // ClientOfSlot must still find the client here, which is why CloseClientConnection clears
    // ClientForSlot only after this call.
    if (connection.traceFile) {
        EndTrace(&connection, connection.traceFile, connection.traceStart);
    } else if (cfgTraceScope == 2 && allClientsTraceFile && ClientOfSlot(connection.slot)) {
        WriteTraceRecord(&connection, allClientsTraceFile, TraceRecordType::ClientGone, {});
    }
}

void CloseClientConnection(ClientRecord& client) {
    ConnectionRecord* connection = client.connection;
    if (!connection) return;
    // Last chance to send queued output, as the socket is closed and the buffers are released
    // below. XDMCP is also told before that, while the socket value is still valid.
    if (connection->output && connection->output->count > 0) FlushClient(client, *connection, {});
    if (xdmcpEnabled && connection->socket != INVALID_SOCKET) {
        OnXdmcpDisplayClosed(connection->socket);
    }
    CloseConnection(*connection);
    if (connection->slot >= 0) {
        ClientForSlot[static_cast<std::size_t>(connection->slot)] = 0;
        FreeSocketSlot(connection->slot);
    }
    HeapDelete(connection);
    // Makes a second call for the same client return at once instead of touching the deleted
    // record.
    client.connection = nullptr;
}

void ServeOnlyGrabbingClient(ClientRecord& client) {
    // A second save would overwrite the full masks with the narrowed ones, and the other clients
    // would be lost.
    if (GrabInProgress) return;
    const auto slotOf = [](const ClientRecord* c) {
        return c && c->connection ? c->connection->slot : -1;
    };
    const int grabbing = slotOf(&client);
    const int own = slotOf(privateClient);
    SavedClientsWithInput = ClientsWithInput;
    SavedAllSockets = AllSockets;
    SavedAllClients = AllClients;
    ClientsWithInput.Clear();
    AllClients.Clear();
    AllSockets = WellKnownConnections;
    // With the listener in slot 0, clients in 1, 2 and 3, the private one in 1 and the grab by 2,
    // AllSockets shrinks from {0,1,2,3} to {0,1,2} and AllClients to {1,2}. A slot absent from
    // SavedAllClients was being ignored already, and the grab does not start listening to it.
    for (const int slot : {grabbing, own}) {
        if (slot < 0) continue;
        if (SavedClientsWithInput.Has(slot)) ClientsWithInput.Add(slot);
        if (SavedAllClients.Has(slot)) {
            AllClients.Add(slot);
            AllSockets.Add(slot);
        }
    }
    GrabInProgress = client.index;
}

void ServeAllClientsAgain() {
    if (!GrabInProgress) return;
    // Joined, not copied back: the saved masks have gained the clients accepted during the grab,
    // and the live ones may have changed too. Clients closed meanwhile were removed from both
    // sets.
    AllSockets = AllSockets | SavedAllSockets;
    AllClients = AllClients | SavedAllClients;
    ClientsWithInput = ClientsWithInput | SavedClientsWithInput;
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        const ClientRecord* client = ClientOfSlot(slot);
        // Winsock sends no further FD_READ until the socket is read, so a client notified during
        // the grab has to be marked here or its bytes could lie unnoticed. The AllClients test
        // leaves out clients that are being ignored.
        if (client && client->connection && client->connection->inputReady &&
            AllClients.Has(slot)) {
            ClientsWithInput.Add(slot);
        }
    }
    // SavedReadySockets is not cleared with the others, because the next wait still has to answer
    // it.
    SavedAllSockets.Clear();
    SavedAllClients.Clear();
    SavedClientsWithInput.Clear();
    GrabInProgress = 0;
    grabJustEnded = true;
}

void IgnoreClientInput(ClientRecord& client) {
    if (!client.connection) return;
    const int slot = client.connection->slot;
    const ListeningMasks masks = ListeningMasksOf(client);
    // Remembers whether input was pending, so that AttendClientInput can mark the client ready
    // again; the other branch drops a mark left from earlier.
    if (masks.withInput.Has(slot)) {
        IgnoredClientsWithInput.Add(slot);
    } else {
        IgnoredClientsWithInput.Remove(slot);
    }
    masks.withInput.Remove(slot);
    masks.sockets.Remove(slot);
    masks.clients.Remove(slot);
    // LastSelectMask goes with the live masks, so it is left alone while the client is parked in
    // the saved ones.
    if (!masks.duringOtherGrab) LastSelectMask.Remove(slot);
    timeToYield = true;
}

void AttendClientInput(ClientRecord& client) {
    if (!client.connection) return;
    const int slot = client.connection->slot;
    const ListeningMasks masks = ListeningMasksOf(client);
    masks.clients.Add(slot);
    masks.sockets.Add(slot);
    if (!masks.duringOtherGrab) LastSelectMask.Add(slot);
    // Input may have been pending when the client was ignored, or its notification may have come
    // since. Either way no new message need follow, so the client is marked ready here.
    if (IgnoredClientsWithInput.Has(slot) || client.connection->inputReady) {
        masks.withInput.Add(slot);
    }
    IgnoredClientsWithInput.Remove(slot);
}
