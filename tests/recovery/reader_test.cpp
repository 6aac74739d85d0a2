// The data reader against the fixture images: every file of every NTFS image comes back with
// the manifest's hash (sparse ranges as zeros where the policy fills them), every deleted FAT
// file that the scan rates good with the hash the image was made with.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/common/scan_context.h"
#include "disk/fat.h"
#include "disk/ntfs.h"
#include "disk/raw.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "tests/ntfs/ntfs_test_util.h"

using namespace recovery;

namespace {

std::string Fixture(const std::string& rel) { return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/" + rel; }

// Registers an image and opens it through the drive letter the registration gave out. The image
// comes from the build's fixture folder, the manifest from the source's. The constructor uses
// EXPECT because ASSERT returns from the function, which a constructor does not allow, so after a
// failed registration the test goes on with kInvalidDeviceHandle.
struct NtfsImage {
    explicit NtfsImage(const std::string& name) {
        auto d = plat::RegisterImage(plat::Utf8ToUtf16(Fixture("ntfs/" + name + ".img")));
        EXPECT_TRUE(d.has_value()) << name;
        if (d) device = OpenMFT((std::u16string(1, d->letter) + u":").c_str());
        EXPECT_NE(device, kInvalidDeviceHandle) << name;
        manifest = ntfstest::ReadManifest(std::string(SOLVANE_FIXTURE_DIR) + "/ntfs/" + name + ".manifest");
    }
    // Fills the record from the manifest instead of a scan, so these tests exercise the reader
    // alone. The MFT record number in id is what leads the reader to the data.
    FileRecord Record(const ntfstest::ManifestFile& f) const {
        FileRecord r;
        r.kind = RecordKind::Ntfs;
        r.device = device;
        r.id = f.record;
        r.size = f.size;
        r.isDeleted = f.deleted;
        return r;
    }
    DeviceHandle device = kInvalidDeviceHandle;
    ntfstest::Manifest manifest;
};

// Joins the pieces in the order they arrive and hashes them at the end. After a failed read the
// hash covers only what came before the failure, so callers check f as well.
std::string Hash(RecordDataReader& reader, ReadFailure& f) {
    std::vector<uint8_t> all;
    f = reader.ReadAll([&](const uint8_t* d, size_t n) {
        all.insert(all.end(), d, d + n);
        return true;
    });
    return ntfstest::Sha256(all.data(), all.size());
}

class NtfsReader : public ::testing::TestWithParam<const char*> {};

TEST_P(NtfsReader, EveryFileOfTheManifestComesBackExactly) {
    NtfsImage img(GetParam());
    const ReaderPolicy& zeroFill = kUndeletePolicy;
    for (const auto& mf : img.manifest.files) {
        // Under this policy Open answers ReadStatus::Empty for size 0, which would fail the ASSERT
        // below.
        if (mf.size == 0) continue;
        SCOPED_TRACE(mf.path);
        FileRecord rec = img.Record(mf);
        RecordDataReader reader(rec, zeroFill);
        ASSERT_TRUE(reader.Open());
        // Sparse files have no layout of their own: they fall into the last branch and are
        // expected as RunList.
        const DataLayout expected = mf.kind == "resident" ? DataLayout::Resident
                                  : mf.kind == "compressed" ? DataLayout::Compressed
                                                            : DataLayout::RunList;
        EXPECT_EQ(reader.layout(), expected);
        EXPECT_EQ(reader.dataSize(), mf.size);
        ReadFailure f;
        EXPECT_EQ(Hash(reader, f), mf.sha256);
        // A ReadFailure converts to true when nothing failed, so this line asks for success.
        EXPECT_TRUE(f);
    }
}

// Takes the same records through the preview and the search, which treat compressed and sparse
// data differently from the undelete.
TEST_P(NtfsReader, PoliciesDifferOnlyWhereTheyShould) {
    NtfsImage img(GetParam());
    for (const auto& mf : img.manifest.files) {
        if (mf.size == 0) continue;
        SCOPED_TRACE(mf.path);
        FileRecord rec = img.Record(mf);
        // The preview refuses compressed data and fills sparse runs with zeros.
        RecordDataReader preview(rec, kPreviewPolicy);
        ReadFailure f = preview.Open();
        if (mf.kind == "compressed") {
            EXPECT_EQ(f.status, ReadStatus::Compressed);
            // A refused file has nothing to hash, and the search below is not tried on compressed
            // files.
            continue;
        }
        ASSERT_TRUE(f);
        std::vector<uint8_t> whole;
        ASSERT_TRUE(preview.ReadWholeData(whole));
        EXPECT_EQ(ntfstest::Sha256(whole.data(), whole.size()), mf.sha256);
        // The search leaves sparse runs out.
        RecordDataReader search(rec, kSearchPolicy);
        ASSERT_TRUE(search.Open());
        // Counts the bytes delivered, since the search's output cannot match the manifest's hash
        // once sparse runs are left out. Files of other kinds must still arrive in full length.
        uint64_t bytes = 0;
        ASSERT_TRUE(search.ReadAll([&](const uint8_t*, size_t n) { bytes += n; return true; }));
        if (mf.kind == "sparse") EXPECT_LT(bytes, mf.size);
        else EXPECT_EQ(bytes, mf.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsReader,
                         ::testing::Values("ntfs-512", "ntfs-1k", "ntfs-4k", "ntfs-mftlist"));

// Runs once under the plain suite name; the parameterized tests above run as Images/NtfsReader,
// once for each image.
TEST(NtfsReader, MissingRecordAndSizeZeroAreRefusedBeforeAnyRead) {
    NtfsImage img("ntfs-4k");
    FileRecord rec;
    rec.kind = RecordKind::Ntfs;
    rec.device = img.device;
    rec.id = 1u << 30;   // far past the MFT
    rec.size = 10;
    EXPECT_EQ(RecordDataReader(rec, kUndeletePolicy).Open().status, ReadStatus::MftUnreadable);
    // The id still points past the MFT, so the answer Empty shows that the undelete policy checks
    // the size before it looks for the record.
    rec.size = 0;
    EXPECT_EQ(RecordDataReader(rec, kUndeletePolicy).Open().status, ReadStatus::Empty);
    // The rating takes size 0 and still looks at the record.
    EXPECT_EQ(RecordDataReader(rec, kRatingPolicy).Open().status, ReadStatus::MftUnreadable);
    // The search reads a Recycle Bin entry from its host file, not from the MFT record of its id.
    rec.kind = RecordKind::RecycleBin;
    rec.size = 10;
    RecordDataReader search(rec, kSearchPolicy);
    EXPECT_TRUE(search.Open());
    EXPECT_EQ(search.layout(), DataLayout::HostFile);
}

// A deleted FAT entry as the scan names it ("?ELSHORT.TXT") against the name it had.
bool SameFatPath(const std::string& shown, const std::string& original) {
    // Compares folder by folder, because a deleted folder loses its first character just as a file
    // does. "SUB/?ELSHORT.TXT" matches "SUB/DELSHORT.TXT": the first parts are equal, and the
    // second ones agree from their second character on.
    auto a = ntfstest::Split(shown, '/'), b = ntfstest::Split(original, '/');
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // The empty checks must come first, since substr(1) throws on an empty string. The "?"
        // stands for whatever character was there, so "?A.TXT" matches both "AA.TXT" and "BA.TXT".
        if (a[i].empty() || a[i][0] != '?' || b[i].empty() || a[i].substr(1) != b[i].substr(1)) return false;
    }
    return true;
}

// Walks the tree depth first and files each record under its full path. Two records with the same
// path share one key, and the later one replaces the earlier. The map holds bare pointers, so the
// scan has to outlive it.
void Collect(DriveScan& scan, RecordId id, const std::string& path, std::map<std::string, FileRecord*>& out) {
    FileRecord* f = scan.Find(id);
    if (!f) return;
    for (RecordId c : f->children) {
        FileRecord* r = scan.Find(c);
        // A root listed among its own children would send the recursion round without end.
        if (!r || c == RootRecordId) continue;
        const std::string p = path + "/" + plat::Utf16ToUtf8(r->name);
        out[p] = r;
        if (r->isFolder) Collect(scan, c, p, out);
    }
}

class FatReader : public ::testing::TestWithParam<const char*> {};

TEST_P(FatReader, EveryDeletedFileRatedGoodComesBackExactly) {
    const std::string name = GetParam();
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(Fixture("fat/" + name + ".img")));
    ASSERT_TRUE(d.has_value());
    CFileList list;
    const DriveKey key = LogicalDriveKey(d->letter);
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(), false, 0, 0));
    std::map<std::string, FileRecord*> records;
    Collect(*list.FindDriveScan(key), RootRecordId, "", records);

