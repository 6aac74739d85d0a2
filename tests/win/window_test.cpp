// The main window as a user meets it, driven by messages under Wine: a restore stopped by its
// Cancel button or Esc, the status bar's report of a restore and the folder it opens, an opened
// image selected and scanned, the tree redrawn after drives are inserted and painted during a
// scan, the columns, place and splitter kept across a restart, and the
// recently opened images of the 文件 menu.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/command_state.h"
#include "disk/log.h"
#include "ui/dpi.h"
#include "app/window_settings.h"
#include "core/settings.h"
#include "core/strings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "scan/record_view.h"
#include "tests/recovery/recovery_test_util.h"
#include "frame_fixture.h"
#include "win_test_util.h"

namespace {

const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";
const std::string kNtfs = SOLVANE_BUILD_FIXTURE_DIR "/ntfs/ntfs-1k.img";

// Chooses `folder` in the folder chooser and answers every message with OK.
class FolderPrompter : public RecordingPrompter {
public:
    explicit FolderPrompter(std::u16string folder) : folder_(std::move(folder)) {}
    ui::FolderChoice ChooseFolder(HWND, const std::u16string&, const std::u16string&, std::u16string& path) override {
        path = folder_;
        return ui::FolderChoice::Chosen;
    }

private:
    std::u16string folder_;
};

// While a restore runs: once the progress window names the file `trigger`, `act` runs on the
// window (a click or a key posted as the user's), and the work is held up long enough that
// its next checkpoint handles the window's messages.
std::function<void(HWND)> g_act;
std::u16string g_trigger;
HHOOK g_hook = nullptr;
LRESULT CALLBACK WatchProgress(int code, WPARAM w, LPARAM l) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(l);
    if (code == HC_ACTION && call->message == WM_SETTEXT && g_act && call->lParam) {
        const std::u16string text = plat::FromWide(reinterpret_cast<const wchar_t*>(call->lParam));
        HWND dialog = ::GetParent(call->hwnd);
        if (dialog && ::GetDlgItem(dialog, IDC_PROGRESS_CANCEL) && text.find(g_trigger) != std::u16string::npos) {
            auto act = std::move(g_act);
            g_act = nullptr;
            act(dialog);
            ::Sleep(80);
        }
    }
    return ::CallNextHookEx(g_hook, code, w, l);
}

// While a scan runs: at the progress bar's first move the tree and the bars are marked for
// repainting (as when the progress window uncovers them), and the work is held up long enough
// that its next checkpoint handles messages; at a later move, whether they were painted.
struct ScanWatch {
    std::vector<HWND> windows;
    int moves = 0;
    std::vector<bool> painted;   // at the second look, one per window
};
ScanWatch* g_scanWatch = nullptr;
HHOOK g_scanHook = nullptr;
LRESULT CALLBACK WatchScan(int code, WPARAM w, LPARAM l) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(l);
    if (code == HC_ACTION && g_scanWatch &&
        (call->message == PBM_SETPOS || call->message == PBM_STEPIT || call->message == PBM_DELTAPOS)) {
        ScanWatch& watch = *g_scanWatch;
        if (watch.moves == 0) {
            for (HWND h : watch.windows) ::InvalidateRect(h, nullptr, TRUE);
            ::Sleep(80);
        } else if (watch.painted.empty()) {
            for (HWND h : watch.windows) watch.painted.push_back(!::GetUpdateRect(h, nullptr, FALSE));
        }
        ++watch.moves;
    }
    return ::CallNextHookEx(g_scanHook, code, w, l);
}

