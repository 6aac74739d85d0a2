/*
 * Runs a list of file records: it answers the list's requests for text and icons, sorts on column
 * clicks, draws ratings and selections in colour, and keeps the column widths. Nearly everything
 * enters through OnNotify, which looks up the record with RowRecord and the text with CellText.
 * Widths are fitted to the content until the user changes one; set_ holds the pixel widths the
 * code last set, and a difference from them, or userWidths_, ends the fitting. SetWidth is
 * therefore the way to change a width from code. FileColumnLess gives the order of two records for
 * a column.
 */
#include "app/record_list_view.h"

#include <algorithm>
#include <vector>

#include "app/app_images.h"
#include "app/preview_dlg.h"
#include "app/window_settings.h"
#include "core/strings.h"
#include "disk/log.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/record_view.h"
#include "scan/tree.h"
#include "ui/dpi.h"

namespace {
// Whether the header draws sort arrows itself: Windows XP (5.1) and every version from 6 on.
bool SystemDrawsSortArrows() {
    // Windows 2000 reports 5.0 and gets the bitmaps, while XP reports 5.1 and gets the arrows. If
    // the version cannot be read, the arrows are assumed.
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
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
    // A negative height asks for the top row first, in the source as in the result, so that row y
    // means the same in both.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, source, 0, static_cast<UINT>(h), in.data(), &bi, DIB_RGB_COLORS);
    ::DeleteObject(source);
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
            // Nearest source pixel by integer division: going from 8 to 12 pixels wide, x = 5
            // reads source column 5 * 8 / 12 = 3.
            uint32_t p = in[static_cast<size_t>(y * h / H) * w + x * w / W];
            uint32_t b = p & 0xFF, g = (p >> 8) & 0xFF, r = (p >> 16) & 0xFF;
            // The pixel holds red in its high byte, a COLORREF in its low one, hence the split
            // into channels. With a face value of 240, a shade of 255 gives 240, 128 gives 120 and
            // 0 stays black.
            px[static_cast<size_t>(y) * W + x] = ((fr * r / 255) << 16) | ((fg * g / 255) << 8) | (fb * b / 255);
        }
    return out;
}

// Shows the sort mark of `newColumn` (none for -1) in the header of `list` and takes it off
// `oldColumn`: the header's own arrows when `arrows`, else bitmap 137 (ascending) or 136
// (descending) right of the text, made once into `bitmaps` (ascending, descending).
void SetHeaderSortMark(HWND list, int oldColumn, int newColumn, bool ascending, bool arrows, HBITMAP (&bitmaps)[2]) {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    if (!header) return;
    // Reads the column's present format, so that its alignment and other flags survive the change.
    // It fails for column -1, which is how "no column" is skipped on either side.
    auto get = [header](int column, HDITEMW& item) {
        item.mask = HDI_FORMAT;
        return column >= 0 && ::SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
    };
    // The old column is cleared before the new one is marked. When the same column is clicked
    // again both are the same, and the other order would wipe the new mark.
    if (arrows) {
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
    // Made at the list's DPI on first use and kept; a failed attempt leaves null, so the next call
    // tries again.
    if (!bitmap) bitmap = MakeSortBitmap(ascending ? IDB_SORT_UP : IDB_SORT_DOWN, ui::DpiOf(list));
    item.mask = HDI_FORMAT | HDI_BITMAP;
    item.fmt |= HDF_STRING | HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
    item.hbm = bitmap;
    ::SendMessageW(header, HDM_SETITEMW, newColumn, reinterpret_cast<LPARAM>(&item));
}
}  // namespace

CRecordListView::CRecordListView() : sortArrows_(SystemDrawsSortArrows()) {}

// The header only borrows the sort bitmaps; this object owns them.
CRecordListView::~CRecordListView() {
    for (HBITMAP& b : sortBitmaps_)
        if (b) ::DeleteObject(b);
}

// Adds to `out` without clearing it and returns how many were added. Selected rows that have no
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

ListSelection CRecordListView::Selection() const {
    ListSelection s;
    std::vector<FileRecord*> records;
    s.rows = GetSelectedRecords(records);
    for (FileRecord* r : records) s.anyDeletedOrFolder |= r->isDeleted || r->isFolder;
    if (!records.empty()) s.firstRecordSize = records.front()->size;
    // The two flags for a single file are set only when exactly one record is selected and it is a
    // deleted file; with two pictures selected, onePicture keeps its default.
    if (records.size() == 1 && records.front()->isDeletedFile()) {
        s.oneDeletedFile = true;
        s.onePicture = IsPreviewable(*records.front());
    }
    return s;
}

