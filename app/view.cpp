#include "app/view.h"

#include "app/app_images.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "ui/dpi.h"

namespace {
constexpr const wchar_t* kViewClass = L"SolvaneView";
}

std::u16string LowerText(std::u16string text) {
    for (char16_t& c : text) c = plat::AsciiLower(c);
    return text;
}

// CView

bool CView::CreatePane(HWND parent, int id) {
    if (!RegisterClass(kViewClass, nullptr, 0)) return false;
    if (!Create(kViewClass, u"", WS_CHILD | WS_CLIPCHILDREN, 0, parent,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), 0, 0, 0, 0))
        return false;
    return CreateControl();
}

bool CView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_SIZE:
        if (HWND c = Control()) ::MoveWindow(c, 0, 0, LOWORD(l), HIWORD(l), TRUE);
        result = 0;
        return true;
    case WM_SETFOCUS:
        if (HWND c = Control()) ::SetFocus(c);
        result = 0;
        return true;
    case WM_COMMAND:
        // Context-menu commands go to the frame, which owns the command table.
        result = ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), msg, w, l);
        return true;
    default:
        return false;
    }
}

// CListPaneView

bool CListPaneView::CreateList(std::initializer_list<ColumnSpec> columns, DWORD extraStyle) {
    if (!list_.Create(hwnd_, 1, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
                                    extraStyle))
        return false;
    // A name cut off by its column shows whole in a tip while the mouse is on it.
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    list_.SetImageList(AppImages().smallImages.Handle(), LVSIL_SMALL);
    int dpi = ui::DpiOf(hwnd_);
    int i = 0;
    for (const ColumnSpec& c : columns) list_.InsertColumn(i++, c.title, ui::Scale(c.width, dpi), c.format);
    return true;
}

bool CListPaneView::OnActivation(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle()) return false;
    if (header->code == NM_RETURN) {
        // Enter opens the focused row here: some list controls follow NM_RETURN with
        // LVN_ITEMACTIVATE, others only when NM_RETURN is answered non-zero, and then without
        // the item. Answering 0 leaves them nothing more to send.
        const int row = static_cast<int>(list_.Send(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
        if (row >= 0) ActivateRow(row);
        result = 0;
        return true;
    }
    if (header->code == LVN_ITEMACTIVATE) {
        // An activation by the Enter key was NM_RETURN's.
        if (::GetKeyState(VK_RETURN) >= 0) ActivateRow(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        result = 0;
        return true;
    }
    return false;
}

// CDriveListView

void CDriveListView::RefillDriveList() {
    list_.DeleteAll();
    FillDriveList();
}

void CDriveListView::ActivateRow(int row) {
    ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), row);
}

void ShowContextPopup(HWND from, int index, POINT screen) {
    HMENU menu = ::LoadMenuW(ui::Instance(), MAKEINTRESOURCEW(IDR_CONTEXT));
    if (!menu) return;
    if (HMENU popup = ::GetSubMenu(menu, index))
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, ::GetAncestor(from, GA_ROOT),
                         nullptr);
    ::DestroyMenu(menu);
}
