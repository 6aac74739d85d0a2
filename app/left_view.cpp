/*
 * Keeps the folder tree in step with the drives and their scans. A node with data carries a key in
 * its lParam, which Data looks up in nodes_; a group carries 0. RefreshDrives inserts the drive
 * nodes, whose folders are still unknown. Selecting or expanding such a node runs PopulateNode,
 * which scans the drive if files_ holds no result and inserts one level of folders. When the
 * control deletes a node, TVN_DELETEITEMW erases its data, so code that deletes nodes or pumps
 * messages must look its data pointers up again.
 */
#include "app/left_view.h"

#include "app/app_images.h"
#include "app/record_list_view.h"
#include "app/drive_view.h"
#include "app/progress_dlg.h"
#include "app/scan_command.h"
#include "core/settings.h"
#include "core/strings.h"
#include "platform/text.h"
#include "scan/drive_list.h"
#include "ui/prompter.h"

namespace {
bool SameDrive(char16_t a, char16_t b) { return plat::AsciiLower(a) == plat::AsciiLower(b); }
}  // namespace

bool CLeftView::CreateControl() {
    if (!tree_.Create(hwnd_, 1, WS_VISIBLE | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT |
                                    TVS_SHOWSELALWAYS))
        return false;
    tree_.SetImageList(AppImages().smallImages.Handle(), TVSIL_NORMAL);
    RefreshDrives();
    return true;
}

// Keys start at 1, so a group's 0 is not found and gives null. The pointer stays good until the
// node's entry is erased: an unordered_map does not move its elements when it grows.
TreeItemData* CLeftView::Data(HTREEITEM item) const {
    if (!item) return nullptr;
    auto found = nodes_.find(tree_.ItemData(item));
    return found == nodes_.end() ? nullptr : const_cast<TreeItemData*>(&found->second);
}

HTREEITEM CLeftView::InsertNode(HTREEITEM parent, const std::u16string& text, int image, const TreeItemData& data,
                                HTREEITEM after, int openImage) {
    const LPARAM key = nextKey_++;
    // The data is stored before the control learns the key, so a notification sent during the
    // insertion can already find it. A failed insertion takes it out again, and the key stays
    // spent.
    auto [slot, added] = nodes_.emplace(key, data);
    HTREEITEM item = tree_.Insert(parent, text, image, openImage < 0 ? image : openImage, key, after);
    if (!item) nodes_.erase(slot);
    return item;
}

HTREEITEM CLeftView::InsertGroup(const std::u16string& text, int image, HTREEITEM after) {
    return tree_.Insert(nullptr, text, image, image, 0, after);
}

// The data of every deleted node is freed by TVN_DELETEITEM (also when the window goes).
void CLeftView::DeleteNode(HTREEITEM item) {
    if (item) tree_.Delete(item);
}

// The first child is asked for anew after each deletion, since a deleted handle can no longer lead
// to its sibling.
void CLeftView::DeleteChildren(HTREEITEM item) {
    while (HTREEITEM c = tree_.Child(item)) DeleteNode(c);
}

namespace {
// The key has to be 0 as well as the label equal, so a node with data is not taken for a group
// because of its text.
HTREEITEM FindGroup(const ui::TreeView& tree, const char16_t* label) {
    for (HTREEITEM t = tree.Root(); t; t = tree.Sibling(t))
        if (tree.ItemData(t) == 0 && tree.ItemText(t) == label) return t;
    return nullptr;
}
}  // namespace

HTREEITEM CLeftView::FindDriveIn(HTREEITEM group, char16_t drive) const {
    for (HTREEITEM c = tree_.Child(group); c; c = tree_.Sibling(c))
        if (TreeItemData* d = Data(c); d && SameDrive(d->drive, drive)) return c;
    return nullptr;
}

