/*
 * Collects the criteria of a search in a three-page property sheet. Each page fills its controls
 * in OnInitDialog, keeps their enabling in step with the clicks, and copies them into its public
 * fields in OnApply. Criteria then gathers those fields into one SearchCriteria, turning kilobytes
 * into bytes. Dates stay local times in the FILETIME layout throughout, so they can be subtracted
 * as plain 64-bit numbers. The number check runs when the size page is left, before its values are
 * stored.
 */
#include "app/search_sheet.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/strings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "ui/prompter.h"

#include <commctrl.h>
#include <shlobj.h>

namespace {

// FILETIME counts in units of 100 nanoseconds, hence ten million to the second.
constexpr uint64_t kTicksPerSecond = 10000000ull;

// The buffer has one character more than the text for the terminator; resizing to the copied count
// drops it again. A missing control reads as empty text.
std::u16string ItemText(HWND page, int id) {
    HWND item = ::GetDlgItem(page, id);
    if (!item) return {};
    std::wstring buf(static_cast<size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
    buf.resize(static_cast<size_t>(::GetWindowTextW(item, buf.data(), static_cast<int>(buf.size()))));
    return plat::FromWide(buf);
}

void SetItemText(HWND page, int id, const std::u16string& text) {
    ::SetDlgItemTextW(page, id, plat::ToWide(text).c_str());
}

bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { ::CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void EnableItem(HWND page, int id, bool on) { ::EnableWindow(::GetDlgItem(page, id), on ? TRUE : FALSE); }

// A local time in the FILETIME layout <-> the SYSTEMTIME a date picker holds (no zone shift).
bool ToSystemTime(uint64_t t, SYSTEMTIME& out) {
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    return ::FileTimeToSystemTime(&ft, &out) != 0;
}
// A SYSTEMTIME that cannot be converted gives 0, the same value PickerTime returns for a picker
// without a date.
uint64_t FromSystemTime(const SYSTEMTIME& st) {
    FILETIME ft{};
    if (!::SystemTimeToFileTime(&st, &ft)) return 0;
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
uint64_t LocalNow() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return FromSystemTime(st);
}
// A time that does not convert leaves the picker as it was.
void SetPicker(HWND page, int id, uint64_t t) {
    SYSTEMTIME st{};
    if (ToSystemTime(t, st)) ::SendDlgItemMessageW(page, id, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}
uint64_t PickerTime(HWND page, int id) {
    SYSTEMTIME st{};
    if (::SendDlgItemMessageW(page, id, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) != GDT_VALID) return 0;
    return FromSystemTime(st);
}

}  // namespace

// Writes `value` only on success, so a caller's earlier number survives text that is refused.
// Signs, spaces and separators are refused like any other non-digit.
bool ParseKilobytes(const std::u16string& text, uint64_t& value) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        // Tests before multiplying, so `v` cannot wrap. With v = 1844674407370955161 a final digit
        // 5 still fits, giving 2^64 - 1; a final 6 lowers the limit to 1844674407370955160 and is
        // refused.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// The largest factor that fits is 2^54 - 1, giving 2^64 - 1024; from 2^54 on the result is held at
// 2^64 - 1 instead of wrapping to a small size.
uint64_t KilobytesToBytes(uint64_t kb) {
    return kb > std::numeric_limits<uint64_t>::max() / 1024 ? std::numeric_limits<uint64_t>::max() : kb * 1024;
}

// ---------------------------------------------------------------------------------------------
// The name page

CSearchNamePropPage::CSearchNamePropPage(std::u16string scopePath)
    : ui::PropertyPage(IDD_SEARCH_NAME), folderPath(scopePath), scopePath_(std::move(scopePath)) {}

bool CSearchNamePropPage::OnInitDialog() {
    SetItemText(hwnd_, IDC_SEARCH_FOLDER, scopePath_);
    SetItemText(hwnd_, IDC_SEARCH_NAME, u"*");
    ::SetFocus(::GetDlgItem(hwnd_, IDC_SEARCH_NAME));
    // By the dialog convention false keeps the focus set above; true would let the dialog choose
    // the control.
    return false;
}

bool CSearchNamePropPage::OnCommand(int id, int code, HWND) {
    if (id != IDC_SEARCH_BROWSE || code != BN_CLICKED) return false;
    Browse();
    return true;
}

void CSearchNamePropPage::Browse() {
    // The chooser starts at the drive the field names ("X:\"), else at the desktop.
    std::u16string typed = ItemText(hwnd_, IDC_SEARCH_FOLDER);
    PIDLIST_ABSOLUTE root = nullptr;
    // Only a colon in second place counts as a drive, so "HardDrive0:\" leaves the root null.
    if (typed.size() >= 2 && typed[1] == u':') {
        // "C:\Photos" is cut to "C:\", and as the root this limits the chooser to that drive.
        std::wstring drive = plat::ToWide(typed.substr(0, 2) + u"\\");
        if (FAILED(::SHParseDisplayName(drive.c_str(), nullptr, &root, 0, nullptr))) root = nullptr;
    }
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.hwndOwner = hwnd_;
    bi.pidlRoot = root;
    bi.pszDisplayName = name;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    // The returned item list belongs to the caller, as does `root`, and both are freed with
    // CoTaskMemFree. A cancel returns null and leaves the field alone, as does a choice without a
    // file system path.
    if (PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&bi)) {
        wchar_t path[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(chosen, path)) SetItemText(hwnd_, IDC_SEARCH_FOLDER, plat::FromWide(path));
        ::CoTaskMemFree(chosen);
    }
    if (root) ::CoTaskMemFree(root);
}

void CSearchNamePropPage::OnApply() {
    folderPath = ItemText(hwnd_, IDC_SEARCH_FOLDER);
    namePattern = ItemText(hwnd_, IDC_SEARCH_NAME);
}

// ---------------------------------------------------------------------------------------------
// The size and date page

CSearchSizeDatePropPage::CSearchSizeDatePropPage() : ui::PropertyPage(IDD_SEARCH_SIZE_DATE) {}

bool CSearchSizeDatePropPage::OnInitDialog() {
    // OnApply takes entry 0 as "at least", so the two texts must keep this order in the list.
    HWND list = ::GetDlgItem(hwnd_, IDC_SEARCH_SIZE_COND);
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::ToWide(LoadStringText(IDS_SEARCH_AT_LEAST)).c_str()));
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plat::ToWide(LoadStringText(IDS_SEARCH_AT_MOST)).c_str()));
    SetItemText(hwnd_, IDC_SEARCH_SIZE_KB, plat::Utf8ToUtf16(std::to_string(sizeKB)));
    // Before any date is picked the range is today, from its first second to its last.
    if (dateFrom == 0 && dateTo == 0) {
        SYSTEMTIME st{};
        ::GetLocalTime(&st);
        st.wHour = st.wMinute = st.wSecond = st.wMilliseconds = 0;
        SetPicker(hwnd_, IDC_SEARCH_DATE_FROM, FromSystemTime(st));
        st.wHour = 23;
        st.wMinute = st.wSecond = 59;
        SetPicker(hwnd_, IDC_SEARCH_DATE_TO, FromSystemTime(st));
    } else {
        SetPicker(hwnd_, IDC_SEARCH_DATE_FROM, dateFrom);
        SetPicker(hwnd_, IDC_SEARCH_DATE_TO, dateTo);
    }
    Check(hwnd_, IDC_SEARCH_SIZE_ON, false);
    Check(hwnd_, IDC_SEARCH_DATE_ON, false);
    ::CheckRadioButton(hwnd_, IDC_SEARCH_LAST_TWO_DAYS, IDC_SEARCH_BETWEEN, IDC_SEARCH_LAST_TWO_DAYS);
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    // Must follow the settings above, because it reads the check boxes and radio buttons back from
    // the controls.
    ApplyEnabling();
    return true;
}

