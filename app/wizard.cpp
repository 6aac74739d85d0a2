#include "app/wizard.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/progress_dlg.h"
#include "app/scan_command.h"
#include "app/views.h"
#include "core/settings.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "disk/log.h"
#include "disk/raw.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/dispatch.h"
#include "scan/drive_list.h"
#include "scan/file_list.h"
#include "scan/scan_context.h"
#include "ui/dpi.h"
#include "ui/prompter.h"

namespace {

constexpr int kBackButton = 0x3023;   // the sheet's Back button
constexpr int kMethods[] = {IDC_WIZ_BASIC, IDC_WIZ_PHYSICAL, IDC_WIZ_THOROUGH};

// Folds ASCII capitals and leaves everything else alone, so drive codes from 0x7B up, which lie
// past 'z', still compare exactly.
char16_t LowerLetter(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// A copy of an image list whose images are white-backed boxes, at `size` pixels (pixel-doubled,
// not smoothed, so that the boxes stay crisp).
HIMAGELIST ScaledCopy(HIMAGELIST source, int size) {
    int cx = 0, cy = 0;
    if (!source || !::ImageList_GetIconSize(source, &cx, &cy)) return nullptr;
    // Even at the right size the result is a new list, so the caller can destroy it without
    // touching the source.
    if (cx == size && cy == size) return ::ImageList_Duplicate(source);
    const int count = ::ImageList_GetImageCount(source);
    HIMAGELIST out = ::ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, count, 1);
    HDC screen = ::GetDC(nullptr);
    HDC from = ::CreateCompatibleDC(screen), to = ::CreateCompatibleDC(screen);
    HBITMAP small = ::CreateCompatibleBitmap(screen, cx, cy);
    const COLORREF white = RGB(255, 255, 255);
    HBRUSH brush = ::CreateSolidBrush(white);
    HGDIOBJ oldFrom = ::SelectObject(from, small);
    for (int i = 0; i < count; ++i) {
        // The image is drawn over white because a transparent draw leaves the background showing,
        // and white is the colour ImageList_AddMasked later turns into the mask.
        RECT r{0, 0, cx, cy};
        ::FillRect(from, &r, brush);
        ::ImageList_Draw(source, i, from, 0, 0, ILD_NORMAL);
        // Each image gets a fresh bitmap. It is deselected from the DC before it is added, since a
        // bitmap still selected cannot be used there, and it can be deleted afterwards because the
        // list keeps its own copy.
        HBITMAP big = ::CreateCompatibleBitmap(screen, size, size);
        HGDIOBJ oldTo = ::SelectObject(to, big);
        ::SetStretchBltMode(to, COLORONCOLOR);
        ::StretchBlt(to, 0, 0, size, size, from, 0, 0, cx, cy, SRCCOPY);
        ::SelectObject(to, oldTo);
        ::ImageList_AddMasked(out, big, white);
        ::DeleteObject(big);
    }
    ::SelectObject(from, oldFrom);
    ::DeleteObject(small);
    ::DeleteObject(brush);
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    return out;
}

// Drops the fraction, so 1234.9 gives "1234". There are no group separators, which lets EditValue
// read the text back.
std::u16string WholeNumber(double v) {
    return plat::Utf8ToUtf16(std::to_string(static_cast<long long>(v)));
}

}  // namespace

// Common to the pages

void CWizardPage::SetButtons(DWORD flags) const { ::PostMessageW(Sheet(), PSM_SETWIZBUTTONS, 0, flags); }

void CWizardPage::SetFinishText(const std::u16string& text) const {
    // The local string has to last until the sheet has read it, which holds because the message is
    // sent, not posted.
    std::wstring w = plat::ToWide(text);
    ::SendMessageW(Sheet(), PSM_SETFINISHTEXTW, 0, reinterpret_cast<LPARAM>(w.c_str()));
    // The finish text hides Back as well; these pages keep it (enabled by their buttons).
    ::ShowWindow(::GetDlgItem(Sheet(), kBackButton), SW_SHOW);
}

// Page 1: the method

bool CWizardPage1::OnInitDialog() {
    ::CheckRadioButton(hwnd_, IDC_WIZ_BASIC, IDC_WIZ_THOROUGH, IDC_WIZ_BASIC);
    // Checking a radio button from code raises no BN_CLICKED, so OnCommand would not fill in the
    // first description.
    ShowDescription(IDC_WIZ_BASIC);
    return true;
}

