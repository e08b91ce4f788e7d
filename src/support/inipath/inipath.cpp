// QLNINI32.DLL: tells the server and its companion programs where the shared settings
// file is. VORLANE_INI names it when set; otherwise it is vorlane.ini in this library's
// own folder, which is the program's folder.
#include <string>

#include <windows.h>

namespace {

constexpr char kIniVariable[] = "VORLANE_INI";
constexpr char kIniFileName[] = "vorlane.ini";

std::string EnvironmentValue(const char* name) {
    const DWORD needed = GetEnvironmentVariableA(name, nullptr, 0);
    if (needed == 0) return {};
    std::string value(needed, '\0');
    const DWORD length = GetEnvironmentVariableA(name, value.data(), needed);
    if (length == 0 || length >= needed) return {};
    value.resize(length);
    return value;
}

// The full name of this module, however long it is.
std::string OwnModuleFileName() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(&OwnModuleFileName), &self)) {
        return {};
    }
    std::string name(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(self, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
}

std::string SettingsFilePath() {
    std::string path = EnvironmentValue(kIniVariable);
    if (!path.empty()) return path;
    path = OwnModuleFileName();
    const auto slash = path.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    path.resize(slash + 1);
    return path + kIniFileName;
}

}  // namespace

/// Fills `buffer` (of `size` bytes) with the settings file's path and answers 1; answers
/// 0 with an empty buffer when there is no path or it does not fit.
extern "C" __declspec(dllexport) int GetVantaxIni(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    const std::string path = SettingsFilePath();
    if (path.empty() || path.size() >= static_cast<std::size_t>(size)) return 0;
    path.copy(buffer, path.size());
    buffer[path.size()] = '\0';
    return 1;
}
