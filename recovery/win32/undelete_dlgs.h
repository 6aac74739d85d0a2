// The undelete's two dialogs in the Windows program: the overwrite question (template 173) and
// the error report (template 219). Each shows the caller's text in its one text control.
#pragma once
#include <string>

#include "ui/dialog.h"

// "文件“%s”已经存在。是否覆盖？" with Yes, Yes to all and No. DoModal gives 0 for No (also
// Escape and the close box), 1 for Yes to all, 2 for Yes (the default button, so Enter).
class CYesNoDlg : public ui::Dialog {
public:
    static constexpr int kNo = 0, kYesToAll = 1, kYes = 2;
    CYesNoDlg(const std::u16string& prompt, HWND parent = nullptr);
    int Ask() {
        const INT_PTR r = DoModal(parent_);
        return r == kYes || r == kYesToAll ? static_cast<int>(r) : kNo;
    }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void OnOK() override { End(kYes); }      // Enter: the default button
    void OnCancel() override { End(kNo); }   // Escape and the close box

private:
    std::u16string prompt_;
    HWND parent_;
};

// The UndeleteLog of a batch that met errors, read-only and scrollable; Enter, Escape, "关闭"
// and the close box all close it.
class CLogDlg : public ui::Dialog {
public:
    CLogDlg(const std::u16string& log, HWND parent = nullptr);
    void Show() { DoModal(parent_); }

protected:
    bool OnInitDialog() override;
    void OnCancel() override { End(IDOK); }

private:
    std::u16string log_;
    HWND parent_;
};
