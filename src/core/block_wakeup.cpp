/*
 * Runs the registered procedures around each wait of the server, together with the screens' hooks.
 * Waking mirrors blocking: screens come first before the wait and last after it, and pairs run in
 * registration order before and in reverse after. While handlers run, removal only marks a pair,
 * so that indexes stay put, and the marked pairs are dropped at the end of the run.
 */
#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "core/block_wakeup.h"

namespace {

struct BlockWakeupRecord {
    BlockProcedure block;
    WakeupProcedure wakeup;
    void* data;
    bool deleted;
};

std::vector<BlockWakeupRecord, HeapAllocator<BlockWakeupRecord>> pairs;
// Above zero while handlers run; RemoveBlockWakeupPair reads it to choose between marking and
// erasing.
int runDepth = 0;
bool removalDeferred = false;

void CompactDeferredRemovals() {
    if (!removalDeferred) return;
    std::erase_if(pairs, [](const BlockWakeupRecord& pair) { return pair.deleted; });
    removalDeferred = false;
}

}  // namespace

void RunBlockHandlers(WaitTime** waitTime, SocketMask* readySet) {
    ++runDepth;
    RunScreenBlockHooks(waitTime, readySet);
    // By index: a handler may register another pair, which may move the array.
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The size is read again each pass, so a pair added by a handler is still called in this
        // run.
        pairs[i].block(pairs[i].data, waitTime, readySet);
    }
    CompactDeferredRemovals();
    --runDepth;
}

void RunWakeupHandlers(int result, SocketMask* readySet) {
    ++runDepth;
    // The pair registered last wakes first.
    for (std::size_t i = pairs.size(); i-- > 0;) {
        // The index is checked again because a handler may have emptied the list through
        // ClearBlockWakeupPairs. Pairs added during this loop lie beyond its start and are not
        // woken.
        if (i < pairs.size() && pairs[i].wakeup) pairs[i].wakeup(pairs[i].data, result, readySet);
    }
    RunScreenWakeupHooks(result, readySet);
    CompactDeferredRemovals();
    --runDepth;
}

bool AddBlockWakeupPair(BlockProcedure block, WakeupProcedure wakeup, void* data) {
    try {
        pairs.push_back({block, wakeup, data, false});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void RemoveBlockWakeupPair(BlockProcedure block, WakeupProcedure wakeup, void* data) {
    const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const BlockWakeupRecord& p) {
        // Skipping marked pairs lets a second removal of the same triple reach its next
        // registration.
        return !p.deleted && p.block == block && p.wakeup == wakeup && p.data == data;
    });
    if (found == pairs.end()) return;
    if (runDepth > 0) {
        found->deleted = true;
        removalDeferred = true;
    } else {
        pairs.erase(found);
    }
}

void ClearBlockWakeupPairs() {
    decltype(pairs) none;
    pairs.swap(none);
    removalDeferred = false;
}
