// The colormaps that the pixel conversion tests describe.
#include <map>

#include "display_test_host.h"

namespace {

std::map<ColormapId, ColormapView> testColormaps;

}  // namespace

// An id that was not set returns false and leaves view untouched, so a caller must test the result
// before reading it.
bool DescribeColormap(ColormapId id, ColormapView& view) {
    const auto found = testColormaps.find(id);
    if (found == testColormaps.end()) return false;
    view = found->second;
    return true;
}

void SetTestColormap(ColormapId id, const ColormapView& view) {
    testColormaps[id] = view;
}

// The map is global and outlives a test.
void ForgetTestColormaps() {
    testColormaps.clear();
}
