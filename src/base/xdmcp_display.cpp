#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/xdmcp_display.h"

namespace {

constexpr std::uint32_t kMostDormancySeconds = 86400;
constexpr int kAskUserAfter = 7;
constexpr int kMostKeepAliveRetransmits = 3;

// Language texts of the failures.
constexpr int kTextUnwilling = 82;
constexpr int kTextSessionSilent = 83;
constexpr int kTextAuthenticationMismatch = 88;
constexpr int kTextDeclined = 89;
constexpr int kTextFailed = 90;
constexpr int kTextSessionGone = 91;

XdmcpArray8 ArrayOf(Bytes bytes) {
    return {bytes.begin(), bytes.end()};
}

void SetDeadline(XdmcpDisplay& display, std::uint32_t now, std::uint32_t seconds) {
    display.timeoutSet = true;
    display.timeoutTime = now + seconds * 1000;  // wraps with the tick
}

void ClearDeadline(XdmcpDisplay& display) {
    display.timeoutSet = false;
    display.timeoutTime = 0;
    display.retransmits = 0;
}

void Send(XdmcpDisplay& display, const XdmcpWriter& writer, XdmcpOpcode opcode, XdmcpPeer to) {
    if (const auto datagram = writer.Finish(opcode)) {
        display.host.send(display.host.context, *datagram, to);
    }
}

void SendXdmcpQuery(XdmcpDisplay& display) {
    XdmcpWriter writer;
    writer.ArrayOfArray8({});  // no authentication mechanism is offered
    switch (display.state) {
    case XdmcpState::Query:
        Send(display, writer, XdmcpOpcode::Query, display.manager);
        display.state = XdmcpState::Broadcast;
        break;
    case XdmcpState::Indirect:
        Send(display, writer, XdmcpOpcode::IndirectQuery, display.manager);
        display.state = XdmcpState::CollectIndirect;
        break;
    default:
        for (const XdmcpPeer& to : display.broadcastAddresses) {
            Send(display, writer, XdmcpOpcode::BroadcastQuery, to);
        }
        display.state = XdmcpState::CollectBroadcast;
        break;
    }
}

void SendRequest(XdmcpDisplay& display) {
    XdmcpWriter writer;
    writer.Card16(display.displayNumber);
    writer.Array16(display.connectionTypes);
    writer.ArrayOfArray8(display.connectionAddresses);
    writer.Array8({});  // authentication name: none
    writer.Array8({});  // authentication data
    writer.ArrayOfArray8(display.authorizationNames);
    writer.Array8({});  // manufacturer display id
    Send(display, writer, XdmcpOpcode::Request, display.chosenManager);
    display.state = XdmcpState::AwaitRequestAnswer;
}

void SendManage(XdmcpDisplay& display) {
    XdmcpWriter writer;
    writer.Card32(display.sessionId);
    writer.Card16(display.displayNumber);
    writer.Array8(display.displayClass);
    Send(display, writer, XdmcpOpcode::Manage, display.chosenManager);
    display.state = XdmcpState::AwaitManageAnswer;
}

void SendKeepAlive(XdmcpDisplay& display) {
    XdmcpWriter writer;
    writer.Card16(display.displayNumber);
    writer.Card32(display.sessionId);
    Send(display, writer, XdmcpOpcode::KeepAlive, display.chosenManager);
    display.state = XdmcpState::AwaitAlive;
}

/// No authentication mechanism is registered, so the current name is the empty one,
/// which accepts any.
bool CheckXdmcpAuthentication(Bytes) {
    return true;
}

void UseXdmcpManager(XdmcpDisplay& display, XdmcpPeer peer, std::uint32_t now) {
    display.chosenManager = peer;
    display.state = XdmcpState::StartConnection;
    ClearDeadline(display);
    SendXdmcpPacket(display, now);
}

void EndDeadXdmcpSession(XdmcpDisplay& display, int text, std::uint32_t now) {
    display.host.sessionDead(display.host.context, text);
    display.state = display.initialState;
    ClearDeadline(display);
    SendXdmcpPacket(display, now);
}

void AddWillingHost(XdmcpDisplay& display, XdmcpPeer from, const XdmcpWilling& willing,
                    std::uint32_t now) {
    const bool listed =
        std::any_of(display.willingHosts.begin(), display.willingHosts.end(),
                    [&](const XdmcpWillingHost& host) { return host.peer == from; });
    if (listed || display.willingHosts.size() >= kXdmcpMostWillingHosts) return;
    display.willingHosts.push_back({from, ArrayOf(willing.authenticationName),
                                    ArrayOf(willing.hostName), ArrayOf(willing.status)});
    const int row = static_cast<int>(display.willingHosts.size()) - 1;
    if (display.takeFirstHost) {
        ChooseXdmcpDisplayHost(display, 1, 0, now);
        return;
    }
    display.host.offerHost(display.host.context, row);
}

std::string Shown(const XdmcpArray8& bytes) {
    std::string text(bytes.begin(), bytes.end());
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

void SendXdmcpPacket(XdmcpDisplay& display, std::uint32_t now) {
    switch (display.state) {
    case XdmcpState::Query:
    case XdmcpState::Indirect:
    case XdmcpState::Broadcast:
        SendXdmcpQuery(display);
        break;
    case XdmcpState::StartConnection:
        SendRequest(display);
        break;
    case XdmcpState::Manage:
        SendManage(display);
        break;
    case XdmcpState::KeepAlive:
        SendKeepAlive(display);
        break;
    default:
        return;
    }
    SetDeadline(display, now, std::min(2u << std::min(display.retransmits, 5), 32u));
}

void RestartXdmcp(XdmcpDisplay& display, std::uint32_t now) {
    display.state = display.initialState;
    display.willingHosts.clear();
    ClearDeadline(display);
    SendXdmcpPacket(display, now);
}

void ReceiveXdmcpPacket(XdmcpDisplay& display, Bytes datagram, XdmcpPeer from, std::uint32_t now,
                        std::uint32_t idleSeconds) {
    const auto packet = ReadXdmcpPacket(datagram);
    if (!packet || packet->version != kXdmcpVersion) return;
    // Only the host that was asked may answer; an answer clears the time-out when it moves
    // the machine on, and a stray or forged datagram changes nothing.
    const bool fromManager = from == display.manager;
    const bool fromChosen = from == display.chosenManager;
    switch (packet->opcode) {
    case XdmcpOpcode::Willing: {
        const auto willing = ReadXdmcpWilling(*packet);
        if (!willing) return;
        if (display.state == XdmcpState::Broadcast && fromManager) {
            UseXdmcpManager(display, from, now);
        } else if (display.state == XdmcpState::CollectBroadcast ||
                   display.state == XdmcpState::CollectIndirect) {
            AddWillingHost(display, from, *willing, now);
        }
        return;
    }
    case XdmcpOpcode::Unwilling:
        if (display.state == XdmcpState::Broadcast && fromManager) {
            display.host.fatal(display.host.context, kTextUnwilling, {});
        }
        return;
    case XdmcpOpcode::Accept: {
        if (display.state != XdmcpState::AwaitRequestAnswer || !fromChosen) return;
        const auto accept = ReadXdmcpAccept(*packet);
        if (!accept) return;
        if (!CheckXdmcpAuthentication(accept->authenticationName)) {
            display.host.fatal(display.host.context, kTextAuthenticationMismatch,
                               accept->authenticationName);
            return;
        }
        display.host.addAuthorization(display.host.context, accept->authorizationName,
                                      accept->authorizationData);
        display.sessionId = accept->sessionId;
        display.state = XdmcpState::Manage;
        ClearDeadline(display);
        SendXdmcpPacket(display, now);
        return;
    }
    case XdmcpOpcode::Decline: {
        if (display.state != XdmcpState::AwaitRequestAnswer || !fromChosen) return;
        const auto decline = ReadXdmcpDecline(*packet);
        if (decline && CheckXdmcpAuthentication(decline->authenticationName)) {
            display.host.fatal(display.host.context, kTextDeclined, decline->status);
        }
        return;
    }
    case XdmcpOpcode::Refuse: {
        if (display.state != XdmcpState::AwaitManageAnswer || !fromChosen) return;
        const auto session = ReadXdmcpRefuse(*packet);
        if (!session || *session != display.sessionId) return;
        display.state = XdmcpState::StartConnection;
        ClearDeadline(display);
        SendXdmcpPacket(display, now);
        return;
    }
    case XdmcpOpcode::Failed: {
        if (display.state != XdmcpState::AwaitManageAnswer || !fromChosen) return;
        const auto failed = ReadXdmcpFailed(*packet);
        if (failed && failed->sessionId == display.sessionId) {
            display.host.fatal(display.host.context, kTextFailed, failed->status);
        }
        return;
    }
    case XdmcpOpcode::Alive: {
        if (display.state != XdmcpState::AwaitAlive || !fromChosen) return;
        const auto alive = ReadXdmcpAlive(*packet);
        if (!alive) return;
        ClearDeadline(display);
        if (!alive->sessionRunning || alive->sessionId != display.sessionId) {
            EndDeadXdmcpSession(display, kTextSessionGone, now);
            return;
        }
        display.state = XdmcpState::Running;
        if (idleSeconds > display.keepaliveDormancy) {
            display.keepaliveDormancy =
                std::min(display.keepaliveDormancy * 2, kMostDormancySeconds);
        }
        SetDeadline(display, now, display.keepaliveDormancy);
        return;
    }
    default:
        return;  // queries and the display's own packets
    }
}

bool XdmcpDeadlinePassed(const XdmcpDisplay& display, std::uint32_t now) {
    return display.timeoutSet && static_cast<std::int32_t>(now - display.timeoutTime) >= 0;
}

std::uint32_t XdmcpTimeLeft(const XdmcpDisplay& display, std::uint32_t now) {
    if (XdmcpDeadlinePassed(display, now)) return 0;
    return display.timeoutTime - now;
}

void OnXdmcpDeadline(XdmcpDisplay& display, std::uint32_t now) {
    if (!XdmcpDeadlinePassed(display, now)) return;
    if (display.state == XdmcpState::Running) {
        display.state = XdmcpState::KeepAlive;
        SendXdmcpPacket(display, now);
        return;
    }
    OnXdmcpTimeout(display, now);
}

void OnXdmcpTimeout(XdmcpDisplay& display, std::uint32_t now) {
    ++display.retransmits;
    if (display.state == XdmcpState::AwaitAlive &&
        display.retransmits > kMostKeepAliveRetransmits) {
        EndDeadXdmcpSession(display, kTextSessionSilent, now);
        return;
    }
    if (display.retransmits < kAskUserAfter) {
        switch (display.state) {
        case XdmcpState::Broadcast:
            display.state = XdmcpState::Query;
            break;
        case XdmcpState::CollectBroadcast:
            display.state = XdmcpState::Broadcast;
            break;
        case XdmcpState::CollectIndirect:
            display.state = XdmcpState::Indirect;
            break;
        case XdmcpState::AwaitRequestAnswer:
            display.state = XdmcpState::StartConnection;
            break;
        case XdmcpState::AwaitManageAnswer:
            display.state = XdmcpState::Manage;
            break;
        case XdmcpState::AwaitAlive:
            display.state = XdmcpState::KeepAlive;
            break;
        default:
            break;
        }
        SendXdmcpPacket(display, now);
        return;
    }
    if (display.host.askStop(display.host.context)) return;  // the server is stopping
    display.state = XdmcpState::AwaitUserInput;
    ClearDeadline(display);
}

void PostponeXdmcpKeepAlive(XdmcpDisplay& display, std::uint32_t now) {
    if (display.state == XdmcpState::Running) SetDeadline(display, now, display.keepaliveDormancy);
}

void ChooseXdmcpDisplayHost(XdmcpDisplay& display, int answer, int row, std::uint32_t now) {
    if (answer == 1 && row >= 0 && static_cast<std::size_t>(row) < display.willingHosts.size()) {
        const XdmcpPeer peer = display.willingHosts[static_cast<std::size_t>(row)].peer;
        display.willingHosts.clear();
        UseXdmcpManager(display, peer, now);
        return;
    }
    RestartXdmcp(display, now);
}

XdmcpChooserRow ChooserRowOf(const XdmcpWillingHost& host) {
    // The address is in network byte order: its first byte in memory is the first number.
    std::uint8_t octets[4];
    std::memcpy(octets, &host.peer.address, sizeof octets);
    char dotted[24];
    std::snprintf(dotted, sizeof dotted, "(%u.%u.%u.%u)", octets[0], octets[1], octets[2],
                  octets[3]);
    if (host.hostName.empty()) return {Shown(host.status), dotted, ""};
    return {Shown(host.hostName), dotted, Shown(host.status)};
}
