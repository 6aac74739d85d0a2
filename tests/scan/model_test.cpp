// The scan result model: DriveScan, CFileList, DriveKey, MarkEmptyFolders, RecoveryChanceText.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "scan/drive_scan.h"
#include "scan/file_list.h"
#include "scan/tree.h"

namespace {

// Exercises the in-memory scan model with records built by hand, so no disk image is read.
// DriveScan stores records by id: Get inserts a missing record and returns a reference, while Find
// only looks. CFileList owns one DriveScan per drive key, and the key functions keep letters and
// physical drives apart. Build turns rows into a tree, which MarkEmptyFolders walks to set isEmpty
// and report whether a deleted file was met. The last tests set a process-wide setting before they
// ask for the text of a recovery chance.
TEST(DriveScanTest, GetInsertsDefaultRecordFindDoesNot) {
    DriveScan scan;
    EXPECT_EQ(scan.Find(42), nullptr);
    EXPECT_EQ(scan.size(), 0u);

    FileRecord& r = scan.Get(42);
    EXPECT_EQ(scan.size(), 1u);
    EXPECT_EQ(scan.Find(42), &r);
    EXPECT_EQ(&scan.Get(42), &r);   // the same record, nothing added
    EXPECT_EQ(scan.size(), 1u);

    // The defaults of a record that nothing filled.
    EXPECT_EQ(r.id, 42u);
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(r.parentId, 0u);
    EXPECT_EQ(r.device, kInvalidDeviceHandle);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.chance, RecoveryChance::NotRated);
    EXPECT_FALSE(r.isFolder);
    EXPECT_FALSE(r.isDeleted);
    EXPECT_FALSE(r.hasSubfolders);
    EXPECT_TRUE(r.isEmpty);
    EXPECT_EQ(r.kind, RecordKind::Ntfs);
    EXPECT_EQ(r.firstUnit, 0u);
    EXPECT_TRUE(r.children.empty());
    EXPECT_TRUE(r.recyclePath.empty());

    EXPECT_EQ(scan.Find(43), nullptr);
    EXPECT_EQ(scan.size(), 1u);
}

// Callers keep references across insertions: ScanVolume holds the root record while PopulateFAT
// adds records under it. If the store moved its records when it grew, root and the pointers in
// seen would dangle here.
TEST(DriveScanTest, ReferencesStayValidWhileRecordsAreAdded) {
    DriveScan scan;
    FileRecord& root = scan.Get(RootRecordId);
    root.name = u"root";
    // Ids of every kind the scans hand out, across many index growths and chunks.
    std::vector<RecordId> ids = {OrphanRecordId, RecycleIdBase, RecycleIdBase + 1, 0, 1};
    for (RecordId i = FirstScanId; i < FirstScanId + 50000; ++i) ids.push_back(i);
    // The step is 2^24, so the ids run 3, 16777219, 33554435 and so on, all with the same low 24
    // bits. An index that looked only at the low bits would pile them up in one place.
    for (RecordId i = 0; i < 3000; ++i) ids.push_back(i * 0x1000000 + 3);   // sparse MFT numbers
    std::vector<FileRecord*> seen;
    for (RecordId id : ids) {
        FileRecord& r = scan.Get(id);
        // The size is derived from the id, so a record that was overwritten or handed out for two
        // ids shows up as a wrong size in the last loop.
        r.size = id ^ 0x5A5A;
        // This grows the root's child list through the reference taken before all the insertions,
        // so the old reference is written to as well as compared.
        root.children.push_back(id);
        seen.push_back(&r);
    }
    EXPECT_EQ(root.name, u"root");
    EXPECT_EQ(&scan.Get(RootRecordId), &root);
    // The count must equal the number of distinct ids, since Get on a known id adds nothing. The
    // set removes repeats among the id groups, and the root is added because Get created it before
    // the loop.
    std::set<RecordId> unique(ids.begin(), ids.end());
    unique.insert(RootRecordId);
    EXPECT_EQ(scan.size(), unique.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(scan.Find(ids[i]), seen[i]) << ids[i];
        ASSERT_EQ(seen[i]->id, ids[i]);
        ASSERT_EQ(seen[i]->size, ids[i] ^ 0x5A5A);
    }
}

TEST(DriveScanTest, IterationVisitsEveryRecordOnce) {
    DriveScan scan;
    // A multiset keeps repeats, so a record visited twice makes the comparison fail; a plain set
    // would hide it.
    std::multiset<RecordId> expected;
    for (RecordId id : {RecordId{5}, RecordId{7}, OrphanRecordId, RecycleIdBase, RecordId{1000}}) {
        scan.Get(id);
        expected.insert(id);
    }
    scan.Get(7);   // again: no second record
    std::multiset<RecordId> visited;
    for (FileRecord& r : scan) visited.insert(r.id);
    EXPECT_EQ(visited, expected);
    const DriveScan& cscan = scan;
    size_t n = 0;
    // Adds 1 only when the const Find returns the very record the const iteration is at, so n
    // reaches the expected count only if both agree on every address.
    for (const FileRecord& r : cscan) n += (cscan.Find(r.id) == &r);
    EXPECT_EQ(n, expected.size());
}

