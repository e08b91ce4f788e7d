#pragma once
// The server heap. Every block comes back zeroed; a size of 0 or less gives no block.
// On Windows the heap is the server's own allocator; the native test host passes it
// through to the C library so that the sanitizers see each block.

#include <cstddef>
#include <cstdint>
#include <new>

/// Set by callers around allocations that may not fail: a failure then ends the
/// server with "Out of Memory" instead of answering no block.
extern int allocationMustSucceed;

void* AllocateMemory(std::int64_t size);
void* ResizeMemory(void* block, std::int64_t size);
void FreeMemory(void* block);
/// Merges what freeing left apart and gives wholly free chunks back; run after a client
/// has gone.
void CompactHeap();
/// Once the first generation is set up, the heap grows in smaller chunks.
void SetHeapChunkThreshold();

/// Sets allocationMustSucceed for the lifetime of the scope, restoring the previous value.
class MustSucceedScope {
public:
    MustSucceedScope() : saved_(allocationMustSucceed) { allocationMustSucceed = 1; }
    ~MustSucceedScope() { allocationMustSucceed = saved_; }
    MustSucceedScope(const MustSucceedScope&) = delete;
    MustSucceedScope& operator=(const MustSucceedScope&) = delete;

private:
    int saved_;
};

/// Allocator for standard containers that draws on the server heap. A failed allocation
/// throws std::bad_alloc, which request handlers turn into BadAlloc.
template <class T>
struct HeapAllocator {
    using value_type = T;
    HeapAllocator() noexcept = default;
    template <class U>
    HeapAllocator(const HeapAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(INT64_MAX) / sizeof(T)) throw std::bad_alloc();
        void* block = AllocateMemory(static_cast<std::int64_t>(n * sizeof(T)));
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { FreeMemory(block); }

    template <class U>
    bool operator==(const HeapAllocator<U>&) const noexcept {
        return true;
    }
};

/// Constructs a T in a zeroed heap block; none when the heap is out of memory.
template <class T, class... Args>
T* HeapNew(Args&&... args) {
    void* block = AllocateMemory(static_cast<std::int64_t>(sizeof(T)));
    if (!block) return nullptr;
    return new (block) T(static_cast<Args&&>(args)...);
}

template <class T>
void HeapDelete(T* object) {
    if (!object) return;
    object->~T();
    FreeMemory(object);
}
