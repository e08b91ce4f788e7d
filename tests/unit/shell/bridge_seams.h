#pragma once
// The test's stand-in for the server's atoms, windows and properties, and what the
// clipboard commands were asked to do.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xwinsock.h>

struct StoredProperty {
    std::uint32_t type = 0;
    int format = 8;
    std::vector<std::uint8_t> bytes;
};

struct BridgeWorld {
    std::vector<std::string> atomNames;  // atom n is atomNames[n - 1]
    std::vector<std::uint32_t> windows;  // the ids of the windows that exist
    std::map<std::pair<std::uint32_t, std::uint32_t>, StoredProperty> properties;
    std::uint32_t now = 0;
    int deletions = 0;
    std::string clipboardText;
    std::map<std::string, std::vector<std::uint8_t>> savedFiles;
    int copies = 0;
    int pastes = 0;
};
extern BridgeWorld world;
