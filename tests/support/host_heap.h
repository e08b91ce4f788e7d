#pragma once
#include <cstdint>

/// Makes the test host's heap fail every allocation after the next `count` ones;
/// a negative count stops the failures.
void FailAllocationsAfter(std::int64_t count);

/// Blocks handed out and not yet freed.
std::int64_t LiveHeapBlocks();

/// Restores normal allocation when a test ends, however it ends.
struct HeapFailureScope {
    explicit HeapFailureScope(std::int64_t count) { FailAllocationsAfter(count); }
    ~HeapFailureScope() { FailAllocationsAfter(-1); }
};
