/*
 * Turns a plain static control into a clickable link and runs the about box that hosts it. When
 * the dialog opens it writes the version text, sets the link's target and attaches the link to its
 * control. From then on the subclass procedure receives the mouse messages, while colour requests
 * go to the parent dialog and reach the link through OnMessage. A click tries several texts until
 * the shell accepts one, then changes the colour that the next paint request uses.
 */
#include "app/about_dlg.h"

#include "core/strings.h"
#include "core/version.h"
#include "platform/text.h"
#include "resources/resource.h"

#include <commctrl.h>
#include <shellapi.h>

const char16_t* const kUpdatePage = u"https://solvane.tarnwell.example/update";

namespace {
// A shell "open" that reports success (ShellExecute's result above 32).
bool ShellOpen(const std::u16string& what) {
    if (what.empty()) return false;
    std::wstring w = plat::ToWide(what);
    auto r = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32;
}
}  // namespace

CStaticLink::~CStaticLink() {
    // WM_NCDESTROY clears hwnd_, so this runs only when the link dies before its control. The
    // procedure and the id 1 must match those given to SetWindowSubclass.
    if (hwnd_) ::RemoveWindowSubclass(hwnd_, &CStaticLink::Proc, 1);
    if (fontCreated_ && font_) ::DeleteObject(font_);
}

bool CStaticLink::Attach(HWND control) {
    if (!control) return false;
    hwnd_ = control;
    // Hit testing answers "client" everywhere (SS_NOTIFY), so the static gets the clicks.
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, ::GetWindowLongPtrW(hwnd_, GWL_STYLE) | SS_NOTIFY);
    // The control keeps a raw pointer to this object, so the link must stay at the same address
    // while it is attached.
    if (!::SetWindowSubclass(hwnd_, &CStaticLink::Proc, 1, reinterpret_cast<DWORD_PTR>(this))) return false;
    MakeUnderlinedFont();
    return true;
}

void CStaticLink::MakeUnderlinedFont() {
    // The flag is set even if the font could not be made, so there is one attempt and font_ may
    // stay null; users of font_ test it.
    if (fontCreated_) return;
    LOGFONTW lf{};
    // A null answer means the control uses the system font; the default GUI font is then the one
    // copied.
    auto current = reinterpret_cast<HFONT>(::SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    ::GetObjectW(current ? current : ::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    lf.lfUnderline = TRUE;
    font_ = ::CreateFontIndirectW(&lf);
    fontCreated_ = true;
    // The control draws with its own font: give it the underlined one as well.
    if (font_) ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

HBRUSH CStaticLink::OnCtlColor(HDC dc) {
    // The type is a number in the low bits of the style, not a set of flags, so it is compared for
    // equality. Statics of other types, such as icons and bitmaps, get no brush.
    LONG_PTR type = ::GetWindowLongPtrW(hwnd_, GWL_STYLE) & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
        type != SS_SIMPLE)
        return nullptr;
    MakeUnderlinedFont();
    if (font_) ::SelectObject(dc, font_);
    ::SetTextColor(dc, colour);
    ::SetBkMode(dc, TRANSPARENT);
    // A stock brush needs no deletion. With the transparent text mode it leaves the dialog's own
    // background showing.
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
}

bool CStaticLink::Open() {
    wchar_t text[512] = {};
    ::GetWindowTextW(hwnd_, text, 512);
    // The chain stops at the first text that opens; an empty one counts as a failure without
    // calling the shell.
    bool ok = ShellOpen(target) || ShellOpen(plat::FromWide(text)) ||
              ShellOpen(LoadStringText(static_cast<uint32_t>(::GetDlgCtrlID(hwnd_))));
    if (!ok) {
        ::MessageBeep(0);
        return false;
    }
    colour = kVisited;
    ::InvalidateRect(hwnd_, nullptr, TRUE);
    return true;
}

LRESULT CALLBACK CStaticLink::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self) {
    auto* link = reinterpret_cast<CStaticLink*>(self);
    switch (msg) {
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETCURSOR: {
        static HCURSOR hand = CopyCursor(::LoadCursorW(nullptr, IDC_HAND));   // a macro in winuser.h
        ::SetCursor(hand);
        return TRUE;
    }
    case WM_LBUTTONUP:
        link->Open();
        return 0;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(hwnd, &CStaticLink::Proc, 1);
        // The window is about to vanish: without this the destructor would use a dead handle. The
        // message still goes on to the default procedure.
        link->hwnd_ = nullptr;
        break;
    default:
        break;
    }
    return ::DefSubclassProc(hwnd, msg, w, l);
}

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX) {}

bool CAboutDlg::OnInitDialog() {
    SetItemText(IDC_ABOUT_TEXT, u"Solvane " + plat::Utf8ToUtf16(SOLVANE_VERSION) + u" 版");
    link_.target = std::u16string(kUpdatePage) + u"?ver=3.0";
    link_.Attach(Item(IDC_ABOUT_LINK));
    return true;
}

bool CAboutDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) {
    // The second handle test keeps a link that was never attached (null) from matching a null
    // window in the message.
    if (msg == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(l) == link_.Handle() && link_.Handle()) {
        HBRUSH brush = link_.OnCtlColor(reinterpret_cast<HDC>(w));
        if (!brush) return false;
        result = reinterpret_cast<INT_PTR>(brush);
        return true;
    }
    return false;
}
