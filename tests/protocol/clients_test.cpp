// Real X clients against the server: what they print is what a user sees.
#include <gtest/gtest.h>

#include <string>

#include "protocol/support/harness.h"
#include "protocol/support/raw_client.h"

namespace {

using namespace protocol_test;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RealClients, XdpyinfoListsTheVendorTheScreenAndTheExtensions) {
    const CommandResult info = RunCommand("xdpyinfo -queryExtensions");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_TRUE(Has(info.output, "vendor string:    Quillon Corporation")) << info.output;
    EXPECT_TRUE(Has(info.output, "vendor release number:    1000"));
    EXPECT_TRUE(Has(info.output, "maximum request size:  4194300 bytes")) << "BIG-REQUESTS";
    EXPECT_TRUE(Has(info.output, "number of screens:    1"));
    EXPECT_TRUE(Has(info.output, "screen #0:"));
    EXPECT_TRUE(Has(info.output, "BIG-REQUESTS  (opcode: 1")) << info.output;
    EXPECT_TRUE(Has(info.output, "image byte order:    MSBFirst"))
        << "the image code stores pixels most significant byte first";
}

TEST(RealClients, XlsatomsListsThePredefinedAtoms) {
    const CommandResult atoms = RunCommand("xlsatoms -range 1-68");
    ASSERT_EQ(atoms.status, 0);
    EXPECT_TRUE(Has(atoms.output, "1\tPRIMARY\n"));
    EXPECT_TRUE(Has(atoms.output, "39\tWM_NAME\n"));
    EXPECT_TRUE(Has(atoms.output, "68\tWM_TRANSIENT_FOR\n"));
}

TEST(RealClients, XpropSetsAndReadsARootProperty) {
    const CommandResult set =
        RunCommand("xprop -root -f VORLANE_NOTE 8s -set VORLANE_NOTE 'written by xprop'");
    ASSERT_EQ(set.status, 0);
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
    ASSERT_EQ(RunCommand("xhost -").status, 0);
}

// A host that is not on the list is refused; one that a local client adds is admitted.
TEST(HostAccess, AHostOffTheListIsRefusedUntilItIsAdded) {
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
    change.U8(109).U8(1).U16(3).U8(0).U8(0).U16(4).U8(127).U8(0).U8(0).U8(2);
    const auto error = admitted->Ask(change.Bytes());
    ASSERT_TRUE(error && error->IsError());
    EXPECT_EQ(error->bytes[1], 10) << "BadAccess";
    ASSERT_EQ(RunCommand(std::string("xhost -inet:") + OtherHost).status, 0);
}

}  // namespace
