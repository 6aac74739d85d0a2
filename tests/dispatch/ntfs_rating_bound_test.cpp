// The NTFS rating of a deleted file whose runs overlap: together they claim more clusters than
// the volume holds, so the file cannot be whole, and the rating needs no more than one test per
// cluster of the volume.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/common/scan_context.h"
#include "dispatch_test_util.h"
#include "disk/ntfs.h"
#include "layout/boot.h"
#include "scan/ntfs_scan.h"
#include "tests/common/test_files.h"

using namespace dispatch_test;

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A deleted file record: $FILE_NAME "OVERLAP.BIN" under the root and a non-resident $DATA whose
// runs are `runs` copies of the same `length` clusters at `lcn`. Fixups for 512-byte sectors.
std::vector<uint8_t> OverlappingRecord(uint32_t recordSize, uint32_t lcn, uint32_t length, int runs) {
    std::vector<uint8_t> r(recordSize, 0);
    std::memcpy(r.data(), "FILE", 4);
    const uint32_t sectors = recordSize / 512;
    Put16(r, 4, 48);               // update sequence array
    Put16(r, 6, sectors + 1);
    Put16(r, 20, 56);              // first attribute
    Put16(r, 22, 0);               // flags: not in use (deleted)
    Put32(r, 24, recordSize);
    Put32(r, 28, recordSize);
    size_t at = 56;
    // $FILE_NAME
    const std::u16string name = u"OVERLAP.BIN";
    const uint32_t fnValue = 66 + 2 * uint32_t(name.size());
    const uint32_t fnLen = (24 + fnValue + 7) & ~7u;
    Put32(r, at, 0x30);
    Put32(r, at + 4, fnLen);
    Put32(r, at + 16, fnValue);
    Put16(r, at + 20, 24);
    Put32(r, at + 24, 5);          // parent: the root
    r[at + 24 + 64] = uint8_t(name.size());
    r[at + 24 + 65] = 1;
    for (size_t i = 0; i < name.size(); ++i) Put16(r, at + 24 + 66 + 2 * i, name[i]);
    at += fnLen;
    // $DATA: pairs of 2 length bytes and 4 offset bytes; later runs step back to the same lcn.
    std::vector<uint8_t> pairs;
    for (int i = 0; i < runs; ++i) {
        const int32_t delta = i == 0 ? int32_t(lcn) : 0;
        pairs.push_back(0x42);
        pairs.push_back(uint8_t(length));
        pairs.push_back(uint8_t(length >> 8));
        for (int k = 0; k < 4; ++k) pairs.push_back(uint8_t(uint32_t(delta) >> (8 * k)));
    }
    pairs.push_back(0);
    const uint32_t dataLen = (64 + uint32_t(pairs.size()) + 7) & ~7u;
    Put32(r, at, 0x80);
    Put32(r, at + 4, dataLen);
    r[at + 8] = 1;
    Put16(r, at + 32, 64);
    const uint64_t bytes = uint64_t(length) * runs * 4096;
    for (int k = 0; k < 8; ++k) r[at + 48 + k] = r[at + 40 + k] = r[at + 56 + k] = uint8_t(bytes >> (8 * k));
    std::memcpy(r.data() + at + 64, pairs.data(), pairs.size());
    at += dataLen;
    Put32(r, at, 0xFFFFFFFF);
    // Fixups: every sector ends with the sequence number, the array keeps what was there.
    Put16(r, 48, 1);
    for (uint32_t s = 1; s <= sectors; ++s) {
        const size_t end = size_t(s) * 512 - 2;
        r[48 + 2 * s] = r[end];
        r[48 + 2 * s + 1] = r[end + 1];
        Put16(r, end, 1);
    }
    return r;
}

TEST(NtfsRatingBound, OverlappingRunsThatClaimMoreThanTheVolumeRatePoor) {
    const std::string source = FixtureImage("ntfs/ntfs-4k.img");
    std::string image = testfs::ReadAll(source);
    ASSERT_FALSE(image.empty());
    layout::ntfs::Geometry g;
    ASSERT_TRUE(layout::ntfs::ParseBootSector(reinterpret_cast<const uint8_t*>(image.data()), image.size(), g));
    const uint64_t cluster = uint64_t(g.bytesPerSector) * g.sectorsPerCluster;
    ASSERT_EQ(cluster, 4096u);
    const uint64_t volumeClusters = g.totalSectors / g.sectorsPerCluster;
    // Record 20 is reserved and unused in a fresh volume; the last tenth of it is free.
    constexpr uint64_t kRecord = 20;
    const uint32_t lcn = uint32_t(volumeClusters - volumeClusters / 10);
    const uint32_t length = uint32_t(volumeClusters / 20);

    struct Case {
        const char* what;
        int runs;
        RecoveryChance expected;
    } cases[] = {
        {"one run", 1, RecoveryChance::Good},
        // 60 copies of a twentieth of the volume: three times the volume's clusters.
        {"overlapping runs", 60, RecoveryChance::Poor},
    };
    // One image file for both cases, so that the suite's other drive letters stay as they are.
    const std::string path = ScratchPath("rating-bound.img");
    for (const Case& c : cases) {
        std::string patched = image;
        const std::vector<uint8_t> rec = OverlappingRecord(g.recordSize, lcn, length, c.runs);
        std::memcpy(&patched[g.mftCluster * cluster + kRecord * g.recordSize], rec.data(), rec.size());
        ASSERT_TRUE(testfs::WriteAll(path, patched));
        plat::ImageDrive d = Register(path);
        const DriveKey key = LogicalDriveKey(d.letter);
        CFileList list;
        ScriptedProgress progress;
        ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0)) << c.what;
        DriveScan* scan = list.FindDriveScan(key);
        ASSERT_NE(scan, nullptr);
        FileRecord* r = scan->Find(kRecord);
        ASSERT_NE(r, nullptr) << c.what;
        ASSERT_EQ(r->name, u"OVERLAP.BIN");
        for (uint64_t k = 0; k < length; ++k) {
            uint32_t isFree = 0;
            ASSERT_EQ(IsClusterFree(r->device, lcn + k, &isFree), DS_OK);
            ASSERT_EQ(isFree, 1u) << "cluster " << lcn + k << " of " << c.what;
        }
        EXPECT_EQ(RateNtfsRecord(*r), c.expected) << c.what;
        CloseMFT(r->device);   // before the image is written again
    }
}

}  // namespace
