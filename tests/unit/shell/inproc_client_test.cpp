// The in-process client against a listening socket of the test on loopback that plays the
// server: the set-up request it sends, the set-up reply it takes, the messages it cuts
// from the stream, and how it finds the machine's address.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/wait_loop.h"
#include "shell/inproc_client.h"
#include "support/loopback_server.h"
#include "support/unique_name.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

constexpr std::uint32_t kRoot = 0x2B;
constexpr std::uint32_t kIdBase = 0x00400000;
constexpr std::uint32_t kIdMask = 0x003FFFFF;

std::vector<std::vector<std::uint8_t>> handedOn;

template <class T>
void Append(std::vector<std::uint8_t>& bytes, const T& value) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

/// A set-up reply with two screens, so that the first one's root must be found and the
/// second one stepped over.
std::vector<std::uint8_t> SetupReply() {
    std::vector<std::uint8_t> body;
    xConnSetup fixed{};
    fixed.ridBase = kIdBase;
    fixed.ridMask = kIdMask;
    fixed.nbytesVendor = 5;
    fixed.numRoots = 2;
    fixed.numFormats = 1;
    Append(body, fixed);
    body.insert(body.end(), {'V', 'e', 'n', 'd', 'r', 0, 0, 0});
    Append(body, xPixmapFormat{});
    for (const std::uint32_t root : {kRoot, kRoot + 1}) {
        xWindowRoot screen{};
        screen.windowId = root;
        screen.nDepths = 2;
        Append(body, screen);
        xDepth depth{};
        depth.nVisuals = 1;
        Append(body, depth);
        Append(body, xVisualType{});
        Append(body, xDepth{});
    }
    xConnSetupPrefix prefix{};
    prefix.success = xTrue;
    prefix.majorVersion = 11;
    prefix.length = static_cast<CARD16>(body.size() / 4);
    std::vector<std::uint8_t> reply;
    Append(reply, prefix);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

std::vector<std::uint8_t> Event(std::uint8_t type, std::uint8_t detail) {
    std::vector<std::uint8_t> event(32);
    event[0] = type;
    event[1] = detail;
    return event;
}

std::vector<std::uint8_t> Reply(std::uint32_t tailWords) {
    std::vector<std::uint8_t> reply(32 + 4 * std::size_t{tailWords});
    reply[0] = X_Reply;
    std::memcpy(reply.data() + 4, &tailWords, 4);
    for (std::size_t at = 32; at < reply.size(); ++at) reply[at] = static_cast<std::uint8_t>(at);
    return reply;
}

class InProcessClientTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = WmSocketWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "XLWMWClass";
        RegisterClassA(&windowClass);
        handedOn.clear();
        inProcessPeers = {};
        inProcessPeers.processMessage = [](std::span<const std::uint8_t> message) {
            handedOn.emplace_back(message.begin(), message.end());
        };
        hostNameLookup = {};
        cfgLocalWindowManager = 0;
        Listen(htonl(INADDR_ANY));
    }

    void TearDown() override {
        StopWindowManager();
        if (server != INVALID_SOCKET) closesocket(server);
        if (listener != INVALID_SOCKET) closesocket(listener);
        if (!iniPath.empty()) DeleteFileA(iniPath.c_str());
        WSACleanup();
    }

    /// The test's "server": any free port, which becomes the display's.
    void Listen(unsigned long address) {
        if (listener != INVALID_SOCKET) closesocket(listener);
        listener = ListenAsServer(address, 4);
        ASSERT_NE(listener, INVALID_SOCKET);
    }

    /// The client connects and sends its set-up request; the test accepts it.
    std::vector<std::uint8_t> StartAndAccept() {
        StartWindowManager();
        EXPECT_NE(wmConnection, nullptr);
        server = accept(listener, nullptr, nullptr);
        EXPECT_NE(server, INVALID_SOCKET);
        return Receive(24);
    }

    std::vector<std::uint8_t> Receive(std::size_t length) { return ReceiveExactly(server, length); }

    void Send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(send(server, reinterpret_cast<const char*>(bytes.data()),
                       static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }

    /// Runs the client's notifications until `done` holds or two seconds have passed.
    template <class Done>
    bool PumpUntil(Done done) {
        for (int tick = 0; tick < 200 && !done(); ++tick) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
            if (!done()) Sleep(10);
        }
        return done();
    }

    void WriteSettings(const std::string& text) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        iniPath = std::string(folder) + "vorlane-inproc-" + UniqueTestToken() + ".ini";
        HANDLE file = CreateFileA(iniPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        cfgIniFilePath = iniPath;
    }

    SOCKET listener = INVALID_SOCKET;
    SOCKET server = INVALID_SOCKET;
    std::string iniPath;
};