    std::ifstream in(std::string(SOLVANE_FIXTURE_DIR) + "/fat/" + name + ".files");
    int restored = 0;
    for (std::string line; std::getline(in, line);) {
        auto cols = ntfstest::Split(line, '\t');
        // The columns used are the path (0), the SHA-256 (2) and the state (3); the length check
        // keeps the later indexing in range.
        if (line.empty() || line[0] == '#' || cols.size() < 4 || cols[3] != "deleted") continue;
        // The lost first character rules out a direct lookup in the map, so each deleted line is
        // compared with every record.
        for (auto& [path, rec] : records) {
            if (!rec->isDeletedFile() || !SameFatPath(path, cols[0])) continue;
            // Records with a lower rating are passed over, as their content need not match the
            // hash.
            if (rec->chance != RecoveryChance::Good && rec->chance != RecoveryChance::Excellent) continue;
            SCOPED_TRACE(path);
            RecordDataReader reader(*rec, kUndeletePolicy);
            ASSERT_TRUE(reader.Open());
            // Deleting a FAT file frees its cluster chain, so the reader can only take the
            // clusters in a row from the first one.
            EXPECT_EQ(reader.layout(), DataLayout::Contiguous);
            ReadFailure f;
            EXPECT_EQ(Hash(reader, f), cols[2]);
            EXPECT_TRUE(f);
            ++restored;
        }
    }
    // Without this the test would also pass when no record matched a line or none was rated good.
    EXPECT_GT(restored, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, FatReader, ::testing::Values("fat12", "fat16", "fat32"));

TEST(FatReader, UnitLimitAndLastUnit) {
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(Fixture("fat/fat16.img")));
    ASSERT_TRUE(d.has_value());
    FileRecord rec;
    rec.kind = RecordKind::Fat;
    rec.device = FAT_OpenDevice(std::u16string(1, d->letter) + u":");
    ASSERT_NE(rec.device, kInvalidDeviceHandle);
    uint32_t cluster = 0;
    ASSERT_EQ(FAT_GetClusterSize(rec.device, &cluster), DS_OK);
    rec.firstUnit = 3;
    // As many clusters as the volume holds, and no more.
    const uint64_t volume = FatVolumes().Get(rec.device)->geometry.clusterCount;
    struct Case { uint64_t size; ReadStatus status; uint64_t units; };
    // Units are clusters, rounded up: three clusters and one byte need 4. The limit concerns the
    // count and not the position, as a file of the whole volume's clusters is accepted although it
    // starts at cluster 3. The size shifted by 32 asks for 2^32 clusters, which a 32-bit count
    // would wrap to 0.
    const Case cases[] = {
        {uint64_t{cluster} * 3, ReadStatus::Ok, 3},
        {uint64_t{cluster} * 3 + 1, ReadStatus::Ok, 4},
        {uint64_t{cluster} * volume, ReadStatus::Ok, volume},
        {uint64_t{cluster} * volume + 1, ReadStatus::TooManyUnits, 0},
        {uint64_t{cluster} << 32, ReadStatus::TooManyUnits, 0},
        {0, ReadStatus::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        rec.size = c.size;
        RecordDataReader reader(rec, kUndeletePolicy);
        EXPECT_EQ(reader.Open().status, c.status);
        // A refused Open leaves the count at 0, so no units of a rejected size remain visible.
        EXPECT_EQ(reader.unitCount(), c.units);
    }
    // A size without a first cluster holds no data (a read of cluster 0 would only fail).
    for (uint64_t first : {0, 1}) {
        // FAT numbers its data clusters from 2, so neither 0 nor 1 can be the start of a file.
        rec.firstUnit = first;
        rec.size = 100;
        EXPECT_EQ(RecordDataReader(rec, kUndeletePolicy).Open().status, ReadStatus::NoData) << first;
    }
    // The loop above left firstUnit at 1, which would give NoData here.
    rec.firstUnit = 3;
    // k clusters and one byte: one piece, its last unit cut to exactly that byte.
    rec.size = uint64_t{cluster} * 3 + 1;
    RecordDataReader reader(rec, kUndeletePolicy);
    std::vector<size_t> pieces;
    // No Open comes before this call: ReadAll works on a reader that has not been opened yet.
    ASSERT_TRUE(reader.ReadAll([&](const uint8_t*, size_t n) { pieces.push_back(n); return true; }));
    EXPECT_EQ(pieces, (std::vector<size_t>{3 * cluster + 1}));

    // A file that runs past the last cluster of the volume: the piece that holds the end
    // cannot be read whole, the clusters before the first bad one still arrive, and the
    // failure names that cluster.
    plat::FreeSpace space;
    ASSERT_TRUE(plat::GetDiskFreeSpace(std::u16string{d->letter, u':', u'\\'}, space));
    const uint64_t end = uint64_t{space.totalClusters} + 2;   // one past the last data cluster
    FileRecord past = rec;
    // With 100 clusters in the volume the data clusters are 2 to 101 and end is 102. The file then
    // covers 97 to 105, of which the five from 97 to 101 can be read and 102 is the first that
    // cannot.
    past.firstUnit = end - 5;
    past.size = uint64_t{cluster} * 9;
    RecordDataReader tail(past, kUndeletePolicy);
    uint64_t got = 0;
    const ReadFailure f = tail.ReadAll([&](const uint8_t*, size_t n) { got += n; return true; });
    EXPECT_EQ(f.status, ReadStatus::UnitUnreadable);
    // The failure gives the cluster by its number on the volume, not by its position in the file.
    EXPECT_EQ(f.unit, end);
    EXPECT_EQ(f.extentStart, past.firstUnit);
    EXPECT_EQ(got, uint64_t{cluster} * 5);
    FAT_CloseDevice(rec.device);
}

TEST(PhysicalReader, SectorsFromTheFirstUnitAsTheImageHoldsThem) {
    const std::string image = Fixture("raw/two-part-disk.img");
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(image));
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(d->wholeDisk);
    FileRecord rec;
    rec.kind = RecordKind::PhysicalDrive;
    rec.device = RAW_OpenDevice(d->driveNumber);
    ASSERT_NE(rec.device, kInvalidDeviceHandle);
    rec.firstUnit = 2048;
    // 1636 bytes take four sectors, the last cut to 100 bytes, starting at byte 2048 * 512 =
    // 1048576 of the image.
    rec.size = 3 * 512 + 100;
    std::vector<uint8_t> got;
    RecordDataReader reader(rec, kPreviewPolicy);
    ASSERT_TRUE(reader.ReadWholeData(got));
    const std::string all = testfs::ReadAll(image);
    // On a shorter image substr would return fewer bytes or throw, so the length is settled first.
    ASSERT_GE(all.size(), 2048u * 512 + rec.size);
    EXPECT_EQ(std::string(got.begin(), got.end()), all.substr(2048 * 512, rec.size));
    // The viewer holds physical records to its limit, the undelete does not.
    rec.size = 512 * (kMaxPhysicalUnits + 1);
    EXPECT_EQ(RecordDataReader(rec, kViewerPolicy).Open().status, ReadStatus::TooManyUnits);
    EXPECT_TRUE(RecordDataReader(rec, kUndeletePolicy).Open());
    RAW_CloseDevice(rec.device);
}

