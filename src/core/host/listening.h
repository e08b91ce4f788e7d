#pragma once
// What the server main asks of the OS layer at the start and end of a generation.

/// Once, before the first generation: the XDMCP choices of the settings. The arguments are
/// not used.
void ApplyStartupOptions(int argc, char** argv);
/// First generation: the listening socket, the masks, the own addresses and the host list.
void CreateListeningSockets();
/// Every later generation: spare buffers, authorization, host list and XDMCP start again.
void ResetListeningState();
/// First generation: the registered viewer messages, the all-clients trace, the colour names.
void InitOsServices();
/// At the end: the all-clients trace is ended and the listening socket closed.
void StopTraceAndListener();
