// The progress dialog, driven as a worker drives it: hidden at creation, shown by the scan, the
// bar set through the sink, and Cancel pressed while the work runs.
#include <gtest/gtest.h>

#include "tests/common/scan_context.h"
#include "app/progress_dlg.h"

#include <commctrl.h>

#include "core/strings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "core/prompter.h"
#include "tests/common/test_files.h"

namespace {

// Spelled out rather than loaded, so the last test, which builds its dialog from IDS_SCANNING,
// also checks the resource text against it.
const std::u16string kScanning = u"正在查找已删除的文件。请耐心等候。";

// Each test creates its own dialog on the test's thread and ends it with End(0). No second thread
// is involved: the test plays the worker, and queued input runs only when something pumps
// messages.
class ProgressDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dialog template contains a progress bar, and a dialog cannot be created while the
        // window class of one of its controls is unregistered. This has to come before Create.
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&icc);
    }
    // Presses Cancel as the user would: the click waits in the queue until the worker's next
    // checkpoint lets it run.
    void PressCancel(CProgressDlg& dlg) {
        ASSERT_TRUE(::PostMessageW(dlg.Item(IDC_PROGRESS_CANCEL), BM_CLICK, 0, 0));
    }
};

TEST_F(ProgressDlgTest, TemplateNineHiddenWithTheCallersTitleAndMessage) {
    CProgressDlg dlg(u"正在执行搜索", u"Solvane");
    ASSERT_TRUE(dlg.Create());
    EXPECT_FALSE(::IsWindowVisible(dlg.Handle())) << "not visible when created";
    EXPECT_EQ(dlg.GetText(), u"Solvane");
    EXPECT_EQ(dlg.ItemText(IDC_PROGRESS_TEXT), u"正在执行搜索");
    EXPECT_EQ(dlg.ItemText(IDC_PROGRESS_CANCEL), u"取消(&C)");
    // Without WS_SYSMENU the caption has no close box.
    EXPECT_FALSE(::GetWindowLongW(dlg.Handle(), GWL_STYLE) & WS_SYSMENU);
    EXPECT_TRUE(::GetWindowLongW(dlg.Handle(), GWL_STYLE) & WS_CAPTION);
    wchar_t cls[64] = {};
    ::GetClassNameW(dlg.Item(IDC_PROGRESS_BAR), cls, 64);
    EXPECT_STREQ(cls, L"msctls_progress32");
    EXPECT_TRUE(::GetWindowLongW(dlg.Item(IDC_PROGRESS_BAR), GWL_STYLE) & PBS_SMOOTH);
    // The low four bits of a button's style hold its type as a number, not as separate flags, so
    // they are masked out and compared whole.
    EXPECT_EQ(::GetWindowLongW(dlg.Item(IDC_PROGRESS_CANCEL), GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
    dlg.End(0);
}

TEST_F(ProgressDlgTest, TheCaptionIsTheTitleWhateverTheResourceHolds) {
    CProgressDlg dlg(kScanning, u"Solvane 2");
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetText(), u"Solvane 2");
    dlg.End(0);
}

TEST_F(ProgressDlgTest, TheSinkDrivesTheBar) {
    CProgressDlg dlg(kScanning, u"Solvane");
    ASSERT_TRUE(dlg.Create());
    // Calls go through the base class, as a scan makes them, so the overrides are what is tested.
    ProgressSink& sink = dlg;
    sink.SetRange(0, 100);
    sink.SetPosition(42);
    HWND bar = dlg.Item(IDC_PROGRESS_BAR);
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 42);
    PBRANGE range{};
    ::SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100);
    ::SendMessageW(bar, PBM_SETSTEP, 5, 0);
    // Step advances by the bar's own step size, set to 5 just above: 42 + 5 = 47. With the
    // control's default step of 10 it would reach 52.
    sink.Step();
    EXPECT_EQ(::SendMessageW(bar, PBM_GETPOS, 0, 0), 47);
    sink.Show();
    EXPECT_TRUE(::IsWindowVisible(dlg.Handle()));
    dlg.End(0);
}

