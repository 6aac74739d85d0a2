#include "ui/property_page.h"

#include "platform/text.h"
#include "ui/dialog.h"

namespace ui {

INT_PTR CALLBACK PropertyPage::Proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<PropertyPage*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (msg == WM_INITDIALOG) {
        // Here l points to the page's PROPSHEETPAGEW, not to the object as in a plain dialog.
        self = reinterpret_cast<PropertyPage*>(reinterpret_cast<PROPSHEETPAGEW*>(l)->lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        if (self) self->hwnd_ = hwnd;
    }
    if (!self) return FALSE;
    INT_PTR result = 0;
    if (self->OnMessage(msg, w, l, result)) return result;
    // The return value of a dialog procedure only says that the message was handled; the sheet
    // reads the actual answer from DWLP_MSGRESULT.
    auto reply = [hwnd](LONG_PTR value) {
        ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, value);
        return TRUE;
    };
    switch (msg) {
    case WM_INITDIALOG:
        return self->OnInitDialog() ? TRUE : FALSE;
    case WM_COMMAND:
        return self->OnCommand(LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l)) ? TRUE : FALSE;
    case WM_NOTIFY:
        switch (reinterpret_cast<NMHDR*>(l)->code) {
        case PSN_SETACTIVE: return reply(self->OnSetActive() ? 0 : -1);
        // The sense is inverted: TRUE tells the sheet to stay on the page, so a false from
        // OnKillActive becomes TRUE. PSN_WIZFINISH below works the same way.
        case PSN_KILLACTIVE: return reply(self->OnKillActive() ? FALSE : TRUE);
        case PSN_APPLY: self->OnApply(); return reply(PSNRET_NOERROR);
        case PSN_WIZNEXT: {
            INT_PTR next = self->OnWizardNext();
            // A positive value names the page to jump to: 120 is returned as
            // MAKEINTRESOURCEW(120). 0 and -1 pass through unchanged.
            return reply(next > 0 ? reinterpret_cast<LONG_PTR>(MAKEINTRESOURCEW(next)) : next);
        }
        case PSN_WIZBACK: {
            INT_PTR back = self->OnWizardBack();
            return reply(back > 0 ? reinterpret_cast<LONG_PTR>(MAKEINTRESOURCEW(back)) : back);
        }
        case PSN_WIZFINISH: return reply(self->OnWizardFinish() ? FALSE : TRUE);
        default: return FALSE;
        }
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

namespace {
// The sheet whose DoModal is creating its window (the callback carries no data of its own).
thread_local PropertySheet* g_opening = nullptr;
}  // namespace

int CALLBACK PropertySheet::Callback(HWND hwnd, UINT msg, LPARAM) {
    if (msg == PSCB_INITIALIZED && g_opening) {
        PropertySheet* sheet = g_opening;
        g_opening = nullptr;
        sheet->hwnd_ = hwnd;
        PlaceOverOwner(hwnd);
        sheet->OnInitialized();
    }
    return 0;
}

bool PropertySheet::DoModal(HWND parent, const std::u16string& title, bool wizard) {
    std::vector<HPROPSHEETPAGE> handles;
    for (PropertyPage* page : pages_) {
        PROPSHEETPAGEW psp{};
        psp.dwSize = sizeof psp;
        psp.hInstance = Instance();
        psp.pszTemplate = MAKEINTRESOURCEW(page->TemplateId());
        psp.pfnDlgProc = &PropertyPage::Proc;
        psp.lParam = reinterpret_cast<LPARAM>(page);
        // A page whose handle cannot be made is left out and the sheet opens with the others;
        // DoModal gives up only when no handle is left.
        if (HPROPSHEETPAGE h = ::CreatePropertySheetPageW(&psp)) handles.push_back(h);
    }
    if (handles.empty()) return false;
    std::wstring caption = plat::ToWide(title);
    PROPSHEETHEADERW psh{};
    psh.dwSize = sizeof psh;
    psh.dwFlags = PSH_NOAPPLYNOW | PSH_USECALLBACK | (wizard ? PSH_WIZARD : 0);
    psh.pfnCallback = &PropertySheet::Callback;
    psh.hwndParent = parent;
    psh.hInstance = Instance();
    psh.pszCaption = caption.c_str();
    psh.nPages = static_cast<UINT>(handles.size());
    psh.phpage = handles.data();
    // Saved and put back so that a sheet opened while another is still starting does not lose the
    // outer one's pointer. This also removes `this` if PropertySheetW fails before the callback
    // comes.
    PropertySheet* outer = g_opening;
    g_opening = this;
    INT_PTR result = ::PropertySheetW(&psh);
    g_opening = outer;
    hwnd_ = nullptr;
    // A cancel gives 0 and an error -1, so both come back as false.
    return result > 0;
}

}  // namespace ui
