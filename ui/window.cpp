#include "ui/window.h"

#include "platform/text.h"

namespace ui {

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool Window::Destroy() {
    if (!hwnd_) return false;
    HWND h = hwnd_;
    // Cleared first because DestroyWindow sends its messages before it returns: a handler that
    // calls Destroy again gets false instead of destroying twice.
    hwnd_ = nullptr;
    return ::DestroyWindow(h) != 0;
}

bool Window::SetText(const std::u16string& text) {
    return ::SetWindowTextW(hwnd_, plat::ToWide(text).c_str()) != 0;
}

std::u16string Window::GetText() const {
    int n = ::GetWindowTextLengthW(hwnd_);
    if (n <= 0) return {};
    // One unit more than the length, for the terminator: "Scan" gives n = 4, a buffer of 5 and got
    // = 4. The reported length can exceed the real one, so the buffer is then cut to what was
    // copied.
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    int got = ::GetWindowTextW(hwnd_, buf.data(), n + 1);
    buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return plat::FromWide(buf);
}

bool CustomWindow::RegisterClass(const wchar_t* className, HICON icon, UINT style) {
    WNDCLASSEXW wc{};
    // A name that is already registered counts as success, and its first icon and style stay in
    // force.
    if (::GetClassInfoExW(Instance(), className, &wc)) return true;
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &CustomWindow::Proc;
    wc.hInstance = Instance();
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = className;
    return ::RegisterClassExW(&wc) != 0;
}

bool CustomWindow::Create(const wchar_t* className, const std::u16string& title, DWORD style, DWORD exStyle,
                          HWND parent, HMENU menu, int x, int y, int width, int height) {
    HWND h = ::CreateWindowExW(exStyle, className, plat::ToWide(title).c_str(), style, x, y, width, height, parent,
                               menu, Instance(), this);
    // The handle is not stored here, since Proc already did so at WM_NCCREATE; hooks that run
    // during creation can therefore use hwnd_.
    return h != nullptr;
}

LRESULT CALLBACK CustomWindow::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<CustomWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<CustomWindow*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
    }
    // A top-level window can get WM_GETMINMAXINFO before WM_NCCREATE, when no object is tied to it
    // yet.
    if (!self) return ::DefWindowProcW(hwnd, msg, w, l);
    LRESULT result = 0;
    bool handled = self->OnMessage(msg, w, l, result);
    if (!handled && msg == WM_COMMAND) handled = self->OnCommand(LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l));
    if (!handled && msg == WM_NOTIFY) handled = self->OnNotify(reinterpret_cast<NMHDR*>(l), result);
    // The last message a window gets, cleaned up even when a hook handled it. After OnFinalDestroy
    // only local values are read, so an override may delete the object.
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        self->OnFinalDestroy();
    }
    return handled ? result : ::DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace ui
