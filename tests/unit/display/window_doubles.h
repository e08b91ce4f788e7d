#pragma once
// What the exposure tests' stand-ins for the window tree recorded.

#include <vector>

#include "base/region.h"
#include "core/events.h"

struct WindowRecord;

struct RecordedCalls {
    std::vector<WireEvent> events;
    WindowRecord* reexposed = nullptr;
    Box area{};
    bool exposeBorder = false;
    int flushes = 0;
};
extern RecordedCalls recorded;
