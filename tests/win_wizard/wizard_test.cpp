// The scan wizard under Wine, driven by messages as a user would drive it: the pages each method
// goes through with their buttons, the device test, the range page's rules, the type tree, and
// scans started from the wizard on opened fixture images with a partial range and chosen types.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "app/wizard.h"
#include "core/settings.h"
#include "core/strings.h"
#include "detectors/catalogue.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "ui/prompter.h"

namespace {

const std::string kFixtures = SOLVANE_BUILD_FIXTURE_DIR;

// The sheet's own buttons.
constexpr int kBack = 0x3023, kNext = 0x3024, kFinish = 0x3025;

// Answers the program's messages while it lives: the constructor installs it and the destructor
// puts the previous prompter back, so instances must end in reverse order of their creation. A
// text is recorded and answered with OK at once, so no test waits for a user.
class AnsweringPrompter : public ui::Prompter {
public:
    AnsweringPrompter() { previous_ = engine::SetPrompter(this); }
    ~AnsweringPrompter() override { engine::SetPrompter(previous_); }
    int Message(HWND, const std::u16string& text, UINT type) override {
        texts.push_back(text);
        types.push_back(type);
        return IDOK;
    }
    std::vector<std::u16string> texts;
    std::vector<UINT> types;

private:
    engine::Prompter* previous_ = nullptr;
};

void Pump() {
    MSG m;
    // PeekMessageW does not wait, so a round ends as soon as the queue is empty; the further
    // rounds pick up what has arrived meanwhile.
    for (int round = 0; round < 3; ++round)
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
}

// The script to run once the sheet is up, inside its modal loop.
std::function<void(HWND)> g_script;
HWND g_sheet = nullptr;

// Among the visible top-level windows of this thread, the sheet is the one that answers
// PSM_GETCURRENTPAGEHWND with a page; a window that hands the message to DefWindowProcW gives 0.
// Returns null while no sheet is up.
HWND FindSheet() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            if (::IsWindowVisible(w) && ::SendMessageW(w, PSM_GETCURRENTPAGEHWND, 0, 0)) {
                *reinterpret_cast<HWND*>(p) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Called from whichever message loop dispatches the timer, normally that of the open wizard. Until
// the sheet is found it returns and leaves the timer running; then it stops the timer, lets the
// sheet finish its queued work and runs the script once.
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = FindSheet();
    if (!sheet || !g_script) return;
    ::KillTimer(nullptr, id);
    g_sheet = sheet;
    Pump();
    // The script is taken out of the global before it runs, since it pumps messages and a timer
    // tick dispatched meanwhile must not start it again. The null is assigned as well because a
    // moved-from std::function may still hold something.
    auto script = std::move(g_script);
    g_script = nullptr;
    script(sheet);
    // Whatever the script left open (a failed expectation) is cancelled, so the test goes on.
    if (::IsWindow(sheet) && ::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
        ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// Call this before DoModal or the command that opens the wizard, since those return after the
// sheet has closed. Locals that the script captures by reference must outlive the sheet.
void WhenShown(std::function<void(HWND)> script) {
    g_script = std::move(script);
    g_sheet = nullptr;
    ::SetTimer(nullptr, 0, 20, OnTimer);
}

// PSM_PRESSBUTTON acts like a click on the sheet's button; the pump then handles what the page
// change has posted, so the caller can look at the new page straight away.
void Press(HWND sheet, int button) {
    ::SendMessageW(sheet, PSM_PRESSBUTTON, button, 0);
    Pump();
}

std::u16string Text(HWND w) {
    wchar_t buf[512] = {};
    ::GetWindowTextW(w, buf, 512);
    return plat::FromWide(buf);
}

// The wizard buttons as the user sees them: "back next", "back (finish)" (greyed) and so on.
std::string Buttons(HWND sheet) {
    std::string out;
    auto add = [&](int id, const char* name) {
        HWND b = ::GetDlgItem(sheet, id);
        // A hidden button adds nothing, so the string also shows whether the page offers Next or
        // Finish.
        if (!b || !::IsWindowVisible(b)) return;
        if (!out.empty()) out += ' ';
        out += ::IsWindowEnabled(b) ? std::string(name) : "(" + std::string(name) + ")";
    };
    add(kBack, "back");
    add(kNext, "next");
    add(kFinish, "finish");
    return out;
}

HWND CurrentPage(HWND sheet) { return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

// The test of p keeps a null current page from matching a page whose window does not exist; 0
// means none of the four pages.
int PageNumber(HWND sheet, CScanWizard& w) {
    HWND p = CurrentPage(sheet);
    if (p && p == w.page1.Handle()) return 1;
    if (p && p == w.page2.Handle()) return 2;
    if (p && p == w.page3.Handle()) return 3;
    if (p && p == w.page4.Handle()) return 4;
    return 0;
}

// BM_CLICK makes the control go through a press and a release and notify its page, so check boxes
// and radio buttons change as under the mouse.
void Click(HWND page, int id) {
    ::SendMessageW(::GetDlgItem(page, id), BM_CLICK, 0, 0);
    Pump();
}

// Changes ASCII capitals and nothing else. The codes of physical drives start at 0x7B, just behind
// 'z', and pass through as they are.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Selects (or deselects) the row of drive `code` on page 2 as the keyboard would.
bool SelectDrive(CScanWizard& w, char16_t code, bool on = true) {
    // A row is found by its item data, the drive's code, so the order and the texts of the list do
    // not matter.
    ui::ListView& list = w.page2.List();
    for (int i = 0; i < list.Count(); ++i)
        if (Lower(static_cast<char16_t>(list.ItemData(i))) == Lower(code)) {
            LVITEMW item{};
            // The mask names the two bits to change; with a state of 0 the same call clears them.
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = on ? LVIS_SELECTED | LVIS_FOCUSED : 0;
            list.Send(LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
            if (on) list.Send(LVM_SETSELECTIONMARK, 0, i);
            Pump();
            return true;
        }
    // No row has that code. The tests use this both to demand a drive and to show that one is not
    // listed.
    return false;
}

// Types a value into an edit box of page 3 and moves the focus on.
void TypeInto(HWND page, int id, const wchar_t* text) {
    // The focus enters the box, the text is set, and the focus goes to the check box. The edit box
    // then reports the loss of focus, as after real typing, and the page can take the value over.
    HWND edit = ::GetDlgItem(page, id);
    ::SetFocus(edit);
    ::SetWindowTextW(edit, text);
    ::SetFocus(::GetDlgItem(page, IDC_WIZ_PARTIAL));
    Pump();
}

// A press and release on the state image of a tree item.
void ClickBox(ui::TreeView& tree, HTREEITEM item) {
    // An item outside the visible part has no rectangle, and the list of types can be longer than
    // the tree is high.
    tree.EnsureVisible(item);
    RECT r{};
    ASSERT_TRUE(tree.ItemRect(item, true, r));
    int cx = 0, cy = 0;
    ::ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(tree.Send(TVM_GETIMAGELIST, TVSIL_STATE)), &cx, &cy);
    // Half an image width and one more pixel left of the text is on the state image. The release
    // is queued before the press is sent, because the tree view waits for it inside its
    // button-down handler.
    POINT pt{r.left - cx / 2 - 1, (r.top + r.bottom) / 2};
    ::PostMessageW(tree.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    tree.Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    Pump();
}

std::u16string EditText(HWND page, int id) { return Text(::GetDlgItem(page, id)); }

// The images are registered once per suite, so drive letters and numbers stay the same from test
// to test. The derived WizardScanTest is a suite of its own and runs the static set-up again.
class WizardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarnwell\\Solvane");
        // With the stored key gone and the object reset, LoadSettings finds no saved values and
        // the tests start from the defaults, whatever an earlier run left.
        AppSettings().Reset();
        LoadSettings();
        fat32 = *plat::RegisterImage(plat::Utf8ToUtf16(kFixtures + "/carve/carve-fat32.img"));
        fat16 = *plat::RegisterImage(plat::Utf8ToUtf16(kFixtures + "/carve/carve-more-fat16.img"));
        disk = *plat::RegisterImage(plat::Utf8ToUtf16(kFixtures + "/carve/carve-disk.img"));
    }
    // Puts back in memory what the tests change: the start-up switch and the enabled types, of
    // which the type page test leaves just BMP.
    void SetUp() override {
        AppSettings().ShowWizardOnStartUp = true;
        TypeCatalogue& c = TheTypeCatalogue();
        for (size_t i = 0; i < c.Count(); ++i) c.At(i).enabled = true;
    }
    static uint64_t Clusters(char16_t letter) {
        plat::FreeSpace s;
        // 0 stands for a volume whose size cannot be read; the range test catches it by asking for
        // at least 5000 clusters.
        return plat::GetDiskFreeSpace(std::u16string{letter, u':', u'\\'}, s) ? s.totalClusters : 0;
    }
    static plat::ImageDrive fat32, fat16, disk;
};
plat::ImageDrive WizardTest::fat32, WizardTest::fat16, WizardTest::disk;

TEST_F(WizardTest, BasicScanEndsOnTheDrivePageWithStart) {
    CScanWizard w;
    std::string onPage1, onPage2, selected, deselected;
    std::u16string description, finishText;
    int pageAfterNext = 0;
    // The script runs inside DoModal and stores what it sees in locals, which are compared after
    // the sheet has closed.
    WhenShown([&](HWND sheet) {
        EXPECT_EQ(Text(sheet), u"Solvane - 扫描向导");
        onPage1 = Buttons(sheet);
        EXPECT_EQ(::IsDlgButtonChecked(w.page1.Handle(), IDC_WIZ_BASIC), BST_CHECKED);
        EXPECT_EQ(::IsDlgButtonChecked(w.page1.Handle(), IDC_WIZ_SHOW_ON_START), BST_CHECKED);
        // Thorough is clicked first so that Basic, selected from the start, has to change the
        // description back.
        Click(w.page1.Handle(), IDC_WIZ_THOROUGH);
        EXPECT_EQ(Text(::GetDlgItem(w.page1.Handle(), IDC_WIZ_DESCRIPTION)), LoadStringText(IDS_METHOD_THOROUGH));
        Click(w.page1.Handle(), IDC_WIZ_BASIC);
        description = Text(::GetDlgItem(w.page1.Handle(), IDC_WIZ_DESCRIPTION));
        Click(w.page1.Handle(), IDC_WIZ_SHOW_ON_START);   // off: saved on Next
        Press(sheet, PSBTN_NEXT);
        pageAfterNext = PageNumber(sheet, w);
        onPage2 = Buttons(sheet);
        finishText = Text(::GetDlgItem(sheet, kFinish));
        // A failed ASSERT in the script leaves just the lambda; OnTimer then cancels the sheet, so
        // DoModal still returns.
        ASSERT_TRUE(SelectDrive(w, fat32.letter));
        selected = Buttons(sheet);
        // Taking the selection away must grey the start button again; the drive is then picked
        // once more so that Finish can be pressed.
        SelectDrive(w, fat32.letter, false);
        deselected = Buttons(sheet);
        SelectDrive(w, fat32.letter);
        Press(sheet, PSBTN_FINISH);
    });
    EXPECT_TRUE(w.DoModal(nullptr));
    EXPECT_EQ(onPage1, "(back) next");
    EXPECT_EQ(description.substr(0, 9), u"最快且最可靠的扫描");
    EXPECT_EQ(pageAfterNext, 2);
    EXPECT_EQ(onPage2, "back (finish)");
    EXPECT_EQ(finishText, u"开始");
    EXPECT_EQ(selected, "back finish");
    EXPECT_EQ(deselected, "back (finish)");
    EXPECT_EQ(w.page2.selectedKey, (std::u16string{fat32.letter, u':'}));
    EXPECT_FALSE(w.Physical());
    // 0 and 0 stand for the whole drive; a basic scan does not pass through the range page.
    EXPECT_EQ(w.FirstUnit(), 0u);
    EXPECT_EQ(w.EndUnit(), 0u);
    EXPECT_FALSE(AppSettings().ShowWizardOnStartUp);
    // A second settings object reads the stored values afresh, which shows that the switch was
    // saved and not just changed in memory.
    CAppSettings stored;
    stored.LoadSettings();
    EXPECT_FALSE(stored.ShowWizardOnStartUp);
    // The pages 3 and 4 were never shown.
    EXPECT_EQ(w.page3.rangeKey, u"");
}

TEST_F(WizardTest, CancelOnThePageOneKeepsTheStartUpSwitch) {
    CScanWizard w;
    WhenShown([&](HWND sheet) {
        // Cancel comes before Next, the step that saves the switch, so the unticked box must leave
        // the setting at true.
        Click(w.page1.Handle(), IDC_WIZ_SHOW_ON_START);
        Press(sheet, PSBTN_CANCEL);
    });
    EXPECT_FALSE(w.DoModal(nullptr));
    EXPECT_TRUE(AppSettings().ShowWizardOnStartUp);
}

TEST_F(WizardTest, PhysicalScanGoesThroughAllFourPagesAndBackAgain) {
    CScanWizard w;
    std::vector<std::string> seen;
    std::vector<int> pages;
    // Page number and buttons are recorded in pairs, so pages[i] belongs to seen[i] in the two
    // comparisons below.
    auto note = [&](HWND sheet) {
        pages.push_back(PageNumber(sheet, w));
        seen.push_back(Buttons(sheet));
    };
    WhenShown([&](HWND sheet) {
        Click(w.page1.Handle(), IDC_WIZ_PHYSICAL);
        Press(sheet, PSBTN_NEXT);
        note(sheet);                                   // 2, nothing picked
        ASSERT_TRUE(SelectDrive(w, fat32.letter));
        note(sheet);                                   // 2, picked
        Press(sheet, PSBTN_NEXT);
        note(sheet);                                   // 3
        Press(sheet, PSBTN_NEXT);
        note(sheet);                                   // 4
        EXPECT_EQ(Text(::GetDlgItem(sheet, kFinish)), u"开始");
        Press(sheet, PSBTN_BACK);
        Press(sheet, PSBTN_BACK);
        note(sheet);                                   // 2 again: the list was refilled
        // The refill dropped the selection, so Next is greyed on page 2 until a drive is picked
        // again.
        EXPECT_EQ(w.page2.List().SelectedCount(), 0);
        Press(sheet, PSBTN_BACK);
        note(sheet);                                   // 1
    });
    // The script ends on page 1 without pressing Finish or Cancel; OnTimer presses Cancel, hence
    // the false.
    EXPECT_FALSE(w.DoModal(nullptr));
    EXPECT_EQ(pages, (std::vector<int>{2, 2, 3, 4, 2, 1}));
    EXPECT_EQ(seen, (std::vector<std::string>{"back (next)", "back next", "back next", "back finish", "back (next)",
                                              "(back) next"}));
}

TEST_F(WizardTest, ThoroughScanListsThePhysicalDrivesAndCountsSectors) {
    CScanWizard w;
    bool listed = false;
    double max = 0;
    WhenShown([&](HWND sheet) {
        Click(w.page1.Handle(), IDC_WIZ_THOROUGH);
        Press(sheet, PSBTN_NEXT);
        // Physical drives are listed under the code 0x7B plus their number, so drive 1 is 0x7C.
        listed = SelectDrive(w, static_cast<char16_t>(0x7B + disk.driveNumber));
        EXPECT_FALSE(SelectDrive(w, fat32.letter));    // no volumes here
        Press(sheet, PSBTN_NEXT);
        EXPECT_EQ(PageNumber(sheet, w), 3);
        max = w.page3.Slider().GetMax();
    });
    w.DoModal(nullptr);
    EXPECT_TRUE(listed);
    // A physical drive is counted in sectors: 1048576 bytes with sectors of 512 would give a
    // maximum of 2048.
    EXPECT_EQ(max, static_cast<double>(disk.size / disk.sectorSize));
}

TEST_F(WizardTest, DeviceTestKeepsTheUserOnPageTwo) {
    // Wine's drive c: is a folder of the host: its partition type cannot be told.
    CScanWizard w;
    // Installed before the wizard runs, so the message of the failed device test lands in texts
    // and is answered at once.
    AnsweringPrompter answers;
    int page = 0;
    WhenShown([&](HWND sheet) {
        Click(w.page1.Handle(), IDC_WIZ_PHYSICAL);
        Press(sheet, PSBTN_NEXT);
        ASSERT_TRUE(SelectDrive(w, u'c'));
        Press(sheet, PSBTN_NEXT);
        page = PageNumber(sheet, w);
    });
    w.DoModal(nullptr);
    EXPECT_EQ(page, 2);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.types[0], static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    // The first eight characters, up to the space, are compared; what follows them is not checked.
    EXPECT_EQ(answers.texts[0].substr(0, 8), u"无法打开驱动器 ");
}

TEST_F(WizardTest, RangePageRulesAndItsMemoryOfTheDrive) {
    CScanWizard w;
    const double total = static_cast<double>(Clusters(fat32.letter));
    // The steps below type 5000 and expect it to be kept; on a smaller volume it would be cut to
    // the maximum.
    ASSERT_GE(total, 5000);
    struct Step { std::u16string start, end; double left, right; };
    std::vector<Step> steps;
    bool disabledAtFirst = false, enabledWhenTicked = false, keptForSameDrive = false, resetForOther = false;
    double otherMax = 0;
    WhenShown([&](HWND sheet) {
        // record uses p3 through a reference, so it must not be called before p3 is set, once page
        // 3 is up.
        HWND p3 = nullptr;
        auto record = [&] {
            steps.push_back({EditText(p3, IDC_WIZ_START), EditText(p3, IDC_WIZ_END), w.page3.Slider().GetLeft(),
                             w.page3.Slider().GetRight()});
        };
        Click(w.page1.Handle(), IDC_WIZ_PHYSICAL);
        Press(sheet, PSBTN_NEXT);
        ASSERT_TRUE(SelectDrive(w, fat32.letter));
        Press(sheet, PSBTN_NEXT);
        p3 = w.page3.Handle();
        // At first the check box can be used but is not ticked, and the slider and both edit boxes
        // are greyed.
        disabledAtFirst = ::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_PARTIAL)) &&
                          !::IsDlgButtonChecked(p3, IDC_WIZ_PARTIAL) &&
                          !::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_SLIDER)) &&
                          !::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_START)) &&
                          !::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_END));
        Click(p3, IDC_WIZ_PARTIAL);
        enabledWhenTicked = ::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_SLIDER)) &&
                            ::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_START)) &&
                            ::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_END));
        record();                                           // 0 ... total
        TypeInto(p3, IDC_WIZ_END, L"3000");
        record();                                           // 0 ... 3000
        // A start beyond the end pushes the end along, from 3000 to 5000, unlike a dragged slider
        // handle, which stops at the other one.
        TypeInto(p3, IDC_WIZ_START, L"5000");
        record();                                           // both ends to 5000
        // The number is beyond the drive and beyond 32 bits as well; the page has to cut it to the
        // cluster count and rewrite the text.
        TypeInto(p3, IDC_WIZ_END, L"999999999999");
        record();                                           // right end at the maximum
        // The range is 5000 ... total at this point. With the start typed first, 150 and then 297
        // cross nothing, whereas an end of 297 typed first would lie below the start.
        TypeInto(p3, IDC_WIZ_START, L"150");
        TypeInto(p3, IDC_WIZ_END, L"297");
        record();
        Press(sheet, PSBTN_NEXT);                           // page 4
        Press(sheet, PSBTN_BACK);                           // page 3: same drive, range kept
        keptForSameDrive = ::IsDlgButtonChecked(p3, IDC_WIZ_PARTIAL) && w.page3.Slider().GetLeft() == 150 &&
                           w.page3.Slider().GetRight() == 297;
        Press(sheet, PSBTN_BACK);
        // Going back refilled the list and dropped the selection, so the same drive is picked
        // anew; the range must survive this because it belongs to the drive and not to the visit.
        ASSERT_TRUE(SelectDrive(w, fat32.letter));
        Press(sheet, PSBTN_NEXT);
        keptForSameDrive = keptForSameDrive && w.page3.Slider().GetLeft() == 150;
        Press(sheet, PSBTN_BACK);
        ASSERT_TRUE(SelectDrive(w, fat16.letter));           // another drive: reset
        Press(sheet, PSBTN_NEXT);
        otherMax = w.page3.Slider().GetMax();
        resetForOther = !::IsDlgButtonChecked(p3, IDC_WIZ_PARTIAL) && w.page3.Slider().GetLeft() == 0 &&
                        w.page3.Slider().GetRight() == otherMax &&
                        !::IsWindowEnabled(::GetDlgItem(p3, IDC_WIZ_START));
        // Unticked: the whole drive.
        Press(sheet, PSBTN_NEXT);
        // Leaving page 3 with the box unticked passes on 0 and 0, although the slider itself
        // stands at 0 ... maximum.
        EXPECT_FALSE(w.page3.partialScan);
        EXPECT_EQ(w.page3.rangeStart, 0u);
        EXPECT_EQ(w.page3.rangeEnd, 0u);
        Press(sheet, PSBTN_BACK);
        Click(p3, IDC_WIZ_PARTIAL);
        TypeInto(p3, IDC_WIZ_START, L"7");
        // Equal ends are accepted and kept as 7 and 7, with partialScan set to tell the range from
        // a whole drive.
        TypeInto(p3, IDC_WIZ_END, L"7");
        Press(sheet, PSBTN_NEXT);
        EXPECT_TRUE(w.page3.partialScan);
        EXPECT_EQ(w.page3.rangeStart, 7u);
        EXPECT_EQ(w.page3.rangeEnd, 7u);
    });
    w.DoModal(nullptr);
    const std::u16string all = plat::Utf8ToUtf16(std::to_string(static_cast<long long>(total)));
    // One entry for each call of record; the indexes below depend on the count.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_TRUE(disabledAtFirst);
    EXPECT_TRUE(enabledWhenTicked);
    EXPECT_EQ(steps[0].start, u"0");
    EXPECT_EQ(steps[0].end, all);
    EXPECT_EQ(steps[1].right, 3000);
    EXPECT_EQ(steps[1].end, u"3000");
    EXPECT_EQ(steps[2].left, 5000);
    EXPECT_EQ(steps[2].right, 5000);
    EXPECT_EQ(steps[2].end, u"5000");
    EXPECT_EQ(steps[3].right, total);
    EXPECT_EQ(steps[3].end, all);
    EXPECT_EQ(steps[4].left, 150);
    EXPECT_EQ(steps[4].right, 297);
    EXPECT_TRUE(keptForSameDrive);
    EXPECT_TRUE(resetForOther);
    EXPECT_EQ(otherMax, static_cast<double>(Clusters(fat16.letter)));
}

