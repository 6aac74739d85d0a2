// The about box (100) and its hyperlink static, CStaticLink.
#pragma once
#include <string>

#include "ui/dialog.h"

// A static control that looks and acts like a link: underlined, blue (purple once visited),
// a hand cursor, and a click that opens its target with the shell.
class CStaticLink {
public:
    static constexpr COLORREF kUnvisited = RGB(0, 0, 255);
    static constexpr COLORREF kVisited = RGB(128, 0, 128);

    CStaticLink() = default;
    ~CStaticLink();
    CStaticLink(const CStaticLink&) = delete;
    CStaticLink& operator=(const CStaticLink&) = delete;

    std::u16string target;
    COLORREF colour = kUnvisited;

    // Takes over the static `control` of a dialog.
    bool Attach(HWND control);
    HWND Handle() const { return hwnd_; }
    // The dialog's WM_CTLCOLORSTATIC for this control: the brush to paint with.
    HBRUSH OnCtlColor(HDC dc);
    // Opens the target (then the window text, then the string of the control's id); beeps when
    // nothing opens. True when something opened.
    bool Open();

private:
    void MakeUnderlinedFont();   // the underlined copy of the control's font, once
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR self);
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    bool fontCreated_ = false;
};

// The maker's update page behind the link; "?ver=3.0" is appended to it.
extern const char16_t* const kUpdatePage;

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();
    CStaticLink& Link() { return link_; }

protected:
    bool OnInitDialog() override;
    bool OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    CStaticLink link_;
};