TEST(DriveScanTest, RecordsCopyWithTheirRecyclePath) {
    FileRecord a;
    a.recyclePath = std::u16string(u"C:\\RECYCLED\\DC1.TXT");
    FileRecord b = a;
    // The source is cleared after the copy. A copy that shared the source's storage or pointer
    // would lose its path here too.
    a.recyclePath = std::u16string();
    EXPECT_TRUE(a.recyclePath.empty());
    EXPECT_EQ(b.recyclePath.str(), u"C:\\RECYCLED\\DC1.TXT");
    // The path must also be usable as a plain const std::u16string&, without calling str(), for
    // code that takes ordinary strings.
    const std::u16string& asString = b.recyclePath;
    EXPECT_EQ(asString, u"C:\\RECYCLED\\DC1.TXT");
}

TEST(DriveKeyTest, LogicalAndPhysicalKeys) {
    EXPECT_EQ(LogicalDriveKey(u'D'), u"D:");
    EXPECT_FALSE(IsPhysicalDriveKey(u"D:"));
    EXPECT_FALSE(IsPhysicalDriveKey(u"z:"));
    EXPECT_FALSE(IsPhysicalDriveKey(u""));
    // A physical drive's key starts with the character 0x7B plus the drive number: drive 16 gives
    // 0x7B + 0x10 = 0x8B. The range begins right after 'z' (0x7A), which is why "z:" above must
    // still count as a logical key.
    const struct { uint32_t drive; char16_t first; } cases[] = {{0, 0x7B}, {1, 0x7C}, {16, 0x8B}};
    for (const auto& c : cases) {
        DriveKey k = PhysicalDriveKey(c.drive);
        EXPECT_EQ(k, (std::u16string{c.first, u':'}));
        EXPECT_TRUE(IsPhysicalDriveKey(k));
        EXPECT_EQ(PhysicalDriveNumber(k), c.drive);
    }
    // The highest drive number that fits must survive the round trip, and the next one gets an
    // empty key instead of a character outside the range.
    EXPECT_EQ(PhysicalDriveNumber(PhysicalDriveKey(kMaxPhysicalKeyDrive)), kMaxPhysicalKeyDrive);
    EXPECT_TRUE(PhysicalDriveKey(kMaxPhysicalKeyDrive + 1).empty());
}

TEST(FileListTest, StoreFindRemoveRelease) {
    CFileList list;
    EXPECT_EQ(list.FindDriveScan(u"D:"), nullptr);
    EXPECT_TRUE(list.RemoveDriveScan(u"D:"));   // absent: not an error

    // The list takes ownership through the moved unique_ptr, so from here on the scan is reached
    // only through FindDriveScan.
    auto first = std::make_unique<DriveScan>();
    first->Get(RootRecordId).name = u"first";
    list.StoreDriveScan(u"D:", std::move(first));
    ASSERT_NE(list.FindDriveScan(u"D:"), nullptr);
    EXPECT_EQ(list.FindDriveScan(u"D:")->Get(RootRecordId).name, u"first");
    EXPECT_EQ(list.FindDriveScan(u"d:"), nullptr);   // keys are exact

    // A rescan: remove, then store the new one; exactly one DriveScan under the key.
    EXPECT_TRUE(list.RemoveDriveScan(u"D:"));
    EXPECT_EQ(list.FindDriveScan(u"D:"), nullptr);
    EXPECT_EQ(list.KeyCount(), 0u);
    auto second = std::make_unique<DriveScan>();
    second->Get(RootRecordId).name = u"second";
    list.StoreDriveScan(u"D:", std::move(second));
    EXPECT_EQ(list.KeyCount(), 1u);
    EXPECT_EQ(list.FindDriveScan(u"D:")->Get(RootRecordId).name, u"second");

    list.StoreDriveScan(PhysicalDriveKey(0), std::make_unique<DriveScan>());
    list.StoreDriveScan(u"Search(1)", std::make_unique<DriveScan>());
    EXPECT_EQ(list.KeyCount(), 3u);
    // ReleaseAll frees the scans but leaves their keys, unlike RemoveDriveScan, which dropped the
    // count to 0 above. A null from FindDriveScan therefore does not tell an unknown key from a
    // released one.
    list.ReleaseAll();
    EXPECT_EQ(list.KeyCount(), 3u);   // the keys stay
    for (const std::u16string& k : {std::u16string(u"D:"), PhysicalDriveKey(0), std::u16string(u"Search(1)")})
        EXPECT_EQ(list.FindDriveScan(k), nullptr);
}

