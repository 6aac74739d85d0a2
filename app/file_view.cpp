/*
 * Shows the children of one scanned folder in a virtual list. ShowFolder picks the scan and folder
 * from a tree item, sorts the folder's children in place if automatic sorting is on, and Recount
 * then builds rows_, the map from visible rows to child positions. Cell texts, activation and
 * selection go through that map. Whatever reorders the children or changes which are shown must be
 * followed by Recount, or rows point at the wrong records.
 */
#include "app/file_view.h"

#include <algorithm>

#include "app/left_view.h"
#include "app/preview_dlg.h"
#include "core/settings.h"
#include "core/strings.h"
#include "disk/log.h"
#include "resources/resource.h"
#include "scan/record_view.h"
#include "scan/tree.h"

namespace {
// The record with id 5 is hidden whatever the settings. Files are otherwise shown always, and a
// folder marked empty only when ShowEmptyFolders is on.
bool FolderShown(const FileRecord& r) {
    return r.id != 5 && (!r.isFolder || AppSettings().ShowEmptyFolders || !r.isEmpty);
}
}  // namespace

bool CFileView::CreateControl() {
    // With LVS_OWNERDATA the control stores no items, just their number, so large folders cost no
    // row texts; CellText produces them from the records.
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT},
                     {u"大小", 70, LVCFMT_LEFT},
                     {u"类型", 110, LVCFMT_LEFT},
                     {u"修改时期", 110, LVCFMT_LEFT},
                     {u"状况", 100, LVCFMT_LEFT}},
                    LVS_OWNERDATA))
        return false;
    SetColumnKey(u"FileColumns");
    LoadColumns();
    return true;
}

// Looks the folder up by id on each call instead of keeping a pointer. Null means there is nothing
// to show, and a result that is not null also proves scan_ is set.
FileRecord* CFileView::CurrentFolder() const {
    return scan_ && haveFolder_ ? scan_->Find(folder_) : nullptr;
}

// Hidden children make row and child differ: with four children and the second hidden, rows_ is 0,
// 2, 3 and row 1 is child 2. A row out of range gives -1.
int CFileView::RowToChild(int row) const {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? static_cast<int>(rows_[static_cast<size_t>(row)]) : -1;
}

FileRecord* CFileView::RowRecord(int row) const {
    FileRecord* folder = CurrentFolder();
    int child = RowToChild(row);
    // The child position is checked against the folder again, because rows_ is a copy made at the
    // last Recount.
    if (!folder || child < 0 || static_cast<size_t>(child) >= folder->children.size()) return nullptr;
    return scan_->Find(folder->children[static_cast<size_t>(child)]);
}

std::u16string CFileView::CellText(int row, int column) const {
    FileRecord* r = RowRecord(row);
    if (!r) return {};
    switch (column) {
    case 0: return r->name;
    case 1: return RecordSizeText(*r);
    case 2: return RecordTypeText(*r);
    case 3: return RecordDateText(*r);
    case 4: return ChanceCell(*r);
    default: return {};
    }
}

void CFileView::Recount() {
    rows_.clear();
    if (FileRecord* folder = CurrentFolder()) {
        rows_.reserve(folder->children.size());
        for (size_t i = 0; i < folder->children.size(); ++i)
            if (const FileRecord* r = scan_->Find(folder->children[i]); r && FolderShown(*r)) rows_.push_back(i);
    }
    // Drawing is held off while the old rows go and the new count arrives, which avoids flicker;
    // the list is then repainted as a whole.
    list_.Send(WM_SETREDRAW, FALSE);
    list_.DeleteAll();
    list_.Send(LVM_SETITEMCOUNT, rows_.size(), 0);
    list_.Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
}

std::u16string CFileView::CountStatus() const {
    return FormatText(LoadStringText(IDS_FILES_AND_FOLDERS), static_cast<long long>(rows_.size()));
}

uint32_t CFileView::SelectedStatusId() const { return IDS_OBJECTS_SELECTED; }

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

