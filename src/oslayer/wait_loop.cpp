#include <algorithm>
#include <cstdint>

#include "base/clock.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/block_wakeup.h"
#include "core/client_work.h"
#include "core/host/connection.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/outside_calls.h"
#include "oslayer/socket_table.h"
#include "oslayer/wait_loop.h"

HWND mainWindow = nullptr;
bool windowInputQueued = false;
bool waitInputQueued = false;
SocketMask LastSelectMask;

namespace {

/// Notifications of one kind, as sockets, each at most once.
struct NotedSockets {
    SocketList list{};
    int noted = 0;  // how many were noted outside the loop

    void Add(SOCKET socket) {
        for (u_int i = 0; i < list.fd_count; ++i) {
            if (list.fd_array[i] == socket) return;
        }
        if (list.fd_count < FD_SETSIZE) list.fd_array[list.fd_count++] = socket;
    }
    void Only(SOCKET socket) {
        list.fd_count = 0;
        Add(socket);
    }
    void Clear() {
        list.fd_count = 0;
        noted = 0;
    }
};

NotedSockets readList;
NotedSockets writeList;
NotedSockets closeList;
SocketMask writableMask;
SocketMask answeredSlots;  // the clients that the last wait answered
enum class WaitResult : int { Failed = -1, Nothing = 0, Ready = 1 };

SocketMask fontServerSlots;  // the font servers' sockets, read by the font wakeups

bool IsFontServerSocket(SOCKET socket) {
    const int slot = FindSocketSlot(socket);
    return slot >= 0 && fontServerSlots.Has(slot);
}

/// A font server's answer, or its close, which only reading it tells the font layer.
bool IsFontServerInput(WORD event) {
    return event == FD_READ || event == FD_CLOSE;
}

/// The font-server client reads its buffered answers before it receives again, so a read
/// notification may pass without a receive, and Winsock sends the next one only after a
/// receive: bytes still waiting in a font server's socket are announced again.
void AnnounceUnreadFontServerInput() {
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!fontServerSlots.Has(slot)) continue;
        const SOCKET socket = SocketTable[static_cast<std::size_t>(slot)];
        u_long waiting = 0;
        if (ioctlsocket(socket, FIONREAD, &waiting) == 0 && waiting > 0) {
            PostMessageA(mainWindow, SocketEventMessage, socket, WSAMAKESELECTREPLY(FD_READ, 0));
        }
    }
}

void RunWakeups(WaitResult result) {
    RunWakeupHandlers(static_cast<int>(result), &LastSelectMask);
    if (!fontServerSlots.IsEmpty()) AnnounceUnreadFontServerInput();
}

/// The sockets that reported read or accept become the wait's ready set.
void SelectFromReadList() {
    LastSelectMask.Clear();
    FdSetToSocketMask(readList.list, LastSelectMask);
}

void ClearNotifications() {
    readList.Clear();
    writeList.Clear();
    closeList.Clear();
}

ConnectionRecord* ConnectionOfSocket(SOCKET socket) {
    const int slot = FindSocketSlot(socket);
    if (slot < 0) return nullptr;
    ClientRecord* client = ClientOfSlot(slot);
    return client ? client->connection : nullptr;
}

void MarkInputReady(SOCKET socket) {
    if (ConnectionRecord* connection = ConnectionOfSocket(socket)) connection->inputReady = true;
}

/// A clean close: what the peer sent before it is still to be read, so the client is read
/// until its socket answers the end.
void MarkPeerClosed(SOCKET socket) {
    if (ConnectionRecord* connection = ConnectionOfSocket(socket)) {
        connection->peerClosed = true;
        connection->inputReady = true;
    }
}

void WritableFromWriteList() {
    writableMask.Clear();
    FdSetToSocketMask(writeList.list, writableMask);
}

bool NoClientSocketLeft() {
    return AllClients.IsEmpty();
}

void CloseClientOfSocket(SOCKET socket) {
    const int slot = FindSocketSlot(socket);
    if (slot < 0) return;  // gone already
    if (ClientRecord* client = ClientOfSlot(slot)) {
        CloseClient(*client);
        SendAllPendingOutput();
    }
}

bool waitTimerArmed = false;  // may already have been killed by whoever saw it fire

