#pragma once
// What the core asks of the OS layer's wait loop, request framing and connections. The
// Windows OS layer answers these over Winsock; the native test host over memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ClientRecord;

// The wait loop.

/// Fills the list with the indices of the ready clients of the highest priority and
/// answers their number; 0 when the dispatcher should look at its exceptions and input.
int WaitForClientActivity(std::span<int> readyClientList);

/// Watches a font server's socket for input and its close: the socket slot it takes, or -1
/// when none is free. Its notifications end the wait with the slot in the ready set.
int WatchFontServerSocket(int socket);
/// Stops watching the socket of the slot and frees the slot; the socket stays open.
void UnwatchFontServerSocket(int slot);

// Request framing and output.

/// Frames the client's next request: its length in bytes (> 0) with requestBuffer and
/// requestLength set, 0 when no complete request is buffered, -1 when the client must close.
std::int64_t ReceiveNextRequest(ClientRecord& client);
/// Puts bytes in front of the unread input (the fake set-up request); false when out of memory.
bool InsertClientRequest(ClientRecord& client, std::span<const std::uint8_t> bytes);
/// Rewinds so that the current request is read again.
void RereadCurrentRequest(ClientRecord& client);
/// Sends everything buffered when output was marked urgent.
void FlushIfOutputUrgent();
/// Marks the pending output urgent (input events were delivered).
void MarkOutputUrgent();

// Connections.

/// Checks a new client's authorization, then the host list: the reason for a refusal, or
/// none when the client is admitted.
std::optional<std::string> AuthorizeNewClient(ClientRecord& client,
                                              std::span<const std::uint8_t> protocolName,
                                              std::span<const std::uint8_t> protocolData);
/// Admits the in-process client with no authorization or host check.
void AdmitPrivateClient(ClientRecord& client);
/// True when the client's connection is the one the in-process client opened itself.
bool IsPrivateClientConnection(const ClientRecord& client);
/// Flushes and closes the client's connection: socket, slot and connection record.
void CloseClientConnection(ClientRecord& client);

/// During a server grab only this client and the private client are read.
void ServeOnlyGrabbingClient(ClientRecord& client);
void ServeAllClientsAgain();
/// Stops reading from a client, ending its turn; AttendClientInput resumes it.
void IgnoreClientInput(ClientRecord& client);
void AttendClientInput(ClientRecord& client);