TEST_F(ProgressDlgTest, CancelSetsTheFlagAtTheNextCheckpointAndKeepsTheWindow) {
    CProgressDlg dlg(kScanning, u"Solvane");
    ASSERT_TRUE(dlg.Create());
    dlg.Show();
    EXPECT_FALSE(dlg.cancelRequested());
    PressCancel(dlg);
    EXPECT_FALSE(dlg.cancelRequested()) << "nothing runs between two checkpoints";
    // Dispatches the posted BM_CLICK; the button then notifies the dialog, which only records the
    // request. Ending the window is left to the caller's End.
    dlg.RunPendingMessages(ProgressSink::Pending::All);
    EXPECT_TRUE(dlg.cancelRequested());
    EXPECT_NE(dlg.Handle(), nullptr);
    EXPECT_TRUE(::IsWindow(dlg.Handle()));
    // A second press is the same as one.
    PressCancel(dlg);
    dlg.RunPendingMessages(ProgressSink::Pending::All);
    EXPECT_TRUE(dlg.cancelRequested());
    EXPECT_TRUE(::IsWindow(dlg.Handle()));
    // Esc does not close it either.
    ::SendMessageW(dlg.Handle(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(::IsWindow(dlg.Handle()));
    dlg.End(0);
    EXPECT_EQ(dlg.Handle(), nullptr);
}

// Records each message and answers OK at once, so a scan that reports an error does not stop the
// test at a modal box.
class QuietPrompter : public engine::Prompter {
public:
    int Message(const std::u16string& text, uint32_t) override {
        texts.push_back(text);
        return engine::kAnswerOk;
    }
    std::vector<std::u16string> texts;
};

TEST_F(ProgressDlgTest, AScanThatCannotOpenItsDriveLeavesTheDialogHidden) {
    // A volume image whose boot sector is wiped once it is open: the scan finds no file system.
    // (An image that holds none from the start is a whole disk without partitions.)
    const std::string blank = testfs::TempPath("blank.img");
    // Works on a copy, because the image is overwritten below and the fixture is used by other
    // tests.
    ASSERT_TRUE(testfs::WriteAll(blank, testfs::ReadAll(std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/ntfs/ntfs-mftlist.img")));
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(blank));
    ASSERT_TRUE(d);
    // The boot sector is still intact at registration, so the image counts as a volume; wiping it
    // earlier would take the whole-disk path instead.
    ASSERT_FALSE(d->wholeDisk);
    ASSERT_TRUE(testfs::WriteAll(blank, std::string(64 * 1024, '\0')));
    QuietPrompter prompter;
    // The prompter is shared by the whole program; the previous one is kept so it can be put back
    // after the scan.
    engine::Prompter* old = engine::SetPrompter(&prompter);
    CProgressDlg dlg(LoadStringText(IDS_SCANNING), u"Solvane");
    ASSERT_TRUE(dlg.Create());
    CFileList list;
    EXPECT_FALSE(list.BuildFileList(LogicalDriveKey(d->letter), TestScanContext(&dlg), false, 0, 0));
    engine::SetPrompter(old);
    // The scan shows the dialog only once the drive is open, so a failure leaves one message and
    // no window.
    EXPECT_FALSE(::IsWindowVisible(dlg.Handle()));
    EXPECT_EQ(prompter.texts.size(), 1u);
    dlg.End(0);
    testfs::Remove(blank);
}

TEST_F(ProgressDlgTest, CancelPressedDuringAScanStoresThePartialResult) {
    const std::string image = std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/ntfs/ntfs-mftlist.img";
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(image));
    ASSERT_TRUE(d) << image;
    CProgressDlg dlg(LoadStringText(IDS_SCANNING), u"Solvane");
    ASSERT_TRUE(dlg.Create());
    // Posted before the scan starts, the click stays queued until the scan first pumps messages,
    // which makes the moment of cancelling repeatable.
    PressCancel(dlg);
    CFileList list;
    const DriveKey key = LogicalDriveKey(d->letter);
    // A cancelled scan still returns true and stores what it has found under the drive's key;
    // false is for a drive that could not be opened.
    EXPECT_TRUE(list.BuildFileList(key, TestScanContext(&dlg), false, 0, 0));
    EXPECT_TRUE(dlg.cancelRequested());
    EXPECT_TRUE(::IsWindowVisible(dlg.Handle())) << "shown once the drive was open";
    ASSERT_NE(list.FindDriveScan(key), nullptr);
    EXPECT_LT(list.FindDriveScan(key)->size(), 10u) << "the walk stopped at its first checkpoint";
    EXPECT_EQ(dlg.ItemText(IDC_PROGRESS_TEXT), kScanning);
    dlg.End(0);
}

}  // namespace
