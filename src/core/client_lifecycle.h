#pragma once
// Clients from accept to close: the record, the two-step connection handshake, the set-up
// answer or refusal, and closing by close-down mode, where the server decides whether the
// last ordinary client's departure resets or ends it.

#include <optional>
#include <string_view>

#include "core/client.h"

/// The lowest index that may be free.
extern int nextFreeClientIndex;
/// Clients that reached Running and are not yet closed.
extern int runningClientCount;

/// A record for a connection the OS layer accepted, with the fake request that reads the
/// connection prefix queued; none when no index or no memory is left.
ClientRecord* AcceptNewClient(ConnectionRecord* connection);
void InitClientRecord(ClientRecord& client, int index, ConnectionRecord* connection);
/// Points the client's private slots into its private area; false when memory runs out.
bool InitClientPrivates(ClientRecord& client);

/// Fake opcode 1: the byte order and the lengths of the authorization.
XError HandleConnectionPrefix(ClientRecord& client);
/// Fake opcode 2: the version and the authorization, then the set-up or a refusal.
XError HandleConnectionSetup(ClientRecord& client);
/// The set-up block, or with a reason a refusal after which the client is closed.
XError SendConnectionSetup(ClientRecord& client, std::optional<std::string_view> reason);

/// Closes the connection; the record goes, or stays with its resources when the close-down
/// mode retains it.
void CloseClient(ClientRecord& client);
void CloseAllClients();
void CloseRetainedTemporaryClients();

XError HandleSetCloseDownMode(ClientRecord& client);
XError HandleKillClient(ClientRecord& client);