void CWizardPage1::ShowDescription(int method) {
    // The descriptions are UTF-16 in the string table, so they read the same on every system.
    uint32_t id = method == IDC_WIZ_PHYSICAL ? IDS_METHOD_PHYSICAL
                  : method == IDC_WIZ_THOROUGH ? IDS_METHOD_THOROUGH
                                               : IDS_METHOD_BASIC;
    ::SetDlgItemTextW(hwnd_, IDC_WIZ_DESCRIPTION, plat::ToWide(LoadStringText(id)).c_str());
}

bool CWizardPage1::OnCommand(int id, int code, HWND) {
    // Clicks on other controls are left unhandled; the start-up box, for one, is read when the
    // user presses Next.
    if (code != BN_CLICKED || std::find(std::begin(kMethods), std::end(kMethods), id) == std::end(kMethods))
        return false;
    ShowDescription(id);
    return true;
}

bool CWizardPage1::OnSetActive() {
    SetButtons(PSWIZB_NEXT);
    if (AppSettings().ShowWizardOnStartUp) ::CheckDlgButton(hwnd_, IDC_WIZ_SHOW_ON_START, BST_CHECKED);
    return true;
}

INT_PTR CWizardPage1::OnWizardNext() {
    // Basic stands if no button turns out to be checked.
    scanMethod = IDC_WIZ_BASIC;
    for (int id : kMethods)
        if (::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED) scanMethod = id;
    bool show = ::IsDlgButtonChecked(hwnd_, IDC_WIZ_SHOW_ON_START) == BST_CHECKED;
    // The settings are written only when the box differs from the stored value, and not before
    // Next is pressed, so cancelling on this page changes nothing.
    if (show != AppSettings().ShowWizardOnStartUp) {
        AppSettings().ShowWizardOnStartUp = show;
        AppSettings().SaveSettings();
    }
    return 0;
}

// Page 2: the drive

bool CWizardPage2::OnInitDialog() {
    list_.Attach(Item(IDC_WIZ_DRIVES));
    list_.SetImageList(AppImages().smallImages.Handle(), LVSIL_SMALL);
    list_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    const int dpi = ui::DpiOf(hwnd_);
    list_.InsertColumn(0, u"名称", ui::Scale(170, dpi));
    list_.InsertColumn(1, u"大小", ui::Scale(70, dpi));
    list_.InsertColumn(2, u"类型", ui::Scale(90, dpi));
    return true;
}

bool CWizardPage2::OnSetActive() {
    // The list is refilled on every visit because the user may have gone back and picked another
    // method. That also drops the selection, so the buttons start without Next or an enabled
    // Finish.
    list_.DeleteAll();
    if (wizard_.IsBasic()) {
        // The button flags are posted while the finish text is sent at once. The flags therefore
        // take effect last and grey Finish, which setting its text enables.
        SetButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
        SetFinishText(LoadStringText(IDS_WIZARD_START));
    } else {
        SetButtons(PSWIZB_BACK);
    }
    if (wizard_.IsThorough()) {
        int row = 0;
        for (const PhysicalDriveEntry& d : ListPhysicalDrives()) {
            // The item data is the drive number plus 0x7B, so drive 0 is stored as 0x7B and drive
            // 1 as 0x7C, clear of the drive letters. TestDevice and page 3 subtract it again.
            int item = list_.InsertItem(row++, d.name, AppImages().physicalDriveImage,
                                        0x7B + static_cast<LPARAM>(d.number));
            list_.SetItemText(item, 1, DriveSizeText(d.bytes()));
            list_.SetItemText(item, 2, d.model);
        }
    } else {
        int row = 0;
        for (const LogicalVolumeEntry& v : ListLogicalVolumes()) {
            // The row number advances only on insertion, so a skipped volume leaves no gap.
            if (v.root.empty()) continue;
            int item = list_.InsertItem(row++, DriveDisplayName(v.root), AppImages().driveImage, v.root[0]);
            if (v.haveSpace) list_.SetItemText(item, 1, DriveListSizeText(v.size));
            list_.SetItemText(item, 2, v.fileSystem);
        }
    }
    return true;
}

