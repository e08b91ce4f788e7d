#pragma once
// Font substitution: the AUXILIARY font path element answers a font that no element has with
// the name of another, chosen by scoring the fixed-size fonts of the searched elements under
// rules from the settings file, or by the user in a dialog. Chosen pairs may be remembered in
// the element directory's "fonts.ali" for good or in "SESSION.ALI" for the server process.

#include <optional>
#include <string>
#include <vector>

#include "core/fonts/xfont.h"
#include "winfonts/substitute_scoring.h"

#include <X11/Xwindows.h>

/// The substitution mode of the server and of each client.
enum class SubstitutionMode : int { Automatic = 0, Interactive = 1, Disabled = 2 };

/// Where the dialog remembered its pair.
enum class RememberChoice : int { Nowhere = 0, Session = 1, ForGood = 2 };

/// What the settings say, read at every initialisation of the element.
struct SubstitutionSettings {
    SubstitutionRules rules;
    SubstitutionMode mode = SubstitutionMode::Automatic;
    bool fit = false;
    int suggestionCount = 1;
    /// The searched elements' names; every bitmap source when there is no list.
    std::optional<std::vector<std::string>> paths;
};

/// One choice in the making: the requested (lower-cased) name, the candidates and the
/// substitute.
struct SubstituteRequest {
    std::string name;
    SubstituteCandidateList candidates{1, false};
    std::optional<std::string> substitute;
};

/// Reads the settings of the substitution from the settings file; `base` is the font base.
SubstitutionSettings ReadSubstitutionRules(const std::string& base);

/// Registers the element's path type at every generation; its index.
int RegisterAuxiliaryPathType();
bool IsAuxiliaryPathName(const char* name);

/// Fills the choice's candidates from the bitmap sources other than `element`; in the
/// automatic mode also its substitute, which the session alias file then remembers.
int ChooseSubstitute(FontPathElementPtr element, SubstituteRequest& choice, bool interactive);

/// Appends "name substitute" to the alias file; a pair that the alias reader could not
/// read back as written (line breaks or other control characters) is not written.
void AppendAliasLine(const std::string& path, const std::string& name,
                     const std::string& substitute);
/// The name as an alias file holds it: quoted, with quotes and backslashes escaped, when it
/// has a blank, a quote or a backslash.
std::string QuoteAliasName(const std::string& name);

/// The dialog's side, through which the user chooses; tests replace it.
struct SubstitutionPlatform {
    /// Runs the dialog for the choice; false when it could not be shown.
    bool (*runDialog)(SubstituteRequest& choice);
};
extern SubstitutionPlatform substitutionPlatform;

/// The window that owns the dialog; set by the shell.
extern const HWND* substituteDialogOwner;

/// The state the dialog reads and sets.
const SubstitutionSettings& CurrentSubstitutionSettings();
const std::string& SessionAliasPath();
const std::string& PermanentAliasPath();
SubstitutionMode CurrentClientSubstitutionMode();
void SetCurrentClientSubstitutionMode(SubstitutionMode mode);
void SetGlobalSubstitutionMode(SubstitutionMode mode);
void SetRememberChoice(RememberChoice choice);

/// The dialog itself (template "RFONTSUBSTITUTE").
bool RunSubstituteDialog(SubstituteRequest& choice);
