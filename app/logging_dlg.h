// The logging dialog (Shift+L): switches the disk library's log file on, or off.
#pragma once
#include "ui/dialog.h"

class CLoggingDlg : public ui::Dialog {
public:
    CLoggingDlg();

    // Shown in the edit when no log file has been opened in this run.
    static constexpr const char16_t* kDefaultPath = u"c:\\solvane.log";
    static constexpr size_t kMaxPath = 255;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override;
};
