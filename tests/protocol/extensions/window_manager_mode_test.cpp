// In local-window-manager mode SHAPE does not exist and the other extensions move down.

#include <cstring>

#include "protocol/extensions/xcb_client.h"

#include <xcb/xcb.h>

namespace {

TEST(WindowManagerModeTest, ShapeIsAbsentAndTheOthersMoveDown) {
    XcbClient x;
    for (const auto& [name, present, opcode] :
         {std::tuple{"SHAPE", false, 0}, {"BIG-REQUESTS", true, 128}, {"SYNC", true, 129}}) {
        XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            x, xcb_query_extension(x, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->present != 0, present) << name;
        EXPECT_EQ(reply->major_opcode, opcode) << name;
    }
    // Without SHAPE its opcode is no request at all.
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_list_extensions_reply_t> list(
        xcb_list_extensions_reply(x, xcb_list_extensions(x), &error));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->names_len, 2);
}

}  // namespace