// Finds the first name that begins with `prefix`, ignoring case, and wraps round: with 5 rows and
// start 3 it tries 3, 4, 0, 1, 2. A start outside the rows counts as 0; an empty list or prefix
// gives -1.
int CRecordListView::FindRow(const std::u16string& prefix, int start) const {
    const int n = RowCount();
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

void CRecordListView::ClickColumn(int column) {
    if (column < 0 || column >= ColumnCount()) return;
    // A new column starts ascending; the same column again turns the order round.
    ascending_ = column != sortColumn_ ? true : !ascending_;
    // Needs the old sortColumn_ to know which mark to remove, so it comes before the assignment.
    SetSortIndicator(sortColumn_, column, ascending_);
    sortColumn_ = column;
    HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    SortRows();
    ShowSorted();
    ::SetCursor(old);
}

void CRecordListView::UseSortBitmaps(bool on) {
    // The mark has to be removed in the style it was drawn in, because each style clears only its
    // own flags. sortColumn_ is kept, and no mark shows until the next SetSortIndicator call names
    // a column.
    SetSortIndicator(sortColumn_, -1, ascending_);
    sortArrows_ = !on;
}

void CRecordListView::SetSortIndicator(int oldColumn, int newColumn, bool ascending) {
    SetHeaderSortMark(list_.Handle(), oldColumn, newColumn, ascending, sortArrows_, sortBitmaps_);
}

void CRecordListView::ShowSelectionStatus() {
    const int n = list_.SelectedCount();
    // With no row or one row selected the status shows the general count, from two rows on the
    // number selected.
    ShowStatus(n < 2 ? CountStatus() : FormatText(LoadStringText(SelectedStatusId()), n));
}

// Gives the rating text, empty for a record that is not a deleted file. OnCustomDraw also calls it
// just to have the record rated before it picks the colour.
std::u16string CRecordListView::ChanceCell(FileRecord& r) {
    std::u16string text;
    if (r.isDeletedFile()) {
        // The rows drawn are rated while ratings are shown (an NTFS file reads its clusters' bitmap).
        if (AppSettings().ShowRecoveryChanses) RateRecord(r);
        RecoveryChanceText(text, r);
    }
    return text;
}

void CRecordListView::SetWidth(int column, int width) {
    if (column < 0) return;
    // The list reports the change while the message is being sent; the flag keeps OnNotify from
    // taking it for the user's own.
    sizing_ = true;
    list_.Send(LVM_SETCOLUMNWIDTH, column, width);
    sizing_ = false;
    // Columns skipped over get -1, meaning never set: setting column 4 when set_ has 2 entries
    // leaves 2 and 3 at -1.
    if (set_.size() <= static_cast<size_t>(column)) set_.resize(static_cast<size_t>(column) + 1, -1);
    // Read back instead of storing `width`, since the list may settle on another value and
    // UserSizedColumns would then see a change by the user.
    set_[static_cast<size_t>(column)] = static_cast<int>(list_.Send(LVM_GETCOLUMNWIDTH, column));
}

bool CRecordListView::UserSizedColumns() const {
    if (userWidths_) return true;
    // Catches width changes that did not come through the header notifications, by comparing with
    // what SetWidth recorded.
    for (size_t c = 0; c < set_.size(); ++c)
        if (set_[c] >= 0 && static_cast<int>(list_.Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c))) != set_[c]) return true;
    return false;
}

void CRecordListView::LoadColumns() {
    const int count = list_.ColumnCount();
    set_.clear();
    // The starting widths are recorded before any return below, so that a later change by the user
    // can be told even when nothing was stored.
    for (int c = 0; c < count; ++c) set_.push_back(static_cast<int>(list_.Send(LVM_GETCOLUMNWIDTH, c)));
    if (!columnKey_) return;
    std::vector<int> widths = winsettings::LoadColumnWidths(columnKey_, static_cast<size_t>(count));
    if (widths.empty()) return;
    const int dpi = ui::DpiOf(hwnd_);
    // Stored widths are for 96 DPI: 100 becomes 150 pixels at 144 DPI. The loop needs one entry
    // for each column, or an empty result, which was handled above.
    for (int c = 0; c < count; ++c) SetWidth(c, ui::Scale(widths[static_cast<size_t>(c)], dpi));
    // Stored widths were the user's choice, so automatic fitting stays off from here on.
    userWidths_ = true;
}

