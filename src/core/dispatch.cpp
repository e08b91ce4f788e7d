#include <cstring>

#include "base/settings.h"
#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "core/drawing.h"
#include "core/events.h"
#include "core/host/access.h"
#include "core/host/connection.h"
#include "core/host/held_spans.h"
#include "core/host/input.h"
#include "core/host/output.h"
#include "core/host/trace.h"
#include "core/request_table.h"
#include "core/selections.h"
#include "core/server_main.h"
#include "core/swap_event.h"
#include "core/swap_reply.h"
#include "core/swap_request.h"

#include <X11/Xproto.h>

std::uint8_t dispatchException = 0;
ClientRecord* requestingClient = nullptr;
bool timeToYield = false;
bool dispatchRoundFlag = false;

ServerGrabState serverGrabState = ServerGrabState::NoGrab;
ClientRecord* serverGrabClient = nullptr;
std::bitset<MaxClientRecords> grabWaiters;

std::array<RequestHandler, 3> ConnectionSetupVector{};
std::array<RequestHandler, 256> ClientRequestVector{};
std::array<RequestHandler, 256> CoreRequestHandlers{};
std::array<RequestHandler, 256> SwappedRequestVector{};

namespace {

// The wait loop fills this with the indices of the ready clients. It is the module's own,
// so that no failed allocation can end a generation before it ran.
constexpr int MaxReadyClients = 64;
std::array<int, MaxReadyClients> readyClientList{};

const volatile int* inputCheckFirst = nullptr;
const volatile int* inputCheckSecond = nullptr;

bool IsCoreOpcode(std::size_t opcode) {
    return (opcode >= 1 && opcode <= X_GetModifierMapping) || opcode == X_NoOperation;
}

/// Draws the spans held for a following request; whatever draws next is not that request.
void DrawHeldSpans() {
    continueSpanBatch = false;
    FlushHeldSpans();
}

void DrainPendingInput() {
    if (!InputIsPending()) return;
    DrawHeldSpans();
    ProcessQueuedInput();
    FlushIfOutputUrgent();
}

/// One client's turn: its requests until the OS layer ends the turn or one fails.
void RunClientTurn(ClientRecord& client) {
    timeToYield = false;
    requestingClient = &client;
    XError result = XError::NoError;
    while (!timeToYield) {
        DrainPendingInput();
        const std::int64_t received = ReceiveNextRequest(client);
        if (received <= 0) {
            DrawHeldSpans();
            if (received < 0) CloseClient(client);
            return;
        }
        ++client.sequence;
        const std::uint8_t opcode = client.MajorOpcode();
        result = opcode < client.requestVector.size() ? client.requestVector[opcode](client)
                                                      : HandleBadRequest(client);
        // Spans held for the next request are drawn unless it is the very next thing.
        if (!continueSpanBatch || result != XError::NoError || timeToYield) DrawHeldSpans();
        if (result != XError::NoError) break;
    }
    DrawHeldSpans();
    if (result == XError::NoError) return;
    if (client.exceptionCode == XError::NoError && result != XError::ClientBroken) {
        SendErrorToClient(client, client.MajorOpcode(), MinorOpcodeOfRequest(client),
                          client.errorValue, result);
    } else {
        CloseClient(client);
    }
}

}  // namespace

void SetInputCheckPointers(const volatile int* first, const volatile int* second) {
    inputCheckFirst = first;
    inputCheckSecond = second;
}

bool InputIsPending() {
    return inputCheckFirst && inputCheckSecond && *inputCheckFirst != *inputCheckSecond;
}

void InitRequestVectors() {
    // Slot 0 is never read: the fake requests are opcodes 1 and 2.
    ConnectionSetupVector = {HandleBadRequest, HandleConnectionPrefix, HandleConnectionSetup};
    for (std::size_t opcode = 0; opcode < ClientRequestVector.size(); ++opcode) {
        const bool core = IsCoreOpcode(opcode);
        ClientRequestVector[opcode] = core ? TraceAndDispatch : HandleBadRequest;
        const bool twin = core && HasSwappedTwin(static_cast<std::uint8_t>(opcode));
        SwappedRequestVector[opcode] = twin ? SwappedCoreRequest : HandleBadRequest;
        CoreRequestHandlers[opcode] = HandleBadRequest;
    }
    for (const CoreRequestEntry& entry : CoreRequestEntries()) {
        CoreRequestHandlers[entry.opcode] = entry.handler;
    }
    for (const CoreRequestEntry& entry : HostAccessRequestEntries()) {
        CoreRequestHandlers[entry.opcode] = entry.handler;
    }
    InitReplySwapVector();
    InitEventSwapVector();
}

