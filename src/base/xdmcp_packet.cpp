/*
 * Builds outgoing XDMCP datagrams and takes received ones apart under length checks. A writer
 * gathers the fields into a body and puts the header in front at the end, once the body's size is
 * known. Incoming data goes through ReadXdmcpPacket first, and the packet it yields then goes to
 * the reader function for its opcode. Errors are sticky on both sides: one oversized field spoils
 * the datagram and one short read spoils the later reads, so callers check once at the end. What
 * is read out are views into the received datagram, which must outlive them.
 */
#include <limits>

#include "base/xdmcp_packet.h"

void XdmcpWriter::Card8(std::uint8_t value) {
    body_.push_back(value);
}

// High byte first whatever the machine's own order: 0x1234 is stored as 0x12, 0x34.
void XdmcpWriter::Card16(std::uint16_t value) {
    body_.push_back(static_cast<std::uint8_t>(value >> 8));
    body_.push_back(static_cast<std::uint8_t>(value));
}

void XdmcpWriter::Card32(std::uint32_t value) {
    Card16(static_cast<std::uint16_t>(value >> 16));
    Card16(static_cast<std::uint16_t>(value));
}

// A value over 65535 bytes writes nothing, not even its length; the flag makes Finish refuse the
// datagram that now lacks a field.
void XdmcpWriter::Array8(Bytes value) {
    if (value.size() > std::numeric_limits<std::uint16_t>::max()) {
        overflow_ = true;
        return;
    }
    Card16(static_cast<std::uint16_t>(value.size()));
    body_.insert(body_.end(), value.begin(), value.end());
}

// The count is a single byte, so 255 items are the most that fit.
void XdmcpWriter::Array16(std::span<const std::uint16_t> value) {
    if (value.size() > std::numeric_limits<std::uint8_t>::max()) {
        overflow_ = true;
        return;
    }
    Card8(static_cast<std::uint8_t>(value.size()));
    for (const std::uint16_t item : value) Card16(item);
}

void XdmcpWriter::ArrayOfArray8(std::span<const XdmcpArray8> value) {
    if (value.size() > std::numeric_limits<std::uint8_t>::max()) {
        overflow_ = true;
        return;
    }
    Card8(static_cast<std::uint8_t>(value.size()));
    for (const XdmcpArray8& item : value) Array8(item);
}

// The header is built in a writer of its own and body_ stays untouched.
std::optional<std::vector<std::uint8_t>> XdmcpWriter::Finish(XdmcpOpcode opcode) const {
    // The limit includes the header, so a body may hold at most 8192 - 6 = 8186 bytes, which also
    // fits the 16-bit length below.
    if (overflow_ || kXdmcpHeaderSize + body_.size() > kXdmcpPacketLimit) return std::nullopt;
    XdmcpWriter header;
    header.Card16(kXdmcpVersion);
    header.Card16(static_cast<std::uint16_t>(opcode));
    header.Card16(static_cast<std::uint16_t>(body_.size()));
    std::vector<std::uint8_t> datagram = header.body_;
    datagram.insert(datagram.end(), body_.begin(), body_.end());
    return datagram;
}

std::optional<XdmcpPacket> ReadXdmcpPacket(Bytes datagram) {
    if (datagram.size() < kXdmcpHeaderSize || datagram.size() > kXdmcpPacketLimit) {
        return std::nullopt;
    }
    XdmcpReader reader(datagram);
    XdmcpPacket packet;
    // The size check above guarantees the six header bytes, so these three reads cannot fail.
    // Neither the version nor the opcode is judged here; an unknown opcode stays in the enum as
    // its bare number.
    packet.version = *reader.Card16();
    packet.opcode = static_cast<XdmcpOpcode>(*reader.Card16());
    packet.length = *reader.Card16();
    // Surplus bytes are tolerated and cut off: a 20-byte datagram with length 10 gives a 10-byte
    // body and ignores the last 4.
    if (packet.length > datagram.size() - kXdmcpHeaderSize) return std::nullopt;
    packet.body = datagram.subspan(kXdmcpHeaderSize, packet.length);
    return packet;
}

std::optional<Bytes> XdmcpReader::Take(std::size_t count) {
    // Comparing with what is left, rather than adding count to offset_, cannot overflow, because
    // offset_ never passes the size. A count of 0 succeeds even at the end.
    if (failed_ || count > bytes_.size() - offset_) {
        failed_ = true;
        return std::nullopt;
    }
    const Bytes taken = bytes_.subspan(offset_, count);
    offset_ += count;
    return taken;
}

std::optional<std::uint8_t> XdmcpReader::Card8() {
    const auto bytes = Take(1);
    if (!bytes) return std::nullopt;
    return (*bytes)[0];
}