std::vector<std::u16string> FilesIn(const std::u16string& folder) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data{};
    HANDLE h = ::FindFirstFileW((plat::ToWide(folder) + L"\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(plat::FromWide(data.cFileName));
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
    return names;
}

class WindowTest : public FrameTest {
protected:
    char16_t Open(const std::string& image) {
        std::vector<char16_t> before;
        for (char16_t l = u'a'; l <= u'z'; ++l)
            if (plat::FindImageByLetter(l)) before.push_back(l);
        if (!frame.OpenImage(plat::Utf8ToUtf16(image))) return 0;
        for (char16_t l = u'a'; l <= u'z'; ++l)
            if (plat::FindImageByLetter(l) && std::find(before.begin(), before.end(), l) == before.end()) return l;
        return 0;
    }
    // The sample's scan with `copies` more deleted files, each a copy of its largest one under
    // a name of its own (f000.txt ...): a batch long enough to be stopped mid-way.
    std::vector<const FileRecord*> ManyFiles(char16_t letter, int copies) {
        CLeftView* tree = frame.Tree();
        tree->Tree().Select(tree->FindDriveNode(letter));
        DriveScan* scan = frame.FileList().FindDriveScan(std::u16string{letter, u':'});
        std::vector<const FileRecord*> out;
        if (!scan) return out;
        const FileRecord* source = nullptr;
        WalkViewOrder(*scan, [&](FileRecord& r, int) {
            if (r.isDeletedFile() && r.kind == RecordKind::Fat && (!source || r.size > source->size)) source = &r;
        });
        if (!source || source->size < 16 * 1024) return out;
        size_ = source->size;
        const FileRecord base = *source;
        RecordId next = 500000;
        for (int i = 0; i < copies; ++i) {
            FileRecord& r = scan->Get(next);
            const RecordId id = r.id;
            r = base;
            r.id = id;
            r.parentId = RootRecordId;
            char name[16];
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            r.name = plat::Utf8ToUtf16(name);
            out.push_back(&r);
            ++next;
        }
        return out;
    }
    uint64_t size_ = 0;   // the size of each copy
};

TEST_F(WindowTest, ARestoreStopsAtTheCancelButtonOrEscAndLeavesNoPartialFile) {
    const std::vector<std::pair<const char*, std::function<void(HWND)>>> stops = {
        {"click", [](HWND dialog) {
             HWND button = ::GetDlgItem(dialog, IDC_PROGRESS_CANCEL);
             ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
             ::PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
         }},
        {"escape", [](HWND dialog) {
             HWND target = ::GetFocus();
             if (!target || (target != dialog && !::IsChild(dialog, target))) target = dialog;
             ::PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
             ::PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0010001);
         }},
    };
    const char16_t letter = Open(kSample);
    ASSERT_NE(letter, 0);
    constexpr int kFiles = 150;
    const std::vector<const FileRecord*> selection = ManyFiles(letter, kFiles);
    ASSERT_EQ(selection.size(), static_cast<size_t>(kFiles));
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        recoverytest::Scratch out(std::string("stop-") + name);
        FolderPrompter prompter(out.wide());
        g_act = stop;
        g_trigger = u"f020.txt";
        g_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, WatchProgress, nullptr, ::GetCurrentThreadId());
        ASSERT_NE(g_hook, nullptr);
        frame.RestoreRecords(selection, nullptr);
        ::UnhookWindowsHookEx(g_hook);
        EXPECT_EQ(g_act, nullptr) << "the progress window named the file";
        const std::vector<std::u16string> written = FilesIn(out.wide());
        EXPECT_GE(written.size(), 20u);
        EXPECT_LT(written.size(), static_cast<size_t>(kFiles)) << "stopped mid-way";
        for (const std::u16string& f : written) EXPECT_EQ(SizeOf(out.wide() + u"\\" + f), size_) << plat::Utf16ToUtf8(f);
        const std::u16string status = frame.StatusBar().PartText(0);
        EXPECT_NE(status.find(FormatText(LoadStringText(IDS_RESTORED_TO), static_cast<int>(written.size()), out.wide())),
                  std::u16string::npos)
            << plat::Utf16ToUtf8(status);
        EXPECT_NE(status.find(u"已取消"), std::u16string::npos);
    }
}

