#include <array>

#include "os_test_support.h"

#include <windows.h>

std::string TestProgramFolder() {
    std::array<char, 4096> name{};
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), name.size());
    std::string path(name.data(), length);
    return path.substr(0, path.find_last_of('\\') + 1);
}
