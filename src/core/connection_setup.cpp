/*
 * Builds the byte image of a successful X11 set-up reply once, then patches it in place for each
 * client. BuildConnectionSetupBlock lays out header, vendor text, pixmap formats and root trees in
 * wire order and notes in rootOffsets where each root starts. PrepareSetupBlockFor uses those
 * offsets to store the fields that differ between clients or change over time. The block, the
 * offsets and rootCount describe one layout and have to change together.
 */
#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "base/wire.h"
#include "core/connection_setup.h"
#include "core/screen.h"
#include "core/window.h"

xConnSetupPrefix SetupReplyPrefix{};
std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> ConnectionSetupBlock;
std::size_t setupRootsOffset = 0;

namespace {

constexpr std::string_view Vendor = "Quillon Corporation";
constexpr std::uint32_t ReleaseNumber = 1000;
constexpr std::uint16_t MaximumRequestLength = 65535;

// Append copies records byte for byte, so each struct must have exactly its wire size; padding
// inside one would shift everything behind it.
static_assert(sizeof(xConnSetup) == sz_xConnSetup && sizeof(xWindowRoot) == sz_xWindowRoot);
static_assert(sizeof(xDepth) == sz_xDepth && sizeof(xVisualType) == sz_xVisualType);
static_assert(sizeof(xPixmapFormat) == sz_xPixmapFormat);

using Block = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

// Where each root record begins, so that each client's copy gets the roots' masks.
std::array<std::size_t, MaxScreens> rootOffsets{};
// Only the first rootCount entries of rootOffsets mean anything; later ones may be left from an
// earlier build.
int rootCount = 0;

template <class Record>
void Append(Block& block, const Record& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    block.insert(block.end(), bytes, bytes + sizeof record);
}

void AppendRoot(Block& block, const ScreenRecord& screen, const WindowRecord* root) {
    xWindowRoot record{};
    record.windowId = root ? root->id : 0;
    record.defaultColormap = screen.defaultColormap;
    record.whitePixel = screen.whitePixel;
    record.blackPixel = screen.blackPixel;
    record.currentInputMask = 0;  // each client's copy carries the masks of its moment
    record.pixWidth = static_cast<CARD16>(screen.width);
    record.pixHeight = static_cast<CARD16>(screen.height);
    record.mmWidth = static_cast<CARD16>(screen.widthMm);
    record.mmHeight = static_cast<CARD16>(screen.heightMm);
    record.minInstalledMaps = static_cast<CARD16>(screen.minInstalledColormaps);
    record.maxInstalledMaps = static_cast<CARD16>(screen.maxInstalledColormaps);
    record.rootVisualID = screen.rootVisual;
    record.backingStore = screen.backingStoreSupport;
    record.saveUnders = screen.saveUnderSupport != 0;
    record.rootDepth = screen.rootDepth;
    record.nDepths = static_cast<CARD8>(screen.allowedDepths.size());
    Append(block, record);

    for (const DepthRecord& depth : screen.allowedDepths) {
        xDepth depthRecord{};
        depthRecord.depth = depth.depth;
        depthRecord.nVisuals = static_cast<CARD16>(depth.visualIds.size());
        Append(block, depthRecord);
        for (std::uint32_t id : depth.visualIds) {
            xVisualType visual{};
            visual.visualID = id;
            // An id that the screen cannot describe still gets a record, zero but for the id,
            // because nVisuals has already promised one record for each id.
            if (const VisualRecord* details = screen.FindVisual(id)) {
                visual.c_class = static_cast<CARD8>(details->visualClass);
                visual.bitsPerRGB = static_cast<CARD8>(details->bitsPerRgbValue);
                visual.colormapEntries = static_cast<CARD16>(details->colormapEntries);
                visual.redMask = details->redMask;
                visual.greenMask = details->greenMask;
                visual.blueMask = details->blueMask;
            }
            Append(block, visual);
        }
    }
}

}  // namespace

