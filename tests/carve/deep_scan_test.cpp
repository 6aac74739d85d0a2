// The physical scan driver over the fixture images: which units are fed, in which order, with
// which data and window, and the records it makes of what the detectors report.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/common/scan_context.h"
#include "core/settings.h"
#include "detectors/catalogue.h"
#include "detectors/picture_types.h"
#include "disk/fat.h"
#include "disk/ntfs.h"
#include "disk/raw.h"
#include "scan/deep_scan.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;

namespace {

// Remembers every unit it is handed (and the bytes of the window around it) and reports a file
// at each unit of `report`, one unit long.
class Recorder : public CSingleListFilter {
public:
    // The Chinese text becomes the name of the folder for this detector's files, and the extension
    // ends each file name, as in "file1250.rec".
    static constexpr TypeDescriptor kRecorder{u".rec", u"记录器", u"test"};
    explicit Recorder(const TypeDescriptor& type = kRecorder) : CSingleListFilter(type) {}
    // Clears only the results. The fed units and the set to report stay, so a test can fill the
    // set before DeepScan and read what was fed after it.
    void Reset() override { results_.clear(); }
    // A null data pointer marks a unit that is passed on without its contents; it is still
    // recorded, with hasData false and both byte vectors empty.
    void ProcessUnit(uint64_t unit, const uint8_t* data, uint64_t unitSize) override {
        Fed f{unit, data != nullptr, {}, {}};
        if (data) {
            // Copied, because the checks run after DeepScan has returned, when the pointer into
            // its window can no longer be relied on.
            f.bytes.assign(data, data + unitSize);
            // Reads Context(unitSize) bytes past the unit, so the driver must keep that much
            // memory readable behind each unit with data, even behind the last one of the range.
            f.after.assign(data + unitSize, data + unitSize + Context(unitSize));
        }
        fed.push_back(std::move(f));
        limits = Limits();
        // A unit listed in the set gives no file if it comes without data.
        if (data && report.count(unit)) Report(unit, unitSize, RecoveryChance::Good);
    }
    struct Fed {
        uint64_t unit;
        bool hasData;
        std::vector<uint8_t> bytes, after;   // the unit, and the context after it
    };
    std::vector<Fed> fed;
    // Unit numbers at which to report a file; to be filled before the scan starts.
    std::set<uint64_t> report;
    DetectorLimits limits{0, 0};   // the thresholds in force at the last unit
};

// A catalogue in which only `recorder`, at `position`, is selected.
struct OneDetector {
    TypeCatalogue catalogue;
    // Not owned: the detector belongs to the catalogue after Replace, so this pointer is good only
    // while the catalogue keeps it in its slot.
    Recorder* recorder;
    explicit OneDetector(size_t position = TypeCatalogue::kJpeg,
                         const TypeDescriptor& type = Recorder::kRecorder) {
        for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = false;
        auto r = std::make_unique<Recorder>(type);
        // Taken before the move below, which leaves r null.
        recorder = r.get();
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(catalogue.Replace(position, std::move(r)));
        recorder->enabled = true;
    }
};

// Builds the record a scan starts from. The files found take their device, drive letter and kind
// from it, so the handle and the kind must belong together.
FileRecord RootOf(DeviceHandle h, char16_t letter, RecordKind kind) {
    FileRecord root;
    root.id = RootRecordId;
    root.isFolder = true;
    root.device = h;
    root.driveLetter = letter;
    root.kind = kind;
    return root;
}

// Reads the image file directly, past the device layer under test, to get the expected bytes. The
// vector starts zeroed, so whatever lies beyond the end of the file compares as zeros.
std::vector<uint8_t> ImageBytes(const std::string& path, uint64_t offset, size_t length) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b(length);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(length));
    return b;
}

