#pragma once
// Stand-ins for the core, display, shell and XDMCP routines that the connections call,
// with knobs for the tests.

#include <cstdint>
#include <vector>

#include "core/client.h"

/// AcceptNewClient answers none while this is set.
extern bool refuseNewClients;
/// Indices of the clients that CloseClient closed, in order.
extern std::vector<int> closedClients;
/// Connections that AcceptNewClient gave a record, and the newest of them.
extern int acceptedClients;
extern ClientRecord* newestClient;
/// The wait time that the test's block handler asks for, in milliseconds; negative for none.
extern int blockHandlerWaitMs;
/// How often the test's wakeup handler ran with each result.
extern int wakeupsWithResult[3];
/// Registers the test's block and wakeup handlers.
void InstallTestWaitHandlers();

/// Closes every client that is still open (between tests).
void CloseEveryClient();
