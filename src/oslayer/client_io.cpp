/*
 * Cuts each client's byte stream into whole requests and gathers the bytes that go back to it.
 * ReceiveNextRequest leaves a request where it lies in the input buffer and records its length;
 * the next read or insertion steps over it, so a handler's pointer holds only until then. Outgoing
 * data collects through QueueClientOutput until the buffer would overflow or SendAllPendingOutput
 * runs; FlushClient then sends buffer, data and padding as one stream and keeps what the socket
 * refuses. The socket masks and timeToYield carry the outcome to the code that picks the next
 * client, and emptied buffers circulate through two spare lists.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "base/heap.h"
#include "base/request_framing.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/trace.h"
#include "oslayer/wait_loop.h"
#include "support/socket_io.h"

// Slots whose buffered output waits for SendAllPendingOutput. A slot leaves this mask when its
// buffer is flushed, even if the socket refused part of it: the rest is then tracked by
// ClientsWriteBlocked.
SocketMask OutputPending;
SocketMask ClientsWriteBlocked;
// Kept beside OutputPending so that a flush with nothing to do ends without walking the slots.
bool outputPendingFlag = false;
bool outputUrgentFlag = false;
bool writeBlockedFlag = false;
// Requests handed out in the current turn. It goes back to 0 whenever a turn ends, so that the
// next client starts with its full allowance.
int requestsThisTurn = 0;
bool replyAlreadyTraced = false;

namespace {

// Spares are linked through next and taken from the front. One may be larger than BufferStartSize,
// up to BufferKeepLimit, so its users go by the size field and not by the constant.
InputBufferRecord* spareInputBuffers = nullptr;
OutputBufferRecord* spareOutputBuffers = nullptr;
/// The connection whose input buffer ran empty exactly at a request's end: it keeps the
/// buffer, which its handler may still be reading, until another connection reads.
ConnectionRecord* lentConnection = nullptr;

// Three zeros cover the longest padding that PadOf can answer.
constexpr std::array<std::uint8_t, 3> zeroPadding{};

// Bytes missing to the next multiple of 4: a length of 5 gives (4 - 1) % 4 = 3, and 8 gives (4 -
// 0) % 4 = 0. Without the outer modulo an exact length would get 4 bytes too many.
std::size_t PadOf(std::size_t length) {
    return (4 - length % 4) % 4;
}

// Answers a record together with its buffer, or null; when the second allocation fails the first
// is undone, so callers never meet a record without storage.
template <class Record>
Record* NewBuffer() {
    auto* record = HeapNew<Record>();
    if (!record) return nullptr;
    record->buffer = static_cast<std::uint8_t*>(AllocateMemory(BufferStartSize));
    if (!record->buffer) {
        HeapDelete(record);
        return nullptr;
    }
    record->size = BufferStartSize;
    return record;
}

template <class Record>
void FreeBuffer(Record* record) {
    if (!record) return;
    FreeMemory(record->buffer);
    HeapDelete(record);
}

/// A buffer given back goes to its spare list unless it has grown past the keep limit.
template <class Record>
void GiveBack(Record* record, Record*& spares) {
    if (!record) return;
    if (record->size > BufferKeepLimit) {
        FreeBuffer(record);
        return;
    }
    record->count = 0;
    // A spare must look like a new record. A leftover lastRequestLength would make
    // InputPastLastRequest skip bytes of the next connection's stream.
    if constexpr (std::is_same_v<Record, InputBufferRecord>) {
        record->current = 0;
        record->lastRequestLength = 0;
        record->currentIsBig = false;
    }
    record->next = spares;
    spares = record;
}

template <class Record>
Record* TakeSpare(Record*& spares) {
    Record* record = spares;
    if (!record) return nullptr;
    spares = record->next;
    record->next = nullptr;
    return record;
}

/// Another connection reads: the lent buffer goes back. The reader's own lent buffer is in
/// use again and stays; so does one that holds unread bytes.
void GiveBackLentBuffer(const ConnectionRecord* reader) {
    ConnectionRecord* lent = lentConnection;
    if (!lent) return;
    lentConnection = nullptr;
    if (lent == reader || !lent->input) return;
    const InputBufferRecord& input = *lent->input;
    // With current 40, lastRequestLength 60 and count 100 nothing lies behind the request, so the
    // buffer goes back. With count 104 four unread bytes remain and the connection keeps it.
    if (input.current + input.lastRequestLength < input.count) return;
    GiveBack(lent->input, spareInputBuffers);
    lent->input = nullptr;
}

bool EnsureInputBuffer(ConnectionRecord& connection) {
    if (connection.input) return true;
    connection.input = TakeSpare(spareInputBuffers);
    if (!connection.input) connection.input = NewBuffer<InputBufferRecord>();
    return connection.input != nullptr;
}

/// How every read and insertion starts: another connection's lent buffer goes back, this
/// one has an input buffer, and the request handed out last is skipped. None when no
/// buffer can be had.
InputBufferRecord* InputPastLastRequest(ConnectionRecord& connection) {
    GiveBackLentBuffer(&connection);
    if (!EnsureInputBuffer(connection)) return nullptr;
    InputBufferRecord& input = *connection.input;
    // Only here is the previous request dropped. Its length is zeroed at once, so that an
    // insertion followed by a read does not skip it twice.
    input.current += input.lastRequestLength;
    input.lastRequestLength = 0;
    input.currentIsBig = false;
    return &input;
}

// On failure buffer and size keep their old values, and the caller can go on with what it had. On
// success the block may lie elsewhere, so pointers into the old one must be taken again.
bool ResizeBuffer(std::uint8_t*& buffer, std::size_t& size, std::size_t wanted) {
    void* grown = ResizeMemory(buffer, static_cast<std::int64_t>(wanted));
    if (!grown) return false;
    buffer = static_cast<std::uint8_t*>(grown);
    size = wanted;
    return true;
}

Bytes Unread(const InputBufferRecord& input) {
    return {input.buffer + input.current, input.count - input.current};
}

/// Moves the unread bytes to the buffer's start.
void MoveUnreadToStart(InputBufferRecord& input) {
    // Callers come here with lastRequestLength already at 0, so current is the first unread byte.
    // The two ranges can overlap, hence memmove.
    const std::size_t unread = input.count - input.current;
    if (input.current != 0) std::memmove(input.buffer, input.buffer + input.current, unread);
    input.current = 0;
    input.count = unread;
}

void EndTurn() {
    timeToYield = true;
    requestsThisTurn = 0;
}

/// Ends the turn; the client stays among those with input only while its socket may hold
/// more.
void EndTurnUnlessReady(const ConnectionRecord& connection) {
    EndTurn();
    if (!connection.inputReady) ClientsWithInput.Remove(connection.slot);
}

bool IsFramed(const RequestFrame& frame) {
    // A request too long or malformed counts too: its next read closes the client.
    return frame.status != FrameStatus::Incomplete;
}

void UpdateWriteBlockedFlag() {
    writeBlockedFlag = !ClientsWriteBlocked.IsEmpty();
}

/// Fails the client's output: its socket is closed at once, the record when the client is.
std::int64_t FailOutput(ClientRecord& client, ConnectionRecord& connection) {
    // With the count at 0 no later flush finds bytes meant for the abandoned socket.
    if (connection.output) connection.output->count = 0;
    AbandonSocket(connection);
    MarkClientBroken(client);
    return -1;
}

}  // namespace

// The index is the number of running clients: 2 gives 400, 6 gives 50, and 7 or more give 25. The
// answer 0, for no clients or a negative count, still lets one request through, because
// ReceiveNextRequest counts the request before it compares.
int RequestsPerTurn(int runningClients) {
    constexpr std::array<int, 7> table{0, 25, 400, 300, 200, 100, 50};
    if (runningClients < 0) return table[0];
    if (runningClients >= static_cast<int>(table.size())) return 25;
    return table[static_cast<std::size_t>(runningClients)];
}

InputBufferRecord* NewInputBuffer() {
    return NewBuffer<InputBufferRecord>();
}
OutputBufferRecord* NewOutputBuffer() {
    return NewBuffer<OutputBufferRecord>();
}

// The loan is forgotten first, or lentConnection would go on pointing to a connection that no
// longer has the buffer. GiveBack still frees an oversized buffer, so a spare list can stay empty
// after this.
void ReleaseConnectionBuffers(ConnectionRecord& connection) {
    ForgetLentConnection(connection);
    // Each becomes the spare of its kind when there is none yet.
    if (!spareInputBuffers) {
        GiveBack(connection.input, spareInputBuffers);
    } else {
        FreeBuffer(connection.input);
    }
    if (!spareOutputBuffers) {
        GiveBack(connection.output, spareOutputBuffers);
    } else {
        FreeBuffer(connection.output);
    }
    connection.input = nullptr;
    connection.output = nullptr;
}

void FreeSpareBuffers() {
    while (InputBufferRecord* record = TakeSpare(spareInputBuffers)) FreeBuffer(record);
    while (OutputBufferRecord* record = TakeSpare(spareOutputBuffers)) FreeBuffer(record);
}

void ForgetLentConnection(const ConnectionRecord& connection) {
    if (lentConnection == &connection) lentConnection = nullptr;
}

// Answers the byte length of the request now at client.requestBuffer, 0 when no whole request has
// arrived, and -1 when the socket is gone or at its end, memory is short, receiving failed or the
// frame is bad. One call receives at most once, and not at all while a whole request is already
// buffered.
std::int64_t ReceiveNextRequest(ClientRecord& client) {
    client.lookAheadBytes = 0;
    ConnectionRecord* connection = client.connection;
    if (!connection || connection->socket == INVALID_SOCKET) {
        requestsThisTurn = 0;
        return -1;
    }
    InputBufferRecord* taken = InputPastLastRequest(*connection);
    if (!taken) return -1;
    InputBufferRecord& input = *taken;
    RequestFrame frame = FrameRequest(Unread(input), client.swapped, client.bigRequests);

    if (frame.status == FrameStatus::Incomplete) {
        const std::size_t needed = frame.bytesNeeded;
        // The bytes move only when none are unread or the request would run past the end where it
        // stands. With size 7300, current 7200 and 200 bytes needed, 7400 does not fit, so the
        // unread part goes to the start and no growth is necessary.
        if (input.current == input.count || input.current + needed > input.size) {
            MoveUnreadToStart(input);
            if (input.size < needed && !ResizeBuffer(input.buffer, input.size, needed)) return -1;
        }
        const std::span<std::uint8_t> room(input.buffer + input.count, input.size - input.count);
        const int received = ReceiveFromSocket(connection->socket, room);
        // After a clean close no further notification comes: the client stays ready
        // until its socket answers the end.
        connection->inputReady = connection->peerClosed;
        // The socket had nothing to give, which is no failure: the client leaves ClientsWithInput
        // and the turn passes on. The error code is read straight after the receive, before
        // another call can replace it.
        if (received < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            EndTurn();
            ClientsWithInput.Remove(connection->slot);
            return 0;
        }
        if (received <= 0) return -1;
        input.count += static_cast<std::size_t>(received);
        // A buffer that grew for one long request shrinks again once both the unread bytes and the
        // request being awaited fit in the start size. The move comes first because the smaller
        // buffer keeps only its beginning.
        if (input.size > BufferKeepLimit && input.count - input.current < BufferStartSize &&
            needed < BufferStartSize) {
            MoveUnreadToStart(input);
            ResizeBuffer(input.buffer, input.size, BufferStartSize);  // a failure keeps it larger
        }
        // Framed anew, since the bytes just received may have completed the length or the body,
        // and current may have moved.
        frame = FrameRequest(Unread(input), client.swapped, client.bigRequests);
        if (frame.status == FrameStatus::Incomplete) {
            EndTurnUnlessReady(*connection);
            return 0;
        }
    }
    if (frame.status != FrameStatus::Complete) return -1;  // too long or malformed

    const std::size_t needed = frame.bytesNeeded;
    input.lastRequestLength = needed;
    client.requestLength = frame.lengthWords;

    // Look behind the request: is the next one already whole?
    const std::size_t next = input.current + needed;
    const std::size_t left = input.count - next;
    bool nextHeadBuffered = false;
    std::size_t nextWholeBytes = 0;
    // Fewer than 4 bytes do not even hold a request header, so there is nothing to frame behind
    // this request.
    if (left < 4) {
        if (left == 0) lentConnection = connection;
        EndTurnUnlessReady(*connection);
    } else {
        nextHeadBuffered = true;
        const Bytes rest(input.buffer + next, left);
        const RequestFrame nextFrame = FrameRequest(rest, client.swapped, client.bigRequests);
        if (IsFramed(nextFrame)) {
            ClientsWithInput.Add(connection->slot);
            if (nextFrame.status == FrameStatus::Complete) {
                nextWholeBytes = static_cast<std::size_t>(nextFrame.bytesNeeded);
            }
        } else {
            EndTurnUnlessReady(*connection);
        }
    }

    // The turn's limit only ends the turn; a whole request already buffered stays ready.
    if (++requestsThisTurn >= RequestsPerTurn(runningClientCount)) timeToYield = true;
    if (timeToYield) requestsThisTurn = 0;  // the next turn counts from its own start
    // The next request may be looked into only when it is whole and comes next, in this
    // same turn: no other client's request can then come between.
    client.lookAheadBytes = frame.big || timeToYield ? 0 : std::min(nextWholeBytes, left);

    const std::size_t start = input.current;
    // For a wire length of 10 words, the 40 bytes become 36: the header is copied over the length
    // word, current advances by 4 and requestLength drops to 9. Skipping 36 bytes from the new
    // current still ends at the next request, and currentIsBig lets RereadCurrentRequest undo the
    // shift.
    if (frame.big) {
        // Shift the header over the length word so that the handler sees one contiguous
        // request without it.
        std::memmove(input.buffer + start + 4, input.buffer + start, 4);
        input.current += 4;
        input.lastRequestLength -= 4;
        input.currentIsBig = true;
        client.requestLength -= 1;
    }
    client.requestBuffer = input.buffer + input.current;
    // The pointer alone gives no leave to read: it is also set when the next request is incomplete
    // or belongs to a later turn. How many bytes may be used is told by lookAheadBytes, which is 0
    // in those cases and for a big request.
    const std::uint8_t* lookAhead = frame.big          ? input.buffer + start
                                    : nextHeadBuffered ? input.buffer + next
                                                       : nullptr;
    client.lookAheadRequest = lookAhead == client.requestBuffer ? nullptr : lookAhead;
    return static_cast<std::int64_t>(input.lastRequestLength);
}

// Puts bytes in front of the unread input, so that they are the next thing framed. The request
// handed out last is dropped even when the answer is false for want of memory.
bool InsertClientRequest(ClientRecord& client, std::span<const std::uint8_t> bytes) {
    ConnectionRecord* connection = client.connection;
    if (!connection) return false;
    InputBufferRecord* taken = InputPastLastRequest(*connection);
    if (!taken) return false;
    InputBufferRecord& input = *taken;

    const std::size_t unread = input.count - input.current;
    const std::size_t wanted = bytes.size() + unread;
    if (input.size < wanted && !ResizeBuffer(input.buffer, input.size, wanted)) return false;
    // With current 8, 50 unread bytes and 32 to insert, the unread part moves to offset 32 and
    // count becomes 82. With current 100 the free space in front suffices: current steps back to
    // 68, and nothing already buffered moves.
    if (input.current < bytes.size()) {
        std::memmove(input.buffer + bytes.size(), input.buffer + input.current, unread);
        input.current = 0;
        input.count = wanted;
    } else {
        input.current -= bytes.size();
    }
    std::memcpy(input.buffer + input.current, bytes.data(), bytes.size());

    if (IsFramed(FrameRequest(Unread(input), client.swapped, client.bigRequests))) {
        ClientsWithInput.Add(connection->slot);
    } else {
        EndTurn();
        ClientsWithInput.Remove(connection->slot);
    }
    return true;
}

// Makes the next read hand out the current request again, by clearing the length that would skip
// it. It has to run before any other read or insertion on this connection, while current still
// marks that request.
void RereadCurrentRequest(ClientRecord& client) {
    ConnectionRecord* connection = client.connection;
    if (!connection || !connection->input) return;
    // The buffer holds a request still to be read, so it no longer counts as an empty one on loan.
    ForgetLentConnection(*connection);
    InputBufferRecord& input = *connection->input;
    input.lastRequestLength = 0;
    if (input.count - input.current < 4) {
        EndTurn();
        ClientsWithInput.Remove(connection->slot);
        return;
    }
    if (input.currentIsBig) {
        // Put the length word back behind the header, in the client's byte order.
        input.current -= 4;
        std::memmove(input.buffer + input.current, input.buffer + input.current + 4, 4);
        // The opposite of the shift in ReceiveNextRequest: a requestLength of 9 goes back as 10
        // words. The zero in the 16-bit field marks the long form and reads the same in either
        // byte order.
        const std::uint32_t words = client.requestLength + 1;
        StoreAt<std::uint16_t>({input.buffer, input.size}, input.current + 2, 0);
        StoreAt<std::uint32_t>({input.buffer, input.size}, input.current + 4,
                               client.swapped ? Swap32(words) : words);
        input.currentIsBig = false;
    }
    EndTurn();
    if (!IsFramed(FrameRequest(Unread(input), client.swapped, client.bigRequests))) {
        ClientsWithInput.Remove(connection->slot);
    } else if (AllClients.IsEmpty()) {
        IgnoredClientsWithInput.Add(connection->slot);
    } else {
        ClientsWithInput.Add(connection->slot);
    }
}

// Answers size when the data was buffered or handed to FlushClient with success, 0 for no data and
// -1 on failure. Padding is added to the stream but not counted in the answer.
std::int64_t QueueClientOutput(ClientRecord& client, std::size_t size, const void* data) {
    if (size == 0) return 0;
    ConnectionRecord* connection = client.connection;
    if (!connection || connection->socket == INVALID_SOCKET) return -1;
    if (!replyAlreadyTraced) TraceReply(client, size, data);

    if (!connection->output) {
        connection->output = TakeSpare(spareOutputBuffers);
        if (!connection->output) connection->output = NewOutputBuffer();
        if (!connection->output) return FailOutput(client, *connection);
    }
    OutputBufferRecord& output = *connection->output;
    const std::size_t pad = PadOf(size);
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), size);
    // With 7292 bytes held in a buffer of 7300, 5 more and 3 of padding fit exactly; with 7296
    // held they do not, and the data goes to FlushClient without being copied first. The 64-bit
    // sum keeps a huge size from wrapping round and appearing to fit.
    if (std::uint64_t{output.count} + size + pad > output.size) {
        OutputPending.Remove(connection->slot);
        outputUrgentFlag = false;
        // Other clients may still have output waiting.
        outputPendingFlag = !OutputPending.IsEmpty();
        return FlushClient(client, *connection, bytes);
    }
    std::memcpy(output.buffer + output.count, data, size);
    std::memset(output.buffer + output.count + size, 0, pad);
    output.count += size + pad;
    outputPendingFlag = true;
    OutputPending.Add(connection->slot);
    return static_cast<std::int64_t>(size);
}

std::int64_t SendBufferList(SOCKET socket, std::span<const Bytes> pieces) {
    std::int64_t total = 0;
    for (const Bytes piece : pieces) {
        if (piece.empty()) continue;
        const int sent = SendToSocket(socket, piece);
        // An error after some bytes went is not reported yet: the caller must first account for
        // those bytes, and its next send meets the error again.
        if (sent < 0) return total > 0 ? total : -1;
        total += sent;
        if (static_cast<std::size_t>(sent) < piece.size()) break;
    }
    return total;
}

// Sends until everything has gone or the socket refuses. After a refusal the data still counts as
// accepted, because the remainder is copied into the output buffer; the caller must not queue it
// again.
std::int64_t FlushClient(ClientRecord& client, ConnectionRecord& connection,
                         std::span<const std::uint8_t> data) {
    if (connection.socket == INVALID_SOCKET) return -1;
    OutputBufferRecord* output = connection.output;
    if (!output) {
        if (data.empty()) return 0;
        output = connection.output = TakeSpare(spareOutputBuffers);
        if (!output) output = connection.output = NewOutputBuffer();
        if (!output) return FailOutput(client, connection);
    }
    const std::size_t pad = PadOf(data.size());
    std::size_t bufferSent = 0;
    std::size_t dataSent = 0;
    std::size_t padSent = 0;
    const std::int64_t answer = static_cast<std::int64_t>(data.size());

    while (bufferSent < output->count || dataSent < data.size() || padSent < pad) {
        const std::array<Bytes, 3> pieces{
            Bytes(output->buffer + bufferSent, output->count - bufferSent),
            data.subspan(dataSent),
            Bytes(zeroPadding.data() + padSent, pad - padSent),
        };
        std::int64_t sent = SendBufferList(connection.socket, pieces);
        if (sent > 0) {
            const auto take = [&sent](std::size_t& done, std::size_t whole) {
                // The bytes sent are charged to the pieces in stream order. With 100 buffered, 5
                // of data, 3 of padding and 103 sent, the buffer is done, data stands at 3 and
                // padding at 0, so the next pass starts with the last 2 data bytes.
                const std::size_t step = std::min<std::size_t>(whole - done, sent);
                done += step;
                sent -= static_cast<std::int64_t>(step);
            };
            take(bufferSent, output->count);
            take(dataSent, data.size());
            take(padSent, pad);
            continue;
        }
        const int error = sent == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
        if (error != WSAEWOULDBLOCK && error != WSAEMSGSIZE) return FailOutput(client, connection);

        // Keep everything unsent, in order, and ask to hear when the socket can take it.
        WSAAsyncSelect(connection.socket, mainWindow, SocketEventMessage,
                       FD_READ | FD_WRITE | FD_CLOSE);
        // The slot stays in this mask until a later flush sends everything.
        ClientsWriteBlocked.Add(connection.slot);
        writeBlockedFlag = true;
        // The buffer's own remainder moves to the front first, then unsent data and padding follow
        // it, which keeps the byte order. The copies come after the resize, since that may have
        // replaced output->buffer.
        const std::size_t bufferLeft = output->count - bufferSent;
        std::memmove(output->buffer, output->buffer + bufferSent, bufferLeft);
        const std::size_t unsent = bufferLeft + (data.size() - dataSent) + (pad - padSent);
        if (output->size < unsent &&
            !ResizeBuffer(output->buffer, output->size, unsent + BufferStartSize)) {
            return FailOutput(client, connection);
        }
        std::memcpy(output->buffer + bufferLeft, data.data() + dataSent, data.size() - dataSent);
        std::memset(output->buffer + bufferLeft + (data.size() - dataSent), 0, pad - padSent);
        output->count = unsent;
        return answer;
    }

    // All is sent, so the buffer returns to the spares and the connection holds none until output
    // is queued again.
    output->count = 0;
    ClientsWriteBlocked.Remove(connection.slot);
    UpdateWriteBlockedFlag();
    GiveBack(connection.output, spareOutputBuffers);
    connection.output = nullptr;
    return answer;
}

void SendAllPendingOutput() {
    if (!outputPendingFlag) return;
    outputPendingFlag = false;
    outputUrgentFlag = false;
    // Works from a copy with the mask already cleared, because the loop may put a slot back for a
    // later flush. Slots whose client is gone thereby drop out.
    SocketMask pending = OutputPending;
    OutputPending.Clear();
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!pending.Has(slot)) continue;
        ClientRecord* client = ClientOfSlot(slot);
        if (!client || client->gone || !client->connection) continue;
        if (ClientsWithInput.IsEmpty()) {
            FlushClient(*client, *client->connection, {});
        } else {
            // While any client has whole requests buffered, output waits for a later flush.
            OutputPending.Add(slot);
            outputPendingFlag = true;
        }
    }
}

void FlushIfOutputUrgent() {
    if (outputUrgentFlag) SendAllPendingOutput();
}

void MarkOutputUrgent() {
    outputUrgentFlag = true;
}
