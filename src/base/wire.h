#pragma once
// Protocol integers in byte spans. Requests are read and replies written in the server's
// own byte order; the swap vectors turn a client of the other order around beforehand.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

using Bytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

/// Rounds a byte count up to the protocol's 4-byte units.
constexpr std::uint64_t Pad4(std::uint64_t bytes) {
    return (bytes + 3) & ~std::uint64_t{3};
}

constexpr std::uint16_t Swap16(std::uint16_t value) {
    return __builtin_bswap16(value);
}
constexpr std::uint32_t Swap32(std::uint32_t value) {
    return __builtin_bswap32(value);
}

/// Reads a trivially copyable value from bytes that need not be aligned.
template <class T>
T LoadAt(Bytes bytes, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class T>
void StoreAt(MutableBytes bytes, std::size_t offset, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

/// Swaps, in place, `count` 16- or 32-bit words starting at `offset`.
template <class Word>
void SwapWordsAt(MutableBytes bytes, std::size_t offset, std::size_t count) {
    static_assert(sizeof(Word) == 2 || sizeof(Word) == 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * sizeof(Word);
        if constexpr (sizeof(Word) == 2) {
            StoreAt(bytes, at, Swap16(LoadAt<std::uint16_t>(bytes, at)));
        } else {
            StoreAt(bytes, at, Swap32(LoadAt<std::uint32_t>(bytes, at)));
        }
    }
}

/// A whole request of head type T (a protocol request struct), as it stands in the
/// client's buffer. The head is copied out, so the buffer need not be aligned; the tail
/// is read through checked accessors.
template <class T>
class RequestView {
public:
    explicit RequestView(Bytes bytes) : bytes_(bytes), valid_(bytes.size() >= sizeof(T)) {
        if (valid_) std::memcpy(&head_, bytes.data(), sizeof head_);
    }

    /// The request holds at least its head.
    explicit operator bool() const { return valid_; }
    const T* operator->() const { return &head_; }
    const T& operator*() const { return head_; }

    /// The request is exactly its head: the check of a fixed-size request.
    bool IsExactly() const { return valid_ && bytes_.size() == Pad4(sizeof(T)); }
    /// The request is its head and `tailBytes` more, padded to 4 bytes.
    bool TailIs(std::uint64_t tailBytes) const {
        return valid_ && bytes_.size() == Pad4(sizeof(T) + tailBytes);
    }
    /// The request holds at least `tailBytes` behind its head.
    bool TailHolds(std::uint64_t tailBytes) const {
        return valid_ && bytes_.size() - sizeof(T) >= tailBytes;
    }

    Bytes Whole() const { return bytes_; }
    Bytes Tail() const { return valid_ ? bytes_.subspan(sizeof(T)) : Bytes{}; }
    /// Text of `length` bytes at the start of the tail; the caller has checked the length.
    std::string_view TailText(std::size_t length) const {
        return {reinterpret_cast<const char*>(Tail().data()), length};
    }
    std::size_t TailWords() const { return Tail().size() / 4; }
    std::uint32_t TailCard32(std::size_t index) const {
        return LoadAt<std::uint32_t>(Tail(), index * 4);
    }
    std::uint16_t TailCard16(std::size_t index) const {
        return LoadAt<std::uint16_t>(Tail(), index * 2);
    }

private:
    Bytes bytes_;
    T head_{};
    bool valid_;
};
