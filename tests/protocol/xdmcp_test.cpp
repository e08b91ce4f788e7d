// XDMCP against the real server, inside the test's own network namespace. The display
// managers are played here with the native libXdmcp, so that its reading and writing of
// the packets checks the server's own: they answer the server's queries as Willing, and
// the chosen one accepts, asks for Manage and starts the session as an X client admitted
// by its cookie. The user, on the Windows side, works the host chooser.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" {
#include <X11/Xdmcp.h>
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint16_t kXdmcpPort = 177;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";

std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) output.append(block, got);
    const int result = pclose(pipe);
    if (status) *status = result;
    return output;
}

/// The user helper in the server's prefix.
std::string User(const std::string& arguments, int* status = nullptr) {
    const char* user = std::getenv("VORLANE_USER");
    return RunCommand(
        std::string("wine \"") + (user ? user : "") + "\" " + arguments + " 2>/dev/null", status);
}

/// Waits up to `seconds` for `done`, looking every 200 ms.
template <typename Done>
bool WaitFor(Done done, int seconds = 20) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(milliseconds(200));
    }
    return done();
}

sockaddr_in Address(const char* dotted, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr(dotted);
    return address;
}

ARRAY8 Array8Of(const std::string& text) {
    ARRAY8 array{};
    XdmcpAllocARRAY8(&array, static_cast<int>(text.size()));
    std::memcpy(array.data, text.data(), text.size());
    return array;
}

std::string TextOf(const ARRAY8& array) {
    return {reinterpret_cast<const char*>(array.data), array.length};
}

/// One received packet: its header, its sender and the buffer left at its body.
struct Packet {
    XdmcpHeader header{};
    sockaddr_in from{};
    Clock::time_point at;
};

/// A display manager on a UDP port (177 unless told) of one loopback address.
class Manager {
public:
    explicit Manager(const char* dotted, std::uint16_t port = kXdmcpPort) {
        socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = Address(dotted, port);
        bound_ = bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        buffer_.data = static_cast<BYTE*>(std::calloc(XDM_MAX_MSGLEN, 1));
        buffer_.size = XDM_MAX_MSGLEN;
    }
    ~Manager() {
        close(socket_);
        std::free(buffer_.data);
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    bool bound() const { return bound_; }
    XdmcpBuffer& buffer() { return buffer_; }

    /// The next packet within the time, read with libXdmcp; its body is left in buffer().
    std::optional<Packet> Receive(milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd ready{socket_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            Packet packet;
            int length = sizeof packet.from;
            if (!XdmcpFill(socket_, &buffer_, reinterpret_cast<XdmcpNetaddr>(&packet.from),
                           &length)) {
                continue;
            }
            packet.at = Clock::now();
            if (!XdmcpReadHeader(&buffer_, &packet.header)) continue;
            return packet;
        }
    }

    /// The next packet of that opcode, passing over others.
    std::optional<Packet> Expect(int opcode, milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            auto packet = Receive(std::chrono::duration_cast<milliseconds>(end - Clock::now()));
            if (packet && packet->header.opcode == opcode) return packet;
        }
        return std::nullopt;
    }

    /// Throws away what has come so far.
    void Drain() {
        while (Receive(milliseconds(300))) {
        }
    }

    void Willing(const sockaddr_in& to, const std::string& name, const std::string& status) {
        ARRAY8 authentication{}, host = Array8Of(name), text = Array8Of(status);
        Header(WILLING, 6 + host.length + text.length);
        XdmcpWriteARRAY8(&buffer_, &authentication);
        XdmcpWriteARRAY8(&buffer_, &host);
        XdmcpWriteARRAY8(&buffer_, &text);
        Flush(to);
        XdmcpDisposeARRAY8(&host);
        XdmcpDisposeARRAY8(&text);
    }

