#pragma once
// A client that speaks the protocol over a bare TCP socket, in either byte order, for the
// tests that need what a client library hides: the other byte order, malformed requests,
// requests sent a byte at a time, clients that stop reading or vanish.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace protocol_test {

using namespace std::chrono_literals;

enum class ByteOrder { LsbFirst, MsbFirst };

/// Bytes laid out in one byte order: requests to send, and the values read back out of
/// replies in the same order.
class Wire {
public:
    explicit Wire(ByteOrder order) : order_(order) {}

    Wire& U8(std::uint32_t value);
    Wire& U16(std::uint32_t value);
    Wire& U32(std::uint32_t value);
    Wire& Text(std::string_view text);  // the bytes, without padding
    Wire& Pad();                        // zeros up to a multiple of 4

    /// Writes the length of the request that starts at `start` into its header, in words.
    Wire& FinishRequest(std::size_t start = 0);
    /// The same in the BIG-REQUESTS form: a 16-bit length of 0 and a 32-bit one after it.
    Wire& FinishBigRequest(std::size_t start = 0);

    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }

    static std::uint16_t Load16(ByteOrder order, std::span<const std::uint8_t> bytes,
                                std::size_t at);
    static std::uint32_t Load32(ByteOrder order, std::span<const std::uint8_t> bytes,
                                std::size_t at);

private:
    ByteOrder order_;
    std::vector<std::uint8_t> bytes_;
};

/// What the server sent at the end of the connection set-up.
struct SetupAnswer {
    bool success = false;
    std::string reason;               // of a refusal
    std::vector<std::uint8_t> block;  // everything after the 8-byte prefix
    std::vector<std::uint8_t> prefix;
};

/// One reply, event or error as it came, with its tail.
struct Message {
    std::vector<std::uint8_t> bytes;
    bool IsReply() const { return !bytes.empty() && bytes[0] == 1; }
    bool IsError() const { return !bytes.empty() && bytes[0] == 0; }
};

class RawClient {
public:
    RawClient(RawClient&& other) noexcept;
    RawClient& operator=(RawClient&& other) noexcept;
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient();

    /// A TCP connection to the display of DISPLAY, from `fromAddress` when one is given (a
    /// second loopback address is another host to the server).
    static std::optional<RawClient> Connect(ByteOrder order, const char* fromAddress = nullptr);
    /// Connects and completes a successful set-up; none when either fails.
    static std::optional<RawClient> Open(ByteOrder order, const char* fromAddress = nullptr);

    ByteOrder Order() const { return order_; }
    Wire NewWire() const { return Wire(order_); }

    bool Send(std::span<const std::uint8_t> bytes);
    bool SendSlowly(std::span<const std::uint8_t> bytes, std::chrono::milliseconds gap);
    /// Exactly `count` bytes, or none when they do not come within the time.
    std::optional<std::vector<std::uint8_t>> Receive(std::size_t count,
                                                     std::chrono::milliseconds wait = 10s);
    /// True when the server closes the connection within the time.
    bool ClosedByServer(std::chrono::milliseconds wait = 10s);

    /// Sends the 12-byte prefix with the given version and authorization name and reads the
    /// answer; none when the connection ends without one.
    std::optional<SetupAnswer> Handshake(std::uint16_t major = 11, std::uint16_t minor = 0,
                                         std::string_view authorizationName = {});

    /// The next reply, event or error; none when nothing whole comes within the time.
    std::optional<Message> Next(std::chrono::milliseconds wait = 10s);
    /// Sends one request and returns the first reply or error that answers it, skipping events.
    std::optional<Message> Ask(std::span<const std::uint8_t> request,
                               std::chrono::milliseconds wait = 10s);

    std::uint16_t U16(const Message& message, std::size_t at) const {
        return Wire::Load16(order_, message.bytes, at);
    }
    std::uint32_t U32(const Message& message, std::size_t at) const {
        return Wire::Load32(order_, message.bytes, at);
    }

    /// The set-up block of a successful Open, and what it names.
    const SetupAnswer& Setup() const { return setup_; }
    std::uint32_t RootWindow() const;
    std::uint32_t IdBase() const;
    std::uint32_t DefaultColormap() const;
    /// The event masks that all clients together select on the first root.
    std::uint32_t RootEventMasks() const;

    void Close();
    int Socket() const { return socket_; }

private:
    RawClient(int socket, ByteOrder order) : socket_(socket), order_(order) {}
    std::size_t FirstRootOffset() const;

    int socket_ = -1;
    ByteOrder order_;
    SetupAnswer setup_;
};

/// The TCP port of the display that DISPLAY names (6000 plus the display number).
int DisplayPort();

}  // namespace protocol_test
