#pragma once
// Client input and output buffers: requests are framed in place from the input buffer;
// replies, events and errors are gathered in the output buffer and sent when it fills or
// at a flush. Sockets never block: a send that would block keeps the rest and asks for
// a write notification.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/socket_mask.h"
#include "base/wire.h"
#include "core/client.h"
#include "core/host/connection.h"
#include "core/host/output.h"

#include <X11/Xwinsock.h>

struct ConnectionRecord;

/// Both kinds of buffer start at this size; one larger than twice it is shrunk or freed
/// rather than kept.
constexpr std::size_t BufferStartSize = 7300;
constexpr std::size_t BufferKeepLimit = 14600;

struct InputBufferRecord {
    InputBufferRecord* next = nullptr;  // in the spare list
    std::uint8_t* buffer = nullptr;
    std::size_t current = 0;            // offset of the current request
    std::size_t count = 0;              // bytes held from the buffer's start
    std::size_t lastRequestLength = 0;  // skipped at the next read
    std::size_t size = 0;
    bool currentIsBig = false;  // its length word was taken out
};

struct OutputBufferRecord {
    OutputBufferRecord* next = nullptr;  // in the spare list
    std::uint8_t* buffer = nullptr;
    std::size_t count = 0;
    std::size_t size = 0;
};

extern SocketMask OutputPending;
extern SocketMask ClientsWriteBlocked;
extern bool outputPendingFlag;
extern bool outputUrgentFlag;
extern bool writeBlockedFlag;
extern int requestsThisTurn;

/// How many requests a client may run in one turn with this many running clients.
int RequestsPerTurn(int runningClients);

/// Sends the buffered output, then `data` and its padding; keeps what would block.
/// Answers data's length, or -1 when the client failed.
std::int64_t FlushClient(ClientRecord& client, ConnectionRecord& connection,
                         std::span<const std::uint8_t> data);
/// Sends the pieces in turn: the bytes that went, stopping at a partial send; -1 when an
/// error came before any byte went.
std::int64_t SendBufferList(SOCKET socket, std::span<const Bytes> pieces);

InputBufferRecord* NewInputBuffer();
OutputBufferRecord* NewOutputBuffer();
void ReleaseConnectionBuffers(ConnectionRecord& connection);
void FreeSpareBuffers();
/// Forgets the connection as the holder of a lent input buffer (it is being closed).
void ForgetLentConnection(const ConnectionRecord& connection);
