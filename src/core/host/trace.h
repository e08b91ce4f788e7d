#pragma once
// What the core's request vector asks of the protocol trace.

#include "core/xerror.h"

struct ClientRecord;

/// The client-facing slot of every core request: traces the request, then runs the core's
/// handler for its major opcode.
XError TraceAndDispatch(ClientRecord& client);
