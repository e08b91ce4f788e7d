#pragma once
// The byte transfer on client sockets. Every receive and send on an X connection goes
// through these two, with the contract of Winsock's recv and send: bytes moved (> 0),
// 0 when the peer closed (receive only), or SOCKET_ERROR with the reason in
// WSAGetLastError (WSAEWOULDBLOCK: nothing can move now on a non-blocking socket).

#include <cstdint>
#include <span>

#include <X11/Xwinsock.h>

/// Win32s moves at most this many bytes per call; the calls never ask it for more.
constexpr int kWin32sTransferLimit = 0x7fff;

int ReceiveFromSocket(SOCKET socket, std::span<std::uint8_t> buffer, int flags = 0);
int SendToSocket(SOCKET socket, std::span<const std::uint8_t> bytes, int flags = 0);
