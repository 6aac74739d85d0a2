// The Windows program's start-up and main frame, driven by messages under Wine: settings as
// the registry holds them, the options dialog, the about box, the splitter, the command table,
// the history, the wizard at start-up and disk images given on the command line.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/about_dlg.h"
#include "app/app.h"
#include "app/app_images.h"
#include "app/command_state.h"
#include "app/main_frame.h"
#include "app/navigation_history.h"
#include "core/settings.h"
#include "core/strings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "ui/dpi.h"
#include "win_test_util.h"

#include <dbt.h>

namespace {

// Relative to HKEY_CURRENT_USER: the tests write to and delete the settings of the account they
// run under. DeleteKey, SetDword and GetDword share this one path, and it must stay the key the
// program itself reads, or the tests would pass values that the program does not see.
const wchar_t* const kKey = L"Software\\Tarnwell\\Solvane";
const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";

// The result is ignored on purpose: at the start of a test the key is usually missing, and that is
// the state wanted.
void DeleteKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

// Creates the key when it is missing, so a test can store a value straight after SetUp deleted
// everything. A failing ASSERT returns from this helper alone; the calling test is marked as
// failed but runs on.
void SetDword(const wchar_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
}

// The stored DWORD, or -1 when the value is missing.
int64_t GetDword(const wchar_t* name) {
    // The size goes in as the room available, four bytes, and would come back as the stored
    // length.
    DWORD value = 0, size = sizeof value, type = 0;
    // RRF_RT_ANY accepts a value of whatever registry type, as long as it fits in four bytes.
    // Every failure gives -1, a longer value as well as a missing one.
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, &type, &value, &size) != 0) return -1;
    // The widening to 64 bits keeps each DWORD apart from the -1 above: 0xFFFFFFFF comes back as
    // 4294967295.
    return value;
}

// Drains the thread's queue (posted commands, the quit message of a destroyed frame).
std::vector<MSG> Drain() {
    // The messages are taken out without being dispatched, so a posted command is returned to the
    // caller but not carried out. That lets a test ask whether the wizard was requested without
    // the wizard opening.
    std::vector<MSG> got;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) got.push_back(msg);
    return got;
}

// The frame is a member but is not created here: each test calls Create itself, after it has
// arranged the settings, and the tests of CAppApp leave it uncreated because the application
// brings its own frame.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteKey();
        AppSettings().Reset();
        AppSettings().ShowWizardOnStartUp = false;
        LoadSettings();
        // Needed after the load: with the key gone, loading brings back the default, which is
        // true, and Create would then post the wizard command into every test.
        AppSettings().ShowWizardOnStartUp = false;
    }
    // The frame goes first, because destroying it can still post messages, the quit message among
    // them; Drain then keeps them from reaching the next test's modal loops. Destroy also runs
    // here for a frame that was not created or that the test has destroyed already. Images are not
    // unregistered here: a test that registers one does so itself.
    void TearDown() override {
        frame.Destroy();
        Drain();
        DeleteKey();
    }
    CMainFrame frame;
};

// While a modal dialog of `owner` runs, the first window it owns gets `act`.
struct ModalScript {
    // The state is static because a timer procedure and a window enumeration callback are plain
    // functions that carry no object. So one script can run at a time.
    static inline HWND owner = nullptr;
    static inline std::function<void(HWND)> act;
    // Tells whether a dialog turned up at all. A test whose expectations stand inside the action
    // should check it, since those expectations are skipped when no dialog opens.
    static inline bool ran = false;
    // Called on the test's own thread: the modal loop that blocks the test takes the timer message
    // from the queue and dispatches it, so the action runs inside that loop.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND dlg = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND h, LPARAM found) -> BOOL {
                // Hidden windows and windows of other owners are passed over; TRUE goes on with
                // the enumeration, FALSE ends it at the first match.
                if (::GetWindow(h, GW_OWNER) != owner || !::IsWindowVisible(h)) return TRUE;
                *reinterpret_cast<HWND*>(found) = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&dlg));
        // The dialog is not visible yet. The timer stays alive and looks again at the next tick.
        if (!dlg) return;
        ::KillTimer(nullptr, id);
        // The timer is already stopped at this point, before the action: an action that pumps
        // messages itself would otherwise let a second tick apply it again.
        ran = true;
        act(dlg);
    }
    // Runs `start` (which blocks in the modal loop) with `action` applied to the dialog.
    static void Run(HWND o, std::function<void(HWND)> action, const std::function<void()>& start) {
        // Owner and action have to be in place before the timer starts, since Tick reads both.
        owner = o;
        act = std::move(action);
        ran = false;
        // A timer without a window gets its id from the system; Tick receives the same id and can
        // stop the timer with it.
        UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &Tick);
        // Returns once the dialog has closed, so the action must end the dialog or the test hangs
        // here. If no dialog opens, this returns at once, `ran` stays false, and the timer is
        // stopped below.
        start();
        ::KillTimer(nullptr, timer);
    }
};

bool Shown(HWND h) { return ui::Window(h).IsShown(); }