SortItem MakeSortItem(int column, RecordId id, FileRecord* r) {
    SortItem it;
    it.id = id;
    it.record = r;
    if (!r) return it;
    // Folders get the smaller group, so an ascending sort puts them above files.
    const int folderFirst = r->isFolder ? 0 : 1;
    switch (column) {
    case 0:
        it.group = folderFirst;
        it.text = LowerText(r->name);
        break;
    case 1:
        it.group = folderFirst;
        // Folders share the number 0 and so tie with each other, whatever size their record holds.
        it.number = r->isFolder ? 0 : r->size;
        break;
    case 2:
        // Gives 0 for an existing file, 1 for a deleted file, 2 for an existing folder and 3 for a
        // deleted folder. Only group 1 gets an extension to compare; the members of the other
        // groups tie.
        it.group = (r->isDeleted ? 1 : 0) + 2 * (r->isFolder ? 1 : 0);
        if (it.group == 1) it.text = LowerText(NameExtension(r->name));
        break;
    case 3:
        it.number = RecordDateKey(*r);
        break;
    case 4:
        it.group = folderFirst;
        // The chance is subtracted from 255 so that smaller still comes first: a chance of 200
        // becomes 55 and goes before one of 50, which becomes 205. Folders are not rated.
        if (!r->isFolder) {
            // Rates the file while ratings are shown (an unrated NTFS file reads its clusters'
            // bitmap now).
            if (AppSettings().ShowRecoveryChanses) RateRecord(*r);
            // Higher chances first.
            it.number = static_cast<uint64_t>(255 - static_cast<int>(r->chance));
        }
        break;
    default:
        break;
    }
    return it;
}

// A strict order, as std::sort requires: equal items, two missing records included, give false
// both ways round.
bool SortItemLess(int column, const SortItem& a, const SortItem& b) {
    if (!a.record || !b.record) return a.record && !b.record;
    if (a.group != b.group) return a.group < b.group;
    if (column == 2) return b.text < a.text;   // deleted files by extension, Z to A
    if (column == 0) return a.text < b.text;
    return a.number < b.number;
}
}  // namespace

// Rewrites the order of the folder's own child list, so the result outlives this view's display of
// the folder. The caller runs Recount afterwards.
void CFileView::SortRows() {
    FileRecord* folder = CurrentFolder();
    if (!folder) return;
    auto key = std::make_pair(static_cast<const DriveScan*>(scan_), folder_);
    auto memo = sortMemo_.find(key);
    // The folder was last sorted by this column in this direction, so its children are left as
    // they are and no keys are read again.
    if (memo != sortMemo_.end() && memo->second == std::make_pair(sortColumn_, ascending_)) return;
    const int column = sortColumn_;
    std::vector<SortItem> items(folder->children.size());
    // The keys that read the disk (an NTFS file's date and rating come from its MFT record) are
    // made in record order, which is the MFT's order on disk: the reads then follow each other
    // and the device's cache reads ahead, instead of one small read per file.
    std::vector<size_t> order(items.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Columns 3 and 4 are the date and the chance, whose keys may need disk reads; the other keys
    // come from fields already in memory.
    if (column >= 3)
        std::sort(order.begin(), order.end(),
                  [folder](size_t a, size_t b) { return folder->children[a] < folder->children[b]; });
    // Each key is stored at its child's original position, so the reading order has no effect on
    // the sort's input.
    for (size_t i : order) {
        const RecordId c = folder->children[i];
        items[i] = MakeSortItem(column, c, scan_->Find(c));
    }
    // Descending swaps the arguments instead of negating the answer; negation would call equal
    // items less than each other and break std::sort. The whole order is reversed, so files then
    // come before folders. Ties have no guaranteed order.
    if (ascending_)
        std::sort(items.begin(), items.end(),
                  [column](const SortItem& x, const SortItem& y) { return SortItemLess(column, x, y); });
    else
        std::sort(items.begin(), items.end(),
                  [column](const SortItem& x, const SortItem& y) { return SortItemLess(column, y, x); });
    // There is one item per child, records missing from the scan included, so the ids are
    // rearranged and none is lost.
    for (size_t i = 0; i < items.size(); ++i) folder->children[i] = items[i].id;
    sortMemo_[key] = {sortColumn_, ascending_};
}

void CFileView::ShowSorted() {
    Recount();
    if (!rows_.empty()) {
        LVITEMW it{};
        // The mask names the focus alone, so the first row gets the focus rectangle without
        // becoming selected.
        it.stateMask = LVIS_FOCUSED;
        it.state = LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
    }
}

void CFileView::ShowFolder(const CLeftView& tree, HTREEITEM item) {
    // Cleared first, so a tree item without data, with record 0 or from an unknown drive leaves an
    // empty view and not the previous folder.
    scan_ = nullptr;
    haveFolder_ = false;
    if (TreeItemData* data = tree.Data(item); data && data->record != 0 && files_) {
        scan_ = files_->FindDriveScan(std::u16string{data->drive, u':'});
        if (scan_ && scan_->Find(data->record)) {
            folder_ = data->record;
            haveFolder_ = true;
            // Sorting has to happen before the Recount below, which stores child positions. With
            // automatic sorting off the children keep their present order.
            if (AppSettings().UseAutoSort) {
                SetSortIndicator(-1, sortColumn_, ascending_);
                SortRows();
            } else {
                SetSortIndicator(sortColumn_, -1, ascending_);
            }
        }
    }
    Recount();
    if (!rows_.empty()) {
        // Another folder's scroll position means nothing here, so the view returns to the top.
        list_.Send(LVM_ENSUREVISIBLE, 0, FALSE);
        LVITEMW it{};
        it.stateMask = LVIS_FOCUSED;
        it.state = LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
    }
    RowsShown();
    ShowStatus(CountStatus());
}

// A linear search through the visible rows. A record that is in the folder but hidden gives -1,
// the same as one that is absent.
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
        int row = record ? RowOfRecord(record->id) : -1;
        // A null record or one without a row leaves the focus and the selection untouched.
        if (row >= 0) {
            ::SetFocus(list_.Handle());
            // The old selection is removed first, so the requested record ends up as the only
            // selected row.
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
        return CRecordListView::OnMessage(msg, w, l, result);
    }
}

