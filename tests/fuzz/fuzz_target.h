#pragma once
// The entry of every fuzz target: one input, run to completion. Under libFuzzer the
// engine calls it; in the sanitizer build the replay driver does. A broken invariant
// aborts, so that either one reports the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

/// Stops the run with the invariant that failed; the engine keeps the input.
[[noreturn]] inline void FuzzFailure(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                      \
    do {                                           \
        if (!(condition)) FuzzFailure(#condition); \
    } while (false)

/// Reads an input front to back; past its end every read gives zeros.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Card16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
    std::uint32_t Card32() { return Card16() | static_cast<std::uint32_t>(Card16()) << 16; }
    /// Up to `count` bytes, fewer at the end.
    const std::uint8_t* Take(std::size_t count, std::size_t& taken) {
        taken = count < Left() ? count : Left();
        const std::uint8_t* start = data_ + at_;
        at_ += taken;
        return start;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};
