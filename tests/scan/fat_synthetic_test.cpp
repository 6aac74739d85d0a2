// The basic scan on crafted FAT16 volumes: the cases the real tools cannot make.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "tests/common/test_files.h"
#include "disk/log.h"
#include "scan_test_util.h"
#include "synthetic_fat.h"

namespace {

using S = SyntheticFat16;

using testfs::TempPath;

class FatSyntheticScan : public ::testing::Test {
protected:
    void TearDown() override {
        vol_.reset();
        if (!path_.empty()) std::remove(path_.c_str());
    }
    FatVolume& Mount(const S& image, const std::string& name) {
        path_ = TempPath(name + ".img");
        EXPECT_TRUE(image.Save(path_));
        vol_ = std::make_unique<FatVolume>(path_);
        EXPECT_TRUE(vol_->ok());
        return *vol_;
    }
    std::map<std::string, const FileRecord*> ByPath(DriveScan& scan) {
        std::map<std::string, const FileRecord*> out;
        for (const FileRecord& r : scan)
            if (r.id != RootRecordId) out[RecordPath(scan, r)] = &r;
        return out;
    }
    std::string path_;
    std::unique_ptr<FatVolume> vol_;
};

TEST_F(FatSyntheticScan, NamesAndWhatIsListed) {
    S img;
    std::vector<S::Slot> root;
    root.push_back(S::File("\xE5" "BC     TXT", 10, 100));              // deleted ABC.TXT
    for (auto& s : S::LongName("Long name.txt", true)) root.push_back(s);
    root.push_back(S::File("\xE5" "ONGNA~1TXT", 11, 100));              // its long name stays
    for (auto& s : S::LongName(".profile", true)) root.push_back(s);
    root.push_back(S::File("\xE5" "PROFILE   ", 12, 100));              // deleted dot name
    for (auto& s : S::LongName(".hidden", false)) root.push_back(s);
    root.push_back(S::Dir("HIDDEN~1   ", 13));                          // existing dot folder, entered
    root.push_back(S::File("LIVE    TXT", 14, 100));                    // existing file
    root.push_back(S::Dir("LIVEDIR    ", 15));                          // existing folder
    img.WriteRoot(root);
    img.WriteFolder(13, 0, {S::File("\xE5" "NSIDE  TXT", 20, 10)});
    img.SetFat(14, S::kEnd);
    img.WriteFolder(15, 0, {S::File("\xE5" "UB     TXT", 21, 10)});
    FatVolume& v = Mount(img, "names");
    ScanResult r = ScanVolume(v, nullptr, 0);

    auto byPath = ByPath(*r.scan);
    std::vector<std::string> paths;
    for (auto& [p, rec] : byPath) paths.push_back(p);
    // Only "." and ".." are passed over: names that begin with a dot are listed.
    EXPECT_EQ(paths, (std::vector<std::string>{"/.hidden", "/.hidden/?NSIDE.TXT", "/.profile", "/?BC.TXT",
                                               "/LIVEDIR", "/LIVEDIR/?UB.TXT", "/Long name.txt"}));
    EXPECT_EQ(byPath["/?BC.TXT"]->id, 7u);
    EXPECT_EQ(byPath["/Long name.txt"]->id, 8u);
    EXPECT_EQ(byPath["/.profile"]->id, 9u);
    EXPECT_EQ(byPath["/.hidden"]->id, 10u);
    EXPECT_FALSE(byPath["/.hidden"]->isDeleted);
    EXPECT_EQ(byPath["/.hidden/?NSIDE.TXT"]->id, 11u);
    EXPECT_EQ(byPath["/LIVEDIR"]->id, 12u);
    EXPECT_FALSE(byPath["/LIVEDIR"]->isDeleted);
    EXPECT_EQ(byPath["/LIVEDIR/?UB.TXT"]->id, 13u);
    EXPECT_EQ(byPath["/?BC.TXT"]->dosTime, 0x6283);
    EXPECT_EQ(byPath["/?BC.TXT"]->dosDate, 0x5622);
}

TEST_F(FatSyntheticScan, NoDeletedFilesLeavesRootAndFoldersEmpty) {
    S img;
    img.WriteRoot({S::File("A       TXT", 10, 10), S::Dir("DIR        ", 11)});
    img.SetFat(10, S::kEnd);
    img.WriteFolder(11, 0, {S::Dir("SUB        ", 12), S::File("B       TXT", 13, 10)});
    img.WriteFolder(12, 11, {S::Dir("\xE5" "MPTY      ", 14)});   // a deleted folder, no files
    img.SetFat(13, S::kEnd);
    img.WriteDeletedFolder(14, 12, {});
    FatVolume& v = Mount(img, "nodeleted");
    ScanResult r = ScanVolume(v, nullptr, 0);
    ASSERT_EQ(r.scan->size(), 4u);
    for (RecordId id : {RootRecordId, RecordId{7}, RecordId{8}, RecordId{9}}) {
        EXPECT_TRUE(r.scan->Get(id).isFolder) << id;
        EXPECT_TRUE(r.scan->Get(id).isEmpty) << id;
    }
    EXPECT_EQ(RecordPath(*r.scan, r.scan->Get(9)), "/DIR/SUB/?MPTY");
    EXPECT_TRUE(r.scan->Get(9).isDeleted);
}

TEST_F(FatSyntheticScan, AncestorClusterRule) {
    S img;
    img.WriteRoot({
        S::File("\xE5" "ROOT0  TXT", 0, 0),    // the root is not compared: listed
        S::Dir("SUB        ", 10),
    });
    img.WriteFolder(10, 0, {
        S::File("\xE5" "SAME   TXT", 10, 10),  // its folder's cluster: not listed
        S::Dir("INNER      ", 11),
        S::File("\xE5" "OK1    TXT", 30, 10),
    });
    img.WriteFolder(11, 10, {
        S::File("\xE5" "GRAND  TXT", 10, 10),  // an ancestor's cluster: not listed
        S::Dir("\xE5" "SELF      ", 11),       // a deleted folder at its own folder's cluster
        S::Dir("LOOP       ", 10),             // an existing folder pointing back up: not entered
        S::File("\xE5" "OK2    TXT", 12, 10),
    });
    FatVolume& v = Mount(img, "ancestors");
    ScanResult r = ScanVolume(v, nullptr, 0);
    auto byPath = ByPath(*r.scan);
    std::vector<std::string> paths;
    for (auto& [p, rec] : byPath) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"/?ROOT0.TXT", "/SUB", "/SUB/?OK1.TXT", "/SUB/INNER",
                                               "/SUB/INNER/?OK2.TXT"}));
    EXPECT_EQ(r.nextId, 12u);

    // A walk that starts below the root takes the clusters of the folders above its start
    // from the records.
    DriveScan scan;
    FileRecord& root = scan.Get(RootRecordId);
    root.isFolder = true;
    root.device = v.handle;
    FileRecord& sub = scan.Get(7);
    sub.isFolder = true;
    sub.parentId = RootRecordId;
    sub.firstUnit = 10;
    sub.name = u"SUB";
    sub.device = v.handle;
    root.children.push_back(7);
    FatFileHandle rootDir = 0, subDir = 0;
    ASSERT_EQ(FAT_OpenRootDirectory(v.handle, &rootDir), DS_OK);
    FatFileInfo e{};
    while (FAT_GetNextFile(rootDir, &e) == DS_OK) {
        if (std::u16string(e.name) == u"SUB") subDir = e.handle;
        else FAT_CloseHandle(e.handle);
    }
    FAT_CloseHandle(rootDir);
    ASSERT_NE(subDir, 0u);
    RecordId next = 8;
    uint32_t seen = 0;
    PopulateFAT(nullptr, scan, sub, subDir, next, 0, seen);
    std::vector<std::string> below;
    for (RecordId id = 8; id < next; ++id) below.push_back(RecordPath(scan, scan.Get(id)));
    EXPECT_EQ(below, (std::vector<std::string>{"/SUB/INNER", "/SUB/INNER/?OK2.TXT", "/SUB/?OK1.TXT"}));
}

