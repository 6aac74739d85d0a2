// The search sheet and command 141 under Wine, driven by messages as a user would: the sheet's
// pages, their enabling rules and the KB field's check; searches from a folder of the opened
// fixture image through the sheet, the result nodes, the results list, going to a result's
// folder and restoring from the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/search_sheet.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "core/prompter.h"
#include "search/search.h"
#include "tests/recovery/recovery_test_util.h"
#include "tests/win/frame_fixture.h"
#include "tests/win/win_test_util.h"
#include "ui/dpi.h"

#include <commctrl.h>

namespace {

// File times count in steps of 100 nanoseconds, so a second is ten million of them.
constexpr uint64_t kSecond = 10000000ull;

// ---------------------------------------------------------------------------------------------
// Driving a modal sheet: `act` runs on it once its modal loop shows it.

std::function<void(HWND)> g_act;
// Cleared by WhenShown and set once the action has returned, so a test can assert after the modal
// call that its script really ran to the end.
bool g_acted = false;
std::wstring g_title = L"查找已删除的文件";

// Finds the visible dialog of this thread whose title is g_title. The class alone would not do,
// since message boxes and the other dialogs share it.
HWND FindSheet() {
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), [](HWND w, LPARAM p) -> BOOL {
        wchar_t cls[16] = {};
        ::GetClassNameW(w, cls, 16);
        // A title longer than 63 characters would be cut here and never match g_title.
        wchar_t title[64] = {};
        ::GetWindowTextW(w, title, 64);
        if (std::wstring(cls) == L"#32770" && ::IsWindowVisible(w) && std::wstring(title) == g_title) {
            *reinterpret_cast<HWND*>(p) = w;
            return FALSE;
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&found));
    return found;
}
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = FindSheet();
    if (!sheet || !g_act) return;
    ::KillTimer(nullptr, id);
    // Emptied before the action runs, because sending messages to the sheet can dispatch further
    // timer ticks, and those must not find the action again.
    auto act = std::move(g_act);
    g_act = nullptr;
    act(sheet);
    g_acted = true;
}
// Arms one action for the next dialog with this title; a second call replaces an action still
// waiting. The globals are set before the timer starts, and the caller then opens the dialog,
// whose message loop delivers the ticks.
void WhenShown(std::function<void(HWND)> act, std::wstring title = L"查找已删除的文件") {
    g_act = std::move(act);
    g_title = std::move(title);
    g_acted = false;
    ::SetTimer(nullptr, 0, 20, OnTimer);
}

