#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "base/wire.h"
#include "core/host/output.h"
#include "core/private_client.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/wait_loop.h"
#include "shell/inproc_client.h"
#include "shell/server_windows.h"
#include "support/socket_io.h"

#include <X11/X.h>
#include <X11/Xproto.h>

HWND wmWindow = nullptr;
WmState wmState = WmState::AwaitingSetup;
ConnectionRecord* wmConnection = nullptr;
std::uint32_t wmIdBase = 0;
std::uint32_t wmIdMask = 0;
std::uint32_t wmIdCounter = 0;
std::uint32_t wmRootWindow = 0;
std::uint16_t wmSequence = 0;
bool wmPendingMessage = false;
InProcessClientPeers inProcessPeers;
HostNameLookup hostNameLookup;

namespace {

constexpr std::size_t kHostNameLimit = 128;
constexpr std::size_t kHostAddressLimit = 20;
constexpr std::array<std::uint8_t, 3> kZeroPadding{};

std::size_t PadOf(std::size_t length) {
    return (4 - length % 4) % 4;
}

bool LittleEndianMachine() {
    const std::uint32_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

std::string ReadHostSetting(const char* key, std::size_t limit) {
    std::string text(limit + 1, '\0');
    const DWORD length = GetPrivateProfileStringA(
        "XSettings", key, "", text.data(), static_cast<DWORD>(text.size()), cfgIniFilePath.c_str());
    text.resize(length);
    return text;
}

/// The machine's own address: the first of its host name's, else the settings' address.
/// A name that does not resolve and an address that does not parse give loopback.
in_addr OwnAddress() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    std::array<char, kHostNameLimit + 1> name{};
    if (hostNameLookup.hostName(name.data(), static_cast<int>(kHostNameLimit)) == 0) {
        const hostent* host = hostNameLookup.hostByName(name.data());
        if (host && host->h_addrtype == AF_INET && host->h_length == sizeof(in_addr) &&
            host->h_addr_list && host->h_addr_list[0]) {
            std::memcpy(&address, host->h_addr_list[0], sizeof address);
        }
        return address;
    }
    const std::string hostName = ReadHostSetting("HostName", kHostNameLimit);
    const std::string hostAddress = ReadHostSetting("HostIPAddress", kHostAddressLimit);
    if (hostName.empty() || hostAddress.empty()) {
        AbortWithError("%s", LoadUiText(UiText::NoHostName));
    }
    const unsigned long parsed = inet_addr(hostAddress.c_str());
    if (parsed != INADDR_NONE) address.s_addr = parsed;
    return address;
}

void CloseSocket(SOCKET& socket) {
    if (socket == INVALID_SOCKET) return;
    shutdown(socket, SD_BOTH);
    closesocket(socket);
    socket = INVALID_SOCKET;
}

/// A blocking connect to the server's port at `address`; an invalid socket when it failed.
SOCKET ConnectTo(in_addr address) {
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == INVALID_SOCKET) return socket;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<u_short>(XTcpPort + displayNumber));
    server.sin_addr = address;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

void CloseWmConnection() {
    if (!wmConnection) return;
    CloseSocket(wmConnection->socket);
    ReleaseConnectionBuffers(*wmConnection);
    HeapDelete(wmConnection);
    wmConnection = nullptr;
}

/// A write failed: the socket goes, and the next read then fails.
std::int64_t FailWmOutput() {
    if (wmConnection) {
        CloseSocket(wmConnection->socket);
        if (wmConnection->output) wmConnection->output->count = 0;
    }
    return -1;
}

bool GrowBuffer(std::uint8_t*& buffer, std::size_t& size, std::size_t wanted) {
    void* grown = ResizeMemory(buffer, static_cast<std::int64_t>(wanted));
    if (!grown) return false;
    buffer = static_cast<std::uint8_t*>(grown);
    size = wanted;
    return true;
}

/// The length of the message at the front of `held`: `wanted`, or for 0 a reply's whole
/// length once its head is there, else 32; 8 while the head is still missing.
std::size_t NeededLength(std::size_t wanted, Bytes held) {
    if (wanted != 0) return wanted;
    if (held.size() < 8) return 8;
    if (held[0] == X_Reply) return 32 + 4 * std::size_t{LoadAt<std::uint32_t>(held, 4)};
    return 32;
}

[[noreturn]] void SetupFailed() {
    AbortWithError("%s", LoadUiText(cfgLocalWindowManager ? UiText::WmSetupFailed
                                                          : UiText::InternalSetupFailed));
}

