// The folder tree and the file list under Wine, driven by messages: an opened image scanned on
// its first selection, folder nodes, ShowEmptyFolders, the file list's texts and sort orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_scan.h"
#include "scan/tree.h"
#include "core/prompter.h"
#include "core/strings.h"
#include "tests/recovery/recovery_test_util.h"
#include "frame_fixture.h"
#include "win_test_util.h"

namespace {

// Drives the folder tree, the drive list and the file list of a real frame and compares labels,
// rows and restored files with expected ones. A test starts from the sample image, scanned when
// its node is first selected, or from a scan built in memory and stored with a matching tree node.
// Either way FileList keeps the scan under a key such as "q:", and selecting the node fills the
// file view from it. The undelete tests install UndeletePrompter first, so that the command runs
// to its end inside Send and its questions can be checked afterwards.
void WriteText(const std::u16string& path, const std::string& text) {
    auto f = plat::OpenFile(path, plat::CreateMode::CreateAlways, true);
    ASSERT_TRUE(f && f->Write(text.data(), text.size()));
}

// Changes ASCII capitals alone, by adding 32: 'D' (0x44) becomes 'd' (0x64). That is enough for
// drive letters and does not depend on the locale.
char16_t Lower16(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";

// The helpers read labels and texts back from the tree and the file view, not from the scan's
// records, so the tests compare what a user would see.
class ViewsTest : public FrameTest {
protected:
    // Opens the sample image as a drive; its letter, or 0 when it could not be opened.
    char16_t OpenSampleImage() {
        if (!frame.OpenImage(plat::Utf8ToUtf16(kSample))) return 0;
        // The image gets a free letter that the test cannot know beforehand. The lowest letter
        // with an image is the sample's as long as no other image is registered.
        for (char16_t l = u'a'; l <= u'z'; ++l)
            if (plat::FindImageByLetter(l)) return l;
        return 0;
    }
    // Returns the direct children in display order, without going down into them, so a comparison
    // checks the order as well.
    std::vector<std::u16string> ChildLabels(HTREEITEM item) {
        std::vector<std::u16string> out;
        ui::TreeView& t = frame.Tree()->Tree();
        for (HTREEITEM c = t.Child(item); c; c = t.Sibling(c)) out.push_back(t.ItemText(c));
        return out;
    }
    // Asks for the flag that makes the tree draw an expand button. It is stored apart from the
    // child nodes and can be 1 before a single child has been inserted, so it says something
    // ChildLabels cannot.
    int HasChildren(HTREEITEM item) {
        TVITEMW it{};
        it.mask = TVIF_CHILDREN;
        it.hItem = item;
        frame.Tree()->Tree().Send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
        return it.cChildren;
    }
    // Collects one column from top to bottom in the current sort order, which lets the sort tests
    // compare whole lists.
    std::vector<std::u16string> Column(int column) {
        std::vector<std::u16string> out;
        CFileView* files = frame.FileView();
        for (int row = 0; row < files->List().Count(); ++row) out.push_back(files->CellText(row, column));
        return out;
    }
};

TEST_F(ViewsTest, AnImageIsScannedOnItsFirstSelectionAndListsItsFolders) {
    const char16_t letter = OpenSampleImage();
    ASSERT_NE(letter, 0);
    CLeftView* tree = frame.Tree();
    HTREEITEM drive = tree->FindDriveNode(letter);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(tree->Tree().Parent(drive), tree->Tree().Root());
    const std::u16string key{letter, u':'};
    // Opening the image adds a node but does not scan it; the scan appears with the selection
    // below.
    EXPECT_EQ(frame.FileList().FindDriveScan(key), nullptr);

    // The tree reports the new selection to its parent before this call returns, so the scan and
    // the filled views can be checked at once.
    tree->Tree().Select(drive);
    DriveScan* scan = frame.FileList().FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewFiles);
    EXPECT_EQ(tree->Data(drive)->populated, 1);
    std::vector<std::u16string> folders = ChildLabels(drive);
    EXPECT_NE(std::find(folders.begin(), folders.end(), u"docs"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), u"photos"), folders.end());
    EXPECT_EQ(HasChildren(drive), 1);

