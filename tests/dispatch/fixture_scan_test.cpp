// Basic scans of the fixture images against their manifests: every deleted file and folder is
// listed at its path with its size, NTFS files rated by the clusters still free.
#include <gtest/gtest.h>

#include <set>

#include "tests/common/scan_context.h"
#include "dispatch_test_util.h"
#include "core/settings.h"
#include "detectors/catalogue.h"
#include "disk/fat.h"
#include "disk/ntfs.h"
#include "platform/text.h"
#include "scan/dispatch.h"
#include "scan/ntfs_scan.h"
#include "scan/tree.h"

using namespace dispatch_test;

namespace {

DriveScan* ScanImage(CFileList& list, const std::string& image, ScriptedProgress& progress) {
    plat::ImageDrive d = Register(FixtureImage(image));
    const DriveKey key = LogicalDriveKey(d.letter);
    EXPECT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0)) << image;
    return list.FindDriveScan(key);
}

// A FAT manifest name as the scan shows it: a deleted short name keeps "?" for its first byte.
std::string ShownFatPath(std::string path) {
    if (!path.empty() && path[0] == '/') path.erase(0, 1);
    const std::string e5 = "\xC3\xA5";   // the manifest writes byte 0xE5 as U+00E5
    std::string out;
    size_t start = 0;
    // The bound includes the size itself, so the part after a final slash is still handled, though
    // it is empty.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.compare(0, e5.size(), e5) == 0) part = "?" + part.substr(e5.size());
        out += (out.empty() ? "" : "/") + part;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

class FatFixtureScan : public ::testing::TestWithParam<const char*> {};

// Compares in both directions: each deleted manifest row must be found in the tree with matching
// fields, then each deleted record in the tree must be among the paths collected from those rows.
TEST_P(FatFixtureScan, ListsEveryDeletedEntryOfTheManifestAndNothingElse) {
    const std::string name = GetParam();
    CFileList list;
    ScriptedProgress progress;
    DriveScan* scan = ScanImage(list, "fat/" + name + ".img", progress);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(progress.shown, 1);
    EXPECT_EQ(progress.rangeLow, 0);
    EXPECT_EQ(progress.rangeHigh, 100);
    auto paths = PathsOf(*scan);

    std::set<std::string> expected;
    for (const auto& row : ReadTable(Manifest("fat/" + name + ".manifest"))) {
        // Column 11 is the highest one read below, so a shorter row has to end the test here.
        ASSERT_GE(row.size(), 12u);
        // Attribute bit 0x08 marks a volume label and is also set in the 0x0F of long-name
        // entries, so neither is expected as a file. The dot entries are links to the folder
        // itself and its parent, not items of their own.
        if (row[11] != "1" || row[1] == "." || row[1] == ".." || (std::stoul(row[4], nullptr, 16) & 0x08)) continue;
        const std::string shown = ShownFatPath(row[0]);
        const bool folder = (std::stoul(row[4], nullptr, 16) & 0x10) != 0;
        expected.insert(shown);
        auto it = paths.find(shown);
        ASSERT_NE(it, paths.end()) << name << ": " << shown << " not listed";
        EXPECT_TRUE(it->second->isDeleted) << shown;
        EXPECT_EQ(it->second->isFolder, folder) << shown;
        // A deleted folder must report size 0, whatever the manifest gives in its size column.
        EXPECT_EQ(it->second->size, folder ? 0 : std::stoull(row[5])) << shown;
        EXPECT_EQ(it->second->kind, RecordKind::Fat) << shown;
    }
    // An empty set would mean that the filter above dropped every row and nothing was compared.
    EXPECT_FALSE(expected.empty());
    for (const auto& [path, rec] : paths) {
        if (rec->isDeleted) {
            EXPECT_TRUE(expected.count(path)) << name << ": " << path << " is not a deleted entry";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FatFixtureScan,
                         ::testing::Values("fat12", "fat16", "fat32", "fat12-rootfull"));

// Runs are a start and a length, with the end left out: {100, 8} covers clusters 100 to 107.
bool Allocated(const std::vector<std::pair<uint64_t, uint64_t>>& alloc, uint64_t c) {
    for (auto [start, n] : alloc)
        if (c >= start && c < start + n) return true;
    return false;
}

class NtfsFixtureScan : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsFixtureScan, ListsEveryDeletedFileOfTheManifestWithItsSizeAndRating) {
    const std::string name = GetParam();
    CFileList list;
    ScriptedProgress progress;
    DriveScan* scan = ScanImage(list, "ntfs/" + name + ".img", progress);
    ASSERT_NE(scan, nullptr);
    const FileRecord* root = scan->Find(RootRecordId);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, u".");
    EXPECT_EQ(root->parentId, 0u);
    EXPECT_TRUE(root->isFolder);
    EXPECT_FALSE(root->isDeleted);
    auto paths = PathsOf(*scan);
    ASSERT_TRUE(paths.count("$Extend"));
    EXPECT_EQ(paths["$Extend"]->id, 11u);
    EXPECT_FALSE(paths["$Extend"]->isDeleted);

    std::vector<std::pair<uint64_t, uint64_t>> alloc;
    for (const auto& row : ReadTable(Manifest("ntfs/" + name + ".alloc"))) {
        size_t plus = row[0].find('+');
        alloc.push_back({std::stoull(row[0].substr(0, plus)), std::stoull(row[0].substr(plus + 1))});
    }
    int deleted = 0;
    for (const auto& row : ReadTable(Manifest("ntfs/" + name + ".manifest"))) {
        ASSERT_GE(row.size(), 7u);
        if (row[3] != "deleted") continue;
        ++deleted;
        auto it = paths.find(row[0]);
        ASSERT_NE(it, paths.end()) << name << ": " << row[0] << " not listed";
        FileRecord& r = scan->Get(it->second->id);
        EXPECT_EQ(r.id, std::stoull(row[4])) << row[0];
        EXPECT_TRUE(r.isDeleted);
        EXPECT_FALSE(r.isFolder);
        EXPECT_EQ(r.size, std::stoull(row[1])) << row[0];
        EXPECT_EQ(r.kind, RecordKind::Ntfs);
        EXPECT_EQ(r.firstUnit, 0u);
        EXPECT_EQ(r.chance, RecoveryChance::NotRated) << "the scan rates nothing";
        // Good when every non-sparse cluster is free now, Poor when one is in use.
        RecoveryChance want = RecoveryChance::Good;
        if (row[5] != "resident") {
            std::istringstream runs(row[6]);
            std::string run;
            while (std::getline(runs, run, ',')) {
                size_t plus = run.find('+');
                if (run.compare(0, plus, "sparse") == 0) continue;
                uint64_t start = std::stoull(run.substr(0, plus)), n = std::stoull(run.substr(plus + 1));
                for (uint64_t c = start; c < start + n; ++c)
                    if (Allocated(alloc, c)) want = RecoveryChance::Poor;
            }
        }
        std::u16string text;
        // The rating is the engine's: whether the window shows ratings does not change it.
        AppSettings().ShowRecoveryChanses = false;
        RateRecord(r);
        AppSettings().ShowRecoveryChanses = true;
        RecoveryChanceText(text, r);
        EXPECT_EQ(r.chance, want) << row[0];
        EXPECT_EQ(text, RecoveryChanceName(want));
    }
    EXPECT_GT(deleted, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixtureScan,
                         ::testing::Values("ntfs-512", "ntfs-1k", "ntfs-4k", "ntfs-mftlist"));

// What the walk keeps of each MFT record (for the rating and the times) must give what reading
// the record again gives: the same rating and the same times for every record of the scan.
class NtfsWalkFacts : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsWalkFacts, RateAndTimeEveryRecordAsReadingItsMftRecordAgainWould) {
    CFileList list;
    ScriptedProgress progress;
    DriveScan* scan = ScanImage(list, GetParam(), progress);
    ASSERT_NE(scan, nullptr);
    int learned = 0, timed = 0;
    for (FileRecord& r : *scan) {
        if (r.kind != RecordKind::Ntfs || r.firstUnit != 0 || r.id == OrphanRecordId) continue;
        FileRecord unknown = r;   // as a record the walk did not make
        unknown.walkData = WalkData::Unknown;
        unknown.walkTimes = 0;
        unknown.runs = UnitRuns{};
        if (r.isDeletedFile()) {
            learned += r.walkData != WalkData::Unknown;
            EXPECT_EQ(RateNtfsRecord(r), RateNtfsRecord(unknown)) << plat::Utf16ToUtf8(r.name);
        }
        NtfsTimes kept, read;
        const bool haveKept = NtfsTimesOf(r, kept), haveRead = NtfsTimesOf(unknown, read);
        timed += (r.walkTimes & kWalkTimesStored) != 0;
        ASSERT_EQ(haveKept, haveRead) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.standard, read.standard) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.created, read.created) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.modified, read.modified) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.changed, read.changed) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.accessed, read.accessed) << plat::Utf16ToUtf8(r.name);
        EXPECT_EQ(kept.firstCluster, read.firstCluster) << plat::Utf16ToUtf8(r.name);
    }
    EXPECT_GT(learned, 0);
    EXPECT_GT(timed, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsWalkFacts,
                         ::testing::Values("ntfs/ntfs-512.img", "ntfs/ntfs-attrlist.img", "ntfs/ntfs-cases.img",
                                           "ntfs/ntfs-mftlist.img", "recovery/ntfs-deleted.img",
                                           "ntfs/ntfs-4k.img"));

