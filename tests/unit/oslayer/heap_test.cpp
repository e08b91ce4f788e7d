#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/heap.h"
#include "oslayer/heap.h"

#include <X11/Xwindows.h>

namespace {

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { InitHeap(); }
};

std::uint32_t KindWord(const void* block) {
    return static_cast<const std::uint32_t*>(block)[-1];
}
bool IsZero(const void* block, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}
bool IsAligned(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

TEST_F(HeapTest, SizesOfZeroOrLessGiveNoneEvenWhenAllocationMustSucceed) {
    MustSucceedScope mustSucceed;
    EXPECT_EQ(AllocateMemory(0), nullptr);
    EXPECT_EQ(AllocateMemory(-5), nullptr);
    void* block = AllocateMemory(40);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ResizeMemory(block, 0), nullptr);  // frees the block
    EXPECT_EQ(ResizeMemory(nullptr, -1), nullptr);
    FreeMemory(nullptr);
}

TEST_F(HeapTest, SmallBlocksBelow4KAndBigBlocksAbove) {
    void* tiny = AllocateMemory(1);
    void* justBig = AllocateMemory(4093);  // rounds to 4096
    void* justSmall = AllocateMemory(4092);
    EXPECT_EQ(KindWord(tiny), 0u);
    EXPECT_EQ(KindWord(justBig), 1u);
    EXPECT_EQ(KindWord(justSmall), 0u);
    void* resized = ResizeMemory(tiny, 4096);
    EXPECT_EQ(KindWord(resized), 0u);
    void* grown = ResizeMemory(resized, 4097);
    EXPECT_EQ(KindWord(grown), 1u);
    for (void* block : {grown, justBig, justSmall}) FreeMemory(block);
}

TEST_F(HeapTest, BlocksAreAlignedAndZeroedAtEveryReuse) {
    std::vector<void*> blocks;
    for (int size = 1; size < 5000; size += 37) {
        void* block = AllocateMemory(size);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned(block)) << size;
        EXPECT_TRUE(IsZero(block, size)) << size;
        std::memset(block, 0xAB, size);
        blocks.push_back(block);
    }
    for (void* block : blocks) FreeMemory(block);
    for (int size = 1; size < 5000; size += 37) {
        void* block = AllocateMemory(size);
        EXPECT_TRUE(IsZero(block, size)) << size;
        FreeMemory(block);
    }
}

TEST_F(HeapTest, GrownTailsReadAsZero) {
    // A block taken whole may be larger than asked; its slack must not carry old bytes
    // into a later resize.
    void* old = AllocateMemory(32);
    std::memset(old, 0xFF, 32);
    FreeMemory(old);
    void* small = AllocateMemory(20);
    void* grownSmall = ResizeMemory(small, 32);
    EXPECT_TRUE(IsZero(grownSmall, 32));

    // Shrinking keeps only the bytes asked for, not the rounding behind them.
    auto* shrunk = static_cast<unsigned char*>(ResizeMemory(grownSmall, 40));
    std::memset(shrunk, 0x11, 40);
    shrunk = static_cast<unsigned char*>(ResizeMemory(shrunk, 21));
    shrunk = static_cast<unsigned char*>(ResizeMemory(shrunk, 40));
    EXPECT_EQ(shrunk[20], 0x11);
    EXPECT_TRUE(IsZero(shrunk + 21, 19));

    // A big block shrunk and grown again reads zero beyond the shrunk size.
    auto* big = static_cast<unsigned char*>(AllocateMemory(20000));
    std::memset(big, 0x5A, 20000);
    big = static_cast<unsigned char*>(ResizeMemory(big, 6001));
    big = static_cast<unsigned char*>(ResizeMemory(big, 30000));
    EXPECT_EQ(big[6000], 0x5A);
    EXPECT_TRUE(IsZero(big + 6001, 23999));
    FreeMemory(shrunk);
    FreeMemory(big);
}

TEST_F(HeapTest, SecondFreeChangesNothing) {
    void* a = AllocateMemory(100);
    void* b = AllocateMemory(100);
    void* c = AllocateMemory(100);
    FreeMemory(b);
    FreeMemory(b);
    FreeMemory(a);  // b now lies inside the merged free block
    FreeMemory(b);
    void* first = AllocateMemory(100);
    void* second = AllocateMemory(100);
    void* third = AllocateMemory(100);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    for (void* block : {first, second, third, c}) FreeMemory(block);
    alignas(16) static unsigned char outside[64] = {};
    FreeMemory(outside + 32);  // in no chunk: ignored
}

TEST_F(HeapTest, BlocksAndBytesInUseCountWhatIsLive) {
    const std::int64_t blocks = HeapBlocksInUse();
    const std::int64_t bytes = HeapBytesInUse();
    void* small = AllocateMemory(10);
    void* big = AllocateMemory(10000);
    EXPECT_EQ(HeapBlocksInUse(), blocks + 2);
    EXPECT_GE(HeapBytesInUse(), bytes + 10010);
    small = ResizeMemory(small, 3000);
    big = ResizeMemory(big, 50000);
    void* other = AllocateMemory(64);
    FreeMemory(other);
    FreeMemory(other);  // a second free counts nothing
    EXPECT_EQ(HeapBlocksInUse(), blocks + 2);
    EXPECT_GE(HeapBytesInUse(), bytes + 53000);
    FreeMemory(small);
    FreeMemory(big);
    EXPECT_EQ(HeapBlocksInUse(), blocks);
    EXPECT_EQ(HeapBytesInUse(), bytes);
}