TEST_F(WindowTest, TheStatusBarSaysWhatARestoreDidAndOpensItsFolder) {
    const char16_t letter = Open(kSample);
    ASSERT_NE(letter, 0);
    const std::vector<const FileRecord*> selection = ManyFiles(letter, 3);
    ASSERT_EQ(selection.size(), 3u);
    recoverytest::Scratch out("status");
    FolderPrompter prompter(out.wide());
    EXPECT_FALSE(CommandEnabled(ID_OPEN_RESTORED, frame.State()).value_or(true));
    frame.RestoreRecords(selection, nullptr);
    EXPECT_EQ(frame.StatusBar().PartText(0), u"已恢复 3 个文件到 " + out.wide());
    EXPECT_EQ(prompter.count, 0) << "a success shows no window";
    EXPECT_EQ(FilesIn(out.wide()).size(), 3u);

    std::vector<std::u16string> opened;
    frame.SetFolderOpener([&](const std::u16string& folder) { opened.push_back(folder); });
    EXPECT_TRUE(CommandEnabled(ID_OPEN_RESTORED, frame.State()).value_or(false));
    frame.Send(WM_COMMAND, ID_OPEN_RESTORED);
    NMMOUSE click{};
    click.hdr.hwndFrom = frame.StatusBar().Handle();
    click.hdr.idFrom = IDW_STATUS_BAR;
    click.hdr.code = NM_DBLCLK;
    click.dwItemSpec = 0;
    frame.Send(WM_NOTIFY, IDW_STATUS_BAR, reinterpret_cast<LPARAM>(&click));
    EXPECT_EQ(opened, std::vector<std::u16string>({out.wide(), out.wide()}));

    // A failure is counted: a file of no data cannot be restored.
    FileRecord& empty = const_cast<FileRecord&>(*selection[0]);
    empty.size = 0;
    recoverytest::Scratch second("status-failed");
    FolderPrompter again(second.wide());
    frame.RestoreRecords(selection, nullptr);
    EXPECT_EQ(frame.StatusBar().PartText(0), u"已恢复 2 个文件到 " + second.wide() + u"，1 个失败");
    EXPECT_EQ(frame.LastRestoreFolder(), second.wide());
}

TEST_F(WindowTest, AnOpenedImageIsSelectedAndScanned) {
    // Before the window shows (the command line): selected once it does.
    const char16_t first = Open(kSample);
    ASSERT_NE(first, 0);
    EXPECT_EQ(frame.FileList().FindDriveScan(std::u16string{first, u':'}), nullptr);
    frame.Show(SW_SHOW);
    frame.SelectOpenedImage();
    CLeftView* tree = frame.Tree();
    EXPECT_EQ(tree->Tree().Selection(), tree->FindDriveNode(first));
    EXPECT_NE(frame.FileList().FindDriveScan(std::u16string{first, u':'}), nullptr);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
    // Ctrl+O's path while the window shows: at once.
    const char16_t second = Open(kNtfs);
    ASSERT_NE(second, 0);
    EXPECT_EQ(tree->Tree().Selection(), tree->FindDriveNode(second));
    EXPECT_NE(frame.FileList().FindDriveScan(std::u16string{second, u':'}), nullptr);
    // Back on the drive list, the last folder's count is gone.
    EXPECT_NE(frame.StatusBar().PartText(0), u"就绪");
    tree->Tree().Select(tree->Tree().Root());
    EXPECT_EQ(frame.StatusBar().PartText(0), u"就绪");
}

