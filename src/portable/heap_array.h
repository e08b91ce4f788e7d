#pragma once
// A zeroed array of plain records on the server heap, given back at the end of its scope.

#include <cstdint>
#include <span>
#include <type_traits>

#include "base/heap.h"

template <class T>
class HeapArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    HeapArray() = default;
    ~HeapArray() { FreeMemory(data_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;

    /// Replaces the array by `count` zeroed records; false when the heap has no room.
    bool Allocate(std::uint64_t count) {
        FreeMemory(data_);
        data_ = nullptr;
        size_ = 0;
        if (count == 0) return true;
        if (count > static_cast<std::uint64_t>(INT64_MAX) / sizeof(T)) return false;
        data_ = static_cast<T*>(AllocateMemory(static_cast<std::int64_t>(count * sizeof(T))));
        if (!data_) return false;
        size_ = static_cast<std::size_t>(count);
        return true;
    }
    T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    std::span<T> span() const { return {data_, size_}; }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};
