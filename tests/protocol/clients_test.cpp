// Real X clients against the server: what they print is what a user sees.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"

#include <xcb/xcb.h>

namespace {

using namespace protocol_test;

// Runs stock X programs, a raw protocol connection and libxcb connections against a running
// server, and compares the programs' printed text, the server's replies and the pixels read back
// with expected values. Where a test builds its own windows, they exist only while its connection
// is open, so the external program has to finish before the disconnect. The tests share one
// server: the access list, the root's property and the root's background outlive the client that
// set them. The access tests therefore put the list back at their end, and an assertion that fails
// earlier skips that step.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RealClients, XdpyinfoListsTheVendorTheScreenAndTheExtensions) {
    const CommandResult info = RunCommand("xdpyinfo -queryExtensions");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_TRUE(Has(info.output, "vendor string:    Quillon Corporation")) << info.output;
    EXPECT_TRUE(Has(info.output, "vendor release number:    1000"));
    // The core protocol's 16-bit length counts 4-byte units and stops at 65535 * 4 = 262140 bytes.
    // This figure, 1048575 * 4, can only come from the extended length.
    EXPECT_TRUE(Has(info.output, "maximum request size:  4194300 bytes")) << "BIG-REQUESTS";
    EXPECT_TRUE(Has(info.output, "number of screens:    1"));
    EXPECT_TRUE(Has(info.output, "screen #0:"));
    // The text stops after the first digit, so an opcode such as 133 matches without fixing the
    // exact number.
    EXPECT_TRUE(Has(info.output, "BIG-REQUESTS  (opcode: 1")) << info.output;
    EXPECT_TRUE(Has(info.output, "image byte order:    MSBFirst"))
        << "the image code stores pixels most significant byte first";
}

TEST(RealClients, XlsatomsListsThePredefinedAtoms) {
    const CommandResult atoms = RunCommand("xlsatoms -range 1-68");
    ASSERT_EQ(atoms.status, 0);
    // The tab and the newline pin the number's end and the name's end, so a longer name that
    // merely starts with PRIMARY does not match.
    EXPECT_TRUE(Has(atoms.output, "1\tPRIMARY\n"));
    EXPECT_TRUE(Has(atoms.output, "39\tWM_NAME\n"));
    EXPECT_TRUE(Has(atoms.output, "68\tWM_TRANSIENT_FOR\n"));
}

TEST(RealClients, XpropSetsAndReadsARootProperty) {
    const CommandResult set =
        RunCommand("xprop -root -f VORLANE_NOTE 8s -set VORLANE_NOTE 'written by xprop'");
    ASSERT_EQ(set.status, 0);
    // A second xprop process reads the value, so the property must have outlived the connection
    // that set it.
    const CommandResult read = RunCommand("xprop -root VORLANE_NOTE");
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.output, "VORLANE_NOTE(STRING) = \"written by xprop\"\n");
    EXPECT_TRUE(Has(RunCommand("xlsatoms -name VORLANE_NOTE").output, "VORLANE_NOTE"));
}

TEST(RealClients, XhostShowsAndChangesTheAccessList) {
    const CommandResult before = RunCommand("xhost");
    ASSERT_EQ(before.status, 0);
    EXPECT_TRUE(Has(before.output, "access control enabled")) << before.output;
    ASSERT_EQ(RunCommand("xhost +inet:192.0.2.77").status, 0);
    EXPECT_TRUE(Has(RunCommand("xhost").output, "INET:192.0.2.77"));
    ASSERT_EQ(RunCommand("xhost -inet:192.0.2.77").status, 0);
    EXPECT_FALSE(Has(RunCommand("xhost").output, "INET:192.0.2.77"));
    ASSERT_EQ(RunCommand("xhost +").status, 0);
    EXPECT_TRUE(Has(RunCommand("xhost").output, "access control disabled"));
    // Turns access control back on. While it is off, the server admits every host, and the refusal
    // expected by the HostAccess test could not happen.
    ASSERT_EQ(RunCommand("xhost -").status, 0);
}

// A host that is not on the list is refused; one that a local client adds is admitted.
TEST(HostAccess, AHostOffTheListIsRefusedUntilItIsAdded) {
    // A loopback address plays the second host without a second machine. It must be off the access
    // list when the test starts.
    constexpr const char* OtherHost = "127.0.0.2";
    auto refused = RawClient::Connect(ByteOrder::LsbFirst, OtherHost);
    ASSERT_TRUE(refused);
    const auto answer = refused->Handshake();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->success);
    EXPECT_EQ(answer->reason, "Client is not authorized to connect to Server");
    EXPECT_TRUE(refused->ClosedByServer());

    // ChangeHosts from this machine is allowed; from the other host it is not.
    ASSERT_EQ(RunCommand(std::string("xhost +inet:") + OtherHost).status, 0);
    auto admitted = RawClient::Open(ByteOrder::MsbFirst, OtherHost);
    ASSERT_TRUE(admitted) << "the added host is admitted";
    Wire change(ByteOrder::MsbFirst);
    // ChangeHosts with mode 1, Delete, naming the sender's own host. The length is 3 because the
    // request is 12 bytes: 4 of header, 4 for family, padding and address length, and 4 of
    // address.
    change.U8(109).U8(1).U16(3).U8(0).U8(0).U16(4).U8(127).U8(0).U8(0).U8(2);
    const auto error = admitted->Ask(change.Bytes());
    ASSERT_TRUE(error && error->IsError());
    EXPECT_EQ(error->bytes[1], 10) << "BadAccess";
    ASSERT_EQ(RunCommand(std::string("xhost -inet:") + OtherHost).status, 0);
}

}  // namespace

