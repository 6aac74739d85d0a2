/*
 * Runs the main window: a tree on the left, four list views on the right, and the bars around
 * them. A tree selection arrives as WM_TREE_SELECTED, enters the history and goes to ShowNode,
 * which picks the view and sends it WM_SHOW_NODE. An activated row comes back as WM_SELECT_CHILD
 * and selects a tree node, which starts the same path again. Commands must pass IsEnabled, and
 * restores meet in RestoreRecords. The views share the scans in fileList_, so before a scan is
 * removed the selection is moved off its nodes, and deleted nodes must leave the history.
 */
#include "app/main_frame.h"

#include <dbt.h>

#include "app/app.h"
#include "app/app_images.h"
#include "app/logging_dlg.h"
#include "app/options_dlg.h"
#include "app/preview_dlg.h"
#include "imaging/picture.h"
#include "app/progress_dlg.h"
#include "app/scan_command.h"
#include "app/undelete_command.h"
#include "app/window_settings.h"
#include "app/wizard.h"
#include "app/viewer_dlg.h"
#include "core/settings.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "reader/data_reader.h"
#include "recovery/undelete.h"
#include "core/prompter.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "ui/dpi.h"
#include "ui/prompter.h"

#include <commdlg.h>
#include <shellapi.h>

// The order is also the picture order: BuildToolbarImages adds the icons in turn, and CreateBars
// uses a button's index here as its picture index.
const CMainFrame::Button CMainFrame::kButtons[7] = {
    {ID_BACK, IDI_BACK},         {ID_FORWARD, IDI_FORWARD}, {ID_UP, IDI_UP},         {ID_PREVIEW, IDI_PREVIEW},
    {ID_UNDELETE, IDI_UNDELETE}, {ID_SEARCH, IDI_SEARCH},   {ID_WIZARD, IDI_WIZARD},
};

namespace {
// The status bar's indicators after the message pane, with the key each one follows.
struct Indicator { int id; int key; };
// Entry i is shown in status bar part i + 1, as part 0 is the message pane.
constexpr Indicator kIndicators[] = {
    {ID_INDICATOR_CAPS, VK_CAPITAL}, {ID_INDICATOR_NUM, VK_NUMLOCK}, {ID_INDICATOR_SCRL, VK_SCROLL}};

// Folds A to Z only: 'C' (0x43) becomes 'c' (0x63), while the physical drives' codes from 0x7B up
// come back unchanged, so drive codes can be compared with it too.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}
}  // namespace

// A command's string holds the status bar prompt, a line break and the tool tip. "Go to the last
// folder\nBack" gives the first part here and "Back" in CommandTip; a string without a break is
// all prompt and has no tip.
std::u16string CommandPrompt(int id) {
    std::u16string s = LoadStringText(static_cast<uint32_t>(id));
    size_t nl = s.find(u'\n');
    return nl == std::u16string::npos ? s : s.substr(0, nl);
}

std::u16string CommandTip(int id) {
    std::u16string s = LoadStringText(static_cast<uint32_t>(id));
    size_t nl = s.find(u'\n');
    return nl == std::u16string::npos ? std::u16string() : s.substr(nl + 1);
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
    // Done here, while the members are still alive: the WM_DESTROY handler uses fileList_ and
    // history_.
    if (hwnd_) Destroy();
    if (accel_) ::DestroyAcceleratorTable(accel_);
}