std::u16string Text(HWND w) {
    // One place more than the length, for the terminator; the second resize cuts the text to the
    // count really copied.
    std::wstring buf(static_cast<size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
    buf.resize(static_cast<size_t>(::GetWindowTextW(w, buf.data(), static_cast<int>(buf.size()))));
    return plat::FromWide(buf);
}
// The page shown now and one of its controls.
HWND Page(HWND sheet) { return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }
// Looks on the current page only. A control of another page gives null, so ShowPage has to come
// first, and a null or non-null answer also tells which page is showing.
HWND Item(HWND sheet, int id) { return ::GetDlgItem(Page(sheet), id); }
// This is a request that the sheet may refuse: it stays on the page when the page's own check
// fails, as the KB field's test shows.
void ShowPage(HWND sheet, int index) { ::SendMessageW(sheet, PSM_SETCURSEL, index, 0); }
// Sent, not posted: the button has notified its page by the time this returns, so the enabled
// states can be checked on the next line.
void Click(HWND sheet, int id) { ::SendMessageW(Item(sheet, id), BM_CLICK, 0, 0); }
// Replaces the whole text at once without any key messages, so a control's filter on typed
// characters is not exercised by it.
void Type(HWND sheet, int id, const std::u16string& text) {
    ::SetWindowTextW(Item(sheet, id), plat::ToWide(text).c_str());
}
bool Enabled(HWND sheet, int id) { return ::IsWindowEnabled(Item(sheet, id)) != 0; }
bool Checked(HWND sheet, int id) { return ::SendMessageW(Item(sheet, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
// The sheet checks its pages before this returns. A refused OK leaves it open, and the action can
// go on, correct the field and press again.
void PressOk(HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); }
void PressCancel(HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }
void SetPicker(HWND sheet, int id, uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t min, uint16_t s) {
    // The fields run year, month, day of the week, day, hour, minute, second, milliseconds. The
    // weekday is left at 0.
    SYSTEMTIME st{y, m, 0, d, h, min, s, 0};
    ::SendMessageW(Item(sheet, id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
}

// The local time, not UTC, as a 64-bit count of 100-nanosecond steps. The sheet's dates are on the
// same scale, so the two can be compared directly.
uint64_t LocalNow() {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    FILETIME ft{};
    ::SystemTimeToFileTime(&st, &ft);
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Compares with a freshly made SearchCriteria, so a changed default for size or content options is
// followed by itself. The name pattern, the folder, the empty dates and the empty text are fixed
// here.
void ExpectDefaults(const SearchCriteria& c, const std::u16string& folder) {
    const SearchCriteria d;
    EXPECT_EQ(c.namePattern, u"*");
    EXPECT_EQ(c.folderPath, folder);
    EXPECT_EQ(c.sizeEnabled, d.sizeEnabled);
    EXPECT_EQ(c.sizeAtLeast, d.sizeAtLeast);
    EXPECT_EQ(c.sizeBytes, d.sizeBytes);
    EXPECT_EQ(c.dateEnabled, d.dateEnabled);
    EXPECT_EQ(c.dateFrom, 0u);
    EXPECT_EQ(c.dateTo, 0u);
    EXPECT_EQ(c.contentIsHex, d.contentIsHex);
    EXPECT_EQ(c.contentMatchCase, d.contentMatchCase);
    EXPECT_EQ(c.contentText, u"");
}

// ---------------------------------------------------------------------------------------------
// The sheet alone

TEST(SearchSheet, OkAtOnceSearchesByNameAndFolderWithTheDefaults) {
    CSearchPropSheet sheet(u"E:\\Letters 2025\\");
    std::u16string caption, ok, name, folder;
    // The texts are copied out inside the action because the sheet's windows no longer exist once
    // DoModal returns; the comparisons can then wait until after it.
    WhenShown([&](HWND s) {
        caption = Text(s);
        ok = Text(::GetDlgItem(s, IDOK));
        name = Text(Item(s, IDC_SEARCH_NAME));
        folder = Text(Item(s, IDC_SEARCH_FOLDER));
        // Passes for a hidden button and for one that is not there at all, since a null window is
        // not visible either.
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(s, 0x3021)));   // no Apply button
        EXPECT_EQ(::GetFocus(), Item(s, IDC_SEARCH_NAME));
        PressOk(s);
    });
    ASSERT_TRUE(sheet.DoModal(nullptr));
    ASSERT_TRUE(g_acted);
    EXPECT_EQ(caption, u"查找已删除的文件");
    EXPECT_EQ(ok, u"立即查找");
    EXPECT_EQ(name, u"*");
    EXPECT_EQ(folder, u"E:\\Letters 2025\\");
    ExpectDefaults(sheet.Criteria(), u"E:\\Letters 2025\\");
}

TEST(SearchSheet, EnablingRulesOfBothPagesAndCancelChangesNothing) {
    CSearchPropSheet sheet(u"E:\\");
    WhenShown([](HWND s) {
        ShowPage(s, 1);
        // Everything off at first, "最少" and "最后两天期间" chosen, 0 KB.
        EXPECT_EQ(Text(Item(s, IDC_SEARCH_SIZE_KB)), u"0");
        EXPECT_EQ(::SendMessageW(Item(s, IDC_SEARCH_SIZE_COND), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(::SendMessageW(Item(s, IDC_SEARCH_SIZE_COND), CB_GETCOUNT, 0, 0), 2);
        EXPECT_TRUE(Checked(s, IDC_SEARCH_LAST_TWO_DAYS));
        // The steps build on each other: each row holds the states after its click on top of all
        // the clicks before. The size controls follow their own box, the radio buttons follow the
        // date box, and the pickers need both the date box and the choice of "between".
        struct Step {
            int click;   // 0: as initialised
            bool size, radios, pickers;
        } steps[] = {
            {0, false, false, false},
            {IDC_SEARCH_SIZE_ON, true, false, false},
            {IDC_SEARCH_DATE_ON, true, true, false},
            {IDC_SEARCH_BETWEEN, true, true, true},
            {IDC_SEARCH_SIZE_ON, false, true, true},
            {IDC_SEARCH_LAST_TWO_DAYS, false, true, false},
            {IDC_SEARCH_BETWEEN, false, true, true},
            {IDC_SEARCH_DATE_ON, false, false, false},      // pickers off whatever the size box says
            {IDC_SEARCH_SIZE_ON, true, false, false},
        };
        for (const Step& step : steps) {
            // The first row clicks nothing and so checks the page as it opens.
            if (step.click) Click(s, step.click);
            // Names the clicked control in the failure message, as the expectations below are the
            // same lines for every step.
            SCOPED_TRACE(step.click);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_SIZE_COND), step.size);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_SIZE_KB), step.size);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_LAST_TWO_DAYS), step.radios);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_BETWEEN), step.radios);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_DATE_FROM), step.pickers);
            EXPECT_EQ(Enabled(s, IDC_SEARCH_DATE_TO), step.pickers);
        }
        ShowPage(s, 2);
        EXPECT_TRUE(Checked(s, IDC_SEARCH_TEXT_ON));
        EXPECT_TRUE(Enabled(s, IDC_SEARCH_TEXT));
        EXPECT_TRUE(Enabled(s, IDC_SEARCH_MATCH_CASE));
        EXPECT_FALSE(Enabled(s, IDC_SEARCH_HEX));
        // The two content choices exclude each other. Choosing one disables the other's field,
        // keeps 区分大小写 for text only, and moves the focus to the field that can now be typed in.
        Click(s, IDC_SEARCH_HEX_ON);
        EXPECT_FALSE(Checked(s, IDC_SEARCH_TEXT_ON));
        EXPECT_FALSE(Enabled(s, IDC_SEARCH_TEXT));
        EXPECT_FALSE(Enabled(s, IDC_SEARCH_MATCH_CASE));
        EXPECT_TRUE(Enabled(s, IDC_SEARCH_HEX));
        EXPECT_EQ(::GetFocus(), Item(s, IDC_SEARCH_HEX));
        Click(s, IDC_SEARCH_TEXT_ON);
        EXPECT_FALSE(Checked(s, IDC_SEARCH_HEX_ON));
        EXPECT_TRUE(Enabled(s, IDC_SEARCH_TEXT));
        EXPECT_FALSE(Enabled(s, IDC_SEARCH_HEX));
        EXPECT_EQ(::GetFocus(), Item(s, IDC_SEARCH_TEXT));
        // What was typed and ticked goes nowhere on Cancel.
        Type(s, IDC_SEARCH_TEXT, u"marigold");
        ShowPage(s, 0);
        Type(s, IDC_SEARCH_NAME, u"*.doc");
        PressCancel(s);
    });
    EXPECT_FALSE(sheet.DoModal(nullptr));
    ASSERT_TRUE(g_acted);
    // The last step left the size box ticked, and a text and a name were typed. Had any page
    // written into the criteria before OK, it would show here.
    ExpectDefaults(sheet.Criteria(), u"E:\\");
}