// The pickers need both the date box and the "between" choice; the two radio buttons need only the
// date box.
void CSearchSizeDatePropPage::ApplyEnabling() {
    const bool size = Checked(hwnd_, IDC_SEARCH_SIZE_ON);
    const bool date = Checked(hwnd_, IDC_SEARCH_DATE_ON);
    const bool between = Checked(hwnd_, IDC_SEARCH_BETWEEN);
    EnableItem(hwnd_, IDC_SEARCH_SIZE_COND, size);
    EnableItem(hwnd_, IDC_SEARCH_SIZE_KB, size);
    EnableItem(hwnd_, IDC_SEARCH_LAST_TWO_DAYS, date);
    EnableItem(hwnd_, IDC_SEARCH_BETWEEN, date);
    EnableItem(hwnd_, IDC_SEARCH_DATE_FROM, date && between);
    EnableItem(hwnd_, IDC_SEARCH_DATE_TO, date && between);
}

bool CSearchSizeDatePropPage::OnCommand(int id, int code, HWND) {
    switch (id) {
    case IDC_SEARCH_SIZE_ON:
    case IDC_SEARCH_DATE_ON:
    case IDC_SEARCH_LAST_TWO_DAYS:
    case IDC_SEARCH_BETWEEN:
        if (code != BN_CLICKED) return false;
        ApplyEnabling();
        return true;
    default:
        return false;
    }
}

