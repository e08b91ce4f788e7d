#include <array>
#include <cstring>

#include "base/heap.h"
#include "base/wire.h"
#include "core/client.h"
#include "core/dispatch.h"
#include "core/host/output.h"
#include "core/swap_reply.h"
#include "core/swap_setup.h"

#include <X11/Xproto.h>

namespace {
constexpr FieldRun headerRuns[] = {{0, 4, 4},
                                   {16, 2, 2}};  // release to motion buffer; vendor, request length
constexpr FieldRun rootRuns[] = {{0, 4, 5}, {20, 2, 6}, {32, 4, 1}};
constexpr FieldRun depthRuns[] = {{2, 2, 1}};
constexpr FieldRun visualRuns[] = {{0, 4, 1}, {6, 2, 1}, {8, 4, 3}};

/// Swaps the record at `at` when it lies wholly inside the block; false when it does not.
bool SwapRecord(MutableBytes block, std::size_t at, std::size_t size,
                std::span<const FieldRun> runs) {
    if (at > block.size() || block.size() - at < size) return false;
    SwapFieldRuns(block.subspan(at, size), runs);
    return true;
}
}  // namespace

void SwapSetupBlock(std::span<std::uint8_t> block) {
    if (block.size() < sz_xConnSetup) return;
    const std::size_t vendorLength = LoadAt<CARD16>(block, offsetof(xConnSetup, nbytesVendor));
    const std::size_t roots = block[offsetof(xConnSetup, numRoots)];
    const std::size_t formats = block[offsetof(xConnSetup, numFormats)];
    SwapFieldRuns(block.first(sz_xConnSetup), headerRuns);
    // The vendor string and the pixmap formats are bytes.
    std::size_t at = sz_xConnSetup + Pad4(vendorLength) + formats * sz_xPixmapFormat;
    for (std::size_t root = 0; root < roots; ++root) {
        if (at > block.size() || block.size() - at < sz_xWindowRoot) return;
        const std::size_t depths = block[at + offsetof(xWindowRoot, nDepths)];
        SwapRecord(block, at, sz_xWindowRoot, rootRuns);
        at += sz_xWindowRoot;
        for (std::size_t depth = 0; depth < depths; ++depth) {
            if (at > block.size() || block.size() - at < sz_xDepth) return;
            const std::size_t visuals = LoadAt<CARD16>(block, at + offsetof(xDepth, nVisuals));
            SwapRecord(block, at, sz_xDepth, depthRuns);
            at += sz_xDepth;
            for (std::size_t visual = 0; visual < visuals; ++visual) {
                if (!SwapRecord(block, at, sz_xVisualType, visualRuns)) return;
                at += sz_xVisualType;
            }
        }
    }
}

void WriteSwappedSetupPrefix(ClientRecord& client, const void* prefix) {
    std::array<std::uint8_t, sz_xConnSetupPrefix> copy;
    std::memcpy(copy.data(), prefix, copy.size());
    SwapWordsAt<std::uint16_t>(copy, offsetof(xConnSetupPrefix, majorVersion), 3);
    QueueClientOutput(client, copy.size(), copy.data());
}

void WriteSwappedSetupBlock(ClientRecord& client, std::span<const std::uint8_t> block) {
    auto* copy =
        static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(block.size())));
    if (!copy) {
        MarkClientBroken(client);
        return;
    }
    std::memcpy(copy, block.data(), block.size());
    SwapSetupBlock(MutableBytes(copy, block.size()));
    QueueClientOutput(client, block.size(), copy);
    FreeMemory(copy);
}
