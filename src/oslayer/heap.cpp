#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "base/heap.h"
#include "base/log.h"
#include "oslayer/heap.h"

#include <windows.h>

int allocationMustSucceed = 0;

namespace {

// Every header is 16 bytes, so that payloads keep the 16-byte alignment of the chunk and
// of the system's blocks. The 32-bit word right in front of a payload tells the kinds
// apart: 0 for a small block, 1 for a big one.
constexpr std::uint32_t kSmallKind = 0;
constexpr std::uint32_t kBigKind = 1;
constexpr std::int64_t kGranule = 16;
constexpr std::int64_t kHeaderSize = 16;
constexpr std::int64_t kMinimumPayload = 16;  // room for the two free-list links
constexpr std::int64_t kSmallLimit = 4096;    // requests below this are small
constexpr std::int64_t kLargeChunk = 65536;
constexpr std::int64_t kSmallChunk = 32768;
constexpr std::uintptr_t kChunkAlignment = 65536;
// Far below what the system could give, and far enough from overflow in the sums below.
constexpr std::int64_t kLargestRequest = std::int64_t{1} << 62;

struct BlockHeader {
    std::uint32_t previousSize;  // payload of the block physically in front; 0 for the first
    std::uint32_t size;          // payload in bytes, a multiple of 16
    std::uint32_t isFree;
    std::uint32_t kind;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

struct BigHeader {
    std::uint64_t size;
    std::uint32_t unused;
    std::uint32_t kind;
};
static_assert(sizeof(BigHeader) == kHeaderSize);

// A free block's payload holds the links of its size-class list.
struct FreeLinks {
    BlockHeader* next;
    BlockHeader* previous;
};
static_assert(sizeof(FreeLinks) <= kMinimumPayload);

struct ChunkHeader {
    ChunkHeader* next;
    ChunkHeader* previous;
    std::int64_t size;
    std::int64_t unused;
};
constexpr std::int64_t kChunkHeaderSize = sizeof(ChunkHeader);
static_assert(kChunkHeaderSize % kGranule == 0);

// Size classes: one per 16 bytes up to 4096, then four per power of two above.
constexpr int kExactClasses = kSmallLimit / kGranule;
constexpr int kClassCount = kExactClasses + 4 * 5;

int ClassOfSize(std::int64_t size) {
    if (size <= kSmallLimit) return static_cast<int>(size / kGranule) - 1;
    const int power = std::bit_width(static_cast<std::uint64_t>(size)) - 1;  // 12 .. 16
    const int quarter = static_cast<int>((size >> (power - 2)) & 3);
    return std::min(kExactClasses + (power - 12) * 4 + quarter, kClassCount - 1);
}

// The chunks that exist, by their base address: an open-addressing set kept in pages of
// its own, so that looking a chunk up never depends on the heap it serves.
class ChunkSet {
public:
    bool Contains(std::uintptr_t base) const {
        if (!slots_) return false;
        for (std::size_t i = Home(base);; i = (i + 1) & mask_) {
            if (slots_[i] == base) return true;
            if (slots_[i] == 0) return false;
        }
    }

    bool Insert(std::uintptr_t base) {
        if ((count_ + 1) * 2 > capacity_ && !Grow()) return false;
        Place(base);
        ++count_;
        return true;
    }

