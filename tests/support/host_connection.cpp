// The native test host's connections: requests come from per-connection queues that the
// test fills, and the grab and ignore masks are plain flags.
#include <algorithm>

#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "core/host/connection.h"
#include "core/host/input.h"
#include "core/host/output.h"
#include "core/server_main.h"
#include "support/host_connection.h"

namespace {

// Counted in 4-byte words: 1048575 * 4 = 4194300. The same limit applies to the ordinary and the
// extended length.
constexpr std::uint32_t MaxRequestWords = 1048575;  // 4194300 bytes

// Reads through LoadAt from a byte span, then swaps for a client of the other byte order, so
// callers always see host order. The caller must have checked that two bytes are there.
std::uint16_t Load16(const ClientRecord& client, const std::uint8_t* at) {
    const auto value = LoadAt<std::uint16_t>(Bytes(at, 2), 0);
    return client.swapped ? Swap16(value) : value;
}

std::uint32_t Load32(const ClientRecord& client, const std::uint8_t* at) {
    const auto value = LoadAt<std::uint32_t>(Bytes(at, 4), 0);
    return client.swapped ? Swap32(value) : value;
}

/// The bytes of the request at the front of the input, or 0 while it is incomplete; -1
/// for one that is too long. `words` is the length that the request claims.
std::int64_t FrontRequestBytes(const ClientRecord& client, const ConnectionRecord& connection,
                               bool& big, std::uint64_t& words) {
    const auto& input = connection.input;
    big = false;
    words = 0;
    // Both length fields are read only after a size check, since a test may feed a request in
    // pieces.
    if (input.size() < 4) return 0;
    words = Load16(client, input.data() + 2);
    // A zero 16-bit length is an escape only for a client with bigRequests: the real length is
    // then the 32-bit word at offset 4, and it counts the extra word itself.
    if (words == 0 && client.bigRequests) {
        if (input.size() < 8) return 0;
        words = Load32(client, input.data() + 4);
        big = true;
    }
    if (words > MaxRequestWords || (big && words < 2)) return -1;  // no room for its head
    // Without bigRequests, a zero length still consumes the 4-byte header, so the reader moves
    // forward.
    const std::uint64_t bytes = words == 0 ? (client.bigRequests ? 8 : 4) : words * 4;
    return input.size() >= bytes ? static_cast<std::int64_t>(bytes) : 0;
}

bool HasCompleteRequest(const ConnectionRecord& connection) {
    if (!connection.client || connection.closed) return false;
    bool big = false;
    std::uint64_t words = 0;
    // The -1 for an overlong request counts as complete too. The client is then reported ready,
    // and ReceiveNextRequest gets to return the failure instead of the bytes waiting forever.
    return FrontRequestBytes(*connection.client, connection, big, words) != 0;
}

// The turn's count belongs to lastReader and starts again when another client reads.
int requestsThisTurn = 0;
ClientRecord* lastReader = nullptr;

int RequestsPerTurn() {
    // Indexed by the number of running clients: two clients get 400 requests each per turn, six
    // get 50, and seven or more fall back to 25.
    constexpr int table[] = {0, 25, 400, 300, 200, 100, 50};
    return runningClientCount >= 0 && runningClientCount < 7 ? table[runningClientCount] : 25;
}

}  // namespace

MemoryConnectionHost& memoryHost() {
    static MemoryConnectionHost host;
    return host;
}

ConnectionRecord& MemoryConnectionHost::Connect(bool fromPrivateSocket) {
    ConnectionRecord& connection = connections.emplace_back();
    connection.fromPrivateSocket = fromPrivateSocket;
    // The client is made later, in WaitForClientActivity. Until then the record has only its
    // address queued here, so it must not move.
    pendingAccepts.push_back(&connection);
    return connection;
}

void MemoryConnectionHost::Feed(ConnectionRecord& connection, std::span<const std::uint8_t> bytes) {
    connection.input.insert(connection.input.end(), bytes.begin(), bytes.end());
}

void MemoryConnectionHost::Reset() {
    connections.clear();
    pendingAccepts.clear();
    onWait = nullptr;
    stopWhenIdle = true;
    waits = 0;
    refuseAuthorization = false;
    authorizationNames.clear();
    grabbingClient = nullptr;
    inputDrains = 0;
    requestsThisTurn = 0;
    lastReader = nullptr;
}

int WaitForClientActivity(std::span<int> readyClientList) {
    MemoryConnectionHost& host = memoryHost();
    // The hook runs before accepts and the readiness scan, so whatever it connects or feeds is
    // seen in this same pass. Returning false stops the server.
    if (host.onWait && !host.onWait(++host.waits)) {
        serverRunning = false;
        return 0;
    }
    for (ConnectionRecord* connection : host.pendingAccepts) {
        connection->client = AcceptNewClient(connection);
        connection->refused = connection->client == nullptr;
    }
    host.pendingAccepts.clear();

    std::vector<ClientRecord*> ready;
    for (ConnectionRecord& connection : host.connections) {
        if (connection.ignored || !HasCompleteRequest(connection)) continue;
        ClientRecord* client = connection.client;
        // During a grab the other clients' input stays queued; only the grabbing client and the
        // private client are still served.
        if (host.grabbingClient && client != host.grabbingClient && client != privateClient) {
            continue;
        }
        ready.push_back(client);
    }
    if (ready.empty()) {
        // With no input left, a test's server loop ends here unless the test has cleared
        // stopWhenIdle.
        if (host.stopWhenIdle) serverRunning = false;
        return 0;
    }
    // Ascending client index, as the socket slots are walked.
    std::sort(ready.begin(), ready.end(),
              [](const ClientRecord* a, const ClientRecord* b) { return a->index < b->index; });
    // When the list is too short, the lowest indexes win. The others keep their input and can be
    // reported by a later call.
    const std::size_t count = std::min(ready.size(), readyClientList.size());
    for (std::size_t i = 0; i < count; ++i) readyClientList[i] = ready[i]->index;
    return static_cast<int>(count);
}

