/*
 * Resolves resource ids to windows and to the clients that made them, and keeps the save sets.
 * Window lookups first try the client's last drawable and go to the resource table only on a miss.
 * Purging a window from the save sets runs the ordinary delete on each client that has any.
 */
#include <algorithm>

#include "core/window.h"
#include "core/window_lookup.h"

WindowRecord* LookupWindowForClient(ResourceId id, ClientRecord& client) {
    // Set before any lookup, so a caller that gets nullptr can return an error with the bad id
    // already in place.
    client.errorValue = id;
    if (id == 0) return nullptr;  // None
    if (id == client.lastDrawableId && client.lastDrawable) {
        return client.lastDrawable->kind == DrawableKind::Window ? WindowOf(client.lastDrawable)
                                                                 : nullptr;
    }
    WindowRecord* window =
        WindowOf(static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    if (window && window->kind == DrawableKind::Window) {
        client.lastDrawable = window;
        client.lastDrawableId = id;
        client.lastGc = nullptr;  // validated for another drawable
        client.lastGcId = 0;
    }
    return window;
}

ClientRecord* LookupClientOfResource(ResourceId id) {
    if (id & ServerMadeIdBit) return nullptr;
    const int index = ClientIndexOfId(id);
    // Index 0 counts as no client, and an id that is not in the resource table gives none.
    if (index == 0 || !LookupResourceByClass(id, AnyResourceClass)) return nullptr;
    return allClients[static_cast<std::size_t>(index)];
}

XError ChangeSaveSet(ClientRecord& client, WindowRecord& window, int mode) {
    auto& set = client.saveSet;
    const auto found = std::find(set.begin(), set.end(), &window);
    if (mode == static_cast<int>(SaveSetMode::Insert)) {
        // A second insert of the same window succeeds without adding it twice.
        if (found != set.end()) return XError::NoError;
        try {
            set.push_back(&window);
        } catch (const std::bad_alloc&) {
            return XError::Alloc;
        }
    } else if (mode == static_cast<int>(SaveSetMode::Delete) && found != set.end()) {
        set.erase(found);
        if (set.empty()) set.shrink_to_fit();
    }
    return XError::NoError;
}

void RemoveWindowFromSaveSets(WindowRecord& window) {
    for (int index = 0; index < clientSlotCount; ++index) {
        ClientRecord* client = allClients[static_cast<std::size_t>(index)];
        if (client && !client->saveSet.empty()) {
            ChangeSaveSet(*client, window, static_cast<int>(SaveSetMode::Delete));
        }
    }
}