    void Accept(const sockaddr_in& to, CARD32 session, const std::string& cookie) {
        ARRAY8 empty{}, name = Array8Of(kCookieName), data = Array8Of(cookie);
        Header(ACCEPT, 4 + 2 + 2 + 2 + name.length + 2 + data.length);
        XdmcpWriteCARD32(&buffer_, session);
        XdmcpWriteARRAY8(&buffer_, &empty);
        XdmcpWriteARRAY8(&buffer_, &empty);
        XdmcpWriteARRAY8(&buffer_, &name);
        XdmcpWriteARRAY8(&buffer_, &data);
        Flush(to);
        XdmcpDisposeARRAY8(&name);
        XdmcpDisposeARRAY8(&data);
    }

    void Alive(const sockaddr_in& to, bool running, CARD32 session) {
        Header(ALIVE, 5);
        XdmcpWriteCARD8(&buffer_, running ? 1 : 0);
        XdmcpWriteCARD32(&buffer_, session);
        Flush(to);
    }

    void Unwilling(const sockaddr_in& to) {
        ARRAY8 host = Array8Of("nobody"), status = Array8Of("no");
        Header(UNWILLING, 4 + host.length + status.length);
        XdmcpWriteARRAY8(&buffer_, &host);
        XdmcpWriteARRAY8(&buffer_, &status);
        Flush(to);
        XdmcpDisposeARRAY8(&host);
        XdmcpDisposeARRAY8(&status);
    }