std::int64_t ReceiveNextRequest(ClientRecord& client) {
    ConnectionRecord* connection = client.connection;
    if (!connection || connection->closed) return -1;
    if (lastReader != &client) {
        lastReader = &client;
        requestsThisTurn = 0;
    }
    bool big = false;
    std::uint64_t words = 0;
    const std::int64_t bytes = FrontRequestBytes(client, *connection, big, words);
    if (bytes < 0) return -1;
    // A partial request stays in the queue untouched, and the client gives up its turn.
    if (bytes == 0) {
        timeToYield = true;
        requestsThisTurn = 0;
        return 0;
    }
    auto& input = connection->input;
    // The request is copied out before the queue is erased, because requestBuffer points into this
    // copy. It holds until the next receive on the connection overwrites it.
    connection->current.assign(input.begin(), input.begin() + bytes);
    input.erase(input.begin(), input.begin() + bytes);
    connection->currentIsBig = big;
    if (big) {
        // The header moves forward over the extended length, so the request is contiguous.
        auto& current = connection->current;
        // Erasing bytes 4 to 7 drops the extended length. A big request of 5 words arrives as 20
        // bytes and leaves 16 here with requestLength 4, while the return value is still 20.
        current.erase(current.begin() + 4, current.begin() + 8);
    }
    client.requestBuffer = connection->current.data();
    // A zero length stays 0, though its header was read; a big request loses a word.
    client.requestLength = static_cast<std::uint32_t>(big ? words - 1 : words);
    // The count goes up only if another complete request is waiting; otherwise the turn ends
    // anyway.
    if (!HasCompleteRequest(*connection) || ++requestsThisTurn == RequestsPerTurn()) {
        timeToYield = true;
        requestsThisTurn = 0;
    }
    return bytes;
}

bool InsertClientRequest(ClientRecord& client, std::span<const std::uint8_t> bytes) {
    auto& input = client.connection->input;
    // Goes ahead of everything queued, so it is the next request read. Its length fields must be
    // in the client's byte order, as they are parsed like fed input.
    input.insert(input.begin(), bytes.begin(), bytes.end());
    return true;
}

void RereadCurrentRequest(ClientRecord& client) {
    ConnectionRecord& connection = *client.connection;
    // Works on a copy, so that requestBuffer, which points into `current`, stays valid for the
    // caller.
    std::vector<std::uint8_t> request = connection.current;
    if (connection.currentIsBig) {
        // Restore the extended header, in the client's byte order.
        std::uint32_t words = client.requestLength + 1;
        if (client.swapped) words = Swap32(words);
        const auto* at = reinterpret_cast<const std::uint8_t*>(&words);
        request.insert(request.begin() + 4, at, at + 4);
        // The zero 16-bit length makes FrontRequestBytes look for the extended one again.
        request[2] = request[3] = 0;
    }
    connection.input.insert(connection.input.begin(), request.begin(), request.end());
    // Ending the turn keeps the same request from being read again at once.
    timeToYield = true;
    requestsThisTurn = 0;
}

void FlushIfOutputUrgent() {}
void MarkOutputUrgent() {}

std::optional<std::string> AuthorizeNewClient(ClientRecord&, std::span<const std::uint8_t> name,
                                              std::span<const std::uint8_t>) {
    MemoryConnectionHost& host = memoryHost();
    // The name is recorded before the decision, so a test can inspect refused attempts as well. A
    // returned string is the refusal reason; an empty optional admits the client.
    host.authorizationNames.emplace_back(name.begin(), name.end());
    if (host.refuseAuthorization) return "Client is not authorized to connect to Server";
    return std::nullopt;
}

void AdmitPrivateClient(ClientRecord& client) {
    privateClient = &client;
}

bool IsPrivateClientConnection(const ClientRecord& client) {
    return client.connection && client.connection->fromPrivateSocket;
}

void CloseClientConnection(ClientRecord& client) {
    if (ConnectionRecord* connection = client.connection) {
        // The record stays in the host's list for the test to inspect, but both links are cut, and
        // `closed` keeps it from being reported ready again.
        connection->closed = true;
        connection->client = nullptr;
    }
    // Otherwise a later client at the same address would inherit this one's request count.
    if (lastReader == &client) lastReader = nullptr;
    client.connection = nullptr;
}

void ServeOnlyGrabbingClient(ClientRecord& client) {
    // The first grab holds: a second caller changes nothing until ServeAllClientsAgain clears it.
    if (!memoryHost().grabbingClient) memoryHost().grabbingClient = &client;
}

void ServeAllClientsAgain() {
    memoryHost().grabbingClient = nullptr;
}

void IgnoreClientInput(ClientRecord& client) {
    // Input fed meanwhile still queues up and is served after AttendClientInput. The flag is
    // checked only when waiting, so the yield is what ends the current turn.
    if (client.connection) client.connection->ignored = true;
    timeToYield = true;
}

void AttendClientInput(ClientRecord& client) {
    if (client.connection) client.connection->ignored = false;
}

void ProcessQueuedInput() {
    // Only counts the calls, so that a test can tell how often the server drained input.
    ++memoryHost().inputDrains;
}

void TraceRequest(ClientRecord&) {}
