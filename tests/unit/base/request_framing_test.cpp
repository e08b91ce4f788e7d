#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/request_framing.h"

namespace {

/// A request of `words` words with a 16-bit length, in either byte order.
std::vector<std::uint8_t> Request(std::uint16_t words, bool swapped = false) {
    std::vector<std::uint8_t> bytes(std::max<std::size_t>(4, std::size_t{words} * 4), 0xAB);
    bytes[0] = 127;
    StoreAt<std::uint16_t>(bytes, 2, swapped ? Swap16(words) : words);
    return bytes;
}

/// A big request whose 32-bit length says `words`, carrying `carried` bytes in all.
std::vector<std::uint8_t> BigRequest(std::uint32_t words, std::size_t carried,
                                     bool swapped = false) {
    std::vector<std::uint8_t> bytes(carried, 0);
    bytes[0] = 72;
    StoreAt<std::uint16_t>(bytes, 2, 0);
    StoreAt<std::uint32_t>(bytes, 4, swapped ? Swap32(words) : words);
    return bytes;
}

TEST(RequestFramingTest, DribbledBytesCompleteOnlyWithTheLastOne) {
    for (const bool swapped : {false, true}) {
        const auto whole = Request(5, swapped);
        for (std::size_t have = 0; have <= whole.size(); ++have) {
            // A copy of exactly `have` bytes, so that the sanitizer sees any read behind it.
            const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + have);
            const RequestFrame frame = FrameRequest(part, swapped, false);
            if (have < 4) {
                EXPECT_EQ(frame.status, FrameStatus::Incomplete);
                EXPECT_EQ(frame.bytesNeeded, 4u);
                continue;
            }
            EXPECT_EQ(frame.bytesNeeded, 20u);
            EXPECT_EQ(frame.lengthWords, 5u);
            EXPECT_FALSE(frame.big);
            EXPECT_EQ(frame.status, have == 20 ? FrameStatus::Complete : FrameStatus::Incomplete)
                << have;
        }
    }
}

TEST(RequestFramingTest, BigRequestsReadTheirLengthBehindTheHeader) {
    for (const bool swapped : {false, true}) {
        const auto whole = BigRequest(10, 40, swapped);
        for (std::size_t have = 4; have <= whole.size(); ++have) {
            const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + have);
            const RequestFrame frame = FrameRequest(part, swapped, true);
            EXPECT_TRUE(frame.big);
            if (have < 8) {
                EXPECT_EQ(frame.status, FrameStatus::Incomplete);
                EXPECT_EQ(frame.bytesNeeded, 8u);
                continue;
            }
            EXPECT_EQ(frame.lengthWords, 10u);
            EXPECT_EQ(frame.bytesNeeded, 40u);
            EXPECT_EQ(frame.status, have == 40 ? FrameStatus::Complete : FrameStatus::Incomplete);
        }
    }
}

TEST(RequestFramingTest, ZeroLengthWithoutBigRequestsIsOneWord) {
    const RequestFrame frame = FrameRequest(Request(0), false, false);
    EXPECT_EQ(frame.status, FrameStatus::Complete);
    EXPECT_EQ(frame.bytesNeeded, 4u);
    EXPECT_EQ(frame.lengthWords, 0u);
}

TEST(RequestFramingTest, LengthLimits) {
    const struct {
        std::uint32_t words;
        FrameStatus status;
    } cases[] = {
        {0, FrameStatus::Malformed},         // cannot hold its header
        {1, FrameStatus::Malformed},         // cannot hold its length word
        {2, FrameStatus::Complete},          // the smallest big request: header and length
        {1048575, FrameStatus::Incomplete},  // 4194300 bytes: the limit itself
        {1048576, FrameStatus::TooLong},     // one word more
        {0x40000000, FrameStatus::TooLong},  // x 4 wraps to 0 in 32 bits
        {0x40000001, FrameStatus::TooLong},  // x 4 wraps to 4 in 32 bits
        {0xFFFFFFFF, FrameStatus::TooLong},
    };
    for (const auto& c : cases) {
        const RequestFrame frame = FrameRequest(BigRequest(c.words, 8), false, true);
        EXPECT_EQ(frame.status, c.status) << c.words;
        if (c.status == FrameStatus::TooLong) {
            EXPECT_GT(frame.bytesNeeded, MaxRequestBytes) << c.words;
        }
    }
    // The largest request of the 16-bit length is well inside the limit.
    EXPECT_EQ(FrameRequest(Request(65535), false, false).status, FrameStatus::Complete);
}

TEST(RequestFramingTest, TheLargestBigRequestIsComplete) {
    const auto whole = BigRequest(1048575, MaxRequestBytes);
    const RequestFrame frame = FrameRequest(whole, false, true);
    EXPECT_EQ(frame.status, FrameStatus::Complete);
    EXPECT_EQ(frame.bytesNeeded, MaxRequestBytes);
}

}  // namespace