// A small tree written as (id, parent, folder, deleted) rows; children in row order.
struct Row {
    RecordId id, parent;
    bool folder, deleted;
};
// A parent may appear after its children, because Get creates it on first use and its own row
// fills it later. Top-level rows name parent 5, which has to be RootRecordId, as the walk starts
// there.
void Build(DriveScan& scan, const std::vector<Row>& rows) {
    FileRecord& root = scan.Get(RootRecordId);
    root.isFolder = true;
    for (const Row& r : rows) {
        FileRecord& rec = scan.Get(r.id);
        rec.parentId = r.parent;
        rec.isFolder = r.folder;
        rec.isDeleted = r.deleted;
        // Folders start as false and files as true, so an empty folder or a deleted file passes
        // only if the walk really wrote its flag.
        rec.isEmpty = !r.folder;   // anything: MarkEmptyFolders sets it
        scan.Get(r.parent).children.push_back(r.id);
    }
}

// Only deleted files count; deleted folders and existing files do not. In the third case file 10
// makes 9, 7 and the root 5 non-empty, while folder 8 beside it stays empty. In the last case file
// 7 already settles the answer for the root, yet the walk must go on: if it stopped there, file 9
// would keep the true that Build gave it.
TEST(MarkEmptyFoldersTest, EmptinessFollowsDeletedFilesBelow) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        // The expected return value of the walk: whether a deleted file lies anywhere below the
        // root.
        bool rootHolds;
        std::vector<std::pair<RecordId, bool>> isEmpty;
    };
    const Case cases[] = {
        {"no deleted files: root and existing folders empty",
         {{7, 5, true, false}, {8, 7, true, false}},
         false, {{5, true}, {7, true}, {8, true}}},
        {"deleted folder holding only deleted subfolders",
         {{7, 5, true, true}, {8, 7, true, true}, {9, 8, true, true}},
         false, {{5, true}, {7, true}, {8, true}, {9, true}}},
        {"one deleted file deep below: it and all ancestors non-empty, the side branch empty",
         {{7, 5, true, true}, {8, 7, true, true}, {9, 7, true, true}, {10, 9, false, true}},
         true, {{5, false}, {7, false}, {8, true}, {9, false}, {10, false}}},
        {"an existing file does not count",
         {{7, 5, true, false}, {8, 7, false, false}},
         false, {{5, true}, {7, true}, {8, true}}},
        {"later children are visited after one returned true",
         {{7, 5, false, true}, {8, 5, true, false}, {9, 8, false, true}},
         true, {{5, false}, {7, false}, {8, false}, {9, false}}},
    };
    for (const Case& c : cases) {
        DriveScan scan;
        Build(scan, c.rows);
        EXPECT_EQ(MarkEmptyFolders(scan.Get(RootRecordId), scan), c.rootHolds) << c.what;
        for (auto [id, empty] : c.isEmpty) EXPECT_EQ(scan.Get(id).isEmpty, empty) << c.what << " id " << id;
    }
}

// The child lists here contain two loops, 5 to 5 and 5 to 7 to 8 to 7, so a walk that did not
// remember where it had been would never end.
TEST(MarkEmptyFoldersTest, SkipsRootDanglingChildrenAndCycles) {
    DriveScan scan;
    Build(scan, {{7, 5, true, false}, {8, 7, true, false}});
    FileRecord& root = scan.Get(RootRecordId);
    root.children.push_back(RootRecordId);        // an NTFS root lists itself
    scan.Get(8).children.push_back(7);            // damaged: a child names its grandparent
    root.children.push_back(999);                 // nothing inserted this id
    EXPECT_FALSE(MarkEmptyFolders(root, scan));
    // The walk itself inserts record 999 while it goes through the children. The new record has
    // the defaults, neither folder nor deleted, so it adds nothing to the result and stays empty.
    ASSERT_NE(scan.Find(999), nullptr);           // read through Get, as the readers do
    EXPECT_TRUE(scan.Get(999).isEmpty);
    EXPECT_TRUE(root.isEmpty);

    // A deleted file called directly.
    FileRecord& f = scan.Get(1000);
    f.isDeleted = true;
    // For a file the result is its own deleted state, and isEmpty becomes the opposite of it.
    EXPECT_TRUE(MarkEmptyFolders(f, scan));
    EXPECT_FALSE(f.isEmpty);
}

