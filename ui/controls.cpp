#include "ui/controls.h"

#include <cstring>

#include "platform/text.h"

namespace ui {

HWND CreateControl(const wchar_t* className, HWND parent, int id, DWORD style, DWORD exStyle,
                   const std::u16string& text) {
    // Position and size are all zero, so the owner lays the control out afterwards. The menu
    // argument carries the control id only for a window with WS_CHILD; that style is not added
    // here, so a direct caller must pass it.
    return ::CreateWindowExW(exStyle, className, plat::ToWide(text).c_str(), style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
}

// ImageList

bool ImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    // Freeing the current list first lets Create be called again without leaking it; indexes from
    // the old list no longer apply.
    Destroy();
    list_ = ::ImageList_Create(cx, cy, flags, initial, grow);
    return list_ != nullptr;
}

void ImageList::Destroy() {
    if (list_) ::ImageList_Destroy(list_);
    // Clearing the handle makes a second Destroy, such as the one in the destructor, do nothing.
    list_ = nullptr;
}

int ImageList::AddIcon(int id) {
    if (!list_) return -1;
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(list_, &cx, &cy);
    // Loading at the list's own image size picks the best matching image in the resource and
    // scales it if needed.
    auto icon = static_cast<HICON>(::LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
    if (!icon) return -1;
    // Index -1 means append. The list stores its own copy of the image, so the icon is destroyed
    // whether or not this succeeds.
    int index = ::ImageList_ReplaceIcon(list_, -1, icon);
    ::DestroyIcon(icon);
    return index;
}

int ImageList::AddMaskedBitmap(int id, COLORREF mask) {
    if (!list_) return -1;
    auto bitmap = static_cast<HBITMAP>(::LoadImageW(Instance(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap) return -1;
    // The bitmap may be a strip: its width divided by the image width gives the number of images
    // added. With 16-pixel images, a 64-pixel strip adds four, and the index returned is that of
    // the first.
    int index = ::ImageList_AddMasked(list_, bitmap, mask);
    ::DeleteObject(bitmap);
    return index;
}

// Menu

std::u16string Menu::ItemText(int pos) const {
    wchar_t buf[256] = {};
    // The 256 includes the terminator, so longer text is cut to 255 characters. A failed call
    // gives 0 and so an empty string.
    int n = ::GetMenuStringW(menu_, static_cast<UINT>(pos), buf, 256, MF_BYPOSITION);
    return plat::FromWide(std::wstring(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

// An id that is not in the menu counts as disabled. Lookup by command also searches the submenus.
bool Menu::IsEnabled(UINT id) const {
    UINT state = ::GetMenuState(menu_, id, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && !(state & (MF_GRAYED | MF_DISABLED));
}

// Walks depth first and appends to `out` without clearing it, so duplicates stay. For items 101, a
// separator, a submenu holding 110 and 111, then 102, it adds 101, 110, 111, 102.
void Menu::CollectIds(std::vector<UINT>& out) const {
    for (int i = 0; i < Count(); ++i) {
        if (HMENU sub = SubMenu(i)) {
            Menu(sub).CollectIds(out);
        } else {
            UINT id = ItemId(i);
            // Separators normally report id 0, and -1 means there is no command id; neither can be
            // sent as a command.
            if (id != 0 && id != static_cast<UINT>(-1)) out.push_back(id);
        }
    }
}

// ListView

bool ListView::Create(HWND parent, int id, DWORD style) {
    hwnd_ = CreateControl(WC_LISTVIEWW, parent, id, style | WS_CHILD, WS_EX_CLIENTEDGE);
    return hwnd_ != nullptr;
}

int ListView::InsertColumn(int index, const std::u16string& text, int width, int format) {
    // A named copy is needed because pszText takes a writable pointer that must stay valid until
    // the message returns.
    std::wstring w = plat::ToWide(text);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = format;
    col.cx = width;
    col.pszText = w.data();
    col.iSubItem = index;
    return static_cast<int>(Send(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&col)));
}

int ListView::ColumnCount() const {
    HWND header = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
    // A list view without a header window counts as zero columns.
    return header ? Header(header).Count() : 0;
}

// Returns the new item's index, or -1. A list with a sorting style may place the item elsewhere
// than `index`, so use the result for later SetItemText calls.
int ListView::InsertItem(int index, const std::u16string& text, int image, LPARAM data) {
    std::wstring w = plat::ToWide(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = index;
    item.pszText = w.data();
    item.iImage = image;
    item.lParam = data;
    return static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListView::SetItemText(int item, int column, const std::u16string& text) {
    std::wstring w = plat::ToWide(text);
    LVITEMW it{};
    // Column 0 is the item's own label; higher numbers are its subitems. The row travels in the
    // message's wParam.
    it.iSubItem = column;
    it.pszText = w.data();
    return Send(LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it)) != 0;
}

std::u16string ListView::ItemText(int item, int column) const {
    wchar_t buf[512] = {};
    LVITEMW it{};
    it.iSubItem = column;
    it.pszText = buf;
    it.cchTextMax = 512;
    // The message returns the number of characters copied, at most 511 here because the terminator
    // takes one place.
    auto n = static_cast<size_t>(Send(LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it)));
    return plat::FromWide(std::wstring(buf, n));
}

LPARAM ListView::ItemData(int item) const {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    // A stored value of 0 and a failed lookup look the same to the caller.
    return Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : 0;
}

bool ListView::Select(int item, bool on) {
    LVITEMW it{};
    // The mask limits the change to the selection bit, leaving focus and other states alone. Item
    // -1 applies it to all items, which SelectAll relies on.
    it.stateMask = LVIS_SELECTED;
    it.state = on ? LVIS_SELECTED : 0;
    return Send(LVM_SETITEMSTATE, item, reinterpret_cast<LPARAM>(&it)) != 0;
}

// TreeView

bool TreeView::Create(HWND parent, int id, DWORD style) {
    hwnd_ = CreateControl(WC_TREEVIEWW, parent, id, style | WS_CHILD, WS_EX_CLIENTEDGE);
    return hwnd_ != nullptr;
}

HTREEITEM TreeView::Insert(HTREEITEM parent, const std::u16string& text, int image, int selectedImage, LPARAM data,
                           HTREEITEM after) {
    std::wstring w = plat::ToWide(text);
    TVINSERTSTRUCTW ins{};
    // A null parent makes a top-level item.
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    ins.item.pszText = w.data();
    ins.item.iImage = image;
    ins.item.iSelectedImage = selectedImage;
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

std::u16string TreeView::ItemText(HTREEITEM item) const {
    wchar_t buf[512] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = 512;
    // The message reports success, not a length, so the text is read up to its terminator.
    if (!Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return {};
    return plat::FromWide(buf);
}

LPARAM TreeView::ItemData(HTREEITEM item) const {
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    return Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it)) ? it.lParam : 0;
}

bool TreeView::ItemRect(HTREEITEM item, bool textOnly, RECT& rect) const {
    // The message takes the item in the rectangle's place and gives the rectangle back there.
    RECT r{};
    static_assert(sizeof item <= sizeof r, "an item handle fits a rectangle");
    std::memcpy(&r, &item, sizeof item);
    if (!Send(TVM_GETITEMRECT, textOnly ? TRUE : FALSE, reinterpret_cast<LPARAM>(&r))) return false;
    rect = r;
    return true;
}

// Header

std::u16string Header::ItemText(int index) const {
    wchar_t buf[256] = {};
    HDITEMW it{};
    it.mask = HDI_TEXT;
    it.pszText = buf;
    it.cchTextMax = 256;
    if (!Send(HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&it))) return {};
    return plat::FromWide(buf);
}

int Header::ItemWidth(int index) const {
    HDITEMW it{};
    it.mask = HDI_WIDTH;
    // 0 can mean a column of zero width as well as a failed query.
    return Send(HDM_GETITEMW, index, reinterpret_cast<LPARAM>(&it)) ? it.cxy : 0;
}

// ToolBar

bool ToolBar::Create(HWND parent, int id, DWORD style) {
    hwnd_ = CreateControl(TOOLBARCLASSNAMEW, parent, id, style | WS_CHILD, 0);
    if (!hwnd_) return false;
    // The toolbar must learn the size of TBBUTTON before buttons are added, because it uses that
    // size to tell which structure layout it is given.
    Send(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    return true;
}

bool ToolBar::AddButtons(const std::vector<TBBUTTON>& buttons) {
    return Send(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data())) != 0;
}

// Maps a zero-based position to the command id that EnableButton expects; -1 if there is no such
// button.
int ToolBar::CommandAt(int index) const {
    TBBUTTON b{};
    return Send(TB_GETBUTTON, index, reinterpret_cast<LPARAM>(&b)) ? b.idCommand : -1;
}

SIZE ToolBar::IdealSize() const {
    SIZE size{};
    Send(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    return size;
}

// ReBar

bool ReBar::Create(HWND parent, int id, DWORD style) {
    hwnd_ = CreateControl(REBARCLASSNAMEW, parent, id, style | WS_CHILD, 0);
    if (!hwnd_) return false;
    REBARINFO info{};
    info.cbSize = sizeof info;
    // The zero mask attaches no image list.
    Send(RB_SETBARINFO, 0, reinterpret_cast<LPARAM>(&info));
    return true;
}

bool ReBar::AddBand(HWND child, int minWidth, int minHeight, UINT style) {
    REBARBANDINFOW band{};
    band.cbSize = sizeof band;
    // Fields not named in this mask are ignored, so a new band property needs its flag here too.
    band.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
    band.fStyle = style;
    band.hwndChild = child;
    band.cxMinChild = minWidth;
    band.cyMinChild = minHeight;
    // The band starts at its minimum width.
    band.cx = minWidth;
    // Index -1 puts the band after the existing ones.
    return Send(RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band)) != 0;
}

// StatusBar

bool StatusBar::Create(HWND parent, int id, DWORD style) {
    hwnd_ = CreateControl(STATUSCLASSNAMEW, parent, id, style | WS_CHILD, 0);
    return hwnd_ != nullptr;
}

// With {200, 300, -1} the parts cover 0 to 200, 200 to 300, and the rest of the bar.
bool StatusBar::SetParts(const std::vector<int>& rightEdges) {
    return Send(SB_SETPARTS, rightEdges.size(), reinterpret_cast<LPARAM>(rightEdges.data())) != 0;
}

bool StatusBar::SetPartText(int part, const std::u16string& text) {
    std::wstring w = plat::ToWide(text);
    return Send(SB_SETTEXTW, part, reinterpret_cast<LPARAM>(w.c_str())) != 0;
}

std::u16string StatusBar::PartText(int part) const {
    // The low word is the text length; the high word holds the drawing style and must be dropped.
    auto n = LOWORD(Send(SB_GETTEXTLENGTHW, part));
    // The extra place is for the terminator the control writes. "Ready" needs 6 characters, then
    // the resize trims the string back to 5.
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    Send(SB_GETTEXTW, part, reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(n);
    return plat::FromWide(buf);
}

}  // namespace ui