void CRecordListView::SaveColumns() const {
    // Fitted widths are not stored; LoadColumns would bring them back as the user's own and stop
    // the fitting for good.
    if (!columnKey_ || !list_.Handle() || !UserSizedColumns()) return;
    const int dpi = ui::DpiOf(hwnd_);
    std::vector<int> widths;
    for (int c = 0; c < list_.ColumnCount(); ++c)
        widths.push_back(std::max(1, ::MulDiv(static_cast<int>(list_.Send(LVM_GETCOLUMNWIDTH, c)), 96, dpi)));
    winsettings::SaveColumnWidths(columnKey_, widths);
}

// Measures each column and stores the result for 96 DPI, then lets FillSpareWidth match the total
// to the window. It overwrites widths without asking whether the user set them; RowsShown checks
// that first.
void CRecordListView::FitColumns() {
    const int count = list_.ColumnCount();
    // Measuring is limited to the first 200 rows, so a long list does not slow it down; a longer
    // text further down may be cut off.
    const int rows = std::min(RowCount(), 200);
    const int dpi = ui::DpiOf(hwnd_);
    HWND headerWnd = reinterpret_cast<HWND>(list_.Send(LVM_GETHEADER));
    ui::Header headerCtl(headerWnd);
    fitted96_.assign(static_cast<size_t>(count), 0);
    least96_.assign(static_cast<size_t>(count), 0);
    for (int c = 0; c < count; ++c) {
        auto textWidth = [this](const std::u16string& text) {
            std::wstring w = plat::ToWide(text);
            return static_cast<int>(list_.Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(w.c_str())));
        };
        // The header's text with room for the sort mark; each cell with the list's margins
        // (and the small icon in the first column).
        int width = textWidth(headerCtl.ItemText(c)) + ui::Scale(30, dpi);
        // Taken before the cells are measured: the header's own width is the least that
        // FillSpareWidth may shrink a column to.
        least96_[static_cast<size_t>(c)] = ::MulDiv(width, 96, dpi);
        const int margin = ui::Scale(c == 0 ? 16 + 14 : 14, dpi);
        // A sample text replaces measuring the rows, so the width does not depend on which rows
        // happen to be there.
        if (std::u16string sample = ColumnSample(c); !sample.empty()) width = std::max(width, textWidth(sample) + margin);
        else
            for (int row = 0; row < rows; ++row) width = std::max(width, textWidth(CellText(row, c)) + margin);
        // Capped so that one long name cannot take the whole list. At 96 DPI, a first column whose
        // widest text is 400 pixels gets 320, not 430.
        width = std::min(width, ui::Scale(c == 0 ? 320 : 260, dpi));
        fitted96_[static_cast<size_t>(c)] = ::MulDiv(width, 96, dpi);
        SetWidth(c, width);
    }
    FillSpareWidth();
}

std::u16string CRecordListView::DateSample() { return u"00/00/0000  00:00"; }

std::u16string CRecordListView::ChanceSample() {
    std::u16string widest;
    // Widest by number of characters, not by pixels; of equal lengths the first one stays.
    for (RecoveryChance c : {RecoveryChance::Excellent, RecoveryChance::Good, RecoveryChance::Poor,
                             RecoveryChance::Unrecoverable})
        if (RecoveryChanceName(c).size() > widest.size()) widest = RecoveryChanceName(c);
    return widest;
}

// Starts from the fitted widths each time, not the current ones, so repeated resizing does not add
// up and a column shrunk earlier grows back when there is room.
void CRecordListView::FillSpareWidth() {
    if (fitted96_.empty() || !list_.Handle() || UserSizedColumns()) return;
    RECT rc{};
    ::GetClientRect(list_.Handle(), &rc);
    const int dpi = ui::DpiOf(hwnd_);
    std::vector<int> widths;
    int total = 0;
    for (int w : fitted96_) total += widths.emplace_back(ui::Scale(w, dpi));
    int spare = static_cast<int>(rc.right) - total;
    if (spare >= 0) {
        // All the spare room goes to the first column: a client width of 500 and a total of 460
        // add 40 to it.
        widths[0] += spare;
    } else {
        // Too wide: the columns that give way lose a pixel at a time, always the widest of
        // them, down to their header's width.
        for (; spare < 0; ++spare) {
            int widest = -1;
            for (size_t c = 0; c < widths.size(); ++c)
                if (GivesWay(static_cast<int>(c)) && widths[c] > ui::Scale(least96_[c], dpi) &&
                    (widest < 0 || widths[c] > widths[static_cast<size_t>(widest)]))
                    widest = static_cast<int>(c);
            // Every column that may shrink is at its least width; the rest of the excess stays.
            if (widest < 0) break;
            --widths[static_cast<size_t>(widest)];
        }
    }
    // The other columns still have the width FitColumns gave them, so they are not touched.
    for (size_t c = 0; c < widths.size(); ++c)
        if (GivesWay(static_cast<int>(c)) || c == 0) SetWidth(static_cast<int>(c), widths[c]);
}

