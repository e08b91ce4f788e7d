#pragma once
// The resource database: per client a hash table keyed by resource id, whose entries hold
// the id, the type and the resource's record. Each type has a delete procedure.

#include <cstdint>

struct ClientRecord;

using ResourceId = std::uint32_t;
using ResourceType = std::uint32_t;

/// Frees a resource's record when its id is freed.
using ResourceDeleteProcedure = void (*)(void* record, ResourceId id);

// Class bits that every entry of a type carries in its type value.
constexpr ResourceType CachedResourceClass = 0x80000000;  // clients cache it as last drawable or GC
constexpr ResourceType DrawableResourceClass = 0x40000000;     // windows and pixmaps
constexpr ResourceType NeverRetainResourceClass = 0x20000000;  // freed even when resources are kept
constexpr ResourceType AnyResourceClass = 0xFFFFFFFF;
constexpr ResourceType ResourceTypeMask = 0x1FFFFFFF;

// The built-in types, made afresh every generation.
constexpr ResourceType NoResourceType = 0x00000000;
constexpr ResourceType WindowResourceType = 0xC0000001;
constexpr ResourceType PixmapResourceType = 0xC0000002;
constexpr ResourceType GcResourceType = 0x80000003;
constexpr ResourceType FontResourceType = 0x00000004;
constexpr ResourceType CursorResourceType = 0x00000005;
constexpr ResourceType ColormapResourceType = 0x00000006;
constexpr ResourceType ColormapEntryResourceType = 0x00000007;
constexpr ResourceType OtherClientResourceType = 0x20000008;
constexpr ResourceType PassiveGrabResourceType = 0x20000009;

constexpr ResourceId ServerMadeIdBit = 0x20000000;

/// A new type number (10, 11, ... within a generation), or 0 when none can be had.
ResourceType RegisterResourceType(ResourceDeleteProcedure deleteProcedure);
/// Makes a client's table; for serverClient it first resets the type registry.
bool SetUpClientResourceTable(ClientRecord& client);
ResourceId NewServerId(int clientIndex);
/// False after the value has been freed through its type's delete procedure.
bool AddResource(ResourceId id, ResourceType type, void* value);
/// Removes every entry with the id, running each delete procedure unless its type is skipType.
void FreeResourceById(ResourceId id, ResourceType skipType);
void DropNeverRetainResources(ClientRecord& client);
void ReleaseClientResources(ClientRecord* client);
void ReleaseAllResources();
bool IsLegalNewId(ResourceId id, const ClientRecord& client);
void* LookupResourceByType(ResourceId id, ResourceType type);
void* LookupResourceByClass(ResourceId id, ResourceType classBits);
void ForgetCachedDrawableAndGc(ResourceId id);
int HashResourceId(int clientIndex, ResourceId id);

/// Sets the delete procedure of a built-in type; each owning module does so once at start.
void RegisterBuiltInDeleteProcedure(ResourceType type, ResourceDeleteProcedure procedure);

/// The client index that an id names (bits 22-28).
constexpr int ClientIndexOfId(ResourceId id) {
    return static_cast<int>((id >> 22) & 0x7F);
}