TEST(HostFileReader, TheWholeFileInTheConsumersBlocks) {
    const std::string path = testfs::TempPath("host.bin");
    std::string data(5000, '\0');
    // The factor 7 is odd, so all 256 byte values come up, zeros and line breaks included. A read
    // that translated line ends or stopped at a zero would change the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    ASSERT_TRUE(testfs::WriteAll(path, data));
    FileRecord rec;
    rec.kind = RecordKind::RecycleBin;
    rec.size = data.size();
    rec.recyclePath = plat::Utf8ToUtf16(path);
    {   // the reader holds the file open while it lives
        RecordDataReader reader(rec, kPreviewPolicy);
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(reader.layout(), DataLayout::HostFile);
        std::vector<size_t> pieces;
        std::string got;
        ASSERT_TRUE(reader.ReadAll([&](const uint8_t* p, size_t n) {
            pieces.push_back(n);
            got.append(reinterpret_cast<const char*>(p), n);
            return true;
        }));
        EXPECT_EQ(got, data);
        // 5000 bytes are four blocks of 1024 and a rest of 904; the last piece is not padded.
        EXPECT_EQ(pieces, (std::vector<size_t>{1024, 1024, 1024, 1024, 904}));
    }
    std::vector<uint8_t> whole;
    // The second argument caps the read: a file longer than 100 bytes is cut there and still
    // counts as success.
    EXPECT_TRUE(ReadHostFile(rec.recyclePath, 100, whole));
    EXPECT_EQ(whole.size(), 100u);
    // The reader's block has ended by now, which matters on Windows, where a file held open
    // usually cannot be deleted.
    testfs::Remove(path);
    RecordDataReader gone(rec, kUndeletePolicy);
    // Open succeeds although the file is gone, so a missing host file shows up only in the status
    // of ReadAll.
    ASSERT_TRUE(gone.Open());
    EXPECT_EQ(gone.ReadAll([](const uint8_t*, size_t) { return true; }).status, ReadStatus::HostUnreadable);
}

}  // namespace
