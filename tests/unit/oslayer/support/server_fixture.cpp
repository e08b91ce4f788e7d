#include <array>
#include <chrono>

#include "base/settings.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/host_access.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"
#include "support/loopback_server.h"
#include "support/neighbours.h"
#include "support/server_fixture.h"
#include "support/unique_name.h"

namespace {

bool listening = false;

LRESULT CALLBACK HiddenWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SocketEventMessage) {
        NoteSocketEvent(static_cast<SOCKET>(wParam), lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void StartServer() {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HiddenWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VorlaneTestMain";
    RegisterClassA(&windowClass);
    mainWindow = CreateWindowExA(0, "VorlaneTestMain", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(mainWindow, nullptr);
    // A display of its own, so that the test does not meet a server on this machine.
    displayNumber = 200 + static_cast<int>(UniqueTestNumber() % 3000);
    CreateListeningSockets();
    InstallTestWaitHandlers();
    listening = true;
}

}  // namespace

LoopbackClient::LoopbackClient() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const DWORD timeout = 5000;
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(XTcpPort + displayNumber));
    EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

LoopbackClient::~LoopbackClient() {
    Close();
}

void LoopbackClient::Send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int sent = send(socket_, reinterpret_cast<const char*>(bytes.data() + done),
                              static_cast<int>(bytes.size() - done), 0);
        ASSERT_GT(sent, 0);
        done += static_cast<std::size_t>(sent);
    }
}

RequestBytes LoopbackClient::Receive(std::size_t size) {
    return ReceiveExactly(socket_, size);
}

void LoopbackClient::Reset() {
    const linger abort{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    Close();
}

void LoopbackClient::Close() {
    if (socket_ == INVALID_SOCKET) return;
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

void ServerFixture::SetUp() {
    if (!listening) StartServer();
    ASSERT_TRUE(listening);
    blockHandlerWaitMs = 50;
    refuseNewClients = false;
    cfgTraceScope = 0;
    cfgAllowAllHosts = 1;
    hostAccessEnabled = false;
}

void ServerFixture::TearDown() {
    CloseEveryClient();
    SendAllPendingOutput();
    // Notifications of the closed sockets may still arrive: let them pass.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    ClientsWithInput.Clear();
    CloseRecordedClients();
}

int ServerFixture::DispatchSocketNotifications(int count) {
    int noted = 0;
    MSG message;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (noted < count && std::chrono::steady_clock::now() < until) {
        if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) continue;
        if (message.message == SocketEventMessage) ++noted;
        DispatchMessageA(&message);
    }
    return noted;
}

bool ServerFixture::PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::array<int, 64> ready{};
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const int count = WaitForClientActivity(ready);
        for (int i = count - 1; i >= 0; --i) {
            ClientRecord* client =
                allClients[static_cast<std::size_t>(ready[static_cast<std::size_t>(i)])];
            if (!client) continue;
            timeToYield = false;
            while (!timeToYield) {
                const std::int64_t length = ReceiveNextRequest(*client);
                if (length < 0) {
                    CloseClient(*client);
                    break;
                }
                if (length == 0) break;
                requests[client->index].emplace_back(
                    client->requestBuffer, client->requestBuffer + client->requestLength * 4);
                requestLengths[client->index].push_back(client->requestLength);
                if (onRequest) onRequest(*client);
            }
            SendAllPendingOutput();
        }
    }
    return true;
}

ClientRecord* ServerFixture::AcceptClient() {
    const int before = acceptedClients;
    PumpUntil([&] { return acceptedClients > before; });
    return acceptedClients > before ? newestClient : nullptr;
}

RequestBytes MakeRequest(std::uint8_t opcode, std::uint16_t words, std::uint8_t fill) {
    RequestBytes bytes(std::size_t{words} * 4, fill);
    bytes[0] = opcode;
    StoreAt<std::uint16_t>(bytes, 2, words);
    return bytes;
}

RequestBytes MakeBigRequest(std::uint8_t opcode, std::uint32_t words) {
    RequestBytes bytes(std::size_t{words} * 4);
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    bytes[0] = opcode;
    bytes[1] = 3;
    StoreAt<std::uint16_t>(bytes, 2, 0);
    StoreAt<std::uint32_t>(bytes, 4, words);
    return bytes;
}