TEST_F(WizardTest, TypePageStartsAllTickedAndNeedsOneType) {
    CScanWizard w;
    size_t types = 0, ticked = 0;
    std::string none, one;
    TypeCatalogue& catalogue = TheTypeCatalogue();
    catalogue.At(TypeCatalogue::kJpeg).enabled = false;   // the page ticks every type anyway
    WhenShown([&](HWND sheet) {
        Click(w.page1.Handle(), IDC_WIZ_PHYSICAL);
        Press(sheet, PSBTN_NEXT);
        ASSERT_TRUE(SelectDrive(w, fat32.letter));
        Press(sheet, PSBTN_NEXT);
        Press(sheet, PSBTN_NEXT);
        EXPECT_EQ(Buttons(sheet), "back finish");
        CTriStateTreeCtrl& tree = w.page4.Tree();
        std::set<std::u16string> categories;
        for (HTREEITEM c = tree.Root(); c; c = tree.Sibling(c)) {
            // insert gives false in second when the text was there before, so a category listed
            // twice fails.
            EXPECT_TRUE(categories.insert(tree.ItemText(c)).second);   // one item per category
            EXPECT_EQ(tree.StateOf(c), CTriStateTreeCtrl::kTicked);
            for (HTREEITEM t = tree.Child(c); t; t = tree.Sibling(t)) {
                ++types;
                ticked += tree.IsItemChecked(t);
                // The item data of a type is its index in the catalogue, and the texts in the tree
                // are checked against that entry.
                const CTypeFilter& f = catalogue.At(static_cast<size_t>(tree.ItemData(t)));
                EXPECT_EQ(tree.ItemText(c), f.GetCategory());
                EXPECT_EQ(tree.ItemText(t), std::u16string(f.GetDescription()) + u" (" + f.GetExtension() + u")");
            }
        }
        for (HTREEITEM c = tree.Root(); c; c = tree.Sibling(c)) tree.ChangeItemState(c, CTriStateTreeCtrl::Uncheck);
        // The states were changed through the tree object and not by clicks, so the recount is
        // posted by hand and pumped before the buttons are read.
        w.page4.Post(WM_RECOUNT_TYPES);
        Pump();
        none = Buttons(sheet);
        // Tick BMP only.
        HTREEITEM bmp = nullptr;
        for (HTREEITEM c = tree.Root(); c && !bmp; c = tree.Sibling(c))
            for (HTREEITEM t = tree.Child(c); t && !bmp; t = tree.Sibling(t))
                if (tree.ItemData(t) == TypeCatalogue::kBmp) bmp = t;
        tree.ChangeItemState(bmp, CTriStateTreeCtrl::Toggle);
        w.page4.Post(WM_RECOUNT_TYPES);
        Pump();
        one = Buttons(sheet);
        Press(sheet, PSBTN_FINISH);
    });
    EXPECT_TRUE(w.DoModal(nullptr));
    EXPECT_EQ(types, catalogue.Count());
    EXPECT_EQ(ticked, catalogue.Count());
    EXPECT_EQ(none, "back (finish)");
    EXPECT_EQ(one, "back finish");
    // Finish writes the ticks back to the catalogue, so BMP is the one entry left enabled.
    for (size_t i = 0; i < catalogue.Count(); ++i) EXPECT_EQ(catalogue.At(i).enabled, i == TypeCatalogue::kBmp) << i;
    EXPECT_TRUE(w.Physical());
}