void CRecordListView::RowsShown() {
    if (UserSizedColumns()) return;
    if (RowCount() > 0) FitColumns();
    else FillSpareWidth();
}

bool CRecordListView::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    const bool handled = CListPaneView::OnMessage(msg, w, l, result);
    // After the base class has dealt with the message, so that the client width read is the new
    // one. It does not change what is returned.
    if (msg == WM_SIZE) FillSpareWidth();
    return handled;
}

bool CRecordListView::OnNotify(NMHDR* header, LRESULT& result) {
    // The second test is for a list without a header, where a null sender would otherwise match.
    if (header->hwndFrom == reinterpret_cast<HWND>(list_.Send(LVM_GETHEADER)) && header->hwndFrom) {
        // A width the user set (by dragging or by a double click on a divider) stays.
        if ((header->code == HDN_ENDTRACKW || header->code == HDN_ENDTRACKA || header->code == HDN_DIVIDERDBLCLICKW ||
             header->code == HDN_DIVIDERDBLCLICKA || header->code == HDN_ITEMCHANGEDW ||
             header->code == HDN_ITEMCHANGEDA) &&
            !sizing_) {
            // The end of a drag and a double click on a divider come from the user. An item change
            // counts only if it concerns the width, because setting a sort mark reports one as
            // well, for the format.
            auto* change = reinterpret_cast<NMHEADERW*>(header);
            if (header->code != HDN_ITEMCHANGEDW && header->code != HDN_ITEMCHANGEDA) userWidths_ = true;
            else if (change->pitem && (change->pitem->mask & HDI_WIDTH)) userWidths_ = true;
        }
        return false;
    }
    if (header->hwndFrom != list_.Handle()) return false;
    switch (header->code) {
    case NM_SETFOCUS:
    case NM_KILLFOCUS:
        // The selected rows change their colours with the focus.
        ::InvalidateRect(list_.Handle(), nullptr, FALSE);
        return false;
    case NM_CUSTOMDRAW:
        result = OnCustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(header));
        return true;
    case LVN_GETDISPINFOW: {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(header)->item;
        FileRecord* r = RowRecord(item.iItem);
        if (!r) return true;
        if (item.mask & LVIF_TEXT) {
            // Kept in a member because the list reads the pointer after this function has
            // returned; the next text request overwrites it.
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
    case LVN_ODFINDITEMW: {
        auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
        // -1 tells the list that nothing matches, and stands unless the search is by text.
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
        // An index below 0 stands for all rows at once; it is ignored only when nothing changed.
        if (change->iItem < 0 && change->uChanged == 0) return true;
        if (change->iItem >= 0 && (change->uChanged & LVIF_STATE))
            if (FileRecord* r = RowRecord(change->iItem); r && IsPreviewable(*r)) FollowPreview(*r);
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
        const int popup = ContextPopupFor(records);
        // A negative number means that this selection has no menu.
        if (popup < 0) return true;
        POINT pt{};
        ::GetCursorPos(&pt);
        ShowContextPopup(hwnd_, popup, pt);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

COLORREF CRecordListView::InactiveSelectionColour() { return RGB(0xCC, 0xE4, 0xF7); }

COLORREF CRecordListView::ChanceColour(RecoveryChance chance) {
    switch (chance) {
    case RecoveryChance::Excellent:
    case RecoveryChance::Good: return RGB(0x10, 0x80, 0x20);
    case RecoveryChance::Poor: return RGB(0xC8, 0x64, 0x00);
    case RecoveryChance::Unrecoverable: return RGB(0x80, 0x80, 0x80);
    // Means "no colour of its own"; OnCustomDraw puts the window's text colour in its place.
    default: return CLR_DEFAULT;
    }
}

LRESULT CRecordListView::OnCustomDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        // The later stages arrive only if asked for here: each row for the colours, and the end of
        // painting for the text of an empty list.
        return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT: {
        const int row = static_cast<int>(draw.nmcd.dwItemSpec);
        const bool focused = ::GetFocus() == list_.Handle();
        // A selection the list shows while the focus is elsewhere (the folder chooser is open,
        // the tree has the keyboard) in a colour that can be seen, not the faint grey.
        if (!focused && (list_.Send(LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED)) {
            // With the selected state left on, the list would paint its own selection colours over
            // the two set here.
            draw.nmcd.uItemState &= ~(CDIS_SELECTED | CDIS_FOCUS);
            draw.clrText = ::GetSysColor(COLOR_WINDOWTEXT);
            draw.clrTextBk = InactiveSelectionColour();
            selectedRow_ = false;
        } else {
            // Remembered for the cell stages of this same row, which follow before the next row's
            // and must not recolour a focused selection.
            selectedRow_ = focused && (list_.Send(LVM_GETITEMSTATE, row, LVIS_SELECTED) & LVIS_SELECTED);
        }
        return ChanceColumn() >= 0 ? CDRF_NOTIFYSUBITEMDRAW | CDRF_NEWFONT : CDRF_NEWFONT;
    }
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        // The chance column in the colour of its rating (the text stays); a row selected in the
        // focused list keeps the selection's own colours.
        if (draw.iSubItem == ChanceColumn() && !selectedRow_) {
            FileRecord* r = RowRecord(static_cast<int>(draw.nmcd.dwItemSpec));
            if (r) ChanceCell(*r);   // rated now, as the cell's text is about to be
            const COLORREF colour = r && r->isDeletedFile() ? ChanceColour(r->chance) : CLR_DEFAULT;
            draw.clrText = colour == CLR_DEFAULT ? ::GetSysColor(COLOR_WINDOWTEXT) : colour;
        } else if (!selectedRow_) {
            // A colour set for one cell carries over to the next, so cells after the chance column
            // would take the rating's colour without this.
            draw.clrText = ::GetSysColor(COLOR_WINDOWTEXT);
        }
        return CDRF_NEWFONT;
    }
    case CDDS_POSTPAINT: {
        const std::u16string text = RowCount() == 0 ? EmptyText() : std::u16string();
        if (text.empty()) return CDRF_DODEFAULT;
        RECT rc{};
        ::GetClientRect(list_.Handle(), &rc);
        RECT head{};
        // With a hidden header or none, `head` stays all zero and the text starts just below the
        // list's top edge.
        if (HWND h = reinterpret_cast<HWND>(list_.Send(LVM_GETHEADER)); h && ::IsWindowVisible(h)) ::GetWindowRect(h, &head);
        rc.top += (head.bottom - head.top) + ui::Scale(16, ui::DpiOf(hwnd_));
        std::wstring w = plat::ToWide(text);
        HFONT font = reinterpret_cast<HFONT>(list_.Send(WM_GETFONT));
        HGDIOBJ old = font ? ::SelectObject(draw.nmcd.hdc, font) : nullptr;
        ::SetBkMode(draw.nmcd.hdc, TRANSPARENT);
        ::SetTextColor(draw.nmcd.hdc, ::GetSysColor(COLOR_GRAYTEXT));
        ::DrawTextW(draw.nmcd.hdc, w.c_str(), -1, &rc, DT_CENTER | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
        // The device context belongs to the list, so its former font is put back.
        if (old) ::SelectObject(draw.nmcd.hdc, old);
        return CDRF_DODEFAULT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

// Tells whether `a` comes before `b` in ascending order of `column`; equal records give false both
// ways, as a sort needs. The records are not const because column 4 may rate them.
bool FileColumnLess(int column, FileRecord& a, FileRecord& b) {
    switch (column) {
    case 0:
        if (a.isFolder != b.isFolder) return a.isFolder;
        return LowerText(a.name) < LowerText(b.name);
    case 1:
        if (a.isFolder != b.isFolder) return a.isFolder;
        // Two folders count as equal here, whatever their sizes.
        return !a.isFolder && a.size < b.size;
    case 2: {
        // The key puts files before folders and the not deleted before the deleted: file 0,
        // deleted file 1, folder 2, deleted folder 3.
        int ka = (a.isDeleted ? 1 : 0) + 2 * (a.isFolder ? 1 : 0);
        int kb = (b.isDeleted ? 1 : 0) + 2 * (b.isFolder ? 1 : 0);
        if (ka != kb) return ka < kb;
        // Deleted files by extension, from Z to A.
        if (ka == 1) return LowerText(NameExtension(b.name)) < LowerText(NameExtension(a.name));
        return false;
    }
    case 3:
        return RecordDateKey(a) < RecordDateKey(b);
    case 4: {
        if (a.isFolder != b.isFolder) return a.isFolder;
        if (a.isFolder) return false;
        if (AppSettings().ShowRecoveryChanses) {
            // Both are rated before the comparison, since a record not drawn yet may have no
            // rating so far. With ratings switched off, the values already held are compared.
            RateRecord(a);
            RateRecord(b);
        }
        // The higher enum value comes first, so "ascending" here runs from the highest value down.
        return static_cast<int>(a.chance) > static_cast<int>(b.chance);
    }
    default:
        return false;
    }
}
