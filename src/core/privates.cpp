#include <new>

#include "core/privates.h"
#include "core/screen.h"

namespace {

int screenSlotCount = 0;
int windowSlotCount = 0;
int gcSlotCount = 0;

template <class Sizes>
int SetPrivateSize(Sizes& sizes, std::uint32_t& total, int index, std::uint32_t bytes) {
    if (index < 0) return 0;
    const auto slot = static_cast<std::size_t>(index);
    try {
        while (sizes.size() <= slot) {
            sizes.push_back(0);
            total += sizeof(void*);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (bytes > sizes[slot]) {
        total += bytes - sizes[slot];
        sizes[slot] = bytes;
    }
    return 1;
}

}  // namespace

void ResetClientPrivateSlots() {}  // nothing registers client slots

void ResetScreenPrivateSlots() {
    screenSlotCount = 0;
}
void ResetWindowPrivateSlots() {
    windowSlotCount = 0;
}
void ResetGcPrivateSlots() {
    gcSlotCount = 0;
}

int NewScreenPrivateSlot() {
    const int slot = screenSlotCount++;
    for (ScreenRecord* screen : screenTable.screens) {
        if (!screen) continue;
        try {
            screen->privates.resize(static_cast<std::size_t>(screenSlotCount), nullptr);
        } catch (const std::bad_alloc&) {
            --screenSlotCount;
            return -1;
        }
    }
    return slot;
}

int NewWindowPrivateSlot() {
    return windowSlotCount++;
}
int NewGcPrivateSlot() {
    return gcSlotCount++;
}

int SetWindowPrivateSize(ScreenRecord& screen, int index, std::uint32_t bytes) {
    return SetPrivateSize(screen.windowPrivateSizes, screen.totalWindowSize, index, bytes);
}

int SetGcPrivateSize(ScreenRecord& screen, int index, std::uint32_t bytes) {
    return SetPrivateSize(screen.gcPrivateSizes, screen.totalGcSize, index, bytes);
}
