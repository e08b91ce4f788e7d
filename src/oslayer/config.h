#pragma once
// The settings file: a table-driven reader and writer that binds each key to one settings
// variable (base/settings.h), the start-up load in two phases, the save when the server
// ends, and the re-read when the configuration program has changed the file. The file is
// shared with the configuration program and the trace viewer; QLNINI32.DLL beside the
// program tells where it is.

#include <span>
#include <string>

#include <windows.h>

inline constexpr char kServerSection[] = "XSettings";
inline constexpr char kTraceSection[] = "TREVO";

/// How a key's text becomes its variable.
enum class SettingKind : char {
    Integer = '#',  // decimal
    String = '$',   // text of at most 63 characters
    Keyword = '%',  // one of the key's keywords, held as its index
};

/// A key of the settings file.
struct SettingKey {
    const char* name;
    SettingKind kind;
    const char* defaultText;
    std::span<const char* const> keywords = {};  // kind '%' only
};

/// A key bound to its variable: `number` for '#' and '%' keys, `text` for '$' keys.
struct SettingBinding {
    const SettingKey* key;
    int* number = nullptr;
    std::string* text = nullptr;
};

inline constexpr std::size_t kSettingTextLimit = 63;

void ReadSettingsTable(std::span<const SettingBinding> table, const char* section);
void WriteSettingsTable(std::span<const SettingBinding> table, const char* section);

inline constexpr unsigned kSettingsPhase1 = 1;  // the file, the display checks, Winsock
inline constexpr unsigned kSettingsPhase2 = 2;  // window placement, the XDMCP choice

/// Phase 1 reads the file (its path from QLNINI32.DLL) and checks the depth and visual
/// against the display, asking `window`'s user; phase 2 places `window` (the main window)
/// and, on the desktop, `iconWindow`. False when the settings file cannot be had.
bool LoadSettings(HWND window, HWND iconWindow, unsigned phases);

/// Writes the window placement, root size and XDMCP choice back; when `closing`, the
/// windows' placement is not taken again.
void SaveSettings(HWND window, HWND iconWindow, bool closing);

/// Reads the file again after the configuration program changed it: applies at once what
/// can change while the server runs, and offers a restart for the rest.
void ApplyChangedSettings();

/// The XDMCP choice that the settings make; the XDMCP display side acts on it.
extern bool xdmcpEnabled;
extern bool xdmcpBroadcast;
extern std::string xdmcpIndirectHostName;  // "xdmhostname" when the method is indirect
extern int xdmPort;                        // the "xdm" UDP service, 0 without Winsock

/// The display and the user, as the settings see them. The server uses the screen's
/// depth and message boxes; tests put their own procedures here.
struct SettingsPlatform {
    int (*displayDepth)();  // bits per pixel x planes
    int (*askUser)(HWND owner, const char* text, const char* caption, UINT style);
};
extern SettingsPlatform settingsPlatform;

/// What a change of the settings sets off in the parts that own the matter; each part
/// fills its slot when it starts, and an empty slot is a part that is not in the program.
struct SettingsListeners {
    /// The trace: build its request-group table from "TraceReqFilters" (phase 1).
    void (*buildTraceRequestGroups)() = nullptr;
    /// The trace: "TraceScope" changed from `previousScope` to cfgTraceScope; end the
    /// current traces and open the new ones.
    void (*traceScopeChanged)(int previousScope) = nullptr;
    /// Host access: "ModifyHosts" changed; rebuild the server's own hosts from the peers.
    void (*modifyHostsChanged)() = nullptr;
    /// The clipboard: "autopaste" changed; make the paste window when on, destroy it when off.
    void (*autoPasteChanged)(bool on) = nullptr;
    /// The shell: the user cancelled the start; shut the server down (never returns).
    void (*shutdownAfterError)() = nullptr;
    /// The shell and dispatcher: the user accepted a restart; end this generation with a
    /// reset and start the program again afterwards.
    void (*restartServer)() = nullptr;
};
extern SettingsListeners settingsListeners;
