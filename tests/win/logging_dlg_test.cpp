// The logging dialog, driven by messages as a user would: clicks on the radio buttons, text in
// the edit, OK and Cancel.
#include <gtest/gtest.h>

#include "app/logging_dlg.h"
#include "disk/log.h"
#include "resources/resource.h"
#include "win_test_util.h"

namespace {

// Works the logging dialog through its own controls and checks the outcome in three places: the
// dialog's state, the process-wide log and the file on disk. That log outlives a single test, so
// SetUp and TearDown both close it by passing a null path, and the file name carries the running
// test's name. The dialog is opened modeless, which lets a test look at it between two messages.
// Tests that need logging on first go through EnableThroughDialog and may then open the same
// dialog object a second time.
class LoggingDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenLogFile(nullptr);
        path_ = TempFile(u"日志-" + plat::Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                         u".log");
        plat::DeleteFile(path_);
    }
    void TearDown() override {
        // The log is closed before its file is deleted, since a file still held open may refuse
        // deletion.
        OpenLogFile(nullptr);
        plat::DeleteFile(path_);
    }
    // Opens the dialog modeless, as the command would open it modally.
    void Open() {
        ASSERT_TRUE(dlg_.Create(nullptr));
        ASSERT_NE(dlg_.Handle(), nullptr);
        dlg_.Show();
    }
    // BM_CLICK makes the button behave as if pressed with the mouse, so its automatic check state
    // and the dialog's click handler both run. SendMessage returns after they have finished, so
    // the next line can check the result.
    void Click(int id) { ::SendMessageW(dlg_.Item(id), BM_CLICK, 0, 0); }
    // Replaces the whole text at once, not key by key, so the edit's typing limit does not apply
    // here.
    void Type(const std::u16string& text) { dlg_.SetItemText(IDC_LOG_FILE, text); }
    bool Checked(int id) { return dlg_.IsChecked(id); }
    bool EditEnabled() { return dlg_.IsItemEnabled(IDC_LOG_FILE); }
    bool EditHasFocus() { return ::GetFocus() == dlg_.Item(IDC_LOG_FILE); }
    // Turns logging on through the dialog with the test's path.
    void EnableThroughDialog() {
        Open();
        Click(IDC_LOG_ENABLE);
        Type(path_);
        Click(IDOK);
        // A null handle is the sign that OK was accepted: a dialog that refuses the path stays
        // open, as the test with the bad folder shows.
        ASSERT_EQ(dlg_.Handle(), nullptr);
        ASSERT_TRUE(IsLoggingOn());
    }

    CLoggingDlg dlg_;
    std::u16string path_;
};

