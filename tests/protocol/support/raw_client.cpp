/*
 * Speaks the X11 protocol byte by byte over a TCP socket, so that tests control byte order, timing
 * and malformed input that a client library would hide. Wire assembles requests and reads numbers
 * in either byte order. RawClient connects, performs the handshake and then exchanges messages;
 * Open does the first two steps and keeps the set-up block, from which the root and id accessors
 * read. Waits are bounded, and a failure comes back as an empty optional or false instead of an
 * exception.
 */
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "protocol/support/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace protocol_test {

namespace {

constexpr std::size_t SetupPrefixSize = 8;
constexpr std::size_t MessageSize = 32;
constexpr std::size_t RootWindowOffsetInRoot = 0;
constexpr std::size_t DefaultColormapOffsetInRoot = 4;
constexpr std::size_t CurrentInputMasksInRoot = 16;

using Clock = std::chrono::steady_clock;

// A display such as ":1" has no host part and means the loopback address. The result must be a
// numeric IPv4 address, because Connect parses it with inet_pton and does no name lookup.
std::string DisplayHost() {
    const char* display = std::getenv("DISPLAY");
    std::string host = display ? display : "127.0.0.1:0";
    host = host.substr(0, host.find(':'));
    return host.empty() ? "127.0.0.1" : host;
}

// Taking a deadline lets a loop of several reads share one time budget. A deadline already past is
// clamped to 0, which polls once; a negative timeout would make poll wait for ever. A closed
// connection also counts as readable, and the following recv reveals it.
bool WaitReadable(int socket, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{socket, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) > 0;
}

}  // namespace

Wire& Wire::U8(std::uint32_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

// 0x1234 becomes 12 34 when MSB-first and 34 12 otherwise. Higher bits are cut off by U8.
Wire& Wire::U16(std::uint32_t value) {
    if (order_ == ByteOrder::MsbFirst) {
        U8(value >> 8).U8(value);
    } else {
        U8(value).U8(value >> 8);
    }
    return *this;
}

Wire& Wire::U32(std::uint32_t value) {
    if (order_ == ByteOrder::MsbFirst) {
        U16(value >> 16).U16(value);
    } else {
        U16(value).U16(value >> 16);
    }
    return *this;
}

Wire& Wire::Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

Wire& Wire::Pad() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    return *this;
}

// Fills in the request's length, in units of four bytes, at bytes 2 and 3, which the caller must
// already have written as a placeholder. An 8-byte header with an 18-letter name is 26 bytes,
// padded to 28, so the length is 7. Padding is measured from the start of the whole buffer, so
// `start` has to be a multiple of 4. Lengths above 65535 do not fit and need FinishBigRequest.
Wire& Wire::FinishRequest(std::size_t start) {
    Pad();
    const std::size_t words = (bytes_.size() - start) / 4;
    const auto high = static_cast<std::uint8_t>(words >> 8);
    const auto low = static_cast<std::uint8_t>(words);
    bytes_[start + 2] = order_ == ByteOrder::MsbFirst ? high : low;
    bytes_[start + 3] = order_ == ByteOrder::MsbFirst ? low : high;
    return *this;
}

// A zero in the short length field announces a 32-bit length in the next four bytes. These are
// inserted after the header and count themselves: a request of 28 bytes grows to 32 and has the
// length 8.
Wire& Wire::FinishBigRequest(std::size_t start) {
    Pad();
    const auto words = static_cast<std::uint32_t>((bytes_.size() - start) / 4 + 1);
    Wire length(order_);
    length.U32(words);
    bytes_[start + 2] = 0;
    bytes_[start + 3] = 0;
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(start + 4);
    bytes_.insert(at, length.Bytes().begin(), length.Bytes().end());
    return *this;
}

