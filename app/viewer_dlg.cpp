#include "app/viewer_dlg.h"

#include <algorithm>

#include "app/app.h"
#include "controls/hex_edit.h"
#include "core/strings.h"
#include "resources/resource.h"
#include "scan/volume_family.h"
#include "ui/dpi.h"
#include "ui/prompter.h"

namespace {

std::u16string Decimal(uint64_t v) {
    char16_t digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v);
    std::u16string out;
    while (n) out += digits[--n];
    return out;
}

}  // namespace

CViewerDlg::CViewerDlg(const FileRecord& record, const OwnedUnits* owned)
    : ui::Dialog(IDD_VIEWER), record_(record), owned_(owned), reader_(record, recovery::kViewerPolicy),
      hex_(std::make_unique<CHexEditBase>()) {}

CViewerDlg::~CViewerDlg() = default;

std::u16string CViewerDlg::UnitText(int k) const {
    if (k < 0 || static_cast<size_t>(k) >= units_.size()) return {};
    const ViewerUnit& u = units_[static_cast<size_t>(k)];
    // Recycle Bin blocks are numbered from the entry's first unit on.
    return Decimal(hostBlocks_ ? record_.firstUnit + u.unit : u.unit);
}

void CViewerDlg::BuildUnits() {
    using recovery::DataLayout;
    using recovery::ReadStatus;
    const recovery::ReadFailure f = reader_.Open();
    if (!f) {
        switch (f.status) {
        case ReadStatus::TooManyUnits:
        case ReadStatus::MftUnreadable:
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_FILE_CORRUPT), MB_OK | MB_ICONWARNING);
            break;
        case ReadStatus::NoData:
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_VIEWER_NO_DATA), MB_OK | MB_ICONWARNING);
            break;
        default: break;   // the unit size cannot be had: an empty list, without a word
        }
        return;
    }
    const bool recycled = record_.kind == RecordKind::RecycleBin;
    dataSize_ = reader_.dataSize();
    switch (reader_.layout()) {
    case DataLayout::HostFile: {
        hostBlocks_ = true;
        unitSize_ = kRecycleBlock;
        const uint64_t n = dataSize_ / unitSize_ + (dataSize_ % unitSize_ ? 1 : 0);
        if (n > kMaxListedUnits) {
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_FILE_CORRUPT), MB_OK | MB_ICONWARNING);
            return;
        }
        units_.reserve(static_cast<size_t>(n));
        for (uint64_t i = 0; i < n; ++i) units_.push_back(ViewerUnit{i, 1, i});
        break;
    }
    case DataLayout::Resident:
        shown_.assign(reader_.residentValue(), reader_.residentValue() + dataSize_);
        hex_->SetData(shown_.data(), static_cast<uint32_t>(shown_.size()), false);
        break;
    case DataLayout::Compressed:
        ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_VIEWER_COMPRESSED), MB_OK | MB_ICONINFORMATION);
        [[fallthrough]];
    case DataLayout::Contiguous:
    case DataLayout::RunList: {
        unitSize_ = reader_.unitSize();
        // Which units another file uses, as the record's family tells (FAT clusters by their
        // FAT entry, NTFS clusters by the volume bitmap, exFAT clusters by the allocation
        // bitmap and what the scan found owned); sectors and a Recycle Bin entry's own clusters
        // never. A unit whose state cannot be had counts as in use: it lies outside the volume,
        // and nothing of the file can come back from it.
        const VolumeFamily* family = recycled ? nullptr : FamilyOfKind(record_.kind);
        const OwnedUnits none;
        const OwnedUnits& owned = owned_ ? *owned_ : none;
        auto isFree = [&](uint64_t u) -> uint32_t {
            return family && family->unitInUse && family->unitInUse(record_.device, u, owned) ? 0 : 1;
        };
        uint64_t total = 0;
        for (const recovery::DataExtent& e : reader_.extents())
            if (reader_.WillRead(e)) total += e.count;
        if (total > kMaxListedUnits) {
            ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_FILE_CORRUPT), MB_OK | MB_ICONWARNING);
            return;
        }
        units_.reserve(static_cast<size_t>(total));
        for (const recovery::DataExtent& e : reader_.extents()) {
            if (!reader_.WillRead(e)) continue;   // sparse, empty or over-long runs
            for (uint64_t j = 0; j < e.count; ++j) units_.push_back(ViewerUnit{e.unit + j, isFree(e.unit + j), e.vcn + j});
        }
        break;
    }
    case DataLayout::None: break;
    }
}

