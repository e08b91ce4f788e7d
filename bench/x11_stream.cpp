// Records what a client sends to a display server, and sends it again, as the client did, to
// another program that takes the same bytes.
//
//   vorlane_stream record LISTEN_PORT SERVER_PORT FILE
//       Passes one client's connection on loopback through to the server and back. The bytes
//       that the client sent go to FILE; the numbers of the requests that the server answered
//       with a reply go to FILE.replies, one a line: those are the ones that the client waited
//       for.
//   vorlane_stream replay PORT FILE
//       Sends the recorded bytes to PORT in writes of at most 16 KiB, as the client library
//       buffers them, and waits for the reply wherever the client waited, reading it as the
//       client libraries do: a reply with data straight into memory of its own, the data then
//       copied into the caller's. It prints the seconds between the pair of one-pixel GetImage
//       round trips that hold the most requests: the client's timed loop, which it brackets
//       so, with its last round trip included.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t GetImageOpcode = 73;
constexpr std::size_t ClientBufferSize = 16384;

std::uint16_t Card16(const std::uint8_t* p, bool msbFirst) {
    return msbFirst ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                    : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

std::uint32_t Card32(const std::uint8_t* p, bool msbFirst) {
    return msbFirst ? std::uint32_t{Card16(p, true)} << 16 | Card16(p + 2, true)
                    : std::uint32_t{Card16(p + 2, false)} << 16 | Card16(p, false);
}

std::size_t Pad4(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vorlane_stream: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect");
    }
    // As the client library does: requests go out when written, not when the stack likes.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

/// Frames the client's side of a connection: the set-up, then requests one by one.
class ClientFraming {
public:
    /// The length of the next complete unit at `at`, or 0 while it is incomplete.
    std::size_t Next(const Bytes& bytes, std::size_t at) {
        const std::size_t available = bytes.size() - at;
        const std::uint8_t* p = bytes.data() + at;
        if (!setUp_) {
            if (available < 12) return 0;
            msbFirst_ = p[0] == 'B';
            const std::size_t length =
                12 + Pad4(Card16(p + 6, msbFirst_)) + Pad4(Card16(p + 8, msbFirst_));
            if (available < length) return 0;
            setUp_ = true;
            return length;
        }
        if (available < 4) return 0;
        std::size_t length = std::size_t{Card16(p + 2, msbFirst_)} * 4;
        if (length == 0) {  // a big request: the length is in the next word
            if (available < 8) return 0;
            length = std::max<std::size_t>(std::size_t{Card32(p + 4, msbFirst_)} * 4, 8);
        }
        return available >= length ? length : 0;
    }
    bool msbFirst() const { return msbFirst_; }

private:
    bool setUp_ = false;
    bool msbFirst_ = false;
};

/// Frames the server's side: the set-up answer, then replies, errors and events.
class ServerFraming {
public:
    explicit ServerFraming(const ClientFraming& client) : client_(client) {}

    /// The length of the next complete unit at `at`, or 0 while it is incomplete.
    std::size_t Next(const Bytes& bytes, std::size_t at) {
        const std::size_t length = Length(bytes, at);
        if (length == 0 || bytes.size() - at < length) return 0;
        setUp_ = true;
        return length;
    }

    /// The length of the unit that starts at `at`, complete or not; 0 until its header came.
    std::size_t Length(const Bytes& bytes, std::size_t at) const {
        const std::size_t available = bytes.size() - at;
        const std::uint8_t* p = bytes.data() + at;
        const bool msb = client_.msbFirst();
        if (!setUp_) return available < 8 ? 0 : 8 + std::size_t{Card16(p + 6, msb)} * 4;
        if (available > 0 && p[0] != 1) return 32;
        return available < 8 ? 0 : 32 + std::size_t{Card32(p + 4, msb)} * 4;
    }

private:
    const ClientFraming& client_;
    bool setUp_ = false;
};

/// The full request number of a reply's 16-bit sequence, given how many requests went out.
std::uint64_t Unwrap(std::uint16_t sequence, std::uint64_t sent) {
    std::uint64_t full = (sent & ~std::uint64_t{0xFFFF}) | sequence;
    if (full > sent && full >= 0x10000) full -= 0x10000;
    return full;
}

int Record(int listenPort, int serverPort, const std::string& file) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listenPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
        listen(listener, 1)) {
        Fail("listen");
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) Fail("accept");
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    close(listener);
    const int server = Connect(serverPort);

    Bytes sent;      // all that the client sent
    Bytes answered;  // what the server sent, from the first unit not yet framed
    ClientFraming clientFraming;
    ServerFraming serverFraming(clientFraming);
    std::size_t framedSent = 0;
    std::uint64_t requests = 0;  // the set-up is not counted
    bool setUpSeen = false;
    bool setUpAnswered = false;
    std::set<std::uint64_t> replies;

    pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    std::uint8_t chunk[65536];
    for (bool open = true; open;) {
        if (poll(both, 2, -1) < 0) Fail("poll");
        for (int side = 0; side < 2; ++side) {
            if (!(both[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = read(both[side].fd, chunk, sizeof chunk);
            if (got <= 0) {
                open = false;
                break;
            }
            const int to = both[1 - side].fd;
            for (ssize_t done = 0; done < got;) {
                const ssize_t wrote = write(to, chunk + done, static_cast<std::size_t>(got - done));
                if (wrote <= 0) Fail("write");
                done += wrote;
            }
            if (side == 0) {
                sent.insert(sent.end(), chunk, chunk + got);
                while (const std::size_t length = clientFraming.Next(sent, framedSent)) {
                    framedSent += length;
                    if (setUpSeen) ++requests;
                    setUpSeen = true;
                }
                continue;
            }
            answered.insert(answered.end(), chunk, chunk + got);
            std::size_t at = 0;
            while (const std::size_t length = serverFraming.Next(answered, at)) {
                if (setUpAnswered && answered[at] == 1) {
                    const std::uint16_t sequence =
                        Card16(answered.data() + at + 2, clientFraming.msbFirst());
                    replies.insert(Unwrap(sequence, requests));
                }
                setUpAnswered = true;
                at += length;
            }
            answered.erase(answered.begin(), answered.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    close(client);
    close(server);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(sent.data()),
               static_cast<std::streamsize>(sent.size()));
    std::ofstream list(file + ".replies");
    for (std::uint64_t request : replies) list << request << '\n';
    return 0;
}

struct Unit {
    std::size_t start;
    std::size_t length;
    bool awaited;  // the client waited for its reply
    bool mark;     // a one-pixel GetImage: the client's bracket around a timed loop
};

void SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t wrote = write(fd, data, length);
        if (wrote <= 0) Fail("write");
        data += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

volatile std::uint8_t lastAnswerByte = 0;  // keeps the copies of the answers

/// Reads the server's units until the answer to request `awaited` (0: the set-up) came.
void AwaitAnswer(int fd, ServerFraming& framing, Bytes& pending, std::uint64_t awaited,
                 bool msbFirst) {
    std::uint8_t chunk[65536];
    for (;;) {
        std::size_t at = 0;
        bool done = false;
        while (const std::size_t length = framing.Next(pending, at)) {
            const std::uint8_t* p = pending.data() + at;
            at += length;
            if (awaited == 0 ||
                ((p[0] == 0 || p[0] == 1) && Card16(p + 2, msbFirst) == (awaited & 0xFFFF))) {
                // As the client library does, the answer lands in memory of its own.
                const std::unique_ptr<std::uint8_t[]> answer(new std::uint8_t[length]);
                std::memcpy(answer.get(), p, length);
                lastAnswerByte = answer[length - 1];
                done = true;
                break;
            }
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        if (done) return;
        // The start of an awaited reply with data: as the client library does, the rest is
        // read straight into the reply's own memory, and the data is then copied into memory
        // of the caller's, as the older library on top of it does for an image.
        const std::size_t length = framing.Length(pending, 0);
        if (awaited != 0 && length > 32 && length > pending.size() && pending[0] == 1 &&
            Card16(pending.data() + 2, msbFirst) == (awaited & 0xFFFF)) {
            const std::unique_ptr<std::uint8_t[]> answer(new std::uint8_t[length]);
            std::memcpy(answer.get(), pending.data(), pending.size());
            for (std::size_t held = pending.size(); held < length;) {
                const ssize_t got = read(fd, answer.get() + held, length - held);
                if (got <= 0) Fail("read");
                held += static_cast<std::size_t>(got);
            }
            const std::size_t dataLength = length - 32;
            const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[dataLength]);
            std::memcpy(data.get(), answer.get() + 32, dataLength);
            lastAnswerByte = data[dataLength - 1];
            pending.clear();
            return;
        }
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) Fail("read");
        pending.insert(pending.end(), chunk, chunk + got);
    }
}

int Replay(int port, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::uint64_t> replies;
    std::ifstream list(file + ".replies");
    for (std::uint64_t request; list >> request;) replies.insert(request);

    ClientFraming framing;
    std::vector<Unit> units;  // units[0] is the set-up; units[n] is request n
    for (std::size_t at = 0; const std::size_t length = framing.Next(bytes, at); at += length) {
        const std::uint8_t* p = bytes.data() + at;
        const bool big = length >= 8 && Card16(p + 2, framing.msbFirst()) == 0;
        const std::uint8_t* body = p + (big ? 8 : 4);
        const bool mark = !units.empty() && p[0] == GetImageOpcode && length >= 20 &&
                          Card16(body + 8, framing.msbFirst()) == 1 &&
                          Card16(body + 10, framing.msbFirst()) == 1;
        units.push_back({at, length, replies.contains(units.size()), mark});
    }
    // The timed loop: the stretch between two marks that holds the most requests.
    std::size_t timedFrom = 0;
    std::size_t timedTo = 0;
    for (std::size_t previous = 0, n = 1; n < units.size(); ++n) {
        if (!units[n].mark) continue;
        if (previous && n - previous > timedTo - timedFrom) {
            timedFrom = previous;
            timedTo = n;
        }
        previous = n;
    }
    if (timedTo == 0) {
        std::fprintf(stderr, "vorlane_stream: %s holds no timed loop\n", file.c_str());
        return 1;
    }

    const int fd = Connect(port);
    ServerFraming serverFraming(framing);
    Bytes pending;
    Bytes buffered;
    using Clock = std::chrono::steady_clock;
    Clock::time_point started{};
    double seconds = 0;
    for (std::size_t n = 0; n < units.size(); ++n) {
        const Unit& unit = units[n];
        const std::uint8_t* p = bytes.data() + unit.start;
        if (buffered.size() + unit.length > ClientBufferSize && !buffered.empty()) {
            SendAll(fd, buffered.data(), buffered.size());
            buffered.clear();
        }
        if (unit.length > ClientBufferSize) {
            SendAll(fd, p, unit.length);  // large requests go out directly
        } else {
            buffered.insert(buffered.end(), p, p + unit.length);
        }
        if (n == 0 || unit.awaited) {
            SendAll(fd, buffered.data(), buffered.size());
            buffered.clear();
            AwaitAnswer(fd, serverFraming, pending, n, framing.msbFirst());
        }
        if (n == timedFrom) started = Clock::now();
        if (n == timedTo) {
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
        }
    }
    SendAll(fd, buffered.data(), buffered.size());
    close(fd);
    std::printf("%.6f %zu\n", seconds, timedTo - timedFrom - 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "record" && argc == 5)
        return Record(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    if (verb == "replay" && argc == 4) return Replay(std::atoi(argv[2]), argv[3]);
    std::fprintf(stderr,
                 "usage: vorlane_stream record LISTEN_PORT SERVER_PORT FILE\n"
                 "       vorlane_stream replay PORT FILE\n");
    return 2;
}