TEST(SearchSheet, AnEmptyKbFieldIsRefusedAndThePageStaysOpen) {
    RecordingPrompter prompter;
    CSearchPropSheet sheet(u"E:\\");
    bool stayed = false;
    WhenShown([&](HWND s) {
        ShowPage(s, 1);
        Click(s, IDC_SEARCH_SIZE_ON);
        Type(s, IDC_SEARCH_SIZE_KB, u"");
        PressOk(s);
        // Taken right after the refused OK: the sheet must still be there, visible, and on the
        // page that has the KB field.
        stayed = ::IsWindow(s) && ::IsWindowVisible(s) && Page(s) && ::GetDlgItem(Page(s), IDC_SEARCH_SIZE_KB);
        EXPECT_EQ(::GetFocus(), Item(s, IDC_SEARCH_SIZE_KB));
        // Another page cannot be chosen either while the field is empty.
        ShowPage(s, 2);
        // Item looks on the current page only, so finding the field proves that the change to the
        // third page was refused.
        EXPECT_NE(Item(s, IDC_SEARCH_SIZE_KB), nullptr);
        Type(s, IDC_SEARCH_SIZE_KB, u"12");
        ::SendMessageW(Item(s, IDC_SEARCH_SIZE_COND), CB_SETCURSEL, 1, 0);
        PressOk(s);
    });
    ASSERT_TRUE(sheet.DoModal(nullptr));
    EXPECT_TRUE(stayed);
    // One message for the refused OK and one for the refused change of page; the final OK with 12
    // in the field adds none.
    EXPECT_EQ(prompter.count, 2);
    EXPECT_EQ(prompter.lastText, u"请键入一个整数。");
    SearchCriteria c = sheet.Criteria();
    EXPECT_TRUE(c.sizeEnabled);
    // The second entry of the condition list was chosen, which turns the limit into an upper one.
    EXPECT_FALSE(c.sizeAtLeast);
    // The field counts in KB and the criteria in bytes: 12 becomes 12288.
    EXPECT_EQ(c.sizeBytes, 12u * 1024u);
    EXPECT_FALSE(c.dateEnabled);
    // A size whose bytes do not fit in 64 bits is held at the largest.
    EXPECT_EQ(KilobytesToBytes(uint64_t{1} << 60), UINT64_MAX);
    // The parser's limit is on the typed number itself: 18446744073709551615 is the largest 64-bit
    // value and is accepted, one more is refused. Holding the product at the largest value is the
    // separate job of KilobytesToBytes.
    uint64_t v = 0;
    EXPECT_FALSE(ParseKilobytes(u"18446744073709551616", v));
    EXPECT_TRUE(ParseKilobytes(u"18446744073709551615", v));
}

TEST(SearchSheet, LastTwoDaysIsThe48HoursBeforeOkAndHexTakesTheHexField) {
    CSearchPropSheet sheet(u"E:\\");
    uint64_t before = 0;
    WhenShown([&](HWND s) {
        ShowPage(s, 1);
        Click(s, IDC_SEARCH_DATE_ON);
        // The pickers show something else; the choice wins.
        SetPicker(s, IDC_SEARCH_DATE_FROM, 2001, 1, 1, 0, 0, 0);
        ShowPage(s, 2);
        Type(s, IDC_SEARCH_TEXT, u"not this");
        Click(s, IDC_SEARCH_HEX_ON);
        // The field takes hexadecimal digits only.
        for (wchar_t ch : std::wstring(L"6dxg61 72!69")) ::SendMessageW(Item(s, IDC_SEARCH_HEX), WM_CHAR, ch, 1);
        // Of the twelve characters sent, x, g, the space and the exclamation mark are dropped.
        // They go in as WM_CHAR because setting the text would pass by the filter.
        EXPECT_EQ(Text(Item(s, IDC_SEARCH_HEX)), u"6d617269");
        // Taken just before OK, with its partner taken after DoModal: the sheet's "now" has to lie
        // between the two.
        before = LocalNow();
        PressOk(s);
    });
    ASSERT_TRUE(sheet.DoModal(nullptr));
    const uint64_t after = LocalNow();
    SearchCriteria c = sheet.Criteria();
    EXPECT_TRUE(c.dateEnabled);
    // A second of tolerance on each side allows for rounding to whole seconds. It is added, not
    // subtracted, so the unsigned values cannot wrap below zero.
    EXPECT_GE(c.dateTo + kSecond, before);
    EXPECT_LE(c.dateTo, after + kSecond);
    // 48 hours are 172800 seconds. This and the next check hold the span to that length, within a
    // second either way.
    EXPECT_LE(c.dateTo - c.dateFrom, 172800 * kSecond + kSecond);
    EXPECT_GE(c.dateTo - c.dateFrom + kSecond, 172800 * kSecond);
    EXPECT_TRUE(c.contentIsHex);
    // The text typed into the other field is ignored once hexadecimal is chosen.
    EXPECT_EQ(c.contentText, u"6d617269");
}