    void Erase(std::uintptr_t base) {
        if (!slots_) return;
        std::size_t hole = Home(base);
        while (slots_[hole] != base) {
            if (slots_[hole] == 0) return;
            hole = (hole + 1) & mask_;
        }
        // Shift the entries behind the hole back so that no probe sequence is broken.
        for (std::size_t next = (hole + 1) & mask_; slots_[next] != 0; next = (next + 1) & mask_) {
            const std::size_t home = Home(slots_[next]);
            const bool stays =
                hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = 0;
        --count_;
    }

private:
    std::size_t Home(std::uintptr_t base) const {
        return static_cast<std::size_t>((base >> 16) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
    }

    void Place(std::uintptr_t base) {
        std::size_t i = Home(base);
        while (slots_[i] != 0) i = (i + 1) & mask_;
        slots_[i] = base;
    }

    bool Grow() {
        const std::size_t capacity = capacity_ ? capacity_ * 2 : 512;
        auto* slots = static_cast<std::uintptr_t*>(VirtualAlloc(
            nullptr, capacity * sizeof(std::uintptr_t), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!slots) return false;
        std::uintptr_t* old = slots_;
        const std::size_t oldCapacity = capacity_;
        slots_ = slots;
        capacity_ = capacity;
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < oldCapacity; ++i) {
            if (old[i] != 0) Place(old[i]);
        }
        if (old) VirtualFree(old, 0, MEM_RELEASE);
        return true;
    }

    std::uintptr_t* slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

struct HeapState {
    bool smallAllocatorOn = false;
    ChunkHeader* firstChunk = nullptr;
    ChunkHeader* lastChunk = nullptr;
    int chunkCount = 0;
    int chunkThreshold = 0;
    std::int64_t blocksInUse = 0;
    std::int64_t bytesInUse = 0;  // payloads as handed out, rounded as the blocks hold them
    BlockHeader* classHeads[kClassCount] = {};
    std::uint64_t nonEmptyClasses[(kClassCount + 63) / 64] = {};
    ChunkSet chunks;
};
HeapState heap;

std::byte* PayloadOf(BlockHeader* block) {
    return reinterpret_cast<std::byte*>(block + 1);
}
FreeLinks& LinksOf(BlockHeader* block) {
    return *reinterpret_cast<FreeLinks*>(block + 1);
}
BlockHeader* HeaderOf(void* payload) {
    return static_cast<BlockHeader*>(payload) - 1;
}
std::uint32_t KindOf(void* payload) {
    return HeaderOf(payload)->kind;
}

ChunkHeader* ChunkOf(const void* address) {
    const auto base = reinterpret_cast<std::uintptr_t>(address) & ~(kChunkAlignment - 1);
    return heap.chunks.Contains(base) ? reinterpret_cast<ChunkHeader*>(base) : nullptr;
}
BlockHeader* FirstBlockOf(ChunkHeader* chunk) {
    return reinterpret_cast<BlockHeader*>(chunk + 1);
}
std::byte* EndOf(ChunkHeader* chunk) {
    return reinterpret_cast<std::byte*>(chunk) + chunk->size;
}
std::int64_t WholeChunkPayload(std::int64_t chunkSize) {
    return chunkSize - kChunkHeaderSize - kHeaderSize;
}

BlockHeader* NextBlock(ChunkHeader* chunk, BlockHeader* block) {
    std::byte* next = PayloadOf(block) + block->size;
    return next < EndOf(chunk) ? reinterpret_cast<BlockHeader*>(next) : nullptr;
}
BlockHeader* PreviousBlock(BlockHeader* block) {
    if (block->previousSize == 0) return nullptr;
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<std::byte*>(block) - kHeaderSize -
                                          block->previousSize);
}

void FileBlock(BlockHeader* block) {
    const int sizeClass = ClassOfSize(block->size);
    FreeLinks& links = LinksOf(block);
    links.previous = nullptr;
    links.next = heap.classHeads[sizeClass];
    if (links.next) LinksOf(links.next).previous = block;
    heap.classHeads[sizeClass] = block;
    heap.nonEmptyClasses[sizeClass / 64] |= std::uint64_t{1} << (sizeClass % 64);
}

void UnfileBlock(BlockHeader* block) {
    const int sizeClass = ClassOfSize(block->size);
    FreeLinks& links = LinksOf(block);
    if (links.previous) {
        LinksOf(links.previous).next = links.next;
    } else {
        heap.classHeads[sizeClass] = links.next;
        if (!links.next) {
            heap.nonEmptyClasses[sizeClass / 64] &= ~(std::uint64_t{1} << (sizeClass % 64));
        }
    }
    if (links.next) LinksOf(links.next).previous = links.previous;
}

// The first class at or above `sizeClass` that holds a block, or -1.
int FirstNonEmptyClass(int sizeClass) {
    for (int word = sizeClass / 64; word < static_cast<int>(std::size(heap.nonEmptyClasses));
         ++word) {
        std::uint64_t bits = heap.nonEmptyClasses[word];
        if (word == sizeClass / 64) bits &= ~std::uint64_t{0} << (sizeClass % 64);
        if (bits) return word * 64 + std::countr_zero(bits);
    }
    return -1;
}

bool AddChunk() {
    const bool large = heap.chunkThreshold == 0 || heap.chunkCount <= heap.chunkThreshold;
    const std::int64_t size = large ? kLargeChunk : kSmallChunk;
    // Reservations start on the system's 64 KB allocation boundaries; the pages come zeroed.
    void* memory = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) return false;
    const auto base = reinterpret_cast<std::uintptr_t>(memory);
    if ((base & (kChunkAlignment - 1)) != 0 || !heap.chunks.Insert(base)) {
        VirtualFree(memory, 0, MEM_RELEASE);
        return false;
    }
    auto* chunk = static_cast<ChunkHeader*>(memory);
    chunk->size = size;
    chunk->next = nullptr;
    chunk->previous = heap.lastChunk;
    if (heap.lastChunk) {
        heap.lastChunk->next = chunk;
    } else {
        heap.firstChunk = chunk;
    }
    heap.lastChunk = chunk;
    ++heap.chunkCount;

    BlockHeader* whole = FirstBlockOf(chunk);
    *whole = {0, static_cast<std::uint32_t>(WholeChunkPayload(size)), 1, kSmallKind};
    FileBlock(whole);
    return true;
}

void ReleaseChunk(ChunkHeader* chunk) {
    if (chunk->previous) {
        chunk->previous->next = chunk->next;
    } else {
        heap.firstChunk = chunk->next;
    }
    if (chunk->next) {
        chunk->next->previous = chunk->previous;
    } else {
        heap.lastChunk = chunk->previous;
    }
    heap.chunks.Erase(reinterpret_cast<std::uintptr_t>(chunk));
    --heap.chunkCount;
    VirtualFree(chunk, 0, MEM_RELEASE);
}

// Sets the size of a block and tells the block behind it.
void Resize(ChunkHeader* chunk, BlockHeader* block, std::int64_t size) {
    block->size = static_cast<std::uint32_t>(size);
    if (BlockHeader* next = NextBlock(chunk, block)) next->previousSize = block->size;
}

// A payload of `size` bytes (a multiple of 16, 16 to 4096), or none.
void* TakeSmallBlock(std::int64_t size) {
    const int wanted = ClassOfSize(size);
    int found = FirstNonEmptyClass(wanted);
    if (found < 0) {
        if (!AddChunk()) return nullptr;
        found = FirstNonEmptyClass(wanted);
        if (found < 0) return nullptr;
    }
    // Every block of a class above the wanted one is larger than the request.
    BlockHeader* block = heap.classHeads[found];
    UnfileBlock(block);
    ChunkHeader* chunk = ChunkOf(block);
    if (block->size >= size + kHeaderSize + kMinimumPayload) {
        const std::int64_t rest = block->size - size - kHeaderSize;
        Resize(chunk, block, size);
        auto* tail = reinterpret_cast<BlockHeader*>(PayloadOf(block) + size);
        *tail = {block->size, 0, 1, kSmallKind};
        Resize(chunk, tail, rest);
        FileBlock(tail);
    }
    block->isFree = 0;
    ++heap.blocksInUse;
    heap.bytesInUse += block->size;
    // The whole payload, not only the bytes asked for: a growing resize copies the slack.
    std::memset(PayloadOf(block), 0, block->size);
    return PayloadOf(block);
}

// The block's header when `payload` is the payload of a live small block, else none.
BlockHeader* LiveSmallBlock(void* payload, ChunkHeader*& chunk) {
    chunk = ChunkOf(payload);
    if (!chunk) return nullptr;
    const auto* at = static_cast<std::byte*>(payload);
    const auto* first = PayloadOf(FirstBlockOf(chunk));
    if (at < first || at >= EndOf(chunk) || (at - first) % kGranule != 0) return nullptr;
    BlockHeader* block = HeaderOf(payload);
    // A block merged into its neighbour had its header cleared, so a late second free
    // of it finds no size and is ignored like any other second free.
    if (block->isFree || block->size < kMinimumPayload || at + block->size > EndOf(chunk)) {
        return nullptr;
    }
    return block;
}

// Merges a free, unfiled block with its free neighbours and files the result, or gives
// the chunk back when it became wholly free.
void MergeAndFile(ChunkHeader* chunk, BlockHeader* block) {
    if (BlockHeader* next = NextBlock(chunk, block); next && next->isFree) {
        UnfileBlock(next);
        const std::int64_t merged = block->size + kHeaderSize + next->size;
        *next = {};
        Resize(chunk, block, merged);
    }
    if (BlockHeader* previous = PreviousBlock(block); previous && previous->isFree) {
        UnfileBlock(previous);
        const std::int64_t merged = previous->size + kHeaderSize + block->size;
        *block = {};
        block = previous;
        Resize(chunk, block, merged);
    }
    if (block->size == WholeChunkPayload(chunk->size)) {
        ReleaseChunk(chunk);
        return;
    }
    FileBlock(block);
}

void* TakeBigBlock(std::int64_t size) {
    auto* header = static_cast<BigHeader*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size + kHeaderSize)));
    if (!header) return nullptr;
    *header = {static_cast<std::uint64_t>(size), 0, kBigKind};
    ++heap.blocksInUse;
    heap.bytesInUse += size;
    return header + 1;
}

