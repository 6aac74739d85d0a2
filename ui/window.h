// The least window framework the program needs: a thin owner of an HWND whose methods forward
// to the API, and a subclass hook for windows that handle their own messages.
#pragma once
#include <string>

#include "platform/win32/win.h"

namespace ui {

// The module the program's resources live in.
HINSTANCE Instance();

// A child window's rectangle in its parent's client coordinates.
RECT ChildRect(HWND parent, HWND child);

class Window {
public:
    Window() = default;
    explicit Window(HWND hwnd) : hwnd_(hwnd) {}
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return hwnd_; }
    operator HWND() const { return hwnd_; }
    void Attach(HWND hwnd) { hwnd_ = hwnd; }
    HWND Detach() { HWND h = hwnd_; hwnd_ = nullptr; return h; }

    bool Show(int how = SW_SHOW) { return ::ShowWindow(hwnd_, how) != 0; }
    bool Update() { return ::UpdateWindow(hwnd_) != 0; }
    bool Enable(bool on = true) { return ::EnableWindow(hwnd_, on) != 0; }
    bool IsEnabled() const { return ::IsWindowEnabled(hwnd_) != 0; }
    bool IsVisible() const { return ::IsWindowVisible(hwnd_) != 0; }
    // Shown itself (WS_VISIBLE), whether or not its parents are.
    bool IsShown() const { return (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0; }
    HWND SetFocus() { return ::SetFocus(hwnd_); }
    bool Destroy();
    bool SetText(const std::u16string& text);
    std::u16string GetText() const;
    LRESULT Send(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(hwnd_, msg, w, l); }
    bool Post(UINT msg, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(hwnd_, msg, w, l) != 0; }
    HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }

protected:
    HWND hwnd_ = nullptr;
};

// A window of a class the program registers, whose messages reach OnMessage.
class CustomWindow : public Window {
public:
    // Registers `className` once (the class's procedure dispatches to the C++ object).
    static bool RegisterClass(const wchar_t* className, HICON icon = nullptr, UINT style = CS_HREDRAW | CS_VREDRAW);
    bool Create(const wchar_t* className, const std::u16string& title, DWORD style, DWORD exStyle = 0,
                HWND parent = nullptr, HMENU menu = nullptr, int x = CW_USEDEFAULT, int y = CW_USEDEFAULT,
                int width = CW_USEDEFAULT, int height = CW_USEDEFAULT);

protected:
    // The message hook: return true with `result` set to handle a message, false to let the
    // default procedure have it. Messages it leaves reach the two hooks below, then the default.
    virtual bool OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) { return false; }
    // WM_COMMAND (menus, accelerators, controls). True when handled.
    virtual bool OnCommand(int id, int code, HWND control) { return false; }
    // WM_NOTIFY from a child control. True with `result` set when handled.
    virtual bool OnNotify(NMHDR* header, LRESULT& result) { return false; }
    virtual void OnFinalDestroy() {}

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
};

}  // namespace ui