// Sends the notification a button gives its dialog when pressed, and waits until it is handled. It
// does not toggle a check box; the tests set those with CheckDlgButton beforehand.
void Click(HWND dlg, int id) { ::SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// ---------------------------------------------------------------------------------------------
// Settings

TEST_F(FrameTest, FirstStartWithoutKeyHasEveryDefaultAndTheSharedImages) {
    // SetUp has already loaded the settings and then turned the wizard off. Loading again from an
    // empty registry shows the untouched defaults, the wizard's true among them.
    DeleteKey();
    AppSettings().Reset();
    LoadSettings();
    const CAppSettings& s = AppSettings();
    EXPECT_TRUE(s.loaded);
    EXPECT_TRUE(s.ShowWizardOnStartUp && s.ShowEmptyFolders && s.ShowRecoveryChanses && s.SameDriveWarn &&
                s.ScanRecycleBin);
    EXPECT_FALSE(s.UseAutoSort);
    EXPECT_EQ(s.MinTextFileSize, 800u);
    EXPECT_EQ(s.MinTiffFileSize, 8192u);
    EXPECT_TRUE(s.RestoreFolder.empty());
    EXPECT_EQ(s.recordTexts[TEXT_DELETED_FOLDER], u"已删除的文件夹");
    const CAppImages& im = AppImages();
    EXPECT_EQ(im.smallImages.Count(), 9);
    // Nodes and rows refer to these images by index, so the order inside the image strip matters:
    // an image inserted in the middle would shift every index after it.
    EXPECT_EQ(std::vector<int>({im.deletedFolderOpenImage, im.deletedFolderImage, im.deletedFileImage, im.folderImage,
                                im.folderOpenImage, im.driveImage, im.computerImage, im.physicalDriveImage,
                                im.searchImage}),
              std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(im.stateImages.Count(), 5);
    EXPECT_FALSE(win9xMode);
    EXPECT_EQ(vwin32Handle, nullptr);
}

TEST_F(FrameTest, RegistryValuesAreReadAndWrittenByTheirRules) {
    // Any value but zero counts as on; 5 is chosen to show further down that the number itself is
    // not kept.
    SetDword(L"UseAutoSort", 5);
    SetDword(L"MinTextFileSize", 2000);
    // A folder longer than 260 characters cannot be read and leaves the folder empty.
    std::wstring longFolder = L"C:\\" + std::wstring(300, L'x');
    HKEY key = nullptr;
    // SetDword has made the key, so opening it is enough. The folder is 3 + 300 characters long;
    // with the terminating null that is 304 wide characters, or 608 bytes, and the null has to be
    // counted in the size of a REG_SZ value.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key), 0);
    ::RegSetValueExW(key, L"RestoreFolder", 0, REG_SZ, reinterpret_cast<const BYTE*>(longFolder.c_str()),
                     static_cast<DWORD>((longFolder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    // Clears what SetUp loaded, so that the values checked below can come from the registry alone.
    AppSettings().Reset();
    AppSettings().LoadSettings();
    EXPECT_TRUE(AppSettings().UseAutoSort);
    EXPECT_EQ(AppSettings().MinTextFileSize, 2000u);
    EXPECT_TRUE(AppSettings().RestoreFolder.empty());
    ASSERT_TRUE(AppSettings().SaveSettings());
    EXPECT_EQ(GetDword(L"UseAutoSort"), 1);   // a 5 is written back as 1
    EXPECT_EQ(GetDword(L"MinTextFileSize"), 2000);
    EXPECT_EQ(GetDword(L"MinTiffFileSize"), -1);   // read only: never written
}

TEST_F(FrameTest, OptionsOkStoresTheBoxesAndCancelChangesNothing) {
    ASSERT_TRUE(frame.Create());
    // Changed in memory only. The dialog takes its boxes from the settings object, so the "hide"
    // box must come up ticked, while the registry still holds no such value.
    AppSettings().ShowEmptyFolders = false;
    // Cancel: a box changed, nothing stored.
    ModalScript::Run(frame.Handle(),
                     [](HWND dlg) {
                         // Boxes worded as a negative show the opposite of their setting:
                         // ShowEmptyFolders false ticks the first, UseAutoSort false the second,
                         // and ShowRecoveryChanses true leaves the last one clear. SameDriveWarn
                         // is worded the same way as its box and shows directly.
                         EXPECT_EQ(::IsDlgButtonChecked(dlg, IDC_OPT_HIDE_EMPTY), BST_CHECKED);
                         EXPECT_EQ(::IsDlgButtonChecked(dlg, IDC_OPT_NO_AUTOSORT), BST_CHECKED);
                         EXPECT_EQ(::IsDlgButtonChecked(dlg, IDC_OPT_SAME_DRIVE_WARN), BST_CHECKED);
                         EXPECT_EQ(::IsDlgButtonChecked(dlg, IDC_OPT_NO_CHANCES), BST_UNCHECKED);
                         ::CheckDlgButton(dlg, IDC_OPT_HIDE_EMPTY, BST_UNCHECKED);
                         Click(dlg, IDCANCEL);
                     },
                     [&] { frame.Send(WM_COMMAND, ID_OPTIONS); });
    // Without this the test would pass even if the dialog had not opened, because the expectations
    // above would not have run.
    EXPECT_TRUE(ModalScript::ran);
    EXPECT_FALSE(AppSettings().ShowEmptyFolders);
    // Neither opening nor cancelling the dialog writes to the registry: the key deleted in SetUp
    // has still got no value of this name.
    EXPECT_EQ(GetDword(L"ShowEmptyFolders"), -1);
    // OK: unticking "隐藏空文件夹" stores ShowEmptyFolders = 1; ticking "不扫描回收站" stores 0.
    ModalScript::Run(frame.Handle(),
                     [](HWND dlg) {
                         ::CheckDlgButton(dlg, IDC_OPT_HIDE_EMPTY, BST_UNCHECKED);
                         ::CheckDlgButton(dlg, IDC_OPT_NO_RECYCLE_BIN, BST_CHECKED);
                         Click(dlg, IDOK);
                     },
                     [&] { frame.Send(WM_COMMAND, ID_OPTIONS); });
    EXPECT_TRUE(AppSettings().ShowEmptyFolders);
    EXPECT_FALSE(AppSettings().ScanRecycleBin);
    EXPECT_EQ(GetDword(L"ShowEmptyFolders"), 1);
    EXPECT_EQ(GetDword(L"ScanRecycleBin"), 0);
    // The 0 is the fixture's own choice; the dialog did not touch this switch.
    EXPECT_EQ(GetDword(L"ShowWizardOnStartUp"), 0);   // SaveSettings writes every switch
}

TEST_F(FrameTest, AboutBoxLinkTargetAndColours) {
    ASSERT_TRUE(frame.Create());
    struct Seen { std::u16string caption, linkText; COLORREF colour = 0; bool nullBrush = false; } seen;
    // Static, so that the lambda can use it without a capture. It points at a local of this test
    // and is good only while the test runs.
    static Seen* out = nullptr;
    out = &seen;
    ModalScript::Run(frame.Handle(),
                     [](HWND dlg) {
                         out->caption = ui::Window(dlg).GetText();
                         HWND link = ::GetDlgItem(dlg, IDC_ABOUT_LINK);
                         out->linkText = ui::Window(link).GetText();
                         // A memory DC stands in for the one the link would paint with. The dialog
                         // answers the colour message by setting the text colour on the DC it is
                         // given, which can be read back here without drawing anything.
                         HDC dc = ::CreateCompatibleDC(nullptr);
                         auto brush = ::SendMessageW(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(link));
                         // The stock null brush paints nothing, so the dialog's background stays
                         // visible behind the link's text.
                         out->nullBrush = reinterpret_cast<HGDIOBJ>(brush) == ::GetStockObject(NULL_BRUSH);
                         out->colour = ::GetTextColor(dc);
                         ::DeleteDC(dc);
                         Click(dlg, IDOK);
                     },
                     [&] { frame.Send(WM_COMMAND, ID_APP_ABOUT); });
    EXPECT_EQ(seen.caption, u"关于 Solvane");
    // rfind with start position 0 can match at the beginning only, so this is a "starts with" test
    // that does not search the rest of the text.
    EXPECT_EQ(seen.linkText.rfind(u"单击这里检查更新", 0), 0u);
    EXPECT_NE(seen.linkText.find(kUpdatePage), std::u16string::npos);
    EXPECT_TRUE(seen.nullBrush);
    EXPECT_EQ(seen.colour, CStaticLink::kUnvisited);

    // The link's own object: target with the version query; a click that opens nothing beeps
    // and keeps the unvisited colour.
    CAboutDlg about;
    // Created without a modal loop, so the test can reach the link object directly and no timer
    // script is needed.
    ASSERT_TRUE(about.Create(frame.Handle()));
    EXPECT_EQ(about.Link().target, std::u16string(kUpdatePage) + u"?ver=3.0");
    // Target and window text are both pointed at files that do not exist, so that neither gives
    // Open something it can launch.
    about.Link().target = u"Z:\\no\\such\\file.none";
    ::SetWindowTextW(about.Link().Handle(), L"Z:\\no\\such\\either.none");
    EXPECT_FALSE(about.Link().Open());
    EXPECT_EQ(about.Link().colour, CStaticLink::kUnvisited);
    about.End(IDOK);
}

// ---------------------------------------------------------------------------------------------
// The frame's parts

TEST_F(FrameTest, BarsMenusPopupsAndAccelerators) {
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.GetText(), u"Solvane");
    std::vector<int> buttons;
    for (int i = 0; i < frame.ToolBar().ButtonCount(); ++i) buttons.push_back(frame.ToolBar().CommandAt(i));
    // The order counts as well as the set: the vector is compared place by place, left to right.
    EXPECT_EQ(buttons, std::vector<int>({ID_BACK, ID_FORWARD, ID_UP, ID_PREVIEW, ID_UNDELETE, ID_SEARCH, ID_WIZARD}));
    EXPECT_EQ(frame.ReBar().BandCount(), 1);
    EXPECT_EQ(frame.StatusBar().PartCount(), 4);
    EXPECT_EQ(frame.StatusBar().PartText(0), u"就绪");
    EXPECT_EQ(CommandTip(ID_UNDELETE), u"恢复选定的文件");
    EXPECT_EQ(CommandTip(ID_PREVIEW), u"图片预览");
    EXPECT_EQ(CommandPrompt(ID_BACK), u"向后移动");

    ui::Menu menu(::GetMenu(frame.Handle()));
    std::vector<std::u16string> titles;
    for (int i = 0; i < menu.Count(); ++i) titles.push_back(menu.ItemText(i));
    EXPECT_EQ(titles, std::vector<std::u16string>({u"文件(&F)", u"查看(&V)", u"工具(&T)", u"帮助(&H)"}));
    std::vector<UINT> ids;
    ui::Menu(menu.SubMenu(0)).CollectIds(ids);
    EXPECT_EQ(ids, std::vector<UINT>({ID_OPEN_IMAGE, ID_RECENT_IMAGE, ID_OPEN_RESTORED, ID_VIEW_CLUSTERS, ID_PREVIEW,
                                      ID_UNDELETE, ID_SEARCH, ID_APP_EXIT}));
    EXPECT_EQ(ui::Menu(menu.SubMenu(0)).ItemText(0), u"打开磁盘映像(&O)...");

    // A fresh copy from the resources, not attached to the frame; it has to be destroyed by hand
    // below.
    HMENU popups = ::LoadMenuW(ui::Instance(), MAKEINTRESOURCEW(IDR_CONTEXT));
    ui::Menu p(popups);
    ASSERT_EQ(p.Count(), 11);
    // All eleven popups carry the same title, so position is the only way to tell them apart.
    // Inserting one in the middle of the resource changes which popup every later index means.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(p.ItemText(i), u"Context1");
    std::vector<UINT> nine;
    ui::Menu(p.SubMenu(9)).CollectIds(nine);
    EXPECT_EQ(nine, std::vector<UINT>({ID_REFRESH}));
    // "属性..." is shown, and greyed, wherever it appears.
    HMENU popup1 = p.SubMenu(1);
    // The frame sets the state of menu items when a popup is about to open. Sending the message by
    // hand runs that step without showing a menu.
    frame.Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup1), 0);
    EXPECT_FALSE(ui::Menu(popup1).IsEnabled(ID_PROPERTIES));
    ::DestroyMenu(popups);

    // Keys that reach a handler.
    int n = ::CopyAcceleratorTableW(frame.Accelerators(), nullptr, 0);
    std::vector<ACCEL> keys(static_cast<size_t>(n));
    ::CopyAcceleratorTableW(frame.Accelerators(), keys.data(), n);
    // The modifiers must match exactly. The mask drops the other flag bits, such as FVIRTKEY, so
    // that 0 means "no Shift, Ctrl or Alt" and plain F1 is kept apart from Shift+F1.
    auto command = [&](WORD key, BYTE mods) {
        for (const ACCEL& a : keys)
            if (a.key == key && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == mods) return static_cast<int>(a.cmd);
        return -1;
    };
    EXPECT_EQ(command(VK_BACK, 0), ID_BACK);
    EXPECT_EQ(command(VK_F3, 0), ID_SEARCH);
    EXPECT_EQ(command(VK_F5, 0), ID_REFRESH);
    EXPECT_EQ(command('L', FSHIFT), ID_LOGGING);
    EXPECT_EQ(command('A', FCONTROL), ID_SELECT_ALL);
    EXPECT_EQ(command(VK_F1, 0), ID_HELP);
    EXPECT_EQ(command(VK_F1, FSHIFT), ID_CONTEXT_HELP);
    EXPECT_EQ(command(VK_F6, 0), ID_NEXT_PANE);
    EXPECT_EQ(command(VK_TAB, 0), ID_NEXT_PANE);
    EXPECT_EQ(command(VK_F6, FSHIFT), ID_PREV_PANE);
}

TEST_F(FrameTest, StartsWithTheDriveListAndPostsTheWizardOnlyWhenAsked) {
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewDrives);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 0), kViewTree);
    // Empties the whole queue while looking, so the posted command is gone afterwards and the
    // wizard does not open. The window handle is compared too, which keeps a command meant for
    // another frame from counting.
    auto wizardPosted = [](HWND h) {
        for (const MSG& m : Drain())
            if (m.hwnd == h && m.message == WM_COMMAND && LOWORD(m.wParam) == ID_WIZARD) return true;
        return false;
    };
    EXPECT_FALSE(wizardPosted(frame.Handle()));
    // The first frame and its leftover messages go before the second is made, so that what is
    // found next can come only from the second.
    frame.Destroy();
    Drain();
    // Must be set before Create, which is where the frame decides whether to post the command.
    AppSettings().ShowWizardOnStartUp = true;
    CMainFrame second;
    ASSERT_TRUE(second.Create());
    EXPECT_TRUE(wizardPosted(second.Handle()));
    // TearDown knows only the fixture's own frame, so this one is destroyed and its messages
    // dropped here.
    second.Destroy();
    Drain();
}

