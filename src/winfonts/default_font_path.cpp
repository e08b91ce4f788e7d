/*
 * Builds the comma-separated default font path from the settings file and the folders on disk, and
 * decides what happens when a font server cannot be initialised. BuildDefaultFontPath takes the
 * base from FontBaseDirectory, scans its folders, then adds the configured servers and the
 * AUXILIARY element. InitFontServerPathElement is reached through the override that
 * InstallFontServerPrompt sets. Both show their message boxes through fontPathPlatform, so
 * replacing its functions changes both.
 */
#include <array>
#include <cerrno>
#include <cstdio>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/fonts/fonts.h"
#include "winfonts/default_font_path.h"

#include <X11/Xwindows.h>

namespace {

constexpr char FontSection[] = "FontSettings";
constexpr std::size_t BaseLimit = 128;    // "InstalledFontPath": at most 127 characters
constexpr std::size_t ServerLimit = 256;  // "FontServer"n: at most 255 characters

void ShowErrorBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

bool AskYesNoBox(const char* text, const char* caption) {
    return MessageBoxA(nullptr, text, caption, MB_YESNO) == IDYES;
}

// The buffer is created at its full limit and then cut to the returned length, which leaves out
// the terminating zero. A missing key gives an empty string; a longer value arrives truncated to
// limit - 1 characters.
std::string ReadSetting(const char* key, std::size_t limit) {
    std::string value(limit, '\0');
    const DWORD length = GetPrivateProfileStringA(
        FontSection, key, "", value.data(), static_cast<DWORD>(limit), cfgIniFilePath.c_str());
    value.resize(length);
    return value;
}

bool HasFontsDir(const std::string& directory) {
    const std::string file = directory + "\\fonts.dir";
    FILE* stream = std::fopen(file.c_str(), "r");
    if (!stream) return false;
    std::fclose(stream);
    return true;
}

void Append(std::string& path, const std::string& element) {
    if (!path.empty()) path += ',';
    path += element;
}

/// Owns a directory enumeration.
class FindHandle {
public:
    explicit FindHandle(HANDLE handle) : handle_(handle) {}
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
    }
    // A copy would close the same search handle a second time.
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

FontPathPlatform fontPathPlatform = {ShowErrorBox, AskYesNoBox};

std::string FontBaseDirectory() {
    std::string base = ReadSetting("InstalledFontPath", BaseLimit);
    if (!base.empty()) return base;
    std::array<char, MAX_PATH> program{};
    const DWORD length = GetModuleFileNameA(nullptr, program.data(), program.size());
    base.assign(program.data(), length);
    // Keeps the trailing backslash: "C:\Apps\server.exe" becomes "C:\Apps\". Without any
    // backslash, npos + 1 is 0 and the whole text is erased.
    base.erase(base.find_last_of('\\') + 1);
    return base + "X11\\FONTS";
}

std::optional<std::string> BuildDefaultFontPath(std::string* base) {
    *base = FontBaseDirectory();
    const std::string prefix = base->ends_with('\\') ? *base : *base + "\\";
    WIN32_FIND_DATAA entry{};
    FindHandle find(FindFirstFileA((prefix + "*.*").c_str(), &entry));
    if (find.get() == INVALID_HANDLE_VALUE) {
        fontPathPlatform.showError(LoadUiText(UiText::FontBaseMissing),
                                   LoadUiText(UiText::FontBaseCaption));
        return std::nullopt;
    }
    std::string path;
    do {
        // Each continue in this loop jumps to the FindNextFileA condition, so a skipped entry
        // still advances the search. The leading-dot test drops "." and ".." along with other
        // dotted folders.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] == '.') {
            continue;
        }
        const std::string name = entry.cFileName;
        if (!HasFontsDir(prefix + name)) continue;
        if (lstrcmpiA(name.c_str(), "WINDOWS") == 0) {
            Append(path, "WINDOWS:" + *base + "\\" + name);
        } else {
            Append(path, *base + "\\" + name);
        }
    } while (FindNextFileA(find.get(), &entry));

    const int servers = static_cast<int>(
        GetPrivateProfileIntA(FontSection, "NoOfFontServers", 0, cfgIniFilePath.c_str()));
    // The count sets the range of keys: 2 reads FontServer0 and FontServer1. An empty entry is
    // passed over without ending the loop.
    for (int i = 0; i < servers; ++i) {
        const std::string server =
            ReadSetting(("FontServer" + std::to_string(i)).c_str(), ServerLimit);
        if (!server.empty()) Append(path, "tcp/" + server);
    }
    // Tested before AUXILIARY is added; afterwards the path could not be empty, and a base without
    // fonts would pass as a result.
    if (path.empty()) return std::nullopt;
    path += ",AUXILIARY:" + *base;
    return path;
}

int InitFontServerPathElement(FontPathElementPtr element) {
    errno = 0;
    if (!libXfontServerInit) return BadFontPath;
    const int status = libXfontServerInit(element);
    if (status == Successful || status == AllocError) return status;
    // Only the configured path asks: a client's SetFontPath must not be able to end the
    // server through the user's answer; its element is refused (BadValue) instead.
    if (!InstallingDefaultFontPath()) return status;

    // The leading colon is dropped for the message box only; the log line below keeps the
    // element's full name.
    const char* server = element->name[0] == ':' ? element->name + 1 : element->name;
    std::array<char, 1024> text{};
    std::snprintf(text.data(), text.size(), "%s \"%s\". \n\n%s",
                  LoadUiText(UiText::FontServerUnreachable), server,
                  LoadUiText(UiText::FontServerQuestion));
    if (!fontPathPlatform.askYesNo(text.data(), LoadUiText(UiText::FontServerCaption))) {
        AbortWithError("%s", LoadUiText(UiText::FontServerRefused));
    }
    LogErrorMessage("%s \"%s\".", LoadUiText(UiText::FontServerUnreachable), element->name);
    return FontPathElementDropped;
}

void InstallFontServerPrompt() {
    fontServerInitOverride = InitFontServerPathElement;
}
