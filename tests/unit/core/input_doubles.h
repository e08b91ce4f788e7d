#pragma once
// Stand-ins for the grab, focus and sprite areas, which device processing and cursors
// call: they record what reaches them. Weak, so that the real routines take their place
// once those areas are linked in.

#include <vector>

#include "core/events.h"

struct CursorRecord;
struct ScreenRecord;
struct WindowRecord;

struct InputDoubles {
    std::vector<WireEvent> focused;  // what reached DeliverFocusedInput
    int rootX = 0;
    int rootY = 0;
    CursorRecord* spriteCursor = nullptr;
    ScreenRecord* spriteScreen = nullptr;
    std::uint32_t clock = 100000;  // what GetMillisecondClock answers
    int saverCalls = 0;
    WindowRecord* window = nullptr;  // what LookupWindowForClient finds
};
extern InputDoubles inputDoubles;