void ArmWaitTimer(const WaitTime* waitTime) {
    if (!waitTime) return;
    const std::uint64_t milliseconds =
        std::uint64_t{waitTime->seconds} * 1000 + waitTime->microseconds / 1000;
    // A wait of 0 asks only for a look: the shortest timer ends it rather than none.
    const UINT delay = static_cast<UINT>(
        std::clamp<std::uint64_t>(milliseconds, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    waitTimerArmed = SetTimer(mainWindow, WaitTimerId, delay, nullptr) != 0;
}

/// Most waits arm no timer: killing none would cost a call into Wine's server every turn.
void DisarmWaitTimer() {
    if (!waitTimerArmed) return;
    KillTimer(mainWindow, WaitTimerId);
    waitTimerArmed = false;
}

/// A pass may end before it runs every client answered (at a priority change): one never
/// read keeps its notification, which Winsock would not send again.
void NoteAnsweredClientsNotRead() {
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!answeredSlots.Has(slot) || !AllClients.Has(slot)) continue;
        const ClientRecord* client = ClientOfSlot(slot);
        if (!client || !client->connection || !client->connection->inputReady) continue;
        // During a grab only the grabbing client runs; the others are read once it ends.
        if (GrabInProgress && client->index != GrabInProgress) continue;
        readList.Add(SocketTable[static_cast<std::size_t>(slot)]);
        ++readList.noted;
    }
    answeredSlots.Clear();
}

/// The ready clients of the highest priority, lowest slot first.
int AnswerReadyClients(const SocketMask& ready, std::span<int> readyClientList) {
    int count = 0;
    int best = 0;
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        if (!ready.Has(slot)) continue;
        const ClientRecord* client = ClientOfSlot(slot);
        if (!client) continue;
        if (count == 0 || client->priority > best) {
            best = client->priority;
            count = 0;
        } else if (client->priority < best) {
            continue;
        }
        if (count < static_cast<int>(readyClientList.size()))
            readyClientList[count++] = client->index;
    }
    ClearNotifications();
    answeredSlots.Clear();
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        const ClientRecord* client = ready.Has(slot) ? ClientOfSlot(slot) : nullptr;
        if (client && client->priority == best) answeredSlots.Add(slot);
    }
    // Winsock announces a socket's input once, until it is read: a client passed over for
    // a higher priority keeps its notification for the next wait, or it would never run.
    for (int slot = 0; slot < kSocketSlotCount; ++slot) {
        const ClientRecord* client = ready.Has(slot) ? ClientOfSlot(slot) : nullptr;
        if (!client || client->priority >= best) continue;
        readList.Add(SocketTable[static_cast<std::size_t>(slot)]);
        ++readList.noted;
    }
    windowInputQueued = false;
    return count;
}

/// Clients with complete requests buffered are served before the pump unless a message up to
/// WM_USER waits.
bool BufferedRequestsGoFirst() {
    MSG waiting;
    return !ClientsWithInput.IsEmpty() &&
           !PeekMessageA(&waiting, nullptr, 0, WM_USER, PM_NOREMOVE | PM_NOYIELD);
}

/// What one pumped message did to the wait.
enum class PumpStep { KeepPumping, AnswerNothing, Wake };

struct PumpOutcome {
    PumpStep step = PumpStep::KeepPumping;
    WaitResult result = WaitResult::Nothing;
};

PumpOutcome HandleSocketMessage(const MSG& message) {
    const auto socket = static_cast<SOCKET>(message.wParam);
    const WORD event = WSAGETSELECTEVENT(message.lParam);
    const WORD error = WSAGETSELECTERROR(message.lParam);
    if (IsFontServerSocket(socket)) {
        if (!IsFontServerInput(event)) return {};
        readList.Only(socket);
        return {PumpStep::Wake, WaitResult::Ready};
    }
    if (event == FD_CLOSE && (error != 0 || FindSocketSlot(socket) < 0)) {
        // A reset or aborted connection: nothing more can be read from it.
        CloseClientOfSocket(socket);
        if (NoClientSocketLeft() || dispatchException) return {PumpStep::AnswerNothing};
        return {};
    }
    if (error != 0) return {};
    switch (event) {
    case FD_CLOSE:
        MarkPeerClosed(socket);
        readList.Only(socket);
        return {PumpStep::Wake, WaitResult::Ready};
    case FD_WRITE:
        if (!writeBlockedFlag) return {PumpStep::AnswerNothing};
        WSAAsyncSelect(socket, mainWindow, SocketEventMessage, FD_CLOSE | FD_READ);
        readList.Clear();
        writeList.Only(socket);
        WritableFromWriteList();
        return {PumpStep::Wake, WaitResult::Ready};
    case FD_READ:
    case FD_ACCEPT:
        readList.Only(socket);
        MarkInputReady(socket);
        return {PumpStep::Wake, WaitResult::Ready};
    default:
        return {};
    }
}

