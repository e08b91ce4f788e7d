// The display side against a manager played by the test on a loopback UDP socket.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "base/xdmcp_packet.h"
#include "core/dispatch.h"
#include "core/host/connection.h"
#include "oslayer/xdmcp.h"
#include "support/neighbours.h"
#include "support/server_fixture.h"

// The settings' switch (oslayer/config.h, which cannot stand beside the protocol headers).
extern bool xdmcpEnabled;
// The input clock of the test's neighbours: milliseconds since the last pointer input.
extern DWORD inputIdleMillis;

namespace {

/// A UDP socket on a loopback port of its own, reading with a time-out.
class UdpPeer {
public:
    UdpPeer() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = inet_addr("127.0.0.1");
        bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        int length = sizeof address;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = address.sin_port;
        const DWORD timeout = 2000;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
    }
    ~UdpPeer() { closesocket(socket_); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    XdmcpPeer peer() const { return {inet_addr("127.0.0.1"), port_}; }

    /// The next datagram and its sender, nothing after the time-out.
    std::optional<std::vector<std::uint8_t>> Receive(sockaddr_in* from = nullptr) {
        std::vector<std::uint8_t> buffer(kXdmcpPacketLimit);
        sockaddr_in sender{};
        int length = sizeof sender;
        const int got = recvfrom(socket_, reinterpret_cast<char*>(buffer.data()),
                                 static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) return std::nullopt;
        if (from) *from = sender;
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }
    void SendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& datagram) {
        sendto(socket_, reinterpret_cast<const char*>(datagram.data()),
               static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    void ShortenTimeout() {
        const DWORD timeout = 300;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                   sizeof timeout);
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
};

Bytes Text(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> Willing() {
    XdmcpWriter writer;
    writer.Array8({});
    writer.Array8(Text("manager"));
    writer.Array8(Text("ready"));
    return *writer.Finish(XdmcpOpcode::Willing);
}

std::vector<std::uint8_t> Accept(std::uint32_t sessionId) {
    const std::vector<std::uint8_t> cookie(16, 0x5C);
    XdmcpWriter writer;
    writer.Card32(sessionId);
    writer.Array8({});
    writer.Array8({});
    writer.Array8(Text("MIT-MAGIC-COOKIE-1"));
    writer.Array8(cookie);
    return *writer.Finish(XdmcpOpcode::Accept);
}

std::vector<std::uint8_t> Alive(std::uint32_t sessionId) {
    XdmcpWriter writer;
    writer.Card8(1);
    writer.Card32(sessionId);
    return *writer.Finish(XdmcpOpcode::Alive);
}

std::optional<XdmcpOpcode> OpcodeOf(const std::optional<std::vector<std::uint8_t>>& datagram) {
    if (!datagram) return std::nullopt;
    const auto packet = ReadXdmcpPacket(*datagram);
    if (!packet || packet->version != kXdmcpVersion) return std::nullopt;
    return packet->opcode;
}

using XdmcpDisplaySide = ServerFixture;

// Only the queried manager's own port is listened to; it then gets Request and, once it
// accepts, Manage for its session. The session is the first client that the manager's
// cookie admits, not merely the first to connect, and its end resets the server.
TEST_F(XdmcpDisplaySide, DirectQueryManageAndTheSession) {
    UdpPeer manager;
    UdpPeer stranger;
    XdmcpDisplay& display = CurrentXdmcpDisplay();
    display.manager = manager.peer();
    display.initialState = XdmcpState::Query;
    StartXdmcp();
    ASSERT_GE(XdmcpSocketSlot(), 0);

    sockaddr_in displayAddress{};
    ASSERT_EQ(OpcodeOf(manager.Receive(&displayAddress)), XdmcpOpcode::Query);
    displayAddress.sin_addr.s_addr = inet_addr("127.0.0.1");

    // A Willing from another port must not be taken for the manager's.
    stranger.SendTo(displayAddress, Willing());
    manager.SendTo(displayAddress, Willing());
    ASSERT_TRUE(PumpUntil([&] { return display.state == XdmcpState::AwaitRequestAnswer; }));
    EXPECT_EQ(display.chosenManager, manager.peer());
    EXPECT_EQ(OpcodeOf(manager.Receive()), XdmcpOpcode::Request);
    stranger.ShortenTimeout();
    EXPECT_FALSE(stranger.Receive());

    manager.SendTo(displayAddress, Accept(7));
    ASSERT_TRUE(PumpUntil([&] { return display.state == XdmcpState::AwaitManageAnswer; }));
    const auto manage = manager.Receive();
    ASSERT_EQ(OpcodeOf(manage), XdmcpOpcode::Manage);
    XdmcpReader reader(ReadXdmcpPacket(*manage)->body);
    EXPECT_EQ(reader.Card32(), std::optional<std::uint32_t>{7});
    EXPECT_EQ(display.sessionId, 7u);

    // An Alive doubles the dormancy only when the pointer has been idle for longer.
    for (const auto& [idle, dormancy] :
         {std::pair{DWORD{1000}, 180u}, std::pair{DWORD{200'000}, 360u}}) {
        SCOPED_TRACE(idle);
        display.keepaliveDormancy = 180;
        display.state = XdmcpState::AwaitAlive;
        inputIdleMillis = idle;
        manager.SendTo(displayAddress, Alive(7));
        ASSERT_TRUE(PumpUntil([&] { return display.state == XdmcpState::Running; }));
        EXPECT_EQ(display.keepaliveDormancy, dormancy);
    }
    inputIdleMillis = 0;

    // Each session's end: a reset, or the end of the program with "xdmonce".
    xdmcpEnabled = true;
    const std::vector<std::uint8_t> cookie(16, 0x5C);
    for (const auto& [once, bit] :
         {std::pair{0, ResetRequested}, std::pair{1, TerminateRequested}}) {
        SCOPED_TRACE(once);
        cfgXdmOnce = once;
        display.state = XdmcpState::AwaitManageAnswer;  // as after Manage
        LoopbackClient session;
        ClientRecord* client = AcceptClient();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(display.state, XdmcpState::AwaitManageAnswer);  // not authorized yet
        ASSERT_EQ(AuthorizeNewClient(*client, Text("MIT-MAGIC-COOKIE-1"), cookie), std::nullopt);
        EXPECT_EQ(display.state, XdmcpState::Running);

        dispatchException = 0;
        CloseClient(*client);
        EXPECT_EQ(dispatchException, bit);
        EXPECT_EQ(display.state, XdmcpState::Query);
        // Closing the last client may clear the request (the last-client rule); it is
        // made again before the next wait.
        dispatchException = 0;
        EXPECT_TRUE(PumpUntil([&] { return dispatchException == bit; }));
        dispatchException = 0;
    }
    cfgXdmOnce = 0;
    xdmcpEnabled = false;
}

}  // namespace
