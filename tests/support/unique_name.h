#pragma once
// Test programs run side by side in Wine prefixes of their own, whose process ids can be
// the same: names of temporary files and ports need more than the process id.

#include <random>
#include <string>

inline unsigned UniqueTestNumber() {
    static const unsigned number = std::random_device{}();
    return number;
}

inline std::string UniqueTestToken() {
    return std::to_string(UniqueTestNumber());
}
