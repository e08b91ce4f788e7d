/*
 * Exercises the host list, the access-control request handlers and cookie authorization, all of
 * which work on state global to the server. The fixture resets that state around each test and
 * builds request bytes by hand, so that a handler sees them as a client's current request. Tests
 * that need a client first open a loopback peer and then accept it; replies are read at the peer's
 * end once the pending output has been sent.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/settings.h"
#include "core/swap_reply.h"
#include "oslayer/authorization.h"
#include "oslayer/client_io.h"
#include "oslayer/connections.h"
#include "oslayer/host_access.h"
#include "support/server_fixture.h"
#include "support/temp_folder.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

// inet_addr already returns network byte order, so the value is stored without htonl. The port
// stays zero from the initialisation.
sockaddr_in Address(const char* dotted) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(dotted);
    return address;
}

bool Refused(const char* dotted) {
    const sockaddr_in address = Address(dotted);
    return InvalidHost(reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// The span only views the characters, so the text has to outlive the call that takes it. The
// literals passed here do.
std::span<const std::uint8_t> Text(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class AccessTest : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        // The host file is looked for in this folder, so the path has to be set before ResetHosts.
        // A new temporary folder holds no such file, which leaves the list without entries from
        // one.
        cfgInstalledPath = folder.path();
        cfgAllowAllHosts = 0;
        usingXdmcp = false;
        ResetHosts();
        ResetAuthorization();
    }
    void TearDown() override {
        usingXdmcp = false;
        // The settings go back before the two resets, so that whatever the resets derive from them
        // already follows the restored values.
        cfgAllowAllHosts = 1;
        ResetHosts();
        ResetAuthorization();
        ServerFixture::TearDown();
    }

    /// Runs a request handler on `bytes` as the client's current request.
    XError Run(ClientRecord& client, RequestHandler handler, RequestBytes bytes) {
        // The client is given only a pointer, so the bytes move into a member that lives until the
        // next Run. The length counts four-byte units: a request of 12 bytes gives 3.
        current = std::move(bytes);
        client.requestBuffer = current.data();
        client.requestLength = static_cast<std::uint32_t>(current.size() / 4);
        ++client.sequence;
        return handler(client);
    }

    // The header takes 8 bytes: opcode, mode, total length in words at 2, family at 4 and address
    // length at 6. The address follows, padded to a multiple of four. Six address bytes make a
    // request of 16 bytes, so the word count is 4 while the address length field still says 6.
    RequestBytes ChangeHosts(int mode, int family, std::span<const std::uint8_t> address) {
        RequestBytes request(8 + Pad4(address.size()));
        request[0] = X_ChangeHosts;
        request[1] = static_cast<std::uint8_t>(mode);
        StoreAt<std::uint16_t>(request, 2, static_cast<std::uint16_t>(request.size() / 4));
        request[4] = static_cast<std::uint8_t>(family);
        StoreAt<std::uint16_t>(request, 6, static_cast<std::uint16_t>(address.size()));
        std::copy(address.begin(), address.end(), request.begin() + 8);
        return request;
    }

    TempFolder folder;
    RequestBytes current;
};

TEST_F(AccessTest, LoopbackIsAdmittedAndAStrangerIsRefused) {
    EXPECT_EQ(CheckAuthorization({}, {}), NoAuthorization);  // enables the local host
    EXPECT_FALSE(Refused("127.0.0.1"));
    EXPECT_TRUE(Refused("10.1.2.3"));
    // An address of a family that the list has no entry for is refused while checking is on, and
    // admitted like any other once it is off.
    const sockaddr unknown{AF_APPLETALK, {}};
    EXPECT_TRUE(InvalidHost(&unknown, sizeof unknown));

    hostAccessEnabled = false;  // checking off: every host
    EXPECT_FALSE(Refused("10.1.2.3"));
    EXPECT_FALSE(InvalidHost(&unknown, sizeof unknown));
}

TEST_F(AccessTest, HostFileNamesAreTrimmedAndDottedAddressesNeedNoName) {
    // The blanks, the tab and the carriage return must not become part of an address, and the
    // empty line between the two must not end the reading.
    folder.Write("ACCESS.SRC", "  10.1.2.3\r\n\n\t10.4.5.6 \n#\n");
    // SetUp's reset ran before the file existed, so the list has to be built again.
    ResetHosts();
    EXPECT_FALSE(Refused("10.1.2.3"));
    EXPECT_FALSE(Refused("10.4.5.6"));
    // A third address is still refused, which shows that the file admitted the other two and not a
    // general opening.
    EXPECT_TRUE(Refused("10.7.7.7"));
}

TEST_F(AccessTest, ChangeAndListHosts) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const std::uint8_t first[] = {10, 9, 9, 9};
    const std::uint8_t second[] = {10, 8, 8, 8};
    ASSERT_EQ(Run(*client, HandleChangeHosts, ChangeHosts(HostInsert, FamilyInternet, first)),
              XError::NoError);
    ASSERT_EQ(Run(*client, HandleChangeHosts, ChangeHosts(HostInsert, FamilyInternet, second)),
              XError::NoError);
    ASSERT_EQ(Run(*client, HandleChangeHosts, ChangeHosts(HostInsert, FamilyInternet, first)),
              XError::NoError);
    EXPECT_FALSE(Refused("10.9.9.9"));

    RequestBytes list(4);
    list[0] = X_ListHosts;
    StoreAt<std::uint16_t>(list, 2, 1);
    ASSERT_EQ(Run(*client, HandleListHosts, list), XError::NoError);
    SendAllPendingOutput();
    // The reply is a 32-byte header and two entries of 8 bytes, four of head and four of address.
    // Its length field counts words after the header, so 16 bytes give 4.
    const RequestBytes reply = peer.Receive(32 + 16);
    ASSERT_EQ(reply.size(), 48u);
    EXPECT_EQ(reply[0], X_Reply);
    EXPECT_EQ(reply[1], 1) << "checking is on";
    EXPECT_EQ(LoadAt<std::uint32_t>(reply, 4), 4u);
    EXPECT_EQ(LoadAt<std::uint16_t>(reply, 8), 2);
    // Newest first: family, unused, length, address.
    const RequestBytes entries(reply.begin() + 32, reply.end());
    EXPECT_EQ(entries, (RequestBytes{0, 0, 4, 0, 10, 8, 8, 8, 0, 0, 4, 0, 10, 9, 9, 9}));

    // A client of the other byte order gets the lengths turned around.
    InitReplySwapVector();
    client->swapped = true;
    ASSERT_EQ(Run(*client, HandleListHosts, list), XError::NoError);
    SendAllPendingOutput();
    const RequestBytes swapped = peer.Receive(32 + 16);
    ASSERT_EQ(swapped.size(), 48u);
    EXPECT_EQ(LoadAt<std::uint32_t>(swapped, 4), Swap32(4));
    EXPECT_EQ(LoadAt<std::uint16_t>(swapped, 8), Swap16(2));
    // Inside an entry only the two-byte length turns, from 4, 0 to 0, 4. The address is a string
    // of bytes and keeps its order.
    EXPECT_EQ(RequestBytes(swapped.begin() + 32, swapped.end()),
              (RequestBytes{0, 0, 0, 4, 10, 8, 8, 8, 0, 0, 0, 4, 10, 9, 9, 9}));
    client->swapped = false;

    ASSERT_EQ(Run(*client, HandleChangeHosts, ChangeHosts(HostDelete, FamilyInternet, first)),
              XError::NoError);
    // One delete is enough although the address was inserted twice; a second copy would still
    // admit it.
    EXPECT_TRUE(Refused("10.9.9.9"));
}

TEST_F(AccessTest, RequestErrors) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    const std::uint8_t address[] = {10, 9, 9, 9};
    const std::uint8_t six[] = {1, 2, 3, 4, 5, 6};
    // Each case pairs a request with the error and the bad value to be reported. The mode 2 and
    // the family 5 are reported themselves; for an address of the wrong size the value is that
    // size, 6 or 4.
    const struct {
        RequestBytes request;
        XError error;
        std::uint32_t value;
    } cases[] = {
        {ChangeHosts(2, FamilyInternet, address), XError::Value, 2},
        {ChangeHosts(HostInsert, 5, address), XError::Value, 5},
        {ChangeHosts(HostInsert, FamilyInternet, six), XError::Value, 6},
        {ChangeHosts(HostInsert, FamilyDECnet, address), XError::Value, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(*client, HandleChangeHosts, c.request), c.error);
        EXPECT_EQ(client->errorValue, c.value);
    }
    RequestBytes shortened = ChangeHosts(HostInsert, FamilyInternet, address);
    // Nine bytes pad to 12, which needs 5 words with the header, but the request has 3. Nine is no
    // Internet address size either, so the answer Length shows that this check comes first.
    StoreAt<std::uint16_t>(shortened, 6, 9);  // says more than it carries
    EXPECT_EQ(Run(*client, HandleChangeHosts, shortened), XError::Length);

    RequestBytes control(4);
    control[0] = X_SetAccessControl;
    StoreAt<std::uint16_t>(control, 2, 1);
    control[1] = 2;
    EXPECT_EQ(Run(*client, HandleSetAccessControl, control), XError::Value);
    control[1] = 0;
    EXPECT_EQ(Run(*client, HandleSetAccessControl, control), XError::NoError);
    EXPECT_FALSE(hostAccessEnabled);
    control[1] = 1;
    EXPECT_EQ(Run(*client, HandleSetAccessControl, control), XError::NoError);
    EXPECT_TRUE(hostAccessEnabled);

    // A client that is not at one of the server's own addresses may change nothing.
    const HostList own = selfHosts;
    selfHosts.clear();
    EXPECT_EQ(Run(*client, HandleChangeHosts, ChangeHosts(HostInsert, FamilyInternet, address)),
              XError::Access);
    // The same bytes were accepted a moment ago, so this refusal can come only from the emptied
    // list.
    EXPECT_EQ(Run(*client, HandleSetAccessControl, control), XError::Access);
    selfHosts = own;
}

TEST_F(AccessTest, CookieAdmitsAClientWhoseHostIsNotAllowed) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    AccessUsingXdmcp();  // the local host is not let in by itself
    const std::string_view protocol = "MIT-MAGIC-COOKIE-1";
    const std::string_view cookie = "0123456789abcdef";
    ASSERT_TRUE(AddAuthorizationData(Text(protocol), Text(cookie)));
    EXPECT_FALSE(AddAuthorizationData(Text("XDM-AUTHORIZATION-1"), Text(cookie)));

    const std::string refusal = "Client is not authorized to connect to Server";
    // Only the last of the 16 bytes differs, so a comparison that stopped early would let this
    // through.
    EXPECT_EQ(AuthorizeNewClient(*client, Text(protocol), Text("0123456789abcdeX")), refusal);
    EXPECT_EQ(AuthorizeNewClient(*client, Text("OTHER-PROTOCOL-NAME"), Text(cookie)), refusal);
    EXPECT_EQ(AuthorizeNewClient(*client, {}, {}), refusal);
    // The connect time stays set through the refusals and becomes zero on admission.
    EXPECT_NE(client->connection->connectTime, 0u);

    EXPECT_EQ(AuthorizeNewClient(*client, Text(protocol), Text(cookie)), std::nullopt);
    // The first stored cookie has the id 1. A client let in by its host instead gets 0, as the
    // next test checks.
    EXPECT_EQ(client->connection->authorizationId, 1u);
    EXPECT_EQ(client->connection->connectTime, 0u);

    // A new generation forgets the cookie of the last session.
    ResetAuthorization();
    EXPECT_EQ(AuthorizeNewClient(*client, Text(protocol), Text(cookie)), refusal);
}

// A session cookie that cannot be stored leaves the session's clients to the host list:
// the hosts of earlier sessions are let in again.
TEST_F(AccessTest, ASessionHostIsReadmittedWhenItsCookieCannotBeStored) {
    LoopbackClient peer;
    ClientRecord* client = AcceptClient();
    ASSERT_NE(client, nullptr);
    AccessUsingXdmcp();
    // The peer's address is taken from the open socket. Recording it admits nobody yet: the client
    // is still refused until the hosts are readmitted.
    RecordXdmcpSessionPeer(client->connection->socket);
    const std::string refusal = "Client is not authorized to connect to Server";
    EXPECT_EQ(AuthorizeNewClient(*client, {}, {}), refusal);

    ReadmitXdmcpSessionHosts();
    EXPECT_EQ(AuthorizeNewClient(*client, {}, {}), std::nullopt);
    EXPECT_EQ(client->connection->authorizationId, 0u);
    xdmcpSessionHosts.clear();
}

TEST_F(AccessTest, RebuildingTheSelfListKeepsTheServersOwnAddresses) {
    const HostList own = selfHosts;
    // With an empty list the checks at the end would hold without proving anything.
    ASSERT_FALSE(own.empty());
    cfgModifyHosts = 1;
    // The list is rebuilt with cfgModifyHosts on and then off. After the second pass the count
    // must be the starting one and no entry may be marked as a peer, so the server's own addresses
    // are neither lost nor doubled.
    RebuildSelfFromPeers();
    cfgModifyHosts = 0;
    RebuildSelfFromPeers();
    EXPECT_EQ(selfHosts.size(), own.size());
    EXPECT_TRUE(std::all_of(selfHosts.begin(), selfHosts.end(),
                            [](const HostEntry& e) { return !e.peer; }));
}

}  // namespace