namespace window_tools {

using namespace protocol_test;

// A named window of this test's own connection.
xcb_window_t NamedWindow(xcb_connection_t* c, xcb_window_t parent, const std::string& name, int x,
                         int y, int width, int height) {
    const xcb_window_t window = xcb_generate_id(c);
    // Position is relative to the parent, and the border is 0, so a child's root position is the
    // plain sum of the offsets. These calls only queue requests; the caller must get them to the
    // server before another client looks for the window.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(name.size()), name.data());
    xcb_map_window(c, window);
    return window;
}

using protocol_test::RoundTrip;

TEST(RealClients, XwininfoShowsTheTreeWithItsGeometry) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t outer = NamedWindow(c, root, "outer", 30, 40, 200, 100);
    NamedWindow(c, outer, "inner", 10, 5, 50, 20);
    RoundTrip(c);
    const CommandResult tree = RunCommand("xwininfo -root -tree");
    ASSERT_EQ(tree.status, 0) << tree.output;
    EXPECT_TRUE(Has(tree.output, "\"outer\": ()  200x100+30+40  +30+40")) << tree.output;
    // The first offset is relative to the parent, the second to the root: 30 + 10 = 40 and 40 + 5
    // = 45. The empty parentheses stand for the class, which NamedWindow does not set.
    EXPECT_TRUE(Has(tree.output, "\"inner\": ()  50x20+10+5  +40+45")) << tree.output;
    xcb_disconnect(c);
}

TEST(RealClients, XevReportsWhatHappensToAWindow) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t window = NamedWindow(c, root, "watched", 20, 20, 80, 60);
    RoundTrip(c);
    char id[32];
    std::snprintf(id, sizeof id, "0x%x", window);
    CommandResult events;
    // RunCommand holds its thread until xev is stopped by the timeout, so it runs beside the test.
    // The result is written there and may be read only after the join.
    std::thread xev(
        [&] { events = RunCommand(std::string("timeout 4 xev -id ") + id + " -event structure"); });
    // Events are not replayed to late listeners, so xev must have selected them before the resize.
    // The wait has to stay well inside the 4 seconds xev is given.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Values follow the order of the mask bits, width before height.
    const std::uint32_t size[] = {123, 45};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    RoundTrip(c);
    xev.join();
    EXPECT_TRUE(Has(events.output, "ConfigureNotify event")) << events.output;
    EXPECT_TRUE(Has(events.output, "width 123, height 45")) << events.output;
    xcb_disconnect(c);
}

TEST(RealClients, XsetrootColoursAllOfTheRoot) {
    ASSERT_EQ(RunCommand("xsetroot -solid orange").status, 0);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // The server's own answer for the name gives the expected pixel, so the test assumes no RGB
    // value for orange.
    auto* orange = xcb_alloc_named_color_reply(
        c, xcb_alloc_named_color(c, screen->default_colormap, 6, "orange"), nullptr);
    ASSERT_NE(orange, nullptr);
    const std::uint32_t expected = orange->pixel;
    free(orange);
    const bool msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    // The corners too: all of the root shows in the window.
    const int right = screen->width_in_pixels - 1;
    const int bottom = screen->height_in_pixels - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{right, 0}, std::pair{0, bottom},
                               std::pair{right, bottom}, std::pair{right / 2, bottom / 2}}) {
        // GetImage on a window includes its visible children, so a window mapped over one of these
        // points would change the result.
        auto* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, 0xFFFFFFFF),
            nullptr);
        ASSERT_NE(image, nullptr);
        const std::uint8_t* p = xcb_get_image_data(image);
        // Each pixel is taken as 4 bytes whose top one is unused. For 0xFFA500, most significant
        // first gives 00 FF A5 00 and uses p[1] to p[3]; least significant first gives 00 A5 FF 00
        // and uses p[0] to p[2]. The bytes belong to the reply, so they are combined before it is
        // freed.
        const std::uint32_t pixel = msbFirst
                                        ? static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8 | p[3])
                                        : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        free(image);
        EXPECT_EQ(pixel, expected) << "at " << x << "," << y;
    }
    xcb_disconnect(c);
}

}  // namespace window_tools