    void Raw(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) {
        sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

private:
    void Header(int opcode, int length) {
        buffer_.pointer = 0;
        XdmcpHeader header{XDM_PROTOCOL_VERSION, static_cast<CARD16>(opcode),
                           static_cast<CARD16>(length)};
        XdmcpWriteHeader(&buffer_, &header);
    }
    void Flush(const sockaddr_in& to) {
        XdmcpFlush(socket_, &buffer_, reinterpret_cast<XdmcpNetaddr>(const_cast<sockaddr_in*>(&to)),
                   sizeof to);
    }

    int socket_ = -1;
    bool bound_ = false;
    XdmcpBuffer buffer_{};
};

/// A query's body: no authentication names are offered.
void ExpectNoAuthenticationNames(Manager& manager) {
    ARRAYofARRAY8 names{};
    ASSERT_TRUE(XdmcpReadARRAYofARRAY8(&manager.buffer(), &names));
    EXPECT_EQ(names.length, 0);
    XdmcpDisposeARRAYofARRAY8(&names);
}

/// Reads a Request as a manager must: every field, and the authorization it asks for.
void ExpectRequest(Manager& manager, const Packet& packet) {
    XdmcpBuffer& buffer = manager.buffer();
    CARD16 displayNumber = 99;
    ARRAY16 types{};
    ARRAYofARRAY8 addresses{}, authorizations{};
    ARRAY8 authenticationName{}, authenticationData{}, manufacturer{};
    ASSERT_TRUE(XdmcpReadCARD16(&buffer, &displayNumber));
    ASSERT_TRUE(XdmcpReadARRAY16(&buffer, &types));
    ASSERT_TRUE(XdmcpReadARRAYofARRAY8(&buffer, &addresses));
    ASSERT_TRUE(XdmcpReadARRAY8(&buffer, &authenticationName));
    ASSERT_TRUE(XdmcpReadARRAY8(&buffer, &authenticationData));
    ASSERT_TRUE(XdmcpReadARRAYofARRAY8(&buffer, &authorizations));
    ASSERT_TRUE(XdmcpReadARRAY8(&buffer, &manufacturer));
    EXPECT_EQ(displayNumber, 0);
    EXPECT_EQ(types.length, addresses.length);
    EXPECT_EQ(authenticationName.length, 0);
    int length = 2 + 1 + 2 * types.length + 1 + 2 + 2 + 1 + 2 + manufacturer.length;
    for (int i = 0; i < addresses.length; ++i) length += 2 + addresses.data[i].length;
    bool cookieOffered = false;
    for (int i = 0; i < authorizations.length; ++i) {
        length += 2 + authorizations.data[i].length;
        if (TextOf(authorizations.data[i]) == kCookieName) cookieOffered = true;
    }
    EXPECT_EQ(packet.header.length, length);
    EXPECT_TRUE(cookieOffered);
    XdmcpDisposeARRAY16(&types);
    XdmcpDisposeARRAYofARRAY8(&addresses);
    XdmcpDisposeARRAYofARRAY8(&authorizations);
    XdmcpDisposeARRAY8(&authenticationName);
    XdmcpDisposeARRAY8(&authenticationData);
    XdmcpDisposeARRAY8(&manufacturer);
}

/// The session id and class of a Manage.
void ExpectManage(Manager& manager, CARD32 session) {
    CARD32 id = 0;
    CARD16 displayNumber = 99;
    ARRAY8 displayClass{};
    ASSERT_TRUE(XdmcpReadCARD32(&manager.buffer(), &id));
    ASSERT_TRUE(XdmcpReadCARD16(&manager.buffer(), &displayNumber));
    ASSERT_TRUE(XdmcpReadARRAY8(&manager.buffer(), &displayClass));
    EXPECT_EQ(id, session);
    EXPECT_EQ(displayNumber, 0);
    EXPECT_EQ(TextOf(displayClass), "MIT-unspecified");
    XdmcpDisposeARRAY8(&displayClass);
}

/// The session's X client, admitted by the manager's cookie alone.
xcb_connection_t* ConnectSession(const std::string& cookie) {
    xcb_auth_info_t authorization{};
    std::string name = kCookieName;
    std::string data = cookie;
    authorization.namelen = static_cast<int>(name.size());
    authorization.name = name.data();
    authorization.datalen = static_cast<int>(data.size());
    authorization.data = data.data();
    return xcb_connect_to_display_with_auth_info("127.0.0.1:0", &authorization, nullptr);
}

/// Whether the server still answers on a connection.
bool Answers(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    std::free(reply);
    return reply != nullptr && xcb_connection_has_error(connection) == 0;
}

bool ServerListening() {
    return !RunCommand("ss -Hltn 'sport = :6000' 2>/dev/null").empty();
}

std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    const std::string text = User("rows");
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        rows.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

bool ChooserOpen() {
    return User("boxes").find("Choose Host for XDM Session") != std::string::npos;
}

/// Clicks row `index` of the chooser near its right end (or below the last row).
void ClickRow(int index, bool twice = false) {
    const std::string point = User("row " + std::to_string(index));
    ASSERT_FALSE(point.empty());
    User("mouse move " + point.substr(0, point.find('\n')));
    User(twice ? "mouse double left" : "mouse click left");
}

std::string ButtonState(const std::string& label) {
    const std::string state = User("button " + label);
    return state.substr(0, state.find('\n'));
}

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

constexpr milliseconds kPacketWait{20'000};

// The broadcast goes to the host file's two addresses. Both answer; the chooser lists each
// host once with its fields whole; forged, truncated and oversized datagrams and a row
// message posted by another program change nothing; Escape leaves the chooser open; asking
// again opens a fresh chooser; a double click connects to that row's host, which starts
// the session, whose end resets the server and queries again.
TEST(XdmcpChooser, BroadcastFillsTheChooserAndTheChoiceStartsTheSession) {
    Manager alpha("127.0.0.2");
    Manager beta("127.0.0.3");
    Manager stranger("127.0.0.4");
    ASSERT_TRUE(alpha.bound() && beta.bound() && stranger.bound());
    xcb_connection_t* observer = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(observer), 0);

    // Retransmission: unanswered queries come again 2, 4, 8 ... seconds apart. The first
    // may have gone out before this side listened.
    auto first = alpha.Expect(BROADCAST_QUERY, kPacketWait);
    ASSERT_TRUE(first);
    ExpectNoAuthenticationNames(alpha);
    auto second = alpha.Expect(BROADCAST_QUERY, kPacketWait);
    auto third = alpha.Expect(BROADCAST_QUERY, kPacketWait);
    ASSERT_TRUE(second && third);
    const double gap = SecondsBetween(first->at, second->at);
    EXPECT_TRUE(std::abs(gap - 2) < 1.0 || std::abs(gap - 4) < 1.0) << gap;
    EXPECT_NEAR(SecondsBetween(second->at, third->at), 2 * gap, 1.0);
    ASSERT_TRUE(beta.Expect(BROADCAST_QUERY, kPacketWait));

    const sockaddr_in display = third->from.sin_addr.s_addr == 0
                                    ? Address("127.0.0.1", ntohs(third->from.sin_port))
                                    : third->from;
    alpha.Willing(display, "alpha (lab) one", "load (low)");
    alpha.Willing(display, "alpha (lab) one", "load (low)");  // a repeat adds no row
    beta.Willing(display, "", "Willing to manage");
    ASSERT_TRUE(WaitFor([] { return Rows().size() == 2; })) << User("windows");
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows[0], "0\talpha (lab) one\t(127.0.0.2)\tload (low)");
    EXPECT_EQ(rows[1], "1\tWilling to manage\t(127.0.0.3)\t");
    EXPECT_EQ(ButtonState("Connect"), "disabled");