std::optional<std::uint16_t> XdmcpReader::Card16() {
    const auto bytes = Take(2);
    if (!bytes) return std::nullopt;
    return static_cast<std::uint16_t>(((*bytes)[0] << 8) | (*bytes)[1]);
}

std::optional<std::uint32_t> XdmcpReader::Card32() {
    // Both halves are read before either is tested; if the first fails, the second fails too.
    const auto high = Card16();
    const auto low = Card16();
    if (!high || !low) return std::nullopt;
    return (std::uint32_t{*high} << 16) | *low;
}

// An empty array yields an empty view, which differs from the nullopt of a failed read.
std::optional<Bytes> XdmcpReader::Array8() {
    const auto length = Card16();
    if (!length) return std::nullopt;
    return Take(*length);
}

std::optional<std::vector<std::uint16_t>> XdmcpReader::Array16() {
    const auto count = Card8();
    if (!count) return std::nullopt;
    std::vector<std::uint16_t> items;
    for (unsigned i = 0; i < *count; ++i) {
        const auto item = Card16();
        if (!item) return std::nullopt;
        items.push_back(*item);
    }
    return items;
}

std::optional<std::vector<Bytes>> XdmcpReader::ArrayOfArray8() {
    const auto count = Card8();
    if (!count) return std::nullopt;
    std::vector<Bytes> items;
    for (unsigned i = 0; i < *count; ++i) {
        const auto item = Array8();
        if (!item) return std::nullopt;
        items.push_back(*item);
    }
    return items;
}

namespace {

/// The body must be exactly the fixed part plus the ARRAY8 contents, as the header says.
bool LengthIs(const XdmcpPacket& packet, std::size_t fixed, std::initializer_list<Bytes> arrays) {
    std::size_t total = fixed;
    for (const Bytes array : arrays) total += array.size();
    return packet.length == total;
}

}  // namespace

std::optional<XdmcpWilling> ReadXdmcpWilling(const XdmcpPacket& packet) {
    XdmcpReader reader(packet.body);
    const auto name = reader.Array8();
    const auto host = reader.Array8();
    const auto status = reader.Array8();
    // Testing the last field is enough, since it can only be read if all before it were. The test
    // must come first, as the others are dereferenced after it. The 6 is three CARD16 lengths:
    // with contents of 0, 4 and 5 bytes the packet length must be 15.
    if (!status || !LengthIs(packet, 6, {*name, *host, *status})) return std::nullopt;
    return XdmcpWilling{*name, *host, *status};
}

std::optional<XdmcpAccept> ReadXdmcpAccept(const XdmcpPacket& packet) {
    XdmcpReader reader(packet.body);
    const auto session = reader.Card32();
    const auto name = reader.Array8();
    const auto data = reader.Array8();
    const auto authName = reader.Array8();
    const auto authData = reader.Array8();
    // The fixed 12 bytes are the CARD32 session id and four CARD16 lengths.
    if (!authData || !LengthIs(packet, 12, {*name, *data, *authName, *authData})) {
        return std::nullopt;
    }
    return XdmcpAccept{*session, *name, *data, *authName, *authData};
}

std::optional<XdmcpDecline> ReadXdmcpDecline(const XdmcpPacket& packet) {
    XdmcpReader reader(packet.body);
    const auto status = reader.Array8();
    const auto name = reader.Array8();
    const auto data = reader.Array8();
    if (!data || !LengthIs(packet, 6, {*status, *name, *data})) return std::nullopt;
    return XdmcpDecline{*status, *name, *data};
}

std::optional<std::uint32_t> ReadXdmcpRefuse(const XdmcpPacket& packet) {
    if (packet.length != 4) return std::nullopt;
    return XdmcpReader(packet.body).Card32();
}

std::optional<XdmcpFailed> ReadXdmcpFailed(const XdmcpPacket& packet) {
    XdmcpReader reader(packet.body);
    const auto session = reader.Card32();
    const auto status = reader.Array8();
    // The fixed 6 bytes are the CARD32 session id and one CARD16 length.
    if (!status || !LengthIs(packet, 6, {*status})) return std::nullopt;
    return XdmcpFailed{*session, *status};
}

std::optional<XdmcpAlive> ReadXdmcpAlive(const XdmcpPacket& packet) {
    // One byte of state and a CARD32 session id; with exactly 5 bytes present, both reads below
    // succeed. Any nonzero state counts as running.
    if (packet.length != 5) return std::nullopt;
    XdmcpReader reader(packet.body);
    const auto running = reader.Card8();
    const auto session = reader.Card32();
    return XdmcpAlive{*running != 0, *session};
}
