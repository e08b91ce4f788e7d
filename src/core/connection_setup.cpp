#include "base/wire.h"
#include "core/connection_setup.h"

xConnSetupPrefix SetupReplyPrefix{};
std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> ConnectionSetupBlock;
std::size_t setupRootsOffset = 0;

std::span<std::uint8_t> PrepareSetupBlockFor(ClientRecord& client) {
    const MutableBytes block(ConnectionSetupBlock);
    if (block.size() < sz_xConnSetup) return block;
    StoreAt<CARD32>(block, offsetof(xConnSetup, ridBase), client.idBase);
    StoreAt<CARD32>(block, offsetof(xConnSetup, ridMask), ClientIdMask);
    return block;
}
