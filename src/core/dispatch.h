#pragma once
// The dispatch loop: it asks the wait loop for ready clients, reads their requests one at a
// time, calls the handler that the client's request vector names for the major opcode and
// turns a failed request into an Error. Also the request vectors, the server grab and the
// dispatch-exception word that ends a generation.

#include <array>
#include <bitset>
#include <cstdint>

#include "core/client.h"

/// Bits of dispatchException.
enum DispatchExceptionBit : std::uint8_t {
    ResetRequested = 0x01,
    TerminateRequested = 0x02,
    PriorityChanged = 0x04,  // cleared after every pass over the ready clients
};

/// Pending exceptions of the generation; the loop ends on reset or terminate.
extern std::uint8_t dispatchException;
/// The client whose turn it is.
extern ClientRecord* requestingClient;
/// When set, the current client's turn ends after the current request.
extern bool timeToYield;
/// Set before every wait; the display layer clears it once it has recomputed what it caches
/// per round.
extern bool dispatchRoundFlag;

enum class ServerGrabState : int { NoGrab = 0, Grabbed = 1 };
extern ServerGrabState serverGrabState;
extern ClientRecord* serverGrabClient;
/// Clients that asked for the server grab while another client held it, by index.
extern std::bitset<MaxClientRecords> grabWaiters;

// The request vectors, each a table of handlers by major opcode.
/// Slots 1 and 2 read the two fake requests of the connection handshake.
extern std::array<RequestHandler, 3> ConnectionSetupVector;
/// Core opcodes lead through the trace to CoreRequestHandlers; 128 + n is the n-th
/// extension's handler; every other slot answers BadRequest.
extern std::array<RequestHandler, 256> ClientRequestVector;
/// The core's own handlers; an opcode without one answers BadRequest.
extern std::array<RequestHandler, 256> CoreRequestHandlers;
/// For clients of the other byte order: the twins that swap a request and pass it on.
extern std::array<RequestHandler, 256> SwappedRequestVector;

/// Fills the vectors; once, before any extension registers.
void InitRequestVectors();

/// Input is pending (InputIsPending) while the two words differ. The server main installs a
/// pair that always differs; the event queue installs its own.
void SetInputCheckPointers(const volatile int* first, const volatile int* second);

/// Runs the generation's requests until a reset or terminate is pending or the server
/// stops running; then FinishDispatch.
void DispatchRequests();
/// Closes every client, clears the reset bit and, with "closedown" set, sets terminate.
void FinishDispatch();

/// The minor opcode of the client's current request for an Error: 0 for the core and for
/// opcodes of no registered extension.
std::uint16_t MinorOpcodeOfRequest(const ClientRecord& client);

void SendErrorToClient(ClientRecord& client, std::uint8_t majorOpcode, std::uint16_t minorOpcode,
                       std::uint32_t badValue, XError error);

/// Ends a server grab and resumes one of the clients that waited for it.
void UngrabServerFor(ClientRecord& client);

XError HandleBadRequest(ClientRecord& client);
XError HandleNoOperation(ClientRecord& client);
XError HandleGrabServer(ClientRecord& client);
XError HandleUngrabServer(ClientRecord& client);
