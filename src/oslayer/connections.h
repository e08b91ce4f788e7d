#pragma once
// The TCP side of the X connections: one ConnectionRecord per client socket, the socket
// masks through which the wait loop and the server grab choose whom to read, and
// listening, accepting and closing.

#include <array>
#include <cstdint>

#include "base/socket_mask.h"
#include "core/client.h"
#include "core/host/listening.h"
#include "oslayer/trace.h"

#include <X11/Xwinsock.h>

struct InputBufferRecord;
struct OutputBufferRecord;

struct ConnectionRecord {
    int slot = -1;                   // in the socket table
    SOCKET socket = INVALID_SOCKET;  // the slot's socket; INVALID once closed after a failure
    InputBufferRecord* input = nullptr;
    OutputBufferRecord* output = nullptr;
    std::uint32_t authorizationId = 0;  // 0 for a host-list admission
    std::uint32_t connectTime = 0;      // at accept; 0 once the set-up was authorized
    bool inputReady = false;            // a read notification came: bytes may be waiting
    bool peerClosed = false;            // the peer closed cleanly: read what it sent first
    bool notTraced = false;             // the in-process client's, of either end
    bool firstRequest = true;           // the set-up request is still to be traced
    NumberedFile traceFile;
    SYSTEMTIME traceStart{};
    TraceContinuation outputTrace;
    TraceContinuation inputTrace;
};

/// The TCP port is this plus the display number.
constexpr int XTcpPort = 6000;
/// The display this server is; its port is XTcpPort + displayNumber.
extern int displayNumber;
/// Connections that have not finished their set-up by then are closed at the next accept.
constexpr std::uint32_t SetupTimeoutMs = 60000;

/// Client index by socket slot; 0 for none.
extern std::array<int, kSocketSlotCount> ClientForSlot;
extern int MaxClients;

extern SocketMask AllSockets;  // listening and client sockets listened to
extern SocketMask AllClients;  // client sockets listened to
extern SocketMask ClientsWithInput;
extern SocketMask IgnoredClientsWithInput;
extern SocketMask WellKnownConnections;  // the listening sockets
extern SocketMask SavedAllSockets;
extern SocketMask SavedAllClients;
extern SocketMask SavedClientsWithInput;
/// Clients of the grab's saved masks that became ready while the grab held.
extern SocketMask SavedReadySockets;
/// The index of the client holding the server grab; 0 when none.
extern int GrabInProgress;
/// A grab ended since the last wait: the next wait answers SavedReadySockets.
extern bool grabJustEnded;

/// The client of a slot, or none.
ClientRecord* ClientOfSlot(int slot);

void AcceptNewConnections();
/// Shuts the socket down, closes it, releases the buffers and forgets the slot's masks.
void CloseConnection(ConnectionRecord& connection);
/// Closes a socket at once after a failure; the connection record stays until the client
/// is closed, and the client is made ready so that the dispatcher finds it broken.
void AbandonSocket(ConnectionRecord& connection);
/// The peer's address of a connection's socket; false when it has none.
bool GetPeerAddress(const ConnectionRecord& connection, sockaddr_in& address);
