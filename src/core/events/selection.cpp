// Event selection on windows: the creator's mask, other clients' records, the shared
// do-not-propagate masks and the deliverable events that follow from them.
#include <array>

#include "base/heap.h"
#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/client.h"
#include "core/events.h"
#include "core/input/grabs.h"
#include "core/window.h"
#include "core/window_peers.h"

#include <X11/X.h>

std::uint32_t lastEventMaskBit = 0x1000000;  // OwnerGrabButton
// SelectEventsForClient clears this when a client newly asks for motion hints on the window it
// names.
WindowRecord* motionHintWindow = nullptr;

namespace {

/// The masks shared by windows through their 3-bit index; entry 0 is never used.
struct DontPropagateTable {
    // An entry's mask counts only while its reference count is above zero; a freed entry keeps its
    // old mask until SuppressPropagation overwrites it.
    std::array<std::uint32_t, 8> masks{};
    std::array<int, 8> references{};
};
DontPropagateTable dontPropagate;

// The owner of a record is read from its resource id, which SelectEventsForClient made with
// NewServerId for that client's index.
OtherClientRecord* FindOtherClient(const WindowRecord& window, int clientIndex) {
    if (!window.optional) return nullptr;
    for (OtherClientRecord* other = window.optional->otherClients; other; other = other->next) {
        if (ClientIndexOfId(other->resource) == clientIndex) return other;
    }
    return nullptr;
}

// The creator's mask lives in window.eventMask and never in the list of other clients, so the two
// cases are kept apart wherever a mask is read or set.
bool IsCreator(const WindowRecord& window, const ClientRecord& client) {
    return ClientIndexOfId(window.id) == client.index;
}

}  // namespace

std::uint32_t DontPropagateTableMask(unsigned index) {
    return index == 0 ? 0 : dontPropagate.masks[index & 7];
}

std::uint32_t EventMaskForClient(const WindowRecord& window, const ClientRecord& client) {
    if (IsCreator(window, client)) return window.eventMask;
    const OtherClientRecord* other = FindOtherClient(window, client.index);
    return other ? other->mask : 0;
}

// Starts from the parent's stored deliverableEvents, so the ancestors of `top` must be up to date.
// Within the subtree a parent has to be visited before its children, since each window reads its
// parent's fresh result.
void RecalculateDeliverableEvents(WindowRecord& top) {
    for (WindowRecord* window = &top; window; window = NextInSubtree(*window, top, true)) {
        std::uint32_t others = 0;
        if (window->optional) {
            for (const OtherClientRecord* o = window->optional->otherClients; o; o = o->next) {
                others |= o->mask;
            }
            window->optional->otherEventMasks = others;
        }
        std::uint32_t deliverable = window->eventMask | others;
        if (window->parent) {
            // A parent's bit passes down only if it is in PropagateMask and this window does not
            // block it. With parent bits 0x5, both propagating, and a blocking mask of 0x4, the
            // window inherits 0x1.
            deliverable |= window->parent->deliverableEvents & PropagateMask &
                           ~WindowDontPropagateMask(*window);
        }
        window->deliverableEvents = static_cast<std::uint16_t>(deliverable);
    }
}

XError SelectEventsForClient(WindowRecord& window, ClientRecord& client, std::uint32_t mask) {
    // All bits up to and including the last one: 0x1000000 gives 0x1FFFFFF, so 0x2000000 is
    // refused with Value.
    const std::uint32_t valid = (lastEventMaskBit << 1) - 1;
    if (mask & ~valid) return client.Reject(XError::Value, mask);
    const bool creator = IsCreator(window, client);
    // An exclusive event may be selected by one client per window. The client's own earlier
    // selection is no conflict, so selecting the same mask again succeeds.
    if (const std::uint32_t exclusive = mask & ExclusiveEventMasks) {
        if (!creator && (window.eventMask & exclusive)) return XError::Access;
        if (window.optional) {
            for (const OtherClientRecord* o = window.optional->otherClients; o; o = o->next) {
                if (ClientIndexOfId(o->resource) != client.index && (o->mask & exclusive))
                    return XError::Access;
            }
        }
    }

    // Read before anything changes, because the motion hint test below compares the old selection
    // with the new one.
    const std::uint32_t oldMask = EventMaskForClient(window, client);
    if (creator) {
        window.eventMask = mask;
    } else if (OtherClientRecord* other = FindOtherClient(window, client.index)) {
        if (mask == 0) {
            // The delete procedure also recalculates the deliverable events, so this path can
            // return at once; `other` is gone after the call.
            FreeResourceById(other->resource, NoResourceType);  // removes the record
            return XError::NoError;
        }
        other->mask = mask;
    } else if (mask != 0) {
        if (!EnsureWindowOptional(window)) return XError::Alloc;
        auto* record = HeapNew<OtherClientRecord>();
        if (!record) return XError::Alloc;
        record->resource = NewServerId(client.index);
        record->mask = mask;
        record->next = window.optional->otherClients;
        window.optional->otherClients = record;
        // On failure the type's delete procedure has already taken the record out again.
        if (!AddResource(record->resource, OtherClientResourceType, &window)) return XError::Alloc;
    }

    // Only a change from no hints to hints resets the record, and not during a pointer grab. A
    // client that already had the bit leaves it as it is.
    if (motionHintWindow == &window && (mask & PointerMotionHintMask) &&
        !(oldMask & PointerMotionHintMask) && !IsPointerGrabbed()) {
        motionHintWindow = nullptr;
    }
    RecalculateDeliverableEvents(window);
    return XError::NoError;
}

