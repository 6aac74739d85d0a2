// The drive lists and the tree's drive nodes under Wine: size texts, the physical drive rows and
// nodes of images standing in for drives 0, 1 and 2, activation, the sort bitmaps of older
// headers, the status texts, and the tree's node data freed on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_images.h"
#include "app/main_frame.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "resources/resource.h"
#include "scan/drive_list.h"
#include "scan/drive_scan.h"
#include "ui/dpi.h"
#include "win_test_util.h"

namespace {

const std::string kDisk = SOLVANE_BUILD_FIXTURE_DIR "/raw/two-part-disk.img";
const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";
const std::string kGpt = SOLVANE_BUILD_FIXTURE_DIR "/partitions/gpt-fat-ntfs.img";

TEST(DriveSizeTexts, PhysicalAndLogicalDriveSizes) {
    struct Case { uint64_t bytes; const char16_t* physical; const char16_t* logical; };
    const Case cases[] = {
        {1000204886016ull, u"1000.2 Gb", u"1000.2 Gb"},
        {1474560, u"1.0 Mb", u"1.5 Mb"},
        {1024000000, u"1.0 Gb", u"1.0 Gb"},
        {1023999999, u"1023.0 Mb", u"1.0 Gb"},
        {999999999, u"999.0 Mb", u"1000.0 Mb"},
        {1000000001, u"1000.0 Mb", u"1.0 Gb"},
        {1001, u"0.0 Mb", u"1.0 Kb"},
        {1000, u"0.0 Mb", u"1000 字节"},
        {0, u"0.0 Mb", u"0 字节"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DriveSizeText(c.bytes), c.physical) << c.bytes;
        EXPECT_EQ(DriveListSizeText(c.bytes), c.logical) << c.bytes;
    }
}

// Copies of the two-partition disk registered as physical drives `numbers`.
class DriveViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tarnwell\\Solvane");
        AppSettings().Reset();
        LoadSettings();
        AppSettings().ShowWizardOnStartUp = false;
    }
    void TearDown() override {
        frame.reset();
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        plat::UnregisterAllImages();
        for (const std::u16string& p : copies) plat::DeleteFile(p);
        AppSettings().Reset();
    }
    void AddDrive(uint32_t number) {
        std::u16string copy = TempFile(u"drive-" + plat::Utf8ToUtf16(std::to_string(number)) + u".img");
        ASSERT_TRUE(::CopyFileW(plat::ToWide(plat::Utf8ToUtf16(kDisk)).c_str(), plat::ToWide(copy).c_str(), FALSE));
        copies.push_back(copy);
        ASSERT_TRUE(plat::RegisterImageAsDrive(copy, number).has_value());
    }
    void MakeFrame() {
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->Create());
    }
    HTREEITEM PhysicalGroup() { return frame->Tree()->Tree().Sibling(frame->Tree()->Tree().Root()); }
    // The label and drive code of every physical drive node.
    std::vector<std::pair<std::u16string, int>> PhysicalNodes() {
        std::vector<std::pair<std::u16string, int>> out;
        ui::TreeView& t = frame->Tree()->Tree();
        for (HTREEITEM c = t.Child(PhysicalGroup()); c; c = t.Sibling(c))
            out.emplace_back(t.ItemText(c), frame->Tree()->Data(c)->drive);
        return out;
    }
    // Name, size, model and drive code of every row of the physical drive list.
    struct Row { std::u16string name, size, model; LPARAM code; };
    std::vector<Row> DiskRows() {
        std::vector<Row> out;
        ui::ListView& list = frame->HDView()->List();
        for (int i = 0; i < list.Count(); ++i)
            out.push_back({list.ItemText(i, 0), list.ItemText(i, 1), list.ItemText(i, 2), list.ItemData(i)});
        return out;
    }
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::u16string> copies;
};

