/*
 * Shows settings as check boxes and writes them back on OK, both driven by one table that pairs a
 * control id with a member pointer and an inversion flag.
 */
#include "app/options_dlg.h"

#include "core/settings.h"
#include "resources/resource.h"

namespace {
// Each box, the setting it shows and whether it is ticked when the setting is off.
struct Box { int id; bool CAppSettings::*setting; bool inverted; };
constexpr Box kBoxes[] = {
    {IDC_OPT_NO_AUTOSORT, &CAppSettings::UseAutoSort, true},
    {IDC_OPT_NO_CHANCES, &CAppSettings::ShowRecoveryChanses, true},
    {IDC_OPT_NO_RECYCLE_BIN, &CAppSettings::ScanRecycleBin, true},
    {IDC_OPT_HIDE_EMPTY, &CAppSettings::ShowEmptyFolders, true},
    {IDC_OPT_SAME_DRIVE_WARN, &CAppSettings::SameDriveWarn, false},
};
}  // namespace

COptionsDlg::COptionsDlg() : ui::Dialog(IDD_OPTIONS) {}

bool COptionsDlg::OnInitDialog() {
    const CAppSettings& s = AppSettings();
    // The != inverts where asked: a true setting with inverted set gives true != true, so its box
    // is unticked.
    for (const Box& b : kBoxes)
        ::CheckDlgButton(hwnd_, b.id, (s.*b.setting != b.inverted) ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void COptionsDlg::OnOK() {
    CAppSettings& s = AppSettings();
    // The same test undoes the inversion: unticked gives false != true, storing true.
    for (const Box& b : kBoxes) s.*b.setting = IsChecked(b.id) != b.inverted;
    s.SaveSettings();
    End(IDOK);
}
