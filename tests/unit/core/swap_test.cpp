/*
 * Checks that messages are turned around for a client whose byte order is not the server's:
 * requests on the way in, events, replies and the set-up block on the way out. A case describes a
 * message once as calls on a Wire, and building it in both orders gives the input as well as the
 * expected result. For requests, a capturing handler is put into the global handler table behind
 * the swapped twin, and the bytes it was given are compared with the native form that the fixture
 * keeps. Since that table and the captured bytes are global, they are reset around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/client.h"
#include "core/events.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/swap_event.h"
#include "core/swap_reply.h"
#include "core/swap_request.h"
#include "core/swap_setup.h"
#include "core/window.h"
#include "support/host_heap.h"
#include "support/host_log.h"
#include "support/test_client.h"
#include "unit/core/dispatch_fixture.h"

namespace {

using Describe = std::function<void(Wire&)>;

// The description is run afresh on every call, so it has to write the same values each time, with
// just the byte order differing. The tests take msbFirst == false for the server's own order, so
// the expected bytes fit a little-endian host.
std::vector<std::uint8_t> Build(bool msbFirst, const Describe& describe) {
    Wire wire(msbFirst);
    describe(wire);
    return wire.bytes();
}

// What the handler behind a swapped twin was given.
std::vector<std::uint8_t> seenRequest;
// Tells a twin that refused the request (0) from one that passed it on (1), which seenRequest
// alone can't show because it keeps the bytes of an earlier run.
int handlerCalls = 0;
// Stands in for the real handler. It copies the bytes, so that the comparison after the run does
// not depend on the client still holding the request.
XError CaptureRequest(ClientRecord& client) {
    ++handlerCalls;
    const auto request = client.Request();
    seenRequest.assign(request.begin(), request.end());
    return XError::NoError;
}

/// The copy that a swapper writes of an event given as bytes.
std::vector<std::uint8_t> Swapped(EventSwapper swapper, const std::vector<std::uint8_t>& bytes) {
    // Exactly EventSize bytes are read from the vector, so the caller must have checked that it
    // holds that many.
    WireEvent event;
    std::memcpy(&event, bytes.data(), EventSize);
    // Starts from zeros: a byte that the swapper leaves unwritten comes out as 0 and fails the
    // comparison wherever the case has another value there.
    WireEvent copy{};
    swapper(event, copy);
    const auto* at = reinterpret_cast<const std::uint8_t*>(&copy);
    return {at, at + EventSize};
}

class SwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitRequestVectors();
        seenRequest.clear();
        handlerCalls = 0;
        // Marks the client as one of the other byte order; the tests that need plain output clear
        // the flag again themselves.
        client.record().swapped = true;
    }
    // Takes CaptureRequest out of the global table again, so that later tests in the same program
    // meet the real handlers.
    void TearDown() override { InitRequestVectors(); }

    /// Runs a request, described once, through its twin as a client of the other byte
    /// order sends it; answers the twin's result. A big request is framed as the reader
    /// frames it: the extended length taken out of the header.
    XError RunSwapped(std::uint8_t opcode, std::uint8_t data, const Describe& body,
                      bool big = false) {
        // Has to be in place before the twin runs, since the twin passes the converted request on
        // to the handler for this opcode.
        CoreRequestHandlers[opcode] = CaptureRequest;
        // Kept in the fixture for the caller, who compares it with seenRequest after the run. It
        // is framed like the swapped form, so both lack the extended length when the request is
        // big.
        native = Frame(MakeRequest(false, opcode, data, body, big), big);
        auto swapped = Frame(MakeRequest(true, opcode, data, body, big), big);
        // Worked out before the vector is moved into the call below, where the order of evaluating
        // arguments would leave its size uncertain. The count is that of the framed request:
        // "CreateWindow big" has 4 bytes of header, 4 of extended length and 32 of body, so 40 - 4
        // = 36 bytes or 9 words.
        const auto words = static_cast<std::uint32_t>(swapped.size() / 4);
        return client.RunBytes(SwappedRequestVector[opcode], std::move(swapped), words);
    }

    // Bytes 4 to 7 of a big request hold the extended length; the body then follows the 4-byte
    // header directly. Any other request comes back unchanged.
    static std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> request, bool big) {
        if (big) request.erase(request.begin() + 4, request.begin() + 8);
        return request;
    }

    TestClient client;
    // Holds the expected bytes of the latest RunSwapped call, so it must be read after that call
    // and before the next one.
    std::vector<std::uint8_t> native;
};

// The twin must convert each field by its own width. The cases therefore mix 8, 16 and 32-bit
// fields, lists whose unit depends on a format byte, text that must keep its order, and requests
// with the extended length.
TEST_F(SwapTest, EveryTwinHandsOnTheRequestAsTheServerOrderHasIt) {
    const struct {
        const char* what;
        std::uint8_t opcode;
        std::uint8_t data;
        Describe body;
        bool big = false;
    } cases[] = {
        {"CreateWindow", X_CreateWindow, 24,
         [](Wire& w) {
             // The mask 0x802 has two bits set, so two value words follow it. 0xFFF0 is a y of
             // -16: the sign plays no part in swapping.
             w.Card32(0x400001).Card32(0x2A).Card16(10).Card16(0xFFF0).Card16(100).Card16(50);
             w.Card16(1).Card16(1).Card32(0x21).Card32(0x802).Card32(0x123456).Card32(0x1);
         }},
        {"CreateWindow big", X_CreateWindow, 24,
         [](Wire& w) {
             // One bit in the mask, one value. In the big form these fields lie 4 bytes further on
             // until the reader has taken out the extended length.
             w.Card32(0x400001).Card32(0x2A).Card16(10).Card16(20).Card16(100).Card16(50);
             w.Card16(1).Card16(1).Card32(0x21).Card32(0x2).Card32(0xABCDEF);
         },
         true},
        {"ConfigureWindow", X_ConfigureWindow, 0,
         [](Wire& w) { w.Card32(0x400001).Card16(0x3).Card16(0).Card32(5).Card32(7); }},
        {"ChangeProperty 16", X_ChangeProperty, 0,
         [](Wire& w) {
             // The format byte, 16, tells the twin the width of the data units. Five units take 10
             // bytes, so a sixth value fills the request up to 12.
             w.Card32(0x400001).Card32(39).Card32(31).Card8(16).Card8(0).Card16(0).Card32(5);
             for (std::uint32_t v : {1, 2, 3, 4, 0xABCD}) w.Card16(v);
             w.Card16(0);  // the pad value is swapped with the rest
         }},
        {"ChangeProperty 32", X_ChangeProperty, 0,
         [](Wire& w) {
             // With format 32 the data is swapped in words. The four bytes of each value differ,
             // so a swap by pairs would show.
             w.Card32(0x400001).Card32(39).Card32(6).Card8(32).Card8(0).Card16(0).Card32(2);
             w.Card32(0x11223344).Card32(0x55667788);
         }},
        {"ChangeProperty 8", X_ChangeProperty, 0,
         [](Wire& w) {
             // With format 8 the data is a string of bytes, which must arrive in the order it was
             // sent although the fields before it are swapped.
             w.Card32(0x400001).Card32(39).Card32(31).Card8(8).Card8(0).Card16(0).Card32(3);
             w.Text("abc");
         }},
        {"SendEvent", X_SendEvent, 1,
         [](Wire& w) {
             // The event inside the request, 32 bytes from its code on, needs converting too. The
             // twin goes by the event's code, and for a ClientMessage by its format as well: here
             // ten 16-bit values after 12 bytes of event header.
             w.Card32(0x400001).Card32(0x8000);
             w.Card8(ClientMessage).Card8(16).Card16(0).Card32(0x400002).Card32(77);
             for (std::uint32_t v = 1; v <= 10; ++v) w.Card16(v * 0x101);
         }},
        {"GrabButton", X_GrabButton, 1,
         [](Wire& w) {
             w.Card32(0x400001).Card16(0x0C).Card8(1).Card8(1).Card32(0).Card32(0x400003);
             w.Card8(2).Card8(0).Card16(0x8000);
         }},
        {"PolyLine", X_PolyLine, 0,
         [](Wire& w) {
             // The points have no count of their own: they run to the end of the request, so the
             // twin must take their number from the length.
             w.Card32(0x400001).Card32(0x400004);
             for (std::uint32_t v : {1, 2, 300, 0xFFFF}) w.Card16(v);
         }},
        {"FillPoly", X_FillPoly, 0,
         [](Wire& w) {
             w.Card32(0x400001).Card32(0x400004).Card8(1).Card8(0).Card16(0);
             for (std::uint32_t v : {5, 6, 7, 8}) w.Card16(v);
         }},
        {"StoreColors", X_StoreColors, 0,
         [](Wire& w) {
             w.Card32(0x20);
             for (std::uint32_t pixel : {1, 0x010203}) {
                 // One item is 4 + 3 * 2 + 2 = 12 bytes of mixed widths, so the list can't be
                 // swapped as a plain run of words or half words.
                 w.Card32(pixel).Card16(0x1111).Card16(0x2222).Card16(0x3344).Card8(7).Card8(0);
             }
         }},
        {"QueryTextExtents", X_QueryTextExtents, 1,
         [](Wire& w) { w.Card32(0x400005).Text("ab\x01"); }},
        {"GetImage", X_GetImage, 2,
         [](Wire& w) {
             w.Card32(0x400001).Card16(1).Card16(2).Card16(3).Card16(4).Card32(0xFFFFFF);
         }},
        {"CopyPlane", X_CopyPlane, 0,
         [](Wire& w) {
             w.Card32(1).Card32(2).Card32(3);
             for (std::uint32_t v : {1, 2, 3, 4, 5, 6}) w.Card16(v);
             w.Card32(0x80);
         }},
        {"RotateProperties", X_RotateProperties, 0,
         [](Wire& w) { w.Card32(0x400001).Card16(2).Card16(0xFFFF).Card32(39).Card32(40); }},
        {"ChangeHosts", X_ChangeHosts, 0,
         [](Wire& w) { w.Card8(0).Card8(0).Card16(4).Card8(127).Card8(0).Card8(0).Card8(1); }},
        {"ChangeKeyboardMapping", X_ChangeKeyboardMapping, 1,
         [](Wire& w) { w.Card8(8).Card8(2).Card16(0).Card32(0x61).Card32(0x41); }},
        {"SetClipRectangles", X_SetClipRectangles, 0,
         [](Wire& w) {
             w.Card32(0x400004).Card16(1).Card16(2).Card16(3).Card16(4).Card16(5).Card16(6);
         }},
        {"FreeColors", X_FreeColors, 0,
         [](Wire& w) { w.Card32(0x20).Card32(0xFF).Card32(5).Card32(6); }},
        {"ListFonts", X_ListFonts, 0, [](Wire& w) { w.Card16(100).Card16(1).Text("*"); }},
        {"InternAtom big", X_InternAtom, 0, [](Wire& w) { w.Card16(7).Card16(0).Text("WM_NAME"); },
         true},
        {"QueryPointer", X_QueryPointer, 0, [](Wire& w) { w.Card32(0x2A); }},
        {"GetInputFocus", X_GetInputFocus, 0, [](Wire&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so the counter is cleared here for each case.
        handlerCalls = 0;
        EXPECT_EQ(RunSwapped(c.opcode, c.data, c.body, c.big), XError::NoError);
        EXPECT_EQ(handlerCalls, 1);
        // Compares the whole request with its header, so the length field has to be converted as
        // well as the body.
        EXPECT_EQ(seenRequest, native);
    }
}

TEST_F(SwapTest, TwinsRefuseBeforeTheHandlerSeesAnything) {
    // A CreateWindow of 7 words.
    EXPECT_EQ(RunSwapped(X_CreateWindow, 0,
                         [](Wire& w) {
                             // Six words after the header make 7, one short of the 8 that the
                             // fixed part of CreateWindow takes.
                             for (int i = 0; i < 6; ++i) w.Card32(1);
                         }),
              XError::Length);
    // A fixed-size request one word too long.
    EXPECT_EQ(RunSwapped(X_GetImage, 0,
                         [](Wire& w) {
                             // GetImage takes exactly 5 words; the header and five more make 6.
                             for (int i = 0; i < 5; ++i) w.Card32(1);
                         }),
              XError::Length);
    // A SendEvent of an event that no swapper knows.
    EXPECT_EQ(RunSwapped(X_SendEvent, 0,
                         [](Wire& w) {
                             // The length is right, 4 + 8 + 32 = 44 bytes, so that the event code
                             // 64 is what the twin refuses.
                             w.Card32(1).Card32(0).Card8(64);
                             for (int i = 0; i < 31; ++i) w.Card8(0);
                         }),
              XError::Value);
    // The value reported with the error is the code of the event. The handler count below covers
    // all three refusals, as nothing has reset it since SetUp.
    EXPECT_EQ(client.record().errorValue, 64u);
    EXPECT_EQ(handlerCalls, 0);

    // NoOperation of any length is passed on, one of length 0 refused as from the other
    // order; the opcodes without a request have no twin.
    CoreRequestHandlers[X_NoOperation] = HandleNoOperation;
    // Runs the same four bytes through the table for either byte order, with a length of 0 words,
    // to show that both refuse alike.
    for (bool swapped : {false, true}) {
        client.record().swapped = swapped;
        const RequestHandler handler =
            swapped ? SwappedRequestVector[X_NoOperation] : ClientRequestVector[X_NoOperation];
        EXPECT_EQ(client.RunBytes(handler, {X_NoOperation, 0, 0, 0}, 0), XError::Length);
    }
    // The header and four words are 5 words, more than NoOperation needs, and that is no error.
    EXPECT_EQ(
        client.RunBytes(SwappedRequestVector[X_NoOperation],
                        MakeRequest(true, X_NoOperation, 0,
                                    [](Wire& w) { w.Card32(1).Card32(2).Card32(3).Card32(4); }),
                        5),
        XError::NoError);
    // The counter is an int because a std::uint8_t could never reach 256 and the loop would not
    // end.
    for (int opcode = 0; opcode < 256; ++opcode) {
        // Opcodes 1 to 119 and 127 are the core requests; 0, 120 to 126 and 128 upwards are
        // expected to have no twin.
        const bool core = (opcode >= 1 && opcode <= 119) || opcode == 127;
        EXPECT_EQ(HasSwappedTwin(static_cast<std::uint8_t>(opcode)), core) << opcode;
    }
}

// Every description must come to 32 bytes. The swapper is looked up by the first byte, as a sender
// would do it, and its copy is compared with the same description built in the other order.
TEST_F(SwapTest, EventsAreTurnedAroundFieldByField) {
    const struct {
        const char* what;
        Describe event;
    } cases[] = {
        {"KeyPress",
         [](Wire& w) {
             w.Card8(KeyPress).Card8(38).Card16(7).Card32(1000).Card32(0x2A).Card32(0x400001);
             w.Card32(0).Card16(10).Card16(20).Card16(1).Card16(2).Card16(0x0104).Card8(1).Card8(0);
         }},
        {"EnterNotify sent",
         [](Wire& w) {
             // Bit 7 marks an event sent by a client. The lookup must disregard it to find the
             // swapper for EnterNotify, and the copy must keep it.
             w.Card8(EnterNotify | 0x80).Card8(0).Card16(7).Card32(1000).Card32(0x2A);
             w.Card32(0x400001).Card32(0).Card16(10).Card16(20).Card16(1).Card16(2);
             w.Card16(0x0100).Card8(0).Card8(3);
         }},
        {"GraphicsExpose",
         [](Wire& w) {
             // After six 16-bit fields comes the major opcode as a single byte, which must not be
             // taken for half of a 16-bit field.
             w.Card8(GraphicsExpose).Card8(0).Card16(9).Card32(0x400001);
             for (std::uint32_t v : {1, 2, 3, 4, 62, 5}) w.Card16(v);
             w.Card8(X_CopyArea).Card8(0).Card16(0).Card32(0).Card32(0);
         }},
        {"ConfigureRequest",
         [](Wire& w) {
             w.Card8(ConfigureRequest).Card8(Above).Card16(1).Card32(0x2A).Card32(0x400001);
             w.Card32(0);
             for (std::uint32_t v : {1, 2, 3, 4, 5, 0x7F}) w.Card16(v);
             w.Card32(0);
         }},
        {"SelectionRequest",
         [](Wire& w) {
             w.Card8(SelectionRequest).Card8(0).Card16(1);
             for (std::uint32_t v : {100, 0x400001, 0x600001, 1, 31, 0x1234}) w.Card32(v);
             w.Card32(0);
         }},
        {"ClientMessage 8",
         [](Wire& w) {
             // The format in the second byte decides how the 20 data bytes are swapped. At 8 they
             // stay as they are, while the window and the type before them are turned around.
             w.Card8(ClientMessage).Card8(8).Card16(1).Card32(0x400001).Card32(77);
             w.Text("twenty bytes of text");
         }},
        {"ClientMessage 16",
         [](Wire& w) {
             w.Card8(ClientMessage).Card8(16).Card16(1).Card32(0x400001).Card32(77);
             for (std::uint32_t v = 1; v <= 10; ++v) w.Card16(v);
         }},
        {"ClientMessage 32",
         [](Wire& w) {
             w.Card8(ClientMessage).Card8(32).Card16(1).Card32(0x400001).Card32(77);
             for (std::uint32_t v = 1; v <= 5; ++v) w.Card32(v << 20);
         }},
        {"Error",
         [](Wire& w) {
             // An error has code 0 and the size of an event, and goes through the same lookup. Its
             // minor code is 16 bits wide, its major opcode 8.
             w.Card8(0).Card8(ErrorCode(XError::Window)).Card16(3).Card32(0x400001);
             w.Card16(0x0102).Card8(X_MapWindow).Card8(0);
             for (int i = 0; i < 5; ++i) w.Card32(0);
         }},
        {"MappingNotify",
         [](Wire& w) {
             // The sequence number is the one field here wider than a byte, so everything after it
             // stays in place.
             w.Card8(MappingNotify).Card8(0).Card16(0x1234).Card8(1).Card8(8).Card8(248);
             for (int i = 0; i < 25; ++i) w.Card8(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto event = Build(false, c.event);
        // Checked before Swapped is called, which copies EventSize bytes whatever the size of the
        // vector.
        ASSERT_EQ(event.size(), EventSize);
        const EventSwapper swapper = FindEventSwapper(event[0]);
        ASSERT_NE(swapper, nullptr);
        EXPECT_EQ(Swapped(swapper, event), Build(true, c.event));
    }

    // Keys have no sequence number; code 1 and extension codes have no swapper.
    std::vector<std::uint8_t> keymap(EventSize, 0);
    // The key bits start at byte 1, where other events keep a detail and, at bytes 2 and 3, the
    // sequence number. A swapper that treated this event like those would move 0x34 from byte 2 to
    // byte 3.
    keymap[0] = KeymapNotify;
    keymap[1] = 0x12;
    keymap[2] = 0x34;
    EXPECT_EQ(Swapped(FindEventSwapper(KeymapNotify), keymap), keymap);
    EXPECT_EQ(FindEventSwapper(1), nullptr);
    EXPECT_EQ(FindEventSwapper(64), nullptr);
    // The table entry for such a code can still be called, and ends in FatalError;
    // FindEventSwapper is the way to ask first.
    EXPECT_THROW(Swapped(EventSwapVector[64], keymap), FatalError);
}

TEST_F(SwapTest, AnEventWithoutSwapperIsNotSentToTheOtherOrder) {
    std::array<WireEvent, 2> events{};
    events[0].u.u.type = 64;  // an extension's code
    events[1].u.u.type = Expose;
    // The unknown event comes first, to show that leaving it out does not stop the ones after it.
    WriteClientEvents(client.record(), events);
    const auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), EventSize);
    EXPECT_EQ(output[0], Expose);
    // Without swapping no swapper is needed, so both events go out: 64 bytes instead of 32.
    client.record().swapped = false;
    WriteClientEvents(client.record(), events);
    EXPECT_EQ(client.TakeOutput().size(), 2 * EventSize);
}

TEST_F(SwapTest, RepliesAreTurnedAroundFieldByField) {
    const struct {
        const char* what;
        std::uint8_t opcode;
        Describe reply;
        // Null when the swapper for the opcode converts the whole reply. Otherwise the list after
        // the reply is written by a second call, to this function.
        SwapTailWriter tail = nullptr;
        Describe list = nullptr;
    } cases[] = {
        {"GetWindowAttributes", X_GetWindowAttributes,
         [](Wire& w) {
             // The length of 3 counts the words beyond the first 32 bytes, so this reply has 44.
             w.Card8(1).Card8(1).Card16(5).Card32(3).Card32(0x21).Card16(1).Card8(1).Card8(1);
             w.Card32(0xFF).Card32(0x12).Card8(0).Card8(1).Card8(2).Card8(0).Card32(0x20);
             w.Card32(0x8001).Card32(0x8002).Card16(0x40).Card16(0);
         }},
        {"GetGeometry", X_GetGeometry,
         [](Wire& w) {
             w.Card8(1).Card8(24).Card16(5).Card32(0).Card32(0x2A);
             for (std::uint32_t v : {0xFFF6, 20, 300, 400, 1}) w.Card16(v);
             w.Card16(0).Card32(0).Card32(0).Card32(0);
         }},
        {"QueryTree", X_QueryTree,
         [](Wire& w) {
             w.Card8(1).Card8(0).Card16(5).Card32(2).Card32(0x2A).Card32(0).Card16(2).Card16(0);
             w.Card32(0).Card32(0).Card32(0);
         },
         SwapList32AndWrite, [](Wire& w) { w.Card32(0x400001).Card32(0x400002); }},
        {"QueryPointer", X_QueryPointer,
         [](Wire& w) {
             w.Card8(1).Card8(1).Card16(5).Card32(0).Card32(0x2A).Card32(0x400001);
             for (std::uint32_t v : {1, 2, 3, 4, 0x100}) w.Card16(v);
             w.Card16(0).Card32(0);
         }},
        {"QueryTextExtents", X_QueryTextExtents,
         [](Wire& w) {
             w.Card8(1).Card8(0).Card16(5).Card32(0);
             for (std::uint32_t v : {10, 2, 9, 1}) w.Card16(v);
             w.Card32(70).Card32(0xFFFFFFFF).Card32(68).Card32(0);
         }},
        {"AllocColorPlanes", X_AllocColorPlanes,
         [](Wire& w) {
             w.Card8(1).Card8(0).Card16(5).Card32(1).Card16(1).Card16(0);
             w.Card32(0xF00).Card32(0xF0).Card32(0xF).Card32(0).Card32(0);
         },
         CopySwapList32AndWrite, [](Wire& w) { w.Card32(0x10); }},
        {"GetKeyboardControl", X_GetKeyboardControl,
         [](Wire& w) {
             w.Card8(1).Card8(1).Card16(5).Card32(5).Card32(0x7).Card8(50).Card8(60);
             w.Card16(400).Card16(100).Card16(0);
             for (int i = 0; i < 32; ++i) w.Card8(i);
         }},
        {"GrabPointer", X_GrabPointer,
         [](Wire& w) {
             // Distinct byte values show that nothing after the length field is touched.
             w.Card8(1).Card8(0).Card16(5).Card32(0);
             for (int i = 0; i < 24; ++i) w.Card8(static_cast<std::uint32_t>(i));
         }},
        {"GetMotionEvents", X_GetMotionEvents,
         [](Wire& w) {
             // A length of 4 words is two records of 8 bytes, each a 32-bit time and two 16-bit
             // coordinates.
             w.Card8(1).Card8(0).Card16(5).Card32(4).Card32(2);
             for (int i = 0; i < 5; ++i) w.Card32(0);
         },
         SwapMotionRecordsAndWrite,
         [](Wire& w) { w.Card32(100).Card16(1).Card16(2).Card32(200).Card16(3).Card16(4); }},
        {"QueryColors", X_QueryColors,
         [](Wire& w) {
             w.Card8(1).Card8(0).Card16(5).Card32(2).Card16(1).Card16(0);
             for (int i = 0; i < 5; ++i) w.Card32(0);
         },
         SwapRgbListAndWrite,
         [](Wire& w) { w.Card16(0xFFFF).Card16(0x8000).Card16(0x0102).Card16(0); }},
        {"ListHosts", X_ListHosts,
         [](Wire& w) {
             w.Card8(1).Card8(1).Card16(5).Card32(5).Card16(2).Card16(0);
             for (int i = 0; i < 5; ++i) w.Card32(0);
         },
         SwapHostListAndWrite,
         [](Wire& w) {
             // Each entry has its own 16-bit address length, which is swapped while the address
             // bytes are not. The second address, 5 bytes, is padded to 8, so the list has 8 + 12
             // = 20 bytes.
             w.Card8(0).Card8(0).Card16(4).Card8(127).Card8(0).Card8(0).Card8(1);
             w.Card8(6).Card8(0).Card16(5).Text("abcde");
         }},
        {"GetProperty 16", X_GetProperty,
         [](Wire& w) {
             w.Card8(1).Card8(16).Card16(5).Card32(1).Card32(31).Card32(0).Card32(3);
             w.Card32(0).Card32(0).Card32(0);
         },
         CopySwapList16AndWrite, [](Wire& w) { w.Card16(1).Card16(2).Card16(3); }},
        {"QueryFont", X_QueryFont,
         [](Wire& w) {
             w.Card8(1).Card8(0).Card16(5).Card32(10);
             for (std::uint32_t v : {0xFFFF, 1, 2, 3, 4, 5}) w.Card16(v);
             w.Card32(0);
             for (std::uint32_t v : {6, 7, 8, 9, 10, 11}) w.Card16(v);
             // The last value here, 1, counts the properties, and the 2 that ends the next line
             // counts the char infos. The swapper needs both to know where 32-bit pairs give way
             // to 16-bit metrics.
             w.Card32(0).Card16(32).Card16(126).Card16(32).Card16(1);
             w.Card8(0).Card8(0).Card8(0).Card8(1).Card16(12).Card16(3).Card32(2);
             w.Card32(39).Card32(0x1234);                                  // one property
             for (std::uint32_t v = 1; v <= 12; ++v) w.Card16(v * 0x101);  // two char infos
         }},
        {"ListFontsWithInfo", X_ListFontsWithInfo,
         [](Wire& w) {
             w.Card8(1).Card8(5).Card16(5).Card32(9);
             for (std::uint32_t v : {1, 2, 3, 4, 5, 6}) w.Card16(v);
             w.Card32(0);
             for (std::uint32_t v : {7, 8, 9, 10, 11, 12}) w.Card16(v);
             w.Card32(0).Card16(32).Card16(126).Card16(32).Card16(1);
             // The closing 7 is not a count of char infos as in QueryFont: a font name follows the
             // property, with its length in byte 1 of the reply, and must stay unswapped.
             w.Card8(0).Card8(0).Card8(0).Card8(1).Card16(12).Card16(3).Card32(7);
             w.Card32(39).Card32(0x1234).Text("fixed");
         }},
    };
    std::array<std::uint8_t, 4> request{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        request[0] = c.opcode;
        // The swappers run outside any request here, so the client is lent one of a single word
        // that holds no more than the opcode.
        client.record().requestBuffer = request.data();
        client.record().requestLength = 1;
        const auto reply = Build(false, c.reply);
        ReplySwapVector[c.opcode](client.record(), reply.size(), reply.data());
        auto expected = Build(true, c.reply);
        if (c.tail) {
            const auto list = Build(false, c.list);
            // Written straight after the reply with no output taken between, so the two must join
            // up in the client's output.
            c.tail(client.record(), list.size(), list.data());
            const auto swappedList = Build(true, c.list);
            expected.insert(expected.end(), swappedList.begin(), swappedList.end());
            // The list writer pads its output to whole words: three 16-bit units, 6 bytes, go out
            // as 8.
            expected.resize(Pad4(expected.size()), 0);
        }
        EXPECT_EQ(client.TakeOutput(), expected);
    }
    // A reply writer hands its list over with the writer that fits it.
    const auto motion = Build(false, [](Wire& w) { w.Card32(100).Card16(1).Card16(2); });
    WriteReplyList(client.record(), motion, SwapMotionRecordsAndWrite);
    EXPECT_EQ(client.TakeOutput(), Build(true, [](Wire& w) { w.Card32(100).Card16(1).Card16(2); }));
    // The writer is also left in the client record, where the swapping side finds it.
    EXPECT_EQ(client.record().swapTailWriter, SwapMotionRecordsAndWrite);
    client.record().swapped = false;
    WriteReplyList(client.record(), motion, SwapMotionRecordsAndWrite);
    EXPECT_EQ(client.TakeOutput(), motion);
    // Set back because the check below is about a swapped client again.
    client.record().swapped = true;

    request[0] = 120;  // answers nothing: a reply for it is a fault of the server's
    EXPECT_THROW(ReplySwapVector[120](client.record(), 32, request.data()), FatalError);
}

TEST_F(SwapTest, TheSetUpBlockKeepsItsLengthAndItsVendorBytes) {
    auto block = TestSetupBlock(false);
    // Converts the block in place, which is why a fresh native one is built for the second half.
    SwapSetupBlock(block);
    EXPECT_EQ(block, TestSetupBlock(true));

    const auto native = TestSetupBlock(false);
    {
        // The scope ends before the output is read, so the failing heap affects the writer and not
        // the checks.
        HeapFailureScope failing(0);
        WriteSwappedSetupBlock(client.record(), native);
    }
    EXPECT_TRUE(client.TakeOutput().empty());
    // With no memory for the swapped copy nothing is sent, not even a part, and the client is
    // marked as broken instead.
    EXPECT_EQ(client.record().exceptionCode, XError::ClientBroken);
}

}  // namespace