bool BuildConnectionSetupBlock(const SetupInputFacts& input) {
    xConnSetup header{};
    header.release = ReleaseNumber;
    header.motionBufferSize = input.motionBufferSize;
    header.nbytesVendor = static_cast<CARD16>(Vendor.size());
    header.maxRequestSize = MaximumRequestLength;
    header.numRoots = static_cast<CARD8>(screenTable.screenCount);
    header.numFormats = static_cast<CARD8>(screenTable.formatCount);
    header.imageByteOrder = screenTable.imageByteOrder;
    header.bitmapBitOrder = screenTable.bitmapBitOrder;
    header.bitmapScanlineUnit = screenTable.bitmapScanlineUnit;
    header.bitmapScanlinePad = screenTable.bitmapScanlinePad;
    header.minKeyCode = input.minKeyCode;
    header.maxKeyCode = input.maxKeyCode;

    // The bytes are collected locally and swapped in at the end, so ConnectionSetupBlock never
    // holds a half-written reply.
    Block block;
    try {
        Append(block, header);
        block.insert(block.end(), Vendor.begin(), Vendor.end());
        // Zeros pad the vendor text to a four-byte boundary, while nbytesVendor keeps the unpadded
        // count. The 32-byte header and 19 characters make 51 bytes, so one zero is added and the
        // formats start at 52.
        block.resize(Pad4(block.size()), 0);
        for (const PixmapFormat& format : screenTable.Formats()) {
            xPixmapFormat record{};
            record.depth = format.depth;
            record.bitsPerPixel = format.bitsPerPixel;
            record.scanLinePad = format.scanlinePad;
            Append(block, record);
        }
        setupRootsOffset = block.size();
        rootCount = 0;
        for (int i = 0; i < screenTable.screenCount && i < MaxScreens; ++i) {
            const auto slot = static_cast<std::size_t>(i);
            rootOffsets[slot] = block.size();
            ++rootCount;
            AppendRoot(block, *screenTable.screens[slot], RootWindowTable[slot]);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    ConnectionSetupBlock.swap(block);
    SetupReplyPrefix = {};
    SetupReplyPrefix.success = 1;
    SetupReplyPrefix.majorVersion = 11;
    SetupReplyPrefix.minorVersion = 0;
    // The protocol counts this length in four-byte units. Two formats and one root with one depth
    // of two visuals give 52 + 16 + 40 + 8 + 48 = 164 bytes, hence 41.
    SetupReplyPrefix.length = static_cast<CARD16>(ConnectionSetupBlock.size() / 4);
    return true;
}

void FreeConnectionSetupBlock() {
    // Swapping with an empty vector gives the storage back, which clear() would not do.
    Block none;
    ConnectionSetupBlock.swap(none);
    rootCount = 0;
}

std::span<std::uint8_t> PrepareSetupBlockFor(ClientRecord& client) {
    // This is a view of the shared block, not a fresh copy: the next call overwrites the same
    // fields, so the bytes must be sent or copied before then.
    const MutableBytes block(ConnectionSetupBlock);
    // With no block built, or after it was freed, the view goes back without a write.
    if (block.size() < sz_xConnSetup) return block;
    StoreAt<CARD32>(block, offsetof(xConnSetup, ridBase), client.idBase);
    StoreAt<CARD32>(block, offsetof(xConnSetup, ridMask), ClientIdMask);
    for (int i = 0; i < rootCount; ++i) {
        const std::size_t at = rootOffsets[static_cast<std::size_t>(i)];
        const WindowRecord* root = RootWindowTable[static_cast<std::size_t>(i)];
        if (!root || at + sz_xWindowRoot > block.size()) continue;
        // A window may lack its optional part; that counts as no further event masks.
        const std::uint32_t masks =
            root->eventMask | (root->optional ? root->optional->otherEventMasks : 0);
        StoreAt<CARD32>(block, at + offsetof(xWindowRoot, currentInputMask), masks);
    }
    return block;
}