bool CWizardPage2::OnMessage(UINT msg, WPARAM, LPARAM l, INT_PTR&) {
    if (msg != WM_NOTIFY) return false;
    auto* header = reinterpret_cast<NMHDR*>(l);
    if (header->hwndFrom != list_.Handle() || header->code != LVN_ITEMCHANGED) return false;
    auto* change = reinterpret_cast<NMLISTVIEW*>(l);
    const bool basic = wizard_.IsBasic();
    // Moving from one row to another reports the old row's loss before the new row's gain. Posted
    // messages keep their order, so the flags for the selected row win.
    if (change->uNewState & LVIS_SELECTED)
        SetButtons(basic ? PSWIZB_BACK | PSWIZB_FINISH : PSWIZB_BACK | PSWIZB_NEXT);
    else
        SetButtons(basic ? PSWIZB_BACK | PSWIZB_DISABLEDFINISH : PSWIZB_BACK);
    return false;
}

// Turns the marked row into a two-character key: 'C' becomes "C:", and physical drive 1 becomes
// the character 0x7C followed by a colon. With no valid mark the earlier key stays and the result
// is false.
bool CWizardPage2::StoreSelection() {
    int mark = static_cast<int>(list_.Send(LVM_GETSELECTIONMARK));
    if (mark < 0 || mark >= list_.Count()) return false;
    selectedKey = {static_cast<char16_t>(list_.ItemData(mark)), u':'};
    return true;
}

bool CWizardPage2::OnWizardFinish() {
    if (!StoreSelection()) return false;
    wizard_.finished = true;
    return true;
}

void CWizardPage2::Fail(const std::u16string& text) {
    ui::CurrentPrompter().Message(hwnd_, text, MB_OK | MB_ICONEXCLAMATION);
}

// Returning -1 keeps the sheet on this page, either because no row is marked or because the drive
// could not be opened; TestDevice has then already told the user.
INT_PTR CWizardPage2::OnWizardNext() {
    if (!StoreSelection()) return -1;
    return TestDevice() ? 0 : -1;
}

bool CWizardPage2::TestDevice() {
    if (wizard_.IsThorough()) {
        plat::SetLastError(0);
        DeviceHandle h = kRawFamily.open(selectedKey);
        if (h == kInvalidDeviceHandle) {
            uint32_t code = plat::LastError();
            Fail(LoadStringText(IDS_CANNOT_OPEN_DEVICE) + u"\n" + plat::ErrorText(code));
            return false;
        }
        kRawFamily.close(h);
        return true;
    }
    const std::u16string cannotOpen = FormatText(LoadStringText(IDS_CANNOT_OPEN_DRIVE), selectedKey);
    if (!CFileList::IsDiskPresent(selectedKey)) {
        uint32_t code = plat::LastError();
        Fail(cannotOpen + u"\n" + plat::ErrorText(code));
        return false;
    }
    const std::u16string root = selectedKey + u"\\";
    int family = kFamilyFat;
    if (plat::GetDriveType(root) == plat::DriveType::Fixed) family = CFileList::GetDrivePartitionType(selectedKey[0]);
    else if (!win9xMode) family = FamilyByBootSector(selectedKey[0], family);
    if (family == kFamilyUnknown) {
        Fail(cannotOpen + u"\n" + LoadStringText(IDS_UNKNOWN_PARTITION));
        return false;
    }
    const VolumeFamily* volume = FamilyById(family);
    plat::SetLastError(0);
    const DeviceHandle h = volume && volume->open ? volume->open(selectedKey) : kInvalidDeviceHandle;
    if (h == kInvalidDeviceHandle) {
        Fail(volume && volume->openFailedText ? FormatText(LoadStringText(volume->openFailedText), selectedKey) : cannotOpen);
        return false;
    }
    volume->close(h);
    return true;
}

// Page 3: the range

bool CWizardPage3::OnInitDialog() {
    slider_.Attach(Item(IDC_WIZ_SLIDER));
    // Placeholder bounds until OnSetActive has measured the drive; the empty rangeKey makes it do
    // so on the first visit.
    slider_.SetBounds(0, 1);
    slider_.SetPositions(0, 1);
    ::InvalidateRect(slider_.Handle(), nullptr, FALSE);
    rangeKey.clear();
    return true;
}