// Scans started from the wizard of the main frame

class WizardScanTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        // Switched off before the frame exists, so that no start-up wizard opens beside the one
        // RunWizard commands and takes its script.
        AppSettings().ShowWizardOnStartUp = false;
        ASSERT_TRUE(frame.Create());
    }
    void TearDown() override {
        frame.Destroy();
        MSG m;
        // What is left in the queue is removed without being dispatched, since the frame is gone;
        // a WM_QUIT left behind would end the modal loop of the next test.
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // The carved files of a drive's scan by their first units.
    std::map<uint64_t, std::u16string> Carved(const std::u16string& key) {
        // Stays empty if the drive has no scan. Folders and recycle bin records are skipped, and
        // of two records with the same first unit the later one wins.
        std::map<uint64_t, std::u16string> out;
        if (DriveScan* scan = frame.FileList().FindDriveScan(key))
            for (const FileRecord& r : *scan)
                if (!r.isFolder && r.kind != RecordKind::RecycleBin) out[r.firstUnit] = r.name;
        return out;
    }
    std::set<uint64_t> CarvedUnits(const std::u16string& key) {
        std::set<uint64_t> out;
        for (const auto& [unit, name] : Carved(key)) out.insert(unit);
        return out;
    }
    // Runs the wizard command: method, drive, the range (empty: whole drive) and the type to
    // untick (-1: none).
    void RunWizard(int method, char16_t drive, const wchar_t* from, const wchar_t* to, int untick) {
        WhenShown([=](HWND sheet) {
            // The wizard object is not at hand here, so the pages are reached through the sheet
            // and their controls through identifiers.
            HWND p1 = CurrentPage(sheet);
            Click(p1, method);
            Press(sheet, PSBTN_NEXT);
            HWND p2 = CurrentPage(sheet);
            ui::ListView list;
            list.Attach(::GetDlgItem(p2, IDC_WIZ_DRIVES));
            int row = -1;
            for (int i = 0; i < list.Count(); ++i)
                if (Lower(static_cast<char16_t>(list.ItemData(i))) == Lower(drive)) row = i;
            // A missing drive ends the script here, and OnTimer cancels the wizard.
            ASSERT_GE(row, 0);
            LVITEMW item{};
            item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
            list.Send(LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&item));
            list.Send(LVM_SETSELECTIONMARK, 0, row);
            Pump();
            // A basic scan finishes on the drive page, so the range and the type to untick have no
            // effect for it.
            if (method == IDC_WIZ_BASIC) {
                Press(sheet, PSBTN_FINISH);
                return;
            }
            Press(sheet, PSBTN_NEXT);
            HWND p3 = CurrentPage(sheet);
            if (from) {
                Click(p3, IDC_WIZ_PARTIAL);
                // The range starts at 0 ... maximum, so typing the end first and then the start
                // crosses nothing: 297, then 150.
                TypeInto(p3, IDC_WIZ_END, to);
                TypeInto(p3, IDC_WIZ_START, from);
            }
            Press(sheet, PSBTN_NEXT);
            if (untick >= 0) {
                // A click on the type's box.
                ui::TreeView t;
                t.Attach(::GetDlgItem(CurrentPage(sheet), IDC_WIZ_TYPES));
                HTREEITEM type = nullptr;
                for (HTREEITEM c = t.Root(); c && !type; c = t.Sibling(c))
                    for (HTREEITEM i = t.Child(c); i && !type; i = t.Sibling(i))
                        if (t.ItemData(i) == untick) type = i;
                ASSERT_NE(type, nullptr);
                ClickBox(t, type);
            }
            Press(sheet, PSBTN_FINISH);
        });
        // The command is sent and not posted: the call returns after the wizard has closed, and
        // the tests read the scan's results right after it.
        frame.Send(WM_COMMAND, MAKEWPARAM(ID_WIZARD, 0), 0);
    }
    HTREEITEM DriveNode(char16_t drive) { return frame.Tree()->FindDriveNode(drive); }
    CMainFrame frame;
};

