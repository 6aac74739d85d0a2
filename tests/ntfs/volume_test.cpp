// NTFS volumes made by mkntfs and ntfs-3g: the MFT, every record, file data through the run
// lists and compression units, and the volume bitmap, against the images' manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"
#include "ntfs_test_util.h"
#include "platform/platform.h"
#include "platform/text.h"

using ntfstest::ReadAll;
using ntfstest::TempPath;

namespace {

// One fixture volume and the geometry it must show; each Volumes test runs once for each entry of
// kImages.
struct Image {
    const char* name;
    uint32_t clusterSize;
    // 0 when a record is larger than a cluster. With 1024-byte records, 4096-byte clusters give 4
    // and 1024-byte ones give 1, but 512-byte ones give 0, so code that multiplies by this must
    // treat 0 as a separate case.
    uint32_t recordsPerCluster;
};
const Image kImages[] = {
    {"ntfs-4k", 4096, 4},
    {"ntfs-1k", 1024, 1},
    {"ntfs-512", 512, 0},
    {"ntfs-mftlist", 512, 0},
};

std::string FixturePath(const std::string& name) {
    return std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/ntfs/" + name + ".img";
}
std::string CommittedPath(const std::string& file) {
    return std::string(SOLVANE_FIXTURE_DIR) + "/ntfs/" + file;
}

// The device string ("x:") of a registered image.
std::u16string DeviceOf(const std::string& path) {
    // A failed registration gives an empty string and no test failure here. It shows up when the
    // test asserts on the handle that OpenMFT returned.
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(path));
    if (!drive) return u"";
    return std::u16string(1, drive->letter) + u":";
}

// Opens an image for the length of a test.
struct OpenVolume {
    // The constructor can't use ASSERT, so each test checks h itself before going on. The
    // destructor closes the volume even when an ASSERT leaves the test early.
    DeviceHandle h = kInvalidDeviceHandle;
    explicit OpenVolume(const std::string& name) { h = OpenMFT(DeviceOf(FixturePath(name)).c_str()); }
    ~OpenVolume() {
        if (h != kInvalidDeviceHandle) CloseMFT(h);
    }
};

// Writes runs in the manifests' notation so that they compare as strings: {lcn 100, length 10} and
// {lcn -1, length 4} become "100+10,sparse+4", and no runs at all become "-".
std::string RunsText(const ClusterRun* runs, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (!s.empty()) s += ",";
        s += (runs[i].lcn == -1 ? std::string("sparse") : std::to_string(runs[i].lcn)) + "+" +
             std::to_string(runs[i].length);
    }
    return s.empty() ? "-" : s;
}

std::string RunsText(const std::vector<ClusterRun>& runs) { return RunsText(runs.data(), runs.size()); }

// istat lists runs only up to the end of the data: cut ours to the clusters the text names.
std::vector<ClusterRun> Clip(std::vector<ClusterRun> runs, const std::string& text) {
    // Adds up the lengths after each '+'. For "100+10,200+6" that is 16 clusters, so runs of 10
    // and 22 clusters come back as 10 and 6. A text of "-" has no '+' and leaves 0, which clips
    // everything away and prints as "-" again.
    int64_t clusters = 0;
    for (auto& r : ntfstest::Split(text, ','))
        if (r.find('+') != std::string::npos) clusters += std::stoll(r.substr(r.find('+') + 1));
    std::vector<ClusterRun> out;
    for (ClusterRun r : runs) {
        if (clusters <= 0) break;
        r.length = std::min(r.length, clusters);
        clusters -= r.length;
        out.push_back(r);
    }
    return out;
}

// Uses EXPECT because a function that returns a value can't use ASSERT. On a decoding error the
// test goes on with whatever runs were appended.
std::vector<ClusterRun> Runs(const uint8_t* attr) {
    std::vector<ClusterRun> runs;
    EXPECT_EQ(AppendRuns(attr, runs), DS_OK);
    return runs;
}

