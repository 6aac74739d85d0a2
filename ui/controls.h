// One small wrapper per common control: each method forwards to the control's messages. The
// owner creates the control (Create...) and keeps the wrapper; notifications reach the owner's
// OnNotify.
#pragma once
#include <string>
#include <vector>

#include "ui/window.h"

#include <commctrl.h>

namespace ui {

// Creates a child control of a system class.
HWND CreateControl(const wchar_t* className, HWND parent, int id, DWORD style, DWORD exStyle = 0,
                   const std::u16string& text = {});

// Owns one native image list and frees it on destruction. Copying is disabled because two owners
// would free the same handle. Until Create succeeds, Count gives 0 and the Add methods give -1.
class ImageList {
public:
    ImageList() = default;
    ~ImageList() { Destroy(); }
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    bool Create(int cx, int cy, UINT flags, int initial, int grow);
    void Destroy();
    // Lent, not handed over: the handle becomes invalid after Destroy, another Create or the end
    // of this object.
    HIMAGELIST Handle() const { return list_; }
    int Count() const { return list_ ? ::ImageList_GetImageCount(list_) : 0; }
    // Appends icon resource `id` at this list's image size; -1 on failure.
    int AddIcon(int id);
    // Appends bitmap resource `id` with `mask` as the transparent colour; -1 on failure.
    int AddMaskedBitmap(int id, COLORREF mask);
    // A copy with the same images (the caller owns it).
    HIMAGELIST Duplicate() const { return list_ ? ::ImageList_Duplicate(list_) : nullptr; }

private:
    HIMAGELIST list_ = nullptr;
};

// A view of a menu handle that it does not own. Copies share the same menu, and letting one go
// leaves the menu in place, which is why CollectIds can wrap submenus in temporaries.
class Menu {
public:
    explicit Menu(HMENU menu = nullptr) : menu_(menu) {}
    HMENU Handle() const { return menu_; }
    // Gives -1 for an invalid handle, so a loop from 0 up to Count does not run.
    int Count() const { return ::GetMenuItemCount(menu_); }
    // Gives -1 for an item that opens a submenu; use SubMenu for those.
    UINT ItemId(int pos) const { return ::GetMenuItemID(menu_, pos); }
    HMENU SubMenu(int pos) const { return ::GetSubMenu(menu_, pos); }
    std::u16string ItemText(int pos) const;
    // The API returns the previous state, or -1 if the id is missing. True therefore means the
    // item was found, not that its state changed.
    bool Enable(UINT id, bool on) { return ::EnableMenuItem(menu_, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)) != -1; }
    bool Check(UINT id, bool on) { return ::CheckMenuItem(menu_, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)) != static_cast<DWORD>(-1); }
    bool IsEnabled(UINT id) const;
    // Every command id of this menu and its submenus, in order.
    void CollectIds(std::vector<UINT>& out) const;

private:
    HMENU menu_;
};

// Rows are addressed by zero-based index, which shifts as items are inserted, deleted or sorted.
// The LPARAM given to InsertItem stays with its row and is the steadier way to tie it to the
// owner's data.
class ListView : public Window {
public:
    bool Create(HWND parent, int id, DWORD style);
    int InsertColumn(int index, const std::u16string& text, int width, int format = LVCFMT_LEFT);
    int ColumnCount() const;
    int InsertItem(int index, const std::u16string& text, int image, LPARAM data);
    bool SetItemText(int item, int column, const std::u16string& text);
    std::u16string ItemText(int item, int column) const;
    LPARAM ItemData(int item) const;
    int Count() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
    int SelectedCount() const { return static_cast<int>(Send(LVM_GETSELECTEDCOUNT)); }
    // The search begins after `start`, and -1 begins at the top. With rows 2 and 5 selected and
    // LVNI_SELECTED, passing back each result gives 2, 5, then -1.
    int NextItem(int start, UINT flags) const { return static_cast<int>(Send(LVM_GETNEXTITEM, start, flags)); }
    bool DeleteAll() { return Send(LVM_DELETEALLITEMS) != 0; }
    // The list view destroys its assigned image lists with itself unless it has
    // LVS_SHAREIMAGELISTS. Use that style when passing a handle an ImageList still owns, or pass a
    // Duplicate.
    void SetImageList(HIMAGELIST list, int which) { Send(LVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list)); }
    // The same bits serve as mask and value, so a nonzero call adds styles and leaves others set.
    // Zero is special: an empty mask means all styles, so it clears them.
    void SetExtendedStyle(DWORD style) { Send(LVM_SETEXTENDEDLISTVIEWSTYLE, style, style); }
    bool Select(int item, bool on);
    bool SelectAll() { return Select(-1, true); }
};

