// The native test host's heap: straight to the C library, so that the sanitizers see
// every block, with the server heap's contract (zeroed, none for sizes of 0 or less).
#include <cstdlib>
#include <cstring>

#include "base/heap.h"
#include "base/log.h"
#include "support/host_heap.h"

int allocationMustSucceed = 0;

namespace {
struct Header {
    std::int64_t size;
    std::int64_t pad;  // keeps the payload aligned for any type
};
std::int64_t failAfter = -1;
std::int64_t liveBlocks = 0;

bool ShouldFail() {
    if (failAfter < 0) return false;
    if (failAfter == 0) return true;
    --failAfter;
    return false;
}
}  // namespace

void FailAllocationsAfter(std::int64_t count) {
    failAfter = count;
}
std::int64_t LiveHeapBlocks() {
    return liveBlocks;
}

void* AllocateMemory(std::int64_t size) {
    if (size <= 0) return nullptr;
    if (ShouldFail()) {
        if (allocationMustSucceed) AbortWithError("Out of Memory");
        return nullptr;
    }
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
    if (!header) {
        if (allocationMustSucceed) AbortWithError("Out of Memory");
        return nullptr;
    }
    header->size = size;
    ++liveBlocks;
    return header + 1;
}

void* ResizeMemory(void* block, std::int64_t size) {
    if (size <= 0) {
        FreeMemory(block);
        return nullptr;
    }
    if (!block) return AllocateMemory(size);
    auto* old = static_cast<Header*>(block) - 1;
    void* grown = AllocateMemory(size);
    if (!grown) return nullptr;  // the old block stays valid
    std::memcpy(grown, block, static_cast<std::size_t>(old->size < size ? old->size : size));
    FreeMemory(block);
    return grown;
}

void FreeMemory(void* block) {
    if (!block) return;
    --liveBlocks;
    std::free(static_cast<Header*>(block) - 1);
}

// The C library's heap has no chunks of its own to merge or size.
void CompactHeap() {}
void SetHeapChunkThreshold() {}
