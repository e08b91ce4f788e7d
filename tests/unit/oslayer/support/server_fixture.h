#pragma once
// A listening server inside the test program: a hidden main window, the listener on a port
// of its own, loopback clients, and a small dispatcher that reads the ready clients'
// requests as the dispatch loop would.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/client.h"

#include <X11/Xwinsock.h>

using RequestBytes = std::vector<std::uint8_t>;

/// A client socket of the test, blocking, with a receive time-out.
class LoopbackClient {
public:
    LoopbackClient();
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    SOCKET socket() const { return socket_; }
    void Send(std::span<const std::uint8_t> bytes);
    /// Reads exactly `size` bytes, or fewer when the time-out or the end comes first.
    RequestBytes Receive(std::size_t size);
    /// Resets the connection instead of closing it cleanly.
    void Reset();
    void Close();

private:
    SOCKET socket_ = INVALID_SOCKET;
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs waits and reads requests until `done` holds or about five seconds passed.
    bool PumpUntil(const std::function<bool()>& done);
    /// Dispatches window messages, without a wait, until `count` socket notifications have
    /// come or about five seconds passed; how many came.
    int DispatchSocketNotifications(int count);
    /// The server's record of the newest client, once it has been accepted.
    ClientRecord* AcceptClient();

    /// Requests read so far, by client index.
    std::map<int, std::vector<RequestBytes>> requests;
    /// The requestLength of each request read, by client index.
    std::map<int, std::vector<std::uint32_t>> requestLengths;
    /// Runs on each request the test dispatcher reads.
    std::function<void(ClientRecord&)> onRequest;
};

/// A request of `words` words, opcode `opcode`, filled with a pattern.
RequestBytes MakeRequest(std::uint8_t opcode, std::uint16_t words, std::uint8_t fill = 0x5A);
/// A big request whose 32-bit length says `words`.
RequestBytes MakeBigRequest(std::uint8_t opcode, std::uint32_t words);