TEST_F(WizardScanTest, PhysicalScanOfAPartialRangeFindsOnlyTheFilesInside) {
    ASSERT_TRUE(frame.OpenImage(fat32.path));
    const std::u16string key{fat32.letter, u':'};
    // The whole volume first, then clusters 150 ... 296, which hold sheet.xls (159), letter.rtf
    // (178), letters.zip (209) and updated.pdf (231), with the RTF type left out: what the
    // partial scan finds is what the whole scan found in the range, less the RTF file.
    RunWizard(IDC_WIZ_PHYSICAL, fat32.letter, nullptr, nullptr, -1);
    // The expected set is built before the second scan replaces the results. The end of a range is
    // not part of it: 297 as the end takes in clusters up to 296.
    std::set<uint64_t> want;
    for (const auto& [unit, name] : Carved(key))
        if (unit >= 150 && unit < 297 && name.find(u".rtf") == std::u16string::npos) want.insert(unit);
    // Makes sure the comparison means something: if the whole scan had found nothing, an empty set
    // would match an empty partial scan.
    EXPECT_TRUE(want.count(159) && want.count(209) && want.count(231) && !want.count(178));
    RunWizard(IDC_WIZ_PHYSICAL, fat32.letter, L"150", L"297", TypeCatalogue::kRtf);
    EXPECT_EQ(CarvedUnits(key), want);
    HTREEITEM node = DriveNode(fat32.letter);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(frame.Tree()->Tree().Child(node), nullptr);
    EXPECT_EQ(frame.Tree()->Tree().Selection(), node);
    EXPECT_FALSE(frame.History().CanBack());
    // The untick outlives the scan in the catalogue; SetUp enables the types again for the next
    // test.
    EXPECT_FALSE(TheTypeCatalogue().At(TypeCatalogue::kRtf).enabled);
}

