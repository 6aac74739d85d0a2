#include "ui/dialog.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace ui {

void PlaceOverOwner(HWND dialog) {
    HWND owner = ::GetWindow(dialog, GW_OWNER);
    if (!owner || !::IsWindowVisible(owner) || ::IsIconic(owner)) return;
    RECT o{}, d{};
    if (!::GetWindowRect(owner, &o) || !::GetWindowRect(dialog, &d)) return;
    const int w = d.right - d.left, h = d.bottom - d.top;
    int x = o.left + ((o.right - o.left) - w) / 2;
    int y = o.top + ((o.bottom - o.top) - h) / 2;
    wchar_t cls[16] = {};
    ::GetClassNameW(owner, cls, 16);
    if (std::wstring(cls) == L"#32770" && y > o.top) y = o.top;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) {
        const RECT& work = mi.rcWork;
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - w));
        y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - h));
    }
    ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Dialog::~Dialog() {
    // A modeless dialog still open when its object goes away must not call back into it.
    if (hwnd_ && !modal_) {
        ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        ::DestroyWindow(hwnd_);
    }
}

INT_PTR Dialog::DoModal(HWND parent) {
    // Set before the window exists, because a hook run during WM_INITDIALOG may already call End,
    // which reads modal_.
    modal_ = true;
    result_ = 0;
    return ::DialogBoxParamW(Instance(), MAKEINTRESOURCEW(templateId_), parent, &Dialog::Proc,
                             reinterpret_cast<LPARAM>(this));
}

bool Dialog::Create(HWND parent) {
    modal_ = false;
    result_ = 0;
    HWND h = ::CreateDialogParamW(Instance(), MAKEINTRESOURCEW(templateId_), parent, &Dialog::Proc,
                                  reinterpret_cast<LPARAM>(this));
    return h != nullptr;
}

void Dialog::End(INT_PTR result) {
    result_ = result;
    if (!hwnd_) return;
    // EndDialog ends the message loop inside DialogBoxParamW and makes DoModal return the result.
    // A modeless dialog has no such loop, so its window is destroyed at once.
    if (modal_) {
        ::EndDialog(hwnd_, result);
    } else {
        ::DestroyWindow(hwnd_);
    }
}

bool Dialog::SetItemText(int id, const std::u16string& text) {
    return ::SetDlgItemTextW(hwnd_, id, plat::ToWide(text).c_str()) != 0;
}

std::u16string Dialog::ItemText(int id, size_t maxChars) const {
    HWND item = Item(id);
    if (!item) return {};
    // The temporary Window only borrows the handle; its destructor leaves the control alone.
    std::u16string text = Window(item).GetText();
    if (text.size() > maxChars) text.resize(maxChars);
    return text;
}

INT_PTR CALLBACK Dialog::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(l);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
    }
    if (!self) return FALSE;
    INT_PTR result = 0;
    if (self->OnMessage(msg, w, l, result)) return result;
    switch (msg) {
    case WM_INITDIALOG: {
        RECT before{}, after{};
        ::GetWindowRect(hwnd, &before);
        const BOOL focus = self->OnInitDialog() ? TRUE : FALSE;
        // A dialog that placed itself keeps its place.
        if (self->hwnd_ == hwnd && ::GetWindowRect(hwnd, &after) && after.left == before.left && after.top == before.top)
            PlaceOverOwner(hwnd);
        return focus;
    }
    case WM_COMMAND: {
        int id = LOWORD(w);
        int code = HIWORD(w);
        if (id == IDOK && (code == BN_CLICKED || code == 0)) {
            self->OnOK();
            return TRUE;
        }
        if (id == IDCANCEL && (code == BN_CLICKED || code == 0)) {
            self->OnCancel();
            return TRUE;
        }
        return self->OnCommand(id, code, reinterpret_cast<HWND>(l)) ? TRUE : FALSE;
    }
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace ui
