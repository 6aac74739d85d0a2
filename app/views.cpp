#include "app/views.h"

#include <cstdio>

#include "app/app_images.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_list.h"
#include "ui/dpi.h"

#include <shellapi.h>

namespace {
constexpr const wchar_t* kViewClass = L"SolvaneView";
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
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

bool CListPaneView::CreateList(std::initializer_list<ColumnSpec> columns) {
    if (!list_.Create(hwnd_, 1, WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS))
        return false;
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    list_.SetImageList(AppImages().smallImages.Handle(), LVSIL_SMALL);
    int dpi = ui::DpiOf(hwnd_);
    int i = 0;
    for (const ColumnSpec& c : columns) list_.InsertColumn(i++, c.title, ui::Scale(c.width, dpi), c.format);
    return true;
}

bool CFileView::CreateControl() {
    return CreateList({{u"名称", 170, LVCFMT_LEFT},
                       {u"大小", 70, LVCFMT_RIGHT},
                       {u"类型", 110, LVCFMT_LEFT},
                       {u"修改时期", 110, LVCFMT_LEFT},
                       {u"状况", 100, LVCFMT_LEFT}});
}

bool CSearchView::CreateControl() {
    return CreateList({{u"名称", 170, LVCFMT_LEFT},
                       {u"于文件夹", 250, LVCFMT_LEFT},
                       {u"大小", 70, LVCFMT_RIGHT},
                       {u"类型", 110, LVCFMT_LEFT},
                       {u"修改时期", 110, LVCFMT_LEFT},
                       {u"状况", 100, LVCFMT_LEFT}});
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

void CDriveView::FillDriveList() {
    int position = 0;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        bool present = false;
        for (int i = 0; i < list_.Count() && !present; ++i)
            present = Lower(static_cast<char16_t>(list_.ItemData(i))) == Lower(letter);
        int index = position++;
        if (present) continue;
        int row = list_.InsertItem(index, DriveDisplayName(v.root), AppImages().driveImage, letter);
        if (v.haveSpace) list_.SetItemText(row, 1, DriveListSizeText(v.size));
        list_.SetItemText(row, 2, v.fileSystem);
    }
}

bool CDriveView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom == list_.Handle() && header->code == LVN_ITEMACTIVATE) {
        auto* act = reinterpret_cast<NMITEMACTIVATE*>(header);
        // The tree selects the drive's node (it looks the row's letter up).
        ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), act->iItem);
        result = 0;
        return true;
    }
    return false;
}

// CHDView

bool CHDView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT}, {u"大小", 70, LVCFMT_LEFT}, {u"模型", 90, LVCFMT_LEFT}}))
        return false;
    FillDriveList();
    return true;
}

void CHDView::FillDriveList() {
    int position = 0;
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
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

bool CHDView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle() || header->code != NM_RCLICK) return false;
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

TreeItemData* CLeftView::Data(HTREEITEM item) const {
    return item ? reinterpret_cast<TreeItemData*>(tree_.ItemData(item)) : nullptr;
}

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

void CLeftView::DeleteChildren(HTREEITEM item) {
    while (HTREEITEM c = tree_.Child(item)) DeleteNode(c);
}

namespace {
HTREEITEM FindGroup(const ui::TreeView& tree, const char16_t* label) {
    for (HTREEITEM t = tree.Root(); t; t = tree.Sibling(t))
        if (reinterpret_cast<TreeItemData*>(tree.ItemData(t)) == nullptr && tree.ItemText(t) == label) return t;
    return nullptr;
}
HTREEITEM FindDriveNode(const CLeftView& view, HTREEITEM group, char16_t drive) {
    for (HTREEITEM c = view.Tree().Child(group); c; c = view.Tree().Sibling(c))
        if (TreeItemData* d = view.Data(c); d && Lower(d->drive) == Lower(drive)) return c;
    return nullptr;
}
}  // namespace

void CLeftView::RefreshDrives() {
    const CAppImages& images = AppImages();
    HTREEITEM logical = FindGroup(tree_, kLogicalDrives);
    if (!logical) logical = InsertNode(nullptr, kLogicalDrives, images.driveImage, nullptr, TVI_FIRST);
    HTREEITEM after = TVI_FIRST;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        if (HTREEITEM found = FindDriveNode(*this, logical, letter)) {
            after = found;
            continue;
        }
        auto* data = new TreeItemData{letter, 0, 5, 0};
        if (HTREEITEM item = InsertNode(logical, DriveDisplayName(v.root), images.driveImage, data, after)) after = item;
    }
    tree_.Expand(logical);
    tree_.Select(logical);
    HTREEITEM physical = FindGroup(tree_, kPhysicalDrives);
    if (!physical) physical = InsertNode(nullptr, kPhysicalDrives, images.physicalDriveImage, nullptr);
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
        auto code = static_cast<char16_t>(0x7B + d.number);
        if (FindDriveNode(*this, physical, code)) continue;
        InsertNode(physical, d.name, images.physicalDriveImage, new TreeItemData{code, 0, 5, 0});
    }
}

bool CLeftView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != tree_.Handle()) return false;
    switch (header->code) {
    case TVN_SELCHANGEDW:
        if (frame_) ::SendMessageW(frame_, WM_TREE_SELECTED, 0,
                                   reinterpret_cast<LPARAM>(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem));
        result = 0;
        return true;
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

std::u16string DriveListSizeText(uint64_t bytes) {
    char buf[64];
    if (bytes > 1000000000ull) std::snprintf(buf, sizeof buf, "%.1f Gb", static_cast<double>(bytes) / 1e9);
    else if (bytes > 1000000ull) std::snprintf(buf, sizeof buf, "%.1f Mb", static_cast<double>(bytes) / 1e6);
    else if (bytes > 1000ull) std::snprintf(buf, sizeof buf, "%.1f Kb", static_cast<double>(bytes) / 1e3);
    else std::snprintf(buf, sizeof buf, "%d 字节", static_cast<int>(bytes));
    return plat::Utf8ToUtf16(buf);
}
