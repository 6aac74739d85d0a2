/*
 * Turns the disk library's log on under a path the user picks, or off. The radio buttons only
 * enable or disable the path box; nothing happens to the log before OnOK.
 */
#include "app/logging_dlg.h"

#include "core/strings.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "resources/resource.h"
#include "ui/prompter.h"

CLoggingDlg::CLoggingDlg() : ui::Dialog(IDD_LOGGING) {}

bool CLoggingDlg::OnInitDialog() {
    ::SendMessageW(Item(IDC_LOG_FILE), EM_SETLIMITTEXT, kMaxPath, 0);
    // The path last used in this run is offered again even if the log has been turned off since.
    SetItemText(IDC_LOG_FILE, LogFileOpenedThisRun() ? LastLogFilePath() : std::u16string(kDefaultPath));
    if (IsLoggingOn()) {
        CheckRadio(IDC_LOG_ENABLE, IDC_LOG_DISABLE, IDC_LOG_ENABLE);
        EnableItem(IDC_LOG_FILE, true);
        GotoItem(IDC_LOG_FILE);
        return false;   // the focus is set
    }
    CheckRadio(IDC_LOG_ENABLE, IDC_LOG_DISABLE, IDC_LOG_DISABLE);
    EnableItem(IDC_LOG_FILE, false);
    return true;
}

bool CLoggingDlg::OnCommand(int id, int code, HWND) {
    // The edit box sends its own notifications through here too; those are left to the base.
    if (code != BN_CLICKED) return false;
    switch (id) {
    case IDC_LOG_ENABLE:
        EnableItem(IDC_LOG_FILE, true);
        GotoItem(IDC_LOG_FILE);
        return true;
    case IDC_LOG_DISABLE:
        EnableItem(IDC_LOG_FILE, false);
        return true;
    default:
        return false;
    }
}

void CLoggingDlg::OnOK() {
    if (IsChecked(IDC_LOG_ENABLE)) {
        std::u16string path = ItemText(IDC_LOG_FILE, kMaxPath);
        OpenLogFile(path.c_str());   // a new, empty log file each time
        // Success is read from the log's state. End is reached only past this check, so OK closes
        // the dialog with logging in the state that was chosen.
        if (!IsLoggingOn()) {
            // Say so, and stay open so that the path can be corrected.
            std::u16string text = FormatText(LoadStringText(IDS_LOG_CREATE_FAILED), path) + u"\r\n" +
                                  plat::ErrorText(plat::LastError());
            ui::CurrentPrompter().Message(Handle(), text, MB_OK | MB_ICONERROR);
            GotoItem(IDC_LOG_FILE);
            return;
        }
    } else if (IsLoggingOn()) {
        OpenLogFile(nullptr);   // "disable" turns an open log off
    }
    End(IDOK);
}