    // The list shows the root's rows; a folder row opens the folder's node.
    CFileView* files = frame.FileView();
    EXPECT_EQ(files->CurrentScan(), scan);
    ASSERT_GT(files->List().Count(), 0);
    int docsRow = -1;
    for (int row = 0; row < files->List().Count(); ++row)
        if (files->CellText(row, 0) == u"docs") docsRow = row;
    ASSERT_GE(docsRow, 0);
    EXPECT_EQ(files->CellText(docsRow, 2), u"文件夹");
    EXPECT_EQ(files->CellText(docsRow, 1), u"");
    // Stands in for the notice the list control sends when a row is activated; the view receives
    // it as the list's parent.
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = files->List().Handle();
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = docsRow;
    files->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&act));
    // Activating the row must move the tree's selection to docs, not just refill the list.
    HTREEITEM docs = tree->Tree().Selection();
    ASSERT_NE(docs, drive);
    EXPECT_EQ(tree->Tree().ItemText(docs), u"docs");
    // A folder without subfolders loses its button once filled.
    EXPECT_EQ(HasChildren(docs), 0);

    // The deleted files of docs, with their sizes, types and chances.
    std::vector<std::u16string> names = Column(0);
    // Deleting a file on FAT overwrites the first byte of its short name, hence the '?'. When the
    // long name was recovered, the second search finds the row by the rest of that name.
    auto report = std::find(names.begin(), names.end(), u"?EPORT-2026.TXT");
    if (report == names.end()) report = std::find_if(names.begin(), names.end(), [](const std::u16string& n) {
        return n.find(u"eport-2026.txt") != std::u16string::npos;
    });
    ASSERT_NE(report, names.end());
    int row = static_cast<int>(report - names.begin());
    EXPECT_EQ(files->CellText(row, 1), u"38.0 KB");
    EXPECT_EQ(files->CellText(row, 2), u"已删除的文件 (TXT)");
    EXPECT_FALSE(files->CellText(row, 3).empty());
    EXPECT_FALSE(files->CellText(row, 4).empty());

    // Selecting the drive again does not scan again.
    tree->Tree().Select(drive);
    // The same pointer as before shows that the stored scan was used again and not replaced.
    EXPECT_EQ(frame.FileList().FindDriveScan(key), scan);
}

