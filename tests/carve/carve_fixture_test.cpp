// Carving from images made by the real tools (tools/fixtures/carve/make-carve.py): the detector
// samples written to a FAT32 and an NTFS volume and to a whole disk, most of them deleted. The
// physical scan of a volume finds every deleted sample at its first cluster with the size and
// chance the detectors' manifest gives, a sample overwritten in part at its first cluster as
// poor, and nothing where a file still in use lies; the thorough scan of the disk finds every
// sample, deleted or not, at its first sector.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/common/scan_context.h"
#include "detectors/catalogue.h"
#include "disk/fat.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;

namespace {

struct Placed {
    std::string sample;
    uint64_t firstUnit = 0;
    std::string state;   // deleted, overwritten, present, unpartitioned
};

std::vector<Placed> ReadPlacement(const std::string& image) {
    std::vector<Placed> out;
    for (const auto& row : ReadTable(Manifest("carve/" + image + ".manifest")))
        out.push_back({row.at(0), std::stoull(row.at(1)), row.at(3)});
    return out;
}

// What the detectors report for a sample at a unit size (tests/fixtures/detectors/manifest.tsv).
struct Expected {
    size_t position = 0;
    std::string type;     // extension without the dot
    uint64_t size = 0;
    RecoveryChance chance = RecoveryChance::NotRated;
};

Expected ExpectationOf(const std::string& sample, uint64_t unitSize) {
    for (const auto& row : ReadTable(Manifest("detectors/manifest.tsv")))
        if (row.at(0) == sample && std::stoull(row.at(1)) == unitSize)
            return {std::stoul(row.at(2)), row.at(3), std::stoull(row.at(4)),
                    RecoveryChance(std::stoi(row.at(5)))};
    ADD_FAILURE() << "no expectation for " << sample;
    return {};
}

std::string FileBytes(const std::string& path, uint64_t offset, uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string b(length, '\0');
    in.read(b.data(), static_cast<std::streamsize>(length));
    b.resize(static_cast<size_t>(in.gcount()));
    return b;
}

struct Image {
    const char* name;
    bool wholeDisk;
    uint64_t unitSize;
};

class Carving : public ::testing::TestWithParam<Image> {};

TEST_P(Carving, FindsEverySampleAtItsFirstUnit) {
    const Image img = GetParam();
    const std::string path = FixtureImage(std::string("carve/") + img.name + ".img");
    plat::ImageDrive d = Register(path);
    ASSERT_EQ(d.wholeDisk, img.wholeDisk);
    const DriveKey key = img.wholeDisk ? PhysicalDriveKey(d.driveNumber) : LogicalDriveKey(d.letter);
    CFileList list;
    ScriptedProgress progress;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), true, 0, 0));
    DriveScan* scan = list.FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    std::map<std::string, const FileRecord*> paths = PathsOf(*scan);

    const TypeCatalogue& catalogue = TheTypeCatalogue();
    std::multimap<uint64_t, const FileRecord*> byUnit;
    for (const auto& [p, r] : paths)
        if (!r->isFolder) byUnit.emplace(r->firstUnit, r);

    for (const Placed& s : ReadPlacement(img.name)) {
        SCOPED_TRACE(s.sample + " at " + std::to_string(s.firstUnit) + " (" + s.state + ")");
        const Expected e = ExpectationOf(s.sample, img.unitSize);
        const std::string folder = plat::Utf16ToUtf8(catalogue.At(e.position).GetDescription());
        const std::string name = "file" + std::to_string(s.firstUnit) + "." + e.type;
        const auto it = paths.find(folder + "/" + name);
        const bool inUse = s.state == "present" && !img.wholeDisk;
        if (inUse) {
            EXPECT_EQ(it, paths.end()) << "a file in use is not read";
            EXPECT_EQ(byUnit.count(s.firstUnit), 0u);
            continue;
        }
        ASSERT_NE(it, paths.end()) << "not found as " << folder << "/" << name;
        const FileRecord& r = *it->second;
        EXPECT_EQ(r.firstUnit, s.firstUnit);
        EXPECT_EQ(r.kind, img.wholeDisk ? RecordKind::PhysicalDrive : r.kind);
        EXPECT_EQ(byUnit.count(s.firstUnit), 1u) << "one type claims the unit";
        if (s.state == "overwritten") {
            EXPECT_EQ(r.chance, RecoveryChance::Poor);
            continue;
        }
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.chance, e.chance);
        // The carved extent (contiguous units from the first) holds the sample's bytes.
        uint64_t offset = s.firstUnit * img.unitSize;
        if (r.kind == RecordKind::Fat) {
            uint64_t sector = 0;
            ASSERT_EQ(FAT_GetFirstSectorOfCluster(r.device, s.firstUnit, &sector), DS_OK);
            offset = sector * 512;
        }
        EXPECT_TRUE(FileBytes(path, offset, r.size) ==
                    FileBytes(std::string(SOLVANE_FIXTURE_DIR) + "/detectors/" + s.sample, 0, r.size));
    }
}

INSTANTIATE_TEST_SUITE_P(Images, Carving,
                         ::testing::Values(Image{"carve-fat32", false, 512}, Image{"carve-ntfs", false, 4096},
                                           Image{"carve-disk", true, 512}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