TEST(DeepScan, APhysicalDriveIsReadInChunksOfSixteenSectorsAndEverySectorFedOnceInOrder) {
    const std::string path = FixtureImage("raw/two-part-disk.img");
    plat::ImageDrive d = Register(path);
    const DeviceHandle h = RAW_OpenDevice(d.driveNumber);
    ASSERT_NE(h, kInvalidDeviceHandle);
    // Ranges are half open, and chunks are counted from the first sector, not from a multiple of
    // 16: 2040 to 2055, 2056 to 2071, then 2072 to 2076. The second range has 1443 sectors, which
    // makes 90 full chunks and one of 3.
    struct Case { uint64_t first, end; } cases[] = {
        {2040, 2077},             // 37 sectors: chunks of 16, 16 and 5
        {7340, 7340 + 16 * 90 + 3},   // the window wraps round its buffer inside the data at 8289
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.first);
        OneDetector one;
        DriveScan scan;
        FileRecord root = RootOf(h, PhysicalDriveKey(d.driveNumber)[0], RecordKind::PhysicalDrive);
        ASSERT_TRUE(DeepScan(TestScanContext(nullptr, one.catalogue), scan, root, k.first, k.end));
        const auto& fed = one.recorder->fed;
        // The right count here, together with the unit check in the loop, proves that no sector is
        // skipped, repeated or out of order.
        ASSERT_EQ(fed.size(), k.end - k.first);
        for (size_t i = 0; i < fed.size(); ++i) {
            const uint64_t unit = k.first + i;
            ASSERT_EQ(fed[i].unit, unit);
            ASSERT_TRUE(fed[i].hasData) << unit;
            ASSERT_EQ(fed[i].bytes, ImageBytes(path, unit * 512, 512)) << unit;
            // The window reaches to the end of the next chunk: the rest of this chunk, then
            // the next chunk as read (the last chunk has none after it).
            ASSERT_EQ(fed[i].after.size(), 16u * 512) << "the context is one chunk";
            // End of the chunk holding this unit. For i = 25 in the first range the unit is 2065
            // and the chunk ends at 2040 + 2 * 16 = 2072.
            const uint64_t chunkEnd = k.first + (i / 16 + 1) * 16;
            if (chunkEnd >= k.end) continue;
            const uint64_t nextEnd = std::min<uint64_t>(chunkEnd + 16, k.end);
            // Sectors after the unit that must hold real data, at most the 16 of the context. For
            // unit 2065 the next chunk ends at 2077, so 2077 - 2065 - 1 = 11 are compared; for
            // unit 2040 the limit of 16 applies.
            const uint64_t readable = std::min<uint64_t>(16, nextEnd - unit - 1);
            ASSERT_EQ(std::vector<uint8_t>(fed[i].after.begin(), fed[i].after.begin() + readable * 512),
                      ImageBytes(path, (unit + 1) * 512, readable * 512))
                << unit;
        }
        // The root is a local record outside scan here, so scan stays empty unless the driver adds
        // something.
        EXPECT_TRUE(scan.empty()) << "a detector that reports nothing makes no folder";
    }
}