// Enter on the focused row opens it, as a double click does: a drive of the drive list, then a
// folder of the file list.
TEST_F(ViewsTest, EnterOpensTheFocusedRow) {
    const char16_t letter = OpenSampleImage();
    ASSERT_NE(letter, 0);
    CLeftView* tree = frame.Tree();
    HTREEITEM drive = tree->FindDriveNode(letter);
    ASSERT_NE(drive, nullptr);
    // Focuses and selects the row, then sends the key straight to the list, past the message loop.
    // The list control itself turns Enter into an activation of the focused row, so the focused
    // state is what makes the right row open.
    auto pressEnterOn = [](ui::ListView& list, int row) {
        LVITEMW state{};
        state.stateMask = state.state = LVIS_FOCUSED | LVIS_SELECTED;
        list.Send(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
        list.SetFocus();
        list.Send(WM_KEYDOWN, VK_RETURN, 0);
    };

    // The drive's parent is the root node, whose selection brings up the drive list in the right
    // pane.
    tree->Tree().Select(tree->Tree().Parent(drive));
    ASSERT_EQ(frame.Splitter().CurrentView(0, 1), kViewDrives);
    ui::ListView& drives = frame.DriveView()->List();
    int driveRow = -1;
    // A row's item data holds its drive letter; both sides are lowered because their case may
    // differ.
    for (int row = 0; row < drives.Count(); ++row)
        if (Lower16(static_cast<char16_t>(drives.ItemData(row))) == Lower16(letter)) driveRow = row;
    ASSERT_GE(driveRow, 0);
    pressEnterOn(drives, driveRow);
    EXPECT_EQ(tree->Tree().Selection(), drive);
    ASSERT_NE(frame.FileList().FindDriveScan(std::u16string{letter, u':'}), nullptr);

    CFileView* files = frame.FileView();
    int docsRow = -1;
    for (int row = 0; row < files->List().Count(); ++row)
        if (files->CellText(row, 0) == u"docs") docsRow = row;
    ASSERT_GE(docsRow, 0);
    pressEnterOn(files->List(), docsRow);
    EXPECT_EQ(tree->Tree().ItemText(tree->Tree().Selection()), u"docs");
}

TEST_F(ViewsTest, ClosingASearchNodeRemovesItAndItsResults) {
    CLeftView* tree = frame.Tree();
    HTREEITEM search = tree->InsertNode(nullptr, u"Search(1)", AppImages().searchImage, TreeItemData{u'c', 1, 0, 0});
    frame.FileList().StoreDriveScan(u"Search(1)", std::make_unique<DriveScan>());
    tree->Tree().Select(search);
    EXPECT_EQ(frame.Splitter().CurrentView(0, 1), kViewSearch);
    frame.Send(WM_COMMAND, ID_CLOSE_SEARCH);
    EXPECT_EQ(frame.FileList().FindDriveScan(u"Search(1)"), nullptr);
    EXPECT_EQ(tree->Tree().Selection(), tree->Tree().Root());
    EXPECT_EQ(tree->Tree().Sibling(tree->Tree().Sibling(tree->Tree().Root())), nullptr);
}

// A scan made here, under a drive letter of its own, with a node in the tree.
struct Built {
    HTREEITEM node = nullptr;
    // Not owned: StoreDriveScan takes the scan over, and this pointer is good for as long as the
    // frame's file list keeps it.
    DriveScan* scan = nullptr;
};

Built MakeDrive(CMainFrame& frame) {
    auto scan = std::make_unique<DriveScan>();
    FileRecord& root = scan->Get(5);
    root.isFolder = true;
    root.driveLetter = u'q';
    struct Row { RecordId id; const char16_t* name; uint64_t size; bool folder, deleted, empty; uint16_t date; RecoveryChance chance; };
    const Row rows[] = {
        {20, u"b.doc", 1023, false, true, false, 0x5A22, RecoveryChance::Good},
        {21, u"A.zip", 1024, false, true, false, 0x5A23, RecoveryChance::Excellent},
        {22, u"c", 1048575, false, true, false, 0x5A24, RecoveryChance::Poor},
        {23, u"d.", 1048576, false, true, false, 0x5A21, RecoveryChance::Unrecoverable},
        {24, u"kept", 0, true, false, false, 0x5A25, RecoveryChance::NotRated},
        {25, u"gone", 0, true, true, true, 0x5A26, RecoveryChance::NotRated},
    };
    for (const Row& r : rows) {
        FileRecord& rec = scan->Get(r.id);
        rec.name = r.name;
        rec.size = r.size;
        rec.isFolder = r.folder;
        rec.isDeleted = r.deleted;
        rec.isEmpty = r.empty;
        rec.dosDate = r.date;
        rec.dosTime = 0x6000;   // 12:00
        rec.chance = r.chance;
        rec.kind = RecordKind::Fat;
        rec.parentId = 5;
        rec.driveLetter = u'q';
        scan->Get(5).children.push_back(r.id);
    }
    scan->Get(5).children.push_back(5);   // the root's own entry is never shown
    scan->Get(5).hasSubfolders = true;
    Built b;
    b.scan = scan.get();
    frame.FileList().StoreDriveScan(u"q:", std::move(scan));
    CLeftView* tree = frame.Tree();
    b.node = tree->InsertNode(tree->Tree().Root(), u"Q:", AppImages().driveImage, TreeItemData{u'q', 0, 5, 0});
    return b;
}

TEST_F(ViewsTest, TheFileListShowsEachColumnsTextAndSortsBothWays) {
    Built b = MakeDrive(frame);
    frame.Tree()->Tree().Select(b.node);
    CFileView* files = frame.FileView();
    // The root has seven children, but its entry for itself is left out, which gives six rows.
    ASSERT_EQ(files->List().Count(), 6);
    // Until a header is clicked, the rows keep the order in which the children were added.
    EXPECT_EQ(Column(0), std::vector<std::u16string>({u"b.doc", u"A.zip", u"c", u"d.", u"kept", u"gone"}));
    // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in
    // KB and rounds up to 1024.0. Folders show no size.
    EXPECT_EQ(Column(1), std::vector<std::u16string>({u"1023 字节", u"1.0 KB", u"1024.0 KB", u"1.0 MB", u"", u""}));
    // The extension is shown in capitals. Neither "c", which has no dot, nor "d.", with nothing
    // after its dot, gets the brackets.
    EXPECT_EQ(Column(2), std::vector<std::u16string>({u"已删除的文件 (DOC)", u"已删除的文件 (ZIP)", u"已删除的文件",
                                                      u"已删除的文件", u"文件夹", u"已删除的文件夹"}));
    // 0x5A22: 2025-01-02.
    EXPECT_EQ(files->CellText(0, 3), u"02/01/2025  12:00");
    EXPECT_EQ(files->CellText(4, 4), u"");
    EXPECT_EQ(files->CellText(1, 4), RecoveryChanceName(RecoveryChance::Excellent));
    // Both folders are listed in the tree; with ShowEmptyFolders off the empty one goes.
    EXPECT_EQ(ChildLabels(b.node), std::vector<std::u16string>({u"kept", u"gone"}));

    struct Case { int column; std::vector<std::u16string> ascending; };
    // Folders come first by size and by chance, since theirs are 0 and NotRated. The date order
    // follows the day: d. on the 1st, b.doc on the 2nd, up to gone on the 6th.
    const Case cases[] = {
        {0, {u"gone", u"kept", u"A.zip", u"b.doc", u"c", u"d."}},
        {1, {u"kept", u"gone", u"b.doc", u"A.zip", u"c", u"d."}},
        // Deleted files by extension Z to A (none last), then existing, then deleted folders.
        {2, {u"A.zip", u"b.doc", u"c", u"d.", u"kept", u"gone"}},
        {3, {u"d.", u"b.doc", u"A.zip", u"c", u"kept", u"gone"}},
        {4, {u"kept", u"gone", u"A.zip", u"b.doc", u"c", u"d."}},
    };
    for (const Case& c : cases) {
        // A new column sorts ascending; the list starts out on column 0, which flips.
        files->ClickColumn(c.column);
        // In the first case the click on column 0 turned the order to descending, so a second
        // click is needed. The later cases move to a new column and are ascending after one.
        if (!files->Ascending()) files->ClickColumn(c.column);
        ASSERT_TRUE(files->Ascending());
        EXPECT_EQ(files->SortColumn(), c.column);
        std::vector<std::u16string> got = Column(0);
        // Records equal by an order may come in either order among themselves.
        if (c.column == 1 || c.column == 4) {
            // By size and by chance, kept and gone are equal and hold the first two places. That
            // pair alone is put in a fixed order on both sides, so the rest of the list is still
            // compared exactly.
            std::sort(got.begin(), got.begin() + 2);
            std::vector<std::u16string> want = c.ascending;
            std::sort(want.begin(), want.begin() + 2);
            EXPECT_EQ(got, want) << "column " << c.column;
        } else if (c.column == 2) {
            // By type the equal pair is c and d., which have no extension and stand at positions 2
            // and 3.
            std::sort(got.begin() + 2, got.begin() + 4);
            std::vector<std::u16string> want = c.ascending;
            std::sort(want.begin() + 2, want.begin() + 4);
            EXPECT_EQ(got, want) << "column " << c.column;
        } else {
            EXPECT_EQ(got, c.ascending) << "column " << c.column;
        }
        files->ClickColumn(c.column);
        EXPECT_FALSE(files->Ascending());
        std::vector<std::u16string> down = Column(0);
        std::vector<std::u16string> reversed(got.rbegin(), got.rend());
        // Names and dates are all different, so descending must be the exact reverse. In the other
        // columns equal rows need not change places, and just the direction is checked.
        if (c.column == 0 || c.column == 3) {
            EXPECT_EQ(down, reversed) << "column " << c.column;
        }
    }
}

TEST_F(ViewsTest, EmptyFoldersAreLeftOutWhenTheSettingIsOff) {
    // Set before the drive is selected, because the selection fills both the tree and the list.
    AppSettings().ShowEmptyFolders = false;
    Built b = MakeDrive(frame);
    frame.Tree()->Tree().Select(b.node);
    CFileView* files = frame.FileView();
    // Of the six rows the deleted folder gone drops out, as its record is marked empty.
    ASSERT_EQ(files->List().Count(), 5);
    EXPECT_EQ(ChildLabels(b.node), std::vector<std::u16string>({u"kept"}));
    // Rows map past the hidden folder consistently.
    EXPECT_EQ(files->CellText(4, 0), u"kept");
    // The hidden folder is the child at index 5, behind the visible ones, so row 4 still maps to
    // child 4.
    EXPECT_EQ(files->RowToChild(4), 4);
    files->ClickColumn(0);   // the same column again: descending
    EXPECT_FALSE(files->Ascending());
    EXPECT_EQ(Column(0), std::vector<std::u16string>({u"d.", u"c", u"b.doc", u"A.zip", u"kept"}));
    // Id 24 is kept: after sorting, the row still leads to the record whose name it shows.
    EXPECT_EQ(files->RowRecord(4)->id, 24u);
    EXPECT_EQ(b.scan->Get(5).children[5], 25u);   // the hidden folder sorts last, unseen
}

// Answers the folder chooser and the questions of command 138, and records them.
class UndeletePrompter : public ui::Prompter {
public:
    UndeletePrompter() { oldEngine_ = engine::SetPrompter(this); }
    ~UndeletePrompter() override { engine::SetPrompter(oldEngine_); }
    ui::FolderChoice ChooseFolder(HWND, const std::u16string& title, const std::u16string& initial,
                                  std::u16string& path) override {
        titles.push_back(title);
        initials.push_back(initial);
        if (folders.empty()) return ui::FolderChoice::Cancelled;
        path = folders.front();
        folders.erase(folders.begin());
        return ui::FolderChoice::Chosen;
    }
    int Message(HWND, const std::u16string& text, UINT) override {
        messages.push_back(text);
        return answer;
    }
    int Message(const std::u16string& text, uint32_t) override {
        messages.push_back(text);
        return IDOK;
    }
    int AskOverwrite(const std::u16string&) override {
        ++overwriteAsks;
        return overwriteAnswer;
    }
    void ShowUndeleteLog(const std::u16string& log) override {
        logs.push_back(log);
        if (status) statusesAtLog.push_back(status());
    }

    std::vector<std::u16string> folders, titles, initials, messages, logs;
    // What the window's status bar says while the report is up (when `status` reads it).
    std::function<std::u16string()> status;
    std::vector<std::u16string> statusesAtLog;
    int answer = IDYES;
    int overwriteAnswer = engine::kOverwriteAll;
    int overwriteAsks = 0;

private:
    engine::Prompter* oldEngine_ = nullptr;
};

TEST_F(ViewsTest, UndeleteFromTheListRestoresTheFilesByteExact) {
    const char16_t letter = OpenSampleImage();
    ASSERT_NE(letter, 0);
    CLeftView* tree = frame.Tree();
    HTREEITEM drive = tree->FindDriveNode(letter);
    tree->Tree().Select(drive);
    DriveScan* scan = frame.FileList().FindDriveScan(std::u16string{letter, u':'});
    ASSERT_NE(scan, nullptr);
    // The node of docs exists only once the drive's selection above has filled the tree.
    HTREEITEM docs = nullptr;
    for (HTREEITEM c = tree->Tree().Child(drive); c; c = tree->Tree().Sibling(c))
        if (tree->Tree().ItemText(c) == u"docs") docs = c;
    ASSERT_NE(docs, nullptr);
    tree->Tree().Select(docs);
    // The undelete command works on the pane that has the focus, so the list is given it before
    // rows are chosen.
    CFileView* files = frame.FileView();
    ::SetFocus(files->List().Handle());

    std::map<std::string, std::string> want;   // name -> sha256 of the deleted files of docs
    std::ifstream manifest(SOLVANE_FIXTURE_DIR "/sample/sample-fat32.manifest");
    for (std::string line; std::getline(manifest, line);) {
        // The fields are separated by tabs: the path comes first, the third holds the hash and the
        // fourth the state. Dropping the five characters of "docs/" leaves the bare file name, as
        // files restored from the list land directly in the chosen folder.
        auto f = ntfstest::Split(line, '\t');
        if (f.size() >= 4 && f[3].rfind("deleted", 0) == 0 && f[0].rfind("docs/", 0) == 0) want[f[0].substr(5)] = f[2];
    }
    // Also catches a manifest that could not be opened: it yields no lines, and the comparisons
    // below would have nothing to compare.
    ASSERT_EQ(want.size(), 2u);
    std::vector<int> deletedRows;
    for (int row = 0; row < files->List().Count(); ++row)
        if (files->RowRecord(row)->isDeletedFile()) deletedRows.push_back(row);
    ASSERT_EQ(deletedRows.size(), 2u);

    recoverytest::Scratch out("window");
    {
        // One file: no report; the chooser preselects the last folder the next time.
        UndeletePrompter answers;
        answers.folders = {out.wide()};
        // Row -1 stands for all rows, so this clears the selection and the next call leaves one
        // row selected.
        files->List().Select(-1, false);
        files->List().Select(deletedRows[0], true);
        frame.Send(WM_COMMAND, ID_UNDELETE);
        ASSERT_EQ(answers.titles.size(), 1u);
        EXPECT_EQ(answers.titles[0], u"请选择您想要放置恢复文件的文件夹");
        EXPECT_TRUE(answers.messages.empty());
        EXPECT_TRUE(answers.logs.empty());
        EXPECT_EQ(AppSettings().RestoreFolder, out.wide());
        EXPECT_EQ(out.Files().size(), 1u);
    }
    {
        // Both files, the same folder again: the first existing file asks, Yes to all replaces
        // it and every later one without asking; nothing failed, no report.
        UndeletePrompter answers;
        answers.folders = {out.wide()};
        files->List().Select(-1, true);
        frame.Send(WM_COMMAND, ID_UNDELETE);
        EXPECT_EQ(answers.initials.at(0), out.wide());
        // One of the two files is still there from the block above, so there is one question.
        EXPECT_EQ(answers.overwriteAsks, 1);
        EXPECT_TRUE(answers.logs.empty());
        // Both exist now, spoilt: asked once again, and both replaced.
        for (const auto& [name, bytes] : out.Files()) WriteText(plat::Utf8ToUtf16(out / name), "stale");
        // Receives the questions from here on, with counters starting at zero. That it is asked
        // again shows that Yes to all lasts for one command and is not carried over to the next.
        UndeletePrompter again;
        again.folders = {out.wide()};
        frame.Send(WM_COMMAND, ID_UNDELETE);
        EXPECT_EQ(again.overwriteAsks, 1);
        EXPECT_TRUE(again.logs.empty());
        std::map<std::string, std::string> got = out.Files();
        ASSERT_EQ(got.size(), 2u);
        for (const auto& [name, bytes] : got) {
            // A deleted short name may have lost its first letter to "_".
            auto it = want.find(name);
            // Falls back to comparing without the first character: a restored "_EPORT-2026.TXT"
            // matches an entry whose name goes on with "EPORT-2026.TXT". The hash check below
            // still decides whether it is the right file.
            if (it == want.end())
                for (auto w = want.begin(); w != want.end(); ++w)
                    if (w->first.substr(1) == name.substr(1)) it = w;
            ASSERT_NE(it, want.end()) << name;
            EXPECT_EQ(recoverytest::Sha(bytes), it->second) << name;
        }
    }
    {
        // The destination on the drive itself: asked once; No reopens the chooser with the
        // other title, and cancelling it ends the command.
        UndeletePrompter answers;
        answers.answer = IDNO;
        // The root of the image's own drive. It is the one prepared answer, so the second chooser
        // finds the list empty and cancels.
        answers.folders = {std::u16string{letter, u':', u'\\'}};
        frame.Send(WM_COMMAND, ID_UNDELETE);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].rfind(u"您正尝试将一个或多个文件恢复到数据所在的相同的逻辑驱动器。", 0), 0u);
        ASSERT_EQ(answers.titles.size(), 2u);
        EXPECT_EQ(answers.titles[1], u"请选取一个不同的文件夹");
    }
}

