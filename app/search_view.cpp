/*
 * Shows the results of one search as an owner-data list. Two scans stand behind each row: the one
 * stored under the result node's text, whose result record lists record ids as its children, and
 * the drive's own scan, in which those ids are looked up. ShowResults sets the drive and the name,
 * Recount then fixes the row count, and the cells are read on demand through RowRecord. Sorting
 * rearranges the ids inside the result record itself, so the order belongs to the results and not
 * to the view.
 */
#include "app/search_view.h"

#include <algorithm>
#include <unordered_set>

#include "app/left_view.h"
#include "app/preview_dlg.h"
#include "core/strings.h"
#include "disk/log.h"
#include "resources/resource.h"
#include "scan/record_view.h"
#include "search/search.h"

// Puts each parent's name in front while climbing: a file in Docs inside Photos gives
// "Photos\Docs\", and a file directly in the root gives an empty text.
std::u16string RecordFolderText(const DriveScan& scan, const FileRecord& record) {
    std::u16string text;
    // A parent chain that loops or leaves the scan ends the walk.
    std::unordered_set<RecordId> seen{record.id};
    // The insert fails for an id already met, which stops a loop; a null from Find stops at a
    // parent the scan does not hold.
    for (const FileRecord* p = scan.Find(record.parentId); p && p->id != RootRecordId && seen.insert(p->id).second;
         p = scan.Find(p->parentId))
        text = p->name + u"\\" + text;
    return text;
}

bool CSearchView::CreateControl() {
    if (!CreateList({{u"名称", 170, LVCFMT_LEFT},
                     {u"于文件夹", 250, LVCFMT_LEFT},
                     {u"大小", 70, LVCFMT_RIGHT},
                     {u"类型", 110, LVCFMT_LEFT},
                     {u"修改时期", 110, LVCFMT_LEFT},
                     {u"状况", 100, LVCFMT_LEFT}},
                    LVS_OWNERDATA))
        return false;
    // The key has to be set first, as LoadColumns looks the widths up under it.
    SetColumnKey(u"SearchColumns");
    LoadColumns();
    return true;
}

DriveScan* CSearchView::CurrentScan() const {
    return files_ && driveLetter ? files_->FindDriveScan(std::u16string{driveLetter, u':'}) : nullptr;
}

DriveScan* CSearchView::Results() const {
    return files_ && !resultName_.empty() ? files_->FindDriveScan(resultName_) : nullptr;
}

// The const is cast away because SortRows reorders the children of this record.
FileRecord* CSearchView::ResultRecord() const {
    DriveScan* results = Results();
    return results ? const_cast<FileRecord*>(SearchResultRecord(*results)) : nullptr;
}

// Checks the row against both the count given to the control and the present number of ids, since
// the two can differ until the next Recount. An id the scan does not hold gives null, and CellText
// then shows an empty cell.
FileRecord* CSearchView::RowRecord(int row) const {
    FileRecord* result = ResultRecord();
    DriveScan* scan = CurrentScan();
    if (!result || !scan || row < 0 || row >= rows_ || static_cast<size_t>(row) >= result->children.size())
        return nullptr;
    return scan->Find(result->children[static_cast<size_t>(row)]);
}

std::u16string CSearchView::CellText(int row, int column) const {
    FileRecord* r = RowRecord(row);
    if (!r) return {};
    switch (column) {
    case 0: return r->name;
    case 1: {
        DriveScan* scan = CurrentScan();
        return scan ? RecordFolderText(*scan, *r) : std::u16string();
    }
    case 2: return RecordSizeText(*r);
    case 3: return RecordTypeText(*r);
    case 4: return RecordDateText(*r);
    case 5: return ChanceCell(*r);
    default: return {};
    }
}

// Without the drive's scan the ids lead to no records, so the list shows no rows even if results
// exist. Redrawing is off while the count changes, and the whole list is repainted afterwards.
void CSearchView::Recount() {
    FileRecord* result = ResultRecord();
    rows_ = result && CurrentScan() ? static_cast<int>(result->children.size()) : 0;
    list_.Send(WM_SETREDRAW, FALSE);
    list_.DeleteAll();
    list_.Send(LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_), 0);
    list_.Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
}

std::u16string CSearchView::CountStatus() const { return FormatText(LoadStringText(IDS_SEARCH_FOUND), rows_); }

uint32_t CSearchView::SelectedStatusId() const { return IDS_SEARCH_SELECTED; }