// The bytes of an unnamed data attribute, through ReadClusters and DecompressUnit.
std::vector<uint8_t> ReadStream(DeviceHandle h, const uint8_t* attr, uint32_t cs) {
    std::vector<uint8_t> out;
    // A resident value lies inside the record, so it is copied from there and no cluster is read.
    if (!attr[kAttrNonResident]) {
        const uint8_t* v;
        uint32_t len;
        EXPECT_TRUE(GetResidentValue(attr, &v, &len));
        return std::vector<uint8_t>(v, v + len);
    }
    std::vector<int64_t> lcns;   // per virtual cluster, -1 sparse
    // A run at 500 of length 3 becomes 500, 501, 502. A sparse run repeats -1 instead of counting
    // up, since -1 + 1 would pass for the real cluster 0.
    for (const ClusterRun& r : Runs(attr))
        for (int64_t i = 0; i < r.length; ++i) lcns.push_back(r.lcn < 0 ? -1 : r.lcn + i);
    const uint64_t size = NtfsLe64(attr + kAttrRealSize);
    // ntfs-3g gives sparse files a compression unit too: the flags tell compressed data.
    const bool compressed = (NtfsLe16(attr + kAttrFlags) & 0x00FF) != 0;
    std::vector<uint8_t> cluster(cs);
    if (!compressed) {
        for (int64_t lcn : lcns) {
            if (lcn < 0) {
                std::fill(cluster.begin(), cluster.end(), 0);
            } else {
                EXPECT_EQ(ReadClusters(h, uint64_t(lcn), 1, cluster.data()), DS_OK);
            }
            out.insert(out.end(), cluster.begin(), cluster.end());
        }
    } else {
        std::vector<uint8_t> unit(16 * cs);
        // Units start at multiples of 16 virtual clusters, holes included, which is why the list
        // keeps an entry for each sparse cluster. The last unit may have fewer than 16 entries.
        for (size_t u = 0; u < lcns.size(); u += 16) {
            std::vector<uint8_t> raw;
            size_t present = 0;
            for (size_t i = u; i < u + 16 && i < lcns.size(); ++i) {
                // The holes are skipped, so raw holds the stored clusters back to back. Their
                // number then decides the form of the unit: 5 stored and 11 sparse means
                // compressed data in 5 clusters.
                if (lcns[i] < 0) continue;
                EXPECT_EQ(ReadClusters(h, uint64_t(lcns[i]), 1, cluster.data()), DS_OK);
                raw.insert(raw.end(), cluster.begin(), cluster.end());
                ++present;
            }
            if (present == 16) {
                out.insert(out.end(), raw.begin(), raw.end());   // stored uncompressed
            } else if (present == 0) {
                out.insert(out.end(), 16 * cs, 0);               // a unit of zeros
            } else {
                // The output is a whole unit of 16 clusters however little input there is. The
                // buffer can be reused for the next unit because DecompressUnit zeroes what the
                // data doesn't reach, as ThreeChunksThenAZeroHeader checks.
                EXPECT_EQ(DecompressUnit(h, raw.data(), raw.size(), unit.data()), DS_OK);
                out.insert(out.end(), unit.begin(), unit.end());
            }
        }
    }
    EXPECT_GE(out.size(), size);
    // Cuts off the padding of the last cluster or unit: 10000 bytes in 4096-byte clusters arrive
    // as 12288. The minimum keeps a stream that came out short from being padded with zeros to the
    // right size, since the EXPECT above doesn't stop the function.
    out.resize(std::min<uint64_t>(out.size(), size));
    return out;
}

class Volumes : public ::testing::TestWithParam<Image> {};

