// Dialog boxes made from a resource template, modal or modeless, with a virtual message hook.
#pragma once
#include <cstddef>
#include <string>

#include "ui/window.h"

namespace ui {

// Places a new dialog (or property sheet) over the window that owns it, as far as the owner's
// monitor allows: centred on it; over another dialog (the overwrite question over the progress
// window) not lower than that dialog's top, so that its caption stays hidden. Dialogs without a
// visible owner stay where their template put them.
void PlaceOverOwner(HWND dialog);

class Dialog : public Window {
public:
    explicit Dialog(int templateId) : templateId_(templateId) {}
    ~Dialog() override;

    int TemplateId() const { return templateId_; }

    // Runs the dialog modally and returns the code it ended with (IDOK, IDCANCEL, ...), or -1
    // when it could not be created.
    INT_PTR DoModal(HWND parent = nullptr);
    // Creates it modeless (hidden unless the template says WS_VISIBLE); End destroys it.
    bool Create(HWND parent = nullptr);
    bool IsModal() const { return modal_; }
    // The code the dialog last ended with (0 while it is open).
    INT_PTR Result() const { return result_; }

    // Closes the dialog with `result`.
    void End(INT_PTR result);

    // Control helpers.
    bool CheckRadio(int first, int last, int id) { return ::CheckRadioButton(hwnd_, first, last, id) != 0; }
    bool IsChecked(int id) const { return ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
    bool EnableItem(int id, bool on) { return ::EnableWindow(Item(id), on) != 0; }
    bool IsItemEnabled(int id) const { return ::IsWindowEnabled(Item(id)) != 0; }
    bool SetItemText(int id, const std::u16string& text);
    std::u16string ItemText(int id, size_t maxChars = 4096) const;
    // Moves the focus to a control the way the dialog manager does (WM_NEXTDLGCTL).
    void GotoItem(int id) { Send(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE); }

protected:
    // Return true to let the system give the focus to the first control, false when the dialog
    // has set the focus itself.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { End(IDOK); }
    virtual void OnCancel() { End(IDCANCEL); }
    // WM_COMMAND from a control other than IDOK and IDCANCEL. True when handled.
    virtual bool OnCommand(int id, int code, HWND control) { return false; }
    // Every message reaches this hook first: return true with `result` set to handle it.
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) { return false; }

private:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
    int templateId_;
    bool modal_ = false;
    INT_PTR result_ = 0;
};

}  // namespace ui