TEST_F(FrameTest, SplitterSwitchesViewsWithoutRecreatingThem) {
    ASSERT_TRUE(frame.Create());
    CSplitterMultiWnd& sp = frame.Splitter();
    // Taken before the switch: finding the same handle in the pane afterwards proves that the
    // window was reused.
    HWND search = sp.GetView(kViewSearch)->Handle();
    sp.SwitchView(0, 1, kViewSearch);
    // The splitter finds a pane's window by its child id. The view on show carries the pane's id
    // and the hidden ones carry 0, so at most one window answers for a pane.
    EXPECT_EQ(::GetDlgCtrlID(search), sp.PaneId(0, 1));
    EXPECT_TRUE(Shown(search));
    for (int id : {kViewFiles, kViewDrives, kViewDisks}) {
        EXPECT_FALSE(Shown(sp.GetView(id)->Handle())) << id;
        EXPECT_EQ(::GetDlgCtrlID(sp.GetView(id)->Handle()), 0) << id;
    }
    // An id never added: the pane is left empty by the switch's hide.
    sp.SwitchView(0, 1, 42);
    EXPECT_EQ(sp.GetView(42), nullptr);
    EXPECT_EQ(sp.CurrentView(0, 1), -1);
    EXPECT_FALSE(Shown(search));
    // The search view gave up the pane's id when it was hidden, so no child is left with it.
    EXPECT_EQ(::GetDlgItem(sp.Handle(), sp.PaneId(0, 1)), nullptr);
    // A view added later stays hidden until shown.
    ASSERT_EQ(sp.AddView(0, 1, std::make_unique<CFileView>(), 7), 1);
    EXPECT_FALSE(Shown(sp.GetView(7)->Handle()));
    // There is no column 5. The splitter refuses with -1 and does not keep the view, as the lookup
    // of id 8 confirms.
    EXPECT_EQ(sp.AddView(0, 5, std::make_unique<CFileView>(), 8), -1);
    EXPECT_EQ(sp.GetView(8), nullptr);
    sp.ShowView(0, 1, 7);
    EXPECT_EQ(sp.CurrentView(0, 1), 7);
    // The tree column: 200 pixels at 96 DPI, scaled with the window's DPI.
    EXPECT_EQ(sp.ColumnWidth(0), ::MulDiv(200, ui::DpiOf(sp.Handle()), 96));
}