    // Nothing of this may add a row, end the chooser or end the server.
    stranger.Unwilling(display);  // would be fatal in answer to a direct query
    std::vector<std::uint8_t> truncated = {0, 1, 0, WILLING, 0, 40, 0, 0, 0, 3, 'b', 'a'};
    stranger.Raw(display, truncated);
    stranger.Raw(display, {0, 1, 0});                // shorter than a header
    std::vector<std::uint8_t> oversized(9000, 'x');  // past the packet limit
    oversized[0] = 0, oversized[1] = 1, oversized[2] = 0, oversized[3] = WILLING;
    oversized[4] = 0x23, oversized[5] = 0x22;
    stranger.Raw(display, oversized);
    std::vector<std::uint8_t> inconsistent = {0, 1, 0,   WILLING, 0, 9,   0,  0,
                                              0, 1, 'c', 0,       9, 'x', 'y'};
    stranger.Raw(display, inconsistent);  // the status claims more than the packet holds
    std::vector<std::uint8_t> otherVersion = {0, 2, 0, WILLING, 0, 6, 0, 0, 0, 0, 0, 0};
    stranger.Raw(display, otherVersion);
    // A row message for a host that does not exist, its parameter anything at all.
    User("post VorlaneWClass 0x40B 7 0x4141414141");
    User("post VorlaneWClass 0x40B 0 -1");
    User("post VorlaneWClass 0x40B 0 0");  // alpha again, already shown
    User("post VorlaneWClass 0x40A 0 0");  // a second chooser does not open over the first
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(Rows(), rows);
    EXPECT_TRUE(ServerListening());
    const std::string windows = User("boxes");
    const std::size_t one = windows.find("Choose Host for XDM Session");
    ASSERT_NE(one, std::string::npos);
    EXPECT_EQ(windows.find("Choose Host for XDM Session", one + 1), std::string::npos) << windows;

    User("key Escape");
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_TRUE(ChooserOpen());

    // A click anywhere along a row selects it; below the rows nothing is selected.
    ClickRow(1);
    ASSERT_TRUE(WaitFor([] { return ButtonState("Connect") == "enabled"; }, 5));
    EXPECT_EQ(Rows()[1], "1\tWilling to manage\t(127.0.0.3)\t\tselected");
    ClickRow(5);
    ASSERT_TRUE(WaitFor([] { return ButtonState("Connect") == "disabled"; }, 5));

