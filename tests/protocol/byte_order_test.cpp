// One table of requests, asked by a client of the server's own byte order through libxcb and by
// a raw client that sends and reads everything most significant byte first: both must get the
// same answers, field by field, errors and big requests included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/support/raw_client.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

using namespace protocol_test;

/// What a row's requests may name: things every client sees alike.
struct Names {
    std::uint32_t root = 0;
    std::uint32_t colormap = 0;
};

/// A field of the answer: its offset and size (1, 2 or 4 bytes).
struct Field {
    std::size_t at;
    int size;
};

using Requests = std::vector<std::vector<std::uint8_t>>;

struct Row {
    const char* name;
    /// The requests, each finished; only the last one is answered.
    std::function<Requests(ByteOrder, const Names&)> build;
    std::vector<Field> fields;  // of a reply's head, beyond the type, data byte and length
    int tailUnit = 0;           // size of the values in a reply's tail; 0 when not compared
    int error = 0;              // the error code expected instead of a reply
};

constexpr std::uint32_t CutBuffer1 = 10;
constexpr std::uint32_t AtomString = 31;
constexpr std::uint32_t AtomInteger = 19;
constexpr std::size_t BigPropertySize = 300000;  // beyond the 16-bit request length

std::vector<std::uint8_t> Request(ByteOrder order, std::uint8_t opcode, std::uint8_t data,
                                  const std::function<void(Wire&)>& body = {}) {
    Wire wire(order);
    wire.U8(opcode).U8(data).U16(0);
    if (body) body(wire);
    return wire.FinishRequest().Bytes();
}

std::vector<std::uint8_t> ChangeProperty(ByteOrder order, std::uint32_t window,
                                         std::uint32_t property, std::uint32_t type, int format,
                                         const std::vector<std::uint32_t>& values) {
    return Request(order, 18, 0, [&](Wire& w) {
        w.U32(window).U32(property).U32(type).U8(static_cast<std::uint32_t>(format)).U8(0).U16(0);
        w.U32(static_cast<std::uint32_t>(values.size()));
        for (std::uint32_t value : values) {
            if (format == 8) w.U8(value);
            if (format == 16) w.U16(value);
            if (format == 32) w.U32(value);
        }
    });
}

std::vector<std::uint8_t> GetProperty(ByteOrder order, std::uint32_t window, std::uint32_t property,
                                      std::uint32_t longLength = 100) {
    return Request(order, 20, 0,
                   [&](Wire& w) { w.U32(window).U32(property).U32(0).U32(0).U32(longLength); });
}

std::vector<std::uint8_t> InternAtom(ByteOrder order, std::string_view name, bool onlyIfExists) {
    return Request(order, 16, onlyIfExists ? 1 : 0, [&](Wire& w) {
        w.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
    });
}