TEST(CommandTable, EnablingByRightPaneAndSelection) {
    // Each selection builds on the one before: a picture is also a deleted file, so it must enable
    // everything a deleted file does, plus the preview. A folder or two rows count for undelete
    // but not for the commands that need one single file.
    ListSelection none, oneFile, onePicture, oneFolder, two;
    oneFile.rows = 1; oneFile.oneDeletedFile = true; oneFile.anyDeletedOrFolder = true;
    onePicture = oneFile; onePicture.onePicture = true;
    oneFolder.rows = 1; oneFolder.anyDeletedOrFolder = true;
    two.rows = 2; two.anyDeletedOrFolder = true;
    struct Case { const char* name; int pane; ListSelection sel; bool treeFocus; bool physical; std::set<unsigned> on; };
    // Enabled whatever the pane or selection; `with` adds them to each case so that a row lists
    // just what is particular to it.
    const std::set<unsigned> always = {ID_PHYSICAL_SCAN, ID_WIZARD, ID_OPTIONS, ID_LOGGING, ID_OPEN_IMAGE};
    auto with = [&](std::set<unsigned> s) { s.insert(always.begin(), always.end()); return s; };
    const Case cases[] = {
        {"drive list", kViewDrives, none, false, false, with({})},
        {"physical drive list", kViewDisks, none, false, false, with({})},
        {"file list, nothing selected", kViewFiles, none, false, false, with({ID_SEARCH, ID_REFRESH})},
        {"file list, one deleted file", kViewFiles, oneFile, false, false,
         with({ID_SEARCH, ID_REFRESH, ID_UNDELETE, ID_VIEW_CLUSTERS})},
        {"file list, one picture", kViewFiles, onePicture, false, false,
         with({ID_SEARCH, ID_REFRESH, ID_UNDELETE, ID_VIEW_CLUSTERS, ID_PREVIEW})},
        {"file list, one folder", kViewFiles, oneFolder, false, false, with({ID_SEARCH, ID_REFRESH, ID_UNDELETE})},
        {"file list, two rows", kViewFiles, two, false, false, with({ID_SEARCH, ID_REFRESH, ID_UNDELETE})},
        {"file list of a physical drive", kViewFiles, oneFile, false, true,
         with({ID_REFRESH, ID_UNDELETE, ID_VIEW_CLUSTERS})},
        {"search results, one file", kViewSearch, oneFile, false, false,
         with({ID_UNDELETE, ID_VIEW_CLUSTERS, ID_GOTO_FOLDER})},
        {"search results, two files", kViewSearch, two, false, false, with({ID_UNDELETE})},
        // With the focus in the tree, undelete follows the tree's item (a search node here).
        {"search results, focus in the tree", kViewSearch, two, true, false, with({})},
    };
    // Every id whose state is compared. One that appears in no expected set, such as
    // ID_PROPERTIES, is thereby checked to be off in every case; a new ruled command goes
    // unchecked until it is added here.
    const unsigned ruled[] = {ID_UNDELETE, ID_SEARCH, ID_VIEW_CLUSTERS, ID_PREVIEW, ID_GOTO_FOLDER, ID_REFRESH,
                              ID_BACK, ID_FORWARD, ID_UP, ID_PROPERTIES, ID_PHYSICAL_SCAN, ID_WIZARD, ID_OPTIONS,
                              ID_LOGGING, ID_OPEN_IMAGE};
    for (const Case& c : cases) {
        CommandState s;
        s.rightPane = c.pane;
        s.list = c.sel;
        s.treeFocus = c.treeFocus;
        s.treeSelection = true;
        s.treePhysical = c.physical;
        std::set<unsigned> on;
        // value() throws for a command without a rule, so an id listed in `ruled` that has lost
        // its rule fails the test instead of counting as off.
        for (unsigned id : ruled)
            if (CommandEnabled(id, s).value()) on.insert(id);
        EXPECT_EQ(on, c.on) << c.name;
    }
    EXPECT_FALSE(CommandEnabled(ID_APP_EXIT, CommandState{}).has_value());   // the platform's default
    CommandState s;
    s.rightPane = kViewFiles;
    EXPECT_TRUE(*CommandEnabled(ID_SEARCH, s));   // no tree selection at all
    s.treeSelection = true;
    s.treeHasParent = true;
    s.canBack = true;
    // Forward stays off because canForward was left at its default.
    EXPECT_TRUE(*CommandEnabled(ID_UP, s) && *CommandEnabled(ID_BACK, s) && !*CommandEnabled(ID_FORWARD, s));
}