TEST_F(DriveViewsTest, DrivesZeroAndTwoAreNumberedByTheirPlace) {
    AddDrive(0);
    AddDrive(2);
    MakeFrame();
    using Nodes = std::vector<std::pair<std::u16string, int>>;
    EXPECT_EQ(PhysicalNodes(), (Nodes{{u"硬盘 0", 0x7B}, {u"硬盘 1", 0x7D}}));
    std::vector<Row> rows = DiskRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, u"硬盘 0");
    EXPECT_EQ(rows[0].code, 123);
    EXPECT_EQ(rows[1].name, u"硬盘 1");
    EXPECT_EQ(rows[1].code, 125);
    // 16384 sectors of 512 bytes: 8 megabytes.
    EXPECT_EQ(rows[0].size, u"8.0 Mb");
    // An image's model is its file name.
    EXPECT_NE(rows[1].model.find(u"drive-2.img"), std::u16string::npos) << plat::Utf16ToUtf8(rows[1].model);

    // Drive 1 arrives: the tree renames by place and puts it between; the list keeps its rows,
    // renames drive 2's and adds drive 1's at its place.
    AddDrive(1);
    frame->Tree()->RefreshDrives();
    EXPECT_EQ(PhysicalNodes(), (Nodes{{u"硬盘 0", 0x7B}, {u"硬盘 1", 0x7C}, {u"硬盘 2", 0x7D}}));
    frame->HDView()->FillDriveList();
    rows = DiskRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].code, 124);
    EXPECT_EQ(rows[1].name, u"硬盘 1");
    EXPECT_EQ(rows[2].code, 125);
    EXPECT_EQ(rows[2].name, u"硬盘 2");
    // A refill starts over and finds the same.
    frame->HDView()->RefillDriveList();
    EXPECT_EQ(DiskRows().size(), 3u);
}

TEST_F(DriveViewsTest, ActivatingADriveRowSelectsItsNode) {
    AddDrive(0);
    AddDrive(2);
    ASSERT_TRUE(plat::RegisterImage(plat::Utf8ToUtf16(kSample)).has_value());
    MakeFrame();
    CLeftView* tree = frame->Tree();
    ui::TreeView& t = tree->Tree();
    RecordingPrompter prompter;   // declines the physical scan (it answers OK, not Yes)

    t.Select(PhysicalGroup());
    ASSERT_EQ(frame->Splitter().CurrentView(0, 1), kViewDisks);
    NMITEMACTIVATE act{};
    act.hdr.hwndFrom = frame->HDView()->List().Handle();
    act.hdr.code = LVN_ITEMACTIVATE;
    act.iItem = 1;
    frame->HDView()->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&act));
    HTREEITEM sel = t.Selection();
    ASSERT_NE(tree->Data(sel), nullptr);
    EXPECT_EQ(tree->Data(sel)->drive, 0x7D);
    // Selecting a physical drive asks before its long scan; declined, nothing is scanned.
    EXPECT_EQ(prompter.lastText, u"磁盘扫描可能要花很长时间才能完成。您是否真要继续？");
    EXPECT_EQ(tree->Data(sel)->populated, 0);
    EXPECT_EQ(frame->FileList().FindDriveScan(u"}:"), nullptr);

    // The logical drive list: the sample image's row selects its node.
    t.Select(t.Root());
    ASSERT_EQ(frame->Splitter().CurrentView(0, 1), kViewDrives);
    ui::ListView& drives = frame->DriveView()->List();
    int row = -1;
    for (int i = 0; i < drives.Count(); ++i)
        if (drives.ItemText(i, 0).find(u"sample-fat32.img") != std::u16string::npos) row = i;
    ASSERT_GE(row, 0);
    EXPECT_EQ(drives.ItemText(row, 2), u"FAT32");
    act.hdr.hwndFrom = drives.Handle();
    act.iItem = row;
    frame->DriveView()->Send(WM_NOTIFY, 1, reinterpret_cast<LPARAM>(&act));
    sel = t.Selection();
    ASSERT_NE(tree->Data(sel), nullptr);
    EXPECT_EQ(tree->Data(sel)->drive, static_cast<char16_t>(drives.ItemData(row)));
    EXPECT_EQ(t.Parent(sel), t.Root());
}