// Runs when a record's resource is freed; the resource's value is the window, so the record is
// found by its id. Walking the links rather than the records lets the head and a middle record be
// removed the same way.
void DeleteOtherClientSelection(void* value, ResourceId id) {
    auto& window = *static_cast<WindowRecord*>(value);
    OtherClientRecord** link = window.optional ? &window.optional->otherClients : nullptr;
    while (link && *link && (*link)->resource != id) link = &(*link)->next;
    if (!link || !*link) AbortWithError("%s", LoadUiText(UiText::EventClientMissing));
    OtherClientRecord* record = *link;
    *link = record->next;
    // Has to follow the unlinking, since only then can the list be empty. `link` may point into
    // the optional record and must not be used after this.
    if (!window.optional->otherClients) DropOptionalIfDefault(window);
    HeapDelete(record);
    RecalculateDeliverableEvents(window);
}

XError SuppressPropagation(WindowRecord& window, ClientRecord& client, std::uint32_t mask,
                           bool& recordChecked) {
    if ((mask & ~PropagateMask) && !cfgR3Bugs) return client.Reject(XError::Value, mask);
    const unsigned oldIndex = window.state.dontPropagateIndex;
    // The old reference goes first, so an entry that only this window used counts as free below
    // and can take the new mask.
    if (oldIndex != 0) --dontPropagate.references[oldIndex];

    unsigned index = 0;
    bool found = mask == 0;
    if (!found) {
        unsigned freeEntry = 0;
        // Entry 0 is skipped because index 0 means that the table holds no mask for the window.
        for (unsigned i = 7; i >= 1; --i) {
            if (dontPropagate.references[i] > 0) {
                if (dontPropagate.masks[i] == mask) {
                    index = i;
                    found = true;
                    break;
                }
            } else {
                freeEntry = i;  // the lowest-numbered free one, since the walk goes down
            }
        }
        if (!found && freeEntry != 0) {
            index = freeEntry;
            dontPropagate.masks[index] = mask;
            found = true;
        }
    }
    if (found) {
        window.state.dontPropagateIndex = index;
        if (index != 0) ++dontPropagate.references[index];
        if (window.optional) {
            window.optional->dontPropagateMask = mask;
            recordChecked = true;
        }
    } else {
        // All seven entries hold other masks, so the window keeps its mask in its own optional
        // record, with index 0.
        if (!EnsureWindowOptional(window)) {
            // Undoes the early decrement. The entry's mask is still intact, because the table is
            // written only when an entry was found.
            if (oldIndex != 0) ++dontPropagate.references[oldIndex];
            return XError::Alloc;
        }
        window.state.dontPropagateIndex = 0;
        window.optional->dontPropagateMask = mask;
    }
    RecalculateDeliverableEvents(window);
    return XError::NoError;
}

// Zeroes the counts whatever windows still refer to them, so it belongs where no window with an
// index remains in use.
void ResetDontPropagateTable() {
    dontPropagate = DontPropagateTable{};
}

// SelectEventsForClient relies on this registration: it removes a record by freeing its resource.
void RegisterWindowResourceTypes() {
    RegisterBuiltInDeleteProcedure(WindowResourceType, DeleteWindowResource);
    RegisterBuiltInDeleteProcedure(OtherClientResourceType, DeleteOtherClientSelection);
    RegisterPassiveGrabResourceType();
}

void DropDontPropagateReference(WindowRecord& window) {
    const unsigned index = window.state.dontPropagateIndex;
    // The test of the count keeps it from going negative when the table was reset while the window
    // still held an index.
    if (index != 0 && dontPropagate.references[index] > 0) --dontPropagate.references[index];
    window.state.dontPropagateIndex = 0;
}
