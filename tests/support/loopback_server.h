#pragma once
// A test's end of a loopback connection: a listening socket on a free port that becomes the
// display's, as when the test plays the server, and exact reads of what the other end sent.

#include <cstdint>
#include <vector>

#include "oslayer/connections.h"

#include <X11/Xwinsock.h>

/// Listens at a free port of `address` and makes it the display's port; an invalid socket
/// when that fails.
inline SOCKET ListenAsServer(unsigned long address, int backlog) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener == INVALID_SOCKET) return listener;
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = address;
    int length = sizeof own;
    if (bind(listener, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        listen(listener, backlog) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    displayNumber = ntohs(own.sin_port) - XTcpPort;
    return listener;
}

/// `length` bytes from the socket, or fewer when it closed first.
inline std::vector<std::uint8_t> ReceiveExactly(SOCKET from, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::size_t got = 0;
    while (got < length) {
        const int step = recv(from, reinterpret_cast<char*>(bytes.data() + got),
                              static_cast<int>(length - got), 0);
        if (step <= 0) break;
        got += static_cast<std::size_t>(step);
    }
    bytes.resize(got);
    return bytes;
}
