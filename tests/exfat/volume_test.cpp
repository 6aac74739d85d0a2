// The exFAT fixture (mkfs.exfat and exfat-fuse) scanned, read and restored as a user would: the
// basic scan against the manifest, the data reader and solvane-cli undelete byte for byte, the
// physical scan, partition typing, a damaged main boot region, the valid data length.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/common/scan_context.h"
#include "cli/command.h"
#include "disk/exfat.h"
#include "exfat_test_util.h"
#include "layout/bytes.h"
#include "layout/exfat.h"
#include "reader/data_reader.h"
#include "scan/dispatch.h"
#include "scan/file_list.h"
#include "scan/record_view.h"
#include "tests/common/cli_run.h"
#include "tests/ntfs/ntfs_test_util.h"

namespace ex = layout::exfat;
using namespace exfattest;

namespace {

std::string Sha(const std::vector<uint8_t>& b) { return ntfstest::Sha256(b.data(), b.size()); }

// A basic (or physical) scan of a volume image, kept under its key.
struct Scanned {
    CFileList list;
    std::u16string key;
    DriveScan* scan = nullptr;
    explicit Scanned(const std::string& image, bool physical = false) : key(VolumeKey(image)) {
        if (key.empty()) return;
        if (list.BuildFileList(key, TestScanContext(), physical, 0, 0)) scan = list.FindDriveScan(key);
    }
};

TEST(ExfatScan, DeletedFilesAndFoldersOfTheManifestWithRatings) {
    Scanned s(CardImage());
    ASSERT_NE(s.scan, nullptr);
    EXPECT_EQ(s.scan->Get(RootRecordId).kind, RecordKind::Exfat);
    auto found = ByPath(*s.scan);
    size_t deletedFiles = 0, good = 0, orphans = 0, oddSeconds = 0;
    for (const ManifestEntry& m : ReadManifest()) {
        SCOPED_TRACE(m.path);
        auto it = found.find(m.path);
        // Entries in a cluster that their folder gave up (exfat-fuse shrinks a folder as its
        // entries are deleted) are found among the free clusters, under ORPHAN.
        if (it == found.end() && m.state == "deleted" && m.kind == "file") {
            it = found.find("ORPHAN/" + m.path.substr(m.path.rfind('/') + 1));
            if (it != found.end()) ++orphans;
        }
        if (m.state == "present" && m.kind == "file") {
            EXPECT_EQ(it, found.end());   // existing files are not listed
            continue;
        }
        if (m.state == "deleted-early") continue;   // its entry may be taken by a later file
        ASSERT_NE(it, found.end());
        const FileRecord& r = *it->second;
        EXPECT_EQ(r.kind, RecordKind::Exfat);
        EXPECT_EQ(r.isFolder, m.kind == "folder");
        EXPECT_EQ(r.isDeleted, m.state == "deleted");
        EXPECT_NE(r.dosDate, 0);
        // The 10 ms field's odd second is kept beside the DOS time, which cannot hold it.
        plat::SystemTime shown;
        ASSERT_TRUE(RecordModifiedTime(r, shown));
        EXPECT_EQ(shown.second % 2, r.oddSecond);
        oddSeconds += r.oddSecond;
        if (r.isFolder) continue;
        ++deletedFiles;
        EXPECT_EQ(r.size, m.size);
        // Consecutive clusters (NoFatChain) still free: good. A chained file's layout is a guess.
        const RecoveryChance want = m.size == 0 ? RecoveryChance::Unrecoverable
                                    : m.layout == "fragmented" ? RecoveryChance::Poor
                                                               : RecoveryChance::Good;
        EXPECT_EQ(r.chance, want);
        if (r.chance != RecoveryChance::Good) continue;
        ++good;
        EXPECT_EQ(Sha(ReadRecord(r)), m.sha256);
    }
    EXPECT_GE(deletedFiles, 70u);
    EXPECT_GE(good, 65u);
    EXPECT_GE(orphans, 10u);
    EXPECT_GT(oddSeconds, 0u);
    EXPECT_STREQ(RecordKindKey(RecordKind::Exfat), "exfat");
}

TEST(ExfatScan, PhysicalScanCarvesFromFreeClustersOnly) {
    Scanned basic(CardImage());
    ASSERT_NE(basic.scan, nullptr);
    const FileRecord* jpeg = ByPath(*basic.scan)["DCIM/100CANON/IMG_0030.JPG"];
    ASSERT_NE(jpeg, nullptr);
    std::string want;
    for (const ManifestEntry& m : ReadManifest())
        if (m.path == "DCIM/100CANON/IMG_0030.JPG") want = m.sha256;

    Scanned carved(CardImage(), true);
    ASSERT_NE(carved.scan, nullptr);
    const FileRecord* found = nullptr;
    for (const FileRecord& r : *carved.scan) {
        if (r.isFolder) continue;
        EXPECT_EQ(r.kind, RecordKind::Exfat);
        bool isFree = false;   // every carved file starts in a free cluster
        EXPECT_EQ(EXFAT_IsClusterFree(r.device, r.firstUnit, &isFree), DS_OK);
        EXPECT_TRUE(isFree) << r.firstUnit;
        if (r.firstUnit == jpeg->firstUnit) found = &r;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, u"file" + plat::Utf8ToUtf16(std::to_string(jpeg->firstUnit)) + u".jpg");
    EXPECT_EQ(Sha(ReadRecord(*found)), want);
}

TEST(ExfatScan, PartitionTypeSevenAndGptNameTellExfatFromNtfs) {
    EXPECT_EQ(FamilyOfFileSystem(u"exFAT"), kFamilyExfat);
    EXPECT_EQ(FamilyOfFileSystem(u"NTFS"), kFamilyNtfs);
    // A whole disk: an MBR whose one partition, of type 0x07, holds the fixture volume.
    const std::vector<uint8_t> volume = ReadBytes(CardImage());
    ASSERT_FALSE(volume.empty());
    std::vector<uint8_t> disk(1 << 20, 0);
    uint8_t* e = &disk[446];
    e[4] = 0x07;
    const uint32_t start = 2048, sectors = uint32_t(volume.size() / 512);
    std::memcpy(e + 8, &start, 4);
    std::memcpy(e + 12, &sectors, 4);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    disk.insert(disk.end(), volume.begin(), volume.end());
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(WriteCopy("mbr-disk.img", disk)));
    ASSERT_TRUE(d && d->wholeDisk);
    ASSERT_EQ(d->partitions.size(), 1u);
    const std::u16string key{d->partitions[0].letter, u':'};
    EXPECT_EQ(CFileList::GetDrivePartitionType(key[0]), kFamilyExfat);
    CFileList list;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(), false, 0, 0));
    auto found = ByPath(*list.FindDriveScan(key));
    ASSERT_TRUE(found.count("文档/旧资料/说明.txt"));
    EXPECT_EQ(found["文档/旧资料/说明.txt"]->chance, RecoveryChance::Good);
}

