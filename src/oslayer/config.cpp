/*
 * Moves settings between the INI file, the live cfg variables and the running server. LoadSettings
 * works in two phases: the first finds the file, reads it and fits the values to the display and
 * platform, the second places the windows and sets the XDMCP flags from them. ApplyChangedSettings
 * re-reads the file into the shadow copy and compares that with the live values, then either asks
 * for a restart or applies what can change at once. SaveSettings writes back a short table of
 * keys. Tables binding a key to a variable drive the bulk reads and writes, so the key text and
 * its default stand in one place.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "base/settings.h"
#include "base/ui_text.h"
#include "oslayer/config.h"
#include "oslayer/utils.h"

#include <windows.h>
#include <winsock2.h>

// Set from cfgXdmMethod and cfgXdmHostName, by the second phase at start and by TakeXdmcpMethod
// after a re-read.
bool xdmcpEnabled = false;
bool xdmcpBroadcast = false;
std::string xdmcpIndirectHostName;
// In host byte order; it stays 0 until StartWinsock has run with success.
int xdmPort = 0;

namespace {

// Colour depth is bits per pixel times planes: a display of 4 planes with 1 bit each gives 4, one
// plane of 32 bits gives 32. Without a screen context the answer is 0, which FitToDisplay handles
// like a true-colour display unless depth 1 was asked for.
int ScreenDepth() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    const int depth = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return depth;
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    return MessageBoxA(owner, text, caption, style);
}

}  // namespace

// The display depth and the user's answers are obtained through these two pointers, so both must
// be set before settings are loaded or applied.
SettingsPlatform settingsPlatform{ScreenDepth, ShowMessageBox};
// Callbacks into the rest of the server. Each may be null and is tested before its call.
SettingsListeners settingsListeners;

namespace {

std::string Text(UiText text) {
    return LoadUiText(text);
}

// The numbers are what the "visual" key holds, and they index kVisualNames, so the enum and the
// array must keep the same order.
enum VisualClass : int {
    StaticGray = 0,
    GrayScale = 1,
    StaticColor = 2,
    PseudoColor = 3,
    TrueColor = 4
};
constexpr std::array<const char*, 5> kVisualNames = {"StaticGray", "GrayScale", "StaticColor",
                                                     "PseudoColor", "TrueColor"};
// Must equal the default text of the keys "i-x1" and "i-y1": that is how LoadFirstPhase recognises
// an icon that was never placed.
constexpr int kUnplacedIcon = -100;
constexpr unsigned kTraceRequestsOrReplies = 0x01 | 0x02;
// The registered XDMCP port, used when the services database has no "xdm" entry for UDP.
constexpr int kDefaultXdmPort = 177;
constexpr char kColourDatabaseName[] = "rgbhash.tab";
constexpr char kIniLibraryName[] = "QLNINI32.DLL";
constexpr char kIniLibraryExport[] = "GetVantaxIni";
constexpr int kIniPathBytes = 256;

// These numbers are the values of the "xdmmethod" key.
enum XdmMethod : int { XdmNone = 0, XdmQuery = 1, XdmIndirect = 2, XdmBroadcast = 3 };

// ---- The settings file ----

/// A key's text; `limit` characters at most, or any length when it is 0.
std::string ReadProfileText(const char* section, const char* key, const char* fallback,
                            std::size_t limit) {
    // One extra character leaves room for the ending zero. Without a limit the buffer starts at
    // 256 and doubles, up to 32768, while the result fills it: a length of 254 is accepted at
    // once, 255 might have been cut and is read again with 512.
    std::string text(limit ? limit + 1 : 256, '\0');
    for (;;) {
        const DWORD length =
            GetPrivateProfileStringA(section, key, fallback, text.data(),
                                     static_cast<DWORD>(text.size()), cfgIniFilePath.c_str());
        // A result that fills the buffer may have been cut: try a larger one.
        if (limit || length + 1 < text.size() || text.size() >= 32768) {
            text.resize(length);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The API answers an unsigned number; the cast brings back a negative one such as the -100 default
// of the icon keys.
int ReadProfileNumber(const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, cfgIniFilePath.c_str()));
}

void WriteProfileText(const char* section, const char* key, const std::string& text) {
    WritePrivateProfileStringA(section, key, text.c_str(), cfgIniFilePath.c_str());
}

// The invariant locale keeps a match from depending on the user's language settings. The -1
// lengths say that both texts end with a zero.
bool SameKeyword(const char* a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, -1, b.c_str(), -1) == CSTR_EQUAL;
}

// The position of the text among the key's keywords, which is the number stored in the setting, or
// -1 when it is none of them.
int KeywordIndex(const SettingKey& key, const std::string& text) {
    for (std::size_t i = 0; i < key.keywords.size(); ++i) {
        if (SameKeyword(key.keywords[i], text)) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// The key's kind decides which pointer of the binding is followed: text for String, number for the
// other two. A binding whose kind and pointer disagree would write through null.
void ReadSettingsTable(std::span<const SettingBinding> table, const char* section) {
    for (const SettingBinding& binding : table) {
        const SettingKey& key = *binding.key;
        switch (key.kind) {
        case SettingKind::Integer:
            *binding.number = ReadProfileNumber(section, key.name, std::atoi(key.defaultText));
            break;
        case SettingKind::String:
            *binding.text = ReadProfileText(section, key.name, key.defaultText, kSettingTextLimit);
            break;
        case SettingKind::Keyword: {
            int index = KeywordIndex(
                key, ReadProfileText(section, key.name, key.defaultText, kSettingTextLimit));
            // A word that is not in the list falls back to the key's default; if that is not
            // listed either, the setting becomes 0.
            if (index < 0) index = KeywordIndex(key, key.defaultText);
            *binding.number = std::max(index, 0);
            break;
        }
        }
    }
}

void WriteSettingsTable(std::span<const SettingBinding> table, const char* section) {
    for (const SettingBinding& binding : table) {
        const SettingKey& key = *binding.key;
        switch (key.kind) {
        case SettingKind::Integer:
            WriteProfileText(section, key.name, std::to_string(*binding.number));
            break;
        case SettingKind::String:
            WriteProfileText(section, key.name, *binding.text);
            break;
        case SettingKind::Keyword: {
            const int index = *binding.number;
            // A number outside the keyword list is written as the default word, so the array is
            // never indexed with it.
            const bool known = index >= 0 && static_cast<std::size_t>(index) < key.keywords.size();
            WriteProfileText(section, key.name, known ? key.keywords[index] : key.defaultText);
            break;
        }
        }
    }
    // Writes the cached file out, so the companion programs see it at once.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, cfgIniFilePath.c_str());
}

namespace {

// ---- The keys ----

constexpr SettingKind kNumber = SettingKind::Integer;
constexpr SettingKind kText = SettingKind::String;

// A number's default is given as text too, and ReadSettingsTable converts it with atoi. Names and
// defaults are what existing settings files rely on, so a changed name makes the stored value
// unreachable.
const SettingKey kSaveOnExitKey{"Save-on-Exit", kNumber, "1"};
const SettingKey kDesktopKey{"Desktop", kNumber, "0"};
const SettingKey kFastZeroKey{"FastZero", kNumber, "0"};
const SettingKey kDraftModeKey{"DraftMode", kNumber, "0"};
const SettingKey kWindowLeftKey{"x1", kNumber, "0"};
const SettingKey kWindowTopKey{"y1", kNumber, "0"};
const SettingKey kWindowRightKey{"x2", kNumber, "0"};
const SettingKey kWindowBottomKey{"y2", kNumber, "0"};
const SettingKey kShowKey{"show", kNumber, "1"};
const SettingKey kDepthKey{"depth", kNumber, "8"};
const SettingKey kVisualKey{"visual", kNumber, "3"};
const SettingKey kLocalWindowManagerKey{"local-window-manager", kNumber, "0"};
// This default and its neighbour's are kUnplacedIcon in text form.
const SettingKey kIconXKey{"i-x1", kNumber, "-100"};
const SettingKey kIconYKey{"i-y1", kNumber, "-100"};
const SettingKey kResetKey{"reset", kNumber, "1"};
const SettingKey kCloseDownKey{"closedown", kNumber, "0"};
// In the file 1 switches the feature on, while the live settings are negative; DeriveStoreSettings
// turns this value and the next one round.
const SettingKey kBackingStoreKey{"bstore", kNumber, "0"};
const SettingKey kSaveUndersKey{"sunders", kNumber, "0"};
const SettingKey kAutoCopyKey{"autocopy", kNumber, "1"};
const SettingKey kAutoPasteKey{"autopaste", kNumber, "1"};
const SettingKey kSelectionKey{"selection", kText, "PRIMARY"};
const SettingKey kR3BugsKey{"r3bugs", kNumber, "0"};
const SettingKey kAllowAllHostsKey{"AllowAllHosts", kNumber, "1"};
const SettingKey kXdmMethodKey{"xdmmethod", kNumber, "0"};
const SettingKey kXdmHostNameKey{"xdmhostname", kText, ""};
const SettingKey kXdmOnceKey{"xdmonce", kNumber, "0"};
const SettingKey kXdmFirstKey{"xdmfirst", kNumber, "0"};
const SettingKey kXdmBroadcastListKey{"xdmbrdlist", kNumber, "0"};
const SettingKey kAltKeyMapKey{"AltKeyMap", kNumber, "0"};
const SettingKey kModifyHostsKey{"ModifyHosts", kNumber, "0"};
const SettingKey kEnablePanningKey{"EnablePanning", kNumber, "0"};
const SettingKey kPanIncrementXKey{"X-PanIncr", kNumber, "0"};
const SettingKey kPanIncrementYKey{"Y-PanIncr", kNumber, "0"};
const SettingKey kPanSpeedThumbPosnKey{"PanSpeedThumbPosn", kNumber, "0"};
const SettingKey kPaintFrequencyKey{"FreqPaint", kNumber, "0"};
const SettingKey kPaintFreqThumbPosnKey{"PaintFreqThumbPosn", kNumber, "0"};
const SettingKey kRootWidthKey{"RootWidth", kNumber, "0"};
const SettingKey kRootHeightKey{"RootHeight", kNumber, "0"};
const SettingKey kShowScrollBarKey{"ShowScrollBar", kNumber, "0"};
const SettingKey kRootXOriginKey{"RootXOrg", kNumber, "0"};
const SettingKey kRootYOriginKey{"RootYOrg", kNumber, "0"};

const SettingKey kTraceScopeKey{"TraceScope", kNumber, "0"};
const SettingKey kTraceFileCountKey{"nTraces", kNumber, "1"};
const SettingKey kTraceFiltersKey{"TraceFilters", kNumber, "0"};
const SettingKey kTraceRequestGroupsKey{"TraceReqFilters", kNumber, "0"};
const SettingKey kSystemLogKey{"SystemLog", kNumber, "0"};

// The overload is chosen by the variable's type and leaves the other pointer null. Only addresses
// are stored, so a table can be built before the cfg variables have their values.
SettingBinding Bind(const SettingKey& key, int& number) {
    return {&key, &number, nullptr};
}
SettingBinding Bind(const SettingKey& key, std::string& text) {
    return {&key, nullptr, &text};
}

// Section "XSettings": each key with its live setting and its shadow. "bstore" and
// "sunders" arrive as the keys say and are inverted afterwards.
#define VORLANE_SERVER_SETTINGS(X)                                       \
    X(kSaveOnExitKey, cfgSaveOnExit, saveOnExit)                         \
    X(kDesktopKey, cfgDesktop, desktop)                                  \
    X(kFastZeroKey, cfgFastZero, fastZero)                               \
    X(kDraftModeKey, cfgDraftMode, draftMode)                            \
    X(kWindowLeftKey, cfgWindowLeft, windowLeft)                         \
    X(kWindowTopKey, cfgWindowTop, windowTop)                            \
    X(kWindowRightKey, cfgWindowRight, windowRight)                      \
    X(kWindowBottomKey, cfgWindowBottom, windowBottom)                   \
    X(kShowKey, cfgShowCommand, showCommand)                             \
    X(kDepthKey, cfgDepth, depth)                                        \
    X(kVisualKey, cfgVisualClass, visualClass)                           \
    X(kLocalWindowManagerKey, cfgLocalWindowManager, localWindowManager) \
    X(kIconXKey, cfgIconX, iconX)                                        \
    X(kIconYKey, cfgIconY, iconY)                                        \
    X(kResetKey, cfgReset, reset)                                        \
    X(kCloseDownKey, cfgCloseDown, closeDown)                            \
    X(kBackingStoreKey, cfgNoBackingStore, backingStore)                 \
    X(kSaveUndersKey, cfgNoSaveUnders, saveUnders)                       \
    X(kAutoCopyKey, cfgAutoCopy, autoCopy)                               \
    X(kAutoPasteKey, cfgAutoPaste, autoPaste)                            \
    X(kSelectionKey, cfgSelectionName, selectionName)                    \
    X(kR3BugsKey, cfgR3Bugs, r3Bugs)                                     \
    X(kAllowAllHostsKey, cfgAllowAllHosts, allowAllHosts)                \
    X(kXdmMethodKey, cfgXdmMethod, xdmMethod)                            \
    X(kXdmHostNameKey, cfgXdmHostName, xdmHostName)                      \
    X(kXdmOnceKey, cfgXdmOnce, xdmOnce)                                  \
    X(kXdmFirstKey, cfgXdmFirst, xdmFirst)                               \
    X(kXdmBroadcastListKey, cfgXdmBroadcastList, xdmBroadcastList)       \
    X(kAltKeyMapKey, cfgAltKeyMap, altKeyMap)                            \
    X(kModifyHostsKey, cfgModifyHosts, modifyHosts)                      \
    X(kEnablePanningKey, cfgEnablePanning, enablePanning)                \
    X(kPanIncrementXKey, cfgPanIncrementX, panIncrementX)                \
    X(kPanIncrementYKey, cfgPanIncrementY, panIncrementY)                \
    X(kPanSpeedThumbPosnKey, cfgPanSpeedThumbPosn, panSpeedThumbPosn)    \
    X(kPaintFrequencyKey, cfgPaintFrequency, paintFrequency)             \
    X(kPaintFreqThumbPosnKey, cfgPaintFreqThumbPosn, paintFreqThumbPosn) \
    X(kRootWidthKey, cfgRootWidth, rootWidth)                            \
    X(kRootHeightKey, cfgRootHeight, rootHeight)                         \
    X(kShowScrollBarKey, cfgShowScrollBar, showScrollBar)                \
    X(kRootXOriginKey, cfgRootXOrigin, rootXOrigin)                      \
    X(kRootYOriginKey, cfgRootYOrigin, rootYOrigin)

// The one list is expanded three times: into this table, into the members of ShadowSettings and
// into the table that fills them. A line added to it therefore reaches loading and re-reading
// alike, but neither comparison nor saving, which name their settings singly.
#define VORLANE_BIND_LIVE(key, live, member) Bind(key, live),
const SettingBinding kServerTable[] = {VORLANE_SERVER_SETTINGS(VORLANE_BIND_LIVE)};
#undef VORLANE_BIND_LIVE

const SettingBinding kTraceTable[] = {
    Bind(kTraceScopeKey, cfgTraceScope),     Bind(kTraceFileCountKey, cfgTraceFileCount),
    Bind(kTraceFiltersKey, cfgTraceFilters), Bind(kTraceRequestGroupsKey, cfgTraceRequestGroups),
    Bind(kSystemLogKey, cfgSystemLog),
};

// What the server writes back when it ends.
const SettingBinding kSavedAtExitTable[] = {
    Bind(kSaveOnExitKey, cfgSaveOnExit),
    Bind(kWindowLeftKey, cfgWindowLeft),
    Bind(kWindowTopKey, cfgWindowTop),
    Bind(kWindowRightKey, cfgWindowRight),
    Bind(kWindowBottomKey, cfgWindowBottom),
    Bind(kShowKey, cfgShowCommand),
    Bind(kIconXKey, cfgIconX),
    Bind(kIconYKey, cfgIconY),
    Bind(kRootWidthKey, cfgRootWidth),
    Bind(kRootHeightKey, cfgRootHeight),
    Bind(kXdmMethodKey, cfgXdmMethod),
    Bind(kXdmHostNameKey, cfgXdmHostName),
    Bind(kXdmOnceKey, cfgXdmOnce),
    Bind(kXdmFirstKey, cfgXdmFirst),
    Bind(kXdmBroadcastListKey, cfgXdmBroadcastList),
};

/// The file as the last re-read found it, to compare with the live settings.
struct ShadowSettings {
// Each member takes the type of its live variable without reference or const, so Bind picks the
// same overload for both.
#define VORLANE_SHADOW_MEMBER(key, live, member) std::remove_cvref_t<decltype(live)> member;
    VORLANE_SERVER_SETTINGS(VORLANE_SHADOW_MEMBER)
#undef VORLANE_SHADOW_MEMBER
    int traceScope, traceFileCount, traceFilters, traceRequestGroups;
};
// All zero and empty until ApplyChangedSettings first fills it. Nothing may copy from it before
// that; SaveSettings depends on cfgSaveOnExit to know.
ShadowSettings shadow{};

#define VORLANE_BIND_SHADOW(key, live, member) Bind(key, shadow.member),
const SettingBinding kShadowServerTable[] = {VORLANE_SERVER_SETTINGS(VORLANE_BIND_SHADOW)};
#undef VORLANE_BIND_SHADOW

// "SystemLog" goes straight to the live setting: nothing else depends on it.
const SettingBinding kShadowTraceTable[] = {
    Bind(kTraceScopeKey, shadow.traceScope),
    Bind(kTraceFileCountKey, shadow.traceFileCount),
    Bind(kTraceFiltersKey, shadow.traceFilters),
    Bind(kTraceRequestGroupsKey, shadow.traceRequestGroups),
    Bind(kSystemLogKey, cfgSystemLog),
};

// ---- Paths ----

/// The program's folder with its final backslash, however long it is.
std::string ProgramFolder() {
    // A result as long as the buffer means the path was cut, so the buffer doubles and the call is
    // repeated; once it has reached 32768 or more the search ends with an empty answer.
    std::string name(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return {};
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        if (name.size() >= 32768) return {};
        name.resize(name.size() * 2);
    }
    const auto slash = name.find_last_of('\\');
    if (slash == std::string::npos) return {};
    name.resize(slash + 1);
    return name;
}

// An empty path stays empty: a lone backslash would name the root of the drive.
std::string WithBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

/// The settings file's path from the library beside the program (never one found
/// through the search path); empty when there is none.
std::string IniPathFromLibrary() {
    const std::string folder = ProgramFolder();
    if (folder.empty()) return {};
    HMODULE library = LoadLibraryA((folder + kIniLibraryName).c_str());
    if (!library) return {};
    using GetIniProcedure = int (*)(char* buffer, int size);
    const auto procedure = reinterpret_cast<GetIniProcedure>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, kIniLibraryExport)));
    // The array starts as zeros, so a library without the export yields an empty path. The last
    // byte is forced to zero after the call, which bounds the text even when all 256 bytes were
    // written.
    std::array<char, kIniPathBytes> buffer{};
    if (procedure) procedure(buffer.data(), kIniPathBytes);
    FreeLibrary(library);
    buffer.back() = '\0';
    return buffer.data();
}

// ---- Fitting the settings to the display ----

enum class DisplayQuestion { None, DepthAndVisual, VisualOnly };

// The values to use, together with what the user is to be asked. With None the values may still
// differ from those passed in.
struct DisplayFit {
    int depth;
    int visualClass;
    DisplayQuestion question;
};

/// The depth and visual that can work on a display of `displayDepth` bits, and which
/// question a change asks.
DisplayFit FitToDisplay(int displayDepth, int depth, int visualClass) {
    DisplayFit fit{depth, visualClass, DisplayQuestion::None};
    // A question arises only when the visual really changes. A depth corrected under a visual that
    // already suits, such as depth 8 with StaticGray on a one-bit display, is changed without
    // asking.
    const auto changeVisual = [&fit](int wanted, DisplayQuestion question) {
        if (fit.visualClass == wanted) return;
        fit.visualClass = wanted;
        fit.question = question;
    };
    // The order of the cases matters: a one-bit display overrules everything, then a depth of 1 is
    // honoured on any display, and only after that does the display's own depth decide.
    if (displayDepth == 1) {
        const bool depthChanged = depth != 1;
        fit.depth = 1;
        changeVisual(StaticGray,
                     depthChanged ? DisplayQuestion::DepthAndVisual : DisplayQuestion::VisualOnly);
    } else if (depth == 1) {
        changeVisual(StaticGray, DisplayQuestion::VisualOnly);
    } else if (displayDepth == 4) {
        if (depth == 4) {
            // Here just StaticGray is replaced; any other visual passes through as it came.
            if (visualClass == StaticGray) changeVisual(StaticColor, DisplayQuestion::VisualOnly);
        } else {
            fit.depth = 4;
            changeVisual(StaticColor, DisplayQuestion::DepthAndVisual);
        }
    } else if (displayDepth == 8) {
        if (depth != 8) {
            fit.depth = 8;
            // The visual is looked at only when the depth had to change. Depth 32 with TrueColor
            // becomes depth 8 with PseudoColor, while depth 4 with StaticColor keeps its visual
            // and asks nothing.
            if (visualClass < StaticGray || visualClass > PseudoColor) {
                changeVisual(PseudoColor, DisplayQuestion::DepthAndVisual);
            }
        }
    } else {
        // A true-colour display: only depth 32 with TrueColor gives a screen that works,
        // whatever depth the file named.
        fit.depth = 32;
        // The file's defaults, depth 8 and visual 3, become 32 and TrueColor on such a display and
        // ask the question about the visual.
        changeVisual(TrueColor, DisplayQuestion::VisualOnly);
    }
    return fit;
}

std::string DisplayQuestionText(const DisplayFit& fit) {
    // The index is in range even when the file named a nonsense visual: text is built only for a
    // question, and a question means that changeVisual has put one of the enum's values there.
    const std::string visualName = kVisualNames[static_cast<std::size_t>(fit.visualClass)];
    if (fit.question == DisplayQuestion::VisualOnly) {
        return Text(UiText::VisualChanged) + " " + Text(UiText::VisualWillUse) + " " + visualName +
               " " + Text(UiText::DepthVisualQuestion);
    }
    const std::string depthName = fit.depth == 1 ? "Monochrome" : "Color";
    return Text(UiText::DepthVisualChanged) + " " + Text(UiText::DepthVisualWillUse) + " " +
           depthName + " " + Text(UiText::DepthVisualWithVisual) + " " + visualName + " " +
           Text(UiText::DepthVisualQuestion);
}

void ShutdownAfterCancel() {
    if (settingsListeners.shutdownAfterError) settingsListeners.shutdownAfterError();
    // Before the shell has started, nothing else is up to shut down.
    ExitProcess(0);
}

/// Fits cfgDepth and cfgVisualClass to the display, asking the user whether to keep the
/// change in the file, for this run only, or not to start.
void CheckDepthAndVisual(HWND window) {
    const DisplayFit fit = FitToDisplay(settingsPlatform.displayDepth(), cfgDepth, cfgVisualClass);
    // The live values change before the user answers, so answering no simply leaves them in force
    // for this run.
    cfgDepth = fit.depth;
    cfgVisualClass = fit.visualClass;
    if (fit.question == DisplayQuestion::None) return;
    const std::string text = DisplayQuestionText(fit);
    switch (settingsPlatform.askUser(window, text.c_str(), "X Server",
                                     MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL:
        ShutdownAfterCancel();
        break;
    case IDYES:
        // Neither key is among those saved at exit, so this is where a corrected pair reaches the
        // file. The call with null arguments then writes the cached file out.
        WriteProfileText(kServerSection, kVisualKey.name, std::to_string(cfgVisualClass));
        WriteProfileText(kServerSection, kDepthKey.name, std::to_string(cfgDepth));
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, cfgIniFilePath.c_str());
        break;
    default:
        break;
    }
}

/// A root size of 0 is the screen's; on the desktop under the local window manager the
/// root covers at least the screen.
void FitRootSize(int& width, int& height, int desktop, int localWindowManager) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (width == 0) width = screenWidth;
    if (height == 0) height = screenHeight;
    // On a 1920 x 1080 screen a root of 1000 x 700 grows to 1920 x 1080 here, while a root of 2500
    // x 2000 stays as it is.
    if (desktop && localWindowManager) {
        width = std::max(width, screenWidth);
        height = std::max(height, screenHeight);
    }
}

// Two icon sizes from the left and from the bottom: with 32-pixel icons on a screen 1080 high, x
// is 64 and y is 1016.
void PlaceIconByDefault() {
    cfgIconY = GetSystemMetrics(SM_CYSCREEN) - 2 * GetSystemMetrics(SM_CYICON);
    cfgIconX = 2 * GetSystemMetrics(SM_CXICON);
}

void SetPlatformFlags() {
    // At most one flag is set, by the first test that succeeds, so the order of the tests is part
    // of the result.
    platformFlags = {};
    if (IsWindows95()) {
        platformFlags.isWin95 = true;
    } else if (IsWindowsNT()) {
        platformFlags.isNT = true;
    } else if (IsWindowsNT4OrLater()) {
        platformFlags.isNT4 = true;
    } else if (IsWin32s()) {
        platformFlags.isWin32s = true;
    }
}

/// "bstore" and "sunders" as read become the inverted settings; save-unders need
/// backing store.
void DeriveStoreSettings(int backingStore, int saveUnders) {
    // Takes the values as the file gives them and must run once for each reading, because a second
    // run on its own results would invert them again. With "bstore" 0 and "sunders" 1 backing
    // store is first switched off, then on again, since save-unders need it.
    cfgNoBackingStore = backingStore == 0;
    cfgNoSaveUnders = saveUnders == 0;
    if (!cfgNoSaveUnders) cfgNoBackingStore = 0;
}

void StartWinsock() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return;
    // The lookup needs a started Winsock. The service entry holds its port in network order, hence
    // ntohs.
    const servent* service = getservbyname("xdm", "udp");
    xdmPort = service ? ntohs(service->s_port) : kDefaultXdmPort;
}

// The order carries dependencies: every profile read needs cfgIniFilePath, the root size needs the
// desktop settings, and the depth check may write to the file or end the process. False means that
// no settings file or no installed folder was found; a Winsock failure does not count.
bool LoadFirstPhase(HWND window) {
    cfgIniFilePath = IniPathFromLibrary();
    if (cfgIniFilePath.empty()) return false;

    // Read at any length: a folder name cut short would name another folder.
    cfgInstalledPath = ReadProfileText(kServerSection, "InstalledPath", "", 0);
    if (cfgInstalledPath.empty()) {
        const std::string folder = ProgramFolder();
        if (!folder.empty()) cfgInstalledPath = folder + "X11";
    }
    if (cfgInstalledPath.empty()) return false;
    colourDatabasePath = WithBackslash(cfgInstalledPath) + kColourDatabaseName;

    ReadSettingsTable(kServerTable, kServerSection);
    ReadSettingsTable(kTraceTable, kTraceSection);
    FitRootSize(cfgRootWidth, cfgRootHeight, cfgDesktop, cfgLocalWindowManager);
    SetPlatformFlags();
    // One coordinate at the marker value is enough to place both anew.
    if (cfgIconX == kUnplacedIcon || cfgIconY == kUnplacedIcon) PlaceIconByDefault();
    if ((cfgTraceFilters & kTraceRequestsOrReplies) && settingsListeners.buildTraceRequestGroups) {
        settingsListeners.buildTraceRequestGroups();
    }
    CheckDepthAndVisual(window);
    // Until this line the two variables hold the raw file values under their negative names. The
    // arguments are passed by value, so assigning the results does not disturb them.
    DeriveStoreSettings(cfgNoBackingStore, cfgNoSaveUnders);
    hostAccessEnabled = cfgAllowAllHosts == 0;
    StartWinsock();
    return true;
}

void MoveWindowTo(HWND window, int x, int y, int width, int height) {
    SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void LoadSecondPhase(HWND window, HWND iconWindow) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (!cfgDesktop) {
        // Only a window to be shown in its normal state is moved; with any other show command its
        // place is left alone.
        if (cfgShowCommand == SW_SHOWNORMAL && window) {
            if (cfgWindowRight == 0 || cfgWindowBottom == 0) {
                // No size was saved: the root is the size of a maximized window's client
                // area, so only a maximized window shows all of it; a screen-sized one would
                // hide its last columns and rows under the frame.
                MoveWindowTo(window, cfgWindowLeft, cfgWindowTop, screenWidth, screenHeight);
                cfgShowCommand = SW_SHOWMAXIMIZED;
            } else {
                // The file stores edges, not sizes: x1 = 100 and x2 = 900 give a width of 800.
                MoveWindowTo(window, cfgWindowLeft, cfgWindowTop, cfgWindowRight - cfgWindowLeft,
                             cfgWindowBottom - cfgWindowTop);
            }
        }
    } else {
        if (window) {
            MoveWindowTo(window, 0, 0, std::max(cfgRootWidth, screenWidth),
                         std::max(cfgRootHeight, screenHeight));
            if (platformFlags.isNT || platformFlags.isWin95) {
                SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            }
        }
        // Without the local window manager the default place replaces whatever icon position was
        // read.
        if (!cfgLocalWindowManager) {
            PlaceIconByDefault();
            if (iconWindow) {
                SetWindowPos(iconWindow, nullptr, cfgIconX, cfgIconY, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    }
    // A plain query needs just the enabled flag; broadcast and indirect add one detail each.
    // Method 0 touches none of the three, which still have their starting values at this point of
    // a normal start.
    if (cfgXdmMethod != XdmNone) {
        if (cfgXdmMethod == XdmBroadcast) xdmcpBroadcast = true;
        if (cfgXdmMethod == XdmIndirect) xdmcpIndirectHostName = cfgXdmHostName;
        xdmcpEnabled = true;
    }
    // SaveSettings takes a nonzero value to mean that shadow has been filled. Leaving the file's
    // value here, whose default is 1, would overwrite the XDMCP choices with empty ones at exit if
    // no re-read had happened.
    cfgSaveOnExit = 0;
}

// ---- Re-reading ----

/// The XDMCP method and host of the last re-read become the live ones. The host name is
/// taken whatever the method, so that saving keeps the name that the file now holds.
void TakeXdmcpMethod() {
    cfgXdmMethod = shadow.xdmMethod;
    cfgXdmHostName = shadow.xdmHostName;
    // Unlike the second phase, this also clears flags, since the method may have changed from
    // broadcast or indirect to another one.
    xdmcpEnabled = cfgXdmMethod != XdmNone;
    xdmcpBroadcast = cfgXdmMethod == XdmBroadcast;
    xdmcpIndirectHostName = cfgXdmMethod == XdmIndirect ? cfgXdmHostName : std::string();
}

void TakeXdmcpSessionChoices() {
    cfgXdmOnce = shadow.xdmOnce;
    cfgXdmFirst = shadow.xdmFirst;
    cfgXdmBroadcastList = shadow.xdmBroadcastList;
}

// Covers the settings that ApplyLiveSettings does not touch. The shadow values must have been
// fitted first: a "RootWidth" of 0 in the file means 1920 on a screen that wide, and compared raw
// it would differ on each re-read.
bool RestartSettingsChanged() {
    return shadow.desktop != cfgDesktop || shadow.localWindowManager != cfgLocalWindowManager ||
           shadow.depth != cfgDepth || shadow.visualClass != cfgVisualClass ||
           shadow.rootWidth != cfgRootWidth || shadow.rootHeight != cfgRootHeight ||
           shadow.enablePanning != cfgEnablePanning || shadow.showScrollBar != cfgShowScrollBar ||
           shadow.xdmOnce != cfgXdmOnce || shadow.xdmFirst != cfgXdmFirst ||
           shadow.xdmBroadcastList != cfgXdmBroadcastList || shadow.xdmHostName != cfgXdmHostName ||
           shadow.xdmMethod != cfgXdmMethod;
}

// Much of what is copied here is written back by SaveSettings at exit. Left at the old values, the
// XDMCP and root settings would replace the new ones that the user has just put in the file.
void TakeSettingsForRestart() {
    if (shadow.xdmMethod != cfgXdmMethod || shadow.xdmHostName != cfgXdmHostName) {
        TakeXdmcpMethod();
    }
    TakeXdmcpSessionChoices();
    cfgShowScrollBar = shadow.showScrollBar;
    cfgRootWidth = shadow.rootWidth;
    cfgRootHeight = shadow.rootHeight;
    cfgEnablePanning = shadow.enablePanning;
    // Set before the listener runs, so that the restart already finds it.
    cfgCloseDown = 1;
    if (settingsListeners.restartServer) settingsListeners.restartServer();
}

void ApplyLiveSettings() {
    cfgPanIncrementX = shadow.panIncrementX;
    cfgPanIncrementY = shadow.panIncrementY;
    cfgPanSpeedThumbPosn = shadow.panSpeedThumbPosn;
    cfgPaintFrequency = shadow.paintFrequency;
    cfgPaintFreqThumbPosn = shadow.paintFreqThumbPosn;
    cfgRootXOrigin = shadow.rootXOrigin;
    cfgRootYOrigin = shadow.rootYOrigin;
    cfgTraceFileCount = shadow.traceFileCount;
    // Compared before the two assignments below, which would make both sides equal.
    const bool groupsChanged = shadow.traceFilters != cfgTraceFilters ||
                               shadow.traceRequestGroups != cfgTraceRequestGroups;
    cfgTraceFilters = shadow.traceFilters;
    cfgTraceRequestGroups = shadow.traceRequestGroups;
    // The group table follows the filters it was built from.
    if (groupsChanged && settingsListeners.buildTraceRequestGroups) {
        settingsListeners.buildTraceRequestGroups();
    }
    // From now on shadow holds a real reading, and SaveSettings may take the XDMCP choices from
    // it. That preserves them in the file even when the user declined the restart that would have
    // put them to use.
    cfgSaveOnExit = 1;
    if (shadow.modifyHosts != cfgModifyHosts) {
        cfgModifyHosts = shadow.modifyHosts;
        if (settingsListeners.modifyHostsChanged) settingsListeners.modifyHostsChanged();
    }
    cfgCloseDown = shadow.closeDown;
    cfgReset = shadow.reset;
    cfgR3Bugs = shadow.r3Bugs;
    cfgAllowAllHosts = shadow.allowAllHosts;
    // The key says allow all hosts, the flag says check them: 1 in the file switches the check
    // off.
    hostAccessEnabled = cfgAllowAllHosts == 0;
    DeriveStoreSettings(shadow.backingStore, shadow.saveUnders);
    cfgAltKeyMap = shadow.altKeyMap;
    cfgAutoCopy = shadow.autoCopy;
    // The listener is told only of a real change, and after the live value has been set, so it can
    // read either.
    if (shadow.autoPaste != cfgAutoPaste) {
        cfgAutoPaste = shadow.autoPaste;
        if (settingsListeners.autoPasteChanged)
            settingsListeners.autoPasteChanged(cfgAutoPaste != 0);
    }
    if (shadow.traceScope != cfgTraceScope) {
        // Kept because the listener is given the old scope, while the new one is already in
        // cfgTraceScope.
        const int previousScope = cfgTraceScope;
        cfgTraceScope = shadow.traceScope;
        if (settingsListeners.traceScopeChanged) settingsListeners.traceScopeChanged(previousScope);
    }
}

}  // namespace

// The phases are bits and may be asked for together or in separate calls, the first before the
// second. A failed first phase keeps the second from running on settings that were never read.
bool LoadSettings(HWND window, HWND iconWindow, unsigned phases) {
    if ((phases & kSettingsPhase1) && !LoadFirstPhase(window)) return false;
    if (phases & kSettingsPhase2) LoadSecondPhase(window, iconWindow);
    return true;
}

void SaveSettings(HWND window, HWND iconWindow, bool closing) {
    // Without a path the first phase never found a settings file, so there is nothing to write to.
    if (cfgIniFilePath.empty()) return;
    // When closing, the windows are not asked for their place and the values already held are
    // saved.
    if (!closing) {
        if (!cfgDesktop) {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof placement;
            // The normal rectangle is saved even if the window is maximized or minimized at the
            // moment, so its restored size survives. If the query fails, the earlier values stand.
            if (window && GetWindowPlacement(window, &placement)) {
                cfgShowCommand = static_cast<int>(placement.showCmd);
                cfgWindowLeft = placement.rcNormalPosition.left;
                cfgWindowTop = placement.rcNormalPosition.top;
                cfgWindowRight = placement.rcNormalPosition.right;
                cfgWindowBottom = placement.rcNormalPosition.bottom;
            }
        } else {
            RECT place{};
            if (iconWindow && GetWindowRect(iconWindow, &place)) {
                cfgIconX = place.left;
                cfgIconY = place.top;
            }
        }
    }
    // Saving never lowers the root size in the file: with 1280 live and 1600 stored, 1600 is kept
    // and becomes the live value as well. A missing key counts as 0.
    cfgRootWidth = std::max(cfgRootWidth, ReadProfileNumber(kServerSection, kRootWidthKey.name, 0));
    cfgRootHeight =
        std::max(cfgRootHeight, ReadProfileNumber(kServerSection, kRootHeightKey.name, 0));
    // Nonzero only after ApplyLiveSettings has run, which guarantees that shadow holds the file's
    // values and not its initial zeros.
    if (cfgSaveOnExit) {
        TakeXdmcpMethod();
        TakeXdmcpSessionChoices();
    }
    WriteSettingsTable(kSavedAtExitTable, kServerSection);
}

// Re-reads the file into shadow and acts on the differences. If the user declines the restart, the
// remaining settings are still applied, and the next re-read asks again as long as the file
// differs from the live values.
void ApplyChangedSettings() {
    if (cfgIniFilePath.empty()) return;
    ReadSettingsTable(kShadowServerTable, kServerSection);
    ReadSettingsTable(kShadowTraceTable, kTraceSection);
    // Compared as the start would have fitted them, so that a value corrected at start
    // does not ask for a restart by itself.
    const DisplayFit fit =
        FitToDisplay(settingsPlatform.displayDepth(), shadow.depth, shadow.visualClass);
    shadow.depth = fit.depth;
    shadow.visualClass = fit.visualClass;
    // Uses the shadow's own desktop settings, so a file that switches to desktop mode is judged by
    // the root size that mode would give.
    FitRootSize(shadow.rootWidth, shadow.rootHeight, shadow.desktop, shadow.localWindowManager);

    if (RestartSettingsChanged()) {
        const std::string text = Text(UiText::RestartNeeded) + " " + Text(UiText::RestartQuestion);
        const std::string caption = Text(UiText::RestartCaption);
        if (settingsPlatform.askUser(nullptr, text.c_str(), caption.c_str(), MB_YESNO) == IDYES) {
            TakeSettingsForRestart();
            // The restart path ends here: the settings that ApplyLiveSettings would copy are not
            // applied to the server that is about to end.
            return;
        }
    }
    ApplyLiveSettings();
}
