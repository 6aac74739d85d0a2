// JPEGs stored in two and three pieces on a FAT16 volume with 512-byte clusters and deleted
// (tools/fixtures/carve/make-fragments.py, mtools; the pieces as mshowfat gives them): the
// physical scan puts every one back together, whatever the gap (1, 7, 64 or 1000 clusters of
// random bytes, zeros, another JPEG's middle, or a file still in use), and the reader, the
// viewer's unit list and the restore follow its pieces.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/scan_context.h"
#include "detectors/jpeg_validator.h"
#include "reader/data_reader.h"
#include "tests/dispatch/dispatch_test_util.h"
#include "tests/ntfs/ntfs_test_util.h"

using namespace dispatch_test;

namespace {

struct Piece {
    std::string name;
    uint64_t firstUnit = 0;
    UnitRuns runs;
    uint64_t size = 0;
    std::string sha256;
    std::string fillers;
};

std::vector<Piece> ReadPieces() {
    std::vector<Piece> out;
    for (const auto& row : ReadTable(Manifest("carve/fragments-fat16.manifest"))) {
        Piece p;
        p.name = row.at(0);
        p.firstUnit = std::stoull(row.at(1));
        std::stringstream runs(row.at(2));
        std::string run;
        while (std::getline(runs, run, ',')) {
            const size_t plus = run.find('+');
            p.runs.push_back(UnitRun{std::stoull(run.substr(0, plus)), std::stoull(run.substr(plus + 1))});
        }
        p.size = std::stoull(row.at(3));
        p.sha256 = row.at(4);
        p.fillers = row.at(6);
        out.push_back(p);
    }
    return out;
}

TEST(FragmentedJpegs, ThePhysicalScanPutsEveryOneBackTogether) {
    const std::vector<Piece> pieces = ReadPieces();
    ASSERT_EQ(pieces.size(), 12u);
    plat::ImageDrive d = Register(FixtureImage("carve/fragments-fat16.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    CFileList list;
    ScriptedProgress progress;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), true, 0, 0));
    DriveScan* scan = list.FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    std::map<uint64_t, const FileRecord*> jpegs;
    for (const auto& [path, r] : PathsOf(*scan))
        if (!r->isFolder && path.rfind("Jpeg 图像/", 0) == 0) jpegs[r->firstUnit] = r;

    size_t whole = 0;
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name + " (" + p.fillers + ")");
        ASSERT_TRUE(jpegs.count(p.firstUnit));
        const FileRecord& r = *jpegs.at(p.firstUnit);
        EXPECT_EQ(r.size, p.size);
        EXPECT_EQ(r.chance, RecoveryChance::Good);
        EXPECT_EQ(r.runs.get(), p.runs);
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(reader.layout(), recovery::DataLayout::RunList);
        std::vector<uint64_t> units;
        for (const recovery::DataExtent& e : reader.extents())
            for (uint64_t j = 0; j < e.count; ++j) units.push_back(e.unit + j);
        std::vector<uint64_t> want;
        for (const UnitRun& run : p.runs)
            for (uint64_t j = 0; j < run.count; ++j) want.push_back(run.unit + j);
        EXPECT_EQ(units, want);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader.ReadWholeData(bytes));
        const bool exact = ntfstest::Sha256(bytes.data(), bytes.size()) == p.sha256;
        EXPECT_TRUE(exact);
        whole += exact;
    }
    EXPECT_EQ(whole, pieces.size());
}

// The basic scan lists the deleted JPEGs by their entries, first cluster and size; read as
// consecutive clusters they would be wrong. Each one is put back together from its pieces.
TEST(FragmentedJpegs, TheBasicScanFollowsTheFoundPieces) {
    const std::vector<Piece> pieces = ReadPieces();
    plat::ImageDrive d = Register(FixtureImage("carve/fragments-fat16.img"));
    const DriveKey key = LogicalDriveKey(d.letter);
    CFileList list;
    ScriptedProgress progress;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    const std::map<std::string, const FileRecord*> paths = PathsOf(*list.FindDriveScan(key));
    size_t whole = 0;
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.name + " (" + p.fillers + ")");
        const auto it = paths.find("?" + p.name.substr(1));
        ASSERT_NE(it, paths.end());
        const FileRecord& r = *it->second;
        EXPECT_EQ(r.firstUnit, p.firstUnit);
        EXPECT_EQ(r.size, p.size);
        EXPECT_EQ(r.runs.get(), p.runs);
        EXPECT_EQ(r.chance, RecoveryChance::Good);
        recovery::RecordDataReader reader(r, recovery::kUndeletePolicy);
        ASSERT_TRUE(reader.Open());
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader.ReadWholeData(bytes));
        whole += ntfstest::Sha256(bytes.data(), bytes.size()) == p.sha256;
    }
    EXPECT_EQ(whole, pieces.size());
}

// The validator on the pieces' own JPEGs: each one validates to its end; cut and followed by
// other data it stops being valid soon after the cut.
TEST(FragmentedJpegs, TheValidatorStopsSoonAfterForeignData) {
    const std::string image = FixtureImage("carve/fragments-fat16.img");
    plat::ImageDrive d = Register(image);
    const DriveKey key = LogicalDriveKey(d.letter);
    CFileList list;
    ScriptedProgress progress;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), true, 0, 0));
    for (const auto& [path, r] : PathsOf(*list.FindDriveScan(key))) {
        if (r->isFolder) continue;
        recovery::RecordDataReader reader(*r, recovery::kUndeletePolicy);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(reader.Open());
        ASSERT_TRUE(reader.ReadWholeData(bytes));
        JpegValidator whole;
        EXPECT_EQ(whole.Feed(bytes.data(), bytes.size()), JpegValidator::Result::End) << path;
        EXPECT_EQ(whole.EndAt(), bytes.size());
        for (const uint8_t fill : {0x00, 0x5A}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + bytes.size() / 2);
            uint32_t x = 7;
            for (int i = 0; i < 8192; ++i) {
                x = x * 1664525u + 1013904223u;
                cut.push_back(fill ? uint8_t(x >> 24) : 0);
            }
            JpegValidator v;
            EXPECT_EQ(v.Feed(cut.data(), cut.size()), JpegValidator::Result::Error) << path;
            EXPECT_GE(v.ErrorAt(), bytes.size() / 2);
            EXPECT_LT(v.ErrorAt(), bytes.size() / 2 + 2048) << path;
        }
    }
}

}  // namespace