TEST_F(FrameTest, MenusAndToolbarAreGreyedByTheRules) {
    ASSERT_TRUE(frame.Create());
    // Toolbar buttons are brought up to date in idle time, menu items when their popup opens. A
    // test that changes the selection has to call OnIdle before it looks at a button.
    frame.OnIdle();
    // The drive list is shown: search, refresh and undelete are off; the wizard is on.
    for (int id : {ID_UNDELETE, ID_SEARCH, ID_BACK, ID_FORWARD, ID_PREVIEW})
        EXPECT_FALSE(frame.ToolBar().IsButtonEnabled(id)) << id;
    EXPECT_TRUE(frame.ToolBar().IsButtonEnabled(ID_WIZARD));
    HMENU file = ::GetSubMenu(::GetMenu(frame.Handle()), 0);
    frame.Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    EXPECT_FALSE(ui::Menu(file).IsEnabled(ID_UNDELETE));
    EXPECT_FALSE(ui::Menu(file).IsEnabled(ID_SEARCH));
    EXPECT_TRUE(ui::Menu(file).IsEnabled(ID_OPEN_IMAGE));
    // Exit has no rule in CommandEnabled, so it keeps the state the menu gives it.
    EXPECT_TRUE(ui::Menu(file).IsEnabled(ID_APP_EXIT));
    // Selecting a drive node shows the file list: search and refresh come on. (Wine's c: is no
    // volume the scan knows: the message that says so is answered.)
    RecordingPrompter answers;
    CLeftView* tree = frame.Tree();
    HTREEITEM logical = tree->Tree().Root();
    HTREEITEM drive = tree->Tree().Child(logical);
    ASSERT_NE(drive, nullptr);   // Wine has at least c: and z:
    // The drive list shown at start-up does not count as a visit.
    EXPECT_EQ(frame.History().Size(), 0u);   // the history starts empty
    tree->Tree().Select(drive);
    frame.OnIdle();
    EXPECT_FALSE(frame.ToolBar().IsButtonEnabled(ID_BACK));
    // Going to the group and back makes the visits drive, group, drive, which gives Back somewhere
    // to go. After the single visit above there was nothing before it.
    tree->Tree().Select(logical);
    tree->Tree().Select(drive);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
    frame.OnIdle();
    EXPECT_TRUE(frame.ToolBar().IsButtonEnabled(ID_SEARCH));
    EXPECT_TRUE(frame.ToolBar().IsButtonEnabled(ID_BACK));
    EXPECT_TRUE(frame.ToolBar().IsButtonEnabled(ID_UP));
    // Back returns to the group: the drive list again.
    frame.Send(WM_COMMAND, ID_BACK);
    EXPECT_EQ(tree->Tree().Selection(), logical);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewDrives);
    EXPECT_TRUE(frame.History().CanForward());
}

