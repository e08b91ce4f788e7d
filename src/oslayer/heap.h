#pragma once
// The Windows side of the server heap (base/heap.h holds the allocation calls).
//
// Blocks below 4 KB are carved out of chunks of 64 KB (32 KB once the first generation is
// set up) and kept on size-class lists; adjacent free blocks merge at once, and a chunk
// that becomes wholly free goes back to the system. Larger blocks come from the system
// one by one. Chunks sit on 64 KB boundaries, so a block's chunk is found from its
// address without walking the chunk list.

#include <cstdint>

/// Creates the first chunk and switches the small allocator on; before this, every block
/// comes from the system. Later calls do nothing.
void InitHeap();

/// Chunks now taken from the system.
int HeapChunkCount();

/// Blocks handed out and not freed, and their payload bytes: what a leak makes grow.
std::int64_t HeapBlocksInUse();
std::int64_t HeapBytesInUse();