TEST_P(Volumes, GeometryAndMftRunsMatchTheVolume) {
    const Image& img = GetParam();
    OpenVolume v(img.name);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    uint32_t recordSize = 0, clusterSize = 0;
    uint64_t mftSize = 0;
    EXPECT_EQ(GetMFTRecordSize(v.h, &recordSize), DS_OK);
    EXPECT_EQ(GetNTFSClusterSize(v.h, &clusterSize), DS_OK);
    EXPECT_EQ(GetMFTSize(v.h, &mftSize), DS_OK);
    EXPECT_EQ(recordSize, 1024u);
    EXPECT_EQ(clusterSize, img.clusterSize);
    EXPECT_EQ(mftSize % recordSize, 0u);
    // The table is indexed by the handle. The reference is used only while v keeps the volume
    // open.
    const NtfsVolumeEntry& e = NtfsVolumes()[v.h];
    EXPECT_EQ(e.recordsPerCluster, img.recordsPerCluster);
    auto manifest = ntfstest::ReadManifest(CommittedPath(std::string(img.name) + ".manifest"));
    // The volume's own runs may reach past the end of the MFT data, so they are clipped to the
    // length the manifest covers before the comparison.
    EXPECT_EQ(RunsText(Clip(e.mftRuns, manifest.mftRuns)), manifest.mftRuns);
    EXPECT_GT(e.mftRuns.size(), 1u) << "the fixtures are made to have a fragmented MFT";
    uint64_t described = 0;
    for (auto& r : e.mftRuns) described += uint64_t(r.length) * clusterSize;
    EXPECT_GE(described, mftSize);
    // The runs may hold more than the MFT's size, but by less than 16 records plus one cluster,
    // which is 20480 bytes for 4096-byte clusters. If the runs were too short, the unsigned
    // difference would wrap and this check would fail as well.
    EXPECT_LT(described - mftSize, uint64_t(16) * 1024 + clusterSize);
}

TEST_P(Volumes, EveryRecordReadsWithItsFixupsOnce) {
    const Image& img = GetParam();
    OpenVolume v(img.name);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    uint32_t rs = 0;
    uint64_t mftSize = 0;
    GetMFTRecordSize(v.h, &rs);
    GetMFTSize(v.h, &mftSize);
    const uint64_t records = mftSize / rs;
    auto manifest = ntfstest::ReadManifest(CommittedPath(std::string(img.name) + ".manifest"));
    std::vector<uint8_t> a(rs), b(rs);
    uint64_t ok = 0;
    for (uint64_t n = 0; n < records; ++n) {
        // Cleared each time so that a call that returns DS_OK without filling the buffer can't
        // pass with the previous record's bytes.
        std::fill(a.begin(), a.end(), 0);
        DiskStatus s = GetMFTRecord(v.h, n, a.data());
        ASSERT_TRUE(s == DS_OK || s == DS_FAILED) << n;
        if (s != DS_OK) {
            // Records 0 to 15 belong to NTFS itself and have to be readable. Later ones may fail,
            // but only with DS_FAILED, as every number in this loop lies inside the MFT.
            ASSERT_GE(n, 16u) << "system record " << n;
            continue;
        }
        ++ok;
        ASSERT_EQ(std::memcmp(a.data(), "FILE", 4), 0);
        // A 1024-byte record on disk normally has a count of 3: the sequence number and one saved
        // word for each of its two sectors. The returned record has 1, so no saved words are left
        // to be applied a second time.
        ASSERT_EQ(NtfsLe16(a.data() + kRecUsaCount), 1) << n;
        // Every sector end holds restored data, not the sequence number any more; a second
        // read of the same (cached) cluster gives identical bytes.
        ASSERT_EQ(GetMFTRecord(v.h, n, b.data()), DS_OK);
        ASSERT_EQ(a, b) << n;
    }
    EXPECT_GE(ok, 16u);
    for (auto& f : manifest.files) {
        ASSERT_EQ(GetMFTRecord(v.h, f.record, a.data()), DS_OK) << f.path;
        const uint8_t* fn = nullptr;
        ASSERT_EQ(GetFileName(a.data(), &fn, rs), DS_OK) << f.path;
        std::u16string name;
        // The length counts UTF-16 units, not bytes, so character i is the little-endian pair at
        // kFnName + 2 * i.
        for (int i = 0; i < fn[kFnNameLength]; ++i) name += char16_t(NtfsLe16(fn + kFnName + 2 * i));
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
        // leaf.
        const std::string leaf = f.path.substr(f.path.rfind('/') + 1);
        EXPECT_EQ(plat::Utf16ToUtf8(name), leaf);
        EXPECT_EQ((NtfsLe16(a.data() + kRecFlags) & kRecFlagInUse) == 0, f.deleted) << f.path;
    }
    // Past the last run of the MFT.
    const NtfsVolumeEntry& e = NtfsVolumes()[v.h];
    uint64_t clusters = 0;
    for (auto& r : e.mftRuns) clusters += uint64_t(r.length);
    // Records count from 0, so the number that fits in the runs is also the first one past them.
    // With 512-byte clusters a record takes 1024 / 512 = 2, so 300 clusters hold records 0 to 149
    // and this gives 150.
    const uint64_t beyond = img.recordsPerCluster ? clusters * img.recordsPerCluster
                                                  : clusters / (rs / img.clusterSize);
    EXPECT_EQ(GetMFTRecord(v.h, beyond, a.data()), DS_END);
    EXPECT_EQ(GetMFTRecord(v.h, beyond + 12345, a.data()), DS_END);
    // The largest number must be seen as past the end too, although its byte offset doesn't fit in
    // 64 bits.
    EXPECT_EQ(GetMFTRecord(v.h, UINT64_MAX, a.data()), DS_END);
}

