/*
 * Builds the panes of the main window: a tree of drives and folders, lists of volumes and disks,
 * and the list of one folder's records. Selecting or expanding a drive or folder node scans its
 * volume if no scan exists yet, then turns the scan's folder records into child nodes. The frame
 * is told of the selection, and WM_SHOW_NODE makes the file list open a node's folder. That list
 * holds no text; it maps rows through rows_ to the folder's children and answers the control from
 * the records. Sorting rewrites the child order, so Recount must follow it.
 */
#include "app/views.h"

#include <algorithm>
#include <cstdio>

#include "app/app_images.h"
#include "app/preview_dlg.h"
#include "app/progress_dlg.h"
#include "core/settings.h"
#include "core/strings.h"
#include "scan/record_view.h"
#include "scan/tree.h"
#include "ui/prompter.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_list.h"
#include "ui/dpi.h"

#include <shellapi.h>

namespace {
constexpr const wchar_t* kViewClass = L"SolvaneView";
// Folds A to Z only; other letters, accented ones included, compare by their exact code. The disk
// codes from 0x7B up pass through unchanged, so the same comparison serves drive letters and
// disks.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
}

// CView

bool CView::CreatePane(HWND parent, int id) {
    // The pane is a plain child window around one control. CreateControl runs last because the
    // derived class needs hwnd_ as the parent of its list or tree.
    if (!RegisterClass(kViewClass, nullptr, 0)) return false;
    if (!Create(kViewClass, u"", WS_CHILD | WS_CLIPCHILDREN, 0, parent,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), 0, 0, 0, 0))
        return false;
    return CreateControl();
}

// The control fills the whole client area, so the pane only passes things on: its size and the
// focus go down to the control, menu commands go up to the root window. Derived panes handle their
// own messages first and fall back to this.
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
    // LVS_SHAREIMAGELISTS keeps the control from destroying the image list with itself. The small
    // images belong to the application and are used by the other panes as well, so without the
    // style closing one list would leave the rest without icons.
    if (!list_.Create(hwnd_, 1, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS |
                                    extraStyle))
        return false;
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list_.SetImageList(AppImages().smallImages.Handle(), LVSIL_SMALL);
    int dpi = ui::DpiOf(hwnd_);
    int i = 0;
    for (const ColumnSpec& c : columns) list_.InsertColumn(i++, c.title, ui::Scale(c.width, dpi), c.format);
    return true;
}

// Shared by the three list panes: turns Enter and mouse activation into one ActivateRow call,
// which each pane implements. Returns false for another control's notification or another code, so
// that the caller can go on testing.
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
    // GetKeyState is negative while the key is down, so a value of zero or more means the mouse
    // caused the activation. Without the test a list that sends both notifications would open the
    // row twice.
    if (header->code == LVN_ITEMACTIVATE) {
        // An activation by the Enter key was NM_RETURN's.
        if (::GetKeyState(VK_RETURN) >= 0) ActivateRow(reinterpret_cast<NMITEMACTIVATE*>(header)->iItem);
        result = 0;
        return true;
    }
    return false;
}

// LVS_OWNERDATA makes the list virtual: the control knows just a row count, set by Recount, and
// asks for text and icons through LVN_GETDISPINFO. The column order here is the index that
// CellText, MakeSortItem and ClickColumn go by, so a moved or added column must be changed in all
// of them.
bool CFileView::CreateControl() {
    return CreateList({{u"名称", 170, LVCFMT_LEFT},
                       {u"大小", 70, LVCFMT_LEFT},
                       {u"类型", 110, LVCFMT_LEFT},
                       {u"修改时期", 110, LVCFMT_LEFT},
                       {u"状况", 100, LVCFMT_LEFT}},
                      LVS_OWNERDATA);
}

// CDriveView

bool CDriveView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT}, {u"大小", 70, LVCFMT_LEFT}, {u"类型", 90, LVCFMT_LEFT}}))
        return false;
    RefillDriveList();
    return true;
}

void CDriveView::RefillDriveList() {
    list_.DeleteAll();
    FillDriveList();
}

// Each row carries its drive letter as item data, which is also how a letter listed twice is
// noticed and skipped. A volume with an empty root gets letter 0.
void CDriveView::FillDriveList() {
    int position = 0;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        bool present = false;
        for (int i = 0; i < list_.Count() && !present; ++i)
            present = Lower(static_cast<char16_t>(list_.ItemData(i))) == Lower(letter);
        // The position advances for skipped entries too, so it can run past the end of the list; a
        // list view then appends the row. That is why the cell texts go to the row InsertItem
        // returns and not to the index.
        int index = position++;
        if (present) continue;
        int row = list_.InsertItem(index, DriveDisplayName(v.root), AppImages().driveImage, letter);
        if (v.haveSpace) list_.SetItemText(row, 1, DriveListSizeText(v.size));
        list_.SetItemText(row, 2, v.fileSystem);
    }
}

bool CDriveView::OnNotify(NMHDR* header, LRESULT& result) { return OnActivation(header, result); }

void CDriveView::ActivateRow(int row) {
    // The tree selects the drive's node (it looks the row's letter up).
    ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), row);
}

// CHDView

bool CHDView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT}, {u"大小", 70, LVCFMT_LEFT}, {u"模型", 90, LVCFMT_LEFT}}))
        return false;
    RefillDriveList();
    return true;
}

void CHDView::RefillDriveList() {
    list_.DeleteAll();
    FillDriveList();
}

// A disk whose code is already in the list has its row's texts renewed in place; a new one is
// inserted at its place in the enumeration.
void CHDView::FillDriveList() {
    int position = 0;
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
        // The letter z is 0x7A, so codes from 0x7B up cannot meet a drive letter: disk 0 is 0x7B,
        // disk 2 is 0x7D. RefreshDrives gives the tree nodes the same codes, and the two must stay
        // equal for a row to find its node.
        LPARAM code = 0x7B + static_cast<LPARAM>(d.number);
        int row = -1;
        for (int i = 0; i < list_.Count() && row < 0; ++i)
            if (list_.ItemData(i) == code) row = i;
        if (row < 0) row = list_.InsertItem(position, d.name, AppImages().physicalDriveImage, code);
        else list_.SetItemText(row, 0, d.name);
        ++position;
        list_.SetItemText(row, 1, DriveSizeText(d.bytes()));
        list_.SetItemText(row, 2, d.model);
    }
}

