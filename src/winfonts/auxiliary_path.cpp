// The AUXILIARY element: its settings, its alias tables, and the open that answers with a
// substitute.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/heap.h"
#include "base/latin1.h"
#include "base/settings.h"
#include "core/client.h"
#include "core/fonts/fonts.h"
#include "core/resources.h"
#include "winfonts/default_font_path.h"
#include "winfonts/substitution.h"
#include "winfonts/windows_font.h"
#include "winfonts/windows_xlfd.h"
#include "winfonts/xfont_files.h"

namespace {

constexpr char ModeSection[] = "FONT-SUBSTITUTION";
constexpr char RulesSection[] = "FONT-SUBSTITUTION-RULES";
constexpr std::size_t SettingLimit = 256;
constexpr char AliasFileName[] = "fonts.ali";
constexpr char SessionFileName[] = "SESSION.ALI";

/// A client's mode, alive as long as the client's resource that holds it.
struct ClientSubstitutionMode {
    ClientRecord* client = nullptr;
    SubstitutionMode mode = SubstitutionMode::Automatic;
};

/// The one substitution state of the process, held by the first element that initialises.
struct SubstitutionState {
    FontPathElementPtr holder = nullptr;
    SubstitutionSettings settings;
    std::string base;
    std::string permanentPath;
    std::string sessionPath;
    bool sessionPending = true;  // the first initialisation empties the session file
    std::vector<ClientSubstitutionMode*> clients;
    ClientSubstitutionMode* current = nullptr;
    RememberChoice remember = RememberChoice::Nowhere;
    ResourceType clientModeType = 0;
    /// The substitute last answered without being remembered in the table: the core
    /// copies the alias name before the next open.
    std::string lastAnswer;
};
SubstitutionState state;

std::string ReadText(const char* section, const char* key, const char* fallback) {
    std::string value(SettingLimit, '\0');
    const DWORD length =
        GetPrivateProfileStringA(section, key, fallback, value.data(),
                                 static_cast<DWORD>(SettingLimit), cfgIniFilePath.c_str());
    value.resize(length);
    return value;
}

int ReadNumber(const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, cfgIniFilePath.c_str()));
}

/// The leading decimal number of a text; 0 when it has none.
int CountOf(const std::string& value) {
    return ParseXlfdNumber(value == "*" ? std::string() : value);
}

bool Same(const std::string& a, const char* b) {
    return _stricmp(a.c_str(), b) == 0;
}

/// The rule that a settings text names, compared without case; `otherwise` for any other.
SubstitutionRuleType RuleNamed(
    const std::string& text,
    std::initializer_list<std::pair<const char*, SubstitutionRuleType>> names,
    SubstitutionRuleType otherwise) {
    for (const auto& [name, rule] : names) {
        if (Same(text, name)) return rule;
    }
    return otherwise;
}

/// The non-empty values of the keys prefix + 1 to prefix + count.
std::vector<std::string> ReadList(const char* prefix, int count) {
    std::vector<std::string> values;
    for (int i = 1; i <= count; ++i) {
        std::string value = ReadText(RulesSection, (prefix + std::to_string(i)).c_str(), "");
        if (!value.empty()) values.push_back(std::move(value));
    }
    return values;
}

SubstitutionMode ModeOf(int value) {
    if (value == 0) return SubstitutionMode::Automatic;
    if (value == 2) return SubstitutionMode::Disabled;
    return SubstitutionMode::Interactive;
}

void ForgetClientMode(void* record, ResourceId) {
    auto* mode = static_cast<ClientSubstitutionMode*>(record);
    std::erase(state.clients, mode);
    if (state.current == mode) state.current = nullptr;
    HeapDelete(mode);
}