/// Steps over one screen of the set-up reply; false when the reply ends inside it.
bool SkipScreen(Bytes reply, std::size_t& offset, std::uint32_t* root) {
    if (offset + sz_xWindowRoot > reply.size()) return false;
    const auto screen = LoadAt<xWindowRoot>(reply, offset);
    if (root) *root = screen.windowId;
    offset += sz_xWindowRoot;
    for (int depth = 0; depth < screen.nDepths; ++depth) {
        if (offset + sz_xDepth > reply.size()) return false;
        const auto header = LoadAt<xDepth>(reply, offset);
        offset += sz_xDepth + std::size_t{header.nVisuals} * sz_xVisualType;
        if (offset > reply.size()) return false;
    }
    return true;
}

/// The root of the first screen and the resource ids; false when the reply is malformed.
bool ParseSetupReply(Bytes reply) {
    if (reply.size() < sz_xConnSetupPrefix + sz_xConnSetup) return false;
    const auto fixed = LoadAt<xConnSetup>(reply, sz_xConnSetupPrefix);
    std::size_t offset = sz_xConnSetupPrefix + sz_xConnSetup + Pad4(fixed.nbytesVendor) +
                         std::size_t{fixed.numFormats} * sz_xPixmapFormat;
    if (fixed.numRoots == 0) return false;
    std::uint32_t root = 0;
    for (int screen = 0; screen < fixed.numRoots; ++screen) {
        if (!SkipScreen(reply, offset, screen == 0 ? &root : nullptr)) return false;
    }
    wmIdBase = fixed.ridBase;
    wmIdMask = fixed.ridMask;
    wmRootWindow = root;
    return true;
}

/// Takes the set-up reply once all of it is there; false while it is still coming.
bool TakeSetupReply() {
    const std::uint8_t* prefix = nullptr;
    std::int64_t got = ReadWmMessage(sz_xConnSetupPrefix, prefix);
    if (got == 0) return false;
    // Anything but Success (a refusal, or a demand to authenticate) ends the server.
    if (got < 0 || prefix[0] != xTrue) SetupFailed();
    const std::size_t total =
        sz_xConnSetupPrefix + 4 * std::size_t{LoadAt<std::uint16_t>(Bytes(prefix, 8), 6)};
    // Leave the head unread, so that the whole reply is read as one message.
    wmConnection->input->lastRequestLength = 0;
    const std::uint8_t* reply = nullptr;
    got = ReadWmMessage(total, reply);
    if (got == 0) return false;
    if (got < 0 || !ParseSetupReply(Bytes(reply, total))) SetupFailed();

    wmSequence = 1;
    wmIdCounter = 1;
    if (inProcessPeers.initSelectionBridge) {
        inProcessPeers.initSelectionBridge(GetModuleHandleA(nullptr), wmRootWindow);
    }
    if (cfgLocalWindowManager) {
        SelectWindowEvents(wmRootWindow, kWindowManagerRootEvents);
        if (inProcessPeers.setRootIconSize) inProcessPeers.setRootIconSize(wmRootWindow);
    } else {
        SelectWindowEvents(wmRootWindow, kPlainRootEvents);
    }
    if (inProcessPeers.announceServerStarted) inProcessPeers.announceServerStarted();
    wmState = WmState::Running;
    return true;
}

}  // namespace