void CHDView::ActivateRow(int row) {
    // The tree selects the node of the row's drive code.
    ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), row);
}

// Activation is tried first; of the remaining codes just the right click is handled. Its popup
// belongs to disks in general and is shown whichever row, if any, lies under the mouse.
bool CHDView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle()) return false;
    if (OnActivation(header, result)) return true;
    if (header->code != NM_RCLICK) return false;
    POINT pt{};
    ::GetCursorPos(&pt);
    ShowContextPopup(hwnd_, kPopupPhysical, pt);
    result = 0;
    return true;
}

// CLeftView

bool CLeftView::CreateControl() {
    if (!tree_.Create(hwnd_, 1, WS_VISIBLE | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                    TVS_SHOWSELALWAYS))
        return false;
    tree_.SetImageList(AppImages().smallImages.Handle(), TVSIL_NORMAL);
    RefreshDrives();
    return true;
}

// Null for a null item and for the two group nodes, which carry no data; callers rely on that to
// tell groups from drives, folders and searches.
TreeItemData* CLeftView::Data(HTREEITEM item) const {
    return item ? reinterpret_cast<TreeItemData*>(tree_.ItemData(item)) : nullptr;
}

// Takes ownership of `data`. On success the node holds it until TVN_DELETEITEM or ReleaseAllData
// frees it; on failure no node exists to do so, and it is freed here. The caller must not touch
// `data` after a null return.
HTREEITEM CLeftView::InsertNode(HTREEITEM parent, const std::u16string& text, int image, TreeItemData* data,
                                HTREEITEM after) {
    HTREEITEM item = tree_.Insert(parent, text, image, image, reinterpret_cast<LPARAM>(data), after);
    if (!item) delete data;
    return item;
}

// The data of every deleted node is freed by TVN_DELETEITEM (also when the window goes).
void CLeftView::DeleteNode(HTREEITEM item) {
    if (item) tree_.Delete(item);
}

// Fetches the first child anew on each turn, because the handle of a deleted node can no longer be
// asked for its sibling.
void CLeftView::DeleteChildren(HTREEITEM item) {
    while (HTREEITEM c = tree_.Child(item)) DeleteNode(c);
}

namespace {
// A group is a top-level node without data whose text equals the label. The data test keeps a
// search node that happens to have the same text from being taken for the group.
HTREEITEM FindGroup(const ui::TreeView& tree, const char16_t* label) {
    for (HTREEITEM t = tree.Root(); t; t = tree.Sibling(t))
        if (reinterpret_cast<TreeItemData*>(tree.ItemData(t)) == nullptr && tree.ItemText(t) == label) return t;
    return nullptr;
}
HTREEITEM FindDriveIn(const CLeftView& view, HTREEITEM group, char16_t drive) {
    for (HTREEITEM c = view.Tree().Child(group); c; c = view.Tree().Sibling(c))
        if (TreeItemData* d = view.Data(c); d && Lower(d->drive) == Lower(drive)) return c;
    return nullptr;
}
}  // namespace

// Can be called again at any time: drives that already have a node keep it, along with the folders
// filled in below it, and just the new ones are inserted. It ends with both groups open and the
// logical drives selected.
void CLeftView::RefreshDrives() {
    const CAppImages& images = AppImages();
    HTREEITEM logical = FindGroup(tree_, kLogicalDrives);
    if (!logical) logical = InsertNode(nullptr, kLogicalDrives, images.driveImage, nullptr, TVI_FIRST);
    // `after` follows the enumeration, so a drive that appears later lands behind its predecessor.
    // With C and E in the tree and D new, the loop finds C, inserts D after it, then finds E.
    HTREEITEM after = TVI_LAST;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        if (HTREEITEM found = FindDriveIn(*this, logical, letter)) {
            after = found;
            continue;
        }
        // Every drive's top folder goes by record 5, and a parentRecord of 0 marks the node as a
        // drive. Folder nodes made by PopulateNode have their parent's record there instead, which
        // ClearNode and the popup choice depend on.
        auto* data = new TreeItemData{letter, 0, 5, 0};
        if (HTREEITEM item = InsertNode(logical, DriveDisplayName(v.root), images.driveImage, data, after)) {
            // The drive's folders are unknown until it is scanned. With the callback value the
            // control asks through TVN_GETDISPINFO, is answered 1, and draws an expand button
            // whose first use starts the scan.
            SetChildren(item, I_CHILDRENCALLBACK);
            after = item;
        }
    }
    tree_.Expand(logical);
    // The group node has no data, so the selection change this causes does not start a scan.
    tree_.Select(logical);
    HTREEITEM physical = FindGroup(tree_, kPhysicalDrives);
    if (!physical) physical = InsertNode(nullptr, kPhysicalDrives, images.physicalDriveImage, nullptr);
    // Each drive is named by its place among the drives found now ("硬盘 0" first); a node that
    // is already there takes its new name, a new one goes after the drive before it.
    HTREEITEM previous = nullptr;
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
        auto code = static_cast<char16_t>(0x7B + d.number);
        if (HTREEITEM found = FindDriveIn(*this, physical, code)) {
            SetText(found, d.name);
            previous = found;
            continue;
        }
        HTREEITEM item = InsertNode(physical, d.name, images.physicalDriveImage, new TreeItemData{code, 0, 5, 0},
                                    previous ? previous : TVI_LAST);
        if (!item) continue;
        SetChildren(item, I_CHILDRENCALLBACK);
        previous = item;
    }
    tree_.Expand(physical);
}