TEST_P(Volumes, FileRunsAndBytesMatchTheManifest) {
    const Image& img = GetParam();
    OpenVolume v(img.name);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    auto manifest = ntfstest::ReadManifest(CommittedPath(std::string(img.name) + ".manifest"));
    ASSERT_FALSE(manifest.files.empty());
    std::vector<uint8_t> rec(1024);
    for (auto& f : manifest.files) {
        SCOPED_TRACE(f.path);
        ASSERT_EQ(GetMFTRecord(v.h, f.record, rec.data()), DS_OK);
        const uint8_t* data = nullptr;
        // data points into rec, so it holds only until the next record is read into that buffer.
        ASSERT_EQ(FindAttribute(rec.data(), _AH_TYPE_DA, &data, 1024), DS_OK);
        EXPECT_EQ(data[kAttrNonResident] == 0, f.kind == "resident");
        if (data[kAttrNonResident]) {
            auto runs = Runs(data);
            EXPECT_EQ(RunsText(Clip(runs, f.runs)), f.runs);
            EXPECT_EQ((NtfsLe16(data + kAttrFlags) & 0x00FF) != 0, f.kind == "compressed");
        }
        auto bytes = ReadStream(v.h, data, img.clusterSize);
        EXPECT_EQ(bytes.size(), f.size);
        EXPECT_EQ(ntfstest::Sha256(bytes.data(), bytes.size()), f.sha256);
    }
}