TEST_F(WindowTest, DrivesInsertedAboveExpandedNodesRedrawTheWholeTree) {
    const char16_t first = Open(kSample);
    ASSERT_NE(first, 0);
    frame.Show(SW_SHOWNOACTIVATE);
    frame.SelectOpenedImage();
    CLeftView* tree = frame.Tree();
    HTREEITEM node = tree->FindDriveNode(first);
    ASSERT_NE(node, nullptr);
    tree->Tree().Expand(node);
    HWND treeWnd = tree->Tree().Handle();
    ::UpdateWindow(treeWnd);
    RECT dirty{};
    ASSERT_FALSE(::GetUpdateRect(treeWnd, &dirty, FALSE));
    // A second image's drive goes above the first (its letter comes before), whose folder
    // lines below must all be drawn again where they moved to.
    std::optional<plat::ImageDrive> second = plat::RegisterImage(plat::Utf8ToUtf16(kNtfs));
    ASSERT_TRUE(second);
    ASSERT_LT(second->letter, first);
    tree->RefreshDrives();
    HTREEITEM inserted = tree->FindDriveNode(second->letter);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(tree->Tree().Sibling(inserted), tree->FindDriveNode(first));
    RECT client{};
    ::GetClientRect(treeWnd, &client);
    HRGN update = ::CreateRectRgn(0, 0, 0, 0);
    HRGN missing = ::CreateRectRgnIndirect(&client);
    ASSERT_NE(::GetUpdateRgn(treeWnd, update, FALSE), ERROR);
    EXPECT_EQ(::CombineRgn(missing, missing, update, RGN_DIFF), NULLREGION);
    ::DeleteObject(update);
    ::DeleteObject(missing);
}

TEST_F(WindowTest, TheTreeAndTheBarsArePaintedWhileAScanRuns) {
    const char16_t letter = Open(kSample);
    ASSERT_NE(letter, 0);
    frame.Show(SW_SHOWNOACTIVATE);
    ::UpdateWindow(frame.Handle());
    ScanWatch watch;
    watch.windows = {frame.Tree()->Tree().Handle(), frame.StatusBar().Handle(), frame.ToolBar().Handle()};
    g_scanWatch = &watch;
    g_scanHook = ::SetWindowsHookExW(WH_CALLWNDPROC, WatchScan, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(g_scanHook, nullptr);
    frame.SelectOpenedImage();
    ::UnhookWindowsHookEx(g_scanHook);
    g_scanWatch = nullptr;
    ASSERT_NE(frame.FileList().FindDriveScan(std::u16string{letter, u':'}), nullptr);
    ASSERT_EQ(watch.painted.size(), watch.windows.size()) << "the bar moved " << watch.moves << " times";
    EXPECT_TRUE(watch.painted[0]) << "tree";
    EXPECT_TRUE(watch.painted[1]) << "status bar";
    EXPECT_TRUE(watch.painted[2]) << "toolbar";
}

TEST_F(WindowTest, ColumnsPlaceAndSplitterAreKeptAcrossARestart) {
    const char16_t letter = Open(kSample);
    ASSERT_NE(letter, 0);
    frame.Show(SW_SHOW);
    frame.SelectOpenedImage();
    CFileView* files = frame.FileView();
    ASSERT_GT(files->List().Count(), 0);
    // Fitted to the rows: the widest type text fits its column.
    int widest = 0;
    for (int row = 0; row < files->List().Count(); ++row) {
        std::wstring w = plat::ToWide(files->CellText(row, 2));
        widest = std::max(widest, static_cast<int>(files->List().Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(w.c_str()))));
    }
    EXPECT_GT(files->List().Send(LVM_GETCOLUMNWIDTH, 2), widest);
    EXPECT_FALSE(files->UserSizedColumns());
    // The columns fill the list at any width of the window, narrow ones (the name gives way)
    // and wide ones (the name takes the spare width).
    for (int frameWidth : {560, 760, 1200}) {
        ::MoveWindow(frame.Handle(), 0, 0, ui::Scale(frameWidth, ui::DpiOf(frame.Handle())), 500, TRUE);
        RECT client{};
        ::GetClientRect(files->List().Handle(), &client);
        int total = 0;
        for (int c = 0; c < files->List().ColumnCount(); ++c) total += static_cast<int>(files->List().Send(LVM_GETCOLUMNWIDTH, c));
        EXPECT_EQ(total, client.right) << frameWidth;
        EXPECT_GT(files->List().Send(LVM_GETCOLUMNWIDTH, 2), widest) << frameWidth;
    }
    // The user's width, place and splitter.
    files->List().Send(LVM_SETCOLUMNWIDTH, 2, 222);
    EXPECT_TRUE(files->UserSizedColumns());
    ::MoveWindow(frame.Handle(), 40, 30, 700, 500, TRUE);
    frame.Splitter().SetColumnInfo(0, 260, 10);
    frame.Splitter().RecalcLayout();
    const int splitter = frame.Splitter().ColumnWidth(0);
    frame.Send(WM_CLOSE);
    DropPendingMessages();

    CMainFrame again;
    ASSERT_TRUE(again.Create());
    RECT rc{};
    ::GetWindowRect(again.Handle(), &rc);
    EXPECT_EQ(rc.left, 40);
    EXPECT_EQ(rc.top, 30);
    EXPECT_EQ(rc.right - rc.left, 700);
    EXPECT_EQ(rc.bottom - rc.top, 500);
    EXPECT_EQ(again.FileView()->List().Send(LVM_GETCOLUMNWIDTH, 2), 222);
    EXPECT_TRUE(again.FileView()->UserSizedColumns());
    EXPECT_EQ(again.Splitter().ColumnWidth(0), splitter);
    again.Destroy();

    // Damaged values are passed over: the defaults of a first start.
    auto store = plat::OpenSettings(true);
    ASSERT_TRUE(store);
    store->WriteString(u"WindowPlacement", u"40,30,oops");
    store->WriteString(u"FileColumns", u"1,2,3");
    store->WriteDword(u"SplitterPosition", 0);
    CMainFrame fresh;
    ASSERT_TRUE(fresh.Create());
    ::GetWindowRect(fresh.Handle(), &rc);
    const int dpi = ui::DpiOf(fresh.Handle());
    EXPECT_EQ(rc.right - rc.left, std::min(ui::Scale(760, dpi), static_cast<int>(::GetSystemMetrics(SM_CXMAXIMIZED))));
    EXPECT_FALSE(fresh.FileView()->UserSizedColumns());
    EXPECT_EQ(fresh.FileView()->List().Send(LVM_GETCOLUMNWIDTH, 2), ui::Scale(110, dpi));
    EXPECT_EQ(fresh.Splitter().ColumnWidth(0), ui::Scale(200, dpi));
    fresh.Destroy();
}