// ---------------------------------------------------------------------------------------------
// Command 141 in the window

struct ManifestFile {
    std::string folder, name;   // folder as the results show it ("Letters 2025\")
    uint64_t size = 0;
    // The encodings fixture has the encoding in the fifth column, what the file holds in the sixth.
    std::string modified, state, word, holds;
};

// Reads one file per line, with tabs between the columns. Empty lines and those starting with #
// are skipped, and columns missing at the end stay empty. A manifest that cannot be opened gives
// an empty list, which SetUp refuses.
std::vector<ManifestFile> ReadManifest(const std::string& name) {
    std::ifstream in(SOLVANE_FIXTURE_DIR "/search/" + name + ".manifest", std::ios::binary);
    std::vector<ManifestFile> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        ManifestFile f;
        std::string path, size;
        std::getline(ls, path, '\t');
        std::getline(ls, size, '\t');
        std::getline(ls, f.modified, '\t');
        std::getline(ls, f.state, '\t');
        std::getline(ls, f.word, '\t');
        std::getline(ls, f.holds, '\t');
        // Paths start with a slash. In "/Letters 2025/march report.txt" the last slash is at 13,
        // so the 13 characters from position 1 are "Letters 2025/", with the closing slash kept.
        // For a file in the root the slash is at 0 and the folder comes out empty.
        size_t slash = path.rfind('/');
        f.name = path.substr(slash + 1);
        f.folder = path.substr(1, slash);
        std::replace(f.folder.begin(), f.folder.end(), '/', '\\');
        f.size = std::stoull(size);
        out.push_back(f);
    }
    return out;
}

// Opens a fixture image in the frame, finds its drive and reads the manifest of the same name. The
// tests then run Search and compare Rows, what the list shows, with Expected, what the manifest
// says it should show.
class SearchCommand : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it must be tested for
        // here before the frame is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(frame.OpenImage(plat::Utf8ToUtf16(SOLVANE_BUILD_FIXTURE_DIR "/search/" + Image() + ".img")));
        // Takes the first letter that has an image and stops there. The letter is lower case, and
        // the scan is looked up under it with a colon.
        for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
            if (plat::FindImageByLetter(l)) letter = l;
        drive = frame.Tree()->FindDriveNode(letter);
        ASSERT_NE(drive, nullptr);
        // The drive is selected before its scan is looked up, and it stays selected, so a first
        // Search starts from its root.
        tree().Select(drive);
        ASSERT_NE(frame.FileList().FindDriveScan(std::u16string{letter, u':'}), nullptr);
        manifest = ReadManifest(Image());
        ASSERT_FALSE(manifest.empty());
    }
    // Names both the image and its manifest. SetUp calls it after construction, so the override of
    // a derived fixture is the one that answers.
    virtual std::string Image() const { return "search-fat"; }
    ui::TreeView& tree() { return frame.Tree()->Tree(); }
    // Compares the labels of the direct children only and gives null when none fits. The tests
    // pass a null parent to look among the top-level nodes.
    HTREEITEM Child(HTREEITEM parent, const std::u16string& text) {
        for (HTREEITEM c = tree().Child(parent); c; c = tree().Sibling(c))
            if (tree().ItemText(c) == text) return c;
        return nullptr;
    }
    std::vector<std::u16string> TopLabels() {
        std::vector<std::u16string> out;
        for (HTREEITEM t = tree().Root(); t; t = tree().Sibling(t)) out.push_back(tree().ItemText(t));
        return out;
    }
    // Command 141 with the sheet filled by `fill` and closed with "立即查找".
    void Search(std::function<void(HWND)> fill) {
        std::u16string folder;
        // The proposed folder is noted before `fill` runs, so scopePath keeps what the sheet
        // offered even if the test types another folder.
        WhenShown([&](HWND s) {
            scopePath = Text(Item(s, IDC_SEARCH_FOLDER));
            fill(s);
            PressOk(s);
        });
        // Sent, so it returns only when the sheet is closed; the references captured above stay
        // valid until then. An assertion failing here ends this helper, not the test that called
        // it.
        frame.Send(WM_COMMAND, MAKEWPARAM(ID_SEARCH, 0));
        ASSERT_TRUE(g_acted);
    }
    // The rows of the results list as "folder\name".
    std::set<std::string> Rows() {
        // A set, so the order of the rows does not matter. The folder column already ends in a
        // backslash and the name can follow directly, in the same form that Expected builds.
        std::set<std::string> out;
        CSearchView* view = frame.SearchView();
        for (int row = 0; row < view->List().Count(); ++row)
            out.insert(plat::Utf16ToUtf8(view->CellText(row, 1) + view->CellText(row, 0)));
        return out;
    }
    // Only files marked as deleted can be results; `keep` narrows them to those that the condition
    // under test should find.
    template <class Keep>
    std::set<std::string> Expected(Keep keep) {
        std::set<std::string> out;
        for (const ManifestFile& f : manifest)
            if (f.state == "deleted" && keep(f)) out.insert(f.folder + f.name);
        return out;
    }
    // The first row with exactly this name, or -1. The row changes with each sort, so look it up
    // again after sorting.
    int RowOf(const std::u16string& name) {
        CSearchView* view = frame.SearchView();
        for (int row = 0; row < view->List().Count(); ++row)
            if (view->CellText(row, 0) == name) return row;
        return -1;
    }
    // Selects one row as a click does (selected, focused, the selection mark).
    void ClickRow(int row) {
        ui::ListView& list = frame.SearchView()->List();
        // Clears the old selection first, since setting the state of one row leaves the others
        // selected.
        list.Select(-1, false);
        LVITEMW it{};
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        it.state = LVIS_SELECTED | LVIS_FOCUSED;
        list.Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&it));
        list.Send(LVM_SETSELECTIONMARK, 0, row);
    }

    char16_t letter = 0;
    HTREEITEM drive = nullptr;
    std::vector<ManifestFile> manifest;
    std::u16string scopePath;
};

