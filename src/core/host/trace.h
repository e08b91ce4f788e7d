#pragma once
// What the core asks of the protocol trace besides the reply hook of output.h.

#include "core/xerror.h"

struct ClientRecord;

/// The client-facing slot of every core request: traces the request, then runs the core's
/// handler for its major opcode.
XError TraceAndDispatch(ClientRecord& client);
/// Traces the client's current request; the first one of a connection is its set-up.
void TraceRequest(ClientRecord& client);
