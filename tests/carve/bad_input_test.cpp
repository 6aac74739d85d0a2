// The physical scan on bad input: unreadable sectors (the platform's fault double), random and
// zeroed drives, truncated images. The scan goes on, logs the failed reads, and ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/scan_context.h"
#include "disk/fat.h"
#include "disk/log.h"
#include "platform/text.h"
#include "platform/images.h"
#include "tests/common/test_files.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;

namespace {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The records of a physical scan by first unit.
std::map<uint64_t, const FileRecord*> CarvedByUnit(DriveScan& scan) {
    std::map<uint64_t, const FileRecord*> out;
    for (const auto& [path, r] : PathsOf(scan))
        if (!r->isFolder) out[r->firstUnit] = r;
    return out;
}

// Runs a physical scan of `key` with the failures (ERROR lines) going to a log file; returns
// the log's text.
std::u16string ScanLogged(CFileList& list, const DriveKey& key, bool& stored) {
    const std::string logPath = ScratchPath("carve-bad.log");
    LogModule* modules[] = {AppLog(), FatLog(), NtfsLog(), RawLog()};
    uint8_t info[std::size(modules)], warning[std::size(modules)];
    for (size_t i = 0; i < std::size(modules); ++i) {
        info[i] = std::exchange(modules[i]->enabled[LOG_INFO], 0);
        warning[i] = std::exchange(modules[i]->enabled[LOG_WARNING], 0);
    }
    EXPECT_TRUE(OpenLogFile(plat::Utf8ToUtf16(logPath).c_str()));
    ScriptedProgress progress;
    stored = list.BuildFileList(key, TestScanContext(&progress), true, 0, 0);
    OpenLogFile(nullptr);
    for (size_t i = 0; i < std::size(modules); ++i) {
        modules[i]->enabled[LOG_INFO] = info[i];
        modules[i]->enabled[LOG_WARNING] = warning[i];
    }
    return plat::AnsiToUtf16(testfs::ReadAll(logPath));
}

struct Fault {
    const char* image;
    bool wholeDisk;
    uint64_t unitSize;
    uint64_t sampleUnit;     // a sample that the fault cuts
    uint64_t faultUnit;      // an unreadable unit inside it
    uint64_t laterUnit;      // a sample after it, found whole
    uint64_t laterSize;
};

class UnreadableUnits : public ::testing::TestWithParam<Fault> {};

TEST_P(UnreadableUnits, AreLoggedAndFedWithoutDataAndTheScanGoesOn) {
    const Fault f = GetParam();
    // A copy, so that the registration (and its faults) is this test's own.
    const std::string path = ScratchPath(std::string("faulty-") + f.image + ".img");
    WriteFileBytes(path, ReadFileBytes(FixtureImage(std::string("carve/") + f.image + ".img")));
    const std::u16string wpath = plat::Utf8ToUtf16(path);

    // Where the unit lies in the image: clusters of a FAT volume follow its FAT and root.
    uint64_t faultOffset = f.faultUnit * f.unitSize;
    uint64_t logged = f.faultUnit;
    if (std::string(f.image) == "carve-fat32") {
        const std::string boot = ReadFileBytes(path).substr(0, 512);
        const auto u16 = [&](size_t o) { return uint64_t(uint8_t(boot[o])) | uint64_t(uint8_t(boot[o + 1])) << 8; };
        const uint64_t fatSize = u16(36) | u16(38) << 16;
        const uint64_t firstData = u16(14) + uint64_t(uint8_t(boot[16])) * fatSize;
        logged = firstData + (f.faultUnit - 2);   // the sector (one per cluster here)
        faultOffset = logged * 512;
    }
    plat::images::SetUnreadableRanges(wpath, {{faultOffset + 100, faultOffset + 101}});
    plat::ImageDrive d = Register(path);
    const DriveKey key = f.wholeDisk ? PhysicalDriveKey(d.driveNumber) : LogicalDriveKey(d.letter);

    CFileList list;
    bool stored = false;
    const std::u16string log = ScanLogged(list, key, stored);
    plat::images::SetUnreadableRanges(wpath, {});
    ASSERT_TRUE(stored);

    const auto carved = CarvedByUnit(*list.FindDriveScan(key));
    ASSERT_TRUE(carved.count(f.sampleUnit));
    const std::u16string line =
        u" APP ERROR  " +
        FormatText(std::string(f.image) == "carve-fat32" ? u"DeepScan(handle=%d): 读取扇区 %I64d 失败"
                                                          : u"DeepScan(handle=%d): 读取簇 %I64d 失败",
                   carved.at(f.sampleUnit)->device, logged) +
        u"\r\n";
    EXPECT_NE(log.find(line), std::u16string::npos) << plat::Utf16ToUtf8(log);
    EXPECT_EQ(carved.at(f.sampleUnit)->chance, RecoveryChance::Poor) << "a unit without data cuts the file";
    ASSERT_TRUE(carved.count(f.laterUnit));
    EXPECT_EQ(carved.at(f.laterUnit)->size, f.laterSize);
}

INSTANTIATE_TEST_SUITE_P(Images, UnreadableUnits,
                         ::testing::Values(
                             // updated.pdf at cluster 231, testsrc.avi at 297
                             Fault{"carve-fat32", false, 512, 231, 241, 297, 17448},
                             // plasma-large.jpg at cluster 3610, testsrc.avi at 3623
                             Fault{"carve-ntfs", false, 4096, 3610, 3613, 3623, 17448},
                             // plasma-large.jpg at sector 60000 (its second chunk), the AVI at 70001
                             Fault{"carve-disk", true, 512, 60000, 60016, 70001, 17448}),
                         [](const auto& info) {
                             std::string n = info.param.image;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// An MBR with one partition entry over `sectors` sectors of `fill`: a whole disk to the platform.
std::string DiskOf(std::string fill) {
    fill[446 + 4] = 0x0C;                    // FAT32 LBA
    fill[446 + 8] = 0x00, fill[446 + 9] = 0x08;   // starts at sector 2048
    fill[446 + 12] = 0x00, fill[446 + 13] = 0x08;  // 2048 sectors
    for (int i = 446 + 14; i < 510; ++i) fill[size_t(i)] = 0;
    fill[446] = 0;
    fill[510] = char(0x55);
    fill[511] = char(0xAA);
    return fill;
}

std::string Noise(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
}

TEST(PhysicalScanOfBadInput, RandomAndZeroedDisksAndTruncatedImagesEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        bool wholeDisk;
    };
    const std::string fat32 = ReadFileBytes(FixtureImage("carve/carve-fat32.img"));
    const std::string disk = ReadFileBytes(FixtureImage("carve/carve-disk.img"));
    const std::string ntfs = ReadFileBytes(FixtureImage("carve/carve-ntfs.img"));
    // A FAT32 volume whose allocation table and data are noise (its boot sector kept).
    std::string randomFat = fat32;
    const std::string noise = Noise(randomFat.size() - 32 * 512, 7);
    randomFat.replace(32 * 512, noise.size(), noise);
    std::vector<Case> cases = {
        {"zeroed-disk", DiskOf(std::string(8 << 20, '\0')), true},
        {"random-disk", DiskOf(Noise(8 << 20, 3)), true},
        {"random-fat32", randomFat, false},
        {"truncated-disk", disk.substr(0, 40000 * 512), true},
        {"truncated-ntfs", ntfs.substr(0, 3620 * 4096), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ScratchPath(std::string(c.name) + ".img");
        WriteFileBytes(path, c.bytes);
        plat::ImageDrive d = Register(path);
        ASSERT_EQ(d.wholeDisk, c.wholeDisk);
        const DriveKey key = c.wholeDisk ? PhysicalDriveKey(d.driveNumber) : LogicalDriveKey(d.letter);
        CFileList list;
        ScriptedProgress progress;
        ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&progress), true, 0, 0));
        const auto carved = CarvedByUnit(*list.FindDriveScan(key));
        const uint64_t units = c.wholeDisk ? c.bytes.size() / 512 : UINT64_MAX;
        for (const auto& [unit, r] : carved) {
            EXPECT_LT(unit, units);
            EXPECT_LE(r->size, uint64_t(0x80000000)) << "no carved file is larger than the largest limit";
        }
        if (std::string(c.name) == "zeroed-disk") {
            EXPECT_TRUE(carved.empty());
        }
        if (std::string(c.name) == "truncated-disk") {
            // The FAT partition lies wholly inside what is left.
            EXPECT_TRUE(carved.count(2124) && carved.at(2124)->size == 7054);
            EXPECT_TRUE(carved.count(2140) && carved.at(2140)->size == 19968);
        }
        if (std::string(c.name) == "truncated-ntfs") {
            EXPECT_TRUE(carved.count(3584) && carved.at(3584)->size == 7054);
            EXPECT_TRUE(carved.count(3598) && carved.at(3598)->size == 33335);
            EXPECT_FALSE(carved.count(3623)) << "past the end of the image nothing is read";
        }
    }
}

}  // namespace