TEST_F(SearchCommand, SearchesFromAFolderByEachConditionAndListsTheManifestsFiles) {
    HTREEITEM letters = Child(drive, u"Letters 2025");
    ASSERT_NE(letters, nullptr);
    tree().Select(letters);
    // In ASCII a capital lies 32 below its small letter: "e" is 101 and "E" is 69.
    const std::u16string upper{static_cast<char16_t>(letter - 32)};

    // By name, from the folder the tree shows.
    Search([](HWND s) { Type(s, IDC_SEARCH_NAME, u"*.TXT"); });
    EXPECT_EQ(scopePath, upper + u":\\Letters 2025\\");
    ASSERT_EQ(TopLabels().back(), u"Search(1)");
    HTREEITEM node = tree().Selection();
    EXPECT_EQ(tree().ItemText(node), u"Search(1)");
    // A result node stands at the top level beside the drive groups, not under the drive it was
    // searched on.
    EXPECT_EQ(tree().Parent(node), nullptr);
    TVITEMW it{};
    it.mask = TVIF_IMAGE;
    it.hItem = node;
    tree().Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(it.iImage, AppImages().searchImage);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewSearch);
    // The pattern was typed as *.TXT, yet all the deleted files of the folder are expected, "march
    // report.txt" among them: case does not matter in names.
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.folder == "Letters 2025\\"; }));
    CSearchView* view = frame.SearchView();
    // The first row comes up selected, but the status bar still gives the number found. It changes
    // to the number selected once Ctrl+A is used.
    EXPECT_EQ(view->List().NextItem(-1, LVNI_SELECTED), 0);
    const std::u16string found = u"找到 " + plat::Utf8ToUtf16(std::to_string(view->List().Count())) + u" 个文件";
    EXPECT_EQ(frame.StatusBar().PartText(0), found);
    // Ctrl+A (32929) selects every row.
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_SELECT_ALL, 0));
    EXPECT_EQ(view->List().SelectedCount(), view->List().Count());
    EXPECT_EQ(frame.StatusBar().PartText(0),
              u"选定 " + plat::Utf8ToUtf16(std::to_string(view->List().Count())) + u" 个文件");

    // By size from the drive root: at most 1 KB, then more than 1 KB.
    tree().Select(drive);
    // The search before left its result node selected, so the drive had to be selected again for
    // the sheet to propose the root.
    Search([](HWND s) {
        ShowPage(s, 1);
        Click(s, IDC_SEARCH_SIZE_ON);
        Type(s, IDC_SEARCH_SIZE_KB, u"1");
        ::SendMessageW(Item(s, IDC_SEARCH_SIZE_COND), CB_SETCURSEL, 1, 0);
    });
    EXPECT_EQ(scopePath, upper + u":\\");
    EXPECT_EQ(tree().ItemText(tree().Selection()), u"Search(2)");
    // The limit is inclusive: a file of exactly 1024 bytes belongs to the results for at most 1
    // KB.
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.size <= 1024; }));

    // By date: between two picked days (the FAT times are local times as written).
    tree().Select(drive);
    Search([](HWND s) {
        ShowPage(s, 1);
        Click(s, IDC_SEARCH_DATE_ON);
        Click(s, IDC_SEARCH_BETWEEN);
        SetPicker(s, IDC_SEARCH_DATE_FROM, 2025, 3, 14, 0, 0, 0);
        SetPicker(s, IDC_SEARCH_DATE_TO, 2025, 3, 17, 0, 0, 0);
    });
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) {
                  // The manifest's times have a fixed width and run from year to second, so
                  // comparing them as text gives the order in time. Both ends count, and the upper
                  // one is midnight: a file changed later on the 17th is out.
                  return f.modified >= "2025-03-14T00:00:00" && f.modified <= "2025-03-17T00:00:00";
              }));

    // By content, letters folded, and the same bytes in hexadecimal compared exactly.
    tree().Select(drive);
    Search([](HWND s) {
        ShowPage(s, 2);
        Type(s, IDC_SEARCH_TEXT, u"Marigold Ledger");
    });
    // Files with the words in capitals are expected as well, because 区分大小写 was left off.
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.word == "exact" || f.word == "upper"; }));
    tree().Select(drive);
    Search([](HWND s) {
        ShowPage(s, 2);
        Click(s, IDC_SEARCH_HEX_ON);
        Type(s, IDC_SEARCH_HEX, u"6d617269676f6c64206c6564676572");
    });
    // Name, size, date, text and hexadecimal made five searches, and each took the next number
    // because no node was closed in between.
    EXPECT_EQ(tree().ItemText(tree().Selection()), u"Search(5)");
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.word == "exact"; }));
}