void StartWindowManager() {
    wmState = WmState::AwaitingSetup;
    wmWindow = CreateWindowExA(0, kWmSocketWindowClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (!wmWindow) return;
    if (ConnectWmClient(wmWindow, SocketEventMessage) == 1) SendWmSetupRequest();
}

void StopWindowManager() {
    // The window and the connection go even when the set-up never finished.
    wmState = WmState::AwaitingSetup;
    CloseWmConnection();
    if (wmWindow) DestroyWindow(wmWindow);
    wmWindow = nullptr;
    if (cfgLocalWindowManager && inProcessPeers.destroyFrameClassChild) {
        inProcessPeers.destroyFrameClassChild();
    }
}

LRESULT CALLBACK WmSocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SocketEventMessage) {
        OnWmSocketEvent(window, wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void OnWmSocketEvent(HWND, WPARAM, LPARAM lParam) {
    if (WSAGETSELECTERROR(lParam) != 0) return;
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_READ:
        ProcessWmInput();
        SendAllPendingOutput();
        break;
    case FD_WRITE:
        // Output that would have blocked goes as soon as the socket takes it again.
        FlushWmOutput({});
        break;
    default:
        break;
    }
}

int ConnectWmClient(HWND window, UINT message) {
    const in_addr own = OwnAddress();
    SOCKET socket = ConnectTo(own);
    if (socket == INVALID_SOCKET && own.s_addr != htonl(INADDR_LOOPBACK)) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        socket = ConnectTo(loopback);
    }
    if (socket == INVALID_SOCKET) {
        LogErrorMessage("%s", LoadUiText(UiText::InternalSocketFailed));
        return -1;
    }
    if (WSAAsyncSelect(socket, window, message, FD_READ | FD_WRITE | FD_CLOSE) != 0) {
        CloseSocket(socket);
        return -1;
    }
    wmConnection = HeapNew<ConnectionRecord>();
    if (!wmConnection) {
        CloseSocket(socket);
        return -1;
    }
    wmConnection->socket = socket;
    wmConnection->connectTime = 0;
    // The client's own side is never traced; the server traces its side.
    wmConnection->notTraced = true;
    return 1;
}

void SendWmSetupRequest() {
    std::array<std::uint8_t, sz_xConnClientPrefix> prefix{};
    xConnClientPrefix head{};
    head.byteOrder = static_cast<CARD8>(LittleEndianMachine() ? 'l' : 'B');
    head.majorVersion = X_PROTOCOL;
    head.minorVersion = X_PROTOCOL_REVISION;
    head.nbytesAuthProto = static_cast<CARD16>(PrivateAuthorizationName.size());
    head.nbytesAuthString = 0;
    std::memcpy(prefix.data(), &head, sizeof head);
    WriteWmOutput(prefix);
    WriteWmOutput({reinterpret_cast<const std::uint8_t*>(PrivateAuthorizationName.data()),
                   PrivateAuthorizationName.size()});
    FlushWmOutput({});
}

std::int64_t WriteWmOutput(std::span<const std::uint8_t> data) {
    if (data.empty()) return 0;
    if (!wmConnection) return -1;
    if (!wmConnection->output) wmConnection->output = NewOutputBuffer();
    if (!wmConnection->output) return FailWmOutput();
    OutputBufferRecord& output = *wmConnection->output;
    const std::size_t pad = PadOf(data.size());
    if (output.count + data.size() + pad > output.size) return FlushWmOutput(data);
    std::memcpy(output.buffer + output.count, data.data(), data.size());
    std::memset(output.buffer + output.count + data.size(), 0, pad);
    output.count += data.size() + pad;
    return static_cast<std::int64_t>(data.size());
}

std::int64_t FlushWmOutput(std::span<const std::uint8_t> data) {
    if (!wmConnection || wmConnection->socket == INVALID_SOCKET) return -1;
    if (!wmConnection->output) {
        if (data.empty()) return 0;
        wmConnection->output = NewOutputBuffer();
        if (!wmConnection->output) return FailWmOutput();
    }
    OutputBufferRecord& output = *wmConnection->output;
    const std::size_t pad = PadOf(data.size());
    const std::size_t total = output.count + data.size() + pad;
    std::size_t done = 0;
    std::size_t attempt = total;
    while (done < total) {
        // The three pieces, cut to the number of bytes that this attempt may send.
        std::array<Bytes, 3> pieces{};
        std::size_t at = done;
        std::size_t room = std::min(attempt, total - done);
        const std::array<Bytes, 3> whole{Bytes(output.buffer, output.count), data,
                                         Bytes(kZeroPadding.data(), pad)};
        std::size_t start = 0;
        for (std::size_t index = 0; index < whole.size(); ++index) {
            const std::size_t end = start + whole[index].size();
            if (at < end && room > 0) {
                const std::size_t take = std::min(end - at, room);
                pieces[index] = whole[index].subspan(at - start, take);
                at += take;
                room -= take;
            }
            start = end;
        }
        const std::int64_t sent = SendBufferList(wmConnection->socket, pieces);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        const int error = sent == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
        if (error == WSAEWOULDBLOCK || (error == WSAEMSGSIZE && attempt == 1)) {
            // Keep the rest in order; FD_WRITE sends it when the socket takes it.
            const std::size_t unsent = total - done;
            const std::size_t bufferedLeft = output.count > done ? output.count - done : 0;
            std::memmove(output.buffer, output.buffer + (output.count - bufferedLeft),
                         bufferedLeft);
            if (output.size < unsent &&
                !GrowBuffer(output.buffer, output.size, unsent + BufferStartSize)) {
                return FailWmOutput();
            }
            const std::size_t dataDone = done > output.count ? done - output.count : 0;
            std::size_t tail = bufferedLeft;
            if (dataDone < data.size()) {
                std::memcpy(output.buffer + tail, data.data() + dataDone, data.size() - dataDone);
                tail += data.size() - dataDone;
            }
            std::memset(output.buffer + tail, 0, unsent - tail);
            output.count = unsent;
            return static_cast<std::int64_t>(data.size());
        }
        if (error == WSAEMSGSIZE) {
            attempt = std::max<std::size_t>(1, attempt / 2);
            continue;
        }
        return FailWmOutput();
    }
    output.count = 0;
    // A buffer that grew large is not kept at that size.
    if (output.size > BufferKeepLimit) GrowBuffer(output.buffer, output.size, BufferStartSize);
    return static_cast<std::int64_t>(data.size());
}

