/*
 * Sends bytes through the socket helpers over a real loopback connection and checks counts,
 * contents and error results. The fixture builds the connected pair in a single thread and closes
 * it again. One test covers ordinary transfer, an empty socket and a closed peer; the other sets a
 * global platform flag that limits how much one call moves, which TearDown resets for the tests
 * that follow.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/settings.h"
#include "support/socket_io.h"

#include <X11/Xmd.h>  // BYTE, which Xwinsock.h leaves to the X types
#include <X11/Xwinsock.h>

namespace {

// A connected pair of loopback sockets.
class SocketPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port stays 0, so the system picks a free one at the bind; getsockname then reads it
        // back into `address` for the connect.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        // Connecting before accepting does not deadlock, because the listener's backlog completes
        // the connection on its own.
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server_ = accept(listener, nullptr, nullptr);
        closesocket(listener);
        ASSERT_NE(server_, INVALID_SOCKET);
    }
    void TearDown() override {
        platformFlags = {};
        if (client_ != INVALID_SOCKET) closesocket(client_);
        if (server_ != INVALID_SOCKET) closesocket(server_);
        WSACleanup();
    }

    SOCKET client_ = INVALID_SOCKET;
    SOCKET server_ = INVALID_SOCKET;
};

TEST_F(SocketPairTest, BytesArriveAsSentAndAClosedPeerReadsZero) {
    const std::vector<std::uint8_t> sent = {1, 2, 3, 4, 5};
    EXPECT_EQ(SendToSocket(client_, sent), 5);
    std::vector<std::uint8_t> received(16);
    EXPECT_EQ(ReceiveFromSocket(server_, received), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(received.begin(), received.begin() + 5), sent);

    // With nothing left to read, a blocking receive would hang the test; in non-blocking mode it
    // returns an error at once.
    u_long nonBlocking = 1;
    ioctlsocket(server_, FIONBIO, &nonBlocking);
    EXPECT_EQ(ReceiveFromSocket(server_, received), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    closesocket(client_);
    // Marked invalid so that TearDown does not close the same handle twice.
    client_ = INVALID_SOCKET;
    // Back to blocking, so that the read waits until the close has arrived instead of reporting
    // that it would block.
    nonBlocking = 0;
    ioctlsocket(server_, FIONBIO, &nonBlocking);
    EXPECT_EQ(ReceiveFromSocket(server_, received), 0);
}

TEST_F(SocketPairTest, Win32sMovesAtMost0x7fffBytesPerCall) {
    platformFlags.isWin32s = true;
    const std::vector<std::uint8_t> sent(100000, 7);
    const int first = SendToSocket(client_, sent);
    EXPECT_GT(first, 0);
    EXPECT_LE(first, kWin32sTransferLimit);
    std::vector<std::uint8_t> received(100000);
    int total = 0;
    // TCP keeps no message boundaries, so what one send moved may arrive in several pieces. Each
    // read continues behind the bytes already received.
    while (total < first) {
        const int got = ReceiveFromSocket(
            server_, std::span(received).subspan(static_cast<std::size_t>(total)));
        ASSERT_GT(got, 0);
        EXPECT_LE(got, kWin32sTransferLimit);
        total += got;
    }
    EXPECT_EQ(total, first);
}

}  // namespace