TEST_F(WindowTest, TheFileMenuListsRecentImagesAndDropsOneThatIsGone) {
    const std::u16string gone = TempFile(u"gone.img");
    {
        const std::string sample = testfs::ReadAll(kSample);
        ASSERT_FALSE(sample.empty());
        ASSERT_TRUE(testfs::WriteAll(plat::Utf16ToUtf8(gone), sample));
    }
    ASSERT_NE(Open(plat::Utf16ToUtf8(gone)), 0);
    ASSERT_NE(Open(kNtfs), 0);
    ASSERT_EQ(frame.RecentImages().size(), 2u);
    EXPECT_EQ(frame.RecentImages()[0], plat::Utf8ToUtf16(kNtfs));
    EXPECT_EQ(frame.RecentImages()[1], gone);
    // Opening one again puts it first, once.
    ASSERT_TRUE(frame.OpenImage(gone));
    EXPECT_EQ(frame.RecentImages(), std::vector<std::u16string>({gone, plat::Utf8ToUtf16(kNtfs)}));

    // The submenu, filled as it opens: one numbered item per image.
    ui::Menu file(ui::Menu(::GetMenu(frame.Handle())).SubMenu(0));
    HMENU recent = file.SubMenu(1);
    ASSERT_NE(recent, nullptr);
    frame.Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 1);
    ui::Menu items(recent);
    ASSERT_EQ(items.Count(), 2);
    EXPECT_EQ(items.ItemText(0), u"&1 " + gone);
    EXPECT_EQ(items.ItemId(1), static_cast<UINT>(ID_RECENT_IMAGE + 1));

    // Kept across a restart; a file gone since is removed with a message when chosen.
    frame.Destroy();
    plat::UnregisterAllImages();
    testfs::Remove(plat::Utf16ToUtf8(gone));
    CMainFrame again;
    ASSERT_TRUE(again.Create());
    ASSERT_EQ(again.RecentImages().size(), 2u);
    RecordingPrompter prompter;
    again.Send(WM_COMMAND, ID_RECENT_IMAGE);
    EXPECT_EQ(prompter.count, 1);
    EXPECT_NE(prompter.lastText.find(gone), std::u16string::npos);
    EXPECT_EQ(again.RecentImages(), std::vector<std::u16string>({plat::Utf8ToUtf16(kNtfs)}));
    EXPECT_EQ(winsettings::LoadRecentImages(), again.RecentImages());
    // The one there opens as a drive.
    again.Send(WM_COMMAND, ID_RECENT_IMAGE);
    EXPECT_EQ(prompter.count, 1);
    bool opened = false;
    for (char16_t l = u'a'; l <= u'z'; ++l)
        if (const plat::ImageDrive* d = plat::FindImageByLetter(l); d && d->path == plat::Utf8ToUtf16(kNtfs)) opened = true;
    EXPECT_TRUE(opened);
    again.Destroy();
}

}  // namespace