/// The client's record, made with the global mode at its first substitution; it is a
/// resource of the client, so that it goes when the client goes.
SubstitutionMode ClientModeOf(ClientRecord* client) {
    state.current = nullptr;
    for (ClientSubstitutionMode* mode : state.clients) {
        if (mode->client == client) state.current = mode;
    }
    if (!state.current && client && state.clientModeType) {
        auto* mode = HeapNew<ClientSubstitutionMode>();
        if (mode) {
            mode->client = client;
            mode->mode = state.settings.mode;
            state.clients.push_back(mode);
            if (AddResource(NewServerId(client->index), state.clientModeType, mode)) {
                state.current = mode;
            }
        }
    }
    return state.current ? state.current->mode : state.settings.mode;
}

std::string Lowered(std::string_view name) {
    std::string lowered(name.size(), '\0');
    for (std::size_t i = 0; i < name.size(); ++i) {
        lowered[i] = static_cast<char>(Latin1Lower(static_cast<std::uint8_t>(name[i])));
    }
    return lowered;
}

/// The element's directory: after "AUXILIARY" and one separator.
std::string DirectoryOf(const char* name) {
    const std::size_t prefix = std::strlen("AUXILIARY");
    return std::strlen(name) > prefix ? std::string(name + prefix + 1) : std::string();
}

/// The alias files are written: only the configured font base, or a folder below it, may
/// hold them, whatever path a client sets.
bool IsUnderFontBase(const std::string& directory, const std::string& base) {
    if (base.empty() || directory.find("..") != std::string::npos) return false;
    std::string root = base;
    while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
    if (_strnicmp(directory.c_str(), root.c_str(), root.size()) != 0) return false;
    const char next = directory.size() > root.size() ? directory[root.size()] : '\0';
    return next == '\0' || next == '\\' || next == '/';
}

void FreeAliasDirectory(FontDirectoryPtr dir) {
    if (dir) FontFileFreeDir(dir);
}

Bool IsAuxiliaryPathNameProc(const char* name) {
    return IsAuxiliaryPathName(name);
}

int InitAuxiliaryPathElement(FontPathElementPtr element) {
    return WithoutExceptions([&] {
        const std::string base = FontBaseDirectory();
        std::string directory = DirectoryOf(element->name);
        if (!IsUnderFontBase(directory, base)) return BadFontPath;
        // One state per process: a further element lists and opens nothing of its own.
        if (state.holder) {
            element->fpe_private = FontFileMakeDir(directory.c_str(), 0);
            return element->fpe_private ? Successful : AllocError;
        }
        state.settings = ReadSubstitutionRules(base);
        state.base = base;
        FontDirectoryPtr dir = FontFileMakeDir(directory.c_str(), 0);
        if (!dir) return BadFontPath;
        dir->dir_mtime = 0;
        state.permanentPath = directory + "\\" + AliasFileName;
        int status = ReadFontAlias(directory.data(), FALSE, &dir);
        if (status != Successful) {
            FreeAliasDirectory(dir);
            return status;
        }
        state.sessionPath = directory + "\\" + SessionFileName;
        if (state.sessionPending) {
            std::remove(state.sessionPath.c_str());
            state.sessionPending = false;
        } else {
            status = ReadFontAlias(state.sessionPath.data(), TRUE, &dir);
            if (status != Successful) {
                FreeAliasDirectory(dir);
                return status;
            }
        }
        element->fpe_private = dir;
        state.holder = element;
        return Successful;
    });
}

int FreeAuxiliaryPathElement(FontPathElementPtr element) {
    FreeAliasDirectory(static_cast<FontDirectoryPtr>(element->fpe_private));
    element->fpe_private = nullptr;
    if (state.holder == element) {
        state.holder = nullptr;
        state.settings = {};
    }
    return Successful;
}

int ResetAuxiliaryPathElement(FontPathElementPtr) {
    return Successful;
}