TEST(NtfsScanProgress, ChecksOn255OfEvery256RecordsAndSkipsMultiplesOf256) {
    CFileList list;
    ScriptedProgress progress;
    plat::ImageDrive d = Register(FixtureImage("ntfs/ntfs-mftlist.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    DeviceHandle h = OpenMFT(key.c_str());
    ASSERT_NE(h, kInvalidDeviceHandle);
    uint64_t mftSize = 0;
    uint32_t recordSize = 0;
    ASSERT_EQ(GetMFTSize(h, &mftSize), DS_OK);
    ASSERT_EQ(GetMFTRecordSize(h, &recordSize), DS_OK);
    CloseMFT(h);
    const uint64_t n = mftSize / recordSize;
    ASSERT_GT(n, 512u);
    EXPECT_EQ(static_cast<uint64_t>(progress.checks), n - (n + 255) / 256);
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.front(), 0);   // record 1 of n
    EXPECT_EQ(progress.positions.back(), static_cast<int32_t>((n - 1) * 100 / n));
}

TEST(NtfsScanProgress, CancelStoresWhatWasFound) {
    CFileList full, cut;
    ScriptedProgress all, early(301);   // cancels at check 301
    plat::ImageDrive d = Register(FixtureImage("ntfs/ntfs-mftlist.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    ASSERT_TRUE(full.BuildFileList(key, TestScanContext(&all), false, 0, 0));
    ASSERT_TRUE(cut.BuildFileList(key, TestScanContext(&early), false, 0, 0));
    ASSERT_NE(cut.FindDriveScan(key), nullptr);
    EXPECT_EQ(early.checks, 301u);
    EXPECT_LT(cut.FindDriveScan(key)->size(), full.FindDriveScan(key)->size());
    EXPECT_NE(cut.FindDriveScan(key)->Find(RootRecordId), nullptr);
}

TEST(FatScanProgress, CancelStillStoresTheResult) {
    CFileList list;
    ScriptedProgress progress(1);   // cancels at the first check
    DriveScan* scan = ScanImage(list, "fat/fat16.img", progress);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(progress.checks, 1u);
    EXPECT_NE(scan->Find(RootRecordId), nullptr);
}

TEST(PartitionScan, APartitionOfAWholeDiskIsScannedByItsLetter) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    ASSERT_TRUE(d.wholeDisk);
    ASSERT_EQ(d.partitions.size(), 2u);
    CFileList list;
    ScriptedProgress progress;
    const DriveKey key = LogicalDriveKey(d.partitions[1].letter);
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    auto paths = PathsOf(*list.FindDriveScan(key));
    ASSERT_TRUE(paths.count("?one.bin"));
    EXPECT_EQ(paths["?one.bin"]->size, 20000u);
}

// The physical scan the dispatch runs, seen through the scan context's catalogue: only this
// detector is selected, and it notes the units it is handed.
class UnitRecorder : public CSingleListFilter {
public:
    static constexpr TypeDescriptor kType{u".rec", u"记录器", u"test"};
    UnitRecorder() : CSingleListFilter(kType) {}
    void Reset() override { results_.clear(); }
    void ProcessUnit(uint64_t unit, const uint8_t*, uint64_t) override {
        if (units++ == 0) first = unit;
        end = unit + 1;
    }
    uint64_t units = 0, first = 0, end = 0;
};

struct PhysicalCall {
    int calls = 0;
    uint64_t first = 0, end = 0;
    RecordKind rootKind = RecordKind::Fat;
};

// Scans `key` (physically when `physical`, or a physical drive) over first ... end − 1 with
// only the recorder selected, and tells what the physical scan was handed.
PhysicalCall ScanRecorded(CFileList& list, const DriveKey& key, ScriptedProgress& progress, bool physical,
                          uint64_t first, uint64_t end) {
    TypeCatalogue catalogue;
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = false;
    auto owned = std::make_unique<UnitRecorder>();
    UnitRecorder* recorder = owned.get();
    EXPECT_TRUE(catalogue.Replace(TypeCatalogue::kJpeg, std::move(owned)));
    recorder->enabled = true;
    EXPECT_TRUE(list.BuildFileList(key, TestScanContext(&progress, catalogue), physical, first, end));
    PhysicalCall call;
    call.calls = recorder->units ? 1 : 0;
    call.first = recorder->first;
    call.end = recorder->end;
    if (DriveScan* scan = list.FindDriveScan(key))
        if (const FileRecord* root = scan->Find(RootRecordId)) call.rootKind = root->kind;
    return call;
}

TEST(PhysicalScan, RunsOverTheWholeDriveOrTheGivenRange) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const DriveKey key = PhysicalDriveKey(d.driveNumber);
    const uint64_t sectors = d.size / d.sectorSize;
    struct Case { uint64_t first, end, wantEnd; int calls; } cases[] = {
        {0, 0, sectors, 1},     // 0 = to the end of the drive
        {100, 200, 200, 1},
        {300, 200, 0, 0},       // an inverted range examines nothing
    };
    for (const Case& c : cases) {
        CFileList list;
        ScriptedProgress progress;
        const PhysicalCall g_call = ScanRecorded(list, key, progress, false, c.first, c.end);
        EXPECT_EQ(progress.shown, 1);
        EXPECT_EQ(g_call.calls, c.calls);
        if (c.calls) {
            EXPECT_EQ(g_call.first, c.first);
            EXPECT_EQ(g_call.end, c.wantEnd);
            EXPECT_EQ(g_call.rootKind, RecordKind::PhysicalDrive);
        }
        // The physical scan reports to the scan's own progress sink.
        if (c.end == 0) {
            EXPECT_FALSE(progress.positions.empty());
        }
        const FileRecord* root = list.FindDriveScan(key)->Find(RootRecordId);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->kind, RecordKind::PhysicalDrive);
        EXPECT_EQ(root->driveLetter, key[0]);
    }
}