// Returning false keeps this page in front. The field is checked even while the size condition is
// off, so it must hold a number in any case. The parsed value is dropped here; OnApply parses the
// text again.
bool CSearchSizeDatePropPage::OnKillActive() {
    uint64_t kb = 0;
    if (ParseKilobytes(ItemText(hwnd_, IDC_SEARCH_SIZE_KB), kb)) return true;
    ui::CurrentPrompter().Message(Sheet(), LoadStringText(IDS_SEARCH_NOT_A_NUMBER), MB_OK | MB_ICONEXCLAMATION);
    // The whole text is selected so that typing replaces the refused entry.
    HWND field = ::GetDlgItem(hwnd_, IDC_SEARCH_SIZE_KB);
    ::SetFocus(field);
    ::SendMessageW(field, EM_SETSEL, 0, -1);
    return false;
}

void CSearchSizeDatePropPage::OnApply() {
    sizeAtLeast = ::SendDlgItemMessageW(hwnd_, IDC_SEARCH_SIZE_COND, CB_GETCURSEL, 0, 0) == 0;
    // For the last two days the pickers themselves are set, so both choices are read back by the
    // same code below. 172800 seconds are 2 × 86400, and the range ends at the moment of storing,
    // not at the end of the day.
    if (!Checked(hwnd_, IDC_SEARCH_BETWEEN)) {
        const uint64_t now = LocalNow();
        SetPicker(hwnd_, IDC_SEARCH_DATE_TO, now);
        SetPicker(hwnd_, IDC_SEARCH_DATE_FROM, now - 172800 * kTicksPerSecond);
    }
    sizeEnabled = Checked(hwnd_, IDC_SEARCH_SIZE_ON);
    dateEnabled = Checked(hwnd_, IDC_SEARCH_DATE_ON);
    uint64_t kb = 0;
    // Text that does not parse leaves the previous size standing.
    if (ParseKilobytes(ItemText(hwnd_, IDC_SEARCH_SIZE_KB), kb)) sizeKB = kb;
    // Both ends are stored even when the date condition is off; `dateEnabled` tells whether they
    // count. A picker without a valid date gives 0.
    dateFrom = PickerTime(hwnd_, IDC_SEARCH_DATE_FROM);
    dateTo = PickerTime(hwnd_, IDC_SEARCH_DATE_TO);
}

// ---------------------------------------------------------------------------------------------
// The content page