namespace {

NMLVCUSTOMDRAW DrawRow(CRecordListView& view, int row, DWORD stage) {
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = view.List().Handle();
    draw.nmcd.hdr.idFrom = 1;
    draw.nmcd.hdr.code = NM_CUSTOMDRAW;
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.nmcd.uItemState = CDIS_SELECTED;
    draw.clrText = CLR_DEFAULT;
    draw.clrTextBk = CLR_DEFAULT;
    draw.iSubItem = stage & CDDS_SUBITEM ? 4 : 0;
    view.Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&draw));
    return draw;
}

TEST_F(WindowTest, AnEmptyListSaysWhyItIsEmpty) {
    CFileView* files = frame.FileView();
    // A folder of a scan with nothing in it, as a basic scan, a physical scan and a stopped
    // scan left it.
    struct Case { bool physical, cancelled; uint32_t text; };
    const Case cases[] = {{false, false, IDS_EMPTY_FOLDER}, {true, false, IDS_EMPTY_PHYSICAL}, {true, true, IDS_EMPTY_CANCELLED}};
    for (const Case& c : cases) {
        auto scan = std::make_unique<DriveScan>();
        scan->Get(RootRecordId).isFolder = true;
        scan->physical = c.physical;
        scan->cancelled = c.cancelled;
        frame.FileList().RemoveDriveScan(u"q:");
        frame.FileList().StoreDriveScan(u"q:", std::move(scan));
        HTREEITEM node = frame.Tree()->InsertNode(frame.Tree()->Tree().Root(), u"Q:", 0, TreeItemData{u'q', 0, 5, 0});
        frame.Tree()->Tree().Select(node);
        EXPECT_EQ(files->RowCount(), 0);
        EXPECT_EQ(files->EmptyText(), LoadStringText(c.text));
        EXPECT_EQ(DrawRow(*files, 0, CDDS_PREPAINT).nmcd.dwDrawStage, static_cast<DWORD>(CDDS_PREPAINT));
        frame.Tree()->Tree().Select(frame.Tree()->Tree().Root());
        frame.Tree()->DeleteNode(node);
    }
    // A scan the user stopped at once, through the progress window's button.
    const char16_t letter = Open(kNtfs);
    ASSERT_NE(letter, 0);
    g_act = [](HWND dialog) {
        HWND button = ::GetDlgItem(dialog, IDC_PROGRESS_CANCEL);
        ::PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        ::PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    };
    g_trigger = LoadStringText(IDS_SCANNING);
    g_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, WatchProgress, nullptr, ::GetCurrentThreadId());
    frame.Tree()->Tree().Select(frame.Tree()->FindDriveNode(letter));
    ::UnhookWindowsHookEx(g_hook);
    DriveScan* scan = frame.FileList().FindDriveScan(std::u16string{letter, u':'});
    ASSERT_NE(scan, nullptr);
    EXPECT_TRUE(scan->cancelled);
    EXPECT_FALSE(scan->physical);
    if (files->RowCount() == 0) {
        EXPECT_EQ(files->EmptyText(), LoadStringText(IDS_EMPTY_CANCELLED));
    }
}