TEST_F(SearchCommand, TheChecksAfterOkAndTheNodeNumbers) {
    RecordingPrompter prompter;
    // A folder that is not in the scan: "路径无效", no node.
    Search([](HWND s) { Type(s, IDC_SEARCH_FOLDER, u"Z:\\No such folder\\"); });
    EXPECT_EQ(prompter.lastText, u"路径无效");
    // An empty folder: nothing, silently.
    Search([](HWND s) { Type(s, IDC_SEARCH_FOLDER, u""); });
    // Still the one message from the search before, so the empty folder raised none.
    EXPECT_EQ(prompter.count, 1);
    // The two drive groups and nothing else: neither refused search left a node behind.
    EXPECT_EQ(TopLabels().size(), 2u);
    // The drive component of the typed path is not consulted; no trailing "\" is needed.
    Search([](HWND s) { Type(s, IDC_SEARCH_FOLDER, u"Q:\\Old letters"); });
    // The letter Q is not that of the image, yet the folder is found on the selected drive. This
    // is the first search to succeed, so it takes number 1.
    EXPECT_EQ(prompter.count, 1);
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.folder == "Old letters\\"; }));

    tree().Select(drive);
    // An untouched sheet is a valid search: the pattern * over the whole drive.
    Search([](HWND) {});
    EXPECT_EQ(TopLabels(), (std::vector<std::u16string>{CLeftView::kLogicalDrives, CLeftView::kPhysicalDrives,
                                                        u"Search(1)", u"Search(2)"}));
    // Closing 1 frees its number and its result set.
    tree().Select(Child(nullptr, u"Search(1)"));
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_CLOSE_SEARCH, 0));
    // Result sets are kept in the same list as the drive scans, under the label of their node, so
    // the lookup for a drive serves here too.
    EXPECT_EQ(frame.FileList().FindDriveScan(u"Search(1)"), nullptr);
    tree().Select(drive);
    Search([](HWND) {});
    // The lowest free number is used again although Search(2) is still open. The node itself goes
    // to the end, so the order in the tree is the order of searching, not of the numbers.
    EXPECT_EQ(tree().ItemText(tree().Selection()), u"Search(1)");
    EXPECT_EQ(TopLabels().back(), u"Search(1)");

    // A rescan of the drive removes its result nodes and sets.
    tree().Select(drive);
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_REFRESH, 0));
    // Closing is not needed after a rescan: both result nodes are gone and only the drive groups
    // remain.
    EXPECT_EQ(TopLabels().size(), 2u);
    EXPECT_EQ(frame.FileList().FindDriveScan(u"Search(1)"), nullptr);
    EXPECT_EQ(frame.FileList().FindDriveScan(u"Search(2)"), nullptr);

    // Cancel searches nothing.
    WhenShown([](HWND s) { PressCancel(s); });
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_SEARCH, 0));
    EXPECT_EQ(TopLabels().size(), 2u);

    // A drive whose scan is gone: "驱动器无效", checked before the folder.
    tree().Select(drive);
    frame.FileList().RemoveDriveScan(std::u16string{letter, u':'});
    // An empty folder alone would end the search silently, as above. Getting a message at all
    // shows that the drive is looked at first.
    Search([](HWND s) { Type(s, IDC_SEARCH_FOLDER, u""); });
    EXPECT_EQ(prompter.lastText, u"驱动器无效");
    EXPECT_EQ(TopLabels().size(), 2u);
}

