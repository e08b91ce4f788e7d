/*
 * Keeps every client's resources in a hash table of its own, picked by the client bits of the id,
 * and frees them through the delete procedure of their type. Setting up client 0 rebuilds the
 * procedure table, so it has to come before new types are registered, and a client's table must be
 * set up before anything is added to it. Entries are unlinked and cached pointers dropped before a
 * delete procedure runs, because such a procedure may call back into this table. Server-made ids
 * come from a range per client that is searched anew when it runs out.
 */
#include <array>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/client.h"
#include "core/resources.h"

namespace {

// Several entries may share one id, with different types or even the same one; they always hang in
// the same chain, newest first.
struct ResourceEntryRecord {
    ResourceEntryRecord* next;
    ResourceId id;
    ResourceType type;
    void* value;
};

using BucketArray = std::vector<ResourceEntryRecord*, HeapAllocator<ResourceEntryRecord*>>;

/// One client's table. A row without buckets has no table.
struct ClientResourceTable {
    BucketArray buckets;
    int elements = 0;
    int hashBits = 0;
    // Server-made ids are handed out from nextServerId up to, but not including, serverIdEnd.
    ResourceId nextServerId = 0;
    ResourceId serverIdEnd = 0;
    ResourceId expectedId = 0;  // one more than the highest client-chosen id ever added

    bool Exists() const { return !buckets.empty(); }
};

constexpr int InitialHashBits = 6;
// A table keeps growing with its client, so that a lookup among many ids costs about what
// it costs among few; the limit is the width of the resource number.
constexpr int MaxHashBits = 22;
constexpr ResourceType LastBuiltInType = PassiveGrabResourceType & ResourceTypeMask;
constexpr ResourceType TypeNumberLimit = 0x20000000;

std::array<ClientResourceTable, MaxClientRecords> clientTables;
std::vector<ResourceDeleteProcedure, HeapAllocator<ResourceDeleteProcedure>> deleteTable;
// Outlives the resets: deleteTable is rebuilt from this array each time client 0 is set up.
std::array<ResourceDeleteProcedure, LastBuiltInType + 1> builtInDeleteProcedures{};
ResourceType lastTypeNumber = 0;

void DoNothingDelete(void*, ResourceId) {}

ClientResourceTable* TableOfId(ResourceId id) {
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(ClientIndexOfId(id))];
    return table.Exists() ? &table : nullptr;
}

// Folds the higher bits of the resource number onto the lower ones. With 6 bits, number 0x41 gives
// 0x41 ^ 1 = 0x40, masked to bucket 0; with 7 bits it lands in bucket 0x41. Widths outside 6 to 22
// give -1, which is no usable index, so callers need a table that has been set up.
int HashWithBits(ResourceId id, int bits) {
    const ResourceId i = id & ClientIdMask;
    switch (bits) {
    case 6:
        return static_cast<int>((i ^ (i >> 6) ^ (i >> 12)) & 0x3F);
    case 7:
        return static_cast<int>((i ^ (i >> 7) ^ (i >> 13)) & 0x7F);
    case 8:
        return static_cast<int>((i ^ (i >> 8) ^ (i >> 16)) & 0xFF);
    case 9:
        return static_cast<int>((i ^ (i >> 9)) & 0x1FF);
    case 10:
        return static_cast<int>((i ^ (i >> 10)) & 0x3FF);
    case 11:
        return static_cast<int>((i ^ (i >> 11)) & 0x7FF);
    default:
        if (bits < InitialHashBits || bits > MaxHashBits) return -1;
        return static_cast<int>((i ^ (i >> bits)) & ((ResourceId{1} << bits) - 1));
    }
}

// Class bits are masked off first, so 0xC0000001 uses slot 1. Unknown numbers and empty slots get
// the procedure that does nothing, which spares callers a null check.
ResourceDeleteProcedure DeleteProcedureOf(ResourceType type) {
    const ResourceType number = type & ResourceTypeMask;
    if (number >= deleteTable.size() || !deleteTable[number]) return DoNothingDelete;
    return deleteTable[number];
}