// A walk that used one call frame per level would need 200000 nested frames here, so the traversal
// has to keep its pending folders on the heap.
TEST(MarkEmptyFoldersTest, DeepChainDoesNotExhaustTheStack) {
    DriveScan scan;
    constexpr RecordId kDepth = 200000;
    std::vector<Row> rows;
    // Each folder hangs under the one before: i = 0 gives id 7 under 5, i = 1 gives id 8 under 7.
    // The last folder is 200006, and the row after the loop puts the only deleted file, 200007,
    // inside it.
    for (RecordId i = 0; i < kDepth; ++i) rows.push_back({7 + i, i == 0 ? 5 : 6 + i, true, true});
    rows.push_back({7 + kDepth, 6 + kDepth, false, true});
    Build(scan, rows);
    EXPECT_TRUE(MarkEmptyFolders(scan.Get(RootRecordId), scan));
    // Checks every 9973rd id, 21 folders from top to bottom, to show that the mark travelled the
    // whole way up.
    for (RecordId id = 7; id <= 7 + kDepth; id += 9973) ASSERT_FALSE(scan.Get(id).isEmpty) << id;
}

// The rating of deleted MFT files themselves is tested on the NTFS fixtures (dispatch tests).
class ChanceTextTest : public ::testing::Test {
protected:
    void SetUp() override { AppSettings().ShowRecoveryChanses = true; }
    // The setting is global and outlives the test, so it is switched back on even after a failed
    // check; otherwise the test that turns it off would affect whatever runs next.
    void TearDown() override { AppSettings().ShowRecoveryChanses = true; }
};

// Among deleted files the text follows the chance alone: the unrated rows give the same text
// whatever their kind or first unit. Folders and existing files get no text at all.
TEST_F(ChanceTextTest, TextsByRecord) {
    struct Case {
        const char* what;
        RecordKind kind;
        uint64_t firstUnit;
        bool folder, deleted;
        RecoveryChance chance;
        std::u16string text;
        // The chance expected after the call. It equals the one passed in for each row, as asking
        // for the text must not rate the record.
        RecoveryChance stored;
    };
    const Case cases[] = {
        {"rated FAT file", RecordKind::Fat, 12, false, true, RecoveryChance::Unrecoverable, u"不可恢复", RecoveryChance::Unrecoverable},
        {"poor", RecordKind::Fat, 12, false, true, RecoveryChance::Poor, u"不良", RecoveryChance::Poor},
        {"good", RecordKind::Fat, 12, false, true, RecoveryChance::Good, u"可能较好", RecoveryChance::Good},
        {"recycle bin", RecordKind::RecycleBin, 0, false, true, RecoveryChance::Excellent, u"极好", RecoveryChance::Excellent},
        {"unrated FAT file", RecordKind::Fat, 12, false, true, RecoveryChance::NotRated, u"未知", RecoveryChance::NotRated},
        {"carved from a FAT volume", RecordKind::Fat, 0, false, true, RecoveryChance::NotRated, u"未知", RecoveryChance::NotRated},
        {"carved from NTFS", RecordKind::Ntfs, 800, false, true, RecoveryChance::NotRated, u"未知", RecoveryChance::NotRated},
        {"carved from a drive", RecordKind::PhysicalDrive, 800, false, true, RecoveryChance::NotRated, u"未知", RecoveryChance::NotRated},
        {"folder: untouched", RecordKind::Fat, 12, true, true, RecoveryChance::NotRated, u"keep", RecoveryChance::NotRated},
        {"existing NTFS file: untouched", RecordKind::Ntfs, 0, false, false, RecoveryChance::NotRated, u"keep", RecoveryChance::NotRated},
    };
    for (const Case& c : cases) {
        FileRecord r;
        r.kind = c.kind;
        r.firstUnit = c.firstUnit;
        r.isFolder = c.folder;
        r.isDeleted = c.deleted;
        r.chance = c.chance;
        // A marker that tells text left alone from text that was emptied or replaced.
        std::u16string text = u"keep";
        RecoveryChanceText(text, r);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(r.chance, c.stored) << c.what;
    }
}

// With the setting off the text is cleared, not left as it was, so the old content of a reused
// string cannot stay on show.
TEST_F(ChanceTextTest, SettingOffEmptiesEveryText) {
    AppSettings().ShowRecoveryChanses = false;
    for (RecoveryChance c : {RecoveryChance::NotRated, RecoveryChance::Unrecoverable, RecoveryChance::Excellent}) {
        for (RecordKind k : {RecordKind::Fat, RecordKind::Ntfs, RecordKind::RecycleBin}) {
            FileRecord r;
            r.kind = k;
            r.isDeleted = true;
            r.chance = c;
            std::u16string text = u"stale";
            RecoveryChanceText(text, r);
            EXPECT_TRUE(text.empty());
            EXPECT_EQ(r.chance, c);   // nothing is rated
        }
    }
}

}  // namespace