int OpenAuxiliaryFont(void* client, FontPathElementPtr element, Mask, const char* name, int length,
                      fsBitmapFormat, fsBitmapFormatMask, XID, FontPtr*, char** alias, FontPtr) {
    return WithoutExceptions([&] {
        if (element != state.holder || length < 0 ||
            static_cast<std::size_t>(length) >= WindowsFontNameLimit) {
            return BadFontName;
        }
        const SubstitutionMode mode = ClientModeOf(static_cast<ClientRecord*>(client));
        if (mode == SubstitutionMode::Disabled) return BadFontName;
        const std::string requested(name, static_cast<std::size_t>(length));
        auto* dir = static_cast<FontDirectoryPtr>(element->fpe_private);

        SubstituteRequest choice;
        choice.name = Lowered(requested);
        FontNameRec lookup{choice.name.data(), static_cast<short>(choice.name.size()),
                           static_cast<short>(FontFileCountDashes(
                               choice.name.data(), static_cast<int>(choice.name.size())))};
        if (FontEntryPtr found = FontFileFindNameInDir(&dir->nonScalable, &lookup);
            found && found->type == FONT_ENTRY_ALIAS) {
            *alias = found->u.alias.resolved;
            return FontNameAlias;
        }

        state.remember = RememberChoice::Nowhere;
        const bool interactive = mode == SubstitutionMode::Interactive;
        if (ChooseSubstitute(element, choice, interactive) != Successful || !choice.substitute) {
            return BadFontName;
        }
        if (*choice.substitute == requested) return BadFontName;
        // An automatic choice is kept in the table too, so that the name is not searched, and
        // its line not appended, again.
        if (state.remember != RememberChoice::Nowhere || !interactive) {
            FontEntryRec entry{};
            entry.name = lookup;
            entry.type = FONT_ENTRY_ALIAS;
            entry.u.alias.resolved = FontFileSaveString(choice.substitute->data());
            FontEntryPtr added =
                entry.u.alias.resolved ? FontFileAddEntry(&dir->nonScalable, &entry) : nullptr;
            if (!added) {
                std::free(entry.u.alias.resolved);
                return AllocError;
            }
            *alias = added->u.alias.resolved;
            return FontNameAlias;
        }
        state.lastAnswer = *choice.substitute;
        *alias = state.lastAnswer.data();
        return FontNameAlias;
    });
}

void CloseAuxiliaryFont(FontPathElementPtr, FontPtr font) {
    font->fpePrivate = nullptr;
}

}  // namespace

SubstitutionPlatform substitutionPlatform = {RunSubstituteDialog};
const HWND* substituteDialogOwner = nullptr;

