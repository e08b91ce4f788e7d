#pragma once
// What the clipboard commands asked of the bridge, and the root's cut buffers.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/selection_bridge.h"

struct ClipboardWorld {
    std::map<std::string, std::vector<std::uint8_t>> cutBuffers;
    std::vector<ConversionMode> conversions;
    int takes = 0;
};
extern ClipboardWorld clipboardWorld;
