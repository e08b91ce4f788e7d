#pragma once
// The host access requests, answered by the OS layer's access list.

#include <span>

#include "core/request_table.h"
#include "core/xerror.h"

struct ClientRecord;

/// The rows of the core's request table that the host answers: the three below where the
/// host keeps an access list, none where it keeps no list.
std::span<const CoreRequestEntry> HostAccessRequestEntries();

XError HandleChangeHosts(ClientRecord& client);       // opcode 109
XError HandleListHosts(ClientRecord& client);         // opcode 110
XError HandleSetAccessControl(ClientRecord& client);  // opcode 111