// The name hash of every set of the root, live and deleted, is that of its name through the
// volume's up-case table, and every set checksum holds.
TEST(ExfatVolume, NameHashesFollowTheUpcaseTable) {
    const std::u16string key = VolumeKey(CardImage());
    ASSERT_FALSE(key.empty());
    const DeviceHandle h = EXFAT_OpenDevice(key);
    ASSERT_NE(h, kInvalidDeviceHandle);
    const std::vector<char16_t>* upcase = nullptr;
    ASSERT_EQ(EXFAT_GetUpcaseTable(h, &upcase), DS_OK);
    ASSERT_EQ(upcase->size(), 65536u);
    EXPECT_EQ((*upcase)[u'a'], u'A');
    EXPECT_EQ((*upcase)[0xFF41], 0xFF21);   // full-width a
    std::u16string label;
    EXPECT_EQ(EXFAT_GetLabel(h, &label), DS_OK);
    EXPECT_EQ(label, u"SOLVANE");
    ex::Geometry g;
    ASSERT_EQ(EXFAT_GetGeometry(h, &g), DS_OK);
    ExfatDirectory root;
    root.firstCluster = g.rootCluster;
    root.root = true;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EXFAT_ReadDirectory(h, root, bytes), DS_OK);
    size_t sets = 0;
    for (const ex::EntrySet& s : ex::ParseDirectory(bytes.data(), bytes.size(), true)) {
        if (!s.nameComplete()) continue;
        ++sets;
        EXPECT_EQ(ex::NameHash(s.name, *upcase), s.nameHash) << plat::Utf16ToUtf8(s.name);
        EXPECT_TRUE(s.checksumOk) << plat::Utf16ToUtf8(s.name);
    }
    EXPECT_GE(sets, 6u);
    EXPECT_EQ(EXFAT_CloseDevice(h), DS_OK);
}