void DispatchRequests() {
    nextFreeClientIndex = 1;
    ClearSelections();
    runningClientCount = 0;
    while (dispatchException == 0 && serverRunning) {
        dispatchRoundFlag = true;
        const int ready = WaitForClientActivity(readyClientList);
        DrainPendingInput();
        if (dispatchException != 0) continue;
        for (int i = std::min(ready, MaxReadyClients) - 1; i >= 0; --i) {
            const int index = readyClientList[static_cast<std::size_t>(i)];
            if (index <= 0 || index >= MaxClientRecords) continue;
            ClientRecord* client = allClients[static_cast<std::size_t>(index)];
            if (!client) continue;  // closed meanwhile
            // During a grab only the grabbing client runs. The others are skipped rather
            // than ending the pass: the private client stays readable during a grab, and
            // a pass that ended at it would never reach the grabbing client.
            if (serverGrabState == ServerGrabState::Grabbed && client != serverGrabClient) {
                continue;
            }
            RunClientTurn(*client);
            SendAllPendingOutput();
            if (!serverRunning || dispatchException != 0) break;
        }
        dispatchException &= static_cast<std::uint8_t>(~PriorityChanged);
    }
    FinishDispatch();
}

void FinishDispatch() {
    // Twice over: the second pass frees the clients that the first retained.
    CloseAllClients();
    CloseAllClients();
    requestingClient = nullptr;
    dispatchException &= static_cast<std::uint8_t>(~ResetRequested);
    if (cfgCloseDown) dispatchException |= TerminateRequested;
}

void SendErrorToClient(ClientRecord& client, std::uint8_t majorOpcode, std::uint16_t minorOpcode,
                       std::uint32_t badValue, XError error) {
    xError wire{};
    wire.type = X_Error;
    wire.errorCode = ErrorCode(error);
    wire.sequenceNumber = static_cast<CARD16>(client.sequence);
    wire.resourceID = badValue;
    wire.minorCode = minorOpcode;
    wire.majorCode = majorOpcode;
    WireEvent event;
    static_assert(sizeof event == sizeof wire);
    std::memcpy(&event, &wire, sizeof event);
    WriteClientEvents(client, {&event, 1});
}

void MarkClientBroken(ClientRecord& client) {
    client.exceptionCode = XError::ClientBroken;
}

XError HandleBadRequest(ClientRecord&) {
    return XError::Request;
}

XError HandleNoOperation(ClientRecord& client) {
    if (client.requestLength == 0) return XError::Length;
    return client.exceptionCode;
}

XError HandleGrabServer(ClientRecord& client) {
    if (client.requestLength != 1) return XError::Length;
    if (serverGrabState == ServerGrabState::Grabbed && serverGrabClient != &client) {
        // Read again once the grab ends, with the sequence number it would have had. A
        // swapped client's twin turned the length around; the reader needs it as sent.
        if (client.swapped) SwapList16(client.requestBuffer + 2, 1);
        RereadCurrentRequest(client);
        --client.sequence;
        grabWaiters.set(static_cast<std::size_t>(client.index));
        IgnoreClientInput(client);
        return client.exceptionCode;
    }
    ServeOnlyGrabbingClient(client);
    serverGrabClient = &client;
    serverGrabState = ServerGrabState::Grabbed;
    return client.exceptionCode;
}

XError HandleUngrabServer(ClientRecord& client) {
    if (client.requestLength != 1) return XError::Length;
    UngrabServerFor(client);
    return client.exceptionCode;
}

void UngrabServerFor(ClientRecord&) {
    serverGrabState = ServerGrabState::NoGrab;
    serverGrabClient = nullptr;
    ServeAllClientsAgain();
    // The lowest waiter of the highest 32-client word that has one goes next.
    for (int word = MaxClientRecords / 32 - 1; word >= 0; --word) {
        for (int bit = 0; bit < 32; ++bit) {
            const auto index = static_cast<std::size_t>(word * 32 + bit);
            if (!grabWaiters.test(index)) continue;
            grabWaiters.reset(index);
            if (ClientRecord* waiter = allClients[index]) AttendClientInput(*waiter);
            return;
        }
    }
}