TEST_F(WizardScanTest, ThoroughScanOfAPartialSectorRange) {
    ASSERT_TRUE(frame.OpenImage(disk.path));
    const char16_t code = static_cast<char16_t>(0x7B + disk.driveNumber);
    // Sectors 2100 ... 2191: plasma.jpg (2124), letter.doc (2140) and letters.zip (2180).
    RunWizard(IDC_WIZ_THOROUGH, code, L"2100", L"2192", -1);
    // The set is exact, so a file found outside 2100 ... 2191 fails the test just as a missing one
    // does.
    EXPECT_EQ(CarvedUnits(std::u16string{code, u':'}), (std::set<uint64_t>{2124, 2140, 2180}));
    EXPECT_NE(frame.Tree()->Tree().Child(DriveNode(code)), nullptr);
}

TEST_F(WizardScanTest, BasicScanListsTheDeletedFilesByName) {
    ASSERT_TRUE(frame.OpenImage(fat32.path));
    const std::u16string key{fat32.letter, u':'};
    RunWizard(IDC_WIZ_BASIC, fat32.letter, nullptr, nullptr, -1);
    DriveScan* scan = frame.FileList().FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    bool found = false;
    // The length is tested before substr, as size() - 4 would wrap round for a shorter name. FAT
    // overwrites the first byte of a deleted file's short name, so the ending and the size are
    // compared and not the whole name.
    for (const FileRecord& r : *scan)
        if (r.isDeletedFile() && r.size == 18486 && r.name.size() > 4 &&
            r.name.substr(r.name.size() - 4) == u".bmp")
            found = true;   // gradient.bmp, by its name and size
    EXPECT_TRUE(found);
}

