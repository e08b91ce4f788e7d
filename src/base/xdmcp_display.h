#pragma once
// The display side's protocol machine, apart from sockets and windows so that it runs
// over a fake clock and datagram sink. The OS layer feeds it datagrams and clock ticks.

#include <cstdint>
#include <string>
#include <vector>

#include "base/xdmcp_packet.h"

/// An IPv4 peer; the address and port in network byte order as the socket reports them.
struct XdmcpPeer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const XdmcpPeer&) const = default;
};

enum class XdmcpState : int {
    Query = 0,
    Indirect = 2,
    Broadcast = 3,
    CollectBroadcast = 4,
    CollectIndirect = 5,
    StartConnection = 6,
    AwaitRequestAnswer = 7,
    AwaitManageAnswer = 8,
    Manage = 9,
    Running = 10,
    Off = 11,
    AwaitUserInput = 12,
    KeepAlive = 13,
    AwaitAlive = 14,
};

/// What the machine asks of its surroundings.
struct XdmcpHost {
    void (*send)(void* context, const std::vector<std::uint8_t>& datagram, XdmcpPeer to);
    /// Ends the program in the server; language text and the packet's status.
    void (*fatal)(void* context, int text, Bytes status);
    /// The session stopped answering or ended: reset the server (language text).
    void (*sessionDead)(void* context, int text);
    /// Entry `row` of the willing hosts is new, for the chooser; row 0 opens it.
    void (*offerHost)(void* context, int row);
    /// Stores the session's cookie; the host falls back on its own where that fails.
    void (*addAuthorization)(void* context, Bytes name, Bytes data);
    /// The seventh time-out: true when the user wants the server stopped.
    bool (*askStop)(void* context);
    void* context;
};

/// A host that answered Willing, with what it said of itself for the chooser.
struct XdmcpWillingHost {
    XdmcpPeer peer;
    XdmcpArray8 authenticationName;
    XdmcpArray8 hostName;
    XdmcpArray8 status;
};

/// A willing host as the chooser shows it: name, dotted address in parentheses, status. A
/// host without a name shows its status in the name column. Bytes that would cut or break
/// a line of the list (controls, NUL) are shown as '?'.
struct XdmcpChooserRow {
    std::string name;
    std::string address;
    std::string status;
};
XdmcpChooserRow ChooserRowOf(const XdmcpWillingHost& host);

struct XdmcpDisplay {
    XdmcpHost host{};
    XdmcpState initialState = XdmcpState::Off;
    XdmcpState state = XdmcpState::Off;
    XdmcpPeer manager;        // the host queried, directly or indirectly
    XdmcpPeer chosenManager;  // the host that answers Request, Manage and KeepAlive
    std::vector<XdmcpPeer> broadcastAddresses;
    std::vector<XdmcpWillingHost> willingHosts;
    bool takeFirstHost = false;
    bool timeoutSet = false;
    std::uint32_t timeoutTime = 0;  // millisecond tick; compared as a wrapping difference
    int retransmits = 0;
    std::uint32_t sessionId = 0;
    std::uint32_t keepaliveDormancy = 180;  // seconds
    std::uint16_t displayNumber = 0;
    std::vector<std::uint16_t> connectionTypes;
    std::vector<XdmcpArray8> connectionAddresses;
    std::vector<XdmcpArray8> authorizationNames;
    XdmcpArray8 displayClass;
};

inline constexpr std::size_t kXdmcpMostWillingHosts = 20;
inline constexpr std::size_t kXdmcpMostBroadcastAddresses = 100;

/// Starts over from the initial state and sends its first packet.
void RestartXdmcp(XdmcpDisplay& display, std::uint32_t now);
void SendXdmcpPacket(XdmcpDisplay& display, std::uint32_t now);
/// One received datagram and its sender. `idleSeconds` is the time since pointer input.
void ReceiveXdmcpPacket(XdmcpDisplay& display, Bytes datagram, XdmcpPeer from, std::uint32_t now,
                        std::uint32_t idleSeconds);
/// The deadline, if any, has passed at `now`, across the tick's wrap.
bool XdmcpDeadlinePassed(const XdmcpDisplay& display, std::uint32_t now);
/// The milliseconds until the deadline, 0 when it has passed.
std::uint32_t XdmcpTimeLeft(const XdmcpDisplay& display, std::uint32_t now);
/// Runs after a wait that reported nothing once the deadline has passed: a running session
/// sends its KeepAlive, any other state times out.
void OnXdmcpDeadline(XdmcpDisplay& display, std::uint32_t now);
/// A packet went unanswered: step back and send again, until the seventh time asks the user
/// and the fourth unanswered KeepAlive ends the session.
void OnXdmcpTimeout(XdmcpDisplay& display, std::uint32_t now);
/// Client activity in a running session postpones the KeepAlive.
void PostponeXdmcpKeepAlive(XdmcpDisplay& display, std::uint32_t now);
/// The chooser's answer: answer 1 with a row takes that host; anything else restarts.
void ChooseXdmcpDisplayHost(XdmcpDisplay& display, int answer, int row, std::uint32_t now);
