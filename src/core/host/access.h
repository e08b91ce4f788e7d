#pragma once
// The host access requests, answered by the OS layer's access list.

#include "core/xerror.h"

struct ClientRecord;

XError HandleChangeHosts(ClientRecord& client);       // opcode 109
XError HandleListHosts(ClientRecord& client);         // opcode 110
XError HandleSetAccessControl(ClientRecord& client);  // opcode 111