TEST_F(SearchCommand, SortsTypesAheadGoesToTheFolderAndRestoresFromTheResults) {
    Search([](HWND s) { Type(s, IDC_SEARCH_NAME, u"*e*"); });
    CSearchView* view = frame.SearchView();
    const int n = view->List().Count();
    // Enough rows for the sort checks below to mean something; a list of one row is in any order.
    ASSERT_GE(n, 5);
    auto column = [&](int c) {
        std::vector<std::u16string> out;
        for (int row = 0; row < n; ++row) out.push_back(view->CellText(row, c));
        return out;
    };
    // Builds the notification that the list sends for a click on a column header and hands it to
    // the view directly. A second click on the same column turns the order round.
    auto click = [&](int c) {
        NMLISTVIEW hdr{};
        hdr.hdr.hwndFrom = view->List().Handle();
        hdr.hdr.code = LVN_COLUMNCLICK;
        hdr.iItem = -1;
        hdr.iSubItem = c;
        view->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&hdr));
    };
    // The folder column runs from Z to A when ascending, A to Z the other way.
    click(1);
    std::vector<std::u16string> folders = column(1);
    // Sorted when read backwards means falling when read forwards; files of the same folder may
    // stand next to each other.
    EXPECT_TRUE(std::is_sorted(folders.rbegin(), folders.rend())) << plat::Utf16ToUtf8(folders.front());
    EXPECT_EQ(folders.front(), u"Old letters\\");
    click(1);
    folders = column(1);
    EXPECT_TRUE(std::is_sorted(folders.begin(), folders.end()));
    // Sizes both ways.
    click(2);
    // The sizes come from the records, not from the cells, so that the check compares numbers and
    // not their displayed text.
    std::vector<uint64_t> sizes;
    for (int row = 0; row < n; ++row) sizes.push_back(view->RowRecord(row)->size);
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
    click(2);
    sizes.clear();
    for (int row = 0; row < n; ++row) sizes.push_back(view->RowRecord(row)->size);
    EXPECT_TRUE(std::is_sorted(sizes.rbegin(), sizes.rend()));
    HWND header = reinterpret_cast<HWND>(view->List().Send(LVM_GETHEADER));
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    ::SendMessageW(header, HDM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item));
    // The second click on the size column made it descending, and the header has to show the arrow
    // for that.
    EXPECT_TRUE(item.fmt & HDF_SORTDOWN);

    // Typing a name's beginning selects its row, from the current one on.
    ClickRow(0);
    ::SetFocus(view->List().Handle());
    view->List().Send(WM_CHAR, L'e', 1);
    // The list was last sorted by falling size, so the row is looked up by name and not assumed.
    int edge = RowOf(u"edge case.txt");
    ASSERT_GE(edge, 0);
    EXPECT_EQ(view->List().NextItem(-1, LVNI_SELECTED), edge);
    // The search for a beginning ignores case, and gives -1 when no row fits.
    EXPECT_EQ(view->FindRow(u"MARCH", edge), RowOf(u"march report.txt"));
    EXPECT_EQ(view->FindRow(u"zzz", 0), -1);

    // Go to the containing folder of "march report.txt": its node, its row in the file list.
    int march = RowOf(u"march report.txt");
    ASSERT_GE(march, 0);
    ClickRow(march);
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_GOTO_FOLDER, 0));
    EXPECT_EQ(tree().ItemText(tree().Selection()), u"Letters 2025");
    EXPECT_EQ(tree().Parent(tree().Selection()), drive);
    // The command also swaps the results in the pane for the file list. Asserted, because the file
    // list is read next.
    ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
    CFileView* files = frame.FileView();
    int selected = files->List().NextItem(-1, LVNI_SELECTED);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(files->RowRecord(selected)->name, u"march report.txt");

    // Back to the results; the cluster viewer opens on the selected row's file.
    tree().Select(Child(nullptr, u"Search(1)"));
    // Selecting the node is enough to bring the results back; no new search runs.
    ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewSearch);
    ClickRow(RowOf(u"edge case.txt"));
    // The viewer has its own title, so the default one would never match. The action cancels it at
    // once, since the command below does not return while it is open.
    WhenShown([](HWND dlg) { ::PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0); }, L"文件查看器");
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_VIEW_CLUSTERS, 0));
    EXPECT_TRUE(g_acted);

    // Restore two of the results.
    recoverytest::Scratch out("search-results");
    // Stands in for the user: yes to every question, and the scratch folder when asked for a
    // target. It installs itself when made and puts the former prompter back when destroyed, so an
    // assertion that leaves the test early does not leave a dangling pointer.
    struct Chooser : ui::Prompter {
        std::u16string folder;
        engine::Prompter* old = engine::SetPrompter(this);
        ~Chooser() override { engine::SetPrompter(old); }
        int Message(HWND, const std::u16string&, UINT) override { return IDYES; }
        ui::FolderChoice ChooseFolder(HWND, const std::u16string&, const std::u16string&, std::u16string& path) override {
            path = folder;
            return ui::FolderChoice::Chosen;
        }
    } chooser;
    // Must be set before the restore starts, as ChooseFolder only passes on what is here.
    chooser.folder = out.wide();
    ClickRow(RowOf(u"march report.txt"));
    // Only the selected bit is in the mask, and the first row is not cleared, so this row joins it
    // and two files are restored.
    LVITEMW sel{};
    sel.stateMask = LVIS_SELECTED;
    sel.state = LVIS_SELECTED;
    view->List().Send(LVM_SETITEMSTATE, RowOf(u"2019 ledger.txt"), reinterpret_cast<LPARAM>(&sel));
    ::SetFocus(view->List().Handle());
    frame.Send(WM_COMMAND, MAKEWPARAM(ID_UNDELETE, 0));
    std::map<std::string, std::string> got = out.Files();
    std::map<std::string, uint64_t> sizes2;
    for (const auto& [name, bytes] : got) sizes2[name] = bytes.size();
    // Comparing whole maps also catches a third file that should not have been written. The
    // contents are checked by length only.
    EXPECT_EQ(sizes2, (std::map<std::string, uint64_t>{{"march report.txt", 3000}, {"2019 ledger.txt", 600}}));
}