TEST(History, VisitsBackForwardAndDroppedEntries) {
    NavigationHistory h;
    int a, b, c, d;
    EXPECT_FALSE(h.CanBack());
    EXPECT_FALSE(h.CanForward());
    EXPECT_EQ(h.Back(), nullptr);
    h.RecordVisit(&a);
    EXPECT_FALSE(h.CanBack());   // the first element has nothing before it
    h.RecordVisit(&b);
    h.RecordVisit(&c);
    h.RecordVisit(&c);   // the current item again: nothing changes
    EXPECT_EQ(h.Size(), 3u);
    // The entries are a, b, c with the position on c. Back moves the position without removing
    // anything, which is why Forward would still work from here.
    EXPECT_EQ(h.Back(), &b);
    EXPECT_EQ(h.Back(), &a);
    EXPECT_FALSE(h.CanBack());
    h.RecordVisit(&a);   // going back selects the item in the tree, which records it again
    EXPECT_EQ(h.Size(), 3u);
    h.RecordVisit(&d);   // a fourth folder drops the two forward entries
    // The position was on a, so b and c fell away and a, d remain.
    EXPECT_EQ(h.Size(), 2u);
    EXPECT_FALSE(h.CanForward());
    EXPECT_EQ(h.Back(), &a);
    EXPECT_EQ(h.Forward(), &d);
    h.Forget(&d);   // a node the frame deleted
    // Forgetting the current entry moves the position to the one before it, so the history does
    // not keep a handle to a deleted node.
    EXPECT_EQ(h.Current(), &a);
    EXPECT_FALSE(h.CanForward());
    h.Clear();
    EXPECT_EQ(h.Current(), nullptr);
    EXPECT_FALSE(h.CanBack() || h.CanForward());
}

TEST_F(FrameTest, RemoveSearchNodesKeepsOtherDrives) {
    ASSERT_TRUE(frame.Create());
    CLeftView* tree = frame.Tree();
    // The third entry has a capital drive letter and a small "s" in its label, so it is removed
    // only if case is ignored.
    for (auto [label, drive] : {std::pair{u"Search(1)", u'c'}, std::pair{u"Search(2)", u'd'}, std::pair{u"search(3)", u'C'}}) {
        tree->InsertNode(nullptr, label, AppImages().searchImage, TreeItemData{drive, 1, 0, 0});
        // A search node and its result belong together through the label, which is the key of the
        // stored scan. Both must go when the drive's searches are removed.
        frame.FileList().StoreDriveScan(label, std::make_unique<DriveScan>());
    }
    frame.RemoveSearchNodes(u'c');
    std::vector<std::u16string> top;
    for (HTREEITEM t = tree->Tree().Root(); t; t = tree->Tree().Sibling(t)) top.push_back(tree->Tree().ItemText(t));
    EXPECT_EQ(top, std::vector<std::u16string>({u"逻辑驱动器", u"物理驱动器", u"Search(2)"}));
    EXPECT_EQ(frame.FileList().FindDriveScan(u"Search(1)"), nullptr);
    EXPECT_EQ(frame.FileList().FindDriveScan(u"search(3)"), nullptr);
    EXPECT_NE(frame.FileList().FindDriveScan(u"Search(2)"), nullptr);
}