SubstitutionSettings ReadSubstitutionRules(const std::string& base) {
    SubstitutionSettings settings;
    const std::string paths = ReadText(RulesSection, "FONTPATHS", "ALL");
    if (!Same(paths, "ALL") && CountOf(paths) >= 1) {
        std::vector<std::string> list;
        for (const std::string& value : ReadList("FontPath-", CountOf(paths))) {
            list.push_back(Same(value, "WINDOWS") ? "WINDOWS:" + base + "\\" + value
                                                  : base + "\\" + value);
        }
        settings.paths = std::move(list);
    }
    settings.mode = ModeOf(ReadNumber(ModeSection, "FONT-SUBSTITUTION-MODE", 0));
    settings.fit = ReadNumber(RulesSection, "FONTFIT", 0) != 0;
    settings.suggestionCount = ReadNumber(RulesSection, "nSuggestions", 1);
    SubstitutionRules& rules = settings.rules;
    if (ReadNumber(RulesSection, "ITALICFONT", 0) != 0) {
        rules[ItalicSlot].type = SubstitutionRuleType::Exact;
    }
    if (ReadNumber(RulesSection, "TERMINALFONT", 0) != 0) {
        rules[FixedPitchSlot].type = SubstitutionRuleType::Exact;
    }

    const std::string charset = ReadText(RulesSection, "CHARSET", "Exact");
    if (Same(charset, "Exact")) {
        rules[CharsetSlot].type = SubstitutionRuleType::Exact;
    } else {
        rules[CharsetSlot] = {SubstitutionRuleType::List, 0,
                              ReadList("FontCharSet-", CountOf(charset))};
    }
    const std::string face = ReadText(RulesSection, "FACENAME", "Exact");
    if (Same(face, "Exact")) {
        rules[FamilySlot].type = SubstitutionRuleType::Exact;
    } else if (Same(face, "Partial")) {
        rules[FamilySlot].type = SubstitutionRuleType::Partial;
    } else if (Same(face, "Any")) {
        rules[FamilySlot].type = SubstitutionRuleType::NotCompared;
    } else {
        rules[FamilySlot] = {SubstitutionRuleType::List, 0,
                             ReadList("FontFaceName-", CountOf(face))};
    }
    const std::string size = ReadText(RulesSection, "POINT_SIZE", "Exact");
    const SubstitutionRuleType sizeRule =
        RuleNamed(size,
                  {{"Exact", SubstitutionRuleType::Exact},
                   {"Only Smaller", SubstitutionRuleType::AtMost},
                   {"Only Bigger", SubstitutionRuleType::AtLeast}},
                  SubstitutionRuleType::Near);
    const int margin = ReadNumber(RulesSection, "POINTSIZE_MARGIN", 5);
    rules[PixelSizeSlot] = {sizeRule, margin, {}};
    rules[PointSizeSlot] = {sizeRule, 10 * margin, {}};
    // The weight has no key of its own: it follows the size text, exact by default and
    // unscored otherwise, since "Only Lighter" and "Only Bolder" are no size texts.
    rules[WeightSlot].type = RuleNamed(size,
                                       {{"Exact", SubstitutionRuleType::Exact},
                                        {"Only Lighter", SubstitutionRuleType::AtMost},
                                        {"Only Bolder", SubstitutionRuleType::AtLeast}},
                                       SubstitutionRuleType::Unscored);
    rules[FoundrySlot] = {};
    rules[AverageWidthSlot] = {};
    return settings;
}

bool IsAuxiliaryPathName(const char* name) {
    return _strnicmp(name, "AUXILIARY", 9) == 0;
}

int RegisterAuxiliaryPathType() {
    // Resource types last one generation; so does every client's record.
    state.clients.clear();
    state.current = nullptr;
    state.clientModeType = RegisterResourceType(ForgetClientMode);
    return RegisterFontPathType(IsAuxiliaryPathNameProc, InitAuxiliaryPathElement,
                                FreeAuxiliaryPathElement, ResetAuxiliaryPathElement,
                                OpenAuxiliaryFont, CloseAuxiliaryFont, FontFileListFonts,
                                FontFileStartListFontsWithInfo, FontFileListNextFontWithInfo,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::string QuoteAliasName(const std::string& name) {
    if (name.find_first_of(" \t\"\\") == std::string::npos) return name;
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

void AppendAliasLine(const std::string& path, const std::string& name,
                     const std::string& substitute) {
    const auto readable = [](const std::string& text) {
        for (char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        }
        return !text.empty();
    };
    if (!readable(name) || !readable(substitute)) return;
    FILE* file = std::fopen(path.c_str(), "a+");
    if (!file) return;
    std::fprintf(file, "%s %s\n", QuoteAliasName(name).c_str(), QuoteAliasName(substitute).c_str());
    std::fclose(file);
}

const SubstitutionSettings& CurrentSubstitutionSettings() {
    return state.settings;
}

const std::string& SessionAliasPath() {
    return state.sessionPath;
}

const std::string& PermanentAliasPath() {
    return state.permanentPath;
}

SubstitutionMode CurrentClientSubstitutionMode() {
    return state.current ? state.current->mode : state.settings.mode;
}

void SetCurrentClientSubstitutionMode(SubstitutionMode mode) {
    if (state.current) state.current->mode = mode;
}

void SetGlobalSubstitutionMode(SubstitutionMode mode) {
    state.settings.mode = mode;
    WritePrivateProfileStringA(ModeSection, "FONT-SUBSTITUTION-MODE",
                               std::to_string(static_cast<int>(mode)).c_str(),
                               cfgIniFilePath.c_str());
}

void SetRememberChoice(RememberChoice choice) {
    state.remember = choice;
}