void CViewerDlg::FillList() {
    HWND list = Item(IDC_VIEWER_LIST);
    // The items' height follows the dialog's font, and so the DPI.
    if (HDC dc = ::GetDC(list)) {
        HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0)));
        TEXTMETRICW tm{};
        ::GetTextMetricsW(dc, &tm);
        ::SelectObject(dc, old);
        ::ReleaseDC(list, dc);
        ::SendMessageW(list, LB_SETITEMHEIGHT, 0, tm.tmHeight + ui::ScaleFor(hwnd_, 2));
    }
    // An owner-data list: item k is units_[k], drawn from there; nothing is stored per item,
    // so a file of 100,000 units is listed at once.
    if (!units_.empty()) ::SendMessageW(list, LB_SETCOUNT, units_.size(), 0);
}

bool CViewerDlg::OnInitDialog() {
    // Control 1005 becomes the hex view.
    hex_->Attach(Item(IDC_VIEWER_HEX));
    BuildUnits();
    FillList();
    buffer_.assign(unitSize_ ? unitSize_ : 1, 0);
    // The data pane: read-only, with the character column and four address digits.
    hex_->SetReadOnly(true, false);
    hex_->SetShowChars(true, false);
    hex_->SetAddressDigits(4, false);
    hex_->SetShowAddress(true, true);
    FitHexView();
    HWND list = Item(IDC_VIEWER_LIST);
    const int count = static_cast<int>(::SendMessageW(list, LB_GETCOUNT, 0, 0));
    if (count > 0) {
        ::SendMessageW(list, LB_SETSEL, TRUE, 0);
        ::SendMessageW(list, LB_SETCARETINDEX, 0, FALSE);
        ShowUnit(0);
    }
    // "反删除选定内容(&S)" is there only while some unit is selected.
    UpdateSelectedButton();
    if (count > 0) return true;   // the focus goes to the list
    // Nothing listed (a resident value, or a file that cannot be shown): the keyboard goes to
    // the bytes, not to an empty list.
    GotoItem(IDC_VIEWER_HEX);
    return false;
}

void CViewerDlg::FitHexView() {
    // The rows of 16 bytes take the width their font gives them, which the dialog's own units
    // do not follow: the hex view is made as wide as its columns, and the dialog narrows with it
    // (what reaches its right margin with it, the close and help buttons moved along), so that
    // no empty band is left right of the characters. Columns wider than the view keep the
    // dialog as it is and scroll.
    const RECT hex = ui::ChildRect(hwnd_, Item(IDC_VIEWER_HEX));
    const int spare = (hex.right - hex.left) - hex_->FittingWidth();
    if (spare <= 0) return;
    for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        RECT r = ui::ChildRect(hwnd_, child);
        if (id == IDOK || id == ID_HELP) {
            ::OffsetRect(&r, -spare, 0);
        } else if (r.right >= hex.right) {
            r.right -= spare;
        } else {
            continue;
        }
        ::SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT window{};
    ::GetWindowRect(hwnd_, &window);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, window.right - window.left - spare, window.bottom - window.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CViewerDlg::ShowUnit(int k) {
    if (k < 0 || static_cast<size_t>(k) >= units_.size() || buffer_.size() < unitSize_ || unitSize_ == 0) return false;
    const ViewerUnit& u = units_[static_cast<size_t>(k)];
    size_t length = unitSize_;
    if (hostBlocks_) {
        // A block that cannot be read (the file is gone, or shorter than it was) is not shown:
        // the previous one stays in view rather than being passed off as this one.
        size_t got = 0;
        if (!reader_.ReadHostBlock(u.unit * kRecycleBlock, buffer_.data(), kRecycleBlock, got) || got == 0) return false;
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got), buffer_.end(), 0);
    } else if (reader_.ReadUnit(u.unit, buffer_.data()) != DS_OK) {
        return false;
    }
    // The unit that holds the end of the stream shows only the bytes that belong to it; a run
    // left out before it (sparse, too long) does not move that end.
    const uint64_t offset = u.position * unitSize_;
    if (u.position <= UINT64_MAX / unitSize_ && offset < dataSize_ && dataSize_ - offset < unitSize_)
        length = static_cast<size_t>(dataSize_ - offset);
    std::u16string caption = LoadStringText(IDS_VIEWER_SHOWING);
    const size_t at = caption.find(u"%d");
    if (at != std::u16string::npos) caption.replace(at, 2, UnitText(k));
    SetItemText(IDC_VIEWER_CAPTION, caption);
    shown_.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
    hex_->SetData(shown_.data(), static_cast<uint32_t>(shown_.size()), true);
    shownItem_ = k;
    return true;
}