TEST_F(LoggingDlgTest, LaysOutTheControlsOfTemplate223) {
    Open();
    EXPECT_EQ(dlg_.GetText(), u"Solvane");
    struct Row { int id; const char16_t* text; LONG style; } rows[] = {
        {IDC_LOG_ENABLE, u"启用记录(&E)", BS_AUTORADIOBUTTON},
        {IDC_LOG_DISABLE, u"禁用记录(&D)", BS_AUTORADIOBUTTON},
        {IDOK, u"确定", BS_DEFPUSHBUTTON},
        {IDCANCEL, u"取消", BS_PUSHBUTTON},
    };
    for (const auto& r : rows) {
        HWND item = dlg_.Item(r.id);
        ASSERT_NE(item, nullptr) << r.id;
        EXPECT_EQ(ui::Window(item).GetText(), r.text) << r.id;
        // The button type is a number in the low bits, not a set of flags, so it is masked out and
        // compared whole. A bit test for BS_DEFPUSHBUTTON (1) would also accept BS_AUTORADIOBUTTON
        // (9).
        EXPECT_EQ(::GetWindowLongW(item, GWL_STYLE) & BS_TYPEMASK, r.style) << r.id;
    }
    // WS_GROUP on the first radio button starts the group within which automatic radio buttons
    // clear one another.
    EXPECT_TRUE(::GetWindowLongW(dlg_.Item(IDC_LOG_ENABLE), GWL_STYLE) & WS_GROUP);
    LONG edit = ::GetWindowLongW(dlg_.Item(IDC_LOG_FILE), GWL_STYLE);
    EXPECT_TRUE(edit & ES_AUTOHSCROLL);
    // The dialog manager draws an edit's border as a client edge.
    EXPECT_TRUE((edit & WS_BORDER) || (::GetWindowLongW(dlg_.Item(IDC_LOG_FILE), GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
    // 177 x 106 dialog units; the edit at (15, 62, 148, 14).
    RECT r{15, 62, 15 + 148, 62 + 14};
    // Turns dialog units into pixels with this dialog's own font, so the expected rectangle holds
    // for whatever font is in use.
    ASSERT_TRUE(::MapDialogRect(dlg_.Handle(), &r));
    // The window rectangle comes in screen coordinates; its two corners are mapped as two points
    // into the dialog's client area to be comparable with r.
    RECT e;
    ::GetWindowRect(dlg_.Item(IDC_LOG_FILE), &e);
    ::MapWindowPoints(nullptr, dlg_.Handle(), reinterpret_cast<POINT*>(&e), 2);
    EXPECT_EQ(e.left, r.left);
    EXPECT_EQ(e.top, r.top);
    EXPECT_EQ(e.right - e.left, r.right - r.left);
    RECT size{0, 0, 177, 106}, client;
    ::MapDialogRect(dlg_.Handle(), &size);
    ::GetClientRect(dlg_.Handle(), &client);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
}

TEST_F(LoggingDlgTest, OffAtStartShowsTheDefaultPathDisabled) {
    // The default path shows until a log file has been opened in the process; after that the
    // dialog offers the last path used. Run after other tests in one process, this check has
    // nothing to look at.
    if (LogFileOpenedThisRun()) GTEST_SKIP() << "a log file was opened earlier in this run";
    Open();
    EXPECT_TRUE(Checked(IDC_LOG_DISABLE));
    EXPECT_FALSE(Checked(IDC_LOG_ENABLE));
    EXPECT_FALSE(EditEnabled());
    EXPECT_EQ(dlg_.ItemText(IDC_LOG_FILE), u"c:\\solvane.log");
}

TEST_F(LoggingDlgTest, RadioButtonsEnableAndDisableTheEdit) {
    Open();
    ASSERT_TRUE(Checked(IDC_LOG_DISABLE));
    Click(IDC_LOG_ENABLE);
    EXPECT_TRUE(Checked(IDC_LOG_ENABLE));
    EXPECT_FALSE(Checked(IDC_LOG_DISABLE));
    EXPECT_TRUE(EditEnabled());
    EXPECT_TRUE(EditHasFocus());
    Click(IDC_LOG_DISABLE);
    EXPECT_TRUE(Checked(IDC_LOG_DISABLE));
    EXPECT_FALSE(EditEnabled());
    Click(IDC_LOG_ENABLE);
    EXPECT_TRUE(EditEnabled());
}

TEST_F(LoggingDlgTest, OkWithEnableStartsAnEmptyLogAndTruncatesItEachTime) {
    EnableThroughDialog();
    EXPECT_EQ(dlg_.Result(), IDOK);
    EXPECT_EQ(SizeOf(path_), 0u);
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenDevice(%s): Device is FAT32", u"y:");
    ASSERT_GT(SizeOf(path_), 0u);

    // Opened again: on, the path shown, the edit enabled and focused. OK starts the file anew.
    Open();
    EXPECT_TRUE(Checked(IDC_LOG_ENABLE));
    EXPECT_TRUE(EditEnabled());
    EXPECT_TRUE(EditHasFocus());
    EXPECT_EQ(dlg_.ItemText(IDC_LOG_FILE), path_);
    Click(IDOK);
    EXPECT_EQ(dlg_.Handle(), nullptr);
    EXPECT_TRUE(IsLoggingOn());
    // Size 0 proves the truncation, because the FAT line written above had made the file longer.
    EXPECT_EQ(SizeOf(path_), 0u);

    // Chinese text reaches the file in the ANSI code page, whole, with CR LF.
    WriteLog(AppLog(), LOG_INFO, u"CFileList::BuildFileList(%s): 驱动器是 FAT", u"y:");
    OpenLogFile(nullptr);
    std::string expected;
    ASSERT_TRUE(plat::Utf16ToCodePage(::GetACP(), u" APP INFO  CFileList::BuildFileList(y:): 驱动器是 FAT\r\n", expected));
    auto f = plat::OpenFile(path_, plat::CreateMode::OpenExisting, false);
    ASSERT_NE(f, nullptr);
    std::string got(static_cast<size_t>(f->Size()), '\0');
    size_t n = 0;
    ASSERT_TRUE(f->Read(got.data(), got.size(), n));
    // Comparing the whole content also shows that the earlier FAT line is gone and that nothing
    // follows the CR LF.
    EXPECT_EQ(got, expected);
}

TEST_F(LoggingDlgTest, CancelChangesNothing) {
    EnableThroughDialog();
    WriteLog(FatLog(), LOG_INFO, u"FindFreeHandle()");
    uint64_t before = SizeOf(path_);
    ASSERT_GT(before, 0u);
    Open();
    // Both the path and the radio button are changed, so Cancel has two pending edits to drop.
    Type(TempFile(u"other.log"));
    Click(IDC_LOG_DISABLE);
    Click(IDCANCEL);
    EXPECT_EQ(dlg_.Handle(), nullptr);
    EXPECT_EQ(dlg_.Result(), IDCANCEL);
    EXPECT_TRUE(IsLoggingOn());
    EXPECT_EQ(LastLogFilePath(), path_);
    EXPECT_EQ(SizeOf(path_), before);
    EXPECT_EQ(plat::GetFileAttributes(TempFile(u"other.log")), plat::kInvalidAttributes);
}

TEST_F(LoggingDlgTest, OkWithDisableTurnsAnOpenLogOff) {
    EnableThroughDialog();
    Open();
    Click(IDC_LOG_DISABLE);
    Click(IDOK);
    EXPECT_EQ(dlg_.Handle(), nullptr);
    EXPECT_FALSE(IsLoggingOn());
    WriteLog(FatLog(), LOG_ERROR, u"not written");
    EXPECT_EQ(SizeOf(path_), 0u);

    // Off and OK again: still off, no file made.
    Open();
    EXPECT_TRUE(Checked(IDC_LOG_DISABLE));
    // The path outlives switching the log off, so the dialog shows it again and not the default.
    EXPECT_EQ(dlg_.ItemText(IDC_LOG_FILE), path_);
    Click(IDOK);
    EXPECT_FALSE(IsLoggingOn());
}

TEST_F(LoggingDlgTest, ALogFileThatCannotBeCreatedIsReportedAndTheDialogStays) {
    // Has to exist before OK is clicked, so that it receives the error box in place of the guard
    // that fails a test on an unexpected one.
    RecordingPrompter prompter;
    std::u16string bad = TempFile(u"no-such-folder\\x.log");
    Open();
    Click(IDC_LOG_ENABLE);
    Type(bad);
    Click(IDOK);
    EXPECT_FALSE(IsLoggingOn());
    ASSERT_EQ(prompter.count, 1);
    // rfind with position 0 is a starts-with test; what follows the prefix is the system's text
    // and depends on its language.
    EXPECT_EQ(prompter.lastText.rfind(u"无法创建日志文件 " + bad + u"\r\n", 0), 0u) << plat::Utf16ToUtf8(prompter.lastText);
    EXPECT_GT(prompter.lastText.size(), (u"无法创建日志文件 " + bad + u"\r\n").size());   // the system's reason
    EXPECT_EQ(prompter.lastType & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    ASSERT_NE(dlg_.Handle(), nullptr);
    EXPECT_TRUE(EditHasFocus());
    // Corrected, it goes through.
    Type(path_);
    Click(IDOK);
    EXPECT_EQ(dlg_.Handle(), nullptr);
    EXPECT_TRUE(IsLoggingOn());
    EXPECT_EQ(prompter.count, 1);
}

TEST_F(LoggingDlgTest, TheEditTakesAtMost255Characters) {
    Open();
    Click(IDC_LOG_ENABLE);
    Type(std::u16string(300, u'a'));
    EXPECT_EQ(dlg_.ItemText(IDC_LOG_FILE).size(), 300u);   // WM_SETTEXT is not limited...
    ::SetFocus(dlg_.Item(IDC_LOG_FILE));
    ::SendMessageW(dlg_.Item(IDC_LOG_FILE), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    // Typed characters obey the edit's limit: of the 300 sent one by one, the first 255 stay and
    // the other 45 are dropped.
    for (int i = 0; i < 300; ++i) ::SendMessageW(dlg_.Item(IDC_LOG_FILE), WM_CHAR, L'b', 1);
    EXPECT_EQ(dlg_.ItemText(IDC_LOG_FILE).size(), 255u);   // ...typing is
    Click(IDCANCEL);
}

}  // namespace