// `wanted` is the size asked for, `size` that rounded up.
void* ResizeBigBlock(void* payload, std::int64_t wanted, std::int64_t size) {
    auto* old = static_cast<BigHeader*>(payload) - 1;
    const auto oldSize = static_cast<std::int64_t>(old->size);
    auto* header = static_cast<BigHeader*>(HeapReAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, old,
                                                       static_cast<SIZE_T>(size + kHeaderSize)));
    if (!header) return nullptr;
    // Everything behind the bytes kept reads zero: the system zeroes what it adds, but not
    // what a shrink left in place, and a later growth must not bring old bytes back.
    const std::int64_t kept = std::min(wanted, oldSize);
    if (size > kept) {
        std::memset(reinterpret_cast<std::byte*>(header + 1) + kept, 0,
                    static_cast<std::size_t>(size - kept));
    }
    header->size = static_cast<std::uint64_t>(size);
    heap.bytesInUse += size - oldSize;
    return header + 1;
}

std::int64_t RoundUp(std::int64_t size, std::int64_t unit) {
    return (size + unit - 1) / unit * unit;
}
std::int64_t SmallPayloadFor(std::int64_t size) {
    return std::max(RoundUp(size, kGranule), kMinimumPayload);
}

void* Failed() {
    if (allocationMustSucceed) AbortWithError("Out of Memory");
    return nullptr;
}

}  // namespace