const std::vector<Field> GetPropertyFields{{8, 4}, {12, 4}, {16, 4}};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows{
        {"InternAtom",
         [](ByteOrder o, const Names&) {
             return Requests{InternAtom(o, "VORLANE_BYTE_ORDER_TEST", false)};
         },
         {{8, 4}}},
        {"GetAtomName",
         [](ByteOrder o, const Names&) {
             return Requests{Request(o, 17, 0, [](Wire& w) { w.U32(1); })};
         },
         {{8, 2}},
         1},
        {"GetAtomName of no atom",
         [](ByteOrder o, const Names&) {
             return Requests{Request(o, 17, 0, [](Wire& w) { w.U32(0xFFFFFF); })};
         },
         {},
         0,
         5},
        {"ChangeProperty format 32 and GetProperty",
         [](ByteOrder o, const Names& n) {
             return Requests{ChangeProperty(o, n.root, CutBuffer1, AtomInteger, 32,
                                            {1, 0x01020304, 0xDEADBEEF}),
                             GetProperty(o, n.root, CutBuffer1)};
         },
         GetPropertyFields, 4},
        {"ChangeProperty format 16 of an odd count and GetProperty",
         [](ByteOrder o, const Names& n) {
             return Requests{
                 ChangeProperty(o, n.root, CutBuffer1, AtomInteger, 16, {0x0102, 0xA0B0, 7}),
                 GetProperty(o, n.root, CutBuffer1)};
         },
         GetPropertyFields, 2},
        {"ChangeProperty format 8 and GetProperty",
         [](ByteOrder o, const Names& n) {
             return Requests{
                 ChangeProperty(o, n.root, CutBuffer1, AtomString, 8, {'b', 'y', 't', 'e', 's'}),
                 GetProperty(o, n.root, CutBuffer1)};
         },
         GetPropertyFields, 1},
        {"GetGeometry of the root",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(o, 14, 0, [&](Wire& w) { w.U32(n.root); })};
         },
         {{8, 4}, {12, 2}, {14, 2}, {16, 2}, {18, 2}, {20, 2}}},
        {"GetGeometry of a wrong length",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(o, 14, 0, [&](Wire& w) { w.U32(n.root).U32(0); })};
         },
         {},
         0,
         16},
        {"an unused opcode",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 121, 0)}; },
         {},
         0,
         1},
        {"GetWindowAttributes of no window",
         [](ByteOrder o, const Names&) {
             return Requests{Request(o, 3, 0, [](Wire& w) { w.U32(0x1FFFFFFF); })};
         },
         {},
         0,
         3},
        {"QueryExtension",
         [](ByteOrder o, const Names&) {
             return Requests{
                 Request(o, 98, 0, [](Wire& w) { w.U16(12).U16(0).Text("BIG-REQUESTS"); })};
         },
         {{8, 1}, {9, 1}, {10, 1}, {11, 1}}},
        {"ListExtensions",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 99, 0)}; },
         {},
         1},
        {"GetInputFocus",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 43, 0)}; },
         {{8, 4}}},
        {"AllocColor",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(o, 84, 0, [&](Wire& w) {
                 w.U32(n.colormap).U16(0xFFFF).U16(0x8000).U16(0x1234).U16(0);
             })};
         },
         {{8, 2}, {10, 2}, {12, 2}, {16, 4}}},
        {"QueryColors",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(o, 91, 0, [&](Wire& w) {
                 w.U32(n.colormap).U32(0).U32(0x00FFFFFF).U32(0x000080FF);
             })};
         },
         {{8, 2}},
         2},
        {"LookupColor",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(
                 o, 92, 0, [&](Wire& w) { w.U32(n.colormap).U16(6).U16(0).Text("orange"); })};
         },
         {{8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2}}},
        {"GetKeyboardMapping",
         [](ByteOrder o, const Names&) {
             return Requests{Request(o, 101, 0, [](Wire& w) { w.U8(38).U8(4).U16(0); })};
         },
         {},
         4},
        {"GetModifierMapping",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 119, 0)}; },
         {},
         1},
        {"GetPointerMapping",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 117, 0)}; },
         {},
         1},
        {"GetScreenSaver",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 108, 0)}; },
         {{8, 2}, {10, 2}, {12, 1}, {13, 1}}},
        {"QueryBestSize",
         [](ByteOrder o, const Names& n) {
             return Requests{Request(o, 97, 0, [&](Wire& w) { w.U32(n.root).U16(16).U16(16); })};
         },
         {{8, 2}, {10, 2}}},
        {"ListHosts",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 110, 0)}; },
         {{8, 2}}},
        {"SetCloseDownMode of a bad mode",
         [](ByteOrder o, const Names&) { return Requests{Request(o, 112, 7)}; },
         {},
         0,
         2},
    };
    return rows;
}

/// The answer as values in the order of the row: the head's fixed bytes, the row's fields and
/// the tail; or, for an error, its code, bad value and opcodes.
std::vector<std::uint64_t> Decode(ByteOrder order, std::span<const std::uint8_t> answer,
                                  const Row& row) {
    std::vector<std::uint64_t> values;
    if (answer.size() < 32) return values;
    values.push_back(answer[0]);
    if (answer[0] == 0) {
        values.push_back(answer[1]);
        values.push_back(Wire::Load32(order, answer, 4));
        values.push_back(Wire::Load16(order, answer, 8));
        values.push_back(answer[10]);
        return values;
    }
    const std::uint32_t tailBytes = Wire::Load32(order, answer, 4) * 4;
    values.push_back(answer[1]);
    values.push_back(tailBytes);
    for (const Field& field : row.fields) {
        if (field.size == 1) values.push_back(answer[field.at]);
        if (field.size == 2) values.push_back(Wire::Load16(order, answer, field.at));
        if (field.size == 4) values.push_back(Wire::Load32(order, answer, field.at));
    }
    const std::size_t end = std::min<std::size_t>(answer.size(), 32 + std::size_t{tailBytes});
    for (std::size_t at = 32; row.tailUnit != 0 && at + row.tailUnit <= end; at += row.tailUnit) {
        if (row.tailUnit == 1) values.push_back(answer[at]);
        if (row.tailUnit == 2) values.push_back(Wire::Load16(order, answer, at));
        if (row.tailUnit == 4) values.push_back(Wire::Load32(order, answer, at));
    }
    return values;
}

