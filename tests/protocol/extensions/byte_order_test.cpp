// A client of the other byte order, over a plain socket: every request, reply and event of
// SHAPE and SYNC that it sees must come turned around whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A big-endian connection: on this little-endian machine, the other byte order.
class BigEndianClient {
public:
    // Connects over loopback TCP to port 6000, which is X display 0, and runs the connection
    // setup. A constructor has no result to return, so a step that fails just returns early with
    // ready_ still false, and the test must check ready() before it uses idBase or root.
    BigEndianClient() {
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6000);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = socket_ >= 0 &&
                     ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (!connected_) return;
        // The setup request: 'B' asks for most significant byte first, 11 and 0 are the protocol
        // version, and both authorization lengths are zero. It goes through the private Send,
        // which leaves sequence_ alone, because the server counts requests from 1 after the setup.
        Send({'B', 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0});
        const Bytes head = Read(8);
        if (head.size() != 8 || head[0] != 1) return;
        const Bytes setup = Read(std::size_t{Get16(head, 6)} * 4);
        if (setup.size() < 32) return;
        idBase = Get32(setup, 4);
        const std::size_t vendor = (Get16(setup, 16) + 3u) & ~3u;
        // The first screen begins after 32 fixed bytes, the vendor string padded to a multiple of
        // four, and 8 bytes for each pixmap format, whose count is byte 21. A vendor string of 10
        // bytes and 7 formats would put it at 32 + 12 + 56 = 100. The screen's first field is its
        // root window.
        const std::size_t screens = 32 + vendor + std::size_t{setup[21]} * 8;
        root = Get32(setup, screens);
        ready_ = true;
    }
    ~BigEndianClient() {
        if (socket_ >= 0) ::close(socket_);
    }

    bool ready() const { return ready_; }

    // Most significant byte first, so 0x01 0x2C reads as 300. The at() calls throw on a packet
    // that is too short, which ends the test as a failure instead of reading past the end.
    static std::uint16_t Get16(const Bytes& bytes, std::size_t at) {
        return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
    }
    static std::uint32_t Get32(const Bytes& bytes, std::size_t at) {
        return std::uint32_t{Get16(bytes, at)} << 16 | Get16(bytes, at + 2);
    }

    /// Builds and sends a request; the length is filled in. Answers its sequence number.
    class Request {
    public:
        Request(std::uint8_t major, std::uint8_t minor) : bytes_{major, minor, 0, 0} {}
        Request& Card8(std::uint8_t value) {
            bytes_.push_back(value);
            return *this;
        }
        Request& Card16(std::uint16_t value) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
            bytes_.push_back(static_cast<std::uint8_t>(value));
            return *this;
        }
        Request& Card32(std::uint32_t value) {
            Card16(static_cast<std::uint16_t>(value >> 16));
            return Card16(static_cast<std::uint16_t>(value));
        }
        Request& Pad(std::size_t count) {
            bytes_.insert(bytes_.end(), count, 0);
            return *this;
        }
        // Pads to a multiple of four before counting, since the length field is in four-byte
        // words: a QueryExtension for SHAPE has 8 + 5 = 13 bytes, is padded to 16 and says 4. A
        // length passed in replaces the count in the header but leaves the bytes as they are.
        Bytes Finish(std::optional<std::uint16_t> length) {
            bytes_.resize((bytes_.size() + 3) & ~std::size_t{3}, 0);
            const std::uint16_t words =
                length.value_or(static_cast<std::uint16_t>(bytes_.size() / 4));
            bytes_[2] = static_cast<std::uint8_t>(words >> 8);
            bytes_[3] = static_cast<std::uint8_t>(words);
            return bytes_;
        }

    private:
        Bytes bytes_;
    };

    // The counter has 16 bits like the sequence field in replies, events and errors, so it wraps
    // in step with them. It agrees with the server's count as long as each request goes out
    // through this overload.
    std::uint16_t Send(Request request, std::optional<std::uint16_t> length = std::nullopt) {
        Send(request.Finish(length));
        return ++sequence_;
    }

    /// The next reply, event or error, whole; none when nothing comes within 10 seconds.
    std::optional<Bytes> Next() {
        Bytes packet = Read(32);
        if (packet.size() != 32) return std::nullopt;
        // A reply, code 1, counts its words beyond the first 32 bytes at byte 4. The events and
        // errors read here are 32 bytes long and hold other data there, which must not be taken as
        // a length.
        if (packet[0] == 1) {
            const Bytes rest = Read(std::size_t{Get32(packet, 4)} * 4);
            packet.insert(packet.end(), rest.begin(), rest.end());
        }
        return packet;
    }

    /// The next packet whose code is `code`, skipping others.
    std::optional<Bytes> NextOf(std::uint8_t code) {
        // The limit ends the search if unrelated packets keep coming, while a timeout ends it at
        // once with an empty result. The mask drops the top bit, which marks events sent by
        // SendEvent. Skipped packets are lost to later calls.
        for (int i = 0; i < 100; ++i) {
            auto packet = Next();
            if (!packet || ((*packet)[0] & 0x7F) == code) return packet;
        }
        return std::nullopt;
    }

    std::uint32_t idBase = 0;
    std::uint32_t root = 0;