void InitHeap() {
    if (heap.smallAllocatorOn || !AddChunk()) return;
    heap.smallAllocatorOn = true;
    // Stays for the life of the process and keeps the first chunk with it.
    static constexpr char kFirstText[] = "First block";
    void* first = TakeSmallBlock(SmallPayloadFor(sizeof kFirstText));
    if (first) std::memcpy(first, kFirstText, sizeof kFirstText);
}

int HeapChunkCount() {
    return heap.chunkCount;
}

std::int64_t HeapBlocksInUse() {
    return heap.blocksInUse;
}

std::int64_t HeapBytesInUse() {
    return heap.bytesInUse;
}

void SetHeapChunkThreshold() {
    heap.chunkThreshold = heap.chunkCount + 2;
}

void* AllocateMemory(std::int64_t size) {
    if (size <= 0) return nullptr;
    if (size > kLargestRequest) return Failed();
    const std::int64_t rounded = RoundUp(size, 4);
    if (heap.smallAllocatorOn && rounded < kSmallLimit) {
        if (void* block = TakeSmallBlock(SmallPayloadFor(rounded))) return block;
    }
    if (void* block = TakeBigBlock(rounded)) return block;
    return Failed();
}

void* ResizeMemory(void* block, std::int64_t size) {
    if (size <= 0) {
        FreeMemory(block);
        return nullptr;
    }
    if (!block) return AllocateMemory(size);
    if (size > kLargestRequest) return Failed();
    const std::int64_t rounded = RoundUp(size, 4);
    if (KindOf(block) == kBigKind) {
        if (void* grown = ResizeBigBlock(block, size, rounded)) return grown;
        return Failed();
    }
    ChunkHeader* chunk = nullptr;
    const BlockHeader* old = LiveSmallBlock(block, chunk);
    if (!old) return nullptr;  // not a block of this heap
    void* moved = nullptr;
    if (heap.smallAllocatorOn && rounded <= kSmallLimit) {
        moved = TakeSmallBlock(SmallPayloadFor(rounded));
    }
    if (!moved) moved = TakeBigBlock(rounded);
    if (!moved) return Failed();  // the old block stays as it was
    // Only the bytes asked for: the new block's slack stays zero for a later growth.
    std::memcpy(moved, block, static_cast<std::size_t>(std::min<std::int64_t>(size, old->size)));
    FreeMemory(block);
    return moved;
}

void FreeMemory(void* block) {
    if (!block) return;
    if (KindOf(block) == kBigKind) {
        auto* big = static_cast<BigHeader*>(block) - 1;
        --heap.blocksInUse;
        heap.bytesInUse -= static_cast<std::int64_t>(big->size);
        HeapFree(GetProcessHeap(), 0, big);
        return;
    }
    ChunkHeader* chunk = nullptr;
    BlockHeader* header = LiveSmallBlock(block, chunk);
    if (!header) return;
    --heap.blocksInUse;
    heap.bytesInUse -= header->size;
    header->isFree = 1;
    MergeAndFile(chunk, header);
}

void CompactHeap() {
    // Freeing already merges neighbours and gives empty chunks back, so this sweep finds
    // work only where that was cut short; it keeps the heap's shape whatever happened.
    for (ChunkHeader* chunk = heap.firstChunk; chunk;) {
        ChunkHeader* nextChunk = chunk->next;
        for (BlockHeader* block = FirstBlockOf(chunk); block;) {
            BlockHeader* next = NextBlock(chunk, block);
            if (block->isFree && next && next->isFree) {
                UnfileBlock(block);
                UnfileBlock(next);
                const std::int64_t merged = block->size + kHeaderSize + next->size;
                *next = {};
                Resize(chunk, block, merged);
                FileBlock(block);
                continue;
            }
            block = next;
        }
        BlockHeader* first = FirstBlockOf(chunk);
        if (first->isFree && first->size == WholeChunkPayload(chunk->size)) {
            UnfileBlock(first);
            ReleaseChunk(chunk);
        }
        chunk = nextChunk;
    }
}
