/*
 * Runs the property and selection request handlers against one window and checks their errors, the
 * bytes of their replies and the events they queue. Change and Get build the requests, and Get
 * also splits the client's output into leading PropertyNotify events and the reply. Output piles
 * up in the client until it is taken, so the tests drain it before they count bytes or events.
 * Atoms and selections are shared by the whole process and are reset around each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/atoms.h"
#include "core/properties.h"
#include "core/selections.h"
#include "core/server_time.h"
#include "core/swap_reply.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

namespace {

class PropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitReplySwapVector();
        ResetAtomTable();
        ClearSelections();
        // The atom table and the selections are reset first, so that the window starts out with
        // nothing left over from another test.
        ASSERT_EQ(CreateWindowRequest(client(), window, model.root->id, {}), XError::NoError);
        other().record().lastDrawableId = 0;
        // Drops whatever creating the window has queued, so that a test reads only its own output.
        client().TakeOutput();
    }
    void TearDown() override {
        ClearSelections();
        ClearAtomTable();
    }

    TestClient& client() { return model.client; }
    TestClient& other() { return model.other; }

    XError Change(Atom name, int mode, int format, std::vector<std::uint8_t> data,
                  Atom type = XA_STRING) {
        xChangePropertyReq request{};
        request.reqType = X_ChangeProperty;
        request.mode = static_cast<CARD8>(mode);
        request.window = window;
        request.property = name;
        request.type = type;
        request.format = static_cast<CARD8>(format);
        // The unit count follows from the bytes given: 12 bytes at format 32 make 12 * 8 / 32 = 3
        // units. The format is the divisor and must not be 0; an odd one such as 7 is sent as it
        // is.
        request.nUnits = static_cast<CARD32>(data.size() * 8 / static_cast<std::size_t>(format));
        return client().Run(HandleChangeProperty, request, data);
    }

    // `data` runs to the end of the output and so includes the padding to a multiple of 4: six
    // bytes of value arrive as eight. Tests therefore compare only the leading bytes.
    struct Got {
        XError error;
        int format = 0;
        std::uint32_t type = 0, bytesAfter = 0, items = 0;
        std::vector<std::uint8_t> data;
        int deletedEventsBefore = 0;
    };
    // Offset and length count 4-byte units whatever the format of the property.
    Got Get(Atom name, std::uint32_t offset, std::uint32_t length, bool remove = false,
            Atom type = AnyPropertyType) {
        xGetPropertyReq request{};
        request.reqType = X_GetProperty;
        request.c_delete = remove;
        request.window = window;
        request.property = name;
        request.type = type;
        request.longOffset = offset;
        request.longLength = length;
        // Only the error is set here. The other members keep their defaults, which is what a
        // caller sees when the request fails.
        Got got{client().Run(HandleGetProperty, request)};
        auto output = client().TakeOutput();
        std::size_t at = 0;
        // A deletion queues its PropertyNotify ahead of the reply, so the events are counted and
        // stepped over, 32 bytes each, until the reply is reached.
        for (; at + 32 <= output.size() && output[at] == PropertyNotify; at += 32)
            ++got.deletedEventsBefore;
        if (got.error != XError::NoError || at + 32 > output.size()) return got;
        // Reply layout: format in byte 1, type at 8, bytes after at 12, item count at 16, and the
        // value from byte 32.
        got.format = output[at + 1];
        got.type = LoadAt<CARD32>(output, at + 8);
        got.bytesAfter = LoadAt<CARD32>(output, at + 12);
        got.items = LoadAt<CARD32>(output, at + 16);
        got.data.assign(output.begin() + static_cast<long>(at + 32), output.end());
        return got;
    }

    WindowModel model;
    // The client number sits above the resource number 5, which gives 0x400005.
    const std::uint32_t window = (1u << 22) | 5;
};

TEST_F(PropertiesTest, ChangeModesAndTheirErrors) {
    // The value grows from "bc" to "abc" to "abcdef"; the empty append must succeed and leave it
    // so.
    ASSERT_EQ(Change(XA_WM_NAME, PropModeReplace, 8, {'b', 'c'}), XError::NoError);
    ASSERT_EQ(Change(XA_WM_NAME, PropModePrepend, 8, {'a'}), XError::NoError);
    ASSERT_EQ(Change(XA_WM_NAME, PropModeAppend, 8, {'d', 'e', 'f'}), XError::NoError);
    ASSERT_EQ(Change(XA_WM_NAME, PropModeAppend, 8, {}), XError::NoError);  // value unchanged
    Got got = Get(XA_WM_NAME, 0, 100);
    EXPECT_EQ(std::string(got.data.begin(), got.data.begin() + 6), "abcdef");

    // The stored value is STRING in format 8. Prepend and append must match both, so format 16
    // fails and so does type ATOM; replace may change both at once.
    EXPECT_EQ(Change(XA_WM_NAME, PropModePrepend, 16, {1, 2}), XError::Match);
    EXPECT_EQ(Change(XA_WM_NAME, PropModeAppend, 8, {'x'}, XA_ATOM), XError::Match);
    EXPECT_EQ(Change(XA_WM_NAME, PropModeReplace, 32, {1, 0, 0, 0}, XA_CARDINAL), XError::NoError);
    EXPECT_EQ(Change(XA_WM_NAME, 3, 8, {}), XError::Value);
    EXPECT_EQ(Change(XA_WM_NAME, PropModeReplace, 7, {}), XError::Value);
    // 0xFFFF names no atom in the freshly reset table.
    EXPECT_EQ(Change(0xFFFF, PropModeReplace, 8, {}), XError::Atom);

    // A count that the request does not carry, and one whose byte size wraps 32 bits.
    xChangePropertyReq request{};
    request.reqType = X_ChangeProperty;
    request.window = window;
    request.property = XA_WM_NAME;
    request.type = XA_STRING;
    request.format = 32;
    // 0x40000000 units of 4 bytes are 2^32 bytes, which 32-bit arithmetic turns into 0, exactly
    // what this request carries. A length check done in 32 bits would let it pass.
    request.nUnits = 0x40000000;
    EXPECT_EQ(client().Run(HandleChangeProperty, request), XError::Length);
    // This one comes to 0xFFFFFFC0 bytes, which still fits 32 bits but is far more than was sent.
    request.nUnits = 0x3FFFFFF0;
    EXPECT_EQ(client().Run(HandleChangeProperty, request), XError::Length);
}

TEST_F(PropertiesTest, GetPropertyOffsetsTypesAndDelete) {
    ASSERT_EQ(
        Change(XA_CUT_BUFFER0, PropModeReplace, 32, std::vector<std::uint8_t>(12, 7), XA_INTEGER),
        XError::NoError);
    // On a type mismatch the reply gives the real type and the full size, 12 bytes, but no items,
    // and the delete flag is ignored.
    Got mismatch = Get(XA_CUT_BUFFER0, 0, 10, true, XA_STRING);
    EXPECT_EQ(mismatch.bytesAfter, 12u);
    EXPECT_EQ(mismatch.items, 0u);
    EXPECT_EQ(mismatch.type, XA_INTEGER);
    EXPECT_EQ(Get(XA_CUT_BUFFER0, 0, 10).items, 3u) << "nothing was deleted";

    ASSERT_EQ(Change(XA_WM_ICON_NAME, PropModeReplace, 8, {'a', 'b', 'c', 'd', 'e', 'f'}),
              XError::NoError);
    // Selected only after the property is set, so the one notification to come is that of the
    // deletion.
    ASSERT_EQ(ChangeAttributesRequest(client(), window, {{CWEventMask, PropertyChangeMask}}),
              XError::NoError);
    client().TakeOutput();
    // Offset 1 skips four bytes, "abcd", and length 1 allows four more, of which two exist.
    // Nothing remains after them (6 - 4 - 2 = 0), and only then does the delete flag take effect.
    Got part = Get(XA_WM_ICON_NAME, 1, 1, true);
    EXPECT_EQ(part.items, 2u);
    EXPECT_EQ(part.bytesAfter, 0u);
    EXPECT_EQ(part.deletedEventsBefore, 1);  // PropertyNotify before the reply
    EXPECT_EQ(std::string(part.data.begin(), part.data.begin() + 2), "ef");
    EXPECT_EQ(Get(XA_WM_ICON_NAME, 0, 1).format, 0) << "deleted";

    // The value is 12 bytes long. Offset 4 points at byte 16, past the end, and is an error;
    // offset 3 points at byte 12, the end itself, and is a valid empty read.
    EXPECT_EQ(Get(XA_CUT_BUFFER0, 4, 1).error, XError::Value);
    EXPECT_EQ(client().record().errorValue, 4u);
    EXPECT_EQ(Get(XA_CUT_BUFFER0, 3, 1).items, 0u);
}

TEST_F(PropertiesTest, ListAndRotate) {
    // The three buffers get '0', '1' and '2'; their atoms are consecutive numbers.
    for (Atom name : {XA_CUT_BUFFER0, XA_CUT_BUFFER1, XA_CUT_BUFFER2}) {
        ASSERT_EQ(Change(name, PropModeReplace, 8,
                         {static_cast<std::uint8_t>('0' + name - XA_CUT_BUFFER0)}),
                  XError::NoError);
    }
    xResourceReq list{};
    list.reqType = X_ListProperties;
    list.id = window;
    ASSERT_EQ(client().Run(HandleListProperties, list), XError::NoError);
    auto output = client().TakeOutput();
    // The fixed 32 bytes and three atoms of 4 bytes each.
    ASSERT_EQ(output.size(), 32u + 12);
    EXPECT_EQ(LoadAt<CARD32>(output, 32), XA_CUT_BUFFER2);  // newest first

    // Rotates the three buffers: the value under atom i moves to atom (i + delta) mod 3.
    const auto rotate = [&](int delta) {
        xRotatePropertiesReq request{};
        request.reqType = X_RotateProperties;
        request.window = window;
        request.nAtoms = 3;
        request.nPositions = static_cast<INT16>(delta);
        std::vector<std::uint8_t> atoms(12);
        for (int i = 0; i < 3; ++i)
            StoreAt<CARD32>(atoms, static_cast<std::size_t>(i) * 4,
                            XA_CUT_BUFFER0 + static_cast<CARD32>(i));
        return client().Run(HandleRotateProperties, request, atoms);
    };
    // -6 is a multiple of 3, so every value stays where it is.
    ASSERT_EQ(rotate(-6), XError::NoError);
    EXPECT_EQ(Get(XA_CUT_BUFFER0, 0, 1).data[0], '0');
    // The remainder of a negative delta has to be brought into range: for atom 0, -1 becomes 2.
    ASSERT_EQ(rotate(-1), XError::NoError);
    EXPECT_EQ(Get(XA_CUT_BUFFER2, 0, 1).data[0], '0');  // atom[0]'s value is now under atom[2]
    EXPECT_EQ(Get(XA_CUT_BUFFER0, 0, 1).data[0], '1');
}

TEST_F(PropertiesTest, SelectionOwnersTimesAndConversion) {
    const auto setOwner = [&](TestClient& who, std::uint32_t owner, std::uint32_t time) {
        xSetSelectionOwnerReq request{};
        request.reqType = X_SetSelectionOwner;
        request.window = owner;
        request.selection = XA_PRIMARY;
        request.time = time;
        return who.Run(HandleSetSelectionOwner, request);
    };
    // Also empties the client's output, so that later size checks see only what follows. The owner
    // is at byte 8 of the reply.
    const auto owner = [&]() {
        xResourceReq request{};
        request.reqType = X_GetSelectionOwner;
        request.id = XA_PRIMARY;
        EXPECT_EQ(client().Run(HandleGetSelectionOwner, request), XError::NoError);
        return LoadAt<CARD32>(client().TakeOutput(), 8);
    };
    EXPECT_EQ(owner(), 0u);
    ASSERT_EQ(setOwner(client(), window, CurrentTime), XError::NoError);
    EXPECT_EQ(owner(), window);
    // Ten seconds ahead of the server: accepted as a request, but changes nothing.
    ASSERT_EQ(setOwner(other(), None, currentServerTime.milliseconds + 10000), XError::NoError);
    EXPECT_EQ(owner(), window);

    ASSERT_EQ(setOwner(client(), None, CurrentTime), XError::NoError);
    const auto cleared = client().TakeOutput();
    ASSERT_EQ(cleared.size(), 32u);  // SelectionClear, also to the client that asks
    EXPECT_EQ(cleared[0], SelectionClear);

    xConvertSelectionReq convert{};
    convert.reqType = X_ConvertSelection;
    convert.requestor = window;
    convert.selection = XA_PRIMARY;
    convert.target = XA_STRING;
    // An atom that does not exist: the request fails, reports the atom as the error value and
    // queues nothing, as the 32 bytes counted after the next request show.
    convert.property = 0xFFFF;
    EXPECT_EQ(client().Run(HandleConvertSelection, convert), XError::Atom);
    EXPECT_EQ(client().record().errorValue, 0xFFFFu);
    convert.property = XA_CUT_BUFFER0;
    ASSERT_EQ(client().Run(HandleConvertSelection, convert), XError::NoError);
    const auto notify = client().TakeOutput();
    ASSERT_EQ(notify.size(), 32u);
    EXPECT_EQ(notify[0], SelectionNotify);
    EXPECT_EQ(LoadAt<CARD32>(notify, 20), 0u);  // property None: nobody owns it
}

}  // namespace
