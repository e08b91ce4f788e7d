#pragma once
// XDMCP datagrams: writing and checked reading. Every integer is in network byte order;
// an ARRAY8 is a CARD16 length and its bytes, an ARRAY16 a CARD8 count and its CARD16s,
// an ARRAYofARRAY8 a CARD8 count and its ARRAY8s. Readers never look past the datagram.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/wire.h"

inline constexpr std::size_t kXdmcpHeaderSize = 6;
inline constexpr std::size_t kXdmcpPacketLimit = 8192;
inline constexpr std::uint16_t kXdmcpVersion = 1;

enum class XdmcpOpcode : std::uint16_t {
    BroadcastQuery = 1,
    Query = 2,
    IndirectQuery = 3,
    ForwardQuery = 4,
    Willing = 5,
    Unwilling = 6,
    Request = 7,
    Accept = 8,
    Decline = 9,
    Manage = 10,
    Refuse = 11,
    Failed = 12,
    KeepAlive = 13,
    Alive = 14,
};

using XdmcpArray8 = std::vector<std::uint8_t>;

/// Builds one datagram: the fields in order, then Finish writes the header in front.
class XdmcpWriter {
public:
    void Card8(std::uint8_t value);
    void Card16(std::uint16_t value);
    void Card32(std::uint32_t value);
    void Array8(Bytes value);
    void Array16(std::span<const std::uint16_t> value);
    void ArrayOfArray8(std::span<const XdmcpArray8> value);
    /// The whole datagram, or nothing when a field did not fit its count or the datagram
    /// would pass the packet limit.
    std::optional<std::vector<std::uint8_t>> Finish(XdmcpOpcode opcode) const;

private:
    std::vector<std::uint8_t> body_;
    bool overflow_ = false;
};

/// A received datagram's header and the body that its length covers.
struct XdmcpPacket {
    std::uint16_t version = 0;
    XdmcpOpcode opcode{};
    std::uint16_t length = 0;  // the header's length of the rest
    Bytes body;
};

/// Refuses datagrams under a header, over the packet limit, or shorter than their header
/// says.
std::optional<XdmcpPacket> ReadXdmcpPacket(Bytes datagram);

/// Reads fields in order; a read past the end fails, and so does every read after it.
class XdmcpReader {
public:
    explicit XdmcpReader(Bytes bytes) : bytes_(bytes) {}
    std::optional<std::uint8_t> Card8();
    std::optional<std::uint16_t> Card16();
    std::optional<std::uint32_t> Card32();
    std::optional<Bytes> Array8();
    std::optional<std::vector<std::uint16_t>> Array16();
    std::optional<std::vector<Bytes>> ArrayOfArray8();

private:
    std::optional<Bytes> Take(std::size_t count);
    Bytes bytes_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

// The packets that a display receives, each read with the length check of its kind.
struct XdmcpWilling {
    Bytes authenticationName, hostName, status;
};
struct XdmcpAccept {
    std::uint32_t sessionId = 0;
    Bytes authenticationName, authenticationData, authorizationName, authorizationData;
};
struct XdmcpDecline {
    Bytes status, authenticationName, authenticationData;
};
struct XdmcpFailed {
    std::uint32_t sessionId = 0;
    Bytes status;
};
struct XdmcpAlive {
    bool sessionRunning = false;
    std::uint32_t sessionId = 0;
};
std::optional<XdmcpWilling> ReadXdmcpWilling(const XdmcpPacket& packet);
std::optional<XdmcpAccept> ReadXdmcpAccept(const XdmcpPacket& packet);
std::optional<XdmcpDecline> ReadXdmcpDecline(const XdmcpPacket& packet);
/// A Refuse carries only the session id.
std::optional<std::uint32_t> ReadXdmcpRefuse(const XdmcpPacket& packet);
std::optional<XdmcpFailed> ReadXdmcpFailed(const XdmcpPacket& packet);
std::optional<XdmcpAlive> ReadXdmcpAlive(const XdmcpPacket& packet);
