#pragma once
// Framing of a client's request stream. The bytes come from outside: every length is
// checked here, in 64 bits, before anything is read behind it.

#include <cstdint>

#include "base/wire.h"

/// The longest request the server reads: the 1048575 words that BIG-REQUESTS announces.
constexpr std::uint64_t MaxRequestBytes = 4194300;

enum class FrameStatus {
    Incomplete,  // more bytes must arrive: bytesNeeded says how many in all
    Complete,    // one whole request is there
    TooLong,     // its length is above MaxRequestBytes: the client must be closed
    Malformed,   // a big-request length that cannot hold its own header
};

struct RequestFrame {
    FrameStatus status = FrameStatus::Incomplete;
    /// Bytes of the whole request as it stands in the stream (with a big request's length
    /// word), or those wanted before the length is known (4 or 8).
    std::uint64_t bytesNeeded = 4;
    /// The request's length field in words; 0 only for a zero length without BIG-REQUESTS.
    std::uint32_t lengthWords = 0;
    /// The length came from the 32-bit word after the header.
    bool big = false;
};

/// Frames the request at the start of `available`. `swapped` reads the lengths most
/// significant byte first; `bigRequests` lets a zero 16-bit length announce a 32-bit one.
/// A zero length without BIG-REQUESTS is one word: its handler answers BadLength.
RequestFrame FrameRequest(Bytes available, bool swapped, bool bigRequests);