// Reading beyond the end gives 0, so a cut-off answer shows up as zeros in a test and not as a
// crash. Load32 inherits this for each half.
std::uint16_t Wire::Load16(ByteOrder order, std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    const std::uint16_t a = bytes[at];
    const std::uint16_t b = bytes[at + 1];
    return static_cast<std::uint16_t>(order == ByteOrder::MsbFirst ? (a << 8) | b : (b << 8) | a);
}

std::uint32_t Wire::Load32(ByteOrder order, std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t first = Load16(order, bytes, at);
    const std::uint32_t second = Load16(order, bytes, at + 2);
    return order == ByteOrder::MsbFirst ? (first << 16) | second : (second << 16) | first;
}

// ":3.0" gives 6003, since atoi stops at the dot. A text without a colon counts as display 0.
int DisplayPort() {
    const char* display = std::getenv("DISPLAY");
    const std::string text = display ? display : ":0";
    const auto colon = text.find(':');
    const int number = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    return 6000 + number;
}

// The source is left with -1, so its destructor does not close the socket that now belongs to this
// object.
RawClient::RawClient(RawClient&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      order_(other.order_),
      setup_(std::move(other.setup_)) {}

RawClient& RawClient::operator=(RawClient&& other) noexcept {
    if (this != &other) {
        Close();
        socket_ = std::exchange(other.socket_, -1);
        order_ = other.order_;
        setup_ = std::move(other.setup_);
    }
    return *this;
}

RawClient::~RawClient() {
    Close();
}

void RawClient::Close() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
}

std::optional<RawClient> RawClient::Connect(ByteOrder order, const char* fromAddress) {
    // Not inherited: a program that the test starts must not keep a closed client alive.
    const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) return std::nullopt;
    // The client owns the handle from here on, so the early returns below close it through the
    // destructor.
    RawClient client(handle, order);
    const int on = 1;
    // Without this the kernel may gather small writes into one packet, which would undo the gaps
    // that SendSlowly puts between bytes.
    setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The port stays 0, so the system picks a free one and just the source address is fixed.
    if (fromAddress) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, fromAddress, &local.sin_addr) != 1 ||
            bind(handle, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            return std::nullopt;
        }
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(DisplayPort()));
    if (inet_pton(AF_INET, DisplayHost().c_str(), &server.sin_addr) != 1 ||
        connect(handle, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        return std::nullopt;
    }
    return client;
}

// A refusal gives no client and its reason is lost; a test that wants the reason calls Connect and
// Handshake itself. After Connect alone the set-up block is empty and the root and id accessors
// return 0.
std::optional<RawClient> RawClient::Open(ByteOrder order, const char* fromAddress) {
    auto client = Connect(order, fromAddress);
    if (!client) return std::nullopt;
    auto answer = client->Handshake();
    if (!answer || !answer->success) return std::nullopt;
    client->setup_ = std::move(*answer);
    return client;
}

bool RawClient::Send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // send may accept just part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the server into a false result instead of a signal that ends the test program.
        const ssize_t sent = send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
}

bool RawClient::SendSlowly(std::span<const std::uint8_t> bytes, std::chrono::milliseconds gap) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!Send(bytes.subspan(i, 1))) return false;
        std::this_thread::sleep_for(gap);
    }
    return true;
}