TEST_F(FrameTest, ImageOnTheCommandLineAppearsAsADrive) {
    CAppApp app;
    ASSERT_TRUE(app.InitInstance({plat::Utf8ToUtf16(kSample)}, SW_HIDE));
    const plat::ImageDrive* image = nullptr;
    for (char16_t l = u'a'; l <= u'z' && !image; ++l) image = plat::FindImageByLetter(l);
    ASSERT_NE(image, nullptr);
    // The letter is stored in lower case and shown in upper case: 'e' - 'a' + 'A' is 'E', which
    // gives "sample-fat32.img (E:)".
    std::u16string label = std::u16string(u"sample-fat32.img (") +
                           static_cast<char16_t>(image->letter - u'a' + u'A') + u":)";
    CMainFrame* f = app.Frame();
    bool inTree = false;
    for (HTREEITEM c = f->Tree()->Tree().Child(f->Tree()->Tree().Root()); c; c = f->Tree()->Tree().Sibling(c))
        inTree |= f->Tree()->Tree().ItemText(c) == label;
    EXPECT_TRUE(inTree);
    bool inList = false;
    ui::ListView& list = f->DriveView()->List();
    for (int i = 0; i < list.Count(); ++i)
        if (list.ItemText(i, 0) == label) {
            inList = true;
            EXPECT_EQ(list.ItemText(i, 2), u"FAT32");
        }
    EXPECT_TRUE(inList);
    // "Solvane.chm" has 11 characters. Only the end is compared because the folder depends on
    // where the test program lies.
    EXPECT_EQ(app.HelpFile().substr(app.HelpFile().size() - 11), u"Solvane.chm");
    app.ExitInstance();
    Drain();
    // Registered images outlast the application object. One left behind would be the first letter
    // found by a later test's search.
    plat::UnregisterAllImages();
}

TEST_F(FrameTest, AnImageOnTheCommandLineTakesThePlaceOfTheStartUpWizard) {
    AppSettings().ShowWizardOnStartUp = true;
    // Has to be called before ExitInstance, while the application's frame still exists to be
    // compared with.
    auto wizardPosted = [](CAppApp& app) {
        bool posted = false;
        for (const MSG& m : Drain())
            posted |= m.hwnd == app.Frame()->Handle() && m.message == WM_COMMAND && LOWORD(m.wParam) == ID_WIZARD;
        return posted;
    };
    for (bool withImage : {true, false}) {
        CAppApp app;
        std::vector<std::u16string> images;
        if (withImage) images.push_back(plat::Utf8ToUtf16(kSample));
        ASSERT_TRUE(app.InitInstance(images, SW_HIDE));
        EXPECT_EQ(wizardPosted(app), !withImage) << withImage;
        app.ExitInstance();
        Drain();
        plat::UnregisterAllImages();
    }
}

TEST_F(FrameTest, AnImageThatCannotBeOpenedIsReported) {
    ASSERT_TRUE(frame.Create());
    RecordingPrompter answers;
    EXPECT_FALSE(frame.OpenImage(u"Z:\\no\\such\\card.img"));
    EXPECT_EQ(answers.count, 1);
    // The text is compared up to the line break only; what follows the first line is left open.
    EXPECT_EQ(answers.lastText.rfind(u"无法打开磁盘映像 Z:\\no\\such\\card.img\n", 0), 0u);
}

}  // namespace

namespace {

TEST_F(FrameTest, HelpWithoutItsFileSaysWhichFileIsMissing) {
    ASSERT_TRUE(frame.Create());
    RecordingPrompter answers;
    // Relies on no help file lying where the program looks for it; with one in place no message
    // would come.
    frame.Send(WM_COMMAND, ID_HELP);
    ASSERT_EQ(answers.count, 1);
    EXPECT_EQ(answers.lastText.rfind(u"找不到帮助文件 ", 0), 0u);
    EXPECT_NE(answers.lastText.find(u"Solvane.chm"), std::u16string::npos);
}

}  // namespace