TEST(DeepScan, AWholeFatVolumeStartsAtClusterZeroAndFeedsUsedClustersWithoutData) {
    const std::string path = FixtureImage("fat/fat16.img");
    plat::ImageDrive d = Register(path);
    const std::u16string key{d.letter, u':'};
    const DeviceHandle h = FAT_OpenDevice(key);
    ASSERT_NE(h, kInvalidDeviceHandle);
    plat::FreeSpace fs;
    ASSERT_TRUE(plat::GetDiskFreeSpace(key, fs));
    uint32_t clusterSize = 0;
    ASSERT_EQ(FAT_GetClusterSize(h, &clusterSize), DS_OK);

    // E = 0 through the dispatch: the physical scan runs over clusters 0 ... last + 1.
    OneDetector one;
    DriveScan scan;
    FileRecord root = RootOf(h, d.letter, RecordKind::Fat);
    // FAT numbers its data clusters from 2, so the last one is totalClusters + 1 and the exclusive
    // end is one more: 100 clusters are numbered 2 to 101, and the end is 102.
    const uint64_t end = uint64_t(fs.totalClusters) + 2;
    ASSERT_TRUE(DeepScan(TestScanContext(nullptr, one.catalogue), scan, root, 0, end));
    const auto& fed = one.recorder->fed;
    ASSERT_EQ(fed.size(), end);
    // Entries 0 and 1 of a FAT are reserved and have no cluster in the data area, so there is
    // nothing to read for them.
    EXPECT_FALSE(fed[0].hasData);
    EXPECT_FALSE(fed[1].hasData);
    uint64_t withData = 0;
    for (uint64_t c = 0; c < end; ++c) {
        ASSERT_EQ(fed[c].unit, c);
        uint64_t entry = 0;
        bool isEnd = false;
        FAT_GetClusterEntryInFAT(h, c, &entry, &isEnd);
        // A zero entry means a free cluster, and only free clusters are carved. The c >= 2 test
        // keeps the reserved entries out whatever they hold.
        EXPECT_EQ(fed[c].hasData, c >= 2 && entry == 0) << c;
        if (!fed[c].hasData) continue;
        ++withData;
        uint64_t sector = 0;
        ASSERT_EQ(FAT_GetFirstSectorOfCluster(h, c, &sector), DS_OK);
        EXPECT_EQ(fed[c].bytes, ImageBytes(path, sector * 512, clusterSize)) << c;
    }
    // Checks the count against the volume's own figure for free space, independently of the
    // entries read in the loop.
    EXPECT_EQ(withData, fs.freeClusters);
    FAT_CloseDevice(h);
}

TEST(DeepScan, AnNtfsClusterInUseIsFedWithoutData) {
    const std::string path = FixtureImage("ntfs/ntfs-4k.img");
    plat::ImageDrive d = Register(path);
    const std::u16string key{d.letter, u':'};
    const DeviceHandle h = OpenMFT(key.c_str());
    ASSERT_NE(h, kInvalidDeviceHandle);
    plat::FreeSpace fs;
    ASSERT_TRUE(plat::GetDiskFreeSpace(key, fs));
    std::set<uint64_t> used;
    // Each row starts with a run of clusters in use, written as start+count: "5+3" stands for
    // clusters 5, 6 and 7.
    for (const auto& row : ReadTable(Manifest("ntfs/ntfs-4k.alloc"))) {
        const size_t plus = row[0].find('+');
        const uint64_t from = std::stoull(row[0].substr(0, plus)), n = std::stoull(row[0].substr(plus + 1));
        for (uint64_t c = from; c < from + n; ++c) used.insert(c);
    }
    OneDetector one;
    DriveScan scan;
    FileRecord root = RootOf(h, d.letter, RecordKind::Ntfs);
    // NTFS clusters are numbered from 0, so the end is totalClusters itself, without the 2 added
    // for FAT.
    ASSERT_TRUE(DeepScan(TestScanContext(nullptr, one.catalogue), scan, root, 0, fs.totalClusters));
    const auto& fed = one.recorder->fed;
    ASSERT_EQ(fed.size(), fs.totalClusters);
    for (uint64_t c = 0; c < fed.size(); ++c) {
        ASSERT_EQ(fed[c].unit, c);
        EXPECT_EQ(fed[c].hasData, !used.count(c)) << c;
        if (fed[c].hasData) {
            // Cluster 0 is the start of the volume, so the byte offset is simply the cluster
            // number times the 4096-byte cluster size.
            EXPECT_EQ(fed[c].bytes, ImageBytes(path, c * 4096, 4096)) << c;
        }
    }
    CloseMFT(h);
}

TEST(DeepScan, TheDetectorsWorkWithTheThresholdsOfTheContextsSettings) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const DeviceHandle h = RAW_OpenDevice(d.driveNumber);
    ASSERT_NE(h, kInvalidDeviceHandle);
    OneDetector one;
    // A local copy is changed and handed to the context, so the application's settings stay as
    // they are for other tests. The two values differ, so mixing them up would show.
    CAppSettings settings = AppSettings();
    settings.MinTextFileSize = 1234;
    settings.MinTiffFileSize = 4321;
    DriveScan scan;
    FileRecord root = RootOf(h, PhysicalDriveKey(d.driveNumber)[0], RecordKind::PhysicalDrive);
    ASSERT_TRUE(DeepScan(ScanContext(nullptr, engine::CurrentPrompter(), settings, one.catalogue), scan, root, 0, 32));
    // Without a fed unit the limits would still be their initial zeros, and the checks below would
    // say nothing about the settings.
    ASSERT_FALSE(one.recorder->fed.empty());
    EXPECT_EQ(one.recorder->limits.minTextFileSize, 1234u);
    EXPECT_EQ(one.recorder->limits.minTiffFileSize, 4321u);
}

