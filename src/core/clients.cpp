#include "core/client.h"

std::array<ClientRecord*, MaxClientRecords> allClients{};
ClientRecord* serverClient = nullptr;
ClientRecord* privateClient = nullptr;