TEST_F(WindowTest, SelectionsStayVisibleWithoutTheFocusAndChancesAreColoured) {
    const char16_t letter = Open(kSample);
    ASSERT_NE(letter, 0);
    frame.Show(SW_SHOW);
    frame.SelectOpenedImage();
    ui::TreeView& t = frame.Tree()->Tree();
    HTREEITEM drive = t.Selection();
    t.Expand(drive);
    for (HTREEITEM c = t.Child(drive); c; c = t.Sibling(c))
        if (t.ItemText(c) == u"docs") t.Select(c);
    CFileView* files = frame.FileView();
    int row = -1;
    for (int r = 0; r < files->RowCount() && row < 0; ++r)
        if (files->RowRecord(r)->isDeletedFile()) row = r;
    ASSERT_GE(row, 0);
    files->List().Select(row, true);
    // The focus in the list: the system's own selection colours.
    ::SetFocus(files->List().Handle());
    NMLVCUSTOMDRAW draw = DrawRow(*files, row, CDDS_ITEMPREPAINT);
    EXPECT_EQ(draw.clrTextBk, CLR_DEFAULT);
    EXPECT_NE(draw.nmcd.uItemState & CDIS_SELECTED, 0u);
    // The focus in the tree: the selected row in the clear colour.
    ::SetFocus(frame.Tree()->Tree().Handle());
    draw = DrawRow(*files, row, CDDS_ITEMPREPAINT);
    EXPECT_EQ(draw.clrTextBk, CRecordListView::InactiveSelectionColour());
    EXPECT_EQ(draw.nmcd.uItemState & CDIS_SELECTED, 0u);
    // The status column by rating, its text unchanged.
    files->List().Select(-1, false);
    const FileRecord* r = files->RowRecord(row);
    const std::u16string text = files->CellText(row, 4);
    draw = DrawRow(*files, row, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
    EXPECT_EQ(draw.clrText, CRecordListView::ChanceColour(r->chance));
    EXPECT_NE(draw.clrText, CLR_DEFAULT);
    EXPECT_EQ(files->CellText(row, 4), text);
    EXPECT_EQ(CRecordListView::ChanceColour(RecoveryChance::Good), CRecordListView::ChanceColour(RecoveryChance::Excellent));
    EXPECT_NE(CRecordListView::ChanceColour(RecoveryChance::Poor), CRecordListView::ChanceColour(RecoveryChance::Good));

    // The tree's selection while the list has the focus.
    ::SetFocus(files->List().Handle());
    HTREEITEM sel = frame.Tree()->Tree().Selection();
    NMTVCUSTOMDRAW tdraw{};
    tdraw.nmcd.hdr.hwndFrom = frame.Tree()->Tree().Handle();
    tdraw.nmcd.hdr.code = NM_CUSTOMDRAW;
    tdraw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    tdraw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(sel);
    tdraw.nmcd.uItemState = CDIS_SELECTED;
    frame.Tree()->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&tdraw));
    EXPECT_EQ(tdraw.clrTextBk, CRecordListView::InactiveSelectionColour());
}

}  // namespace
