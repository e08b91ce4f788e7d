/*
 * Defines the shared client table and the screen 0 root that replaces a client's cached drawable.
 */
#include "core/client.h"

std::array<ClientRecord*, MaxClientRecords> allClients{};
ClientRecord* serverClient = nullptr;
ClientRecord* privateClient = nullptr;
RootDrawableCache screenZeroRoot;

void PointCacheAtScreenRoot(ClientRecord& client) {
    client.lastDrawable = screenZeroRoot.drawable;
    client.lastDrawableId = screenZeroRoot.id;
    client.lastGc = nullptr;
    client.lastGcId = 0;
}