// Can be run again at any time: a drive that has its node keeps it with the folders below, and the
// nodes of drives no longer listed stay.
void CLeftView::RefreshDrives() {
    const int before = tree_.Count();
    const CAppImages& images = AppImages();
    HTREEITEM logical = FindGroup(tree_, kLogicalDrives);
    if (!logical) logical = InsertGroup(kLogicalDrives, images.driveImage, TVI_FIRST);
    // With C, D and E listed and only D new, `after` holds C's node when D is inserted, which puts
    // D between the two. A new volume with no node before it goes to the end.
    HTREEITEM after = TVI_LAST;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
        char16_t letter = v.root.empty() ? 0 : v.root[0];
        if (HTREEITEM found = FindDriveIn(logical, letter)) {
            after = found;
            continue;
        }
        if (HTREEITEM item = InsertNode(logical, DriveDisplayName(v.root), images.driveImage,
                                        TreeItemData{letter, 0, 5, 0}, after)) {
            // Whether the drive has folders is not known before a scan. The control asks through
            // TVN_GETDISPINFOW, which answers 1, so the expand button shows at once.
            SetChildren(item, I_CHILDRENCALLBACK);
            after = item;
        }
    }
    tree_.Expand(logical);
    // The selection moves to the logical group, so a caller that wants another node selected must
    // select it after this call, as SelectDriveNode does for OpenImage.
    tree_.Select(logical);
    HTREEITEM physical = FindGroup(tree_, kPhysicalDrives);
    if (!physical) physical = InsertGroup(kPhysicalDrives, images.physicalDriveImage);
    // Each drive is named by its place among the drives found now ("硬盘 0" first); a node that
    // is already there takes its new name, a new one goes after the drive before it.
    HTREEITEM previous = nullptr;
    for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
        // Drive 0 gets 0x7B and drive 1 gets 0x7C, just above 'z' (0x7A), which is what isPhysical
        // tests.
        auto code = static_cast<char16_t>(0x7B + d.number);
        if (HTREEITEM found = FindDriveIn(physical, code)) {
            SetText(found, d.name);
            previous = found;
            continue;
        }
        HTREEITEM item = InsertNode(physical, d.name, images.physicalDriveImage, TreeItemData{code, 0, 5, 0},
                                    previous ? previous : TVI_LAST);
        if (!item) continue;
        SetChildren(item, I_CHILDRENCALLBACK);
        previous = item;
    }
    tree_.Expand(physical);
    // Nodes inserted above expanded ones leave the old lines drawn where they were.
    if (tree_.Count() != before) ::InvalidateRect(tree_.Handle(), nullptr, TRUE);
}

void CLeftView::SetText(HTREEITEM item, const std::u16string& text) {
    // pszText is not const, hence the local copy; the control copies the text in its turn, so `w`
    // may end with this function.
    std::wstring w = plat::ToWide(text);
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = w.data();
    tree_.Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

void CLeftView::ReleaseAllData() {
    // The nodes' keys are not used again, so that the control's own deletions later find
    // nothing to free.
    nodes_.clear();
}

bool CLeftView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    // WM_DESTROY reaches this window before its child windows are destroyed, so the tree control
    // still exists here.
    if (msg == WM_DESTROY && tree_.Handle()) ReleaseAllData();
    return CView::OnMessage(msg, w, l, result);
}

bool CLeftView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != tree_.Handle()) return false;
    switch (header->code) {
    case TVN_SELCHANGEDW: {
        auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        HTREEITEM item = change->itemNew.hItem;
        if (item == change->itemOld.hItem) return true;
        // A drive or folder is scanned and filled before the file list shows it.
        if (TreeItemData* data = Data(item); data && data->record != 0) PopulateNode(item);
        // frame_ is null until SetSelectionHandler is called; selections made before that are not
        // reported.
        if (frame_) ::SendMessageW(frame_, WM_TREE_SELECTED, 0, reinterpret_cast<LPARAM>(item));
        result = 0;
        return true;
    }
    case TVN_ITEMEXPANDINGW: {
        auto* change = reinterpret_cast<NMTREEVIEWW*>(header);
        if (change->action & TVE_EXPAND) PopulateNode(change->itemNew.hItem);
        // With 0 the expansion goes on whether or not PopulateNode inserted anything; a nonzero
        // result would stop it.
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
        // Groups and the empty area have no data and get no popup here.
        if (!data) return false;
        tree_.Select(item);
        // The order matters: a folder below a physical drive carries that drive's code, so it gets
        // the physical popup too, and the parent record is looked at for lettered drives only.
        int popup = data->record == 0      ? kPopupTreeSearch
                    : data->isPhysical()   ? kPopupPhysical
                    : data->parentRecord == 0 ? kPopupTreeDrive
                                              : kPopupTreeFolder;
        ShowContextPopup(hwnd_, popup, pt);
        result = 1;
        return true;
    }
    case NM_CUSTOMDRAW: {
        // The selection stays visible in a clear colour while the focus is elsewhere (after
        // "转到包含文件夹", a wizard scan, or with the file list in use).
        auto* draw = reinterpret_cast<NMTVCUSTOMDRAW*>(header);
        // The control announces the single items only when asked to here; without this answer the
        // branch below would not run.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
            result = CDRF_NOTIFYITEMDRAW;
        } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && ::GetFocus() != tree_.Handle() &&
                   reinterpret_cast<HTREEITEM>(draw->nmcd.dwItemSpec) == tree_.Selection()) {
            // With these state bits set the control would paint its own selection colours instead
            // of the two given below.
            draw->nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
            draw->clrText = ::GetSysColor(COLOR_WINDOWTEXT);
            draw->clrTextBk = CRecordListView::InactiveSelectionColour();
            result = CDRF_NEWFONT;
        } else {
            result = CDRF_DODEFAULT;
        }
        return true;
    }
    case NM_SETFOCUS:
    case NM_KILLFOCUS:
        // The selection changes its colours with the focus.
        if (HTREEITEM sel = tree_.Selection()) {
            RECT rc{};
            if (tree_.ItemRect(sel, false, rc)) ::InvalidateRect(tree_.Handle(), &rc, TRUE);
        }
        return false;
    case TVN_DELETEITEMW:
        // Erasing a key that has no entry does nothing, which covers the groups' 0 and the
        // deletions that follow ReleaseAllData.
        nodes_.erase(reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.lParam);
        result = 0;
        return true;
    default:
        return false;
    }
}