void CViewerDlg::UpdateSelectedButton() {
    const LRESULT selected = ::SendMessageW(Item(IDC_VIEWER_LIST), LB_GETSELCOUNT, 0, 0);
    EnableItem(IDC_VIEWER_UNDELETE_SELECTED, selected > 0);
}

void CViewerDlg::CollectSelection() {
    selection_.clear();
    HWND list = Item(IDC_VIEWER_LIST);
    const LRESULT count = ::SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    if (count <= 0) return;
    std::vector<int> items(static_cast<size_t>(count));
    const LRESULT got = ::SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()));
    items.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::sort(items.begin(), items.end());
    selection_.reserve(items.size());
    for (int k : items)
        if (k >= 0 && static_cast<size_t>(k) < units_.size()) selection_.push_back(units_[static_cast<size_t>(k)].unit);
}

bool CViewerDlg::OnCommand(int id, int code, HWND control) {
    switch (id) {
    case IDC_VIEWER_LIST:
        if (code == LBN_SELCHANGE) {
            const LRESULT caret = ::SendMessageW(control, LB_GETCARETINDEX, 0, 0);
            if (caret >= 0) ShowUnit(static_cast<int>(caret));
            UpdateSelectedButton();
        } else if (code == LBN_SELCANCEL) {
            UpdateSelectedButton();
        }
        return true;
    case IDC_VIEWER_UNDELETE_ALL:
        if (code == BN_CLICKED) End(kUndeleteAll);
        return true;
    case IDC_VIEWER_UNDELETE_SELECTED:
        if (code == BN_CLICKED) {
            CollectSelection();
            if (!selection_.empty()) End(kUndeleteSelected);
        }
        return true;
    case ID_HELP:
        if (code == BN_CLICKED) ShowHelp(hwnd_, false, u"viewer.html");
        return true;
    default: return false;
    }
}

bool CViewerDlg::DrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_LISTBOX || item.CtlID != IDC_VIEWER_LIST || item.itemID == static_cast<UINT>(-1)) return false;
    const size_t k = item.itemID;
    if (k >= units_.size()) return false;
    const ViewerUnit& u = units_[k];
    HDC dc = item.hDC;
    const COLORREF oldText = ::GetTextColor(dc), oldBack = ::GetBkColor(dc);
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    if (selected) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_HIGHLIGHT));
    } else {
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    }
    RECT r = item.rcItem;
    ::ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);   // fills with the background colour
    // A unit that another file uses is red, selected or not.
    if (!u.unitFree) ::SetTextColor(dc, RGB(255, 0, 0));
    const std::u16string text = UnitText(static_cast<int>(k));
    const std::wstring wide(text.begin(), text.end());
    ::DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (item.itemState & ODS_FOCUS) ::DrawFocusRect(dc, &item.rcItem);
    ::SetTextColor(dc, oldText);
    ::SetBkColor(dc, oldBack);
    return true;
}

bool CViewerDlg::OnMessage(UINT msg, WPARAM w, LPARAM l, INT_PTR& result) {
    switch (msg) {
    case WM_DRAWITEM:
        if (!DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l))) return false;
        result = TRUE;
        return true;
    case WM_HELP:
        ShowHelp(hwnd_, false, u"viewer.html");
        result = TRUE;
        return true;
    case WM_DESTROY:
        // The list's items refer to the units by index; they go with the window.
        units_.clear();
        units_.shrink_to_fit();
        return false;
    default: return false;
    }
}