TEST_F(SearchCommand, EveryColumnFitsTheListUntilTheUserSizesOne) {
    Search([](HWND s) { Type(s, IDC_SEARCH_NAME, u"*e*"); });
    frame.Show(SW_SHOWNOACTIVATE);
    CSearchView* view = frame.SearchView();
    ui::ListView& list = view->List();
    ASSERT_GE(list.Count(), 5);
    const int columns = list.ColumnCount();
    auto width = [&](int c) { return static_cast<int>(list.Send(LVM_GETCOLUMNWIDTH, c)); };
    auto textWidth = [&](const std::u16string& text) {
        std::wstring w = plat::ToWide(text);
        return static_cast<int>(list.Send(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(w.c_str())));
    };
    // Without the border and any vertical scroll bar, this is the room the columns really have. A
    // total equal to it leaves neither a gap nor anything to scroll to.
    auto clientWidth = [&] {
        RECT rc{};
        ::GetClientRect(list.Handle(), &rc);
        return static_cast<int>(rc.right);
    };
    auto total = [&] {
        int sum = 0;
        for (int c = 0; c < columns; ++c) sum += width(c);
        return sum;
    };
    // The widest text of a column (the header's among them).
    auto widest = [&](int c) {
        HDITEMW item{};
        wchar_t header[64] = {};
        item.mask = HDI_TEXT;
        item.pszText = header;
        item.cchTextMax = 64;
        ::SendMessageW(reinterpret_cast<HWND>(list.Send(LVM_GETHEADER)), HDM_GETITEMW, c, reinterpret_cast<LPARAM>(&item));
        // Starting with the header makes it a lower bound, so a column with empty cells still has
        // a width to reach.
        int w = textWidth(plat::FromWide(header));
        for (int row = 0; row < list.Count(); ++row) w = std::max(w, textWidth(view->CellText(row, c)));
        return w;
    };
    // The window sizes below are scaled by this, so that the layout under test stays the same on
    // displays of other densities.
    const int dpi = ui::DpiOf(frame.Handle());
    // A wide window: every text whole, the name column takes the spare width.
    ::MoveWindow(frame.Handle(), 0, 0, ui::Scale(1200, dpi), ui::Scale(600, dpi), TRUE);
    // MoveWindow has the size messages handled before it returns, so the new widths can be read at
    // once.
    EXPECT_EQ(total(), clientWidth());
    std::vector<int> wide;
    for (int c = 0; c < columns; ++c) {
        // Strictly wider: the measured string width leaves out the padding of a cell, and a column
        // just as wide as its text would cut it off.
        EXPECT_GT(width(c), widest(c)) << c;
        wide.push_back(width(c));
    }
    // The window's first size, narrower than the fitted columns: the name and the folder give
    // way (no narrower than their headers), the others keep their texts whole, and every
    // column shows, with no horizontal scroll bar.
    ::MoveWindow(frame.Handle(), 0, 0, ui::Scale(760, dpi), ui::Scale(540, dpi), TRUE);
    EXPECT_EQ(total(), clientWidth());
    // From the third column on, the widths must be the ones of the wide window to the pixel; only
    // the first two may shrink.
    for (int c = 2; c < columns; ++c) EXPECT_EQ(width(c), wide[static_cast<size_t>(c)]) << c;
    EXPECT_LT(width(0), wide[0]);
    // The name has to shrink, but the folder may keep its width if the name alone gives enough
    // room.
    EXPECT_LE(width(1), wide[1]);
    EXPECT_GT(width(1), textWidth(u"于文件夹"));
    EXPECT_FALSE(::GetWindowLongW(list.Handle(), GWL_STYLE) & WS_HSCROLL);
    // Wide again: as before.
    ::MoveWindow(frame.Handle(), 0, 0, ui::Scale(1200, dpi), ui::Scale(600, dpi), TRUE);
    // The fit is worked out anew for each size, so the narrow window leaves no trace in the
    // widths.
    for (int c = 0; c < columns; ++c) EXPECT_EQ(width(c), wide[static_cast<size_t>(c)]) << c;
    // Once the user sizes a column, a narrow window leaves every width as it is.
    list.Send(LVM_SETCOLUMNWIDTH, 2, width(2) + 10);
    // Noted after the message that sizes a column as the user would, so the new width of that
    // column is among those that must stay.
    std::vector<int> before;
    for (int c = 0; c < columns; ++c) before.push_back(width(c));
    ::MoveWindow(frame.Handle(), 0, 0, ui::Scale(560, dpi), ui::Scale(420, dpi), TRUE);
    for (int c = 0; c < columns; ++c) EXPECT_EQ(width(c), before[static_cast<size_t>(c)]) << c;
}

// The sheet's text is searched in the ANSI code page (GBK under Wine's Chinese locale), UTF-8 and
// UTF-16LE: the sentence's files in all three are found, across a cluster boundary too, not in
// the slack; letters fold in UTF-16 unless 区分大小写 is on.
class EncodingSearch : public SearchCommand {
protected:
    std::string Image() const override { return "search-encodings"; }
};

TEST_F(EncodingSearch, FindsTheTextInAnsiUtf8AndUtf16) {
    // Asserted first, because the file in the ANSI encoding can only be found when the code page
    // is GBK.
    ASSERT_EQ(::GetACP(), 936u);
    Search([](HWND s) {
        ShowPage(s, 2);
        Type(s, IDC_SEARCH_TEXT, u"数据恢复");
    });
    const std::set<std::string> sentence = Expected([](const ManifestFile& f) { return f.holds == "sentence"; });
    // Guards the manifest itself: without it, two empty or shortened sets would agree and the
    // comparison below would prove little.
    EXPECT_EQ(sentence.size(), 4u);
    EXPECT_EQ(Rows(), sentence);
    tree().Select(drive);
    Search([](HWND s) {
        ShowPage(s, 2);
        Type(s, IDC_SEARCH_TEXT, u"DATA RECOVERY");
    });
    // The capitals typed here find the file in mixed case, since folding is on until the box is
    // ticked.
    EXPECT_EQ(Rows(), Expected([](const ManifestFile& f) { return f.holds == "mixed-case"; }));
    tree().Select(drive);
    Search([](HWND s) {
        ShowPage(s, 2);
        Type(s, IDC_SEARCH_TEXT, u"DATA RECOVERY");
        Click(s, IDC_SEARCH_MATCH_CASE);
    });
    // The same words now find nothing, so the ticked box is the only cause of the difference from
    // the search before.
    EXPECT_EQ(Rows(), std::set<std::string>{});
}

}  // namespace
