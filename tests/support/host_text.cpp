// The native test host's language texts: the number itself, so tests can tell them apart.
#include <array>
#include <cstdio>

#include "base/ui_text.h"

const char* LoadUiText(UiText text) {
    static std::array<std::array<char, 32>, 5> buffers;
    static int next = 0;
    auto& buffer = buffers[next];
    next = (next + 1) % 5;
    std::snprintf(buffer.data(), buffer.size(), "text %d", static_cast<int>(text));
    return buffer.data();
}
