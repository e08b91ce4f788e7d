// The XDMCP host chooser: a modal dialog whose list view shows the display managers that
// answered Willing. Each row keeps the index of its willing host, so the host chosen is the
// one the row shows even when a repeated answer added no row.
// clang-format off
#include <X11/Xwinsock.h>
// clang-format on

// The protocol headers' BYTE is kept out of the Windows ones, as their wrappers do.
#define BYTE wBYTE
#include <commctrl.h>
#undef BYTE

#include <array>
#include <string>

#include "base/ui_text.h"
#include "oslayer/xdmcp.h"
#include "shell/system_menu.h"
#include "shell/window_services.h"
#include "support/dialog_controls.h"

namespace {

constexpr char kHelpKey[] = "Choose Host for XDM Session";
// A cell's text as the dialog reads it back: the longest address text and then some.
constexpr int kCellTextLimit = 256;

enum ChooserColumn : int { HostColumn = 0, AddressColumn = 1, StatusColumn = 2 };

HWND chooserDialog = nullptr;
bool chooserCancelled = false;

HWND HostList() {
    return GetDlgItem(chooserDialog, ChooserHostList);
}

void InsertColumn(HWND list, int column, int width, UiText title) {
    std::string text = LoadUiText(title);
    LVCOLUMNA entry{};
    entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    entry.fmt = LVCFMT_LEFT;
    entry.cx = width;
    entry.pszText = text.data();
    entry.cchTextMax = static_cast<int>(text.size());
    entry.iSubItem = column;
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&entry));
}

/// Three columns over the list's width, borders included: 2/5 for the name, 2/5 of the
/// rest for the address, and the remainder less a little for the status.
void InsertColumns(HWND list) {
    RECT bounds{};
    GetWindowRect(list, &bounds);
    const int width = bounds.right - bounds.left;
    const int hostWidth = 2 * width / 5;
    const int rest = width - hostWidth;
    const int addressWidth = 2 * rest / 5;
    InsertColumn(list, HostColumn, hostWidth, UiText::ChooserHostColumn);
    InsertColumn(list, AddressColumn, addressWidth, UiText::ChooserAddressColumn);
    InsertColumn(list, StatusColumn, rest - addressWidth - 5, UiText::ChooserStatusColumn);
}

int RowCount(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

std::string CellText(HWND list, int row, int column) {
    std::array<char, kCellTextLimit> text{};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text.data();
}

void SetCellText(HWND list, int row, int column, const std::string& text) {
    std::string copy = text;
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = copy.data();
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void SetSelected(HWND list, int row, bool selected) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    item.state = selected ? LVIS_SELECTED : 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

/// The row under the message's cursor, taken at the row's left end so that a click
/// anywhere along a row counts for it; -1 for none.
int RowUnderCursor(HWND list) {
    const DWORD position = GetMessagePos();
    POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    ScreenToClient(list, &point);
    LVHITTESTINFO hit{};
    hit.pt = {5, point.y};
    return static_cast<int>(SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

void SelectOnly(HWND list, int row) {
    for (int other = RowCount(list); other >= 0; --other) SetSelected(list, other, false);
    SetSelected(list, row, true);
    SendMessageA(list, LVM_UPDATE, static_cast<WPARAM>(row), 0);
}

/// The willing host of the highest selected row; -1 when no row is selected.
int SelectedHost(HWND list) {
    for (int row = RowCount(list); row >= 0; --row) {
        if (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) == 0)
            continue;
        LVITEMA item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
            return static_cast<int>(item.lParam);
    }
    return -1;
}

void EndChooser() {
    EndDialog(chooserDialog, 0);
    chooserDialog = nullptr;
}

void Cancel(HWND dialog) {
    chooserCancelled = true;
    QuitHelp(dialog);
    EndChooser();
}

INT_PTR OnNotify(HWND dialog, const NMHDR& header) {
    if (header.idFrom != ChooserHostList) return 0;
    HWND list = header.hwndFrom;
    switch (header.code) {
    case NM_CLICK:
    case NM_RCLICK: {
        const int row = RowUnderCursor(list);
        if (row < 0) {
            EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            return 1;
        }
        SelectOnly(list, row);
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
        return 1;
    }
    case NM_DBLCLK:
    case NM_RDBLCLK: {
        const int row = RowUnderCursor(list);
        if (row < 0) return 0;
        SelectOnly(list, row);
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);  // a double click connects at once
        return 0;
    }
    default:
        return 0;
    }
}

INT_PTR OnCommand(HWND dialog, WORD id) {
    switch (id) {
    case IDOK:
        // No selection restarts the query rather than connecting.
        ChooseXdmcpHost(1, SelectedHost(GetDlgItem(dialog, ChooserHostList)));
        EndChooser();
        return 1;
    case ChooserQueryAgain:
        ChooseXdmcpHost(ChooserQueryAgain, -1);
        QuitHelp(dialog);
        EndChooser();
        return 0;
    case ChooserHelp:
        ShowHelp(dialog, HELP_KEY, reinterpret_cast<ULONG_PTR>(kHelpKey));
        return 1;
    case ChooserCancel:
        Cancel(dialog);
        return 1;
    default:
        return 0;  // IDCANCEL too: Escape leaves the chooser open
    }
}

INT_PTR CALLBACK ChooserDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        chooserDialog = dialog;
        chooserCancelled = false;
        InsertColumns(GetDlgItem(dialog, ChooserHostList));
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        return 1;
    case WM_NOTIFY:
        return OnNotify(dialog, *reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam));
    case WM_CLOSE:
        Cancel(dialog);
        return 0;
    default:
        return 0;
    }
}

/// The row of willing host `index`, unless a row shows the same name at the same address.
void AddChooserHost(LPARAM index) {
    if (!chooserDialog) return;
    const auto& hosts = CurrentXdmcpDisplay().willingHosts;
    if (index < 0 || static_cast<std::size_t>(index) >= hosts.size()) return;
    const XdmcpChooserRow row = ChooserRowOf(hosts[static_cast<std::size_t>(index)]);
    HWND list = HostList();
    const int count = RowCount(list);
    for (int other = 0; other < count; ++other) {
        if (CellText(list, other, HostColumn) == row.name &&
            CellText(list, other, AddressColumn) == row.address) {
            return;
        }
    }
    std::string name = row.name;
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE | LVIF_PARAM;
    item.iItem = count;
    item.pszText = name.data();
    item.stateMask = LVIS_SELECTED;
    item.lParam = index;
    const int inserted =
        static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (inserted < 0) return;
    SetCellText(list, inserted, AddressColumn, row.address);
    SetCellText(list, inserted, StatusColumn, row.status);
}

/// Only while XDMCP collects willing hosts and no chooser is open: the message can come
/// from any process.
bool ChooserWanted() {
    const XdmcpState state = CurrentXdmcpDisplay().state;
    return !chooserDialog &&
           (state == XdmcpState::CollectBroadcast || state == XdmcpState::CollectIndirect);
}

}  // namespace

void InstallXdmcpChooser() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    windowServices.ChooserDialogProc = ChooserDialogProc;
    windowServices.ChooserCancelled = [] { return chooserCancelled; };
    windowServices.ChooserWanted = ChooserWanted;
    windowServices.AddChooserHost = AddChooserHost;
}