TEST_F(FatSyntheticScan, RatingByFreeClusters) {
    // 512-byte clusters. Used clusters are marked in the FAT; the rest are free.
    S img;
    img.WriteRoot({
        S::File("\xE5" "FREE   TXT", 100, 1500),          // 3 clusters, all free
        S::File("\xE5" "SOME   TXT", 200, 1024),          // 2 clusters, the second in use
        S::File("\xE5" "NONE   TXT", 300, 513),           // 2 clusters, both in use
        S::File("\xE5" "EMPTY  TXT", 400, 0),             // no cluster
        S::File("\xE5" "EXACT  TXT", 500, 512),           // exactly one cluster, in use
        S::File("\xE5" "MORE   TXT", 600, 4201u * 512),   // more clusters than the volume's 4200
        S::File("\xE5" "LIMIT  TXT", 700, 4200u * 512),   // as many as the volume holds: read
        S::File("\xE5" "HUGE   TXT", 800, 0xFFFFFFFFu),   // larger than the volume: not a file
        S::File("\xE5" "BEYOND TXT", 0x10005, 100),       // a first cluster past the data area: neither
    });
    img.SetFat(201, S::kEnd);
    img.SetFat(300, 301);
    img.SetFat(301, S::kEnd);
    img.SetFat(500, S::kEnd);
    FatVolume& v = Mount(img, "rating");

    const std::string log = TempPath("rating.log");
    ASSERT_TRUE(OpenLogFile(plat::Utf8ToUtf16(log).c_str()));
    ScanResult r = ScanVolume(v, nullptr, 0);
    OpenLogFile(nullptr);
    const std::string lines = testfs::ReadAll(log);
    std::remove(log.c_str());

    struct Row { const char* path; RecoveryChance chance; };
    const Row rows[] = {
        {"/?FREE.TXT", RecoveryChance::Good},
        {"/?SOME.TXT", RecoveryChance::Poor},
        {"/?NONE.TXT", RecoveryChance::Unrecoverable},
        {"/?EMPTY.TXT", RecoveryChance::Unrecoverable},
        {"/?EXACT.TXT", RecoveryChance::Unrecoverable},
        {"/?MORE.TXT", RecoveryChance::Unrecoverable},
        // Clusters past the end of the FAT cannot be read, so they do not count as free.
        {"/?LIMIT.TXT", RecoveryChance::Poor},
    };
    auto byPath = ByPath(*r.scan);
    for (const Row& row : rows) {
        ASSERT_TRUE(byPath.count(row.path)) << row.path;
        EXPECT_EQ(byPath[row.path]->chance, row.chance) << row.path;
    }
    EXPECT_EQ(byPath.count("/?HUGE.TXT"), 0u);
    EXPECT_EQ(byPath.count("/?BEYOND.TXT"), 0u);
    EXPECT_NE(lines.find("deleted entry ?HUGE.TXT passed over"), std::string::npos) << lines;
    EXPECT_NE(lines.find("deleted entry ?BEYOND.TXT passed over"), std::string::npos);
    // The file of more clusters than the volume is judged by its size alone.
    EXPECT_EQ(lines.find("start cluster=600)"), std::string::npos);
    EXPECT_NE(lines.find("start cluster=700)"), std::string::npos);
    EXPECT_NE(lines.find(" APP INFO  PopulateFAT(RootDir="), std::string::npos);
}

