/*
 * Creates dialogs straight from the resource templates in the test program itself and looks their
 * controls up by id. A procedure that handles nothing stands in for the program's own, so the
 * tests see the state that the templates give. One test walks a table of templates and ids, the
 * other looks closer at the host list and the OK button.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/dialog_controls.h"

#include <X11/Xmd.h>  // BYTE, which Xwindows.h leaves to the X types
#include <X11/Xwindows.h>
#include <commctrl.h>

namespace {

// FALSE leaves every message to the dialog manager's default handling, so no code here fills,
// enables or hides a control.
INT_PTR CALLBACK QuietDialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

struct Template {
    const char* name;
    std::vector<int> controls;
};

TEST(DialogTemplatesTest, EachTemplateHasTheControlsItsProcedureUses) {
    // The list view class must be registered before the loop: a template that names an unknown
    // window class normally makes the creation of the whole dialog fail.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&controls));
    const std::array<Template, 3> templates = {{
        {"ABOUTX", {AboutReleaseText, AboutDepthText, AboutVisualText, AboutRootSizeText, IDOK}},
        {"XDMSELECT", {ChooserHostList, IDOK, ChooserQueryAgain, ChooserHelp, ChooserCancel}},
        {"RFONTSUBSTITUTE",
         {SubstituteRequestedName, SubstituteChoice, SubstituteRememberNowhere,
          SubstituteRememberForGood, SubstituteRememberForSession, SubstituteClientMode,
          SubstituteGlobalMode, SubstituteHelp, IDOK, IDCANCEL}},
    }};
    for (const Template& dialogTemplate : templates) {
        HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), dialogTemplate.name, nullptr,
                                         QuietDialog, 0);
        ASSERT_NE(dialog, nullptr) << dialogTemplate.name;
        for (int id : dialogTemplate.controls) {
            EXPECT_NE(GetDlgItem(dialog, id), nullptr) << dialogTemplate.name << " " << id;
        }
        DestroyWindow(dialog);
    }
}

TEST(DialogTemplatesTest, ChooserListIsAReportViewAndConnectStartsDisabled) {
    HWND dialog =
        CreateDialogParamA(GetModuleHandleA(nullptr), "XDMSELECT", nullptr, QuietDialog, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, ChooserHostList);
    std::array<char, 64> className{};
    GetClassNameA(list, className.data(), static_cast<int>(className.size()));
    EXPECT_EQ(std::string(className.data()), WC_LISTVIEWA);
    // The view type is a two-bit field within the window style, so it is masked out before the
    // comparison.
    EXPECT_EQ(GetWindowLongA(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    DestroyWindow(dialog);
}

}  // namespace
