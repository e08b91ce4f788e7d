#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/block_wakeup.h"
#include "core/dispatch.h"
#include "core/host/listening.h"
#include "core/server_main.h"
#include "oslayer/authorization.h"
#include "oslayer/connections.h"
#include "oslayer/host_access.h"
#include "oslayer/outside_calls.h"
#include "oslayer/socket_table.h"
#include "oslayer/wait_loop.h"
#include "oslayer/xdmcp.h"

// The settings' results (oslayer/config.h, which cannot stand beside the protocol headers).
extern bool xdmcpEnabled;
extern bool xdmcpBroadcast;
extern std::string xdmcpIndirectHostName;
extern int xdmPort;

namespace {

// The main window's chooser messages.
constexpr UINT OpenChooserMessage = 0x40A;
constexpr UINT AddChooserHostMessage = 0x40B;

constexpr std::uint16_t kDefaultXdmcpPort = 177;
constexpr std::uint16_t kFamilyInternet = 0;
constexpr std::uint32_t kDefaultDormancySeconds = 180;

XdmcpDisplay display;
SOCKET xdmcpSocket = INVALID_SOCKET;
int xdmcpSlot = -1;
SOCKET sessionSocket = INVALID_SOCKET;
// The session's end, asked of the dispatcher again before the next wait: when the session
// was the last client, the core's last-client rule clears the request in the same close,
// and the server would neither reset nor, with "xdmonce", end.
std::uint8_t sessionEndRequest = 0;
std::uint16_t xdmcpPort = kDefaultXdmcpPort;

std::uint32_t Now() {
    return GetMillisecondClock();
}

void SendDatagram(void*, const std::vector<std::uint8_t>& datagram, XdmcpPeer to) {
    if (xdmcpSocket == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = to.address;
    address.sin_port = to.port;
    sendto(xdmcpSocket, reinterpret_cast<const char*>(datagram.data()),
           static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&address),
           sizeof address);
}

[[noreturn]] void XdmcpFatalError(void*, int text, Bytes status) {
    AbortWithError("%s: %s\r\n%.*s\n\n", LoadUiText(UiText::XdmcpFatal),
                   LoadUiText(static_cast<UiText>(text)), static_cast<int>(status.size()),
                   reinterpret_cast<const char*>(status.data()));
}

// The dead session's end in the server: the log, and a reset at the dispatcher's next look.
void ResetAfterDeadSession(void*, int text) {
    LogErrorMessage("%s : %s %s\n", LoadUiText(UiText::XdmcpSessionEnded),
                    LoadUiText(static_cast<UiText>(text)),
                    LoadUiText(UiText::XdmcpSessionRestarts));
    dispatchException |= ResetRequested;
    timeToYield = true;
}

// The row's text stays in the willing-host list: the message carries only its index,
// which the main window looks up there (any process can post the message).
void OfferHost(void*, int row) {
    if (row == 0) PostMessageA(mainWindow, OpenChooserMessage, 0, 0);
    PostMessageA(mainWindow, AddChooserHostMessage, static_cast<WPARAM>(row),
                 static_cast<LPARAM>(row));
}

// Without the cookie the session's clients can come in only by the host list.
void AddXdmcpAuthorization(void*, Bytes name, Bytes data) {
    if (!AddAuthorizationData(name, data)) ReadmitXdmcpSessionHosts();
}

// Returns only when the user chose to keep waiting.
bool AskStop(void*) {
    const std::string text = std::string(LoadUiText(UiText::XdmcpNoManagerAnswer)) + "\n" +
                             LoadUiText(UiText::XdmcpEndQuestion);
    if (MessageBoxA(nullptr, text.c_str(), LoadUiText(UiText::XdmcpCaption),
                    MB_YESNO | MB_ICONQUESTION) == IDYES) {
        ShutdownServer();
    }
    LogErrorMessage("%s", LoadUiText(UiText::XdmcpKeepWaiting));
    return false;
}

void XdmcpWarning(UiText text) {
    LogErrorMessage("%s : %s\n", LoadUiText(UiText::XdmcpWarning), LoadUiText(text));
}

void OpenXdmcpSocket() {
    xdmcpSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (xdmcpSocket == INVALID_SOCKET) {
        XdmcpWarning(UiText::XdmcpSocketFailed);
        return;
    }
    const int on = 1;
    if (setsockopt(xdmcpSocket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0) {
        XdmcpWarning(UiText::XdmcpBroadcastFailed);
    }
    // Bound at once so that reading works before the first packet goes out.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(xdmcpSocket, reinterpret_cast<const sockaddr*>(&any), sizeof any);
    if (WSAAsyncSelect(xdmcpSocket, mainWindow, SocketEventMessage, FD_READ | FD_WRITE) != 0) {
        AbortWithError("%s\n%s", LoadUiText(UiText::XdmcpNotifyFailed), "Get_XDMCP_Sock Error");
    }
    xdmcpSlot = FindFreeSocketSlot();
    if (xdmcpSlot < 0) {
        AbortWithError("%s\n%s", LoadUiText(UiText::XdmcpNoSocketSlot), "Get_XDMCP_Socket Error");
    }
    SocketTable[static_cast<std::size_t>(xdmcpSlot)] = xdmcpSocket;
}

void XdmcpBeforeWait(void*, WaitTime** waitTime, SocketMask* readySet) {
    if (sessionEndRequest != 0) {
        dispatchException |= sessionEndRequest;
        timeToYield = true;
        sessionEndRequest = 0;
    }
    if (display.state == XdmcpState::Off || xdmcpSlot < 0) return;
    readySet->Add(xdmcpSlot);
    if (display.timeoutSet) ShortenWaitTime(*waitTime, XdmcpTimeLeft(display, Now()) + 1);
}

void ReadXdmcpSocket() {
    std::vector<std::uint8_t> buffer(kXdmcpPacketLimit);
    for (;;) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int got = recvfrom(xdmcpSocket, reinterpret_cast<char*>(buffer.data()),
                                 static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) return;  // nothing left (or an ICMP error on the last send)
        if (from.sin_family != AF_INET) continue;
        // The dormancy doubles only while the user stays away from the pointer.
        ReceiveXdmcpPacket(display, Bytes(buffer.data(), static_cast<std::size_t>(got)),
                           {from.sin_addr.s_addr, from.sin_port}, Now(),
                           GetInputClockMillis() / 1000);
    }
}

void XdmcpAfterWait(void*, int result, SocketMask* readySet) {
    if (display.state == XdmcpState::Off || xdmcpSlot < 0 || !serverRunning) return;
    const bool userInput = userInputSeen != 0;
    if (result > 0 || userInput) {
        if (readySet->Has(xdmcpSlot)) {
            KillTimer(mainWindow, WaitTimerId);
            ReadXdmcpSocket();
            readySet->Remove(xdmcpSlot);
        }
        if (userInput) {
            // Input is taken once: the user came back to a server that gave up or sat idle.
            userInputSeen = 0;
            KillTimer(mainWindow, WaitTimerId);
            if (display.state == XdmcpState::AwaitUserInput) RestartXdmcp(display, Now());
            if (display.state == XdmcpState::Running)
                display.keepaliveDormancy = kDefaultDormancySeconds;
        }
        if (!AllClients.IsEmpty()) PostponeXdmcpKeepAlive(display, Now());
    } else if (XdmcpDeadlinePassed(display, Now())) {
        OnXdmcpDeadline(display, Now());
    }
}

void InstallHost() {
    display.host = {SendDatagram, XdmcpFatalError,       ResetAfterDeadSession,
                    OfferHost,    AddXdmcpAuthorization, AskStop,
                    nullptr};
}

XdmcpPeer ResolveXdmcpManager(const std::string& name) {
    if (name.empty()) AbortWithError("%s", LoadUiText(UiText::XdmcpNoManager));
    const unsigned long dotted = inet_addr(name.c_str());
    const hostent* found = nullptr;
    if (dotted != INADDR_NONE) {
        found = gethostbyaddr(reinterpret_cast<const char*>(&dotted), sizeof dotted, AF_INET);
    } else {
        found = gethostbyname(name.c_str());
    }
    if (!found) AbortWithError("%s %s\n\n", LoadUiText(UiText::XdmcpManagerUnknown), name.c_str());
    if (found->h_length != 4) {
        AbortWithError("%s %s\n\n", LoadUiText(UiText::XdmcpManagerNotIpv4), name.c_str());
    }
    XdmcpPeer peer;
    std::memcpy(&peer.address, found->h_addr_list[0], 4);
    peer.port = htons(xdmcpPort);
    return peer;
}

void RegisterAuthorizationName(std::string_view name) {
    display.authorizationNames.emplace_back(name.begin(), name.end());
}

/// The names of the authorization protocols, which Request offers the manager.
void RegisterXdmcpAuthorizations() {
    display.authorizationNames.clear();
    RegisterAuthorizations(RegisterAuthorizationName);
}

void Begin(bool firstGeneration) {
    display.state = display.initialState;
    if (display.initialState == XdmcpState::Off) return;
    InstallHost();
    if (firstGeneration) {
        RegisterXdmcpAuthorizations();
        const std::string_view displayClass = "MIT-unspecified";
        display.displayClass.assign(displayClass.begin(), displayClass.end());
        display.displayNumber = 0;
        // A machine whose name stands for the loopback registered no address of its own, and
        // a Request without one is declined: a manager on this machine can still come back
        // through the loopback.
        if (display.connectionAddresses.empty()) {
            in_addr loopback;
            loopback.s_addr = htonl(INADDR_LOOPBACK);
            RegisterXdmcpConnection(loopback);
        }
        OpenXdmcpSocket();
    }
    AddBlockWakeupPair(XdmcpBeforeWait, XdmcpAfterWait, nullptr);
    sessionSocket = INVALID_SOCKET;
    sessionEndRequest = 0;
    RestartXdmcp(display, Now());
}

}  // namespace