TEST_F(FatSyntheticScan, ProgressAndCancel) {
    // The root: an existing file of 3 clusters (a chain of 4), folder A with 5 deleted files,
    // then 3 deleted files.
    S img;
    img.WriteRoot({
        S::File("LIVE    BIN", 50, 1536),
        S::Dir("\xE5" "         ", 60),
        S::File("\xE5" "1      TXT", 71, 10),
        S::File("\xE5" "2      TXT", 72, 10),
        S::File("\xE5" "3      TXT", 73, 10),
    });
    img.SetFat(50, 51);
    img.SetFat(51, 52);
    img.SetFat(52, S::kEnd);
    img.WriteDeletedFolder(60, 0, {
        S::File("A1      TXT", 61, 10), S::File("A2      TXT", 62, 10), S::File("A3      TXT", 63, 10),
        S::File("A4      TXT", 64, 10), S::File("A5      TXT", 65, 10),
    });
    FatVolume& v = Mount(img, "progress");

    {   // T = 0: no position, no pumping, no cancelling.
        ScriptedProgress p(1);
        ScanResult r = ScanVolume(v, &p, 0);
        EXPECT_EQ(r.scan->size(), 10u);
        EXPECT_TRUE(p.positions.empty());
        EXPECT_EQ(p.checks, 0u);
        EXPECT_EQ(p.cancelQueries, 0u);
    }
    {   // Positions C × 100 ÷ T, cut to 100.
        struct Case { uint32_t used; int32_t position; };
        for (Case c : {Case{8, 50}, Case{400, 1}, Case{3, 100}, Case{1, 100}}) {
            ScriptedProgress p;
            ScanResult r = ScanVolume(v, &p, c.used);
            EXPECT_EQ(r.clustersSeen, 4u);
            EXPECT_EQ(p.positions, std::vector<int32_t>(9, c.position)) << c.used;
            EXPECT_EQ(p.checks, 9u);
        }
    }
    {   // Cancelled at the third check (record 9, A2): A's level returns, the root level makes one
        // more record (10, ?1.TXT) and returns at its check.
        const size_t handles = FatFileMap().size();
        ScriptedProgress p(3);
        ScanResult r = ScanVolume(v, &p, 8);
        EXPECT_EQ(FatFileMap().size(), handles);
        std::vector<std::string> paths;
        for (RecordId id = 7; id < r.nextId; ++id) paths.push_back(RecordPath(*r.scan, r.scan->Get(id)));
        EXPECT_EQ(paths, (std::vector<std::string>{"/?", "/?/A1.TXT", "/?/A2.TXT", "/?1.TXT"}));
        EXPECT_EQ(r.scan->size(), 5u);
        EXPECT_EQ(p.checks, 4u);
        EXPECT_EQ(r.scan->Get(9).chance, RecoveryChance::Good);    // rated before it returned
        EXPECT_EQ(r.scan->Get(10).chance, RecoveryChance::Good);
        EXPECT_TRUE(r.root().hasSubfolders);
        EXPECT_FALSE(r.root().isEmpty);
    }
}