constexpr ByteOrder NativeOrder =
    std::endian::native == std::endian::little ? ByteOrder::LsbFirst : ByteOrder::MsbFirst;

struct XcbDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDeleter>;

/// Sends finished requests through libxcb, which writes the length itself (in the big form
/// when the request needs it), and answers the last one's reply or error as it came.
std::vector<std::uint8_t> AskThroughXcb(xcb_connection_t* connection, Requests requests) {
    std::uint64_t sequence = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto& request = requests[i];
        const bool last = i + 1 == requests.size();
        // Room for the two vectors that libxcb uses in front of the request.
        iovec vectors[3] = {};
        vectors[2].iov_base = request.data();
        vectors[2].iov_len = request.size();
        xcb_protocol_request_t protocol{1, nullptr, request[0], static_cast<std::uint8_t>(!last)};
        sequence =
            xcb_send_request64(connection, last ? XCB_REQUEST_CHECKED : 0, &vectors[2], &protocol);
    }
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply64(connection, sequence, &error);
    std::vector<std::uint8_t> answer;
    if (reply) {
        const auto* bytes = static_cast<const std::uint8_t*>(reply);
        const std::size_t size =
            32 + std::size_t{static_cast<const xcb_generic_reply_t*>(reply)->length} * 4;
        answer.assign(bytes, bytes + size);
        std::free(reply);
    } else if (error) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(error);
        answer.assign(bytes, bytes + 32);
        std::free(error);
    }
    return answer;
}

class ByteOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        xcb.reset(xcb_connect(nullptr, nullptr));
        ASSERT_EQ(xcb_connection_has_error(xcb.get()), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb.get())).data;
        xcbNames = {screen->root, screen->default_colormap};
        auto opened = RawClient::Open(ByteOrder::MsbFirst);
        ASSERT_TRUE(opened) << "a client of the other byte order gets its set-up";
        raw.emplace(std::move(*opened));
        rawNames = {raw->RootWindow(), raw->DefaultColormap()};
    }

    std::vector<std::uint8_t> AskRaw(const Requests& requests) {
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) raw->Send(requests[i]);
        const auto answer = raw->Ask(requests.back());
        return answer ? answer->bytes : std::vector<std::uint8_t>{};
    }

    /// BIG-REQUESTS through both clients; answers the major opcode that the server gave it.
    std::uint8_t EnableBigRequests() {
        const auto query =
            Request(NativeOrder, 98, 0, [](Wire& w) { w.U16(12).U16(0).Text("BIG-REQUESTS"); });
        const auto answer = AskThroughXcb(xcb.get(), {query});
        if (answer.size() < 32 || answer[8] == 0) return 0;
        const std::uint8_t major = answer[9];
        raw->Send(Request(ByteOrder::MsbFirst, major, 0));
        return major;
    }

    XcbConnection xcb;
    std::optional<RawClient> raw;
    Names xcbNames, rawNames;
};

TEST_F(ByteOrderTest, EveryRequestAnswersAlikeInBothByteOrders) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.name);
        const auto native = AskThroughXcb(xcb.get(), row.build(NativeOrder, xcbNames));
        const auto swapped = AskRaw(row.build(ByteOrder::MsbFirst, rawNames));
        ASSERT_EQ(native.size(), swapped.size());
        ASSERT_GE(native.size(), 32u);
        EXPECT_EQ(native[0], row.error ? 0 : 1);
        if (row.error) {
            EXPECT_EQ(native[1], row.error);
        }
        EXPECT_EQ(Decode(NativeOrder, native, row), Decode(ByteOrder::MsbFirst, swapped, row));
    }
}