/// The message goes to its window procedure; notifications noted meanwhile decide.
PumpOutcome DispatchPumpedMessage(const MSG& message) {
    ClearNotifications();
    windowInputQueued = false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    if (windowInputQueued) {
        FlushPendingButtons();
        windowInputQueued = false;
        return {PumpStep::AnswerNothing};
    }
    if (closeList.noted) {
        CloseRecordedClients();
        if (NoClientSocketLeft() || dispatchException) return {PumpStep::AnswerNothing};
    }
    if (writeList.noted) WritableFromWriteList();
    if (readList.noted || writeList.noted) return {PumpStep::Wake, WaitResult::Ready};
    if (dispatchException) return {PumpStep::Wake, WaitResult::Nothing};
    return {};
}

/// The in-process client's hidden window. Looking it up costs a call into Wine's server, so
/// the main window's messages, the socket notifications among them, are spared it.
bool IsInProcessClientWindow(HWND window) {
    const HWND own = FindWindowA("XLWMWClass", nullptr);
    return own && window == own;
}

PumpOutcome PumpOneMessage() {
    MSG message;
    const int got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) {
        LogPlainMessage("%s", LoadUiText(UiText::QuitRequested));
        ExitProgram();
    }
    if (got < 0) return {};

    InputTranslation translation = InputTranslation::NotInput;
    if (IsFrameWindow(message.hwnd)) {
        translation = TranslateWindowsInput(message);
    } else if (message.hwnd != mainWindow && IsInProcessClientWindow(message.hwnd)) {
        return DispatchPumpedMessage(message);
    } else if (message.message == SocketEventMessage) {
        return HandleSocketMessage(message);
    } else {
        translation = TranslateWindowsInput(message);
    }
    switch (translation) {
    case InputTranslation::InputQueued:
        return {PumpStep::AnswerNothing};
    case InputTranslation::ClientReady:
        return {PumpStep::Wake, WaitResult::Ready};
    case InputTranslation::WaitTimerFired:
        return {PumpStep::Wake, WaitResult::Nothing};
    default:
        return DispatchPumpedMessage(message);
    }
}

}  // namespace

void CloseRecordedClients() {
    const SocketList closing = closeList.list;
    closeList.Clear();
    for (u_int i = 0; i < closing.fd_count; ++i) CloseClientOfSocket(closing.fd_array[i]);
}

void NoteSocketEvent(SOCKET socket, LPARAM notification) {
    const WORD event = WSAGETSELECTEVENT(notification);
    const WORD error = WSAGETSELECTERROR(notification);
    if (IsFontServerSocket(socket)) {
        if (!IsFontServerInput(event)) return;
        readList.Add(socket);
        ++readList.noted;
        SelectFromReadList();
        RunWakeups(WaitResult::Ready);
        return;
    }
    if (event == FD_CLOSE && error != 0) {
        closeList.Add(socket);
        ++closeList.noted;
        return;
    }
    if (error != 0) return;
    switch (event) {
    case FD_CLOSE:
        MarkPeerClosed(socket);
        [[fallthrough]];
    case FD_READ:
    case FD_ACCEPT:
        readList.Add(socket);
        ++readList.noted;
        if (event != FD_ACCEPT) {
            MarkInputReady(socket);
            SelectFromReadList();
            RunWakeups(WaitResult::Ready);
        }
        break;
    case FD_WRITE:
        if (writeBlockedFlag) {
            WSAAsyncSelect(socket, mainWindow, SocketEventMessage, FD_CLOSE | FD_READ);
            writeList.Add(socket);
            ++writeList.noted;
        }
        break;
    default:
        break;
    }
}