void CLeftView::SetChildren(HTREEITEM item, int children) {
    TVITEMW it{};
    it.mask = TVIF_CHILDREN;
    it.hItem = item;
    it.cChildren = children;
    tree_.Send(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it));
}

void CLeftView::ClearNode(HTREEITEM item) {
    TreeItemData* data = Data(item);
    if (!data) return;
    data->populated = 0;
    // The reset also clears the control's mark that the node was expanded once. With that mark
    // set, a later expansion would send no TVN_ITEMEXPANDINGW and PopulateNode would not run.
    // DeleteChildren then takes whatever children are left.
    tree_.Expand(item, TVE_COLLAPSE | TVE_COLLAPSERESET);
    DeleteChildren(item);
    // Drive nodes keep their button: their folders come with the next scan.
    if (data->parentRecord == 0) SetChildren(item, I_CHILDRENCALLBACK);
}

void CLeftView::RebuildChildren(HTREEITEM item) {
    ClearNode(item);
    // Checked first because PopulateNode would start a scan itself; without a result the node is
    // left cleared.
    if (ScanOf(item)) PopulateNode(item);
}

HTREEITEM CLeftView::FindDriveNode(char16_t drive) const {
    for (HTREEITEM top = tree_.Root(); top; top = tree_.Sibling(top)) {
        if (Data(top)) continue;   // search nodes
        if (HTREEITEM found = FindDriveIn(top, drive)) return found;
    }
    return nullptr;
}

HTREEITEM CLeftView::FindChildNode(HTREEITEM item, uint64_t record) const {
    for (HTREEITEM c = tree_.Child(item); c; c = tree_.Sibling(c))
        if (TreeItemData* d = Data(c); d && d->record == record) return c;
    return nullptr;
}

// A search node's scan is filed under the node's own label, so changing that label would lose the
// scan. Drive and folder nodes share their drive's key, such as "c:".
DriveScan* CLeftView::ScanOf(HTREEITEM item) const {
    TreeItemData* data = Data(item);
    if (!data || !files_) return nullptr;
    if (data->record == 0) return files_->FindDriveScan(tree_.ItemText(item));
    return files_->FindDriveScan(std::u16string{data->drive, u':'});
}

FileRecord* CLeftView::RecordOf(HTREEITEM item) const {
    TreeItemData* data = Data(item);
    DriveScan* scan = ScanOf(item);
    return data && scan && data->record ? scan->Find(data->record) : nullptr;
}

bool CLeftView::PopulateNode(HTREEITEM item) {
    TreeItemData* data = Data(item);
    if (!data || data->populated || data->record == 0 || !files_) return false;
    const std::u16string key{data->drive, u':'};
    if (!files_->FindDriveScan(key)) {
        if (data->isPhysical() &&
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_PHYSICAL_SCAN_CONFIRM),
                                          MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return false;
        ScanWithProgress(hwnd_, *files_, key, false);
        data = Data(item);   // the tree may have changed while the scan pumped messages
        if (!data) return false;
    }
    // A scan can end without a result. `populated` is still 0 then, as it is when the user
    // declines, so the next selection or expansion tries again.
    DriveScan* scan = files_->FindDriveScan(key);
    if (!scan) return false;
    FileRecord* folder = scan->Find(data->record);
    // Set before the first insertion, so that a nested call for the same node returns at the top.
    data->populated = 1;
    const char16_t drive = data->drive;
    const uint64_t parent = data->record;
    const CAppImages& images = AppImages();
    int inserted = 0;
    if (folder) {
        const std::vector<RecordId> children = folder->children;
        for (RecordId c : children) {
            FileRecord* child = scan->Find(c);
            // Record 5 is the root folder, which the drive node already shows. On NTFS the root is
            // its own parent, so it can turn up among its own children, and a node for it would
            // nest the drive in itself.
            if (!child || !child->isFolder || child->id == 5) continue;
            if (!AppSettings().ShowEmptyFolders && child->isEmpty) continue;
            int image = child->isDeleted ? images.deletedFolderImage : images.folderImage;
            int open = child->isDeleted ? images.deletedFolderOpenImage : images.folderOpenImage;
            HTREEITEM node = InsertNode(item, child->name, image, TreeItemData{drive, 0, child->id, parent}, TVI_LAST,
                                        open);
            if (!node) continue;
            // The button is decided from the scan, as the grandchildren are inserted only when
            // this node is opened in its turn.
            SetChildren(node, child->hasSubfolders ? 1 : 0);
            ++inserted;
        }
    }
    // Replaces the callback state with the real answer: a folder holding only files, or only
    // hidden empty folders, loses its button.
    SetChildren(item, inserted > 0 ? 1 : 0);
    return true;
}