bool CWizardPage3::OnSetActive() {
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    const std::u16string& key = wizard_.page2.selectedKey;
    // Coming back with the same drive keeps the range already set. Comparing one character is
    // enough, since it holds either the letter or the physical drive's code, and the two do not
    // overlap.
    if (!rangeKey.empty() && !key.empty() && rangeKey[0] == key[0]) return true;
    rangeKey = key;
    bool haveTotal = false;
    uint64_t total = 0;
    // The unit depends on the method: sectors of the whole device for a thorough scan, clusters of
    // the volume otherwise.
    if (wizard_.IsThorough()) {
        if (!key.empty()) {
            DeviceHandle h = RAW_OpenDevice(static_cast<uint32_t>(key[0] - 0x7B));
            if (h != kInvalidDeviceHandle) {
                haveTotal = RAW_GetTotalSectors(h, &total) == DS_OK;
                RAW_CloseDevice(h);
            }
        }
    } else {
        plat::FreeSpace space;
        haveTotal = true;
        if (plat::GetDiskFreeSpace(key + u"\\", space)) {
            const uint64_t cluster = uint64_t(space.sectorsPerCluster) * space.bytesPerSector;
            const uint64_t bytes = uint64_t(space.totalClusters) * cluster;
            // With 8 sectors of 512 bytes a cluster is 4096 bytes, and 1000 clusters give 4096000
            // / 4096 = 1000. The test avoids dividing by zero when the sizes are reported as 0.
            total = cluster ? bytes / cluster : 0;
        }
    }
    if (haveTotal) {
        slider_.SetBounds(0, static_cast<double>(total));
        slider_.SetPositions(0, static_cast<double>(total));
    }
    ::EnableWindow(Item(IDC_WIZ_PARTIAL), TRUE);
    ::CheckDlgButton(hwnd_, IDC_WIZ_PARTIAL, BST_UNCHECKED);
    // Has to follow the clearing of the box, whose state it reads. With the box clear it leaves
    // the fields' text alone, hence the separate refresh.
    EnableRange();
    RefreshEdits();
    return true;
}

bool CWizardPage3::PartialChosen() const {
    return ::IsWindowEnabled(Item(IDC_WIZ_PARTIAL)) && ::IsDlgButtonChecked(hwnd_, IDC_WIZ_PARTIAL) == BST_CHECKED;
}

void CWizardPage3::EnableRange() {
    const bool on = PartialChosen();
    for (int id : {IDC_WIZ_SLIDER, IDC_WIZ_START, IDC_WIZ_END}) ::EnableWindow(Item(id), on);
    if (on) RefreshEdits();
}

void CWizardPage3::RefreshEdits() {
    ::SetDlgItemTextW(hwnd_, IDC_WIZ_START, plat::ToWide(WholeNumber(slider_.GetLeft())).c_str());
    ::SetDlgItemTextW(hwnd_, IDC_WIZ_END, plat::ToWide(WholeNumber(slider_.GetRight())).c_str());
}

// Reads the leading digits, so "12x" gives 12, and an empty or non-numeric field gives 0.
int64_t CWizardPage3::EditValue(int id) const {
    wchar_t text[64] = {};
    ::GetDlgItemTextW(hwnd_, id, text, 64);
    return static_cast<int64_t>(std::wcstoll(text, nullptr, 10));
}

bool CWizardPage3::OnCommand(int id, int code, HWND) {
    if (id == IDC_WIZ_PARTIAL && code == BN_CLICKED) {
        EnableRange();
        return true;
    }
    // A typed number is applied when its field loses the focus, so half-typed values do not move
    // the slider.
    if (code != EN_KILLFOCUS || (id != IDC_WIZ_START && id != IDC_WIZ_END)) return false;
    const double v = static_cast<double>(EditValue(id));
    if (id == IDC_WIZ_START) {
        // The start is raised to the minimum and pushes the end along when it passes it: with 100
        // to 500 set, typing 700 gives 700 to 700.
        const double left = std::max(v, slider_.GetMin());
        slider_.SetPositions(left, std::max(left, slider_.GetRight()));
    } else {
        // The mirror case: the end is held to the maximum and pulls the start down, so typing 50
        // with 100 to 500 set gives 50 to 50.
        const double right = std::min(v, slider_.GetMax());
        slider_.SetPositions(std::min(slider_.GetLeft(), right), right);
    }
    // Writes back the values in force, which may differ from what was typed. Setting the text
    // raises no EN_KILLFOCUS, so this does not loop.
    RefreshEdits();
    return true;
}

