// CSearchView: the list of one search's results (owner data: the rows are the result record's
// children, the texts are asked for as they are drawn).
#include <algorithm>
#include <unordered_set>

#include "app/app_images.h"
#include "app/preview_dlg.h"
#include "app/views.h"
#include "core/strings.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/record_view.h"
#include "scan/tree.h"
#include "search/search.h"
#include "ui/dpi.h"

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerText(std::u16string s) {
    for (char16_t& c : s) c = Lower(c);
    return s;
}

std::u16string WithNumber(const char16_t* format, long long n) {
    std::u16string text = format;
    size_t at = text.find(u"%d");
    if (at != std::u16string::npos) text.replace(at, 2, plat::Utf8ToUtf16(std::to_string(n)));
    return text;
}

bool IsDeletedPicture(const FileRecord& r) { return IsPreviewable(r); }

}  // namespace

std::u16string RecordFolderText(const DriveScan& scan, const FileRecord& record) {
    std::u16string text;
    // A parent chain that loops or leaves the scan ends the walk.
    std::unordered_set<RecordId> seen{record.id};
    for (const FileRecord* p = scan.Find(record.parentId); p && p->id != RootRecordId && seen.insert(p->id).second;
         p = scan.Find(p->parentId))
        text = p->name + u"\\" + text;
    return text;
}

bool CSearchView::CreateControl() {
    return CreateList({{u"名称", 170, LVCFMT_LEFT},
                       {u"于文件夹", 250, LVCFMT_LEFT},
                       {u"大小", 70, LVCFMT_RIGHT},
                       {u"类型", 110, LVCFMT_LEFT},
                       {u"修改时期", 110, LVCFMT_LEFT},
                       {u"状况", 100, LVCFMT_LEFT}},
                      LVS_OWNERDATA);
}

DriveScan* CSearchView::CurrentScan() const {
    return files_ && driveLetter ? files_->FindDriveScan(std::u16string{driveLetter, u':'}) : nullptr;
}

DriveScan* CSearchView::Results() const {
    return files_ && !resultName_.empty() ? files_->FindDriveScan(resultName_) : nullptr;
}

FileRecord* CSearchView::ResultRecord() const {
    DriveScan* results = Results();
    return results ? const_cast<FileRecord*>(SearchResultRecord(*results)) : nullptr;
}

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
    case 2: return FileSizeText(*r);
    case 3: return FileTypeText(*r);
    case 4: return FileDateText(*r);
    case 5: {
        std::u16string text;
        if (r->isDeletedFile()) {
            RateRecord(*r);   // the rows drawn are rated
            RecoveryChanceText(text, *r);
        }
        return text;
    }
    default: return {};
    }
}

void CSearchView::Recount() {
    FileRecord* result = ResultRecord();
    rows_ = result && CurrentScan() ? static_cast<int>(result->children.size()) : 0;
    list_.Send(WM_SETREDRAW, FALSE);
    list_.DeleteAll();
    list_.Send(LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_), 0);
    list_.Send(WM_SETREDRAW, TRUE);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
}

void CSearchView::ShowSelectionStatus() {
    int n = list_.SelectedCount();
    ShowStatus(n < 2 ? WithNumber(LoadStringText(IDS_SEARCH_FOUND).c_str(), rows_) : WithNumber(LoadStringText(IDS_SEARCH_SELECTED).c_str(), n));
}

void CSearchView::ShowResults(const CLeftView& tree, HTREEITEM item) {
    TreeItemData* data = tree.Data(item);
    resultName_.clear();
    if (data && data->record == 0) {
        driveLetter = data->drive;
        resultName_ = tree.Tree().ItemText(item);
    }
    // The rows come in the order the result record holds them.
    SetSortIndicator(sortColumn_, -1, ascending_);
    Recount();
    if (rows_ > 0) {
        LVITEMW it{};
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        it.state = LVIS_SELECTED | LVIS_FOCUSED;
        list_.Send(LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&it));
        list_.Send(LVM_SETSELECTIONMARK, 0, 0);
        list_.Send(LVM_ENSUREVISIBLE, 0, FALSE);
    }
    ShowStatus(WithNumber(LoadStringText(IDS_SEARCH_FOUND).c_str(), rows_));
}

CSearchView::~CSearchView() {
    for (HBITMAP& b : sortBitmaps_)
        if (b) ::DeleteObject(b);
}

