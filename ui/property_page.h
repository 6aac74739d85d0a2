// Property pages and sheets (the search sheet; the scan wizard runs a sheet in wizard mode).
// A page is made from a dialog template and gets the dialog hooks; the sheet runs modally.
#pragma once
#include <string>
#include <vector>

#include "ui/window.h"

#include <commctrl.h>

namespace ui {

class PropertyPage : public Window {
public:
    explicit PropertyPage(int templateId) : templateId_(templateId) {}
    int TemplateId() const { return templateId_; }
    // The sheet this page is on (valid while the page's window exists).
    HWND Sheet() const { return ::GetParent(hwnd_); }

protected:
    friend class PropertySheet;
    virtual bool OnInitDialog() { return true; }
    // PSN_SETACTIVE: false keeps the page from being shown.
    virtual bool OnSetActive() { return true; }
    // PSN_KILLACTIVE: false keeps the user on this page (a field is wrong).
    virtual bool OnKillActive() { return true; }
    // PSN_APPLY (OK or Finish): read the controls.
    virtual void OnApply() {}
    // Wizard buttons: return 0 for the next page in order, -1 to stay, or a template id.
    virtual INT_PTR OnWizardNext() { return 0; }
    virtual INT_PTR OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    virtual bool OnCommand(int id, int code, HWND control) { return false; }
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) { return false; }

private:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    int templateId_;
};

class PropertySheet {
public:
    virtual ~PropertySheet() = default;
    void AddPage(PropertyPage* page) { pages_.push_back(page); }
    // Runs the sheet modally; true when it ended with OK or Finish.
    bool DoModal(HWND parent, const std::u16string& title, bool wizard = false);
    // The sheet's window while DoModal runs (null otherwise).
    HWND Handle() const { return hwnd_; }

protected:
    // The sheet's window is made and its pages' tabs are in (its buttons can be changed here).
    virtual void OnInitialized() {}

private:
    static int CALLBACK Callback(HWND hwnd, UINT msg, LPARAM l);
    std::vector<PropertyPage*> pages_;
    HWND hwnd_ = nullptr;
};

}  // namespace ui