    // Asking again: the chooser closes, the query goes out again, a fresh chooser opens.
    alpha.Drain();
    User("answer \"Query Again\"");
    ASSERT_TRUE(alpha.Expect(BROADCAST_QUERY, kPacketWait));
    ASSERT_TRUE(WaitFor([] { return !ChooserOpen(); }, 5));
    // A second host at beta's address and with beta's name shows no row of its own; the
    // row after it is still the host that it shows.
    Manager betaTwin("127.0.0.3", 1177);
    ASSERT_TRUE(betaTwin.bound());
    beta.Willing(display, "beta", "");
    std::this_thread::sleep_for(milliseconds(300));
    betaTwin.Willing(display, "beta", "");
    std::this_thread::sleep_for(milliseconds(300));
    alpha.Willing(display, "alpha", "ready");
    ASSERT_TRUE(WaitFor([] { return Rows().size() == 2; })) << User("windows");
    rows = Rows();
    EXPECT_EQ(rows[0], "0\tbeta\t(127.0.0.3)\t");
    EXPECT_EQ(rows[1], "1\talpha\t(127.0.0.2)\tready");

    // A double click on alpha's row connects to alpha.
    ClickRow(1, true);
    auto request = alpha.Expect(REQUEST, kPacketWait);
    ASSERT_TRUE(request) << User("windows");
    EXPECT_FALSE(betaTwin.Expect(REQUEST, milliseconds(500)));
    ExpectRequest(alpha, *request);
    ASSERT_TRUE(WaitFor([] { return !ChooserOpen(); }, 5));
    // An unanswered Request comes again after 2 seconds.
    auto again = alpha.Expect(REQUEST, kPacketWait);
    ASSERT_TRUE(again);
    EXPECT_NEAR(SecondsBetween(request->at, again->at), 2.0, 1.0);

    const std::string cookie = "0123456789abcdef";
    constexpr CARD32 session = 0x5E55;
    alpha.Accept(display, session, cookie);
    auto manage = alpha.Expect(MANAGE, kPacketWait);
    ASSERT_TRUE(manage);
    ExpectManage(alpha, session);
    xcb_connection_t* sessionClient = ConnectSession(cookie);
    ASSERT_EQ(xcb_connection_has_error(sessionClient), 0);
    EXPECT_TRUE(Answers(sessionClient));

    // The session's end resets the server, which then asks again from the start.
    alpha.Drain();
    xcb_disconnect(sessionClient);
    ASSERT_TRUE(alpha.Expect(BROADCAST_QUERY, kPacketWait));
    EXPECT_FALSE(Answers(observer));  // the reset closed every client
    xcb_disconnect(observer);
    EXPECT_TRUE(ServerListening());
}

// An indirect query goes to the one named manager, which forwards it; whoever answers
// Willing is listed. Cancel leaves the chooser and ends the server.
TEST(XdmcpChooser, IndirectQueryFillsTheChooserAndCancelEndsTheServer) {
    Manager alpha("127.0.0.1");
    Manager beta("127.0.0.3");
    ASSERT_TRUE(alpha.bound() && beta.bound());
    xcb_connection_t* observer = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(observer), 0);

    auto query = alpha.Expect(INDIRECT_QUERY, kPacketWait);
    ASSERT_TRUE(query);
    ExpectNoAuthenticationNames(alpha);
    alpha.Willing(query->from, "alpha", "forwarded");
    beta.Willing(query->from, "beta", "here");
    ASSERT_TRUE(WaitFor([] { return Rows().size() == 2; })) << User("windows");
    EXPECT_EQ(Rows()[1], "1\tbeta\t(127.0.0.3)\there");

    // Connect with no row selected asks again instead of connecting.
    User("answer Connect");  // disabled for a click, but the command still comes
    ASSERT_TRUE(alpha.Expect(INDIRECT_QUERY, kPacketWait));
    alpha.Willing(query->from, "alpha", "forwarded");
    ASSERT_TRUE(WaitFor([] { return Rows().size() == 1; })) << User("windows");

    User("answer Cancel");
    EXPECT_TRUE(WaitFor([] { return !ServerListening(); }, 20));
    EXPECT_FALSE(Answers(observer));
    xcb_disconnect(observer);
}