// The wide copy must stay alive until SendMessage returns, as the structure holds a bare pointer
// to it; the control makes its own copy of the text.
void CLeftView::SetText(HTREEITEM item, const std::u16string& text) {
    std::wstring w = plat::ToWide(text);
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = w.data();
    tree_.Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

void CLeftView::ReleaseAllData() {
    // Depth first over every node; the data goes and the node forgets it, so that the control's
    // own deletions later find nothing to free.
    std::vector<HTREEITEM> pending;
    // An explicit stack replaces recursion, so deep folder chains cost heap and not call stack.
    // The children are pushed from the tree's own links, which stay intact while the data goes.
    for (HTREEITEM t = tree_.Root(); t; t = tree_.Sibling(t)) pending.push_back(t);
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        for (HTREEITEM c = tree_.Child(item); c; c = tree_.Sibling(c)) pending.push_back(c);
        if (TreeItemData* data = Data(item)) {
            TVITEMW it{};
            it.mask = TVIF_PARAM;
            it.hItem = item;
            it.lParam = 0;
            tree_.Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
            delete data;
        }
    }
}

bool CLeftView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    // A window gets WM_DESTROY before its children are destroyed, so the tree can still be walked
    // here. Once the data is gone Data() returns null for each node, and late selection changes
    // populate nothing; a deletion notice then deletes a null pointer, which does nothing.
    if (msg == WM_DESTROY && tree_.Handle()) ReleaseAllData();
    return CView::OnMessage(msg, w, l, result);
}

// Links the control to the scans. Selection and expansion both end in PopulateNode, which returns
// at once for a node already filled, so it does not matter which comes first.
bool CLeftView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != tree_.Handle()) return false;
    switch (header->code) {
    case TVN_SELCHANGEDW: {
        auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        HTREEITEM item = change->itemNew.hItem;
        if (item == change->itemOld.hItem) return true;
        // A drive or folder is scanned and filled before the file list shows it.
        if (TreeItemData* data = Data(item); data && data->record != 0) PopulateNode(item);
        if (frame_) ::SendMessageW(frame_, WM_TREE_SELECTED, 0, reinterpret_cast<LPARAM>(item));
        result = 0;
        return true;
    }
    case TVN_ITEMEXPANDINGW: {
        auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        // The children are inserted while the control is still waiting for the answer, so the node
        // opens with them in place. Collapsing needs no work, and the result 0 lets the control
        // proceed in either case.
        if (change->action & TVE_EXPAND) PopulateNode(change->itemNew.hItem);
        result = 0;
        return true;
    }
    case TVN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMTVDISPINFOW*>(header);
        if (info->item.mask & TVIF_CHILDREN) info->item.cChildren = 1;
        result = 0;
        return true;
    }
    case NM_RCLICK: {
        // The node under the mouse is selected, then its popup shown.
        POINT pt{};
        ::GetCursorPos(&pt);
        TVHITTESTINFO hit{};
        hit.pt = pt;
        ::ScreenToClient(tree_.Handle(), &hit.pt);
        HTREEITEM item = reinterpret_cast<HTREEITEM>(tree_.Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        TreeItemData* data = Data(item);
        if (!data) return false;
        tree_.Select(item);
        // The order of the tests matters. Record 0 is a search node and has to be caught first,
        // since its parentRecord says nothing about drives. Of the nodes that are not physical, a
        // drive has record 5 and parent 0 and gets the drive popup; a folder directly below it has
        // parent 5 and gets the folder popup.
        int popup = data->record == 0      ? kPopupTreeSearch
                    : data->isPhysical()   ? kPopupPhysical
                    : data->parentRecord == 0 ? kPopupTreeDrive
                                              : kPopupTreeFolder;
        ShowContextPopup(hwnd_, popup, pt);
        result = 1;
        return true;
    }
    case TVN_DELETEITEMW:
        delete reinterpret_cast<TreeItemData*>(reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.lParam);
        result = 0;
        return true;
    default:
        return false;
    }
}

// `index` is the popup's position inside the IDR_CONTEXT menu. TrackPopupMenu returns when the
// popup has closed, so the menu can be destroyed right after, submenus included; the chosen
// command goes to the root window as WM_COMMAND.
void ShowContextPopup(HWND from, int index, POINT screen) {
    HMENU menu = ::LoadMenuW(ui::Instance(), MAKEINTRESOURCEW(IDR_CONTEXT));
    if (!menu) return;
    if (HMENU popup = ::GetSubMenu(menu, index))
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, ::GetAncestor(from, GA_ROOT),
                         nullptr);
    ::DestroyMenu(menu);
}

// Names and sizes

std::u16string DriveDisplayName(const std::u16string& root) {
    // The letter is folded because image drives are looked up in lower case. An image is named by
    // its file and letter: a path ending in \disk.img mounted as e gives "disk.img (E:)". Other
    // drives take the shell's display name, or the bare root when the shell has none.
    char16_t letter = root.empty() ? 0 : Lower(root[0]);
    if (const plat::ImageDrive* image = plat::FindImageByLetter(letter)) {
        std::u16string name = image->path;
        size_t slash = name.find_last_of(u"\\/");
        if (slash != std::u16string::npos) name = name.substr(slash + 1);
        return name + u" (" + static_cast<char16_t>(letter - u'a' + u'A') + u":)";
    }
    SHFILEINFOW info{};
    std::wstring w = plat::ToWide(root);
    if (::SHGetFileInfoW(w.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME) && info.szDisplayName[0])
        return plat::FromWide(info.szDisplayName);
    return root;
}

// Decimal units, unlike FileSizeText, and the limits themselves belong to the smaller unit: 1000
// is shown in bytes, 1500 as "1.5 Kb", 2500000 as "2.5 Mb".
std::u16string DriveListSizeText(uint64_t bytes) {
    char buf[64];
    if (bytes > 1000000000ull) std::snprintf(buf, sizeof buf, "%.1f Gb", static_cast<double>(bytes) / 1e9);
    else if (bytes > 1000000ull) std::snprintf(buf, sizeof buf, "%.1f Mb", static_cast<double>(bytes) / 1e6);
    else if (bytes > 1000ull) std::snprintf(buf, sizeof buf, "%.1f Kb", static_cast<double>(bytes) / 1e3);
    else std::snprintf(buf, sizeof buf, "%d 字节", static_cast<int>(bytes));
    return plat::Utf8ToUtf16(buf);
}

// ---------------------------------------------------------------------------------------------
// The folder tree's folders

