#pragma once
// Stand-ins for the grab, passive-grab and focus areas, which device processing calls:
// they record what reaches them. Natively the window model answers for the sprite, the
// clock and the other neighbours; the cross-built tests have no window model, so there
// these stand-ins answer for those too.

#include <cstdint>
#include <vector>

#include "core/events.h"

struct WindowRecord;

struct InputDoubles {
    std::vector<WireEvent> focused;  // what reached DeliverFocusedInput
};
extern InputDoubles inputDoubles;