TEST(PhysicalScan, ALogicalVolumeIsCarvedOverItsClusters) {
    plat::ImageDrive d = Register(FixtureImage("fat/fat16.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    plat::FreeSpace fs;
    ASSERT_TRUE(plat::GetDiskFreeSpace(key, fs));
    CFileList list;
    ScriptedProgress progress;
    const PhysicalCall g_call = ScanRecorded(list, key, progress, true, 0, 0);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.end, uint64_t(fs.totalClusters) + 2) << "clusters 0 and 1, then every data cluster";
    EXPECT_EQ(g_call.rootKind, RecordKind::Fat);
}

TEST(PhysicalScan, AMissingDriveStoresNothing) {
    RecordingPrompter prompter;
    CFileList list;
    ScriptedProgress progress;
    const DriveKey key = PhysicalDriveKey(60);
    EXPECT_FALSE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    EXPECT_EQ(list.FindDriveScan(key), nullptr);
    EXPECT_EQ(progress.shown, 1) << "a physical drive's dialog is shown before the open";
    for (const auto& t : prompter.texts) EXPECT_NE(t.find(u"PhysicalDevice"), std::u16string::npos);
}

}  // namespace

namespace {

// Each result owns the device it was scanned through: rescanning a drive again and again never
// runs out of handles (the tables hold 50 FAT, 100 NTFS and 50 physical-drive handles).
TEST(DeviceOwnership, RescanningFiveHundredTimesReleasesEveryDevice) {
    struct Case { const char* image; bool wholeDisk; } cases[] = {
        {"fat/fat16.img", false}, {"ntfs/ntfs-512.img", false}, {"raw/two-part-disk.img", true}};
    for (const Case& c : cases) {
        const plat::ImageDrive d = Register(FixtureImage(c.image));
        const DriveKey key = c.wholeDisk ? PhysicalDriveKey(d.driveNumber) : LogicalDriveKey(d.letter);
        RecordingPrompter quiet;
        const size_t fatFiles = FatFileMap().size();
        CFileList list;
        for (int i = 0; i < 500; ++i) {
            ScriptedProgress progress;
            ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0)) << c.image << " scan " << i;
            if (i % 2) list.RemoveDriveScan(key);   // by Refresh, or by the next scan replacing it
        }
        EXPECT_TRUE(quiet.texts.empty()) << c.image;
        EXPECT_EQ(FatFileMap().size(), fatFiles) << c.image << ": the walk closes every folder it opens";
    }
}

// A set that keeps records of a scan keeps its device open after the scan itself is gone.
TEST(DeviceOwnership, TheLastOwnerClosesTheDevice) {
    const plat::ImageDrive d = Register(FixtureImage("ntfs/ntfs-512.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    CFileList list;
    ScriptedProgress progress;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    DriveScan results;
    results.SetDevice(list.FindDriveScan(key)->device());
    ASSERT_NE(results.device(), nullptr);
    const DeviceHandle h = results.device()->handle();
    EXPECT_EQ(list.FindDriveScan(key)->Get(RootRecordId).device, h);
    list.RemoveDriveScan(key);
    uint32_t recordSize = 0;
    EXPECT_EQ(GetMFTRecordSize(h, &recordSize), DS_OK);
    results.SetDevice(nullptr);
    EXPECT_EQ(GetMFTRecordSize(h, &recordSize), DS_BAD_HANDLE);
}

}  // namespace