bool CWizardPage3::OnMessage(UINT msg, WPARAM, LPARAM, INT_PTR& result) {
    if (msg != WM_RANGE_CHANGED) return false;
    RefreshEdits();
    result = 0;
    return true;
}

INT_PTR CWizardPage3::OnWizardNext() {
    partialScan = PartialChosen();
    // Whole units, so 99.7 becomes 99. The clamp to 0 comes before the cast because converting a
    // negative double to an unsigned type is undefined.
    rangeStart = partialScan ? static_cast<uint64_t>(std::max(0.0, std::floor(slider_.GetLeft()))) : 0;
    rangeEnd = partialScan ? static_cast<uint64_t>(std::max(0.0, std::floor(slider_.GetRight()))) : 0;
    return 0;
}

// Page 4: the types

CWizardPage4::~CWizardPage4() {
    // A tree control does not destroy the image lists it is given, so the page frees its scaled
    // copy.
    if (states_) ::ImageList_Destroy(states_);
}

bool CWizardPage4::OnInitDialog() {
    tree_.Attach(Item(IDC_WIZ_TYPES));
    // The shared check boxes, at this page's DPI.
    states_ = ScaledCopy(AppImages().stateImages.Handle(), ui::ScaleFor(hwnd_, 16));
    tree_.SetImageList(states_, TVSIL_STATE);
    // The types stand one box further in than their category, at any DPI (the control's own
    // indent is a fixed number of pixels).
    tree_.Send(TVM_SETINDENT, static_cast<WPARAM>(ui::ScaleFor(hwnd_, 20)));
    TypeCatalogue& catalogue = TheTypeCatalogue();
    auto insert = [this](HTREEITEM parent, const std::u16string& text, LPARAM data, int state, bool children) {
        std::wstring w = plat::ToWide(text);
        TVINSERTSTRUCTW ins{};
        ins.hParent = parent;
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE | (children ? TVIF_CHILDREN : 0);
        ins.item.pszText = w.data();
        ins.item.lParam = data;
        ins.item.state = INDEXTOSTATEIMAGEMASK(state);
        ins.item.stateMask = TVIS_STATEIMAGEMASK;
        ins.item.cChildren = children ? 1 : 0;
        return reinterpret_cast<HTREEITEM>(tree_.Send(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    };
    HTREEITEM first = nullptr;
    for (size_t i = 0; i < catalogue.Count(); ++i) {
        const CTypeFilter& type = catalogue.At(i);
        const std::u16string category = type.GetCategory();
        HTREEITEM item = nullptr;
        for (HTREEITEM c = tree_.Root(); c && !item; c = tree_.Sibling(c))
            if (tree_.ItemText(c) == category) item = c;
        if (!item) item = insert(TVI_ROOT, category, -1, CTriStateTreeCtrl::kMixed, true);
        if (!first) first = item;
        insert(item, std::u16string(type.GetDescription()) + u" (" + type.GetExtension() + u")",
               static_cast<LPARAM>(i), CTriStateTreeCtrl::kTicked, false);
        tree_.ChangeItemState(item, CTriStateTreeCtrl::Recompute);
        tree_.Expand(item);
    }
    if (first) tree_.EnsureVisible(first);
    return true;
}

bool CWizardPage4::OnSetActive() {
    SetButtons(PSWIZB_BACK | PSWIZB_FINISH);
    SetFinishText(LoadStringText(IDS_WIZARD_START));
    return true;
}

// Looks at the second level only, since the types sit there and a category's own box is no choice
// in itself.
bool CWizardPage4::AnyTicked() const {
    for (HTREEITEM c = tree_.Root(); c; c = tree_.Sibling(c))
        for (HTREEITEM t = tree_.Child(c); t; t = tree_.Sibling(t))
            if (tree_.IsItemChecked(t)) return true;
    return false;
}

bool CWizardPage4::OnMessage(UINT msg, WPARAM, LPARAM l, INT_PTR& result) {
    if (msg == WM_RECOUNT_TYPES) {
        SetButtons(AnyTicked() ? PSWIZB_BACK | PSWIZB_FINISH : PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
        result = 0;
        return true;
    }
    if (msg == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(l);
        if (header->hwndFrom == tree_.Handle() && header->code == NM_CLICK) {
            DWORD pos = ::GetMessagePos();
            TVHITTESTINFO hit{};
            // GetMessagePos packs signed 16-bit screen coordinates. The casts keep positions left
            // of or above the primary monitor negative, so 0xFFF6 reads as -10 and not 65526.
            hit.pt = {static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
            ::ScreenToClient(tree_.Handle(), &hit.pt);
            tree_.Send(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
            // NM_CLICK arrives before the tree has toggled the box, so the count is posted to run
            // after the change.
            if (hit.flags & TVHT_ONITEMSTATEICON) Post(WM_RECOUNT_TYPES);
        }
    }
    return false;
}

// Copies each type's tick into the shared catalogue. A basic scan finishes on page 2 and so leaves
// those flags as they were.
bool CWizardPage4::OnWizardFinish() {
    TypeCatalogue& catalogue = TheTypeCatalogue();
    for (HTREEITEM c = tree_.Root(); c; c = tree_.Sibling(c))
        for (HTREEITEM t = tree_.Child(c); t; t = tree_.Sibling(t)) {
            LPARAM position = tree_.ItemData(t);
            if (position >= 0 && static_cast<size_t>(position) < catalogue.Count())
                catalogue.At(static_cast<size_t>(position)).enabled = tree_.IsItemChecked(t);
        }
    wizard_.finished = true;
    return true;
}

// The sheet and the command

CScanWizard::CScanWizard() : page1(*this), page2(*this), page3(*this), page4(*this) {}

bool CScanWizard::DoModal(HWND parent) {
    // Reset first, so that a cancelled run returns false even if the same object finished an
    // earlier one.
    finished = false;
    ui::PropertySheet sheet;
    sheet.AddPage(&page1);
    sheet.AddPage(&page2);
    sheet.AddPage(&page3);
    sheet.AddPage(&page4);
    sheet.DoModal(parent, LoadStringText(IDS_WIZARD_TITLE), true);
    return finished;
}

void RunScanWizard(CMainFrame& frame) {
    // At start-up the command arrives before the frame's first paint: the frame is drawn first.
    ::UpdateWindow(frame.Handle());
    // The wizard outlives its sheet, because the pages' stored choices are read after the window
    // has closed.
    CScanWizard wizard;
    if (wizard.DoModal(frame.Handle())) StartWizardScan(frame, wizard);
}

void StartWizardScan(CMainFrame& frame, const CScanWizard& wizard) {
    CLeftView* tree = frame.Tree();
    const std::u16string& key = wizard.page2.selectedKey;
    if (!tree || key.empty()) return;
    ui::TreeView& t = tree->Tree();
    HTREEITEM drive = nullptr;
    for (HTREEITEM top = t.Root(); top && !drive; top = t.Sibling(top))
        for (HTREEITEM c = t.Child(top); c && !drive; c = t.Sibling(c))
            if (TreeItemData* d = tree->Data(c); d && LowerLetter(d->drive) == LowerLetter(key[0])) drive = c;
    if (!drive) return;
    t.Select(t.Root());
    t.SetRedraw(false);
    tree->DeleteChildren(drive);
    frame.RemoveSearchNodes(key[0]);

    const bool physical = wizard.Physical();
    CFileList& files = frame.FileList();
    files.RemoveDriveScan(key);
    ScanWithProgress(frame.Handle(), files, key, physical, wizard.FirstUnit(), wizard.EndUnit());

    frame.History().Clear();
    tree->RebuildChildren(drive);
    t.Select(t.Parent(drive));
    t.Select(drive);
    t.Expand(drive);
    t.SetRedraw(true);
    // The scanned drive stays in sight, selected, with the keyboard in the tree.
    t.EnsureVisible(drive);
    ::InvalidateRect(t.Handle(), nullptr, TRUE);
}