TEST_F(HeapTest, EmptiedChunksGoBackToTheSystem) {
    const int before = HeapChunkCount();
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(AllocateMemory(2000));
    EXPECT_GE(HeapChunkCount(), before + 3);
    // In address order: each block is merged into the free one in front of it.
    std::sort(blocks.begin(), blocks.end());
    for (void* block : blocks) FreeMemory(block);
    EXPECT_EQ(HeapChunkCount(), before);
    CompactHeap();
    EXPECT_EQ(HeapChunkCount(), before);
}

// Allocation, resizing and freeing against a model that knows every block's bytes.
TEST_F(HeapTest, RandomSequencesKeepEveryBlocksContents) {
    struct Live {
        unsigned char* block;
        std::int64_t size;
        unsigned char fill;
    };
    const int before = HeapChunkCount();
    std::mt19937 random(1234);
    std::vector<Live> live;
    auto pickSize = [&] {
        const int kind = random() % 10;
        if (kind < 6) return std::int64_t(1 + random() % 300);
        if (kind < 9) return std::int64_t(1 + random() % 4200);
        return std::int64_t(4000 + random() % 20000);
    };
    auto check = [](const Live& entry) {
        for (std::int64_t i = 0; i < entry.size; ++i) {
            if (entry.block[i] != entry.fill) return false;
        }
        return true;
    };
    for (int step = 0; step < 20000; ++step) {
        const int action = live.empty() ? 0 : random() % 3;
        if (action == 0 && live.size() < 400) {
            const std::int64_t size = pickSize();
            auto* block = static_cast<unsigned char*>(AllocateMemory(size));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(IsAligned(block));
            ASSERT_TRUE(IsZero(block, size));
            const auto fill = static_cast<unsigned char>(1 + step % 250);
            std::memset(block, fill, size);
            live.push_back({block, size, fill});
        } else if (action == 1 && !live.empty()) {
            Live& entry = live[random() % live.size()];
            ASSERT_TRUE(check(entry));
            const std::int64_t size = pickSize();
            auto* block = static_cast<unsigned char*>(ResizeMemory(entry.block, size));
            ASSERT_NE(block, nullptr);
            ASSERT_TRUE(IsAligned(block));
            const std::int64_t kept = std::min(size, entry.size);
            for (std::int64_t i = 0; i < kept; ++i) ASSERT_EQ(block[i], entry.fill);
            ASSERT_TRUE(IsZero(block + kept, size - kept));
            std::memset(block, entry.fill, size);
            entry = {block, size, entry.fill};
        } else if (!live.empty()) {
            const std::size_t index = random() % live.size();
            ASSERT_TRUE(check(live[index]));
            FreeMemory(live[index].block);
            live[index] = live.back();
            live.pop_back();
        }
    }
    for (const Live& entry : live) {
        EXPECT_TRUE(check(entry));
        FreeMemory(entry.block);
    }
    EXPECT_EQ(HeapChunkCount(), before);
}

double SecondsFor(int rounds, std::mt19937& random) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double best = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QueryPerformanceCounter(&start);
        for (int i = 0; i < rounds; ++i) {
            void* a = AllocateMemory(16 + random() % 3000);
            void* b = AllocateMemory(16 + random() % 200);
            FreeMemory(a);
            FreeMemory(b);
        }
        QueryPerformanceCounter(&end);
        best = std::min(best, double(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    }
    return best;
}

TEST_F(HeapTest, ManyChunksDoNotSlowAllocationDown) {
    std::mt19937 random(99);
    const double few = SecondsFor(20000, random);
    // About 500 chunks, each with holes too small for most requests.
    std::vector<void*> blocks;
    for (int i = 0; i < 500 * 21; ++i) blocks.push_back(AllocateMemory(3000));
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
        FreeMemory(blocks[i]);
        blocks[i] = nullptr;
    }
    ASSERT_GT(HeapChunkCount(), 400);
    const double many = SecondsFor(20000, random);
    EXPECT_LT(many, few * 5 + 0.005) << "few chunks " << few << " s, many " << many << " s";
    for (void* block : blocks) FreeMemory(block);
}

TEST_F(HeapTest, GrowthAfterTheThresholdUsesSmallerChunks) {
    SetHeapChunkThreshold();
    std::vector<void*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(AllocateMemory(3000));
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(blocks.back(), &region, sizeof region);
    VirtualQuery(region.AllocationBase, &region, sizeof region);
    EXPECT_EQ(region.RegionSize, 32768u);
    for (void* block : blocks) FreeMemory(block);
}

}  // namespace
