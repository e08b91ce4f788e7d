/*
 * Checks how XDMCP packets are written and read, byte by byte. One Request built by OurRequest is
 * compared with the same packet from libXdmcp and is then read back field by field. The other
 * tests feed in damaged datagrams, and refusal shows as an empty result. ReadXdmcpPacket holds the
 * header against the datagram's size, while the readers for Accept, Alive and Refuse hold the
 * fields against the length, so each damaged packet aims at one of these two layers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/xdmcp_packet.h"

#include <X11/Xdmcp.h>

namespace {

XdmcpArray8 Text(const std::string& text) {
    return XdmcpArray8(text.begin(), text.end());
}

std::string AsText(Bytes bytes) {
    return std::string(bytes.begin(), bytes.end());
}

/// A Request as the display sends it, written by ours.
std::vector<std::uint8_t> OurRequest() {
    XdmcpWriter writer;
    writer.Card16(7);
    // Types and addresses are parallel lists: two entries of type 0, Internet, for the two
    // four-byte addresses below.
    const std::vector<std::uint16_t> types{0, 0};
    writer.Array16(types);
    const std::vector<XdmcpArray8> addresses{{127, 0, 0, 1}, {10, 1, 2, 3}};
    writer.ArrayOfArray8(addresses);
    // Authentication name and data, both empty. The empty array at the end is the manufacturer's
    // display id.
    writer.Array8({});
    writer.Array8({});
    const std::vector<XdmcpArray8> names{Text("MIT-MAGIC-COOKIE-1")};
    writer.ArrayOfArray8(names);
    writer.Array8({});
    return *writer.Finish(XdmcpOpcode::Request);
}

TEST(XdmcpWriter, WritesTheSameBytesAsTheReferenceLibrary) {
    std::vector<std::uint8_t> reference(kXdmcpPacketLimit);
    XdmcpBuffer buffer{reference.data(), static_cast<int>(reference.size()), 0, 0};
    CARD16 types[] = {0, 0};
    ARRAY16 typeArray{2, types};
    CARD8 local[] = {127, 0, 0, 1};
    CARD8 remote[] = {10, 1, 2, 3};
    ARRAY8 addressItems[] = {{4, local}, {4, remote}};
    ARRAYofARRAY8 addressArray{2, addressItems};
    char cookieName[] = "MIT-MAGIC-COOKIE-1";
    ARRAY8 nameItem{18, reinterpret_cast<CARD8*>(cookieName)};
    ARRAYofARRAY8 names{1, &nameItem};
    ARRAY8 empty{0, nullptr};
    XdmcpHeader header{XDM_PROTOCOL_VERSION, REQUEST, 0};
    // The library does not work out the length itself. An ARRAY8 costs 2 bytes plus its data, and
    // the lists cost a count byte plus their items: 2 + 5 + 13 + 4 + 21 + 2 = 47 bytes of body, 53
    // with the header.
    header.length = 2 + 1 + 4 + 1 + 6 + 6 + 2 + 2 + 1 + 20 + 2;
    XdmcpWriteHeader(&buffer, &header);
    XdmcpWriteCARD16(&buffer, 7);
    XdmcpWriteARRAY16(&buffer, &typeArray);
    XdmcpWriteARRAYofARRAY8(&buffer, &addressArray);
    XdmcpWriteARRAY8(&buffer, &empty);
    XdmcpWriteARRAY8(&buffer, &empty);
    XdmcpWriteARRAYofARRAY8(&buffer, &names);
    XdmcpWriteARRAY8(&buffer, &empty);
    // buffer.pointer is the library's write offset, so this cuts the reference down to the bytes
    // really written.
    reference.resize(static_cast<std::size_t>(buffer.pointer));
    EXPECT_EQ(OurRequest(), reference);
}

TEST(XdmcpReader, ReadsBackEveryKindOfField) {
    XdmcpWriter writer;
    writer.Card8(0xAB);
    writer.Card32(0x01020304);
    writer.Array8(Text("host"));
    const auto datagram = *writer.Finish(XdmcpOpcode::Willing);
    const auto packet = ReadXdmcpPacket(datagram);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->version, 1);
    EXPECT_EQ(packet->opcode, XdmcpOpcode::Willing);
    // The header's length counts the body alone: 1 + 4 + 2 + 4 = 11 bytes here.
    EXPECT_EQ(packet->length, datagram.size() - kXdmcpHeaderSize);
    XdmcpReader reader(packet->body);
    EXPECT_EQ(reader.Card8(), 0xAB);
    EXPECT_EQ(reader.Card32(), 0x01020304u);
    EXPECT_EQ(AsText(*reader.Array8()), "host");
    EXPECT_FALSE(reader.Card8());  // the end

    const auto request = OurRequest();
    XdmcpReader fields(ReadXdmcpPacket(request)->body);
    EXPECT_EQ(fields.Card16(), 7);
    EXPECT_EQ(fields.Array16(), (std::vector<std::uint16_t>{0, 0}));
    const auto addresses = fields.ArrayOfArray8();
    ASSERT_TRUE(addresses);
    ASSERT_EQ(addresses->size(), 2u);
    EXPECT_EQ((*addresses)[1][3], 3);
}

TEST(ReadXdmcpPacket, RefusesShortOversizedAndOverstatedDatagrams) {
    const std::vector<std::uint8_t> fiveBytes{0, 1, 0, 5, 0};
    EXPECT_FALSE(ReadXdmcpPacket(fiveBytes));
    const std::vector<std::uint8_t> headerOnly{0, 1, 0, 5, 0, 0};
    EXPECT_TRUE(ReadXdmcpPacket(headerOnly));
    std::vector<std::uint8_t> oversized(kXdmcpPacketLimit + 1);
    // Fills in version 1, so that a wrong version cannot be the reason for the refusal.
    oversized[1] = 1;
    EXPECT_FALSE(ReadXdmcpPacket(oversized));
    // The header promises 4 bytes of body, but 3 follow.
    const std::vector<std::uint8_t> overstated{0, 1, 0, 5, 0, 4, 1, 2, 3};
    EXPECT_FALSE(ReadXdmcpPacket(overstated));
}

TEST(XdmcpReader, AnArrayLongerThanTheBodyFails) {
    // The array claims 9 bytes where 2 are left. Failure sticks to the reader, so even a one-byte
    // read fails afterwards although 'a' and 'b' are there.
    const std::vector<std::uint8_t> body{0, 9, 'a', 'b'};
    XdmcpReader reader(body);
    EXPECT_FALSE(reader.Array8());
    EXPECT_FALSE(reader.Card8());  // stays failed
    // The list announces three arrays but ends after the first, "x". A partial list is not handed
    // out.
    const std::vector<std::uint8_t> list{3, 0, 1, 'x'};
    EXPECT_FALSE(XdmcpReader(list).ArrayOfArray8());
}

TEST(XdmcpWriter, RefusesWhatDoesNotFit) {
    // The data alone fills the packet limit, so the length field and the header push it over. The
    // writing calls report nothing; the failure comes out in Finish.
    XdmcpWriter big;
    big.Array8(std::vector<std::uint8_t>(kXdmcpPacketLimit));
    EXPECT_FALSE(big.Finish(XdmcpOpcode::Request));
    XdmcpWriter many;
    // The count of an ARRAY16 is a single byte, so 255 is the most it can hold; 256 would be
    // written as 0.
    many.Array16(std::vector<std::uint16_t>(256));
    EXPECT_FALSE(many.Finish(XdmcpOpcode::Request));
}

std::vector<std::uint8_t> Accept(std::uint32_t session, const std::string& cookie) {
    XdmcpWriter writer;
    writer.Card32(session);
    writer.Array8({});
    writer.Array8({});
    writer.Array8(Text("MIT-MAGIC-COOKIE-1"));
    writer.Array8(Text(cookie));
    return *writer.Finish(XdmcpOpcode::Accept);
}

TEST(ReadXdmcpAnswers, CheckTheLengthOfEachKind) {
    const auto accept = Accept(42, "0123456789abcdef");
    const auto read = ReadXdmcpAccept(*ReadXdmcpPacket(accept));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessionId, 42u);
    EXPECT_EQ(AsText(read->authorizationData), "0123456789abcdef");

    // A trailing byte that the header counts makes the length disagree with the fields.
    auto padded = accept;
    padded.push_back(0);
    // Byte 5 is the low byte of the big-endian length. The body is 4 + 2 + 2 + 20 + 18 = 46 bytes,
    // so adding 1 or taking 3 away needs no carry into byte 4.
    padded[5] += 1;
    EXPECT_FALSE(ReadXdmcpAccept(*ReadXdmcpPacket(padded)));
    // Cut inside the cookie, with the header's length cut to match.
    auto cut = accept;
    cut.resize(cut.size() - 3);
    cut[5] -= 3;
    EXPECT_FALSE(ReadXdmcpAccept(*ReadXdmcpPacket(cut)));

    XdmcpWriter alive;
    alive.Card8(1);
    alive.Card32(42);
    const auto aliveRead = ReadXdmcpAlive(*ReadXdmcpPacket(*alive.Finish(XdmcpOpcode::Alive)));
    ASSERT_TRUE(aliveRead);
    EXPECT_TRUE(aliveRead->sessionRunning);
    EXPECT_EQ(aliveRead->sessionId, 42u);
    // Header and size agree, so ReadXdmcpPacket accepts it. Alive needs 1 + 4 = 5 bytes of body
    // and finds 4; the Refuse below needs 4 and finds 3.
    const std::vector<std::uint8_t> shortAlive{0, 1, 0, 14, 0, 4, 1, 0, 0, 0};
    EXPECT_FALSE(ReadXdmcpAlive(*ReadXdmcpPacket(shortAlive)));
    const std::vector<std::uint8_t> shortRefuse{0, 1, 0, 11, 0, 3, 0, 0, 0};
    EXPECT_FALSE(ReadXdmcpRefuse(*ReadXdmcpPacket(shortRefuse)));
}

}  // namespace