int WatchFontServerSocket(int fontServerSocket) {
    const auto socket = static_cast<SOCKET>(fontServerSocket);
    const int slot = FindFreeSocketSlot();
    if (slot < 0) return -1;
    if (WSAAsyncSelect(socket, mainWindow, SocketEventMessage, FD_READ | FD_CLOSE) != 0) return -1;
    SocketTable[static_cast<std::size_t>(slot)] = socket;
    fontServerSlots.Add(slot);
    return slot;
}

void UnwatchFontServerSocket(int slot) {
    if (slot < 0 || slot >= kSocketSlotCount || !fontServerSlots.Has(slot)) return;
    WSAAsyncSelect(SocketTable[static_cast<std::size_t>(slot)], mainWindow, 0, 0);
    fontServerSlots.Remove(slot);
    FreeSocketSlot(slot);
}

int WaitForClientActivity(std::span<int> readyClientList) {
    if (grabJustEnded) {
        grabJustEnded = false;
        const SocketMask saved = SavedReadySockets;
        SavedReadySockets.Clear();
        return AnswerReadyClients(saved, readyClientList);
    }
    if (windowInputQueued) {
        FlushPendingButtons();
        windowInputQueued = false;
        return 0;
    }
    if (closeList.noted) {
        CloseRecordedClients();
        if (NoClientSocketLeft()) {
            ClearNotifications();
            return 0;
        }
    }
    if (writeList.noted) WritableFromWriteList();
    NoteAnsweredClientsNotRead();
    bool woken = readList.noted || writeList.noted;
    WaitResult result = woken ? WaitResult::Ready : WaitResult::Nothing;

    for (;;) {
        bool selectFromReadList = true;
        if (!woken) {
            if (!serverRunning) {
                ClearNotifications();
                return 0;
            }
            RunClientWork();
            if (BufferedRequestsGoFirst()) {
                return AnswerReadyClients(ClientsWithInput, readyClientList);
            }
            LastSelectMask = AllSockets;
            WaitTime* waitTime = nullptr;
            RunBlockHandlers(&waitTime, &LastSelectMask);
            if (HaveClientWork()) ShortenWaitTime(waitTime, 0);
            if (outputPendingFlag) SendAllPendingOutput();
            waitInputQueued = false;
            ArmWaitTimer(waitTime);
            if (writeBlockedFlag) {
                writeList.Clear();
                writableMask.Clear();
            }
            if (dispatchException) {
                result = WaitResult::Failed;
                selectFromReadList = false;
            } else {
                PumpOutcome outcome;
                do {
                    outcome = PumpOneMessage();
                    // A message that noted nothing must not leave a client with complete
                    // requests waiting for a notification that its socket will never send.
                    if (outcome.step == PumpStep::KeepPumping && BufferedRequestsGoFirst()) {
                        outcome = {PumpStep::Wake, WaitResult::Ready};
                    }
                } while (outcome.step == PumpStep::KeepPumping);
                if (outcome.step == PumpStep::AnswerNothing) {
                    DisarmWaitTimer();
                    ClearNotifications();
                    return 0;
                }
                result = outcome.result;
            }
        }
        woken = false;
        if (selectFromReadList) {
            SelectFromReadList();
        }
        DisarmWaitTimer();
        RunWakeups(result);
        if (result != WaitResult::Ready) {
            ClearNotifications();
            return 0;
        }

        if (writeBlockedFlag && !writableMask.IsEmpty()) {
            outputPendingFlag = true;
            OutputPending = OutputPending | writableMask;
            for (int slot = 0; slot < kSocketSlotCount; ++slot) {
                if (writableMask.Has(slot)) ClientsWriteBlocked.Remove(slot);
            }
            writeBlockedFlag = !ClientsWriteBlocked.IsEmpty();
            writableMask.Clear();
        }
        const SocketMask ready = (LastSelectMask & AllClients) | ClientsWithInput;
        if (GrabInProgress) {
            for (int slot = 0; slot < kSocketSlotCount; ++slot) {
                if (LastSelectMask.Has(slot) && SavedAllClients.Has(slot) &&
                    !AllClients.Has(slot)) {
                    SavedReadySockets.Add(slot);
                }
            }
        }
        if (!(LastSelectMask & WellKnownConnections).IsEmpty()) AcceptNewConnections();
        if (ready.IsEmpty() && !waitInputQueued) {
            ClearNotifications();
            continue;
        }
        return AnswerReadyClients(ready, readyClientList);
    }
}
