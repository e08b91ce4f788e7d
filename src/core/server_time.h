#pragma once
// Server time: milliseconds that follow the system's clock, and months that count its wraps,
// so that the time never runs backwards.

#include <cstdint>

struct TimeStamp {
    std::uint32_t months = 0;
    std::uint32_t milliseconds = 0;
};

extern TimeStamp currentServerTime;

/// Brings the server time up to date, draining pending input first.
void UpdateServerTime();
/// The same without draining input, for callers inside input processing.
void UpdateServerTimeIfNoInput();
/// -1 when a is earlier, 0 when equal, 1 when later.
int OrderTimeStamps(TimeStamp a, TimeStamp b);
/// The instant a client's 32-bit time stands for: the nearest one within 2^31 ms of now;
/// CurrentTime (0) is now.
TimeStamp ClientTimeToTimeStamp(std::uint32_t time);