XdmcpDisplay& CurrentXdmcpDisplay() {
    return display;
}
int XdmcpSocketSlot() {
    return xdmcpSlot;
}

void ApplyXdmcpSettings() {
    if (!xdmcpEnabled) return;
    if (xdmPort != 0 && xdmPort != kDefaultXdmcpPort)
        xdmcpPort = static_cast<std::uint16_t>(xdmPort);
    if (!cfgXdmHostName.empty()) {
        display.manager = ResolveXdmcpManager(cfgXdmHostName);
        display.initialState = XdmcpState::Query;
    }
    if (xdmcpBroadcast) display.initialState = XdmcpState::Broadcast;
    if (!xdmcpIndirectHostName.empty()) {
        display.manager = ResolveXdmcpManager(xdmcpIndirectHostName);
        display.initialState = XdmcpState::Indirect;
    }
    display.takeFirstHost = cfgXdmFirst != 0;
    if (display.initialState != XdmcpState::Off) AccessUsingXdmcp();
}

// Beside XDMCP so that the modules which take the other utilities need none of it.
void ApplyStartupOptions(int, char**) {
    ApplyXdmcpSettings();
}

void StartXdmcp() {
    Begin(true);
}
void ResetXdmcp() {
    Begin(false);
}

void RegisterXdmcpConnection(const in_addr& address) {
    display.connectionTypes.push_back(kFamilyInternet);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    display.connectionAddresses.emplace_back(bytes, bytes + 4);
}