TEST_F(FatSyntheticScan, EveryFolderLevelDeepWithoutRecursion) {
    // Folders nested kDepth deep, one cluster each, the deepest holding a deleted file. A walk
    // that recursed once per level would need far more stack than a thread has.
    constexpr uint32_t kDepth = 30000;
    S img(kDepth + 100);
    img.WriteRoot({S::Dir("D          ", 2)});
    for (uint32_t i = 0; i < kDepth; ++i) {
        const uint32_t c = 2 + i;
        if (i + 1 < kDepth) img.WriteFolder(c, i == 0 ? 0 : c - 1, {S::Dir("D          ", c + 1)});
        else img.WriteFolder(c, c - 1, {S::File("\xE5" "EEP    TXT", c + 1, 100)});
    }
    FatVolume& v = Mount(img, "deep");
    const size_t handles = FatFileMap().size();
    ScriptedProgress p;
    ScanResult r = ScanVolume(v, &p, 1000);
    EXPECT_EQ(FatFileMap().size(), handles);
    ASSERT_EQ(r.scan->size(), kDepth + 2u);
    EXPECT_EQ(r.nextId, FirstScanId + kDepth + 1);
    for (RecordId id = FirstScanId; id < FirstScanId + kDepth; ++id) {
        const FileRecord& f = r.scan->Get(id);
        ASSERT_TRUE(f.isFolder && !f.isDeleted && !f.isEmpty) << id;
        ASSERT_EQ(f.hasSubfolders, id + 1 < FirstScanId + kDepth) << id;
        ASSERT_EQ(f.parentId, id == FirstScanId ? RootRecordId : id - 1);
        ASSERT_EQ(f.children, std::vector<RecordId>{id + 1});
        ASSERT_EQ(f.firstUnit, 2 + (id - FirstScanId));
    }
    const FileRecord& deep = r.scan->Get(FirstScanId + kDepth);
    EXPECT_EQ(deep.name, u"?EEP.TXT");
    EXPECT_EQ(deep.chance, RecoveryChance::Good);
    EXPECT_FALSE(r.root().isEmpty);
}

TEST_F(FatSyntheticScan, FoldersSharingClustersCannotMultiplyTheWalk) {
    // Every level holds two deleted folders that both point at the next level's cluster, so a
    // walk without a bound would list 2^40 folders. It ends once it has met more entries than
    // the volume has slots (four times over), keeping what it found.
    constexpr uint32_t kLevels = 40;
    S img;
    img.WriteRoot({S::Dir("\xE5" "A         ", 2), S::Dir("\xE5" "B         ", 2)});
    for (uint32_t i = 0; i < kLevels; ++i) {
        const uint32_t c = 2 + i;
        if (i + 1 < kLevels)
            img.WriteDeletedFolder(c, i == 0 ? 0 : c - 1,
                                   {S::Dir("\xE5" "A         ", c + 1), S::Dir("\xE5" "B         ", c + 1)});
        else
            img.WriteDeletedFolder(c, c - 1, {S::File("\xE5" "ND     TXT", c + 1, 100)});
    }
    FatVolume& v = Mount(img, "shared-clusters");
    const size_t handles = FatFileMap().size();
    ScanResult r = ScanVolume(v, nullptr, 0);
    EXPECT_EQ(FatFileMap().size(), handles);
    const uint64_t slots = uint64_t{img.clusters()} * S::kSector / 32 + 65536;
    EXPECT_LE(r.scan->size(), 4 * slots);
    EXPECT_GT(r.scan->size(), 1000u);
    // The first levels are there as the walk met them.
    const FileRecord& a = r.scan->Get(FirstScanId);
    EXPECT_EQ(a.name, u"?A");
    EXPECT_TRUE(a.isFolder && a.isDeleted);
    EXPECT_EQ(a.parentId, RootRecordId);
}