TEST_F(InProcessClientTest, SendsTheSetupRequestWithThePrivateName) {
    const std::vector<std::uint8_t> request = StartAndAccept();
    ASSERT_EQ(request.size(), 24u);
    EXPECT_EQ(request[0], 'l') << "this machine stores the low byte first";
    EXPECT_EQ(request[2] | request[3] << 8, 11);
    EXPECT_EQ(request[4] | request[5] << 8, 0);
    EXPECT_EQ(request[6] | request[7] << 8, 10);
    EXPECT_EQ(request[8] | request[9] << 8, 0);
    EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 22), "VORLANEIPC");
    EXPECT_EQ(request[22] | request[23], 0);
    EXPECT_TRUE(wmConnection->notTraced);
}

TEST_F(InProcessClientTest, TakesTheSetupReplyAndCutsTheStreamIntoMessages) {
    StartAndAccept();
    // The reply arrives with two events behind it in one piece.
    std::vector<std::uint8_t> stream = SetupReply();
    for (const auto& event : {Event(MapRequest, 1), Event(ConfigureRequest, 2)}) {
        stream.insert(stream.end(), event.begin(), event.end());
    }
    Send(stream);
    ASSERT_TRUE(PumpUntil([] { return handedOn.size() == 2; }));
    EXPECT_EQ(wmState, WmState::Running);
    EXPECT_EQ(wmRootWindow, kRoot);
    EXPECT_EQ(handedOn[0], Event(MapRequest, 1));
    EXPECT_EQ(handedOn[1], Event(ConfigureRequest, 2));
    EXPECT_EQ(NewWmResourceId(), kIdBase | 1);
    EXPECT_EQ(NewWmResourceId(), kIdBase | 2);

    // Its first request selected the plain root events.
    const std::vector<std::uint8_t> select = Receive(16);
    ASSERT_EQ(select.size(), 16u);
    EXPECT_EQ(select[0], X_ChangeWindowAttributes);
    std::uint32_t words[3];
    std::memcpy(words, select.data() + 4, sizeof words);
    EXPECT_EQ(words[0], kRoot);
    EXPECT_EQ(words[1], std::uint32_t{CWEventMask});
    EXPECT_EQ(words[2], kPlainRootEvents);
    EXPECT_EQ(wmSequence, 2);

    // A bare reply, one whose tail outgrows the buffer, and one cut in two sends.
    handedOn.clear();
    const std::vector<std::uint8_t> small = Reply(0), large = Reply(6000), split = Reply(3);
    Send(small);
    Send(large);
    Send({split.begin(), split.begin() + 20});
    ASSERT_TRUE(PumpUntil([] { return handedOn.size() == 2; }));
    Sleep(50);
    PumpUntil([] { return false; });
    ASSERT_EQ(handedOn.size(), 2u) << "half a reply is not handed on";
    Send({split.begin() + 20, split.end()});
    ASSERT_TRUE(PumpUntil([] { return handedOn.size() == 3; }));
    EXPECT_EQ(handedOn[0], small);
    EXPECT_EQ(handedOn[1], large);
    EXPECT_EQ(handedOn[2], split);
}

TEST_F(InProcessClientTest, TheWindowManagerSelectsItsRootEvents) {
    cfgLocalWindowManager = 1;
    static std::uint32_t iconRoot = 0;
    inProcessPeers.setRootIconSize = [](std::uint32_t root) { iconRoot = root; };
    StartAndAccept();
    Send(SetupReply());
    ASSERT_TRUE(PumpUntil([] { return wmState == WmState::Running; }));
    const std::vector<std::uint8_t> select = Receive(16);
    ASSERT_EQ(select.size(), 16u);
    std::uint32_t mask = 0;
    std::memcpy(&mask, select.data() + 12, 4);
    EXPECT_EQ(mask, kWindowManagerRootEvents);
    EXPECT_EQ(iconRoot, kRoot);
}