TEST(DeepScan, AnEmptyRangeExaminesNothing) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const DeviceHandle h = RAW_OpenDevice(d.driveNumber);
    ASSERT_NE(h, kInvalidDeviceHandle);
    OneDetector one;
    // Unit 10 is the boundary of the empty range, so a driver that took the end as inclusive would
    // feed it and create a record.
    one.recorder->report = {10};
    DriveScan scan;
    FileRecord root = RootOf(h, PhysicalDriveKey(d.driveNumber)[0], RecordKind::PhysicalDrive);
    ASSERT_TRUE(DeepScan(TestScanContext(nullptr, one.catalogue), scan, root, 10, 10));
    EXPECT_TRUE(one.recorder->fed.empty());
    EXPECT_TRUE(scan.empty());
    EXPECT_TRUE(root.children.empty());
}

// Records of what the detectors found: one folder per type below the root (ids from 7), files
// named "file<unit><extension>" in list order; the generic compound document and detectors
// without results make no folder.
TEST(DeepScan, FoldersAndNamesOfTheCarvedFiles) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const DeviceHandle h = RAW_OpenDevice(d.driveNumber);
    ASSERT_NE(h, kInvalidDeviceHandle);
    TypeCatalogue catalogue;
    for (size_t i = 0; i < catalogue.Count(); ++i) catalogue.At(i).enabled = false;
    auto put = [&](size_t position, const TypeDescriptor& type, std::set<uint64_t> report) {
        auto r = std::make_unique<Recorder>(type);
        r->report = std::move(report);
        Recorder* raw = r.get();
        EXPECT_TRUE(catalogue.Replace(position, std::move(r)));
        raw->enabled = true;
    };
    static constexpr TypeDescriptor kUnknownDoc{u".stg", u"无法识别的文档", u"文档"};
    // Unit 1300 lies inside the scanned range, so this detector does report a file; its folder is
    // left out because of its type, not for want of a result.
    put(TypeCatalogue::kBmp, kUnknownDoc, {1300});
    put(TypeCatalogue::kJpeg, CJpegType::kType, {1234, 1240});
    // Shares its descriptor with the detector at kZip but reports nothing, so the single folder of
    // that name must come from the other one.
    put(TypeCatalogue::kMp3, Recorder::kRecorder, {});
    put(TypeCatalogue::kZip, Recorder::kRecorder, {1250});

    DriveScan scan;
    // The root lives in the scan here, so it counts in scan.size(). The reference is used again
    // after DeepScan and must survive the records added meanwhile.
    FileRecord& root = scan.Get(RootRecordId);
    root = RootOf(h, PhysicalDriveKey(d.driveNumber)[0], RecordKind::PhysicalDrive);
    const uint64_t before = plat::CurrentFileTime();
    ASSERT_TRUE(DeepScan(TestScanContext(nullptr, catalogue), scan, root, 1200, 1400));
    const uint64_t after = plat::CurrentFileTime();

    // Ids run folder by folder: 7 is the first folder, 8 and 9 its files, 10 the second folder and
    // 11 its file.
    ASSERT_EQ(root.children, (std::vector<RecordId>{7, 10}));
    EXPECT_TRUE(root.hasSubfolders);
    const FileRecord& jpegs = scan.Get(7);
    EXPECT_EQ(jpegs.name, u"Jpeg 图像");
    EXPECT_TRUE(jpegs.isFolder && jpegs.isDeleted && !jpegs.isEmpty);
    EXPECT_EQ(jpegs.parentId, RootRecordId);
    EXPECT_EQ(jpegs.children, (std::vector<RecordId>{8, 9}));
    const FileRecord& first = scan.Get(8);
    EXPECT_EQ(first.name, u"file1234.jpg");
    EXPECT_EQ(first.firstUnit, 1234u);
    EXPECT_EQ(first.size, 512u);
    EXPECT_EQ(first.chance, RecoveryChance::Good);
    EXPECT_EQ(first.parentId, 7u);
    EXPECT_TRUE(first.isDeleted && !first.isFolder);
    EXPECT_EQ(first.device, h);
    EXPECT_EQ(first.kind, RecordKind::PhysicalDrive);
    EXPECT_EQ(first.driveLetter, root.driveLetter);
    EXPECT_EQ(scan.Get(9).name, u"file1240.jpg");
    EXPECT_EQ(scan.Get(10).name, u"记录器");
    EXPECT_EQ(scan.Get(10).children, (std::vector<RecordId>{11}));
    EXPECT_EQ(scan.Get(11).name, u"file1250.rec");
    EXPECT_EQ(scan.size(), 6u);   // the root, two folders, three files

    // Every record is dated with the scan's start (MS-DOS time: two-second steps).
    uint64_t dated = 0;
    ASSERT_TRUE(plat::DosDateTimeToFileTime(first.dosDate, first.dosTime, dated));
    EXPECT_LE(dated, after);
    // File times count 100 ns units, so this adds two seconds. MS-DOS time rounds down: a scan
    // started at 13.7 s is dated 12 s, and 12 + 2 is still later than 13.7.
    EXPECT_GT(dated + 2 * 10000000ull, before);
    for (RecordId id : {7, 9, 10, 11}) {
        EXPECT_EQ(scan.Get(id).dosDate, first.dosDate);
        EXPECT_EQ(scan.Get(id).dosTime, first.dosTime);
    }
}