std::int64_t SendWmRequest(std::span<const std::uint8_t> request) {
    if (WriteWmOutput(request) < 0 || FlushWmOutput({}) < 0) return -1;
    return wmSequence++;
}

std::int64_t ReadWmMessage(std::size_t wanted, const std::uint8_t*& message) {
    if (!wmConnection) return -1;
    if (!wmConnection->input) wmConnection->input = NewInputBuffer();
    if (!wmConnection->input) return -1;
    InputBufferRecord& input = *wmConnection->input;
    input.current += input.lastRequestLength;
    input.lastRequestLength = 0;
    wmPendingMessage = false;
    const auto held = [&input] {
        return Bytes(input.buffer + input.current, input.count - input.current);
    };
    const auto moveToStart = [&input] {
        std::memmove(input.buffer, input.buffer + input.current, input.count - input.current);
        input.count -= input.current;
        input.current = 0;
    };

    std::size_t needed = NeededLength(wanted, held());
    if (held().size() < needed) {
        if (needed > kWmMessageLimit) return -1;
        if (held().empty() || input.current + needed > input.size) moveToStart();
        if (input.size < needed && !GrowBuffer(input.buffer, input.size, needed)) return -1;
        const int got = ReceiveFromSocket(
            wmConnection->socket, std::span(input.buffer + input.count, input.size - input.count));
        if (got < 1) return got < 0 && WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
        input.count += static_cast<std::size_t>(got);
        needed = NeededLength(wanted, held());
        if (input.size > BufferKeepLimit && held().size() < BufferStartSize &&
            needed < BufferStartSize) {
            moveToStart();
            if (!GrowBuffer(input.buffer, input.size, BufferStartSize)) return -1;
        }
        if (held().size() < needed) return 0;
        if (needed > kWmMessageLimit) return -1;
    }
    input.lastRequestLength = needed;
    const Bytes rest = held().subspan(needed);
    wmPendingMessage = !rest.empty() && rest.size() >= NeededLength(0, rest);
    message = input.buffer + input.current;
    return static_cast<std::int64_t>(needed);
}

std::uint32_t NewWmResourceId() {
    return (wmIdCounter++ & wmIdMask) | wmIdBase;
}

void ProcessWmInput() {
    if (wmState == WmState::AwaitingSetup && !TakeSetupReply()) return;
    for (;;) {
        const std::uint8_t* message = nullptr;
        const std::int64_t length = ReadWmMessage(0, message);
        if (length == 0) return;
        if (length < 0) AbortWithError("%s", LoadUiText(UiText::InternalReadFailed));
        if (static_cast<std::size_t>(length) >= kWmMessageSkipLength) continue;
        if (inProcessPeers.processMessage) {
            inProcessPeers.processMessage({message, static_cast<std::size_t>(length)});
        }
    }
}

std::int64_t SelectWindowEvents(std::uint32_t window, std::uint32_t eventMask) {
    std::array<std::uint8_t, sz_xChangeWindowAttributesReq + 4> request{};
    xChangeWindowAttributesReq head{};
    head.reqType = X_ChangeWindowAttributes;
    head.length = static_cast<CARD16>(request.size() / 4);
    head.window = window;
    head.valueMask = CWEventMask;
    std::memcpy(request.data(), &head, sizeof head);
    StoreAt<std::uint32_t>(request, sz_xChangeWindowAttributesReq, eventMask);
    return SendWmRequest(request);
}
