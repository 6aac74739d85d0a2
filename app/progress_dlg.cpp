#include "app/progress_dlg.h"

#include <commctrl.h>

#include <string>

#include "resources/resource.h"

CProgressDlg::CProgressDlg(const std::u16string& message, const std::u16string& title, HWND parent)
    : ui::Dialog(IDD_PROGRESS), message_(message), title_(title), parent_(parent) {}

bool CProgressDlg::OnInitDialog() {
    SetText(title_);
    SetItemText(IDC_PROGRESS_TEXT, message_);
    return true;
}

bool CProgressDlg::OnCommand(int id, int code, HWND control) {
    if (id != IDC_PROGRESS_CANCEL) return false;
    cancelRequested_ = true;
    return true;
}

// Esc stands for the Cancel button.
void CProgressDlg::OnCancel() { cancelRequested_ = true; }

// The text is kept even without a window, so that OnInitDialog can show it once Create runs.
void CProgressDlg::SetMessage(const std::u16string& text) {
    message_ = text;
    if (hwnd_) SetItemText(IDC_PROGRESS_TEXT, text);
}

void CProgressDlg::Show() {
    if (hwnd_) Window::Show();
}

void CProgressDlg::SetRange(int32_t low, int32_t high) {
    ::SendMessageW(Item(IDC_PROGRESS_BAR), PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void CProgressDlg::SetPosition(int32_t position) {
    ::SendMessageW(Item(IDC_PROGRESS_BAR), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void CProgressDlg::Step() { ::SendMessageW(Item(IDC_PROGRESS_BAR), PBM_STEPIT, 0, 0); }

void CProgressDlg::RunPendingMessages(Pending how) {
    if (!hwnd_) return;
    // The workers ask at every checkpoint (a restore after every cluster). Taking one message
    // each time starves the window: the bar's repaints come first, the button is never drawn
    // and a click waits behind them. So every pending message of the window is handled, at
    // most once per interval; the first checkpoint always gets them.
    const DWORD now = ::GetTickCount();
    if (how == Pending::One && pumped_ && now - lastPump_ < kPumpIntervalMs) return;
    pumped_ = true;
    lastPump_ = now;
    MSG msg;
    // Only the dialog's own messages (and its controls'): the rest of the program waits. The
    // dialog manager sees them first, so that Esc stands for the Cancel button. A bound on
    // their number keeps a window that repaints itself for ever from holding the work up.
    for (int n = 0; n < 500 && hwnd_ && ::PeekMessageW(&msg, hwnd_, 0, 0, PM_REMOVE); ++n) {
        if (::IsDialogMessageW(hwnd_, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    PaintOwnerBars();
}

void CProgressDlg::PaintOwnerBars() {
    // The folder tree and the bars of the window below repaint too (the tree's rows would stay
    // blank where the progress window or a selection change uncovered them). They only draw
    // what they hold; the lists, whose rows may name records of the scan being replaced, wait.
    HWND root = parent_ ? ::GetAncestor(parent_, GA_ROOT) : nullptr;
    if (!root) return;
    ::EnumChildWindows(root, [](HWND child, LPARAM) -> BOOL {
        wchar_t cls[32] = {};
        ::GetClassNameW(child, cls, 32);
        const std::wstring name = cls;
        if (name == WC_TREEVIEWW || name == STATUSCLASSNAMEW || name == TOOLBARCLASSNAMEW || name == REBARCLASSNAMEW) {
            MSG msg;
            for (int n = 0; n < 8 && ::PeekMessageW(&msg, child, WM_PAINT, WM_PAINT, PM_REMOVE); ++n)
                ::DispatchMessageW(&msg);
        }
        return TRUE;
    }, 0);
}