// A direct query takes the manager that answers; an idle session is kept alive with
// KeepAlive after 180 s, each carrying the session; with "xdmonce" the session's end ends
// the program.
TEST(XdmcpSession, DirectQueryKeepAliveAndTheLastSession) {
    Manager manager("127.0.0.1");
    ASSERT_TRUE(manager.bound());
    auto query = manager.Expect(QUERY, kPacketWait);
    ASSERT_TRUE(query);
    manager.Willing(query->from, "manager", "ok");
    ASSERT_TRUE(manager.Expect(REQUEST, kPacketWait));
    constexpr CARD32 session = 77;
    const std::string cookie = "fedcba9876543210";
    manager.Accept(query->from, session, cookie);
    ASSERT_TRUE(manager.Expect(MANAGE, kPacketWait));
    xcb_connection_t* sessionClient = ConnectSession(cookie);
    ASSERT_EQ(xcb_connection_has_error(sessionClient), 0);
    ASSERT_TRUE(Answers(sessionClient));
    const auto idleFrom = Clock::now();

    auto keepAlive = manager.Expect(KEEPALIVE, std::chrono::seconds(200));
    ASSERT_TRUE(keepAlive);
    EXPECT_NEAR(SecondsBetween(idleFrom, keepAlive->at), 180.0, 3.0);
    CARD16 displayNumber = 99;
    CARD32 id = 0;
    ASSERT_TRUE(XdmcpReadCARD16(&manager.buffer(), &displayNumber));
    ASSERT_TRUE(XdmcpReadCARD32(&manager.buffer(), &id));
    EXPECT_EQ(displayNumber, 0);
    EXPECT_EQ(id, session);
    // Unanswered, it comes again after 2 seconds; answered, the session goes on.
    auto again = manager.Expect(KEEPALIVE, kPacketWait);
    ASSERT_TRUE(again);
    EXPECT_NEAR(SecondsBetween(keepAlive->at, again->at), 2.0, 1.0);
    manager.Alive(query->from, true, session);
    EXPECT_FALSE(manager.Expect(KEEPALIVE, milliseconds(6000)));
    EXPECT_TRUE(Answers(sessionClient));

    xcb_disconnect(sessionClient);
    EXPECT_TRUE(WaitFor([] { return !ServerListening(); }, 20));
}

/// A display manager of the system's own, configured in a folder of the test's: it starts no
/// display of its own and answers direct queries from anyone.
class SystemDisplayManager {
public:
    SystemDisplayManager() {
        char name[] = "/tmp/vorlane-xdm.XXXXXX";
        if (!mkdtemp(name)) return;
        folder_ = name;
        const std::string d = folder_.string();
        std::filesystem::create_directory(folder_ / "auth");
        std::ofstream(folder_ / "Xservers");
        std::ofstream(folder_ / "Xresources");
        std::ofstream(folder_ / "Xaccess") << "*\n";
        std::ofstream(folder_ / "xdm-config")
            << "DisplayManager.errorLogFile: " << d << "/errors\n"
            << "DisplayManager.pidFile: " << d << "/pid\n"
            << "DisplayManager.servers: " << d << "/Xservers\n"
            << "DisplayManager.accessFile: " << d << "/Xaccess\n"
            << "DisplayManager.authDir: " << d << "/auth\n"
            << "DisplayManager.requestPort: 177\n"
            << "DisplayManager*authorize: true\n"
            << "DisplayManager*authName: MIT-MAGIC-COOKIE-1\n"
            << "DisplayManager*resources: " << d << "/Xresources\n"
            << "DisplayManager*userAuthDir: " << d << "/auth\n"
            << "DisplayManager*setup:\n"
            << "DisplayManager*startup:\n"
            << "DisplayManager*reset:\n";
        const std::string config = d + "/xdm-config";
        const char* arguments[] = {"xdm", "-config", config.c_str(), "-nodaemon", nullptr};
        if (posix_spawnp(&pid_, "xdm", nullptr, nullptr, const_cast<char**>(arguments), environ) !=
            0) {
            pid_ = 0;
        }
    }
    ~SystemDisplayManager() {
        Stop();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    SystemDisplayManager(const SystemDisplayManager&) = delete;
    SystemDisplayManager& operator=(const SystemDisplayManager&) = delete;

    bool running() const { return pid_ > 0; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    /// The authority file it wrote for the display, once it manages one.
    std::string AuthorityFile() const {
        std::error_code error;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(folder_ / "auth", error)) {
            if (entry.is_regular_file()) return entry.path().string();
        }
        return "";
    }
    std::string Errors() const {
        std::ifstream file(folder_ / "errors");
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = 0;
};

/// Whether a child of the root carries that WM_CLASS instance name.
bool RootHasClass(xcb_connection_t* connection, const std::string& instance) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (!tree) return false;
    bool found = false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
            nullptr);
        if (property) {
            const char* value = static_cast<const char*>(xcb_get_property_value(property));
            const int length = xcb_get_property_value_length(property);
            found =
                std::string(value, static_cast<std::size_t>(length)).rfind(instance + '\0', 0) == 0;
        }
        std::free(property);
    }
    std::free(tree);
    return found;
}

