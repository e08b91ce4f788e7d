#include "base/request_framing.h"

namespace {
template <class Word>
Word ReadLength(Bytes bytes, std::size_t offset, bool swapped) {
    const Word value = LoadAt<Word>(bytes, offset);
    if (!swapped) return value;
    if constexpr (sizeof(Word) == 2) {
        return Swap16(value);
    } else {
        return Swap32(value);
    }
}
}  // namespace

RequestFrame FrameRequest(Bytes available, bool swapped, bool bigRequests) {
    RequestFrame frame;
    if (available.size() < 4) return frame;
    frame.lengthWords = ReadLength<std::uint16_t>(available, 2, swapped);
    if (frame.lengthWords == 0 && bigRequests) {
        frame.big = true;
        if (available.size() < 8) {
            frame.bytesNeeded = 8;
            return frame;
        }
        frame.lengthWords = ReadLength<std::uint32_t>(available, 4, swapped);
        // The length counts the header and itself: anything shorter has no request in it.
        if (frame.lengthWords < 2) {
            frame.status = FrameStatus::Malformed;
            frame.bytesNeeded = 8;
            return frame;
        }
    }
    frame.bytesNeeded = frame.lengthWords == 0 ? 4 : std::uint64_t{frame.lengthWords} * 4;
    if (frame.bytesNeeded > MaxRequestBytes) {
        frame.status = FrameStatus::TooLong;
    } else if (available.size() >= frame.bytesNeeded) {
        frame.status = FrameStatus::Complete;
    }
    return frame;
}