// The sample image opened and scanned, with its node of folder docs.
struct Opened {
    // Stays 0, with both nodes null, when the image cannot be opened.
    char16_t letter = 0;
    HTREEITEM drive = nullptr, docs = nullptr;
};

// Brings the image to the state in which docs can be selected: opened, scanned through its node's
// selection, and its folders listed. A failed step leaves docs null, so checking docs is enough
// for the caller.
Opened OpenSample(CMainFrame& frame) {
    Opened o;
    if (!frame.OpenImage(plat::Utf8ToUtf16(kSample))) return o;
    for (char16_t l = u'a'; l <= u'z' && !o.letter; ++l)
        if (plat::FindImageByLetter(l)) o.letter = l;
    CLeftView* tree = frame.Tree();
    o.drive = tree->FindDriveNode(o.letter);
    tree->Tree().Select(o.drive);
    for (HTREEITEM c = tree->Tree().Child(o.drive); c; c = tree->Tree().Sibling(c))
        if (tree->Tree().ItemText(c) == u"docs") o.docs = c;
    return o;
}

TEST_F(ViewsTest, UndeleteOfAFolderRestoresItsFilesAndReportsOnlyAFailure) {
    Opened o = OpenSample(frame);
    ASSERT_NE(o.docs, nullptr);
    CLeftView* tree = frame.Tree();
    tree->Tree().Select(o.docs);
    // The tree has the focus: its folder is the selection.
    ::SetFocus(tree->Tree().Handle());
    ASSERT_TRUE(frame.State().treeFocus);

    std::map<std::string, std::string> want;   // the deleted files of docs (the scan lists no others)
    std::ifstream manifest(SOLVANE_FIXTURE_DIR "/sample/sample-fat32.manifest");
    for (std::string line; std::getline(manifest, line);) {
        auto f = ntfstest::Split(line, '\t');
        if (f.size() >= 4 && f[0].rfind("docs/", 0) == 0 && f[3].rfind("deleted", 0) == 0) want[f[0]] = f[2];
    }
    ASSERT_EQ(want.size(), 2u);

    recoverytest::Scratch out("folder");
    {
        UndeletePrompter answers;
        answers.folders = {out.wide()};
        frame.Send(WM_COMMAND, ID_UNDELETE);
        EXPECT_TRUE(answers.messages.empty());
        EXPECT_TRUE(answers.logs.empty());
        std::map<std::string, std::string> got = out.Files();
        ASSERT_EQ(got.size(), want.size());
        for (const auto& [name, bytes] : got) {
            auto it = want.find(name);
            if (it == want.end())   // "docs/_EPORT-2026.TXT": the deleted short name's first letter
                for (auto w = want.begin(); w != want.end(); ++w)
                    if (w->first.size() == name.size() && w->first.substr(6) == name.substr(6)) it = w;
            ASSERT_NE(it, want.end()) << name;
            EXPECT_EQ(recoverytest::Sha(bytes), it->second) << name;
        }
    }
    {
        // A file named docs stands where the folder would go: the folder takes a distinct name
        // beside it, the file stays, and nothing is reported.
        recoverytest::Scratch blocked("blocked");
        WriteText(plat::Utf8ToUtf16(blocked / "docs"), "in the way");
        UndeletePrompter answers;
        answers.folders = {blocked.wide()};
        frame.Send(WM_COMMAND, ID_UNDELETE);
        EXPECT_TRUE(answers.messages.empty());
        EXPECT_TRUE(answers.logs.empty());
        const std::map<std::string, std::string> got = blocked.Files();
        EXPECT_EQ(got.at("docs"), "in the way");
        size_t below = 0;
        for (const auto& [name, bytes] : got) below += name.rfind("docs (2)/", 0) == 0;
        EXPECT_EQ(below, want.size());
    }
}