bool CMainFrame::Create(bool offerWizard) {
    auto icon = static_cast<HICON>(::LoadImageW(ui::Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0,
                                               LR_DEFAULTSIZE));
    if (!RegisterClass(kClassName, icon)) return false;
    HMENU menu = ::LoadMenuW(ui::Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    // 760 x 540 at 96 DPI, scaled, but never larger than the screen's work area.
    int dpi = ui::DpiOf(nullptr);
    // These values count only if the call below fails.
    RECT work{0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // At 144 DPI the 760 becomes 1140, which a work area 1024 pixels wide cuts to 1024.
    int width = std::min(ui::Scale(760, dpi), static_cast<int>(work.right - work.left));
    int height = std::min(ui::Scale(540, dpi), static_cast<int>(work.bottom - work.top));
    if (!CustomWindow::Create(kClassName, LoadStringText(IDS_APP_TITLE), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0,
                              nullptr, menu, CW_USEDEFAULT, CW_USEDEFAULT, width, height))
        return false;
    // A window destroys its menu along with itself, but an accelerator table belongs to no window,
    // so the destructor frees this one.
    accel_ = ::LoadAcceleratorsW(ui::Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (!CreateBars() || !CreateViews()) return false;
    recent_ = winsettings::LoadRecentImages();
    // The layout comes after this, so that the bars and panes are fitted to the restored size.
    RestoreWindowState();
    RecalcLayout();
    // Posted, not sent, so that the wizard starts from the message loop, after Create has
    // returned.
    if (offerWizard && AppSettings().ShowWizardOnStartUp) Post(WM_COMMAND, MAKEWPARAM(ID_WIZARD, 0), 0);
    return true;
}

bool CMainFrame::CreateBars() {
    if (!rebar_.Create(hwnd_, IDW_REBAR, WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | RBS_BANDBORDERS |
                                              RBS_VARHEIGHT | CCS_NODIVIDER))
        return false;
    if (!toolbar_.Create(rebar_.Handle(), IDW_TOOLBAR, WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TRANSPARENT |
                                                           TBSTYLE_TOOLTIPS | CCS_NORESIZE | CCS_NODIVIDER |
                                                           CCS_NOPARENTALIGN))
        return false;
    BuildToolbarImages();
    std::vector<TBBUTTON> buttons;
    // The label under each picture is its tool tip's text (kept for the toolbar's lifetime).
    static std::vector<std::wstring> labels(std::size(kButtons));
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        TBBUTTON b{};
        b.iBitmap = static_cast<int>(i);
        b.idCommand = kButtons[i].command;
        b.fsState = TBSTATE_ENABLED;
        b.fsStyle = BTNS_BUTTON;
        labels[i] = plat::ToWide(CommandTip(kButtons[i].command));
        // The button takes a pointer into `labels`, which has its full size from the start; a
        // vector growing in this loop would move its strings and leave earlier pointers dangling.
        b.iString = reinterpret_cast<INT_PTR>(labels[i].c_str());
        buttons.push_back(b);
    }
    toolbar_.AddButtons(buttons);
    int dpi = ui::DpiOf(hwnd_);
    toolbar_.Send(TB_SETBUTTONWIDTH, 0, MAKELPARAM(ui::Scale(50, dpi), ui::Scale(150, dpi)));
    toolbar_.Send(TB_AUTOSIZE);
    // Asked for after the pictures, labels and button widths are set, since the band takes its
    // size from the answer.
    SIZE ideal = toolbar_.IdealSize();
    rebar_.AddBand(toolbar_.Handle(), ideal.cx, ideal.cy, RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP | RBBS_CHILDEDGE);

    if (!status_.Create(hwnd_, IDW_STATUS_BAR, WS_VISIBLE | SBARS_SIZEGRIP)) return false;
    SetMessageText(LoadStringText(IDS_READY));
    return true;
}

// Runs again on WM_DPICHANGED, when the icons are needed in another size. The toolbar gets the
// list only once it is filled.
void CMainFrame::BuildToolbarImages() {
    int size = ui::LargeIconSize(ui::DpiOf(hwnd_));
    toolbarImages_.Create(size, size, ILC_COLOR32 | ILC_MASK, 7, 1);
    for (const Button& b : kButtons) toolbarImages_.AddIcon(b.icon);
    toolbar_.SetImageList(toolbarImages_.Handle());
}

bool CMainFrame::CreateViews() {
    if (!splitter_.CreateStatic(hwnd_, IDW_SPLITTER, 2)) return false;
    auto tree = std::make_unique<CLeftView>();
    // The splitter owns the view after the move below; this plain pointer serves to connect it
    // with the others.
    CLeftView* treeView = tree.get();
    if (splitter_.AddView(0, 0, std::move(tree), kViewTree) < 0 ||
        splitter_.AddView(0, 1, std::make_unique<CFileView>(), kViewFiles) < 0 ||
        splitter_.AddView(0, 1, std::make_unique<CSearchView>(), kViewSearch) < 0 ||
        splitter_.AddView(0, 1, std::make_unique<CDriveView>(), kViewDrives) < 0 ||
        splitter_.AddView(0, 1, std::make_unique<CHDView>(), kViewDisks) < 0)
        return false;
    splitter_.SwitchView(0, 0, kViewTree);
    splitter_.SwitchView(0, 1, kViewDrives);
    splitter_.SetColumnInfo(0, winsettings::LoadSplitterWidth(200), 10);
    splitter_.RecalcLayout();
    // From now on the tree tells the frame of its selection.
    treeView->SetFileList(&fileList_);
    FileView()->SetFileList(&fileList_);
    FileView()->SetTree(treeView);
    // The handlers keep `this`. The views belong to splitter_, a member of the frame, so the frame
    // outlives them.
    FileView()->SetStatusHandler([this](const std::u16string& text) { SetMessageText(text); });
    SearchView()->SetFileList(&fileList_);
    SearchView()->SetTree(treeView);
    SearchView()->SetStatusHandler([this](const std::u16string& text) { SetMessageText(text); });
    // An open picture preview follows the selection of the search results.
    SearchView()->SetPreviewFollower([this](const FileRecord&) {
        if (PreviewDialog()) Send(WM_COMMAND, MAKEWPARAM(ID_PREVIEW, 0), 0);
    });
    // Comes after the views are connected, because each selection from here on runs ShowNode,
    // which sends the node to one of them.
    treeView->SetSelectionHandler(hwnd_);
    history_.Clear();
    return true;
}

// The casts in these five rely on CreateViews having added the matching class under each id; a
// view moved to another id must be changed in both places.
CLeftView* CMainFrame::Tree() const { return static_cast<CLeftView*>(splitter_.GetView(kViewTree)); }
CFileView* CMainFrame::FileView() const { return static_cast<CFileView*>(splitter_.GetView(kViewFiles)); }
CSearchView* CMainFrame::SearchView() const { return static_cast<CSearchView*>(splitter_.GetView(kViewSearch)); }
CDriveView* CMainFrame::DriveView() const { return static_cast<CDriveView*>(splitter_.GetView(kViewDrives)); }
CHDView* CMainFrame::HDView() const { return static_cast<CHDView*>(splitter_.GetView(kViewDisks)); }

// The visible bars take the top and the bottom, and the splitter gets the rest; a hidden bar takes
// no room. The handle checks let this run for a WM_SIZE that comes before the bars exist.
void CMainFrame::RecalcLayout() {
    if (!hwnd_) return;
    RECT rc{};
    ::GetClientRect(hwnd_, &rc);
    int top = 0, bottom = rc.bottom;
    if (rebar_.Handle() && rebar_.IsShown()) {
        rebar_.Send(WM_SIZE, 0, 0);
        ::MoveWindow(rebar_.Handle(), 0, 0, rc.right, rebar_.Height(), TRUE);
        top = rebar_.Height();
    }
    if (status_.Handle() && status_.IsShown()) {
        status_.Send(WM_SIZE, 0, 0);
        RECT sr{};
        ::GetWindowRect(status_.Handle(), &sr);
        bottom -= sr.bottom - sr.top;
        // The indicators sit at the right, each wide enough for its text.
        int dpi = ui::DpiOf(hwnd_);
        int width = ui::Scale(44, dpi);
        std::vector<int> edges;
        int right = rc.right - ui::Scale(18, dpi);
        // For a client width of 800 at 96 DPI: right is 782 and the message pane ends at 782 - 3 *
        // 44 = 650. The next edges are 694, 738 and 782, and the last of them is replaced below.
        edges.push_back(std::max(0, right - width * static_cast<int>(std::size(kIndicators))));
        for (size_t i = 1; i <= std::size(kIndicators); ++i)
            edges.push_back(edges[0] + width * static_cast<int>(i));
        // An edge of -1 stretches the last part to the window's border.
        edges.back() = -1;
        status_.SetParts(edges);
    }
    // In a very low window the bars can need more than the whole height; the splitter then gets 0,
    // not a negative height.
    if (splitter_.Handle()) ::MoveWindow(splitter_.Handle(), 0, top, rc.right, std::max(0, bottom - top), TRUE);
}

void CMainFrame::SetMessageText(const std::u16string& text) {
    if (status_.Handle()) status_.SetPartText(0, text);
}

// ---------------------------------------------------------------------------------------------
// Command state

CommandState CMainFrame::State() const {
    // Collects in one place what CommandEnabled decides from. With a drive list on the right,
    // `list` keeps its default, as those views give no selection here.
    CommandState s;
    s.rightPane = splitter_.CurrentView(0, 1);
    if (s.rightPane == kViewFiles) s.list = FileView()->Selection();
    else if (s.rightPane == kViewSearch) s.list = SearchView()->Selection();
    CLeftView* tree = Tree();
    if (tree) {
        HWND focus = ::GetFocus();
        // The focus sits on the tree control, a child window of the view, so comparing with the
        // view's own handle would not be enough.
        s.treeFocus = focus && (focus == tree->Handle() || ::IsChild(tree->Handle(), focus));
        HTREEITEM sel = tree->Tree().Selection();
        s.treeSelection = sel != nullptr;
        if (sel) {
            s.treeHasParent = tree->Tree().Parent(sel) != nullptr;
            TreeItemData* data = tree->Data(sel);
            // True for the folders below a physical drive as well, since they carry its code.
            s.treePhysical = data && data->isPhysical();
            // Drive and folder nodes stand for folders (the root is one); search nodes do not.
            s.treeFolderOrDeleted = data && data->record != 0;
        }
    }
    s.canBack = history_.CanBack();
    s.canForward = history_.CanForward();
    s.haveRestoreFolder = !lastRestoreFolder_.empty();
    return s;
}

bool CMainFrame::IsEnabled(int id) const {
    std::optional<bool> on = CommandEnabled(static_cast<unsigned>(id), State());
    // A command that CommandEnabled has no rule for counts as enabled.
    return !on || *on;
}

void CMainFrame::UpdateMenu(HMENU menu) {
    ui::Menu m(menu);
    // The message brings only a menu handle, so the recent images menu is recognised by the id of
    // its first item.
    if (m.Count() > 0 && m.ItemId(0) >= ID_RECENT_IMAGE && m.ItemId(0) <= ID_RECENT_IMAGE_LAST) {
        FillRecentMenu(menu);
        return;
    }
    for (int i = 0; i < m.Count(); ++i) {
        UINT id = m.ItemId(i);
        // Separators report id 0 and submenus -1; neither is a command.
        if (id == 0 || id == static_cast<UINT>(-1)) continue;
        if (id == ID_VIEW_TOOLBAR) m.Check(id, rebar_.IsShown());
        if (id == ID_VIEW_STATUS_BAR) m.Check(id, status_.IsShown());
        m.Enable(id, IsEnabled(static_cast<int>(id)));
    }
}

// Keeps the toolbar and the indicators up to date between messages. Each state is compared first
// and set only when it differs, which spares needless redrawing.
void CMainFrame::OnIdle() {
    if (!hwnd_) return;
    for (const Button& b : kButtons) {
        bool on = IsEnabled(b.command);
        if (toolbar_.IsButtonEnabled(b.command) != on) toolbar_.EnableButton(b.command, on);
    }
    for (size_t i = 0; i < std::size(kIndicators); ++i) {
        // The lowest bit of GetKeyState is the toggle, on or off; whether the key is held down is
        // in the highest bit.
        bool lit = (::GetKeyState(kIndicators[i].key) & 1) != 0;
        std::u16string text = lit ? LoadStringText(static_cast<uint32_t>(kIndicators[i].id)) : u"";
        if (status_.PartText(static_cast<int>(i) + 1) != text) status_.SetPartText(static_cast<int>(i) + 1, text);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

bool CMainFrame::OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    switch (msg) {
    case WM_SIZE:
        RecalcLayout();
        result = 0;
        return true;
    case WM_SETFOCUS:
        // The frame does not keep the focus itself but hands it to the view now shown on the
        // right.
        if (CPaneWindow* right = splitter_.GetView(splitter_.CurrentView(0, 1))) right->SetFocus();
        result = 0;
        return true;
    case WM_INITMENUPOPUP:
        UpdateMenu(reinterpret_cast<HMENU>(w));
        result = 0;
        return true;
    case WM_MENUSELECT: {
        UINT id = LOWORD(w), flags = HIWORD(w);
        // These two values together are how Windows reports that the menu has closed.
        if (flags == 0xFFFF && l == 0) SetMessageText(IdleText());
        else if (!(flags & (MF_POPUP | MF_SEPARATOR))) SetMessageText(CommandPrompt(static_cast<int>(id)));
        result = 0;
        return true;
    }
    case WM_EXITMENULOOP:
        SetMessageText(IdleText());
        return false;
    case WM_DEVICECHANGE:
        OnDeviceChange(w, l);
        // TRUE grants a request, such as one asking whether a device may be removed.
        result = TRUE;
        return true;
    case WM_DPICHANGED: {
        // lParam points to the window rectangle Windows suggests for the new DPI.
        auto* r = reinterpret_cast<RECT*>(l);
        BuildToolbarImages();
        ::SetWindowPos(hwnd_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        RecalcLayout();
        result = 0;
        return true;
    }
    case WM_TREE_SELECTED:
        RecordVisit(reinterpret_cast<HTREEITEM>(l));
        result = 0;
        return true;
    case WM_SELECT_CHILD:
        OnSelectChild(reinterpret_cast<HWND>(w), static_cast<int>(l));
        result = 0;
        return true;
    case WM_CLOSE:
        // Saved while the window and its lists still exist. Returning false leaves the closing
        // itself to the default handling.
        SaveWindowState();
        return false;
    case WM_CONTEXTMENU:
        return false;
    case WM_DESTROY:
        fileList_.ReleaseAll();
        // The entries are tree handles, which become invalid when the tree goes.
        history_.Clear();
        ::PostQuitMessage(0);
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CMainFrame::OnNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case TTN_GETDISPINFOW: {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // The control is given only a pointer, so the text must outlive this call; the static
        // string holds it until the next tip overwrites it.
        static std::wstring tip;
        tip = plat::ToWide(CommandTip(static_cast<int>(header->idFrom)));
        info->lpszText = tip.data();
        result = 0;
        return true;
    }
    case TBN_HOTITEMCHANGE: {
        auto* hot = reinterpret_cast<NMTBHOTITEM*>(header);
        // When the mouse leaves the toolbar there is no new button to describe, so the idle text
        // returns.
        SetMessageText((hot->dwFlags & HICF_LEAVING) ? IdleText() : CommandPrompt(hot->idNew));
        result = 0;
        return true;
    }
    case RBN_HEIGHTCHANGE:
        // The rebar's height decides where the splitter begins.
        RecalcLayout();
        result = 0;
        return true;
    case NM_DBLCLK:
        // A double click on the message pane after a restore opens the folder.
        if (header->hwndFrom == status_.Handle() && reinterpret_cast<NMMOUSE*>(header)->dwItemSpec == 0 &&
            !lastRestoreFolder_.empty()) {
            OpenRestoreFolder();
            result = TRUE;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool CMainFrame::OnCommand(int id, int code, HWND control) {
    // Disabled commands cannot run, whichever way they arrive (keys included).
    if (!IsEnabled(id)) return true;
    if (id >= ID_RECENT_IMAGE && id <= ID_RECENT_IMAGE_LAST) {
        // The id's distance from ID_RECENT_IMAGE is the index into recent_, the same numbering
        // FillRecentMenu gives its items.
        OpenRecentImage(static_cast<size_t>(id - ID_RECENT_IMAGE));
        return true;
    }
    switch (id) {
    case ID_BACK: OnBack(false); return true;
    case ID_FORWARD: OnBack(true); return true;
    case ID_UP: OnUp(); return true;
    case ID_REFRESH: OnRescan(false); return true;
    case ID_PHYSICAL_SCAN: OnRescan(true); return true;
    case ID_VIEW_CLUSTERS: OnViewClusters(); return true;
    case ID_GOTO_FOLDER: OnGotoFolder(); return true;
    case ID_OPTIONS: OnOptions(); return true;
    case ID_OPEN_IMAGE: OnOpenImage(); return true;
    case ID_OPEN_RESTORED: OpenRestoreFolder(); return true;
    case ID_LOGGING: {
        CLoggingDlg dlg;
        dlg.DoModal(hwnd_);
        return true;
    }
    case ID_APP_ABOUT: ShowAboutBox(hwnd_); return true;
    // Takes the same WM_CLOSE path as the window's close button, so the window state is saved here
    // too.
    case ID_APP_EXIT: ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); return true;
    case ID_HELP_FINDER:
    case ID_HELP:
    case ID_CONTEXT_HELP:
    case ID_DEFAULT_HELP: ShowHelp(hwnd_, id == ID_HELP_FINDER); return true;
    case ID_NEXT_PANE: OnNextPane(false); return true;
    case ID_PREV_PANE: OnNextPane(true); return true;
    case ID_SELECT_ALL: {
        // Ctrl+A selects every row of the list on the right.
        int view = splitter_.CurrentView(0, 1);
        if (view == kViewFiles || view == kViewSearch)
            static_cast<CListPaneView*>(splitter_.GetView(view))->List().SelectAll();
        return true;
    }
    case ID_VIEW_TOOLBAR: OnToggleBar(rebar_); return true;
    case ID_VIEW_STATUS_BAR: OnToggleBar(status_); return true;
    // Their operations (undelete, search, picture preview, the wizard, closing a search node)
    // are the views' and dialogs' of their own.
    case ID_UNDELETE: UndeleteSelection(); return true;
    case ID_WIZARD: RunScanWizard(*this); return true;
    case ID_SEARCH: OnSearch(); return true;
    case ID_PREVIEW: PreviewCommand(); return true;
    case ID_CLOSE_SEARCH: OnCloseSearch(); return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// The tree, the history and the right pane

void CMainFrame::RecordVisit(HTREEITEM item) {
    history_.RecordVisit(item);
    ShowNode(item);
}

// Chooses the view from the node: a group by its label, a node with record 0 as a search, and any
// other node as a folder. A group with neither known label would go to the file view.
void CMainFrame::ShowNode(HTREEITEM item) {
    CLeftView* tree = Tree();
    if (!tree || !item) return;
    TreeItemData* data = tree->Data(item);
    int view = kViewFiles;
    if (!data) {
        std::u16string label = tree->Tree().ItemText(item);
        if (EqualNoCase(label, CLeftView::kLogicalDrives)) view = kViewDrives;
        else if (EqualNoCase(label, CLeftView::kPhysicalDrives)) view = kViewDisks;
    } else if (data->record == 0) {
        view = kViewSearch;
    }
    if (splitter_.CurrentView(0, 1) != view) splitter_.SwitchView(0, 1, view);
    // The drive lists have no count of their own: the last folder's must not stay. A restore's
    // report stays until the user goes elsewhere.
    restoreReport_.clear();
    if (view == kViewDrives || view == kViewDisks) SetMessageText(LoadStringText(IDS_READY));
    // Sent last, so that a status text the view sets while showing the node is the one that stays.
    if (CPaneWindow* pane = splitter_.GetView(view)) pane->Send(WM_SHOW_NODE, 0, reinterpret_cast<LPARAM>(item));
}

void CMainFrame::OnBack(bool forward) {
    CLeftView* tree = Tree();
    if (!tree) return;
    // The handle is used as it comes from the history, which is why code that deletes nodes calls
    // Forget or Clear. The selection below returns through WM_TREE_SELECTED and RecordVisit, as a
    // click would.
    auto item = static_cast<HTREEITEM>(const_cast<void*>(forward ? history_.Forward() : history_.Back()));
    if (!item) return;
    tree->Tree().EnsureVisible(item);
    tree->Tree().Select(item);
    if (CPaneWindow* right = splitter_.GetView(splitter_.CurrentView(0, 1))) right->SetFocus();
}

void CMainFrame::OnUp() {
    CLeftView* tree = Tree();
    if (!tree) return;
    HTREEITEM parent = tree->Tree().Parent(tree->Tree().Selection());
    // A top-level node has no parent and stays selected.
    if (!parent) return;
    tree->Tree().Select(parent);
    tree->Tree().EnsureVisible(parent);
}

void CMainFrame::RemoveSearchNodes(char16_t letter) {
    CLeftView* tree = Tree();
    if (!tree) return;
    const std::u16string prefix = u"Search";   // "Search(" without its last character
    for (HTREEITEM t = tree->Tree().Root(); t;) {
        // Fetched before the deletion, after which `t` can no longer lead anywhere.
        HTREEITEM next = tree->Tree().Sibling(t);
        TreeItemData* data = tree->Data(t);
        std::u16string text = tree->Tree().ItemText(t);
        // The data check leaves out the groups, the drive check the searches of other drives, and
        // the label check any other node with data.
        if (data && Lower(data->drive) == Lower(letter) && StartsWithNoCase(text, prefix)) {
            // The label is the key of the search's scan, so it was read while the node still
            // existed.
            fileList_.RemoveDriveScan(text);
            history_.Forget(t);
            tree->DeleteNode(t);
        }
        t = next;
    }
}

void CMainFrame::OnCloseSearch() {
    CLeftView* tree = Tree();
    if (!tree) return;
    ui::TreeView& t = tree->Tree();
    HTREEITEM node = t.Selection();
    TreeItemData* data = tree->Data(node);
    // Only a search result (a top-level node with data) closes.
    if (!data || data->record != 0 || t.Parent(node)) return;
    // There is no return between here and the end, so drawing is switched on again in any case.
    t.SetRedraw(false);
    std::u16string label = t.ItemText(node);
    // Selecting the first group takes the right pane off the search view before the node and the
    // scan behind its rows are removed.
    t.Select(t.Root());
    history_.Forget(node);
    tree->DeleteNode(node);
    fileList_.RemoveDriveScan(label);
    t.SetRedraw(true);
}

// Builds a drive's folders again from the scan there is, as after a change of options. The caller
// must have checked that the tree exists, and should have moved the selection off the folders
// deleted here.
void CMainFrame::RebuildDriveNode(HTREEITEM drive) {
    CLeftView* tree = Tree();
    tree->Tree().SetRedraw(false);
    tree->DeleteChildren(drive);
    // The history can hold handles of the folder nodes just deleted.
    history_.Clear();
    tree->RebuildChildren(drive);
    tree->Tree().Select(drive);
    tree->Tree().EnsureVisible(drive);
    tree->Tree().SetRedraw(true);
}

// Scans the selected node's drive anew. Its folder nodes, search nodes and old scan go first, then
// the new scan fills the drive node, which ends up selected. `physical` asks the user first and is
// passed on to the scan.
void CMainFrame::OnRescan(bool physical) {
    CLeftView* tree = Tree();
    if (!tree || splitter_.CurrentView(0, 1) != kViewFiles) return;
    ui::TreeView& t = tree->Tree();
    HTREEITEM start = t.Selection();
    TreeItemData* data = tree->Data(start);
    if (!data) return;
    if (physical && ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_PHYSICAL_SCAN_CONFIRM),
                                                  MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    // Copied, because the selected node can be a folder that DeleteChildren removes below, and its
    // data goes with it.
    const char16_t drive = data->drive;
    std::u16string key{drive, u':'};
    // The drive node: the ancestor of the selection whose parent is a top-level item.
    HTREEITEM driveItem = nullptr;
    // With C:\Docs\Old selected, `a` climbs from Old to Docs to C:, whose parent is the group, and
    // stops there. The loop moves the selection to each top item it tries, so the climb begins at
    // the saved `start`.
    for (HTREEITEM top = t.Root(); top && !driveItem; top = t.Sibling(top)) {
        t.Select(top);
        for (HTREEITEM a = start; a; a = t.Parent(a))
            if (t.Parent(a) == top) {
                driveItem = a;
                break;
            }
    }
    if (!driveItem) return;
    t.SetRedraw(false);
    // Moves the right pane off the folder whose node and records are about to go.
    t.Select(t.Root());
    tree->DeleteChildren(driveItem);
    RemoveSearchNodes(drive);

    if (physical) {
        // Turns on each file type in the catalogue for the physical scan; this function leaves
        // them on afterwards.
        TypeCatalogue& catalogue = TheTypeCatalogue();
        for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = true;
    }
    // The new scan is looked up under the same key, so the old result has to be gone first.
    fileList_.RemoveDriveScan(key);
    ScanWithProgress(hwnd_, fileList_, key, physical);

    history_.Clear();
    tree->RebuildChildren(driveItem);
    // Passing over the group makes selecting the drive a real change, so that TVN_SELCHANGEDW is
    // sent and the file view fills from the new scan.
    t.Select(t.Parent(driveItem));
    t.Select(driveItem);
    t.EnsureVisible(driveItem);
    t.SetRedraw(true);
}

void CMainFrame::OnViewClusters() {
    int view = splitter_.CurrentView(0, 1);
    ListSelection sel = view == kViewFiles ? FileView()->Selection() : SearchView()->Selection();
    if (sel.rows != 1) return;
    // The selection already carries the size, so an empty file is turned away before its record is
    // fetched.
    if (sel.firstRecordSize == 0) {
        ui::CurrentPrompter().Message(hwnd_, LoadStringText(IDS_FILE_EMPTY), MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::vector<FileRecord*> rows;
    if (view == kViewFiles) FileView()->GetSelectedRecords(rows);
    else SearchView()->GetSelectedRecords(rows);
    if (rows.size() != 1) return;
    const FileRecord* record = rows.front();
    // The scan the record came from (a search result's too): what it found owned marks the units.
    const DriveScan* scan = fileList_.FindDriveScan(std::u16string{record->driveLetter, u':'});
    // The scan found under the letter can belong to another device than the record. Its ownership
    // marks would then describe other data, so they are passed on only when the handles match.
    const bool same = scan && scan->device() && scan->device()->handle() == record->device;
    CViewerDlg viewer(*record, same ? &scan->owned : nullptr);
    const INT_PTR result = viewer.DoModal(hwnd_);
    // Both undelete buttons restore the file the viewer showed, wherever the focus went since.
    if (result == CViewerDlg::kUndeleteAll) {
        RestoreRecords({record}, nullptr);
    } else if (result == CViewerDlg::kUndeleteSelected) {
        // A copy of the marked units, kept in a local so that the pointer to it holds for the
        // whole restore.
        const recovery::ClusterSelection units = viewer.Selection();
        RestoreRecords({record}, &units);
    }
}

// The object can still be there without a window; that counts as no open preview, and
// PreviewCommand makes a new one.
CPicturePreviewDlg* CMainFrame::PreviewDialog() const {
    return previewDialog_ && previewDialog_->Handle() ? previewDialog_.get() : nullptr;
}

// Shows the one selected picture, in the open preview if there is one. The file is read completely
// before a dialog is touched, so a failed read leaves an open preview as it was.
void CMainFrame::PreviewCommand() {
    std::vector<FileRecord*> records;
    const int view = splitter_.CurrentView(0, 1);
    if (view == kViewFiles && FileView()) FileView()->GetSelectedRecords(records);
    else if (view == kViewSearch && SearchView()) SearchView()->GetSelectedRecords(records);
    if (records.size() != 1 || !IsPreviewable(*records.front())) return;
    const FileRecord& record = *records.front();
    ui::Prompter& prompter = ui::CurrentPrompter();
    // Tested before the read, because the whole content goes into memory.
    if (record.size > recovery::kMaxPreviewSize) {
        prompter.Message(hwnd_, LoadStringText(IDS_PREVIEW_TOO_LARGE), MB_OK);
        return;
    }
    const imaging::ImageFormat format = imaging::FormatOfName(record.name);
    // A picture type this system has no codec for (WebP, HEIC on older systems) cannot be read
    // as a picture at all.
    if (!imaging::CanDecode(format)) {
        prompter.Message(hwnd_, LoadStringText(IDS_PREVIEW_READ_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    std::vector<uint8_t> bytes;
    recovery::RecordDataReader reader(record, recovery::kPreviewPolicy);
    recovery::ReadFailure failure = reader.Open();
    // As used here, the result tests true when a step went well: the data is read only after a
    // good Open, and the messages below are for a result that tests false.
    if (failure) failure = reader.ReadWholeData(bytes);
    // A file of no bytes reads as nothing, and shows an empty picture area.
    if (!failure && failure.status != recovery::ReadStatus::Empty) {
        switch (failure.status) {
        case recovery::ReadStatus::Compressed:
            prompter.Message(hwnd_, LoadStringText(IDS_PREVIEW_COMPRESSED), MB_OK);
            break;
        case recovery::ReadStatus::MftUnreadable:
            prompter.Message(hwnd_, LoadStringText(IDS_MFT_RECORD_UNREADABLE), MB_OK | MB_ICONEXCLAMATION);
            break;
        default:
            prompter.Message(hwnd_, LoadStringText(IDS_PREVIEW_READ_FAILED), MB_OK | MB_ICONEXCLAMATION);
            break;
        }
        return;
    }
    if (CPicturePreviewDlg* open = PreviewDialog()) {
        open->ShowPicture(record.name, bytes.data(), format, bytes.size());
        return;
    }
    previewDialog_.reset();
    // This dialog is modeless, so it has to live in a member and not in a local.
    previewDialog_ = std::make_unique<CPicturePreviewDlg>(record.name, bytes.data(), format, bytes.size(), hwnd_);
    if (!previewDialog_->Create()) previewDialog_.reset();
}

// Goes from the marked search result to its folder in the tree by following the path text one name
// at a time, then has the file view select the record.
void CMainFrame::OnGotoFolder() {
    CSearchView* search = SearchView();
    CLeftView* tree = Tree();
    if (!search || !tree) return;
    ui::ListView& list = search->List();
    // The mark is -1 when no row has been marked yet.
    int mark = static_cast<int>(list.Send(LVM_GETSELECTIONMARK));
    if (mark < 0) return;
    std::u16string folder = list.ItemText(mark, 1);
    ui::TreeView& t = tree->Tree();
    HTREEITEM item = nullptr;
    // Only the drives of the first group are searched, so a result from a physical drive finds no
    // node here.
    for (HTREEITEM c = t.Child(t.Root()); c && !item; c = t.Sibling(c))
        if (TreeItemData* d = tree->Data(c); d && Lower(d->drive) == Lower(search->driveLetter)) item = c;
    if (!item) return;
    size_t start = 0;
    // "\Docs\Old" has 9 characters. The first round finds an empty part and skips it, the next two
    // give "Docs" and "Old", and then start becomes 10 and ends the loop. Doubled or trailing
    // separators are skipped in the same way.
    while (start <= folder.size()) {
        size_t end = folder.find_first_of(u"\\/", start);
        std::u16string part = folder.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        start = end == std::u16string::npos ? folder.size() + 1 : end + 1;
        if (part.empty()) continue;
        // Expanding runs PopulateNode through the tree's notification, so the children exist
        // before they are searched.
        t.Expand(item);
        HTREEITEM found = nullptr;
        for (HTREEITEM c = t.Child(item); c && !found; c = t.Sibling(c))
            if (EqualNoCase(t.ItemText(c), part)) found = c;
        // A folder with no node, such as an empty one hidden by the options, ends the walk with
        // the selection as it was.
        if (!found) return;
        item = found;
    }
    t.EnsureVisible(item);
    t.Select(item);
    int first = list.NextItem(-1, LVNI_SELECTED);
    // Works only after Select, which has already filled the file view by the time it returns. The
    // record is that of the first selected row, which need not be the marked one.
    if (first >= 0) FileView()->Send(WM_SELECT_RECORD, 0, reinterpret_cast<LPARAM>(search->RowRecord(first)));
}

void CMainFrame::OnOptions() {
    COptionsDlg dlg;
    if (dlg.DoModal(hwnd_) != IDOK) return;
    CLeftView* tree = Tree();
    if (!tree) return;
    ui::TreeView& t = tree->Tree();
    HTREEITEM sel = t.Selection();
    // A group shows no folders, so there is nothing to rebuild.
    if (!tree->Data(sel)) return;
    HTREEITEM first = t.Root();
    // Takes the selection off the folders before RebuildDriveNode deletes them. For a search node
    // or a physical drive no ancestor matches below, and the first group stays selected.
    t.Select(first);
    for (HTREEITEM a = sel; a; a = t.Parent(a))
        if (t.Parent(a) == first) {
            RebuildDriveNode(a);
            return;
        }
}

bool CMainFrame::OpenImage(const std::u16string& path) {
    std::optional<plat::ImageDrive> drive = plat::RegisterImage(path);
    if (!drive) {
        // Read at once, before the calls that build the message can change it.
        uint32_t error = plat::LastError();
        ui::CurrentPrompter().Message(hwnd_, FormatText(LoadStringText(IDS_IMAGE_OPEN_FAILED), path) + u"\n" +
                                                 plat::ErrorText(error),
                                      MB_OK | MB_ICONWARNING);
        return false;
    }
    // The new drive needs its node before SelectDriveNode can find it.
    if (CLeftView* tree = Tree()) tree->RefreshDrives();
    if (CDriveView* drives = DriveView()) drives->FillDriveList();
    if (CHDView* disks = HDView()) disks->FillDriveList();
    winsettings::AddRecentImage(recent_, path);
    winsettings::SaveRecentImages(recent_);
    // The image's drive is selected, and so scanned, as a click on it would; an image of the
    // command line is opened before the window shows, and selected once it does.
    if (::IsWindowVisible(hwnd_)) SelectDriveNode(drive->letter);
    else pendingImage_ = drive->letter;
    return true;
}

// The text to go back to when a menu closes or the mouse leaves the toolbar. A restore's report
// comes back this way until ShowNode clears it.
std::u16string CMainFrame::IdleText() const {
    return restoreReport_.empty() ? LoadStringText(IDS_READY) : restoreReport_;
}

void CMainFrame::SelectOpenedImage() {
    const char16_t letter = pendingImage_;
    // Cleared first, since selecting the drive can start a scan that pumps messages; a call
    // arriving meanwhile finds nothing left to select.
    pendingImage_ = 0;
    if (letter) SelectDriveNode(letter);
}

void CMainFrame::SelectDriveNode(char16_t letter) {
    CLeftView* tree = Tree();
    if (!tree) return;
    HTREEITEM node = tree->FindDriveNode(letter);
    if (!node) return;
    tree->Tree().EnsureVisible(node);
    tree->Tree().Select(node);
    // Repeated because the selection can scan the drive and insert its folders, which may move the
    // node out of sight.
    tree->Tree().EnsureVisible(node);
}

void CMainFrame::OpenRecentImage(size_t index) {
    if (index >= recent_.size()) return;
    // A copy, because recent_ is changed below and a reference into it could dangle.
    const std::u16string path = recent_[index];
    const DWORD attributes = ::GetFileAttributesW(plat::ToWide(path).c_str());
    // A folder that now has the file's name counts as missing too. The entry is dropped at once,
    // and the message follows.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        recent_.erase(recent_.begin() + static_cast<long>(index));
        winsettings::SaveRecentImages(recent_);
        ui::CurrentPrompter().Message(hwnd_, FormatText(LoadStringText(IDS_RECENT_MISSING), path),
                                      MB_OK | MB_ICONWARNING);
        return;
    }
    // An image opened already keeps its drive: only its node is selected again.
    for (char16_t l = u'a'; l <= u'z'; ++l)
        if (const plat::ImageDrive* image = plat::FindImageByLetter(l); image && EqualNoCase(image->path, path)) {
            winsettings::AddRecentImage(recent_, path);
            winsettings::SaveRecentImages(recent_);
            SelectDriveNode(l);
            return;
        }
    OpenImage(path);
}

void CMainFrame::FillRecentMenu(HMENU menu) {
    while (::GetMenuItemCount(menu) > 0) ::DeleteMenu(menu, 0, MF_BYPOSITION);
    // The greyed line carries ID_RECENT_IMAGE, by which UpdateMenu recognises this menu the next
    // time it opens. An empty menu would not be refilled.
    if (recent_.empty()) {
        std::wstring none = plat::ToWide(LoadStringText(IDS_RECENT_NONE));
        ::AppendMenuW(menu, MF_STRING | MF_GRAYED, ID_RECENT_IMAGE, none.c_str());
        return;
    }
    for (size_t i = 0; i < recent_.size() && i < winsettings::kMaxRecentImages; ++i) {
        // "&1 D:\images\card.img": an access key per item, '&' in a path doubled.
        std::u16string text = u"&" + plat::Utf8ToUtf16(std::to_string(i + 1)) + u" ";
        for (char16_t c : recent_[i]) {
            // A single '&' would be taken as the mark of an access key and not be shown: R&D.img
            // is written as R&&D.img.
            if (c == u'&') text += u'&';
            text += c;
        }
        std::wstring w = plat::ToWide(text);
        ::AppendMenuW(menu, MF_STRING, ID_RECENT_IMAGE + static_cast<UINT>(i), w.c_str());
    }
}

void CMainFrame::OpenRestoreFolder() {
    if (lastRestoreFolder_.empty()) return;
    // An opener that has been set replaces the shell call altogether.
    if (folderOpener_) {
        folderOpener_(lastRestoreFolder_);
        return;
    }
    std::wstring folder = plat::ToWide(lastRestoreFolder_);
    ::ShellExecuteW(hwnd_, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainFrame::SaveWindowState() {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (hwnd_ && ::GetWindowPlacement(hwnd_, &placement)) {
        const int dpi = ui::DpiOf(hwnd_);
        // The normal position is the size the window has when not maximised, so the next run can
        // return to it even if the window is maximised now.
        winsettings::SavePlacement(placement.rcNormalPosition, placement.showCmd == SW_SHOWMAXIMIZED);
        // Stored as at 96 DPI, so that the width suits another screen: 300 pixels at 144 DPI are
        // saved as 200.
        winsettings::SaveSplitterWidth(::MulDiv(splitter_.ColumnWidth(0), 96, dpi));
    }
    if (FileView()) FileView()->SaveColumns();
    if (SearchView()) SearchView()->SaveColumns();
}

void CMainFrame::RestoreWindowState() {
    RECT normal{};
    bool maximised = false;
    // With nothing saved, the window keeps the default place and size from Create.
    if (!winsettings::LoadPlacement(normal, maximised)) return;
    // A place off every monitor of this session (a screen gone since) is not taken.
    if (!::MonitorFromRect(&normal, MONITOR_DEFAULTTONULL)) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(hwnd_, &placement);
    placement.rcNormalPosition = normal;
    // Sets the rectangle without showing the window yet; the maximised state is kept in
    // startMaximised_.
    placement.showCmd = SW_HIDE;
    ::SetWindowPlacement(hwnd_, &placement);
    startMaximised_ = maximised;
}

void CMainFrame::OnOpenImage() {
    // The resource uses '|' where the dialog wants null characters. "Images|*.img|" becomes two
    // strings, each ended by a null, and the terminator of c_str closes the list.
    std::u16string filter = LoadStringText(IDS_IMAGE_FILTER);
    for (char16_t& c : filter)
        if (c == u'|') c = u'\0';
    std::wstring wfilter = plat::ToWide(filter);
    std::wstring title = plat::ToWide(LoadStringText(IDS_IMAGE_OPEN_TITLE));
    wchar_t file[1024] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = wfilter.c_str();
    ofn.lpstrFile = file;
    // Counted in characters, not bytes. The call fails for a path that does not fit, and nothing
    // is opened.
    ofn.nMaxFile = static_cast<DWORD>(std::size(file));
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (::GetOpenFileNameW(&ofn)) OpenImage(plat::FromWide(file));
}

void CMainFrame::OnNextPane(bool previous) {
    // Two panes: either direction moves to the other one.
    CLeftView* tree = Tree();
    CPaneWindow* right = splitter_.GetView(splitter_.CurrentView(0, 1));
    if (!tree || !right) return;
    HWND focus = ::GetFocus();
    bool inTree = focus && (focus == tree->Handle() || ::IsChild(tree->Handle(), focus));
    (void)previous;
    // When neither pane has the focus, it goes to the tree.
    if (inTree) right->SetFocus();
    else tree->SetFocus();
}

void CMainFrame::OnToggleBar(ui::Window& bar) {
    // The layout reads IsShown, so the bar must change before it is computed.
    bar.Show(bar.IsShown() ? SW_HIDE : SW_SHOW);
    RecalcLayout();
}

void CMainFrame::OnDeviceChange(WPARAM event, LPARAM data) {
    auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(data);
    // Some device events come with no data at all, and others concern ports or interfaces; only
    // volumes matter here.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return;
    if (event == DBT_DEVICEARRIVAL) {
        if (CLeftView* tree = Tree()) tree->RefreshDrives();
        if (CDriveView* drives = DriveView()) drives->FillDriveList();
        if (CHDView* disks = HDView()) disks->FillDriveList();
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        // RefreshDrives adds nodes but removes none, so the node of a volume just removed stays,
        // along with the folders already found.
        if (CLeftView* tree = Tree()) tree->RefreshDrives();
    }
}

// Follows an activated row into the tree. From the file view, `row` is a position among the
// folder's children and not a list row, as sorting and hiding can make the two differ; from a
// drive list it is the list row.
void CMainFrame::OnSelectChild(HWND fromView, int row) {
    CLeftView* tree = Tree();
    CDriveView* drives = DriveView();
    CFileView* files = FileView();
    if (!tree || !drives || row < 0) return;
    if (files && fromView == files->Handle()) {
        // A folder row: its node below the selected one.
        FileRecord* folder = files->CurrentFolder();
        if (!folder || static_cast<size_t>(row) >= folder->children.size()) return;
        HTREEITEM sel = tree->Tree().Selection();
        // The selected node may not have its folders yet; when it has, this returns at once.
        tree->PopulateNode(sel);
        if (HTREEITEM child = tree->FindChildNode(sel, folder->children[static_cast<size_t>(row)])) {
            tree->Tree().Select(child);
            tree->Tree().EnsureVisible(child);
            files->SetFocus();
        }
        return;
    }
    // A drive row (logical or physical): the node of its drive below the selected group.
    CHDView* disks = HDView();
    CListPaneView* list = fromView == drives->Handle() ? static_cast<CListPaneView*>(drives)
                          : disks && fromView == disks->Handle() ? static_cast<CListPaneView*>(disks)
                                                                 : nullptr;
    if (!list || row >= list->List().Count()) return;
    auto code = static_cast<char16_t>(list->List().ItemData(row));
    ui::TreeView& t = tree->Tree();
    HTREEITEM group = t.Selection();
    // If the selection is not a group, the list decides which one is meant: the first top-level
    // node for logical drives, the one after it for physical drives.
    if (!group || tree->Data(group)) group = list == drives ? t.Root() : t.Sibling(t.Root());
    for (HTREEITEM c = t.Child(group); c; c = t.Sibling(c))
        if (TreeItemData* d = tree->Data(c); d && Lower(d->drive) == Lower(code)) {
            t.Select(c);
            t.EnsureVisible(group);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Undelete

std::vector<const FileRecord*> CMainFrame::UndeleteCandidates() const {
    std::vector<const FileRecord*> selection;
    const int view = splitter_.CurrentView(0, 1);
    if (view != kViewFiles && view != kViewSearch) return selection;
    CLeftView* tree = Tree();
    CommandState state = State();
    // The focus decides what is meant. With the tree focused only its selected node counts, and
    // the list's rows are not used even if that node gives nothing.
    if (tree && state.treeFocus && state.treeSelection) {
        // A folder qualifies even when it is not deleted itself. Groups and search nodes have no
        // record, so they leave the selection empty.
        if (const FileRecord* r = tree->RecordOf(tree->Tree().Selection()); r && (r->isFolder || r->isDeleted))
            selection.push_back(r);
        return selection;
    }
    if (view == kViewFiles) {
        std::vector<FileRecord*> rows;
        FileView()->GetSelectedRecords(rows);
        selection.assign(rows.begin(), rows.end());
    } else {
        std::vector<FileRecord*> rows;
        SearchView()->GetSelectedRecords(rows);
        selection.assign(rows.begin(), rows.end());
    }
    return selection;
}

// Null for the units means no choice of clusters was made, unlike a restore from the viewer's
// selection.
void CMainFrame::UndeleteSelection() { RestoreRecords(UndeleteCandidates(), nullptr); }

void CMainFrame::RestoreRecords(const std::vector<const FileRecord*>& selection,
                                const recovery::ClusterSelection* clusters) {
    const bool files = splitter_.CurrentView(0, 1) == kViewFiles;
    const UndeleteCommandResult result =
        UndeleteWithDialogs(hwnd_, fileList_, selection, clusters, files ? FileView()->List().Handle() : nullptr);
    // When no restore ran, the folder and report of the one before are kept.
    if (!result.ran) return;
    lastRestoreFolder_ = result.destination;
    // Kept as well as shown, because a menu prompt overwrites the message pane and IdleText has to
    // bring the report back.
    restoreReport_ = UndeleteResultText(result);
    SetMessageText(restoreReport_);
    // The error report comes over the count it explains.
    ShowUndeleteReport(result);
}
