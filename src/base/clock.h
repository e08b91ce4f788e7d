#pragma once
#include <cstdint>

/// The system's millisecond tick; it wraps after about 49.7 days.
std::uint32_t GetMillisecondClock();