void CSearchView::SetSortIndicator(int oldColumn, int newColumn, bool ascending) {
    SetHeaderSortMark(list_.Handle(), oldColumn, newColumn, ascending, sortArrows_, sortBitmaps_);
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
        FileRecord* r = scan->Find(id);
        items.push_back({r, id, column == 1 && r ? LowerText(RecordFolderText(*scan, *r)) : std::u16string()});
    }
    if (column == 5) {
        // Rates every file once before the sort compares them.
        for (Item& it : items)
            if (it.record && it.record->isDeletedFile()) RateRecord(*it.record);
    }
    const bool up = ascending_;
    // Column 1 runs from Z to A when ascending; the others use the file list's orderings
    // (its columns are these without the folder).
    auto less = [column](const Item& a, const Item& b) {
        if (column == 1) return b.folder < a.folder;
        return FileColumnLess(column == 0 ? 0 : column - 1, *a.record, *b.record);
    };
    std::stable_sort(items.begin(), items.end(), [&](const Item& x, const Item& y) {
        if (!x.record || !y.record) return up ? (x.record && !y.record) : (!x.record && y.record);
        return up ? less(x, y) : less(y, x);
    });
    for (size_t i = 0; i < items.size(); ++i) result->children[i] = items[i].id;
}

void CSearchView::ClickColumn(int column) {
    if (column < 0 || column > 5) return;
    ascending_ = column != sortColumn_ ? true : !ascending_;
    SetSortIndicator(sortColumn_, column, ascending_);
    sortColumn_ = column;
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    SortRows();
    list_.Select(-1, false);
    ::InvalidateRect(list_.Handle(), nullptr, TRUE);
    ::SetCursor(old);
    ShowSelectionStatus();
}

int CSearchView::FindRow(const std::u16string& prefix, int start) const {
    if (rows_ == 0 || prefix.empty()) return -1;
    if (start < 0 || start >= rows_) start = 0;
    const std::u16string want = LowerText(prefix);
    for (int i = 0; i < rows_; ++i) {
        int row = (start + i) % rows_;
        FileRecord* r = RowRecord(row);
        if (r && r->name.size() >= want.size() && LowerText(r->name.substr(0, want.size())) == want) return row;
    }
    return -1;
}

bool CSearchView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    if (msg == WM_SHOW_NODE) {
        if (tree_) ShowResults(*tree_, reinterpret_cast<HTREEITEM>(l));
        result = 0;
        return true;
    }
    return CListPaneView::OnMessage(msg, w, l, result);
}

void CSearchView::ActivateRow(int row) {
    FileRecord* r = RowRecord(row);
    if (r && IsDeletedPicture(*r)) ::SendMessageW(::GetAncestor(hwnd_, GA_ROOT), WM_COMMAND, ID_PREVIEW, 0);
}

bool CSearchView::OnNotify(NMHDR* header, LRESULT& result) {
    if (header->hwndFrom != list_.Handle()) return false;
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        FileRecord* r = RowRecord(item.iItem);
        if (!r) return true;
        if (item.mask & LVIF_TEXT) {
            cell_ = plat::ToWide(CellText(item.iItem, item.iSubItem));
            item.pszText = cell_.data();
        }
        if (item.mask & LVIF_IMAGE) {
            const CAppImages& images = AppImages();
            item.iImage = !r->isFolder ? images.deletedFileImage
                          : r->isDeleted ? images.deletedFolderImage
                                         : images.folderImage;
        }
        result = 0;
        return true;
    }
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
        if (change->uChanged & LVIF_STATE) {
            if (FileRecord* r = RowRecord(change->iItem); r && IsDeletedPicture(*r) && previewFollower_)
                previewFollower_(*r);
        }
        ShowSelectionStatus();
        result = 0;
        return true;
    }
    case LVN_ODSTATECHANGED:
        ShowSelectionStatus();
        result = 0;
        return true;
    case LVN_COLUMNCLICK:
        ClickColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
        result = 0;
        return true;
    case NM_RCLICK: {
        std::vector<FileRecord*> records;
        GetSelectedRecords(records);
        int deleted = 0;
        for (FileRecord* r : records) deleted += r->isDeletedFile() ? 1 : 0;
        POINT pt{};
        ::GetCursorPos(&pt);
        ShowContextPopup(hwnd_, deleted == 1 ? kPopupSearchOne : deleted == 0 ? kPopupSearchNone : kPopupSearchMany,
                         pt);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}