namespace {
// Replaces the first %d by hand, so a text from the resources is not handed to printf as a format.
// A text without %d comes back unchanged.
std::u16string WithNumber(const std::u16string& format, long long n) {
    std::u16string text = format;
    size_t at = text.find(u"%d");
    if (at != std::u16string::npos) text.replace(at, 2, plat::Utf8ToUtf16(std::to_string(n)));
    return text;
}

// Decides for files as well as folders: files pass, empty folders pass if the setting allows them.
// Record 5 is held back because it is NTFS's root directory, which is its own parent and could
// turn up inside itself. PopulateNode applies the same rule to the tree.
bool FolderShown(const FileRecord& r) {
    return r.id != 5 && (!r.isFolder || AppSettings().ShowEmptyFolders || !r.isEmpty);
}

std::u16string LowerText(const std::u16string& s) {
    std::u16string out = s;
    for (char16_t& c : out) c = Lower(c);
    return out;
}

// The extension of a name without its dot; empty when there is none (or only a bare dot).
std::u16string Extension(const std::u16string& name) {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot + 1 >= name.size()) return {};
    return name.substr(dot + 1);
}
}  // namespace

// `children` is 1 or 0 for a known answer, or I_CHILDRENCALLBACK to have the control ask. It
// governs the expand button alone and inserts or removes nothing.
void CLeftView::SetChildren(HTREEITEM item, int children) {
    TVITEMW it{};
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    it.cChildren = children;
    tree_.Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

// Returns a node to its unfilled state. The flag has to be cleared, or PopulateNode would refuse
// to fill the node again.
void CLeftView::ClearNode(HTREEITEM item) {
    TreeItemData* data = Data(item);
    if (!data) return;
    data->populated = 0;
    // TVE_COLLAPSERESET also clears the mark that the node was once expanded, so that the next
    // expansion is announced again and can refill it. DeleteChildren then removes whatever nodes
    // are left.
    tree_.Expand(item, TVE_COLLAPSE | TVE_COLLAPSERESET);
    DeleteChildren(item);
    // Drive nodes keep their button: their folders come with the next scan.
    if (data->parentRecord == 0) SetChildren(item, I_CHILDRENCALLBACK);
}

void CLeftView::RebuildChildren(HTREEITEM item) {
    ClearNode(item);
    // Refills from an existing scan. Without this check PopulateNode would start a new scan,
    // dialog included, for a drive that has none.
    if (ScanOf(item)) PopulateNode(item);
}

HTREEITEM CLeftView::FindDriveNode(char16_t drive) const {
    for (HTREEITEM top = tree_.Root(); top; top = tree_.Sibling(top)) {
        if (Data(top)) continue;   // search nodes
        if (HTREEITEM found = FindDriveIn(*this, top, drive)) return found;
    }
    return nullptr;
}

HTREEITEM CLeftView::FindChildNode(HTREEITEM item, uint64_t record) const {
    for (HTREEITEM c = tree_.Child(item); c; c = tree_.Sibling(c))
        if (TreeItemData* d = Data(c); d && d->record == record) return c;
    return nullptr;
}

// Scans are filed under a text key: a drive or folder node uses its drive character and a colon,
// such as "c:", while a search node, having record 0, uses its own label. Changing a search node's
// text would therefore cut it off from its results.
DriveScan* CLeftView::ScanOf(HTREEITEM item) const {
    TreeItemData* data = Data(item);
    if (!data || !files_) return nullptr;
    if (data->record == 0) return files_->FindDriveScan(tree_.ItemText(item));
    return files_->FindDriveScan(std::u16string{data->drive, u':'});
}

// Null for groups, for search nodes and for drives not yet scanned, so callers must test the
// result.
FileRecord* CLeftView::RecordOf(HTREEITEM item) const {
    TreeItemData* data = Data(item);
    DriveScan* scan = ScanOf(item);
    return data && scan && data->record ? scan->Find(data->record) : nullptr;
}

// Gives a node its subfolders, scanning the volume first if necessary. True means the node was
// filled by this call; false covers groups, search nodes, nodes already filled, a refused
// confirmation and a missing scan. In the last two cases `populated` stays 0, so the next
// expansion or selection tries again.
bool CLeftView::PopulateNode(HTREEITEM item) {
    TreeItemData* data = Data(item);
    if (!data || data->populated || data->record == 0 || !files_) return false;
    const std::u16string key{data->drive, u':'};
    if (!files_->FindDriveScan(key)) {
        if (data->isPhysical() &&
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_PHYSICAL_SCAN_CONFIRM),
                                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
        CProgressDlg progress(LoadStringText(IDS_SCANNING), LoadStringText(IDS_APP_TITLE), hwnd_);
        progress.Create();
        files_->BuildFileList(key, ScanContext(&progress), false, 0, 0);
        progress.Destroy();
        data = Data(item);   // the tree may have changed while the scan pumped messages
        if (!data) return false;
    }
    DriveScan* scan = files_->FindDriveScan(key);
    if (!scan) return false;
    FileRecord* folder = scan->Find(data->record);
    // Set even if the folder's record is not in the scan; the node then counts as filled, gets no
    // children and loses its button.
    data->populated = 1;
    const CAppImages& images = AppImages();
    int inserted = 0;
    if (folder) {
        // Nodes are inserted in the current order of folder->children. CFileView::SortChildren
        // reorders that same vector, so a folder sorted in the list before its node is filled
        // appears in the tree in that order.
        const std::vector<RecordId> children = folder->children;
        for (RecordId c : children) {
            FileRecord* child = scan->Find(c);
            if (!child || !child->isFolder || child->id == 5) continue;
            if (!AppSettings().ShowEmptyFolders && child->isEmpty) continue;
            // The parent's record is stored with each child, and populated is 0, so each level is
            // filled when it is first opened or selected.
            auto* childData = new TreeItemData{data->drive, 0, child->id, data->record};
            int image = child->isDeleted ? images.deletedFolderImage : images.folderImage;
            int open = child->isDeleted ? images.deletedFolderOpenImage : images.folderOpenImage;
            HTREEITEM node = tree_.Insert(item, child->name, image, open, reinterpret_cast<LPARAM>(childData));
            if (!node) {
                delete childData;
                continue;
            }
            // The scan already knows about subfolders, so an exact answer replaces the callback
            // and folders without any show no button.
            SetChildren(node, child->hasSubfolders ? 1 : 0);
            ++inserted;
        }
    }
    SetChildren(item, inserted > 0 ? 1 : 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The file list

std::u16string FileSizeText(const FileRecord& r) {
    // Binary units: 1023 is shown in bytes, 1536 as "1.5 KB", 1572864 as "1.5 MB". Folders have no
    // size text.
    if (r.isFolder) return {};
    char buf[64];
    if (r.size < 1024) std::snprintf(buf, sizeof buf, "%d 字节", static_cast<int>(r.size));
    else if (r.size < 1048576) std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(r.size) / 1024.0);
    else std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(r.size) / 1048576.0);
    return plat::Utf8ToUtf16(buf);
}

// A file that is not deleted gets an empty type. A deleted one gets the resource text with its
// extension in capitals, so "report.doc" ends in " (DOC)"; a name without an extension leaves the
// brackets out.
std::u16string FileTypeText(const FileRecord& r) {
    if (r.isFolder) return LoadStringText(r.isDeleted ? IDS_TYPE_DELETED_FOLDER : IDS_TYPE_FOLDER);
    if (!r.isDeleted) return {};
    std::u16string text = LoadStringText(IDS_TYPE_DELETED_FILE);
    std::u16string ext = Extension(r.name);
    if (!ext.empty()) {
        for (char16_t& c : ext)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        text += u" (" + ext + u")";
    }
    return text;
}

namespace {
// The shown modification time as a sortable number (0: none).
uint64_t DateKey(const FileRecord& r) {
    plat::SystemTime t;
    if (!RecordModifiedTime(r, t)) return 0;
    // Packs the fields in mixed radix, each factor larger than its field's greatest value, so that
    // comparing numbers compares dates. With 32 per month, 31 January is 32 + 31 = 63 and 1
    // February 64 + 1 = 65, which keeps them in order.
    return ((((static_cast<uint64_t>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60 + t.minute) * 60 +
           t.second;
}
}  // namespace

std::u16string FileDateText(const FileRecord& r) {
    plat::SystemTime t;
    if (!RecordModifiedTime(r, t)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%d  %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
    return plat::Utf8ToUtf16(buf);
}

// The same order as MakeSortItem with SortItemLess, taken straight from two records; a change to
// one belongs in the other. Equal records give false both ways, as std::sort requires. The
// arguments are not const because column 4 rates them.
bool FileColumnLess(int column, FileRecord& a, FileRecord& b) {
    switch (column) {
    case 0:
        if (a.isFolder != b.isFolder) return a.isFolder;
        return LowerText(a.name) < LowerText(b.name);
    case 1:
        if (a.isFolder != b.isFolder) return a.isFolder;
        return !a.isFolder && a.size < b.size;
    case 2: {
        // Gives four classes in this order: 0 existing file, 1 deleted file, 2 existing folder, 3
        // deleted folder. Only class 1 is ordered further.
        int ka = (a.isDeleted ? 1 : 0) + 2 * (a.isFolder ? 1 : 0);
        int kb = (b.isDeleted ? 1 : 0) + 2 * (b.isFolder ? 1 : 0);
        if (ka != kb) return ka < kb;
        // Deleted files by extension, from Z to A.
        if (ka == 1) return LowerText(Extension(b.name)) < LowerText(Extension(a.name));
        return false;
    }
    case 3:
        return DateKey(a) < DateKey(b);
    case 4: {
        if (a.isFolder != b.isFolder) return a.isFolder;
        if (a.isFolder) return false;
        RateRecord(a);
        RateRecord(b);
        return static_cast<int>(a.chance) > static_cast<int>(b.chance);
    }
    default:
        return false;
    }
}

FileRecord* CFileView::CurrentFolder() const {
    return scan_ && haveFolder_ ? scan_->Find(folder_) : nullptr;
}

// rows_ leaves out hidden children, so a row is not a child index. If child 1 of four is an empty
// folder not shown, rows_ is {0, 2, 3} and row 1 means child 2.
int CFileView::RowToChild(int row) const {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? static_cast<int>(rows_[static_cast<size_t>(row)]) : -1;
}

// Goes from row to child index to record id to record. The child index is checked against the
// present size because rows_ dates from the last Recount. Null means there is nothing to show or
// act on.
FileRecord* CFileView::RowRecord(int row) const {
    FileRecord* folder = CurrentFolder();
    int child = RowToChild(row);
    if (!folder || child < 0 || static_cast<size_t>(child) >= folder->children.size()) return nullptr;
    return scan_->Find(folder->children[static_cast<size_t>(child)]);
}

// Appends to `out` without clearing it and returns how many it added. Selected rows that have no
// record are left out of both.
int CRecordListView::GetSelectedRecords(std::vector<FileRecord*>& out) const {
    int n = 0;
    for (int row = list_.NextItem(-1, LVNI_SELECTED); row >= 0; row = list_.NextItem(row, LVNI_SELECTED))
        if (FileRecord* r = RowRecord(row)) {
            out.push_back(r);
            ++n;
        }
    return n;
}

// Sums up the selection. `rows` counts the records found, firstRecordSize is that of the topmost
// selected row, and the two single-file flags are set for exactly one deleted file, onePicture
// just if it can also be previewed.
ListSelection CRecordListView::Selection() const {
    ListSelection s;
    std::vector<FileRecord*> records;
    s.rows = GetSelectedRecords(records);
    for (FileRecord* r : records) s.anyDeletedOrFolder |= r->isDeleted || r->isFolder;
    if (!records.empty()) s.firstRecordSize = records.front()->size;
    if (records.size() == 1 && records.front()->isDeletedFile()) {
        s.oneDeletedFile = true;
        s.onePicture = IsPreviewable(*records.front());
    }
    return s;
}

std::u16string CFileView::CellText(int row, int column) const {
    FileRecord* r = RowRecord(row);
    if (!r) return {};
    switch (column) {
    case 0: return r->name;
    case 1: return FileSizeText(*r);
    case 2: return FileTypeText(*r);
    case 3: return FileDateText(*r);
    case 4: {
        std::u16string text;
        if (r->isDeletedFile()) {
            RateRecord(*r);   // the rows drawn are rated (an NTFS file reads its clusters' bitmap)
            RecoveryChanceText(text, *r);
        }
        return text;
    }
    default: return {};
    }
}

// Must run after each change of folder, child order or child count. rows_ is rebuilt before the
// control learns the new count, so a request for a row finds the new mapping; painting is off in
// between to avoid showing an emptied list.
void CFileView::Recount() {
    rows_.clear();
    if (FileRecord* folder = CurrentFolder()) {
        rows_.reserve(folder->children.size());
        for (size_t i = 0; i < folder->children.size(); ++i)
            if (const FileRecord* r = scan_->Find(folder->children[i]); r && FolderShown(*r)) rows_.push_back(i);
    }
    list_.Send(WM_SETREDRAW, FALSE);
    list_.DeleteAll();
    list_.Send(LVM_SETITEMCOUNT, rows_.size(), 0);
    list_.Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
}

void CFileView::ShowCountStatus() {
    ShowStatus(WithNumber(LoadStringText(IDS_FILES_AND_FOLDERS), static_cast<long long>(rows_.size())));
}

namespace {
// A child's sort key, computed once per sort: a 100,000-file folder is read once (an NTFS
// file's date is its MFT record's), not once per comparison.
struct SortItem {
    RecordId id = 0;
    FileRecord* record = nullptr;   // null: not in the scan (sorts last)
    int group = 0;                  // compared first (smaller first)
    uint64_t number = 0;            // then this (smaller first) ...
    std::u16string text;            // ... or this (column 2: larger first)
};

// Computes all that a comparison for this column needs, so SortItemLess touches neither disk nor
// scan. A null record leaves the defaults.
SortItem MakeSortItem(int column, RecordId id, FileRecord* r) {
    SortItem it;
    it.id = id;
    it.record = r;
    if (!r) return it;
    const int folderFirst = r->isFolder ? 0 : 1;
    switch (column) {
    case 0:
        it.group = folderFirst;
        it.text = LowerText(r->name);
        break;
    case 1:
        it.group = folderFirst;
        it.number = r->isFolder ? 0 : r->size;
        break;
    case 2:
        it.group = (r->isDeleted ? 1 : 0) + 2 * (r->isFolder ? 1 : 0);
        if (it.group == 1) it.text = LowerText(Extension(r->name));
        break;
    case 3:
        it.number = DateKey(*r);
        break;
    case 4:
        it.group = folderFirst;
        // The chance is turned round to fit the smaller-first rule: a chance of 3 gives 252 and a
        // chance of 1 gives 254, so 3 comes first. Folders keep number 0 and are set apart by
        // their group.
        if (!r->isFolder) {
            // Rates the file (an unrated NTFS file reads its clusters' bitmap now).
            RateRecord(*r);
            // Higher chances first.
            it.number = static_cast<uint64_t>(255 - static_cast<int>(r->chance));
        }
        break;
    default:
        break;
    }
    return it;
}

// A missing record comes after one that exists, and two missing ones are equal. Then the group
// decides, and last the column's text or number.
bool SortItemLess(int column, const SortItem& a, const SortItem& b) {
    if (!a.record || !b.record) return a.record && !b.record;
    if (a.group != b.group) return a.group < b.group;
    if (column == 2) return b.text < a.text;   // deleted files by extension, Z to A
    if (column == 0) return a.text < b.text;
    return a.number < b.number;
}
}  // namespace

// Sorts the folder's child ids in place, inside the scan. rows_ holds child indexes and is stale
// afterwards; both callers run Recount next.
void CFileView::SortChildren() {
    FileRecord* folder = CurrentFolder();
    if (!folder) return;
    auto key = std::make_pair(static_cast<const DriveScan*>(scan_), folder_);
    auto memo = sortMemo_.find(key);
    // The memo keeps the column and direction each folder was last sorted by. Reopening a folder
    // that is already in that order costs a lookup, with no keys read from disk again.
    if (memo != sortMemo_.end() && memo->second == std::make_pair(sortColumn_, ascending_)) return;
    const int column = sortColumn_;
    std::vector<SortItem> items(folder->children.size());
    // The keys that read the disk (an NTFS file's date and rating come from its MFT record) are
    // made in record order, which is the MFT's order on disk: the reads then follow each other
    // and the device's cache reads ahead, instead of one small read per file.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (column >= 3)
        std::sort(order.begin(), order.end(),
                  [folder](size_t a, size_t b) { return folder->children[a] < folder->children[b]; });
    // Just the order of making the keys follows the record ids; each key is still stored at its
    // child's own index, so the result does not depend on `order`.
    for (size_t i : order) {
        const RecordId c = folder->children[i];
        items[i] = MakeSortItem(column, c, scan_->Find(c));
    }
    // Descending swaps the arguments, which reverses the groups as well, so folders then follow
    // the files. std::sort keeps no order among equal items.
    if (ascending_)
        std::sort(items.begin(), items.end(),
                  [column](const SortItem& x, const SortItem& y) { return SortItemLess(column, x, y); });
    else
        std::sort(items.begin(), items.end(),
                  [column](const SortItem& x, const SortItem& y) { return SortItemLess(column, y, x); });
    for (size_t i = 0; i < items.size(); ++i) folder->children[i] = items[i].id;
    sortMemo_[key] = {sortColumn_, ascending_};
}

namespace {
// Whether the header draws sort arrows itself: Windows XP (5.1) and every version from 6 on.
bool SystemDrawsSortArrows() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // If the version cannot be read, a header that draws arrows is assumed. Windows 2000, which is
    // 5.0, gets the bitmaps.
    if (!::GetVersionExW(&v)) return true;
#pragma GCC diagnostic pop
    return v.dwMajorVersion >= 6 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1);
}

// Bitmap `id` (a dark arrow on white) on the header's own face colour, scaled to `dpi`: each
// pixel multiplies the face colour by its own shade, so that white becomes the face.
HBITMAP MakeSortBitmap(int id, int dpi) {
    auto source = static_cast<HBITMAP>(
        ::LoadImageW(ui::Instance(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!source) return nullptr;
    BITMAP info{};
    ::GetObjectW(source, sizeof info, &info);
    const int w = info.bmWidth, h = info.bmHeight;
    std::vector<uint32_t> in(static_cast<size_t>(w) * h);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height asks for rows from the top down, so pixel (x, y) is in[y * w + x]. The
    // output section below is made the same way.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, source, 0, static_cast<UINT>(h), in.data(), &bi, DIB_RGB_COLORS);
    ::DeleteObject(source);
    // Enlarges by nearest pixel: for 10 rows drawn as 15, output row 14 reads source row 14 * 10 /
    // 15 = 9, still inside the source. In the shading, a face value of 240 with a pixel of 128
    // gives 240 * 128 / 255 = 120.
    const int W = ui::Scale(w, dpi), H = ui::Scale(h, dpi);
    bi.bmiHeader.biWidth = W;
    bi.bmiHeader.biHeight = -H;
    void* bits = nullptr;
    HBITMAP out = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, dc);
    if (!out || !bits) return out;
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    const uint32_t fr = GetRValue(face), fg = GetGValue(face), fb = GetBValue(face);
    auto* px = static_cast<uint32_t*>(bits);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t p = in[static_cast<size_t>(y * h / H) * w + x * w / W];
            uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
            px[static_cast<size_t>(y) * W + x] = ((fr * r / 255) << 16) | ((fg * g / 255) << 8) | (fb * b / 255);
        }
    return out;
}
}  // namespace

CFileView::CFileView() : sortArrows_(SystemDrawsSortArrows()) {}

// The bitmaps are made on first use by SetHeaderSortMark and stored here, so the view owns them.
CFileView::~CFileView() {
    for (HBITMAP& b : sortBitmaps_)
        if (b) ::DeleteObject(b);
}

// The mark has to be removed while sortArrows_ still names the style it was drawn in. The new
// style appears with the next SetSortIndicator call that names a column.
void CFileView::UseSortBitmaps(bool on) {
    SetSortIndicator(sortColumn_, -1, ascending_);
    sortArrows_ = !on;
}

// Moves the sort mark from one column to another, where -1 stands for no column. `bitmaps` is the
// caller's cache, slot 0 for ascending and 1 for descending; the caller frees it.
void SetHeaderSortMark(HWND list, int oldColumn, int newColumn, bool ascending, bool arrows, HBITMAP (&bitmaps)[2]) {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    if (!header) return;
    // Reads the present format first, so that alignment and the other flags survive when the item
    // is written back. It fails for a column of -1, which is how both branches skip a missing
    // column.
    auto get = [header](int column, HDITEMW& item) {
        item.mask = HDI_FORMAT;
        return column >= 0 && ::SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
    };
    if (arrows) {
        // The old column is cleared before the new one is marked. When both are the same column,
        // as on a change of direction, the reverse order would wipe the new arrow.
        auto set = [&](int column, int flags) {
            HDITEMW item{};
            if (!get(column, item)) return;
            item.fmt = (item.fmt & ~(HDF_SORTUP | HDF_SORTDOWN)) | flags;
            ::SendMessageW(header, HDM_SETITEMW, column, reinterpret_cast<LPARAM>(&item));
        };
        set(oldColumn, 0);
        set(newColumn, newColumn < 0 ? 0 : ascending ? HDF_SORTUP : HDF_SORTDOWN);
        return;
    }
    // Older headers: bitmap 137 (ascending) or 136 (descending) right of the text.
    HDITEMW item{};
    if (get(oldColumn, item)) {
        item.mask = HDI_FORMAT | HDI_BITMAP;
        item.fmt = (item.fmt & ~(HDF_BITMAP | HDF_BITMAP_ON_RIGHT)) | HDF_STRING;
        item.hbm = nullptr;
        ::SendMessageW(header, HDM_SETITEMW, oldColumn, reinterpret_cast<LPARAM>(&item));
    }
    item = {};
    if (!get(newColumn, item)) return;
    HBITMAP& bitmap = bitmaps[ascending ? 0 : 1];
    if (!bitmap) bitmap = MakeSortBitmap(ascending ? IDB_SORT_UP : IDB_SORT_DOWN, ui::DpiOf(list));
    item.mask = HDI_FORMAT | HDI_BITMAP;
    item.fmt |= HDF_STRING | HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
    item.hbm = bitmap;
    ::SendMessageW(header, HDM_SETITEMW, newColumn, reinterpret_cast<LPARAM>(&item));
}

bool HeaderDrawsSortArrows() { return SystemDrawsSortArrows(); }

void CFileView::SetSortIndicator(int oldColumn, int newColumn, bool ascending) {
    SetHeaderSortMark(list_.Handle(), oldColumn, newColumn, ascending, sortArrows_, sortBitmaps_);
}

// Opens the folder behind a tree node. A group or search node, or a record the scan does not hold,
// leaves no current folder and hence an empty list with a count of 0.
void CFileView::ShowFolder(const CLeftView& tree, HTREEITEM item) {
    scan_ = nullptr;
    haveFolder_ = false;
    if (TreeItemData* data = tree.Data(item); data && data->record != 0 && files_) {
        scan_ = files_->FindDriveScan(std::u16string{data->drive, u':'});
        if (scan_ && scan_->Find(data->record)) {
            folder_ = data->record;
            haveFolder_ = true;
            if (AppSettings().UseAutoSort) {
                SetSortIndicator(-1, sortColumn_, ascending_);
                SortChildren();
            } else {
                // Without automatic sorting the children are shown in the order they have now, so
                // no column may claim to be the sort column.
                SetSortIndicator(sortColumn_, -1, ascending_);
            }
        }
    }
    // Comes after SortChildren, since the row mapping depends on the child order. The first row
    // then gets the focus without being selected, which gives the keyboard a starting point.
    Recount();
    if (!rows_.empty()) {
        list_.Send(LVM_ENSUREVISIBLE, 0, FALSE);
        LVITEMW it{};
        it.stateMask = LVIS_FOCUSED;
        it.state = LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
    }
    ShowCountStatus();
}

void CFileView::ClickColumn(int column) {
    if (column < 0 || column > 4) return;
    // A new column starts ascending and a second click on the same one reverses it. sortColumn_ is
    // updated after the indicator call, which still needs the old column, and before SortChildren,
    // which reads the new one.
    ascending_ = column != sortColumn_ ? true : !ascending_;
    SetSortIndicator(sortColumn_, column, ascending_);
    sortColumn_ = column;
    // Sorting by date or chance may read the disk for each file, hence the wait cursor.
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    SortChildren();
    Recount();
    if (!rows_.empty()) {
        LVITEMW it{};
        it.stateMask = LVIS_FOCUSED;
        it.state = LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
    }
    ::SetCursor(old);
}

// Looks for a name that begins with `prefix`, ignoring the case of A to Z, and wraps round: with 5
// rows and start 3 it tries 3, 4, 0, 1, 2. A start outside the list means row 0; an empty list or
// prefix gives -1.
int CFileView::FindRow(const std::u16string& prefix, int start) const {
    const int n = static_cast<int>(rows_.size());
    if (n == 0 || prefix.empty()) return -1;
    if (start < 0 || start >= n) start = 0;
    const std::u16string want = LowerText(prefix);
    for (int i = 0; i < n; ++i) {
        int row = (start + i) % n;
        FileRecord* r = RowRecord(row);
        if (r && r->name.size() >= want.size() && LowerText(r->name.substr(0, want.size())) == want) return row;
    }
    return -1;
}

// Gives -1 if the record is hidden or is not in the folder now shown.
int CFileView::RowOfRecord(uint64_t id) const {
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        if (FileRecord* r = RowRecord(row); r && r->id == id) return row;
    return -1;
}

bool CFileView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_SHOW_NODE: {
        if (tree_) ShowFolder(*tree_, reinterpret_cast<HTREEITEM>(l));
        result = 0;
        return true;
    }
    case WM_SELECT_RECORD: {
        auto* record = reinterpret_cast<const FileRecord*>(l);
        // Just the record's id is used; its row is looked up in the present mapping. A record
        // without a row leaves selection and focus as they are.
        int row = record ? RowOfRecord(record->id) : -1;
        if (row >= 0) {
            ::SetFocus(list_.Handle());
            // Row -1 addresses all rows, so the earlier selection is cleared before the one row is
            // selected, focused and scrolled into view.
            list_.Select(-1, false);
            LVITEMW it{};
            it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            it.state = LVIS_SELECTED | LVIS_FOCUSED;
            list_.Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&it));
            list_.Send(LVM_ENSUREVISIBLE, row, FALSE);
        }
        result = 0;
        return true;
    }
    default:
        return CListPaneView::OnMessage(msg, w, l, result);
    }
}

