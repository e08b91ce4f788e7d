#include <algorithm>
#include <climits>

#include "base/settings.h"
#include "support/socket_io.h"

#include <X11/Xwinsock.h>

namespace {
int TransferLength(std::size_t wanted) {
    const std::size_t limit = platformFlags.isWin32s ? kWin32sTransferLimit : INT_MAX;
    return static_cast<int>(std::min(wanted, limit));
}
}  // namespace

int ReceiveFromSocket(SOCKET socket, std::span<std::uint8_t> buffer, int flags) {
    return recv(socket, reinterpret_cast<char*>(buffer.data()), TransferLength(buffer.size()),
                flags);
}

int SendToSocket(SOCKET socket, std::span<const std::uint8_t> bytes, int flags) {
    return send(socket, reinterpret_cast<const char*>(bytes.data()), TransferLength(bytes.size()),
                flags);
}