TEST(WizardStartUp, AFirstStartOpensTheWizardOnceTheFrameIsShown) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarnwell\\Solvane");
    AppSettings().Reset();
    LoadSettings();
    ASSERT_TRUE(AppSettings().ShowWizardOnStartUp);   // the default of a first start
    CMainFrame frame;
    ASSERT_TRUE(frame.Create());
    frame.Show();
    bool frameShown = false, opened = false;
    HWND owner = nullptr;
    // Copied while the sheet is open, because its window is gone when the rectangles are compared.
    RECT placed{};
    // The script is armed after Show has returned, so the wizard has to open from a later message
    // and not inside Show.
    WhenShown([&](HWND sheet) {
        opened = true;
        frameShown = ::IsWindowVisible(frame.Handle()) != 0;
        owner = ::GetWindow(sheet, GW_OWNER);
        ::GetWindowRect(sheet, &placed);
        Press(sheet, PSBTN_CANCEL);
    });
    // The Pump that dispatches the opening of the wizard does not return until the script has
    // cancelled it. If no wizard comes, 100 rounds with pauses of 10 ms end the wait after about a
    // second.
    for (int i = 0; i < 100 && !opened; ++i) {
        Pump();
        ::Sleep(10);
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(frameShown);
    EXPECT_EQ(owner, frame.Handle());
    // Centred over the frame.
    RECT main{};
    ::GetWindowRect(frame.Handle(), &main);
    // The tolerance of 1 covers the halving of odd sums in integers.
    EXPECT_NEAR((placed.left + placed.right) / 2, (main.left + main.right) / 2, 1);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, (main.top + main.bottom) / 2, 1);
    frame.Destroy();
    Pump();
}

}  // namespace