// The partitions of a GPT disk image are listed with their partition names, in the drive list
// and the tree alike; a volume image by its file name only.
TEST_F(DriveViewsTest, GptPartitionsShowTheirNames) {
    auto disk = plat::RegisterImage(plat::Utf8ToUtf16(kGpt));
    ASSERT_TRUE(disk && disk->wholeDisk);
    ASSERT_EQ(disk->partitions.size(), 2u);
    ASSERT_TRUE(plat::RegisterImage(plat::Utf8ToUtf16(kSample)).has_value());
    MakeFrame();
    CLeftView* tree = frame->Tree();
    ui::TreeView& t = tree->Tree();
    t.Select(t.Root());
    ui::ListView& drives = frame->DriveView()->List();
    std::vector<std::u16string> rows, nodes;
    for (int i = 0; i < drives.Count(); ++i) rows.push_back(drives.ItemText(i, 0));
    for (HTREEITEM c = t.Child(t.Root()); c; c = t.Sibling(c)) nodes.push_back(t.ItemText(c));
    for (const plat::PartitionEntry& p : disk->partitions) {
        const std::u16string want = u"gpt-fat-ntfs.img: " + p.name + u" (" + char16_t(p.letter - u'a' + u'A') + u":)";
        EXPECT_EQ(std::count(rows.begin(), rows.end(), want), 1) << plat::Utf16ToUtf8(want);
        EXPECT_EQ(std::count(nodes.begin(), nodes.end(), want), 1) << plat::Utf16ToUtf8(want);
    }
    EXPECT_EQ(disk->partitions[0].name, u"fat-part");
    bool plain = false;
    for (const std::u16string& r : rows) plain = plain || (r.rfind(u"sample-fat32.img (", 0) == 0);
    EXPECT_TRUE(plain);
}

// A folder of four files, under drive letter q, with its node.
HTREEITEM MakeFolder(CMainFrame& frame) {
    auto scan = std::make_unique<DriveScan>();
    scan->Get(5).isFolder = true;
    const char16_t* names[] = {u"a.txt", u"b.jpg", u"c.doc", u"d"};
    RecordId id = 30;
    for (const char16_t* name : names) {
        FileRecord& r = scan->Get(id);
        r.name = name;
        r.size = 100 * id;
        r.isDeleted = true;
        r.kind = RecordKind::Fat;
        r.driveLetter = u'q';
        scan->Get(5).children.push_back(id++);
    }
    frame.FileList().StoreDriveScan(u"q:", std::move(scan));
    return frame.Tree()->InsertNode(frame.Tree()->Tree().Root(), u"Q:", AppImages().driveImage,
                                    TreeItemData{u'q', 0, 5, 0});
}

TEST_F(DriveViewsTest, OlderHeadersShowTheSortBitmapsAndTheStatusBarCountsRows) {
    MakeFrame();
    CFileView* files = frame->FileView();
    files->UseSortBitmaps(true);
    frame->Tree()->Tree().Select(MakeFolder(*frame));
    EXPECT_EQ(frame->StatusBar().PartText(0), u"4 个文件和文件夹");
    files->List().Select(0, true);
    files->List().Select(2, true);
    EXPECT_EQ(frame->StatusBar().PartText(0), u"已选定 2 个对象");

    HWND header = reinterpret_cast<HWND>(files->List().Send(LVM_GETHEADER));
    auto item = [header](int column) {
        HDITEMW it{};
        it.mask = HDI_FORMAT | HDI_BITMAP;
        ::SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&it));
        return it;
    };
    const int onRight = HDF_BITMAP | HDF_BITMAP_ON_RIGHT;
    files->ClickColumn(1);
    HDITEMW up = item(1);
    EXPECT_EQ(up.fmt & onRight, onRight);
    EXPECT_EQ(up.fmt & (HDF_SORTUP | HDF_SORTDOWN), 0);
    EXPECT_NE(up.hbm, nullptr);
    files->ClickColumn(1);
    HDITEMW down = item(1);
    EXPECT_EQ(down.fmt & onRight, onRight);
    EXPECT_NE(down.hbm, up.hbm);
    // Another column takes the bitmap; the old one is plain text again.
    files->ClickColumn(3);
    EXPECT_EQ(item(1).fmt & onRight, 0);
    EXPECT_EQ(item(1).hbm, nullptr);
    EXPECT_EQ(item(1).fmt & HDF_STRING, HDF_STRING);
    EXPECT_EQ(item(3).hbm, up.hbm);
    BITMAP bm{};
    ASSERT_TRUE(::GetObjectW(up.hbm, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, ui::Scale(16, ui::DpiOf(files->Handle())));

    // Headers that draw arrows get the sort format and no bitmap.
    files->UseSortBitmaps(false);
    files->ClickColumn(0);
    EXPECT_EQ(item(3).fmt & onRight, 0);
    EXPECT_EQ(item(0).fmt & HDF_SORTUP, HDF_SORTUP);
    EXPECT_EQ(item(0).fmt & HDF_BITMAP, 0);
}