class TreeView : public Window {
public:
    bool Create(HWND parent, int id, DWORD style);
    HTREEITEM Insert(HTREEITEM parent, const std::u16string& text, int image, int selectedImage, LPARAM data,
                     HTREEITEM after = TVI_LAST);
    HTREEITEM Root() const { return Next(nullptr, TVGN_ROOT); }
    HTREEITEM Child(HTREEITEM item) const { return Next(item, TVGN_CHILD); }
    HTREEITEM Sibling(HTREEITEM item) const { return Next(item, TVGN_NEXT); }
    HTREEITEM Parent(HTREEITEM item) const { return Next(item, TVGN_PARENT); }
    HTREEITEM Selection() const { return Next(nullptr, TVGN_CARET); }
    HTREEITEM Next(HTREEITEM item, UINT how) const {
        return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    bool Select(HTREEITEM item) { return Send(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0; }
    bool EnsureVisible(HTREEITEM item) { return Send(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)) != 0; }
    bool Expand(HTREEITEM item, UINT how = TVE_EXPAND) { return Send(TVM_EXPAND, how, reinterpret_cast<LPARAM>(item)) != 0; }
    bool Delete(HTREEITEM item) { return Send(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)) != 0; }
    std::u16string ItemText(HTREEITEM item) const;
    LPARAM ItemData(HTREEITEM item) const;
    // The item's rectangle in client coordinates: its whole row, or only its text (and so not
    // its images); false when the item is not in view.
    bool ItemRect(HTREEITEM item, bool textOnly, RECT& rect) const;
    int Count() const { return static_cast<int>(Send(TVM_GETCOUNT)); }
    void SetImageList(HIMAGELIST list, int which) { Send(TVM_SETIMAGELIST, which, reinterpret_cast<LPARAM>(list)); }
    void SetRedraw(bool on) { Send(WM_SETREDRAW, on ? TRUE : FALSE); }
};

// Has no Create of its own: it wraps an existing header window, such as the one
// ListView::ColumnCount gets from its list view.
class Header : public Window {
public:
    explicit Header(HWND hwnd = nullptr) : Window(hwnd) {}
    int Count() const { return static_cast<int>(Send(HDM_GETITEMCOUNT)); }
    std::u16string ItemText(int index) const;
    int ItemWidth(int index) const;
};

// Buttons have both a position and a command id. CommandAt takes the position, while EnableButton
// and IsButtonEnabled take the id.
class ToolBar : public Window {
public:
    bool Create(HWND parent, int id, DWORD style);
    void SetImageList(HIMAGELIST list) { Send(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list)); }
    bool AddButtons(const std::vector<TBBUTTON>& buttons);
    int ButtonCount() const { return static_cast<int>(Send(TB_BUTTONCOUNT)); }
    // The state is read from the low word of the argument.
    bool EnableButton(int id, bool on) { return Send(TB_ENABLEBUTTON, id, MAKELONG(on ? TRUE : FALSE, 0)) != 0; }
    bool IsButtonEnabled(int id) const { return Send(TB_ISBUTTONENABLED, id) != 0; }
    int CommandAt(int index) const;
    SIZE IdealSize() const;
};

// Hosts other controls in bands. Create the child window first, since AddBand needs its handle,
// then read Height for layout, as added bands can change it.
class ReBar : public Window {
public:
    bool Create(HWND parent, int id, DWORD style);
    bool AddBand(HWND child, int minWidth, int minHeight, UINT style);
    int BandCount() const { return static_cast<int>(Send(RB_GETBANDCOUNT)); }
    int Height() const { return static_cast<int>(Send(RB_GETBARHEIGHT)); }
};

// Parts are numbered from 0 in the order of the edges given to SetParts, so set the parts before
// writing text to them.
class StatusBar : public Window {
public:
    bool Create(HWND parent, int id, DWORD style);
    // Right edges of the parts; -1 for a part that reaches the window's right edge.
    bool SetParts(const std::vector<int>& rightEdges);
    int PartCount() const { return static_cast<int>(Send(SB_GETPARTS)); }
    bool SetPartText(int part, const std::u16string& text);
    std::u16string PartText(int part) const;
};

}  // namespace ui