// The first sector of the copy wiped out, then the backup region too: info, scan and undelete
// of solvane-cli.
TEST(ExfatCli, DamagedMainBootRegionReadsThroughTheBackup) {
    std::vector<uint8_t> img = ReadBytes(CardImage());
    ASSERT_FALSE(img.empty());
    std::memset(img.data(), 0, 512);
    const std::string wiped = WriteCopy("wiped.img", img);
    testcli::Run info = testcli::Command("info", cli::SetupInfo, {wiped, "--json"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\"filesystem\":\"exFAT\""), std::string::npos) << info.out;

    testcli::Run scan = testcli::Command("scan", cli::SetupScan, {wiped, "--json"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("\"kind\":\"exfat\""), std::string::npos);
    EXPECT_NE(scan.out.find("\"path\":\"文档/旧资料/图片.png\""), std::string::npos);

    const std::string dest = testfs::TempPath("exfat-restored");
    plat::CreateDirectory(plat::Utf8ToUtf16(dest));
    testcli::Run undelete = testcli::Command("undelete", cli::SetupUndelete, {wiped, "--to", dest, "--path", "文档/*"});
    EXPECT_EQ(undelete.status, 0) << undelete.out << undelete.err;
    for (const ManifestEntry& m : ReadManifest()) {
        if (m.state != "deleted" || m.kind != "file" || m.path.rfind("文档/", 0) != 0) continue;
        SCOPED_TRACE(m.path);
        const std::string path = dest + std::string(1, char(plat::PathSeparator())) +
                                 plat::Utf16ToUtf8(plat::Utf8ToUtf16(m.path));
        std::string native = path;
        for (char& c : native)
            if (c == '/') c = char(plat::PathSeparator());
        EXPECT_EQ(Sha(ReadBytes(native)), m.sha256);
    }
    std::error_code gone;
    std::filesystem::remove_all(std::filesystem::path(plat::Utf8ToUtf16(dest)), gone);

    testcli::Run search = testcli::Command("search", cli::SetupSearch, {wiped, "--name", "IMG_*", "--text", "JFIF"});
    EXPECT_EQ(search.status, 0) << search.err;
    EXPECT_NE(search.out.find("IMG_0030.JPG"), std::string::npos) << search.out;
    EXPECT_EQ(search.out.find("IMG_0005.JPG"), std::string::npos);

    // Both boot regions gone: no file system is left to read, and the image is searched as a
    // whole disk without partitions.
    std::memset(img.data() + 12 * 512, 0, 512);
    testcli::Run none = testcli::Command("info", cli::SetupInfo, {WriteCopy("both.img", img)});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.out.find("0 partition(s)"), std::string::npos) << none.out;
}

// Bytes past the valid data length were never written: they read as zeros.
TEST(ExfatReader, PastTheValidDataLengthTheFileIsZeros) {
    std::vector<uint8_t> img = ReadBytes(CardImage());
    ex::Geometry g;
    ASSERT_TRUE(ex::ParseBootSector(img.data(), img.size(), 0, g));
    const size_t rootAt = size_t(g.ClusterSector(g.rootCluster) * g.bytesPerSector);
    const std::string name = "A file with a rather long name";
    size_t streamAt = 0;
    for (const ex::EntrySet& s : ex::ParseDirectory(&img[rootAt], g.bytesPerCluster, true))
        if (!s.inUse && plat::Utf16ToUtf8(s.name).rfind(name, 0) == 0) streamAt = rootAt + s.offset + 32;
    ASSERT_NE(streamAt, 0u);
    const uint64_t vdl = 100;
    std::memcpy(&img[streamAt + ex::kStreamValidDataLength], &vdl, 8);
    Scanned s(WriteCopy("vdl.img", img));
    ASSERT_NE(s.scan, nullptr);
    const FileRecord* r = nullptr;
    for (auto& [path, rec] : ByPath(*s.scan))
        if (path.rfind(name, 0) == 0) r = rec;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->validSize, vdl);
    const std::vector<uint8_t> bytes = ReadRecord(*r);
    ASSERT_EQ(bytes.size(), r->size);
    const std::string text(bytes.begin(), bytes.begin() + vdl);
    EXPECT_EQ(text.substr(0, 7), "000001 ");   // the fixture's text lines
    for (size_t i = vdl; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

}  // namespace
