#include <bit>

#include "base/heap.h"
#include "core/screen.h"
#include "core/server_main.h"
#include "core/window.h"

bool serverRunning = true;
bool serverReady = false;
int serverGeneration = 0;

std::array<DepthPadding, 33> DepthPaddingTable{};

namespace {

DepthPadding PaddingFor(unsigned bitsPerPixel, unsigned scanlinePad) {
    if (bitsPerPixel == 0 || scanlinePad < bitsPerPixel) return {};
    const unsigned pixels = scanlinePad / bitsPerPixel;
    return {static_cast<std::uint8_t>(pixels - 1),
            static_cast<std::uint8_t>(std::bit_width(pixels) - 1),
            static_cast<std::uint8_t>(std::bit_width(scanlinePad / 8u) - 1)};
}

}  // namespace

void SetBitmapDepthPadding() {
    DepthPaddingTable[1] = PaddingFor(1, 32);
}

int RegisterScreen(ScreenInitProcedure initialise, int argc, char** argv) {
    if (screenTable.screenCount >= MaxScreens) return -1;
    ScreenRecord* screen = HeapNew<ScreenRecord>();
    if (!screen) return -1;
    const int index = screenTable.screenCount;
    screen->index = index;
    screen->totalWindowSize = sizeof(WindowRecord);
    screen->freeScratchGcBits = ~std::uint32_t{0};  // no scratch GCs made yet
    for (const PixmapFormat& format : screenTable.Formats()) {
        if (format.depth < DepthPaddingTable.size()) {
            DepthPaddingTable[format.depth] = PaddingFor(format.bitsPerPixel, format.scanlinePad);
        }
    }
    const auto slot = static_cast<std::size_t>(index);
    RootWindowTable[slot] = nullptr;
    screenTable.screens[slot] = screen;
    ++screenTable.screenCount;
    if (!initialise(index, *screen, argc, argv)) {
        screenTable.screens[slot] = nullptr;
        --screenTable.screenCount;
        FreeScreenRecord(screen);
        return -1;
    }
    return index;
}

void FreeScreenRecord(ScreenRecord* screen) {
    HeapDelete(screen);
}