TEST_F(DriveViewsTest, NodeDataIsFreedByClearingClosingAndDestroying) {
    const int before = LiveCount::count;
    ASSERT_TRUE(plat::RegisterImage(plat::Utf8ToUtf16(kSample)).has_value());
    MakeFrame();
    CLeftView* tree = frame->Tree();
    const int drivesOnly = LiveCount::count;
    EXPECT_GT(drivesOnly, before);
    char16_t letter = 0;
    for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
        if (plat::FindImageByLetter(l)) letter = l;
    HTREEITEM drive = tree->FindDriveNode(letter);
    ASSERT_NE(drive, nullptr);
    tree->Tree().Select(drive);
    for (HTREEITEM c = tree->Tree().Child(drive); c; c = tree->Tree().Sibling(c)) tree->PopulateNode(c);
    EXPECT_GT(LiveCount::count, drivesOnly);
    tree->ClearNode(drive);
    EXPECT_EQ(LiveCount::count, drivesOnly);
    tree->Tree().Select(tree->Tree().Root());
    tree->Tree().Select(drive);   // filled again from the same scan
    EXPECT_GT(LiveCount::count, drivesOnly);

    HTREEITEM search = tree->InsertNode(nullptr, u"Search(1)", AppImages().searchImage,
                                        TreeItemData{letter, 1, 0, 0});
    frame->FileList().StoreDriveScan(u"Search(1)", std::make_unique<DriveScan>());
    const int withSearch = LiveCount::count;
    tree->Tree().Select(search);
    frame->Send(WM_COMMAND, ID_CLOSE_SEARCH);
    EXPECT_EQ(LiveCount::count, withSearch - 1);

    frame.reset();
    EXPECT_EQ(LiveCount::count, before);
}

}  // namespace

namespace {

// Rating an NTFS file reads the volume: the list rates the rows it draws, and all of them only
// when it sorts by 状况.
TEST_F(DriveViewsTest, NtfsFilesAreRatedForTheRowsShownAndAllWhenSortedByChance) {
    ASSERT_TRUE(plat::RegisterImage(plat::Utf8ToUtf16(SOLVANE_BUILD_FIXTURE_DIR "/ntfs/ntfs-1k.img")).has_value());
    MakeFrame();
    frame->Show(SW_SHOW);
    char16_t letter = 0;
    for (char16_t l = u'a'; l <= u'z' && !letter; ++l)
        if (plat::FindImageByLetter(l)) letter = l;
    CLeftView* tree = frame->Tree();
    HTREEITEM drive = tree->FindDriveNode(letter);
    ASSERT_NE(drive, nullptr);
    tree->Tree().Select(drive);
    // The root's four deleted files, the largest first (a sort that rates nothing), in a list
    // one row high.
    CFileView* files = frame->FileView();
    HWND list = files->List().Handle();
    files->ClickColumn(1);
    files->ClickColumn(1);
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(files->List().Send(LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)));
    ::MoveWindow(list, 0, 0, 900, row.bottom + 2, TRUE);
    ::InvalidateRect(list, nullptr, TRUE);
    ::UpdateWindow(list);
    auto rated = [&] {
        size_t n = 0, all = 0;
        for (RecordId id : files->CurrentFolder()->children)
            if (const FileRecord* r = files->CurrentScan()->Find(id); r && r->isDeletedFile()) {
                ++all;
                n += r->chance != RecoveryChance::NotRated ? 1 : 0;
            }
        return std::make_pair(n, all);
    };
    const int perPage = static_cast<int>(files->List().Send(LVM_GETCOUNTPERPAGE));
    auto [shown, all] = rated();
    ASSERT_GT(all, static_cast<size_t>(perPage) + 1);
    EXPECT_GT(shown, 0u);
    EXPECT_LE(shown, static_cast<size_t>(perPage) + 1);
    files->ClickColumn(4);
    EXPECT_EQ(rated().first, all);
}

}  // namespace
