/*
 * Keeps lists of callbacks that may be changed, and even destroyed, while they are being called.
 * Callers hold a hook, a pointer that is null until the first callback is added and again after
 * the list is freed. A depth counter tells whether a list is being called; while it is, deletion
 * and destruction are only noted, and the outermost InvokeCallbackList carries them out. Every
 * list made is recorded, so that ResetCallbackLists can free them all.
 */
#include <algorithm>
#include <vector>

#include "base/heap.h"
#include "core/callbacks.h"

struct CallbackNodeRecord {
    CallbackProcedure callback;
    void* data;
    bool deleted;
};

struct CallbackListRecord {
    std::vector<CallbackNodeRecord, HeapAllocator<CallbackNodeRecord>> nodes;  // newest first
    // Counts nested calls of this list, as a callback may invoke it again.
    int depth = 0;
    bool destroyPending = false;
    int deletedCount = 0;
};

CallbackListRecord* ClientStateCallback = nullptr;
CallbackListRecord* ServerGrabCallback = nullptr;
CallbackListRecord* DeviceEventCallback = nullptr;
CallbackListRecord* EventCallback = nullptr;
CallbackListRecord* ReplyCallback = nullptr;
CallbackListRecord* FlushCallback = nullptr;
CallbackListRecord* FlushDoneCallback = nullptr;

namespace {

// Holds the hooks' addresses rather than the lists, so that freeing a list can also null its hook.
std::vector<CallbackListRecord**, HeapAllocator<CallbackListRecord**>> listsToDestroy;

void FreeCallbackList(CallbackListRecord** hook) {
    std::erase(listsToDestroy, hook);
    HeapDelete(*hook);
    *hook = nullptr;
}

}  // namespace

bool AddToCallbackList(CallbackListRecord** hook, CallbackProcedure callback, void* data) {
    if (!hook) return false;
    try {
        if (!*hook) {
            // Room is made before the list exists, so the push_back below cannot throw and leave a
            // list unrecorded.
            listsToDestroy.reserve(listsToDestroy.size() + 1);
            *hook = HeapNew<CallbackListRecord>();
            if (!*hook) return false;
            listsToDestroy.push_back(hook);
        }
        (*hook)->nodes.insert((*hook)->nodes.begin(), {callback, data, false});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool DeleteFromCallbackList(CallbackListRecord** hook, CallbackProcedure callback, void* data) {
    if (!hook || !*hook) return false;
    CallbackListRecord& list = **hook;
    const auto node = std::find_if(list.nodes.begin(), list.nodes.end(), [&](const auto& n) {
        return !n.deleted && n.callback == callback && n.data == data;
    });
    if (node == list.nodes.end()) return false;
    // Erasing now would shift the nodes under the running loop's index.
    if (list.depth > 0) {
        node->deleted = true;
        ++list.deletedCount;
    } else {
        list.nodes.erase(node);
    }
    return true;
}

void InvokeCallbackList(CallbackListRecord** hook, void* argument) {
    if (!hook || !*hook) return;
    CallbackListRecord& list = **hook;
    ++list.depth;
    for (std::size_t i = 0; i < list.nodes.size(); ++i) {
        // With A and B listed, A at index 0 adding C gives C, A, B: the size grows from 2 to 3, i
        // moves to 1, and the loop goes on with B at 2.
        const std::size_t before = list.nodes.size();
        list.nodes[i].callback(hook, list.nodes[i].data, argument);
        // Nodes added meanwhile stand in front of this one and wait for the next call;
        // removals only mark nodes while the list is being called.
        i += list.nodes.size() - before;
    }
    // A nested call leaves the cleaning up to the outermost one, whose loop still uses the nodes.
    if (--list.depth > 0) return;
    // Destruction goes first, since it frees the marked nodes along with the list; the list
    // reference is dead afterwards.
    if (list.destroyPending) {
        FreeCallbackList(hook);
    } else if (list.deletedCount > 0) {
        std::erase_if(list.nodes, [](const CallbackNodeRecord& n) { return n.deleted; });
        list.deletedCount = 0;
    }
}

void DestroyCallbackList(CallbackListRecord** hook) {
    if (!hook || !*hook) return;
    // The list and its hook stay in place until the running call returns.
    if ((*hook)->depth > 0) {
        (*hook)->destroyPending = true;
        return;
    }
    FreeCallbackList(hook);
}

// Freeing a list also takes its hook out of listsToDestroy, which moves the loop on. Hooks end up
// null, so a later AddToCallbackList starts a new list.
void ResetCallbackLists() {
    while (!listsToDestroy.empty()) DestroyCallbackList(listsToDestroy.back());
}