void CSearchView::ShowResults(const CLeftView& tree, HTREEITEM item) {
    TreeItemData* data = tree.Data(item);
    // Cleared first, so that a node which is not a search result leaves the view empty rather than
    // showing the previous search.
    resultName_.clear();
    if (data && data->record == 0) {
        driveLetter = data->drive;
        resultName_ = tree.Tree().ItemText(item);
    }
    // The rows come in the order the result record holds them.
    SetSortIndicator(sortColumn_, -1, ascending_);
    Recount();
    if (rows_ > 0) {
        // Row 0 gets the selection, the focus and the selection mark, the mark being the row from
        // which a Shift selection extends.
        LVITEMW it{};
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        it.state = LVIS_SELECTED | LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
        list_.Send(LVM_SETSELECTIONMARK, 0, 0);
        list_.Send(LVM_ENSUREVISIBLE, 0, FALSE);
    }
    RowsShown();
    ShowStatus(CountStatus());
}

void CSearchView::SortRows() {
    FileRecord* result = ResultRecord();
    DriveScan* scan = CurrentScan();
    if (!result || !scan) return;
    struct Item {
        FileRecord* record;
        RecordId id;
        std::u16string folder;   // column 1's key, lower-cased
    };
    std::vector<Item> items;
    items.reserve(result->children.size());
    const int column = sortColumn_;
    for (RecordId id : result->children) {
        // An id without a record stays in the list with a null pointer, so no id is lost when the
        // order is written back.
        FileRecord* r = scan->Find(id);
        // The folder text is built once per row here, as building it in each comparison would
        // climb the parents again and again.
        items.push_back({r, id, column == 1 && r ? LowerText(RecordFolderText(*scan, *r)) : std::u16string()});
    }
    if (column == 5) {
        // Rates every file once before the sort compares them.
        for (Item& it : items)
            if (it.record) ChanceCell(*it.record);
    }
    const bool up = ascending_;
    // Column 1 runs from Z to A when ascending; the others use the file list's orderings
    // (its columns are these without the folder).
    auto less = [column](const Item& a, const Item& b) {
        if (column == 1) return b.folder < a.folder;
        // Columns past the folder shift down by one: size, 2 here, is 1 in the file list, and
        // status, 5 here, is 4 there.
        return FileColumnLess(column == 0 ? 0 : column - 1, *a.record, *b.record);
    };
    // Rows without a record go last when ascending and first when descending, and never reach
    // `less`, which dereferences both. Descending swaps the arguments instead of negating the
    // result, so equal rows still compare as equal and keep their order.
    std::stable_sort(items.begin(), items.end(), [&](const Item& x, const Item& y) {
        if (!x.record || !y.record) return up ? (x.record && !y.record) : (!x.record && y.record);
        return up ? less(x, y) : less(y, x);
    });
    for (size_t i = 0; i < items.size(); ++i) result->children[i] = items[i].id;
}

// An owner-data list keeps its selection by row number, so after a sort it would mark other files;
// it is cleared instead.
void CSearchView::ShowSorted() {
    list_.Select(-1, false);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
    ShowSelectionStatus();
}

bool CSearchView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    if (msg == WM_SHOW_NODE) {
        if (tree_) ShowResults(*tree_, reinterpret_cast<HTREEITEM>(l));
        result = 0;
        return true;
    }
    return CRecordListView::OnMessage(msg, w, l, result);
}

// Sends the preview command to the top-level window, as a menu choice would, and does so only for
// a previewable record.
void CSearchView::ActivateRow(int row) {
    FileRecord* r = RowRecord(row);
    if (r && IsPreviewable(*r)) ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_COMMAND, ID_PREVIEW, 0);
}

void CSearchView::FollowPreview(const FileRecord& record) {
    if (previewFollower_) previewFollower_(record);
}

// Only deleted files count: three selected rows with one deleted file among them get the popup for
// one, and an empty selection gets the one for none.
int CSearchView::ContextPopupFor(const std::vector<FileRecord*>& selected) const {
    int deleted = 0;
    for (FileRecord* r : selected) deleted += r->isDeletedFile() ? 1 : 0;
    return deleted == 1 ? kPopupSearchOne : deleted == 0 ? kPopupSearchNone : kPopupSearchMany;
}

std::u16string CSearchView::ColumnSample(int column) const {
    return column == 4 ? DateSample() : column == 5 ? ChanceSample() : std::u16string();
}

// Speaks only when a result record exists, so a search that found nothing differs from a view with
// no search to show.
std::u16string CSearchView::EmptyText() const {
    return ResultRecord() ? LoadStringText(IDS_EMPTY_SEARCH) : std::u16string();
}
