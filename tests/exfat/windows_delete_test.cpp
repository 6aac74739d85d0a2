// Files deleted as Windows deletes them (mkfs.exfat and exfat-fuse, then the entry sets' in-use
// bits and the bitmap cleared with the FAT chains kept): the chains followed where they hold
// together, consecutive clusters where they do not, and clusters left marked in use that no file
// owns counted free, but only when every folder in use was read.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "cli/command.h"
#include "exfat_test_util.h"
#include "layout/bytes.h"
#include "layout/exfat.h"
#include "reader/data_reader.h"
#include "scan/file_list.h"
#include "scan/volume_family.h"
#include "tests/common/cli_run.h"
#include "tests/common/scan_context.h"
#include "tests/ntfs/ntfs_test_util.h"

namespace ex = layout::exfat;
using namespace exfattest;

namespace {

std::string Sha(const std::vector<uint8_t>& b) { return ntfstest::Sha256(b.data(), b.size()); }

// "24-27,32-34" as runs.
UnitRuns Runs(const std::string& text) {
    UnitRuns out;
    std::stringstream ss(text);
    std::string run;
    while (std::getline(ss, run, ',')) {
        const size_t dash = run.find('-');
        const uint64_t a = std::stoull(run.substr(0, dash)), b = std::stoull(run.substr(dash + 1));
        out.push_back(UnitRun{a, b - a + 1});
    }
    return out;
}

ManifestEntry Entry(const std::string& path) {
    for (const ManifestEntry& m : ReadManifest("exfat-windows"))
        if (m.path == path) return m;
    ADD_FAILURE() << path;
    return {};
}

struct Scanned {
    CFileList list;
    DriveScan* scan = nullptr;
    explicit Scanned(const std::string& image) {
        const std::u16string key = VolumeKey(image);
        if (!key.empty() && list.BuildFileList(key, TestScanContext(), false, 0, 0)) scan = list.FindDriveScan(key);
    }
    const FileRecord* Find(const std::string& path) {
        if (!scan) return nullptr;
        auto all = ByPath(*scan);
        auto it = all.find(path);
        return it == all.end() ? nullptr : it->second;
    }
};

// The image with FAT entries set: cluster -> value.
std::string Patched(const std::string& name, const std::vector<std::pair<uint32_t, uint32_t>>& fat) {
    std::vector<uint8_t> img = ReadBytes(WindowsImage());
    ex::Geometry g;
    EXPECT_TRUE(ex::ParseBootSector(img.data(), img.size(), 0, g));
    for (const auto& [cluster, value] : fat) std::memcpy(&img[g.activeFatSector() * g.bytesPerSector + 4 * cluster], &value, 4);
    return WriteCopy(name, img);
}

TEST(ExfatWindowsDeleted, IntactChainsAreFollowedAndRestoredByteExact) {
    Scanned s(WindowsImage());
    ASSERT_NE(s.scan, nullptr);
    size_t followed = 0, checked = 0;
    for (const ManifestEntry& m : ReadManifest("exfat-windows")) {
        if (m.kind != "file" || m.state == "present") continue;
        SCOPED_TRACE(m.path);
        const FileRecord* r = s.Find(m.path);
        ASSERT_NE(r, nullptr);
        ASSERT_FALSE(m.clusters.empty());
        const UnitRuns runs = Runs(m.clusters);
        if (m.state == "deleted-early") {
            // A newer file holds its clusters, its old chain still in the FAT: not followed.
            EXPECT_TRUE(r->runs.empty());
            EXPECT_EQ(r->chance, RecoveryChance::Unrecoverable);
            continue;
        }
        // Deleted the Windows way, with the bitmap cleared or left as it was.
        EXPECT_EQ(r->chance, RecoveryChance::Good);
        EXPECT_EQ(r->firstUnit, runs[0].unit);
        EXPECT_EQ(r->runs.get(), runs.size() > 1 ? runs : UnitRuns{});
        followed += runs.size() > 1;
        EXPECT_EQ(Sha(ReadRecord(*r)), m.sha256);
        ++checked;
    }
    EXPECT_EQ(checked, 5u);
    EXPECT_EQ(followed, 3u);

    // solvane-cli undelete writes them byte for byte.
    const std::string dest = testfs::TempPath("exfat-windows-restored");
    plat::CreateDirectory(plat::Utf8ToUtf16(dest));
    testcli::Run undelete = testcli::Command("undelete", cli::SetupUndelete, {WindowsImage(), "--to", dest, "--all"});
    EXPECT_EQ(undelete.status, 0) << undelete.out << undelete.err;
    for (const ManifestEntry& m : ReadManifest("exfat-windows")) {
        if (m.kind != "file" || (m.state != "deleted" && m.state != "deleted-leaked")) continue;
        SCOPED_TRACE(m.path);
        std::string path = dest + "/" + m.path;
        for (char& c : path)
            if (c == '/') c = char(plat::PathSeparator());
        EXPECT_EQ(Sha(ReadBytes(path)), m.sha256);
    }
    std::error_code gone;
    std::filesystem::remove_all(std::filesystem::path(plat::Utf8ToUtf16(dest)), gone);
}

TEST(ExfatWindowsDeleted, AChainThatDoesNotHoldTogetherIsNotFollowed) {
    const ManifestEntry m = Entry("chain.bin");
    const UnitRuns runs = Runs(m.clusters);
    ASSERT_EQ(runs.size(), 3u);
    const uint32_t firstEnd = uint32_t(runs[0].unit + runs[0].count - 1);    // links to the second run
    const uint32_t secondEnd = uint32_t(runs[1].unit + runs[1].count - 1);
    const uint32_t last = uint32_t(runs[2].unit + runs[2].count - 1);
    const uint32_t liveA = firstEnd + 1;   // the live file written in turns with it
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> fat;
    } cases[] = {
        {"ends before the size", {{secondEnd, ex::kFatEnd}}},
        {"goes on past the size", {{last, last + 1}}},
        {"goes round", {{last, uint32_t(runs[0].unit)}}},
        {"leaves the heap", {{firstEnd, 0x00FFFFF0}}},
        {"runs through a live file's cluster", {{firstEnd, liveA}, {liveA, uint32_t(runs[1].unit)}}},
        {"was cleared", {{uint32_t(runs[0].unit), 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scanned s(Patched("chain.img", c.fat));
        const FileRecord* r = s.Find("chain.bin");
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->runs.empty());
        // Consecutive clusters from the first: the live file's among them.
        EXPECT_EQ(r->chance, RecoveryChance::Poor);
        plat::UnregisterAllImages();
    }
}

// Whether the exFAT family tells cluster `c` of the scan's volume in use, by what the scan kept.
bool InUse(Scanned& s, uint64_t c) { return kExfatFamily.unitInUse(s.scan->Get(RootRecordId).device, c, s.scan->owned); }

TEST(ExfatWindowsDeleted, ClustersLeftInUseCountFreeOnlyWhenEveryFolderWasRead) {
    const UnitRuns leaked = Runs(Entry("leaked.bin").clusters);
    ASSERT_EQ(leaked.size(), 1u);
    const uint64_t bad = leaked[0].unit + 2;
    {
        // The scan keeps what it found owned, so that the viewer's units agree with the rating:
        // the leaked file's clusters, in use by the bitmap, are free; a live folder's are not.
        Scanned s(WindowsImage());
        ASSERT_NE(s.scan, nullptr);
        ASSERT_TRUE(s.scan->owned.known());
        const FileRecord* photos = s.Find("photos");
        ASSERT_NE(photos, nullptr);
        EXPECT_TRUE(InUse(s, photos->firstUnit));
        for (uint64_t c = leaked[0].unit; c < leaked[0].unit + leaked[0].count; ++c) {
            SCOPED_TRACE(c);
            EXPECT_FALSE(InUse(s, c));
            EXPECT_TRUE(kExfatFamily.unitInUse(photos->device, c, OwnedUnits{}));   // the bitmap alone
        }
        EXPECT_TRUE(InUse(s, 0xFFFFFFF0u));   // past the heap
        plat::UnregisterAllImages();
    }
    // A cluster the FAT marks bad stays out of reach, for the rating and the scan's map alike.
    {
        Scanned s(Patched("bad.img", {{uint32_t(bad), ex::kFatBad}}));
        const FileRecord* r = s.Find("leaked.bin");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->chance, RecoveryChance::Poor);
        EXPECT_TRUE(InUse(s, bad));
        EXPECT_FALSE(InUse(s, bad - 1));
        plat::UnregisterAllImages();
    }
    // The folder photos cannot be read: what it holds is unknown, so the bitmap alone decides.
    std::vector<uint8_t> img = ReadBytes(WindowsImage());
    ex::Geometry g;
    ASSERT_TRUE(ex::ParseBootSector(img.data(), img.size(), 0, g));
    const size_t rootAt = size_t(g.ClusterSector(g.rootCluster) * g.bytesPerSector);
    size_t streamAt = 0;
    for (const ex::EntrySet& set : ex::ParseDirectory(&img[rootAt], g.bytesPerCluster, false))
        if (set.name == u"photos") streamAt = rootAt + set.offset + ex::kEntrySize;
    ASSERT_NE(streamAt, 0u);
    const uint32_t outside = g.clusterCount + 100;
    std::memcpy(&img[streamAt + ex::kStreamFirstCluster], &outside, 4);
    Scanned s(WriteCopy("unread.img", img));
    ASSERT_NE(s.scan, nullptr);
    for (const char* path : {"leaked.bin", "leaked-chain.bin"}) {
        SCOPED_TRACE(path);
        const FileRecord* r = s.Find(path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->chance, RecoveryChance::Unrecoverable);
        EXPECT_TRUE(r->runs.empty());
    }
    // Nothing is kept of an incomplete walk: the units are in use as the bitmap says.
    EXPECT_FALSE(s.scan->owned.known());
    EXPECT_TRUE(InUse(s, leaked[0].unit));
    const FileRecord* chain = s.Find("chain.bin");   // free in the bitmap: followed all the same
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->chance, RecoveryChance::Good);
    EXPECT_FALSE(chain->runs.empty());
}

}  // namespace