CSearchContentPropPage::CSearchContentPropPage() : ui::PropertyPage(IDD_SEARCH_CONTENT) {}

bool CSearchContentPropPage::OnInitDialog() {
    // Ties the member to the dialog's own edit control, which exists only once the dialog has been
    // made.
    hexField_.Attach(::GetDlgItem(hwnd_, IDC_SEARCH_HEX));
    ::CheckRadioButton(hwnd_, IDC_SEARCH_TEXT_ON, IDC_SEARCH_HEX_ON, IDC_SEARCH_TEXT_ON);
    ApplyEnabling();
    ::SetFocus(::GetDlgItem(hwnd_, IDC_SEARCH_TEXT));
    return false;
}

// Matching case applies to text only, so its box is enabled and disabled with the text field.
void CSearchContentPropPage::ApplyEnabling() {
    const bool text = Checked(hwnd_, IDC_SEARCH_TEXT_ON);
    EnableItem(hwnd_, IDC_SEARCH_TEXT, text);
    EnableItem(hwnd_, IDC_SEARCH_MATCH_CASE, text);
    EnableItem(hwnd_, IDC_SEARCH_HEX, !text);
}

bool CSearchContentPropPage::OnCommand(int id, int code, HWND) {
    if ((id != IDC_SEARCH_TEXT_ON && id != IDC_SEARCH_HEX_ON) || code != BN_CLICKED) return false;
    // The two choices are apart in the tab order, so each click sets both.
    ::CheckRadioButton(hwnd_, IDC_SEARCH_TEXT_ON, IDC_SEARCH_HEX_ON, id);
    ApplyEnabling();
    ::SetFocus(::GetDlgItem(hwnd_, id == IDC_SEARCH_TEXT_ON ? IDC_SEARCH_TEXT : IDC_SEARCH_HEX));
    return true;
}

void CSearchContentPropPage::OnApply() {
    contentIsHex = Checked(hwnd_, IDC_SEARCH_HEX_ON);
    contentMatchCase = Checked(hwnd_, IDC_SEARCH_MATCH_CASE);
    // The kind has to be read first, since it picks the field; whatever stands in the other field
    // is ignored.
    contentText = ItemText(hwnd_, contentIsHex ? IDC_SEARCH_HEX : IDC_SEARCH_TEXT);
}

// ---------------------------------------------------------------------------------------------
// The sheet

CSearchPropSheet::CSearchPropSheet(std::u16string scopePath) : namePage(std::move(scopePath)) {
    // The sheet is given the addresses of its own members, so the pages outlive the dialog windows
    // and Criteria can still read them after DoModal returns.
    AddPage(&namePage);
    AddPage(&sizeDatePage);
    AddPage(&contentPage);
}

bool CSearchPropSheet::DoModal(HWND parent) {
    // The date picker class must be registered before the size and date page is created, or its
    // dialog could not make the pickers.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    return ui::PropertySheet::DoModal(parent, kCaption);
}

void CSearchPropSheet::OnInitialized() {
    HWND sheet = Handle();
    ::SetDlgItemTextW(sheet, IDOK, plat::ToWide(kSearchNow).c_str());
}

// Reads the pages' fields, not their controls, so it works after the windows are gone.
SearchCriteria CSearchPropSheet::Criteria() const {
    SearchCriteria c;
    c.namePattern = namePage.namePattern;
    c.folderPath = namePage.folderPath;
    c.sizeEnabled = sizeDatePage.sizeEnabled;
    c.sizeAtLeast = sizeDatePage.sizeAtLeast;
    c.sizeBytes = KilobytesToBytes(sizeDatePage.sizeKB);
    c.dateEnabled = sizeDatePage.dateEnabled;
    c.dateFrom = sizeDatePage.dateFrom;
    c.dateTo = sizeDatePage.dateTo;
    c.contentIsHex = contentPage.contentIsHex;
    c.contentMatchCase = contentPage.contentMatchCase;
    c.contentText = contentPage.contentText;
    return c;
}