// Damaged slots of live folders are passed over (real names, OEM bytes included, are kept); a
// folder whose name is all spaces shows a stand-in.
TEST_F(FatSyntheticScan, DamagedSlotsOfLiveFoldersAndEmptyNames) {
    S img;
    S::Slot garbage = S::Entry("\xE5\x01\x02GARB\x7F\x1F\x10", 0x00, 0, 0xFFFFFFFF);
    img.WriteRoot({garbage, S::Entry("JUNK    \x01\x02\x03", 0xD0, 30), S::Dir("           ", 11),
                   S::File("\xE5" "\x82\xA0" "OEM  TXT", 12, 10)});
    img.WriteFolder(11, 0, {S::File("\xE5" "NSIDE  TXT", 13, 10)});
    FatVolume& v = Mount(img, "damaged");
    ScanResult r = ScanVolume(v, nullptr, 0);
    auto byPath = ByPath(*r.scan);
    std::vector<std::string> paths;
    for (auto& [p, rec] : byPath) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"/(no name)", "/(no name)/?NSIDE.TXT", "/?\xC2\x82\xC2\xA0OEM.TXT"}));
}

// After the walk, the free clusters: a contiguous continuation of a deleted folder, a folder
// whose entry is gone (under the folder its ".." names), a cluster whose subfolder's ".." names
// its folder, and one that nothing places (ORPHAN). The walk's own ids stay.
TEST_F(FatSyntheticScan, LostFolderClustersInTheFreeSpace) {
    S img;
    img.WriteRoot({S::Dir("LIVE       ", 10), S::Dir("\xE5" "ELDIR     ", 20)});
    img.WriteFolder(10, 0, {});
    img.WriteDeletedFolder(20, 0, {S::File("\xE5" "A      TXT", 100, 10)});
    img.WriteSlots(21, {S::File("\xE5" "B      TXT", 101, 20)});            // continues 20
    img.WriteSlots(40, {S::Dir(".          ", 40), S::Dir("..         ", 10),
                        S::File("\xE5" "C      TXT", 102, 30)});            // entry gone, in LIVE
    img.WriteSlots(50, {S::File("\xE5" "D      TXT", 103, 40), S::Dir("\xE5" "SUB       ", 60)});
    img.WriteSlots(60, {S::Dir(".          ", 60), S::Dir("..         ", 20),
                        S::File("\xE5" "E      TXT", 104, 50)});            // SUB names DELDIR
    img.WriteSlots(70, {S::File("\xE5" "F      TXT", 105, 60)});            // nothing places it
    img.WriteSlots(80, {S::File("\xE5" "NOT A  TXT", 106, 70), S::Entry("G\x01\x02     TXT", 0x20, 0, 0)});
    FatVolume& v = Mount(img, "lost");
    ScanResult r = ScanVolume(v, nullptr, 0);
    ASSERT_EQ(r.nextId, 10u);   // LIVE 7, ?ELDIR 8, ?.TXT 9
    PopulateLostFatFolders(nullptr, *r.scan, r.root(), r.nextId);
    auto byPath = ByPath(*r.scan);
    std::vector<std::string> paths;
    for (auto& [p, rec] : byPath) paths.push_back(p);
    EXPECT_EQ(paths, (std::vector<std::string>{"/?ELDIR", "/?ELDIR/?A.TXT", "/?ELDIR/?B.TXT", "/?ELDIR/?D.TXT",
                                               "/?ELDIR/?SUB", "/?ELDIR/?SUB/?E.TXT", "/LIVE", "/LIVE/(no name)",
                                               "/LIVE/(no name)/?C.TXT", "/ORPHAN", "/ORPHAN/?F.TXT"}))
        << "cluster 80 holds a slot no file system writes: not a folder";
    EXPECT_EQ(byPath["/LIVE"]->id, 7u);
    EXPECT_EQ(byPath["/?ELDIR"]->id, 8u);
    EXPECT_TRUE(r.scan->Get(OrphanRecordId).isDeleted);
}

}  // namespace