void CFileView::ActivateRow(int row) {
    FileRecord* r = RowRecord(row);
    HWND frame = ::GetAncestor(hwnd_, GA_ROOT);
    // A folder is passed on by child index, not by row, because rows skip hidden children. A file
    // that cannot be previewed does nothing.
    if (r && r->isFolder) ::SendMessageW(frame, WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), RowToChild(row));
    else if (r && IsPreviewable(*r)) ::SendMessageW(frame, WM_COMMAND, ID_PREVIEW, 0);
}

bool CFileView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle()) return false;
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
        LVITEMW& item = info->item;
        FileRecord* r = RowRecord(item.iItem);
        if (!r) return true;
        if (item.mask & LVIF_TEXT) {
            // The control is given a pointer, so the text must outlive this call; it lives in the
            // member cell_ until the next cell is asked for.
            cell_ = plat::ToWide(CellText(item.iItem, item.iSubItem));
            item.pszText = cell_.data();
        }
        if (item.mask & LVIF_IMAGE) {
            const CAppImages& images = AppImages();
            item.iImage = !r->isFolder ? images.deletedFileImage
                          : r->isDeleted ? images.deletedFolderImage
                                         : images.folderImage;
        }
        item.mask |= LVIF_DI_SETITEM;
        result = 0;
        return true;
    }
    // A virtual list cannot search its own rows, so typing a name ends up here. The result is the
    // row, or -1 for no match.
    case LVN_ODFINDITEMW: {
        auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
        result = -1;
        if ((find->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) && find->lvfi.psz)
            result = FindRow(plat::FromWide(find->lvfi.psz), find->iStart);
        return true;
    }
    case LVN_ITEMACTIVATE:
    case NM_RETURN:
        return OnActivation(header, result);
    case LVN_ITEMCHANGED: {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (change->iItem < 0 && change->uChanged == 0) return true;
        // An open picture preview follows the selection.
        if (CPicturePreviewDlg::Open() && change->iItem >= 0 && (change->uChanged & LVIF_STATE))
            if (FileRecord* r = RowRecord(change->iItem); r && IsPreviewable(*r))
                ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_COMMAND, ID_PREVIEW, 0);
        // Below two selected rows the status shows the folder's count, from two on the number
        // selected.
        int n = list_.SelectedCount();
        if (n < 2) ShowCountStatus();
        else ShowStatus(WithNumber(LoadStringText(IDS_OBJECTS_SELECTED), n));
        result = 0;
        return true;
    }
    case LVN_COLUMNCLICK:
        ClickColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        result = 0;
        return true;
    case NM_RCLICK: {
        if (!CurrentFolder()) return true;
        std::vector<FileRecord*> records;
        GetSelectedRecords(records);
        int k = 0;
        // Counts the selected folders and deleted files; existing files add nothing. One deleted
        // file selected along with two existing ones gives 1, and so the popup for a single item.
        for (FileRecord* r : records) k += r->isFolder || r->isDeletedFile() ? 1 : 0;
        POINT pt{};
        ::GetCursorPos(&pt);
        ShowContextPopup(hwnd_, k == 1 ? kPopupFilesOne : k == 0 ? kPopupFilesNone : kPopupFilesMany, pt);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}