// Gives the full count or nothing. Bytes read before a timeout are dropped, so after one the
// stream may stand in the middle of a message. A count of 0 succeeds without touching the socket,
// as for an empty set-up block.
std::optional<std::vector<std::uint8_t>> RawClient::Receive(std::size_t count,
                                                            std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::vector<std::uint8_t> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        if (!WaitReadable(socket_, deadline)) return std::nullopt;
        const ssize_t n = recv(socket_, bytes.data() + got, count - got, 0);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool RawClient::ClosedByServer(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    std::uint8_t scratch[4096];
    // Pending events and replies are read and thrown away, because the end of the stream comes
    // after them. When this returns false, those messages are gone for later calls.
    while (WaitReadable(socket_, deadline)) {
        const ssize_t n = recv(socket_, scratch, sizeof scratch, 0);
        if (n <= 0) return true;
    }
    return false;
}

std::optional<SetupAnswer> RawClient::Handshake(std::uint16_t major, std::uint16_t minor,
                                                std::string_view authorizationName) {
    Wire prefix(order_);
    // The first byte tells the server which byte order the client uses, and the answer is then
    // read in that order. The authorization name's length is sent unpadded, and its data length is
    // 0.
    prefix.U8(order_ == ByteOrder::MsbFirst ? 'B' : 'l').U8(0).U16(major).U16(minor);
    prefix.U16(static_cast<std::uint32_t>(authorizationName.size())).U16(0).U16(0);
    prefix.Text(authorizationName).Pad();
    if (!Send(prefix.Bytes())) return std::nullopt;
    auto head = Receive(SetupPrefixSize);
    if (!head) return std::nullopt;
    SetupAnswer answer;
    answer.prefix = *head;
    answer.success = (*head)[0] == 1;
    const std::size_t words = Wire::Load16(order_, *head, 6);
    auto block = Receive(words * 4);
    if (!block) return std::nullopt;
    answer.block = std::move(*block);
    if (!answer.success) {
        // The reason's length is one byte in the prefix. It is capped at the block's size, so a
        // length that is too large does not read past the end.
        answer.reason.assign(
            answer.block.begin(),
            answer.block.begin() + std::min<std::size_t>((*head)[1], answer.block.size()));
    }
    return answer;
}

std::optional<Message> RawClient::Next(std::chrono::milliseconds wait) {
    auto head = Receive(MessageSize, wait);
    if (!head) return std::nullopt;
    Message message{std::move(*head)};
    if (message.IsReply()) {
        // A reply says at byte 4 how many four-byte units follow its first 32 bytes: 2 means 8
        // more. They are read here so that the next call starts on a message boundary. This second
        // read gets a full wait of its own.
        const std::size_t tail = std::size_t{Wire::Load32(order_, message.bytes, 4)} * 4;
        if (tail > 0) {
            auto rest = Receive(tail, wait);
            if (!rest) return std::nullopt;
            message.bytes.insert(message.bytes.end(), rest->begin(), rest->end());
        }
    }
    return message;
}

std::optional<Message> RawClient::Ask(std::span<const std::uint8_t> request,
                                      std::chrono::milliseconds wait) {
    if (!Send(request)) return std::nullopt;
    // Events that arrive first are dropped, and the wait starts anew after each. Sequence numbers
    // are not compared, so an answer still due to an earlier request would be taken for this one.
    while (auto message = Next(wait)) {
        if (message->IsReply() || message->IsError()) return message;
    }
    return std::nullopt;
}

std::uint32_t RawClient::IdBase() const {
    return Wire::Load32(order_, setup_.block, 4);
}

// The roots follow 32 fixed bytes, the vendor text padded to a multiple of 4, and 8 bytes per
// pixmap format. A 7-letter vendor and 3 formats give 32 + 8 + 24 = 64. For a block too short to
// hold the counts, the offset is its end, so the loads built on it return 0.
std::size_t RawClient::FirstRootOffset() const {
    const auto& block = setup_.block;
    if (block.size() < 32) return block.size();
    const std::size_t vendor = Wire::Load16(order_, block, 16);
    const std::size_t formats = block[21];
    return 32 + (vendor + 3) / 4 * 4 + 8 * formats;
}

std::uint32_t RawClient::RootWindow() const {
    return Wire::Load32(order_, setup_.block, FirstRootOffset() + RootWindowOffsetInRoot);
}

// This is the state at the moment of connecting; masks selected later do not show in it.
std::uint32_t RawClient::RootEventMasks() const {
    return Wire::Load32(order_, setup_.block, FirstRootOffset() + CurrentInputMasksInRoot);
}

std::uint32_t RawClient::DefaultColormap() const {
    return Wire::Load32(order_, setup_.block, FirstRootOffset() + DefaultColormapOffsetInRoot);
}

}  // namespace protocol_test