// The system's display manager, asked directly, puts its login window up on this display,
// through a connection that its cookie alone admits.
TEST(SystemDisplayManager, DirectQueryBringsUpItsLoginWindow) {
    if (access("/usr/bin/xdm", X_OK) != 0) GTEST_SKIP() << "xdm is not installed";
    SystemDisplayManager manager;
    ASSERT_TRUE(manager.running());
    std::string authority;
    ASSERT_TRUE(WaitFor(
        [&] {
            authority = manager.AuthorityFile();
            return !authority.empty();
        },
        40))
        << manager.Errors();

    setenv("XAUTHORITY", "/dev/null", 1);  // without the cookie: not admitted
    xcb_connection_t* stranger = xcb_connect("127.0.0.1:0", nullptr);
    EXPECT_NE(xcb_connection_has_error(stranger), 0);
    xcb_disconnect(stranger);

    setenv("XAUTHORITY", authority.c_str(), 1);
    xcb_connection_t* connection = xcb_connect("127.0.0.1:0", nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    EXPECT_TRUE(WaitFor([&] { return RootHasClass(connection, "xlogin"); }, 20))
        << manager.Errors();
    xcb_disconnect(connection);
    manager.Stop();
}

// The about box shows the screen as clients see it.
TEST(AboutBox, ShowsTheScreensValues) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    std::string visualClass;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id != screen->root_visual) continue;
            constexpr const char* names[] = {"StaticGray",  "GrayScale", "StaticColor",
                                             "PseudoColor", "TrueColor", "DirectColor"};
            visualClass = names[visuals.data->_class];
        }
    }
    ASSERT_FALSE(visualClass.empty());

    User("post VorlaneWClass 0x112 0x370 0");  // the system menu's about command
    std::string box;
    ASSERT_TRUE(WaitFor([&] {
        box = User("boxes");
        return box.find("About") != std::string::npos;
    }));
    EXPECT_NE(box.find("R6:2.2:D"), std::string::npos) << box;
    EXPECT_NE(box.find(" " + std::to_string(screen->root_depth) + " "), std::string::npos) << box;
    EXPECT_NE(box.find(visualClass), std::string::npos) << box;
    EXPECT_NE(box.find(std::to_string(screen->width_in_pixels) + " x " +
                       std::to_string(screen->height_in_pixels)),
              std::string::npos)
        << box;
    User("answer OK");
    EXPECT_TRUE(WaitFor([] { return User("boxes").find("About") == std::string::npos; }, 5));
    EXPECT_TRUE(Answers(connection));
    xcb_disconnect(connection);
}

}  // namespace