TEST(DeepScan, ACancelKeepsWhatWasFound) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const DeviceHandle h = RAW_OpenDevice(d.driveNumber);
    ASSERT_NE(h, kInvalidDeviceHandle);
    OneDetector one(TypeCatalogue::kJpeg, CJpegType::kType);
    // One file every 64 sectors, at 0, 64, 128 and so on, so the number found tells how far the
    // scan got.
    for (uint64_t s = 0; s < 16384; s += 64) one.recorder->report.insert(s);
    DriveScan scan;
    FileRecord& root = scan.Get(RootRecordId);
    root = RootOf(h, PhysicalDriveKey(d.driveNumber)[0], RecordKind::PhysicalDrive);
    ScriptedProgress progress(2);   // cancels at the second progress check (step 200)
    // A cancelled scan still returns true, and the folder and its files are made from the results
    // so far.
    ASSERT_TRUE(DeepScan(TestScanContext(&progress, one.catalogue), scan, root, 0, 16384));
    EXPECT_EQ(progress.checks, 2u);
    // Step 200 read sectors up to 200 × 16 and fed those of the step before.
    const auto& fed = one.recorder->fed;
    ASSERT_EQ(fed.size(), 199u * 16);
    // Positions are whole percentages, rounded down: 1600 of 16384 sectors gives 9 and 3200 gives
    // 19.
    EXPECT_EQ(progress.positions, (std::vector<int32_t>{100 * 16 * 100 / 16384, 200 * 16 * 100 / 16384}));
    ASSERT_EQ(root.children.size(), 1u);
    const FileRecord& folder = scan.Get(root.children[0]);
    // Rounds up, as sector 0 counts too: 3184 sectors were fed, which is 49.75 steps of 64, so 50
    // files.
    EXPECT_EQ(folder.children.size(), (199u * 16 + 63) / 64);
    // The last sector fed is 3183, and the last multiple of 64 not above it is 49 * 64 = 3136.
    EXPECT_EQ(scan.Get(folder.children.back()).firstUnit, (199u * 16 - 1) / 64 * 64);
}

}  // namespace
