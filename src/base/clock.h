#pragma once
#include <cstdint>

/// The system's millisecond tick; it wraps after about 49.7 days.
std::uint32_t GetMillisecondClock();

/// How long the wait loop may wait; a block handler's wait-time pointer is either empty
/// (wait without limit) or points at one of these.
struct WaitTime {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
};

/// Lets the coming wait last at most `milliseconds`: an empty pointer is pointed at a
/// record of the OS layer holding the delay; a longer wait already asked for is lowered.
void ShortenWaitTime(WaitTime*& waitTime, std::uint32_t milliseconds);