void CFileView::ActivateRow(int row) {
    FileRecord* r = RowRecord(row);
    HWND frame = ::GetAncestor(hwnd_, GA_ROOT);
    // The frame gets the position among the folder's children, not the row, since the two differ
    // when children are hidden. A previewable file takes the same path as the preview command, and
    // other files do nothing.
    if (r && r->isFolder) ::SendMessageW(frame, WM_SELECT_CHILD, reinterpret_cast<WPARAM>(hwnd_), RowToChild(row));
    else if (r && IsPreviewable(*r)) ::SendMessageW(frame, WM_COMMAND, ID_PREVIEW, 0);
}

void CFileView::FollowPreview(const FileRecord&) {
    // Moves an open preview to the new selection by reissuing the preview command; with no preview
    // open, selecting a row does not create one.
    if (CPicturePreviewDlg::Open()) ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_COMMAND, ID_PREVIEW, 0);
}

int CFileView::ContextPopupFor(const std::vector<FileRecord*>& selected) const {
    if (!CurrentFolder()) return -1;
    int k = 0;
    // Existing files are not counted: one deleted file selected with three existing ones still
    // gives 1 and the popup for a single object.
    for (FileRecord* r : selected) k += r->isFolder || r->isDeletedFile() ? 1 : 0;
    return k == 1 ? kPopupFilesOne : k == 0 ? kPopupFilesNone : kPopupFilesMany;
}

std::u16string CFileView::ColumnSample(int column) const {
    return column == 3 ? DateSample() : column == 4 ? ChanceSample() : std::u16string();
}

std::u16string CFileView::EmptyText() const {
    // Without a folder there is no message. After this test scan_ can be used directly, and a
    // cancelled scan is reported before a physical one.
    if (!CurrentFolder()) return {};
    return LoadStringText(scan_->cancelled  ? IDS_EMPTY_CANCELLED
                          : scan_->physical ? IDS_EMPTY_PHYSICAL
                                            : IDS_EMPTY_FOLDER);
}