TEST_P(Volumes, IsClusterFreeAgreesWithTheAllocation) {
    const Image& img = GetParam();
    OpenVolume v(img.name);
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    auto alloc = ntfstest::ReadAlloc(CommittedPath(std::string(img.name) + ".alloc"));
    ASSERT_FALSE(alloc.empty());
    // Counts the clusters of the whole image, not of the file system, so it includes the end of
    // the device that the loop below leaves out.
    const uint64_t total = plat::OpenDevice(u"\\\\.\\" + DeviceOf(FixturePath(img.name)))->Size() /
                           img.clusterSize;
    std::vector<uint8_t> used(total, 0);
    for (auto& [first, count] : alloc)
        for (uint64_t c = first; c < first + count && c < total; ++c) used[c] = 1;
    // The backup boot sector lies past the last cluster that the bitmap covers.
    uint64_t mismatches = 0, checked = 0;
    for (uint64_t c = 0; c + 1 < total; ++c) {
        // Neither 0 nor 1, so a call that returns DS_OK without setting the result counts as a
        // mismatch.
        uint32_t isFree = 7;
        ASSERT_EQ(IsClusterFree(v.h, c, &isFree), DS_OK) << c;
        ++checked;
        // Mismatches are counted and reported once, instead of one failure for each cluster.
        if (isFree != (used[c] ? 0u : 1u)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << "of " << checked;
    uint32_t isFree = 0;
    EXPECT_EQ(IsClusterFree(v.h, 0, &isFree), DS_OK);
    EXPECT_EQ(isFree, 0u);
    // DS_BAD_HANDLE is also the answer for a cluster outside the volume, even though the handle is
    // open.
    EXPECT_EQ(IsClusterFree(v.h, uint64_t(1) << 40, &isFree), DS_BAD_HANDLE);
    EXPECT_EQ(IsClusterFree(v.h, total + 64, &isFree), DS_BAD_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Volumes, ::testing::ValuesIn(kImages),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names may not contain '-', so "ntfs-4k" runs as "ntfs_4k".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---------------------------------------------------------------------------------------------

TEST(FragmentedMft, ExtensionRecordsAddTheirRuns) {
    OpenVolume v("ntfs-mftlist");
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    const NtfsVolumeEntry& e = NtfsVolumes()[v.h];
    std::vector<uint8_t> rec0(1024);
    ASSERT_EQ(GetMFTRecord(v.h, 0, rec0.data()), DS_OK);
    const uint8_t* list = nullptr;
    ASSERT_EQ(FindAttribute(rec0.data(), _AH_TYPE_AL, &list, 1024), DS_OK);
    uint64_t numbers[50];
    // Goes in as the capacity of numbers and comes back as the number of records found.
    uint32_t count = 50;
    ASSERT_EQ(GetExtendedMFTRecord(v.h, rec0.data(), _AH_TYPE_DA, numbers, &count), DS_OK);
    ASSERT_GE(count, 1u);
    // The runs of record 0's own piece, then each extension's, in VCN order (here the list's).
    const uint8_t* data = nullptr;
    ASSERT_EQ(FindAttribute(rec0.data(), _AH_TYPE_DA, &data, 1024), DS_OK);
    std::vector<ClusterRun> expected = Runs(data);
    std::vector<uint8_t> ext(1024);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(numbers[i], 0u);
        ASSERT_EQ(GetMFTRecord(v.h, numbers[i], ext.data()), DS_OK);
        // The low 48 bits of the reference are the record number of the base, which here is record
        // 0. The upper 16 bits are a sequence number and are left out.
        EXPECT_EQ(NtfsLe48(ext.data() + kRecBaseReference), 0u);
        const uint8_t* piece = nullptr;
        ASSERT_EQ(FindAttribute(ext.data(), _AH_TYPE_DA, &piece, 1024), DS_OK);
        // Each piece must start where the runs collected so far end: after 100 clusters, numbered
        // 0 to 99, the next one starts at 100. The sum has to be taken before this piece's runs
        // are appended.
        EXPECT_EQ(NtfsLe64(piece + kAttrStartVcn), [&] {
            uint64_t s = 0;
            for (auto& r : expected) s += uint64_t(r.length);
            return s;
        }());
        auto more = Runs(piece);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_GT(expected.size(), Runs(data).size());
    // The first list was put together here record by record; the second is what OpenMFT stored for
    // the volume.
    EXPECT_EQ(RunsText(e.mftRuns.data(), e.mftRuns.size()),
              RunsText(expected.data(), expected.size()));
    // A capacity of 0 finds nothing; a record without a list is a failure, count unchanged.
    count = 0;
    EXPECT_EQ(GetExtendedMFTRecord(v.h, rec0.data(), _AH_TYPE_DA, numbers, &count), DS_OK);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(GetMFTRecord(v.h, 5, ext.data()), DS_OK);
    count = 9;
    EXPECT_EQ(GetExtendedMFTRecord(v.h, ext.data(), _AH_TYPE_DA, numbers, &count), DS_FAILED);
    EXPECT_EQ(count, 9u);
}

// The extensions of a run list go in by their starting VCN, whatever order the attribute list
// names them in; one that repeats a range is left out, and a gap ends the list.
TEST(FragmentedMft, ExtensionsArePlacedInVcnOrder) {
    auto run = [](int64_t lcn, int64_t length) { return ClusterRun{0, lcn, length}; };
    // They continue the base run of 10 clusters set up in the loop: the base covers VCNs 0 to 9,
    // second covers 10 to 15 and third covers 16 to 21.
    const RunExtent second{10, {run(500, 6)}}, third{16, {run(900, 2), run(950, 4)}};
    struct Case {
        const char* what;
        std::vector<RunExtent> extents;
        // Counts extents, not runs: third brings two runs but counts once. An extent at VCN 4
        // falls inside the base and is dropped, while second still goes in. One at VCN 20 leaves a
        // gap after 15, so the list ends there.
        size_t taken;
        std::vector<int64_t> lcns;
    } cases[] = {
        {"in order", {second, third}, 2, {100, 500, 900, 950}},
        {"listed the other way round", {third, second}, 2, {100, 500, 900, 950}},
        {"one listed twice", {second, third, second}, 2, {100, 500, 900, 950}},
        {"a range already there", {RunExtent{4, {run(700, 3)}}, second}, 1, {100, 500}},
        {"a gap before the last", {RunExtent{20, {run(800, 1)}}, second}, 1, {100, 500}},
        {"none", {}, 0, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ClusterRun> runs{run(100, 10)};
        EXPECT_EQ(AppendExtentsInVcnOrder(c.extents, runs), c.taken);
        std::vector<int64_t> lcns;
        for (const ClusterRun& r : runs) lcns.push_back(r.lcn);
        EXPECT_EQ(lcns, c.lcns);
    }
}

TEST(NtfsHandles, BadHandles) {
    uint32_t v32 = 0;
    uint64_t v64 = 0;
    std::vector<uint8_t> buf(65536);
    for (DeviceHandle h : {DeviceHandle(99), DeviceHandle(100), kInvalidDeviceHandle}) {
        // CloseMFT reports failure as 0, unlike the other calls, which return a DiskStatus.
        EXPECT_EQ(CloseMFT(h), 0);
        EXPECT_EQ(GetMFTRecordSize(h, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(GetMFTSize(h, &v64), DS_BAD_HANDLE);
        EXPECT_EQ(GetNTFSClusterSize(h, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(GetMFTRecord(h, 0, buf.data()), DS_BAD_HANDLE);
        EXPECT_EQ(ReadClusters(h, 0, 1, buf.data()), DS_BAD_HANDLE);
        EXPECT_EQ(GetExtendedMFTRecord(h, buf.data(), 0x80, &v64, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(IsClusterFree(h, 0, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(DecompressUnit(h, buf.data(), 16, buf.data()), DS_BAD_HANDLE);
    }
    EXPECT_EQ(OpenMFT(u"q:"), kInvalidDeviceHandle);
}

// Byte offset of the MFT in an image's bytes of `cs`-byte clusters.
uint64_t MftOffset(const std::string& img, uint32_t cs) {
    // Read from the boot sector, so the tests that damage records don't depend on where mkntfs put
    // the MFT. Cluster 4 of 4096 bytes gives offset 16384.
    return NtfsLe64(reinterpret_cast<const uint8_t*>(img.data()) + kNtfsBootMftCluster) * cs;
}

// Copies a fixture with some bytes changed and opens the copy.
DeviceHandle OpenSpoiled(const std::string& name, const std::string& tag,
                         void (*spoil)(std::string& img, uint32_t cs), uint32_t cs) {
    // The damage is done to a copy in memory and written to a temporary file, so the fixture stays
    // as it was. The caller closes the handle if there is one and removes the file. spoil is a
    // plain function pointer, so only lambdas without captures fit.
    std::string img = ReadAll(FixturePath(name));
    spoil(img, cs);
    const std::string path = TempPath("ntfs-" + tag + ".img");
    ntfstest::WriteAll(path, img);
    return OpenMFT(DeviceOf(path).c_str());
}

TEST(NtfsOpen, DamagedVolumesFailToOpenAndLeaveTheSlotFree) {
    struct Case {
        const char* tag;
        void (*spoil)(std::string& img, uint32_t cs);
    } cases[] = {
        {"truncated", [](std::string& img, uint32_t) { img.resize(20000); }},
        {"mft-beyond", [](std::string& img, uint32_t) {
             // The MFT's cluster number in the boot sector becomes so large that its byte offset
             // no longer fits in 64 bits.
             for (int i = 0; i < 8; ++i) img[0x30 + i] = char(0x7F);
         }},
        {"record-size", [](std::string& img, uint32_t) { img[0x40] = char(0x7F); }},
        {"record0-fixup", [](std::string& img, uint32_t cs) {
             const uint64_t mft = MftOffset(img, cs);
             // Changes the last word of the record's first sector, which then no longer matches
             // the sequence number.
             img[mft + 510] ^= 0x55;
         }},
        {"record0-no-data", [](std::string& img, uint32_t cs) {
             const uint64_t mft = MftOffset(img, cs);
             img[mft + 20] = char(0xF0);   // first attribute past the record's end
             img[mft + 21] = char(0x03);
         }},
    };
    for (auto& c : cases) {
        // A failed open must give its slot back, so the next free handle is the same before and
        // after.
        const DeviceHandle before = NtfsVolumes().FindFree();
        EXPECT_EQ(OpenSpoiled("ntfs-4k", c.tag, c.spoil, 4096), kInvalidDeviceHandle) << c.tag;
        EXPECT_EQ(NtfsVolumes().FindFree(), before) << c.tag;
        ntfstest::Remove(TempPath(std::string("ntfs-") + c.tag + ".img"));
    }
}

TEST(NtfsRecords, DamagedRecordsAreRefusedWithTheirLine) {
    // Record 20 of the 4k image: a bad signature; record 21: a bad sector end.
    auto spoil = [](std::string& img, uint32_t cs) {
        // Record n is taken to lie at n * 1024 from the start, which holds only while the MFT's
        // first run covers records 0 to 21, or 6 clusters of 4096 bytes.
        const uint64_t mft = MftOffset(img, cs);
        img[mft + 20 * 1024] = 'X';
        img[mft + 21 * 1024 + 1022] ^= 0x55;
    };
    const std::string log = TempPath("ntfs-records.log");
    OpenLogFile(plat::Utf8ToUtf16(log).c_str());
    DeviceHandle h = OpenSpoiled("ntfs-4k", "records", spoil, 4096);
    ASSERT_NE(h, kInvalidDeviceHandle);
    std::vector<uint8_t> rec(1024);
    EXPECT_EQ(GetMFTRecord(h, 20, rec.data()), DS_FAILED);
    EXPECT_EQ(GetMFTRecord(h, 21, rec.data()), DS_FAILED);
    // Records 20 to 23 share one cluster, so damage to two of them must not make their neighbour
    // fail.
    EXPECT_EQ(GetMFTRecord(h, 22, rec.data()), DS_OK);
    // Closes the log before it is read back.
    OpenLogFile(nullptr);
    const std::string text = ReadAll(log);
    EXPECT_NE(text.find(" NTFS ERROR  __GetMFTRecord(handle=0x" + std::to_string(h) +
                        "): magic signature of a MFT record (XILE) doesn't match \"FILE\"\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" NTFS ERROR  __GetMFTRecord(handle=0x" + std::to_string(h) +
                        "): sector signature doesn't match a fixup record\r\n"),
              std::string::npos);
    CloseMFT(h);
    ntfstest::Remove(log);
    ntfstest::Remove(TempPath("ntfs-records.img"));
}

TEST(NtfsRecords, FourRecordsOfOneClusterReadTheVolumeOnce) {
    const std::string log = TempPath("ntfs-reads.log");
    OpenVolume v("ntfs-4k");
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    std::vector<uint8_t> rec(1024);
    // Record 40 is in another cluster of the MFT than records 0 to 3. Without it their cluster
    // might still be buffered from the opening, and the count would be 0. It comes before the log
    // is opened, so its own read isn't counted.
    ASSERT_EQ(GetMFTRecord(v.h, 40, rec.data()), DS_OK);   // something else in the buffer
    OpenLogFile(plat::Utf8ToUtf16(log).c_str());
    for (uint64_t n = 0; n < 4; ++n) ASSERT_EQ(GetMFTRecord(v.h, n, rec.data()), DS_OK);
    OpenLogFile(nullptr);
    const std::string text = ReadAll(log);
    size_t reads = 0;
    for (size_t p = text.find("__ReadClusters("); p != std::string::npos;
         p = text.find("__ReadClusters(", p + 1))
        ++reads;
    EXPECT_EQ(reads, 1u) << text;
    // Record 3 comes from the buffer, yet its request is still logged.
    EXPECT_NE(text.find(" NTFS INFO  __GetMFTRecord(handle=0x" + std::to_string(v.h) +
                        "): record=3\r\n"),
              std::string::npos);
    ntfstest::Remove(log);
}

TEST(NtfsUnits, ThreeChunksThenAZeroHeader) {
    OpenVolume v("ntfs-4k");
    ASSERT_NE(v.h, kInvalidDeviceHandle);
    std::vector<uint8_t> in;
    for (int k = 0; k < 3; ++k) {
        // The header is 0x3FFF, low byte first. Its top bit is clear, so the chunk is stored as it
        // is, and its low 12 bits are the data length less one: 0xFFF + 1 = 4096.
        in.push_back(0xFF);
        in.push_back(0x3F);   // stored chunk, 4096 bytes
        for (int i = 0; i < 4096; ++i) in.push_back(uint8_t(k + 1));
    }
    in.push_back(0);
    in.push_back(0);
    in.resize(in.size() + 100, 0x77);   // garbage after the end of the compressed data
    // Filled with 0xEE so that a byte left unwritten can't pass for one of the zeros expected
    // after the third chunk.
    std::vector<uint8_t> out(16 * 4096, 0xEE);
    ASSERT_EQ(DecompressUnit(v.h, in.data(), in.size(), out.data()), DS_OK);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 3 * 4096 ? uint8_t(i / 4096 + 1) : 0) << i;
    // Input that ends inside the chunks: what is there is expanded, the rest is zero.
    std::fill(out.begin(), out.end(), 0xEE);
    // The first chunk takes 2 + 4096 = 4098 bytes, so the input breaks off 1000 bytes into the
    // second. That still counts as DS_OK.
    ASSERT_EQ(DecompressUnit(v.h, in.data(), 4098 + 1000, out.data()), DS_OK);
    EXPECT_EQ(out[4095], 1);
    EXPECT_EQ(out[4096], 2);
    EXPECT_EQ(out[4096 + 997], 2);    // 1000 bytes left: a header and 998 stored bytes
    EXPECT_EQ(out[4096 + 998], 0);
    EXPECT_EQ(out.back(), 0);
}

}  // namespace
