#include "recovery/win32/undelete_dlgs.h"

#include "resources/resource.h"

CYesNoDlg::CYesNoDlg(const std::u16string& prompt, HWND parent)
    : ui::Dialog(IDD_YESNO), prompt_(prompt), parent_(parent) {}

bool CYesNoDlg::OnInitDialog() {
    SetItemText(IDC_YESNO_TEXT, prompt_);
    return true;
}

bool CYesNoDlg::OnCommand(int id, int code, HWND) {
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDYES: End(kYes); return true;
    case IDC_YES_TO_ALL: End(kYesToAll); return true;
    case IDNO: End(kNo); return true;
    default: return false;
    }
}

CLogDlg::CLogDlg(const std::u16string& log, HWND parent)
    : ui::Dialog(IDD_UNDELETE_LOG), log_(log), parent_(parent) {}

bool CLogDlg::OnInitDialog() {
    // The edit control breaks lines at CR LF only, as the log writes them.
    std::u16string text;
    for (size_t i = 0; i < log_.size(); ++i) {
        if (log_[i] == u'\n' && (i == 0 || log_[i - 1] != u'\r')) text += u'\r';
        text += log_[i];
    }
    SetItemText(IDC_UNDELETE_LOG_TEXT, text);
    // The focus starts on "关闭": given to the log first, the edit control would come up with
    // the whole text selected.
    GotoItem(IDOK);
    return false;
}
