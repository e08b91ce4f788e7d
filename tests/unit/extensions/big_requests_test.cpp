/*
 * Runs the extension registry and the BIG-REQUESTS handler through a test client that takes
 * request bytes and returns the reply. Registering an extension assigns its major opcode and its
 * ranges of event and error codes, which QueryExtension and ListExtensions then report. The
 * registry is global: SetUp prepares the request and reply tables before anything registers, and
 * TearDown closes all extensions so that the next test starts from the first codes.
 */
#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "core/extension_registry.h"
#include "core/swap_reply.h"
#include "extensions/big_requests.h"
#include "support/test_client.h"

#include <X11/Xproto.h>
#include <X11/extensions/bigreqsproto.h>

namespace {

// Its address is also a marker: finding it in the request table proves that registration installed
// the handler.
XError Ignore(ClientRecord&) {
    return XError::NoError;
}
void NoCloseDown(ExtensionRecord&) {}

class ExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitRequestVectors();
        InitReplySwapVector();
    }
    void TearDown() override { CloseDownExtensions(); }

    /// QueryExtension's reply for the name: present, major opcode, first event, first error.
    std::array<int, 4> Query(std::string_view name) {
        xQueryExtensionReq request{};
        request.reqType = X_QueryExtension;
        request.nbytes = static_cast<CARD16>(name.size());
        EXPECT_EQ(client.Run(HandleQueryExtension, request, TextBytes(name)), XError::NoError);
        const auto reply = client.TakeOutput();
        EXPECT_EQ(reply.size(), 32u);
        // The name is not in the reply, so an absent extension shows as four zeros.
        return {reply[8], reply[9], reply[10], reply[11]};
    }

    TestClient client;
};

TEST_F(ExtensionsTest, OpcodesAndCodesFollowTheOrderOfRegistration) {
    ExtensionRecord* first =
        RegisterExtension("FIRST", 2, 1, Ignore, Ignore, NoCloseDown, DefaultMinorOpcode);
    ASSERT_NE(first, nullptr);
    // FIRST holds events 64 and 65, so the next free code is 66.
    EXPECT_EQ(RegisterExtension("GREEDY", 63, 0, Ignore, Ignore, NoCloseDown, DefaultMinorOpcode),
              nullptr);  // 66 + 63 events would pass code 128: refused, no codes taken
    InitBigRequestsExtension();
    ExtensionRecord* last =
        RegisterExtension("LAST", 1, 3, Ignore, Ignore, NoCloseDown, DefaultMinorOpcode);
    ASSERT_NE(last, nullptr);

    // Opcodes count up from 128, events from 64 and errors from 128. FIRST takes two events and
    // one error, so LAST gets event 66 and error 129. BIG-REQUESTS asks for no codes and reports 0
    // for both. The refused GREEDY leaves no gap in the opcodes.
    EXPECT_EQ(Query("FIRST"), (std::array<int, 4>{1, 128, 64, 128}));
    EXPECT_EQ(Query("BIG-REQUESTS"), (std::array<int, 4>{1, 129, 0, 0}));
    EXPECT_EQ(Query("LAST"), (std::array<int, 4>{1, 130, 66, 129}));
    // Names are compared with regard to case.
    EXPECT_EQ(Query("last"), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Query(""), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(ClientRequestVector[130], Ignore);

    xReq list{};
    list.reqType = X_ListExtensions;
    ASSERT_EQ(client.Run(HandleListExtensions, list), XError::NoError);
    const auto reply = client.TakeOutput();
    // The list holds each name after a length byte, written in octal here: \14 is 12. That makes 6
    // + 13 + 5 = 24 bytes, or 6 words after the 32-byte header.
    const std::string names = "\5FIRST\14BIG-REQUESTS\4LAST";
    ASSERT_EQ(reply.size(), 32 + Pad4(names.size()));
    EXPECT_EQ(reply[1], 3);
    EXPECT_EQ(LoadAt<CARD32>(reply, 4), Pad4(names.size()) / 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 32, names.size()), names);

    // Closing must return the codes as well, so the next registration starts again at 128, 64 and
    // 128.
    CloseDownExtensions();
    ExtensionRecord* again =
        RegisterExtension("AGAIN", 1, 1, Ignore, Ignore, NoCloseDown, DefaultMinorOpcode);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->majorOpcode, 128);
    EXPECT_EQ(again->firstEvent, 64);
    EXPECT_EQ(again->firstError, 128);
}

TEST_F(ExtensionsTest, AnEmptyRegistryListsNothing) {
    xReq list{};
    list.reqType = X_ListExtensions;
    ASSERT_EQ(client.Run(HandleListExtensions, list), XError::NoError);
    const auto reply = client.TakeOutput();
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[1], 0);
    // The request has no body, so four extra bytes make its length wrong.
    EXPECT_EQ(client.Run(HandleListExtensions, list, TextBytes("XXXX")), XError::Length);
}

TEST_F(ExtensionsTest, BigRequestsAnswersTheLimitInTheClientsByteOrder) {
    InitBigRequestsExtension();
    for (const bool swapped : {false, true}) {
        client.record().swapped = swapped;
        // Cleared in each round, so the check below proves that this request turned it on.
        client.record().bigRequests = false;
        xBigReqEnableReq request{};
        request.reqType = bigRequestsMajorOpcode;
        request.brReqType = X_BigReqEnable;
        std::vector<std::uint8_t> bytes(sizeof request);
        std::memcpy(bytes.data(), &request, sizeof request);
        // The length is the request's one field wider than a byte, so it alone depends on the byte
        // order: a swapped client sends 1 as 0x0100.
        const std::uint16_t one = swapped ? Swap16(1) : 1;
        StoreAt(MutableBytes(bytes), 2, one);
        ASSERT_EQ(client.RunBytes(HandleBigReqEnable, bytes, 1), XError::NoError);
        EXPECT_TRUE(client.record().bigRequests);
        const auto reply = client.TakeOutput();
        ASSERT_EQ(reply.size(), 32u);
        const auto limit = LoadAt<CARD32>(reply, 8);
        // The limit arrives in the client's order and is swapped back before the comparison.
        EXPECT_EQ(swapped ? Swap32(limit) : limit, MaxBigRequestLength);
    }

    client.record().swapped = false;
    client.record().bigRequests = false;
    xBigReqEnableReq request{};
    request.reqType = bigRequestsMajorOpcode;
    // A bad length must be refused before the flag is set, or the client would count as enabled
    // after an error.
    EXPECT_EQ(client.Run(HandleBigReqEnable, request, TextBytes("XXXX")), XError::Length);
    EXPECT_FALSE(client.record().bigRequests);
    // The extension has a single request, numbered 0, so minor opcode 1 is refused.
    request.brReqType = 1;
    EXPECT_EQ(client.Run(HandleBigReqEnable, request), XError::Request);
}

}  // namespace