namespace {

// The drive node of the first registered image letter, after the frame has listed it.
HTREEITEM ImageNode(CMainFrame& f, char16_t& letter) {
    // Reset first, so the caller gets 0 when no image is registered. The return value is null in
    // that case and also when an image is registered but the tree has not listed it yet;
    // ArrivingVolumesRefreshTheLists depends on the second.
    letter = 0;
    for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
        if (plat::FindImageByLetter(l)) letter = l;
    ui::TreeView& t = f.Tree()->Tree();
    for (HTREEITEM c = t.Child(t.Root()); c; c = t.Sibling(c))
        if (TreeItemData* d = f.Tree()->Data(c); d && d->drive == letter) return c;
    return nullptr;
}

TEST_F(FrameTest, RescanReplacesTheDrivesResultAndDropsItsSearchNodes) {
    ASSERT_TRUE(frame.Create());
    ASSERT_TRUE(frame.OpenImage(plat::Utf8ToUtf16(kSample)));
    char16_t letter = 0;
    HTREEITEM drive = ImageNode(frame, letter);
    ASSERT_NE(drive, nullptr);
    CLeftView* tree = frame.Tree();
    // One search node for the image's drive and one for a drive that is not involved: the rescan
    // must remove the first and keep the second.
    tree->InsertNode(nullptr, u"Search(1)", AppImages().searchImage, TreeItemData{letter, 1, 0, 0});
    tree->InsertNode(nullptr, u"Search(2)", AppImages().searchImage, TreeItemData{u'q', 1, 0, 0});
    tree->Tree().Select(drive);
    ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
    // Drive scans are stored under the small letter and a colon, for instance "e:"; search results
    // use the node's label instead.
    std::u16string key{letter, u':'};
    // The first selection scanned the image.
    DriveScan* firstScan = frame.FileList().FindDriveScan(key);
    ASSERT_NE(firstScan, nullptr);

    // The physical scan asks first; anything but Yes ends the command.
    {
        // Limited to this block so that the refresh below runs without it. It answers OK, which is
        // not Yes, so the command ends at the question.
        RecordingPrompter answers;
        frame.Send(WM_COMMAND, ID_PHYSICAL_SCAN);
        EXPECT_EQ(answers.count, 1);
        EXPECT_EQ(answers.lastText, u"磁盘扫描可能要花很长时间才能完成。您是否真要继续？");
        EXPECT_EQ(answers.lastType & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        // The same pointer shows that the declined scan did not discard the earlier result.
        EXPECT_EQ(frame.FileList().FindDriveScan(key), firstScan);
    }

    frame.Send(WM_COMMAND, ID_REFRESH);
    // Looked up anew because the rescan replaces the stored object; firstScan must not be used
    // from here on.
    DriveScan* scan = frame.FileList().FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    EXPECT_GT(scan->size(), 1u);
    std::vector<std::u16string> top;
    for (HTREEITEM t = tree->Tree().Root(); t; t = tree->Tree().Sibling(t)) top.push_back(tree->Tree().ItemText(t));
    EXPECT_EQ(top, std::vector<std::u16string>({u"逻辑驱动器", u"物理驱动器", u"Search(2)"}));
    EXPECT_EQ(tree->Tree().Selection(), drive);
    // The history was emptied; only the drive's re-selection is in it (its group was selected
    // already while the scan ran).
    EXPECT_EQ(frame.History().Size(), 1u);
    EXPECT_FALSE(frame.History().CanBack());
    // The frame, with its scan of the image, goes before the image itself. TearDown destroys it a
    // second time, which has no effect.
    frame.Destroy();
    plat::UnregisterAllImages();
}

TEST_F(FrameTest, ArrivingVolumesRefreshTheLists) {
    ASSERT_TRUE(frame.Create());
    // Registered directly and not through OpenImage, so the frame has not been told and its lists
    // are out of date.
    ASSERT_TRUE(plat::RegisterImage(plat::Utf8ToUtf16(kSample)).has_value());
    char16_t letter = 0;
    EXPECT_EQ(ImageNode(frame, letter), nullptr);   // not listed until the system says so
    DEV_BROADCAST_HDR other{sizeof other, 5 /* a device interface */, 0};
    // The message is answered with TRUE even though the frame does nothing for this kind of
    // device.
    EXPECT_EQ(frame.Send(WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, reinterpret_cast<LPARAM>(&other)), TRUE);
    EXPECT_EQ(ImageNode(frame, letter), nullptr);
    // Just the common header is sent, without the drive mask of a full volume message. The frame
    // must go by the device type and list the drives again; nothing may be read past the header.
    DEV_BROADCAST_HDR volume{sizeof volume, 2 /* DBT_DEVTYP_VOLUME */, 0};
    EXPECT_EQ(frame.Send(WM_DEVICECHANGE, 0x8000, reinterpret_cast<LPARAM>(&volume)), TRUE);
    EXPECT_NE(ImageNode(frame, letter), nullptr);
    bool listed = false;
    for (int i = 0; i < frame.DriveView()->List().Count(); ++i)
        listed |= frame.DriveView()->List().ItemData(i) == letter;
    EXPECT_TRUE(listed);
    frame.Destroy();
    plat::UnregisterAllImages();
}

TEST_F(FrameTest, OptionsOkRebuildsTheSelectedDriveAndEmptiesTheHistory) {
    ASSERT_TRUE(frame.Create());
    RecordingPrompter answers;   // selecting a system drive tries to scan it
    CLeftView* tree = frame.Tree();
    HTREEITEM logical = tree->Tree().Root();
    HTREEITEM drive = tree->Tree().Child(logical);
    ASSERT_NE(drive, nullptr);
    tree->Tree().Select(drive);
    tree->Tree().Select(logical);
    tree->Tree().Select(drive);
    // Drive, group, drive: three visits, so a shorter history afterwards can only come from the
    // dialog.
    ASSERT_EQ(frame.History().Size(), 3u);
    // No box is changed: OK alone is enough to rebuild the drive's node and empty the history.
    ModalScript::Run(frame.Handle(), [](HWND dlg) { Click(dlg, IDOK); },
                     [&] { frame.Send(WM_COMMAND, ID_OPTIONS); });
    // The rebuild moves the selection away and back, so the same node has to end up selected with
    // nothing left to go back to.
    EXPECT_EQ(tree->Tree().Selection(), drive);
    EXPECT_FALSE(frame.History().CanBack());
    // Cancel leaves everything as it was.
    size_t before = frame.History().Size();
    ModalScript::Run(frame.Handle(), [](HWND dlg) { Click(dlg, IDCANCEL); },
                     [&] { frame.Send(WM_COMMAND, ID_OPTIONS); });
    // Cancel must not select anything again either, since each new selection would be recorded as
    // a visit.
    EXPECT_EQ(frame.History().Size(), before);
}

}  // namespace
