// The substitution dialog: the user picks the substitute, where to remember it and the
// modes of the client and of the server.
#include <array>
#include <string>

#include "support/dialog_controls.h"
#include "support/language.h"
#include "winfonts/substitution.h"

namespace {

constexpr char HelpFile[] = "vorlane.hlp";
constexpr char HelpKey[] = "RuntimeFontSubst";
constexpr int ChoiceLimit = 1024;  // the substitute's text: up to 1023 characters
constexpr std::array<const char*, 3> ModeNames = {"Automatic", "Interactive", "Disabled"};

SubstituteRequest* DialogChoice(HWND dialog) {
    return reinterpret_cast<SubstituteRequest*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void FillModes(HWND dialog, int control) {
    for (const char* name : ModeNames) {
        SendDlgItemMessageA(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

SubstitutionMode SelectedMode(HWND dialog, int control) {
    const LRESULT index = SendDlgItemMessageA(dialog, control, CB_GETCURSEL, 0, 0);
    return index >= 0 && index <= 2 ? static_cast<SubstitutionMode>(index)
                                    : SubstitutionMode::Interactive;
}

void Close(HWND dialog) {
    WinHelpA(dialog, HelpFile, HELP_QUIT, 0);
    EndDialog(dialog, 0);
}

void Start(HWND dialog, SubstituteRequest& choice) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&choice));
    choice.substitute.reset();
    SetDlgItemTextA(dialog, SubstituteRequestedName, choice.name.c_str());
    if (choice.candidates.Empty()) {
        SendDlgItemMessageA(dialog, SubstituteChoice, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>("fixed"));
    }
    for (const std::string& name : choice.candidates.Names()) {
        SendDlgItemMessageA(dialog, SubstituteChoice, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendDlgItemMessageA(dialog, SubstituteChoice, CB_SETCURSEL, 0, 0);
    CheckRadioButton(dialog, SubstituteRememberNowhere, SubstituteRememberForSession,
                     SubstituteRememberNowhere);
    FillModes(dialog, SubstituteClientMode);
    FillModes(dialog, SubstituteGlobalMode);
    const SubstitutionMode mode = CurrentClientSubstitutionMode();
    const char* current = mode == SubstitutionMode::Automatic     ? "Automatic"
                          : mode == SubstitutionMode::Interactive ? "InterActive"
                                                                  : "Disabled";
    SendDlgItemMessageA(dialog, SubstituteClientMode, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>(current));
    SendDlgItemMessageA(dialog, SubstituteGlobalMode, CB_SETCURSEL, 1, 0);
}

/// OK: the requested name itself is no answer, and the dialog stays.
void Accept(HWND dialog, SubstituteRequest& choice) {
    std::array<char, ChoiceLimit> text{};
    GetDlgItemTextA(dialog, SubstituteChoice, text.data(), static_cast<int>(text.size()));
    const std::string chosen = text.data();
    if (chosen == choice.name) return;
    choice.substitute = chosen;
    SetCurrentClientSubstitutionMode(SelectedMode(dialog, SubstituteClientMode));
    SetGlobalSubstitutionMode(SelectedMode(dialog, SubstituteGlobalMode));
    if (IsDlgButtonChecked(dialog, SubstituteRememberForGood) == BST_CHECKED) {
        AppendAliasLine(PermanentAliasPath(), choice.name, chosen);
        SetRememberChoice(RememberChoice::ForGood);
    } else if (IsDlgButtonChecked(dialog, SubstituteRememberForSession) == BST_CHECKED) {
        AppendAliasLine(SessionAliasPath(), choice.name, chosen);
        SetRememberChoice(RememberChoice::Session);
    }
    Close(dialog);
}

INT_PTR CALLBACK SubstituteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Start(dialog, *reinterpret_cast<SubstituteRequest*>(lParam));
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (SubstituteRequest* choice = DialogChoice(dialog)) Accept(dialog, *choice);
            return TRUE;
        case IDCANCEL:
            if (SubstituteRequest* choice = DialogChoice(dialog)) choice->substitute.reset();
            Close(dialog);
            return TRUE;
        case SubstituteRememberNowhere:
        case SubstituteRememberForGood:
        case SubstituteRememberForSession:
            // A click that arrives as a command alone checks the button too.
            CheckRadioButton(dialog, SubstituteRememberNowhere, SubstituteRememberForSession,
                             LOWORD(wParam));
            return TRUE;
        case SubstituteHelp:
            WinHelpA(dialog, HelpFile, HELP_KEY, reinterpret_cast<ULONG_PTR>(HelpKey));
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        if (SubstituteRequest* choice = DialogChoice(dialog)) choice->substitute.reset();
        Close(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool RunSubstituteDialog(SubstituteRequest& choice) {
    const HWND owner = substituteDialogOwner ? *substituteDialogOwner : nullptr;
    return DialogBoxParamA(languageModule, "RFONTSUBSTITUTE", owner, SubstituteDialogProc,
                           reinterpret_cast<LPARAM>(&choice)) != -1;
}