TEST_F(ByteOrderTest, TheSetUpBlockIsTheSameSwapped) {
    const xcb_setup_t* setup = xcb_get_setup(xcb.get());
    const auto& block = raw->Setup().block;
    ASSERT_EQ(block.size(), std::size_t{setup->length} * 4);
    EXPECT_EQ(Wire::Load32(ByteOrder::MsbFirst, block, 0), setup->release_number);
    EXPECT_EQ(Wire::Load32(ByteOrder::MsbFirst, block, 8), setup->resource_id_mask);
    EXPECT_EQ(Wire::Load16(ByteOrder::MsbFirst, block, 18), setup->maximum_request_length);
    EXPECT_EQ(std::string(block.begin() + 32, block.begin() + 32 + setup->vendor_len),
              std::string(xcb_setup_vendor(setup), setup->vendor_len));
    EXPECT_EQ(rawNames.root, xcbNames.root);
    EXPECT_EQ(rawNames.colormap, xcbNames.colormap);
    EXPECT_NE(raw->IdBase(), setup->resource_id_base) << "each client has its own ids";
}

TEST_F(ByteOrderTest, BigRequestsCarryTheSameBytesInBothByteOrders) {
    ASSERT_NE(EnableBigRequests(), 0);
    const auto enabled = raw->Next();
    ASSERT_TRUE(enabled && enabled->IsReply());
    EXPECT_EQ(raw->U32(*enabled, 8), 0xFFFFFu) << "the maximum length in the client's order";
    EXPECT_GE(xcb_get_maximum_request_length(xcb.get()), 0xFFFFFu);

    std::vector<std::uint32_t> values(BigPropertySize);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
    const Row row{"a big ChangeProperty and its GetProperty", {}, GetPropertyFields, 1};
    const auto requests = [&](ByteOrder order, const Names& names, bool bigForm) {
        auto change = ChangeProperty(order, names.root, CutBuffer1, AtomString, 8, values);
        if (bigForm) {
            // The same request again in the form that the raw client must write itself.
            Wire wire(order);
            wire.Bytes() = change;
            wire.FinishBigRequest();
            change = wire.Bytes();
        }
        return Requests{change, GetProperty(order, names.root, CutBuffer1, BigPropertySize)};
    };
    // libxcb writes the big length itself.
    const auto fromXcb = AskThroughXcb(xcb.get(), requests(NativeOrder, xcbNames, false));
    const auto fromRaw = AskRaw(requests(ByteOrder::MsbFirst, rawNames, true));
    ASSERT_EQ(fromXcb.size(), 32 + BigPropertySize);
    EXPECT_EQ(Decode(NativeOrder, fromXcb, row), Decode(ByteOrder::MsbFirst, fromRaw, row));
}

}  // namespace

// A pixel drawn is read back with the value it was drawn with, decoded in the image byte order
// that the set-up block announces, whichever byte order the client speaks.
TEST_F(ByteOrderTest, GetImageAnswersPixelsInTheAnnouncedImageByteOrder) {
    constexpr std::uint32_t Orange = 0x0000A5FF;  // red in the low byte, as the visual's masks say
    constexpr std::uint32_t GcForeground = 1u << 2;
    constexpr std::uint8_t ZPixmap = 2;
    const auto& block = raw->Setup().block;
    const ByteOrder imageOrder = block[22] == 0 ? ByteOrder::LsbFirst : ByteOrder::MsbFirst;
    for (ByteOrder order : {ByteOrder::LsbFirst, ByteOrder::MsbFirst}) {
        auto client = RawClient::Open(order);
        ASSERT_TRUE(client);
        const std::uint32_t gc = client->IdBase() | 1;
        const std::uint32_t root = client->RootWindow();
        client->Send(Request(order, 55, 0,
                             [&](Wire& w) { w.U32(gc).U32(root).U32(GcForeground).U32(Orange); }));
        client->Send(Request(order, 70, 0,
                             [&](Wire& w) { w.U32(root).U32(gc).U16(10).U16(10).U16(4).U16(4); }));
        const auto image = client->Ask(Request(order, 73, ZPixmap, [&](Wire& w) {
            w.U32(root).U16(11).U16(11).U16(1).U16(1).U32(0xFFFFFFFF);
        }));
        ASSERT_TRUE(image && image->IsReply());
        ASSERT_EQ(image->bytes.size(), 36u) << "one 32-bit pixel";
        EXPECT_EQ(Wire::Load32(imageOrder, image->bytes, 32) & 0xFFFFFF, Orange);
    }
}