/// Doubles the bucket array, keeping each chain's order; a failure leaves longer chains.
void GrowTable(ClientResourceTable& table) {
    BucketArray grown;
    std::vector<ResourceEntryRecord**, HeapAllocator<ResourceEntryRecord**>> tails;
    try {
        // Both allocations come before any entry moves, so a failure leaves the old table
        // untouched.
        grown.assign(table.buckets.size() * 2, nullptr);
        tails.resize(grown.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    const int bits = table.hashBits + 1;
    // Each tail points at the place where the next entry of that bucket is to be linked, at first
    // the bucket itself. Appending there keeps entries of the same id newest first, an order
    // lookups depend on.
    for (std::size_t b = 0; b < grown.size(); ++b) tails[b] = &grown[b];
    for (ResourceEntryRecord* head : table.buckets) {
        while (head) {
            ResourceEntryRecord* next = head->next;
            const auto b = static_cast<std::size_t>(HashWithBits(head->id, bits));
            head->next = nullptr;
            *tails[b] = head;
            tails[b] = &head->next;
            head = next;
        }
    }
    table.buckets.swap(grown);
    table.hashBits = bits;
}

bool HasEntry(const ClientResourceTable& table, ResourceId id) {
    const auto b = static_cast<std::size_t>(HashWithBits(id, table.hashBits));
    for (const ResourceEntryRecord* entry = table.buckets[b]; entry; entry = entry->next) {
        if (entry->id == id) return true;
    }
    return false;
}

/// The hint when it lies in [low, high], else the first id there that has no entry, else 0.
ResourceId FindUnusedIdInRange(const ClientResourceTable& table, ResourceId low, ResourceId high,
                               ResourceId hint) {
    // The hint needs no second check: it is 0 or an id found unused earlier in the same search,
    // during which the table does not change.
    if (low <= hint && hint <= high) return hint;
    // The second condition ends the loop should id wrap round to 0 after the highest possible
    // value.
    for (ResourceId id = low; id <= high && id >= low; ++id) {
        if (!HasEntry(table, id)) return id;
    }
    return 0;
}

/// Narrows [low, high] around every id in use until a range without ids remains.
bool FindFreeIdRange(int clientIndex, bool server, ResourceId& first, ResourceId& last) {
    const ClientResourceTable& table = clientTables[static_cast<std::size_t>(clientIndex)];
    ResourceId low = static_cast<ResourceId>(clientIndex) << ClientIdShift;
    // Client 0's own ids start at 32; for other clients the server bit keeps these ids apart from
    // those the client chooses.
    if (server) low |= clientIndex != 0 ? ServerMadeIdBit : 32;
    ResourceId high = low | ClientIdMask;
    ResourceId hint = 0;
    for (const ResourceEntryRecord* head : table.buckets) {
        for (const ResourceEntryRecord* entry = head; entry; entry = entry->next) {
            const ResourceId id = entry->id;
            if (id < low || id > high) continue;
            // Keeps the larger side of the id if it has an unused id, else the other side. With
            // low 32 and id 40, the lower side is the small one, so low becomes 41 as long as
            // something above is unused. Every id is visited once and cut off if still inside, so
            // the final range holds none.
            if (id - low >= high - id) {
                hint = id > low ? FindUnusedIdInRange(table, low, id - 1, hint) : 0;
                if (hint) {
                    high = id - 1;
                } else {
                    low = id + 1;
                }
            } else {
                hint = FindUnusedIdInRange(table, id + 1, high, hint);
                if (!hint) {
                    high = id - 1;
                } else {
                    low = id + 1;
                }
            }
            if (low > high) return false;
        }
    }
    if (low > high) return false;
    first = low;
    last = high;
    return true;
}

void TreatCachedClass(const ResourceEntryRecord& entry) {
    if (entry.type & CachedResourceClass) ForgetCachedDrawableAndGc(entry.id);
}

}  // namespace

// Takes effect only when client 0 is next set up, since it fills the array that set-up copies
// from. Numbers above 9 are ignored.
void RegisterBuiltInDeleteProcedure(ResourceType type, ResourceDeleteProcedure procedure) {
    const ResourceType number = type & ResourceTypeMask;
    if (number <= LastBuiltInType) builtInDeleteProcedures[number] = procedure;
}

ResourceType RegisterResourceType(ResourceDeleteProcedure deleteProcedure) {
    const ResourceType next = lastTypeNumber + 1;
    // The limit is the first number that would spill into the class bits.
    if (next & TypeNumberLimit) return 0;
    try {
        deleteTable.resize(next + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    deleteTable[next] = deleteProcedure;
    // Advanced only after the resize has succeeded, so a failed call uses up no number.
    lastTypeNumber = next;
    return next;
}

bool SetUpClientResourceTable(ClientRecord& client) {
    if (client.index == 0) {
        lastTypeNumber = LastBuiltInType;
        try {
            decltype(deleteTable) fresh(builtInDeleteProcedures.begin(),
                                        builtInDeleteProcedures.end());
            deleteTable.swap(fresh);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (auto& procedure : deleteTable) {
            if (!procedure) procedure = DoNothingDelete;
        }
    }
    // The row must hold no entries by now: assign would overwrite the chain heads without freeing
    // what hangs from them.
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(client.index)];
    try {
        table.buckets.assign(std::size_t{1} << InitialHashBits, nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    table.elements = 0;
    table.hashBits = InitialHashBits;
    table.nextServerId = client.idBase | (client.index != 0 ? ServerMadeIdBit : 32);
    // One past the last id of the range: for an idBase of 0x400000 the ids run from 0x20400000 and
    // the end is 0x20800000.
    table.serverIdEnd = (table.nextServerId | ClientIdMask) + 1;
    table.expectedId = client.idBase;
    return true;
}

int HashResourceId(int clientIndex, ResourceId id) {
    return HashWithBits(id, clientTables[static_cast<std::size_t>(clientIndex)].hashBits);
}

ResourceId NewServerId(int clientIndex) {
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(clientIndex)];
    const ResourceId id = table.nextServerId++;
    // Reaching the end does not mean all ids are taken, as many may have been freed since; hence
    // the search for a free range.
    if (id != table.serverIdEnd) return id;
    ResourceId first = 0;
    ResourceId last = 0;
    if (FindFreeIdRange(clientIndex, true, first, last)) {
        table.nextServerId = first + 1;
        table.serverIdEnd = last + 1;
        return first;
    }
    if (clientIndex == 0) AbortWithError("%s", LoadUiText(UiText::ServerIdsExhausted));
    if (ClientRecord* client = allClients[static_cast<std::size_t>(clientIndex)]) {
        MarkClientBroken(*client);
    }
    // Ids that no client can choose, so the request in hand still completes.
    first = (static_cast<ResourceId>(clientIndex) | 0x180) << ClientIdShift;
    table.nextServerId = first + 1;
    table.serverIdEnd = (first | ClientIdMask) + 1;
    return first;
}

// Takes over the value in either case, so a caller must not free it after a failure. Duplicate ids
// are not rejected here.
bool AddResource(ResourceId id, ResourceType type, void* value) {
    const int clientIndex = ClientIndexOfId(id);
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(clientIndex)];
    if (!table.Exists()) {
        LogErrorMessage("AddResource(%x, %x, %p), client=%d \n", id, type, value, clientIndex);
        AbortWithError("client not in use\n");
    }
    // Grows at an average of four entries a bucket: with 64 buckets, on adding the 257th. This
    // must precede the hashing below, since growth changes hashBits.
    if (static_cast<std::size_t>(table.elements) >= 4 * table.buckets.size() &&
        table.hashBits < MaxHashBits) {
        GrowTable(table);
    }
    auto* entry = static_cast<ResourceEntryRecord*>(AllocateMemory(sizeof(ResourceEntryRecord)));
    if (!entry) {
        DeleteProcedureOf(type)(value, id);
        return false;
    }
    const auto b = static_cast<std::size_t>(HashWithBits(id, table.hashBits));
    *entry = {table.buckets[b], id, type, value};
    table.buckets[b] = entry;
    ++table.elements;
    // Server-made ids are left out, or they would push the mark past every id the client can
    // choose.
    if (!(id & ServerMadeIdBit) && id >= table.expectedId) table.expectedId = id + 1;
    return true;
}

void FreeResourceById(ResourceId id, ResourceType skipType) {
    ClientResourceTable* table = TableOfId(id);
    bool found = false;
    if (table) {
        const auto b = static_cast<std::size_t>(HashWithBits(id, table->hashBits));
        // Points at the pointer that leads to the entry, so the first entry of a chain is unlinked
        // like any other.
        ResourceEntryRecord** link = &table->buckets[b];
        while (ResourceEntryRecord* entry = *link) {
            if (entry->id != id) {
                link = &entry->next;
                continue;
            }
            found = true;
            *link = entry->next;
            // Taken after this entry's own removal, so a different count after the delete
            // procedure means that it changed the table.
            const int remembered = --table->elements;
            TreatCachedClass(*entry);
            // skipType spares only the procedure call; the entry itself is removed all the same.
            if (entry->type != skipType) DeleteProcedureOf(entry->type)(entry->value, id);
            FreeMemory(entry);
            // A delete procedure that freed more of this client's entries may have
            // unlinked the one we stand on: start the chain again.
            if (table->elements != remembered) link = &table->buckets[b];
        }
        // Covers the owner's cached drawable even when no removed entry carried the cached class
        // bit.
        if (ClientRecord* owner = allClients[static_cast<std::size_t>(ClientIndexOfId(id))]) {
            if (owner->lastDrawableId == id) PointCacheAtScreenRoot(*owner);
        }
    }
    // Freeing an id without entries is fatal, so callers must know that the id exists.
    if (!found) {
        AbortWithError("%s %X %s\n\n", LoadUiText(UiText::FreedIdMissingBefore), id,
                       LoadUiText(UiText::FreedIdMissingAfter));
    }
}

void DropNeverRetainResources(ClientRecord& client) {
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(client.index)];
    for (std::size_t b = 0; b < table.buckets.size(); ++b) {
        ResourceEntryRecord** link = &table.buckets[b];
        while (ResourceEntryRecord* entry = *link) {
            // Of the built-in types, 0x20000008 and 0x20000009 carry this bit; windows, pixmaps,
            // fonts and the rest stay in the table.
            if (!(entry->type & NeverRetainResourceClass)) {
                link = &entry->next;
                continue;
            }
            *link = entry->next;
            --table.elements;
            TreatCachedClass(*entry);
            DeleteProcedureOf(entry->type)(entry->value, entry->id);
            FreeMemory(entry);
        }
    }
}

void ReleaseClientResources(ClientRecord* client) {
    if (!client) return;
    // Runs first, while the client's table is still whole.
    RestoreSaveSet(*client);
    ClientResourceTable& table = clientTables[static_cast<std::size_t>(client->index)];
    for (std::size_t b = 0; b < table.buckets.size(); ++b) {
        // Takes the head afresh each time and holds no position in the chain, so a delete
        // procedure may free other entries of the same bucket.
        while (ResourceEntryRecord* entry = table.buckets[b]) {
            table.buckets[b] = entry->next;  // delete procedures may look at this client's ids
            --table.elements;
            TreatCachedClass(*entry);
            DeleteProcedureOf(entry->type)(entry->value, entry->id);
            FreeMemory(entry);
        }
    }
    // Swapping gives the bucket memory back and makes Exists() false. It comes last because delete
    // procedures may still look up ids in this table.
    BucketArray none;
    table.buckets.swap(none);
    table.elements = 0;
}

void ReleaseAllResources() {
    // Counts down so that client 0, the server's own, goes last.
    for (int index = clientSlotCount - 1; index >= 0; --index) {
        if (clientTables[static_cast<std::size_t>(index)].Exists()) {
            ReleaseClientResources(allClients[static_cast<std::size_t>(index)]);
        }
    }
}

bool IsLegalNewId(ResourceId id, const ClientRecord& client) {
    // The mask covers every bit above the resource number, so another client's id, or one with a
    // server bit that idBase lacks, is refused.
    if ((id & 0xFFC00000) != client.idBase) return false;
    const ClientResourceTable& table = clientTables[static_cast<std::size_t>(client.index)];
    if (!table.Exists()) return false;
    // An id at or above the mark was never added by the client, so the usual rising ids skip the
    // chain walk.
    return id >= table.expectedId || !HasEntry(table, id);
}

namespace {
template <class Matches>
void* Lookup(ResourceId id, Matches matches) {
    const ClientResourceTable* table = TableOfId(id);
    if (!table) return nullptr;
    const auto b = static_cast<std::size_t>(HashWithBits(id, table->hashBits));
    for (const ResourceEntryRecord* entry = table->buckets[b]; entry; entry = entry->next) {
        // A matching id with the wrong type does not end the search, as a further entry may have
        // the same id.
        if (entry->id == id && matches(entry->type)) return entry->value;
    }
    return nullptr;
}
}  // namespace

// Compares the whole type value, class bits included.
void* LookupResourceByType(ResourceId id, ResourceType type) {
    return Lookup(id, [type](ResourceType t) { return t == type; });
}

// One shared bit is enough: DrawableResourceClass finds windows and pixmaps alike. An entry of
// type 0 never matches, not even with AnyResourceClass.
void* LookupResourceByClass(ResourceId id, ResourceType classBits) {
    return Lookup(id, [classBits](ResourceType t) { return (t & classBits) != 0; });
}

void ForgetCachedDrawableAndGc(ResourceId id) {
    if (!allClients[static_cast<std::size_t>(ClientIndexOfId(id))]) return;
    // Looks at all clients and not just the owner, since any of them may have used the resource
    // last.
    for (int index = 0; index < clientSlotCount; ++index) {
        ClientRecord* client = allClients[static_cast<std::size_t>(index)];
        if (!client) continue;
        if (client->lastDrawableId == id) {
            PointCacheAtScreenRoot(*client);
        } else if (client->lastGcId == id) {
            // Id and pointer are cleared together, so that the id cannot vouch for a GC that is
            // gone.
            client->lastGcId = 0;
            client->lastGc = nullptr;
        }
    }
}