TEST_F(InProcessClientTest, OutputThatWouldBlockGoesOutInOrderOnceTheSocketTakesIt) {
    StartAndAccept();
    // Far more than the sockets hold while the server side does not read.
    constexpr std::size_t kRequests = 4000, kSize = 4096;
    std::vector<std::uint8_t> request(kSize);
    for (std::size_t index = 0; index < kRequests; ++index) {
        std::memset(request.data(), static_cast<int>(index & 0xFF), kSize);
        std::memcpy(request.data(), &index, 4);
        ASSERT_GE(SendWmRequest(request), 0) << index;
    }
    ASSERT_GT(wmConnection->output->count, 0u) << "some output had to wait";

    u_long nonBlocking = 1;
    ioctlsocket(server, FIONBIO, &nonBlocking);
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> chunk(65536);
    PumpUntil([&] {
        for (;;) {
            const int got = recv(server, reinterpret_cast<char*>(chunk.data()),
                                 static_cast<int>(chunk.size()), 0);
            if (got <= 0) break;
            received.insert(received.end(), chunk.begin(), chunk.begin() + got);
        }
        return received.size() >= kRequests * kSize;
    });
    ASSERT_EQ(received.size(), kRequests * kSize);
    for (std::size_t index = 0; index < kRequests; ++index) {
        std::uint32_t stored = 0;
        std::memcpy(&stored, received.data() + index * kSize, 4);
        ASSERT_EQ(stored, index);
        ASSERT_EQ(received[index * kSize + kSize - 1], index & 0xFF) << index;
    }
    EXPECT_EQ(wmConnection->output->count, 0u);
}

int FailingHostName(char*, int) {
    return SOCKET_ERROR;
}
hostent* NoAddress(const char*) {
    return nullptr;
}
/// A name that resolves to a loopback address on which nobody listens.
hostent* SilentAddress(const char*) {
    static in_addr address{};
    static char* list[] = {reinterpret_cast<char*>(&address), nullptr};
    static hostent host{};
    address.s_addr = inet_addr("127.0.0.2");
    host.h_addrtype = AF_INET;
    host.h_length = sizeof(in_addr);
    host.h_addr_list = list;
    return &host;
}

TEST_F(InProcessClientTest, FindsTheServerWhenTheNameLookUpFails) {
    struct Case {
        const char* what;
        HostNameLookup lookup;
        const char* settings;
    };
    const Case cases[] = {
        {"no host name: the settings' address",
         {FailingHostName, gethostbyname},
         "[XSettings]\r\nHostName=here\r\nHostIPAddress=127.0.0.1\r\n"},
        {"a name without an address: loopback", {gethostname, NoAddress}, ""},
        {"an address that refuses: loopback", {gethostname, SilentAddress}, ""},
        {"a settings address that does not parse: loopback",
         {FailingHostName, gethostbyname},
         "[XSettings]\r\nHostName=here\r\nHostIPAddress=not-an-address\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listen(htonl(INADDR_LOOPBACK));
        WriteSettings(c.settings);
        hostNameLookup = c.lookup;
        ASSERT_EQ(StartAndAccept().size(), 24u);
        StopWindowManager();
        closesocket(server);
        server = INVALID_SOCKET;
    }
}

TEST_F(InProcessClientTest, FatalCasesEndTheServer) {
    // A refused set-up.
    EXPECT_EXIT(
        {
            StartAndAccept();
            std::vector<std::uint8_t> refusal(8);
            refusal[1] = 4;
            refusal[2] = 11;
            Send(refusal);
            Send({'N', 'o', '!', ' '});
            PumpUntil([] { return false; });
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    // A reply whose screens run past its end.
    EXPECT_EXIT(
        {
            StartAndAccept();
            std::vector<std::uint8_t> reply = SetupReply();
            reply.resize(reply.size() - 40);
            reply[6] = static_cast<std::uint8_t>((reply.size() - 8) / 4);
            Send(reply);
            PumpUntil([] { return false; });
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    // No host name and no settings to take its place.
    EXPECT_EXIT(
        {
            WriteSettings("[XSettings]\r\nHostName=here\r\n");
            hostNameLookup.hostName = FailingHostName;
            ConnectWmClient(nullptr, SocketEventMessage);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    // A read of a connection that closed once the client runs. FD_CLOSE itself is let
    // pass, since each generation's end closes the connection before the client stops.
    EXPECT_EXIT(
        {
            StartAndAccept();
            Send(SetupReply());
            PumpUntil([] { return wmState == WmState::Running; });
            closesocket(server);
            PumpUntil([] { return false; });
            ProcessWmInput();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