TEST_F(ViewsTest, TheSameDriveIsAskedOncePerCommandAndCancellingDoesNothing) {
    recoverytest::Scratch out("same-drive");
    // Records of the drive that holds the destination (they cannot be read: no device).
    auto scan = std::make_unique<DriveScan>();
    const char16_t letter = Lower16(out.wide()[0]);
    scan->Get(5).isFolder = true;
    for (RecordId id = 40; id < 43; ++id) {
        FileRecord& r = scan->Get(id);
        r.name = u"f" + plat::Utf8ToUtf16(std::to_string(id)) + u".bin";
        r.size = 4096;
        r.firstUnit = 2;
        r.isDeleted = true;
        r.kind = RecordKind::Fat;
        r.driveLetter = letter;
        scan->Get(5).children.push_back(id);
    }
    frame.FileList().StoreDriveScan(std::u16string{letter, u':'}, std::move(scan));
    CLeftView* tree = frame.Tree();
    HTREEITEM node = tree->InsertNode(tree->Tree().Root(), u"Here", AppImages().driveImage,
                                      TreeItemData{letter, 0, 5, 0});
    tree->Tree().Select(node);
    CFileView* files = frame.FileView();
    ASSERT_EQ(files->List().Count(), 3);
    ::SetFocus(files->List().Handle());
    files->List().Select(-1, true);
    const std::u16string before = AppSettings().RestoreFolder;
    {
        // Cancelled at the chooser: nothing asked, nothing written, the folder not remembered.
        UndeletePrompter answers;
        frame.Send(WM_COMMAND, ID_UNDELETE);
        EXPECT_EQ(answers.titles.size(), 1u);
        EXPECT_TRUE(answers.messages.empty());
        EXPECT_TRUE(answers.logs.empty());
        EXPECT_EQ(AppSettings().RestoreFolder, before);
    }
    {
        UndeletePrompter answers;
        answers.folders = {out.wide()};
        answers.status = [&] { return frame.StatusBar().PartText(0); };
        frame.Send(WM_COMMAND, ID_UNDELETE);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], LoadStringText(IDS_SAME_DRIVE_WARNING));
        // Yes: the three files are tried; they fail, so the batch's report comes once, over a
        // status bar that already counts them.
        ASSERT_EQ(answers.logs.size(), 1u);
        EXPECT_NE(answers.logs[0].find(u"File f42.bin: "), std::u16string::npos);
        const std::u16string count = u"已恢复 0 个文件到 " + out.wide() + u"，3 个失败";
        EXPECT_EQ(answers.statusesAtLog, std::vector<std::u16string>({count}));
        EXPECT_EQ(frame.StatusBar().PartText(0), count);
        EXPECT_TRUE(out.Files().empty());
    }
}

}  // namespace