// The host file is read again at every generation: its addresses are listed once.
void AddXdmcpBroadcastAddress(const in_addr& address) {
    const XdmcpPeer peer{address.s_addr, htons(xdmcpPort)};
    auto& table = display.broadcastAddresses;
    if (table.size() >= kXdmcpMostBroadcastAddresses) return;
    if (std::find(table.begin(), table.end(), peer) != table.end()) return;
    table.push_back(peer);
}

void OnXdmcpDisplayOpened(SOCKET socket) {
    if (display.state != XdmcpState::AwaitManageAnswer) return;
    display.state = XdmcpState::Running;
    sessionSocket = socket;
    RecordXdmcpSessionPeer(socket);
    PostponeXdmcpKeepAlive(display, Now());
}

void OnXdmcpDisplayClosed(SOCKET socket) {
    if (display.state != XdmcpState::Running && display.state != XdmcpState::AwaitAlive) return;
    if (socket != sessionSocket) return;
    display.state = display.initialState;
    sessionSocket = INVALID_SOCKET;
    sessionEndRequest = cfgXdmOnce ? TerminateRequested : ResetRequested;
    dispatchException |= sessionEndRequest;
    timeToYield = true;
}

void ChooseXdmcpHost(int answer, int row) {
    ChooseXdmcpDisplayHost(display, answer, row, Now());
}