private:
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(socket_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // A stream socket may hand over a packet in pieces, so this reads until the size is reached.
    // The 10 seconds apply to each wait, not to the whole. On timeout, error or end of stream the
    // result is shorter than asked, and callers tell that by its size.
    Bytes Read(std::size_t size) {
        Bytes bytes(size);
        std::size_t done = 0;
        while (done < size) {
            pollfd ready{socket_, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) break;
            const ssize_t got = ::read(socket_, bytes.data() + done, size - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }

    int socket_ = -1;
    bool connected_ = false;
    bool ready_ = false;
    std::uint16_t sequence_ = 0;
};

using Request = BigEndianClient::Request;

constexpr std::uint8_t QueryExtensionOpcode = 98;
constexpr std::uint8_t CreateWindowOpcode = 1;
constexpr std::uint8_t ErrorCode = 0;

/// Every byte from `from` to the end of the 32-byte packet is zero.
void ExpectZeroTail(const Bytes& packet, std::size_t from) {
    for (std::size_t i = from; i < 32; ++i) EXPECT_EQ(packet[i], 0) << "byte " << i;
}

TEST(ByteOrderTest, ShapeAndSyncAnswerInTheClientsOrder) {
    BigEndianClient c;
    ASSERT_TRUE(c.ready());
    using C = BigEndianClient;

    const auto query = [&](const std::string& name) {
        Request request(QueryExtensionOpcode, 0);
        request.Card16(static_cast<std::uint16_t>(name.size())).Pad(2);
        for (const char ch : name) request.Card8(static_cast<std::uint8_t>(ch));
        c.Send(request);
        return c.Next().value_or(Bytes(32));
    };
    const Bytes shape = query("SHAPE");
    const Bytes sync = query("SYNC");
    ASSERT_TRUE(shape[8] && sync[8]);
    const std::uint8_t shapeOpcode = shape[9];
    const std::uint8_t shapeEvent = shape[10];
    const std::uint8_t syncOpcode = sync[9];
    const std::uint8_t syncEvent = sync[10];

    const std::uint32_t window = c.idBase + 1;
    c.Send(Request(CreateWindowOpcode, 0)
               .Card32(window)
               .Card32(c.root)
               .Card16(0)
               .Card16(0)
               .Card16(100)
               .Card16(80)
               .Card16(0)
               .Card16(1)
               .Card32(0)
               .Card32(0));

    // SHAPE: the version, a notification and the rectangles.
    c.Send(Request(shapeOpcode, 0));
    const Bytes version = c.Next().value_or(Bytes(32));
    EXPECT_EQ(C::Get16(version, 8), 1);
    EXPECT_EQ(C::Get16(version, 10), 0);

    // Selects ShapeNotify for the window. This must come before the shape changes, or no event
    // would be sent.
    c.Send(Request(shapeOpcode, 6).Card32(window).Card8(1).Pad(3));
    // Sets the bounding shape to a 30x40 rectangle at 10,20 with an offset of 1,2, so the extents
    // expected below start at 11,22. The six numbers all differ, so a swapped field would show.
    const std::uint16_t shaped = c.Send(Request(shapeOpcode, 1)
                                            .Card8(0)
                                            .Card8(0)
                                            .Card8(0)
                                            .Pad(1)
                                            .Card32(window)
                                            .Card16(1)
                                            .Card16(2)
                                            .Card16(10)
                                            .Card16(20)
                                            .Card16(30)
                                            .Card16(40));
    const Bytes notify = c.NextOf(shapeEvent).value_or(Bytes(32));
    EXPECT_EQ(notify[1], 0);  // Bounding
    // An event carries the number of the last request the server handled for this client, here the
    // one that set the shape.
    EXPECT_EQ(C::Get16(notify, 2), shaped);
    EXPECT_EQ(C::Get32(notify, 4), window);
    EXPECT_EQ(C::Get16(notify, 8), 11);
    EXPECT_EQ(C::Get16(notify, 10), 22);
    EXPECT_EQ(C::Get16(notify, 12), 30);
    EXPECT_EQ(C::Get16(notify, 14), 40);
    EXPECT_EQ(notify[20], 1);
    ExpectZeroTail(notify, 21);

    c.Send(Request(shapeOpcode, 8).Card32(window).Card8(0).Pad(3));
    const Bytes rectangles = c.Next().value_or(Bytes(40));
    ASSERT_EQ(rectangles.size(), 40u);
    EXPECT_EQ(rectangles[1], 3);  // YXBanded
    EXPECT_EQ(C::Get32(rectangles, 4), 2u);
    EXPECT_EQ(C::Get32(rectangles, 8), 1u);
    EXPECT_EQ(C::Get16(rectangles, 32), 11);
    EXPECT_EQ(C::Get16(rectangles, 34), 22);
    EXPECT_EQ(C::Get16(rectangles, 36), 30);
    EXPECT_EQ(C::Get16(rectangles, 38), 40);

    // One rectangle and a half: BadLength, told in this order too.
    const std::uint16_t half = c.Send(Request(shapeOpcode, 1)
                                          .Card8(0)
                                          .Card8(0)
                                          .Card8(0)
                                          .Pad(1)
                                          .Card32(window)
                                          .Card16(0)
                                          .Card16(0)
                                          .Card16(0)
                                          .Card16(0)
                                          .Card16(5)
                                          .Card16(5)
                                          .Card16(1)
                                          .Card16(1));
    // The request was 16 bytes of fixed fields and 12 of rectangles, which is whole words but not
    // a multiple of the 8 bytes that a rectangle takes.
    const Bytes error = c.NextOf(ErrorCode).value_or(Bytes(32));
    EXPECT_EQ(error[1], 16);
    EXPECT_EQ(C::Get16(error, 2), half);
    EXPECT_EQ(C::Get16(error, 8), 1);  // the minor opcode
    EXPECT_EQ(error[10], shapeOpcode);

    // Minor opcodes past the last request of each.
    for (const auto& [opcode, minor] : {std::pair{shapeOpcode, 9}, {syncOpcode, 14}}) {
        const std::uint16_t unknown = c.Send(Request(opcode, static_cast<std::uint8_t>(minor)));
        const Bytes refused = c.NextOf(ErrorCode).value_or(Bytes(32));
        EXPECT_EQ(refused[1], 1);  // BadRequest
        EXPECT_EQ(C::Get16(refused, 2), unknown);
    }

    // SYNC: the counter list, an await answered at once, an alarm and its state.
    c.Send(Request(syncOpcode, 1));
    // The single entry takes 4 bytes of id, 8 of resolution, 2 of name length and 10 of name: 24
    // bytes, or 6 words, and 56 with the header.
    const Bytes counters = c.Next().value_or(Bytes(56));
    ASSERT_EQ(counters.size(), 56u);
    EXPECT_EQ(C::Get32(counters, 4), 6u);
    EXPECT_EQ(C::Get32(counters, 8), 1u);
    EXPECT_EQ(C::Get32(counters, 40), 4u);  // resolution lo
    EXPECT_EQ(C::Get16(counters, 44), 10);
    EXPECT_EQ(std::string(counters.begin() + 46, counters.begin() + 56), "SERVERTIME");

    const std::uint32_t counter = c.idBase + 2;
    c.Send(Request(syncOpcode, 2).Card32(counter).Card32(0).Card32(5));
    // Waits for an absolute value of 5 with a positive comparison. The counter was created at 5,
    // so the condition already holds, and the difference of 0 reaches the threshold of 0, which
    // makes the server send the event.
    const std::uint16_t awaited = c.Send(Request(syncOpcode, 7)
                                             .Card32(counter)
                                             .Card32(0)
                                             .Card32(0)
                                             .Card32(5)
                                             .Card32(2)
                                             .Card32(0)
                                             .Card32(0));
    const Bytes counterNotify = c.NextOf(syncEvent).value_or(Bytes(32));
    EXPECT_EQ(counterNotify[1], 0);
    EXPECT_EQ(C::Get16(counterNotify, 2), awaited);
    EXPECT_EQ(C::Get32(counterNotify, 4), counter);
    EXPECT_EQ(C::Get32(counterNotify, 12), 5u);  // wait value lo
    EXPECT_EQ(C::Get32(counterNotify, 20), 5u);  // counter value lo
    EXPECT_EQ(C::Get16(counterNotify, 28), 0);
    EXPECT_EQ(counterNotify[30], 0);
    ExpectZeroTail(counterNotify, 31);

    const std::uint32_t alarm = c.idBase + 3;
    // The mask names the counter and the value, and the 64-bit value takes two words, high half
    // first. The counter stands at 5, so 7 is not yet reached and the alarm waits. What is left
    // out takes its default, such as the delta of 1 read back below.
    c.Send(
        Request(syncOpcode, 8).Card32(alarm).Card32(0x1 | 0x4).Card32(counter).Card32(0).Card32(7));
    const std::uint16_t set = c.Send(Request(syncOpcode, 3).Card32(counter).Card32(0).Card32(9));
    const Bytes alarmNotify = c.NextOf(syncEvent + 1).value_or(Bytes(32));
    EXPECT_EQ(alarmNotify[1], 1);
    EXPECT_EQ(C::Get16(alarmNotify, 2), set);
    EXPECT_EQ(C::Get32(alarmNotify, 4), alarm);
    EXPECT_EQ(C::Get32(alarmNotify, 12), 9u);  // counter value lo
    EXPECT_EQ(C::Get32(alarmNotify, 20), 7u);  // alarm value lo
    EXPECT_EQ(alarmNotify[28], 0);             // Active
    ExpectZeroTail(alarmNotify, 29);

    c.Send(Request(syncOpcode, 10).Card32(alarm));
    const Bytes state = c.Next().value_or(Bytes(40));
    ASSERT_EQ(state.size(), 40u);
    EXPECT_EQ(C::Get32(state, 4), 2u);
    EXPECT_EQ(C::Get32(state, 8), counter);
    // The alarm went from 7 to 8, 9 and 10, since it is stepped until its comparison fails: 9 >= 9
    // still holds, 9 >= 10 does not.
    EXPECT_EQ(C::Get32(state, 20), 10u);  // stepped by the delta of 1 past 9
    EXPECT_EQ(C::Get32(state, 24), 2u);   // PositiveComparison
    EXPECT_EQ(C::Get32(state, 32), 1u);   // delta lo
    EXPECT_EQ(state[36], 1);
    EXPECT_EQ(state[37], 0);
}

}  // namespace
