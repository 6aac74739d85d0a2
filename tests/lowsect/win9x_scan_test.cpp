// The Windows 9x read path end to end: a whole-disk fixture served by the simulated BIOS, read
// through RAW_OpenDevice / RAW_ReadSectors -> Flatsect's test build -> Lowsect -> DPMI -> INT 13h,
// and a FAT basic scan of its second partition in Windows 9x mode over the same path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tests/common/scan_context.h"
#include "disk/fat.h"
#include "disk/flatsect.h"
#include "disk/raw.h"
#include "disk/raw_detail.h"
#include "lowsect/flatsect_direct.h"
#include "real_mode_machine.h"
#include "scan/file_list.h"
#include "tests/common/sim_ata.h"
#include "tests/common/test_files.h"
#include "tests/dispatch/dispatch_test_util.h"

using namespace dispatch_test;

namespace {

// The fixture disk: 16384 sectors, which the identify data and the BIOS give as 32 cylinders of
// 16 heads and 32 sectors per track.
constexpr uint32_t kCylinders = 32, kHeads = 16, kSectorsPerTrack = 32;
constexpr uint8_t kBiosDrive = 0x80;

std::vector<uint8_t> DiskBytes() {
    const std::string s = testfs::ReadAll(FixtureImage("raw/two-part-disk.img"));
    return std::vector<uint8_t>(s.begin(), s.end());
}

// VWIN32 as Windows 9x runs a disk in MS-DOS compatibility mode: the logical sectors of one
// partition, read from the physical drive through the BIOS path (here: RAW_ReadSectors).
class Vwin32OverPhysicalDrive : public Vwin32Device {
public:
    Vwin32OverPhysicalDrive(uint32_t drive, DeviceHandle disk, uint64_t firstSector)
        : drive_(drive), disk_(disk), first_(firstSector) {}
    bool DeviceIoControl(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize,
                         uint32_t* returned) override {
        if (inSize != sizeof(Vwin32Registers) || outSize != sizeof(Vwin32Registers)) return false;
        Vwin32Registers r;
        std::memcpy(&r, in, sizeof r);
        const uint8_t* block = static_cast<const uint8_t*>(Vwin32Pointer(r.ebx));
        const uint32_t drive = code == kVwin32DiocInt25 ? r.eax + 1 : r.edx;
        bool ok = false;
        if (block && drive == drive_) {
            void* buffer = Vwin32Pointer(fat::Le32(block + kDiskIoBuffer));
            ok = buffer && RAW_ReadSectors(disk_, first_ + fat::Le32(block + kDiskIoStartSector),
                                           fat::Le16(block + kDiskIoSectors), buffer) == DS_OK;
            ++reads;
        }
        r.flags = ok ? 0 : kCarryFlag;
        std::memcpy(out, &r, sizeof r);
        if (returned) *returned = sizeof r;
        return true;
    }
    uint32_t reads = 0;

private:
    uint32_t drive_;
    DeviceHandle disk_;
    uint64_t first_;
};

// Windows 9x mode with the simulated machine behind Flatsect, for one test.
class Win9xScan : public ::testing::TestWithParam<realmode::Extensions> {
protected:
    void SetUp() override {
        image_ = DiskBytes();
        ASSERT_EQ(image_.size(), 16384u * 512);
        realmode::Disk disk;
        disk.bytes = image_;
        disk.cylinders = kCylinders;
        disk.heads = kHeads;
        disk.sectorsPerTrack = kSectorsPerTrack;
        machine_.AddDisk(kBiosDrive, std::move(disk), GetParam());
        ata_.controllers[0x1F0].device[0] =
            simata::MakeIdentify(0x0040, kCylinders, kHeads, kSectorsPerTrack, "SIMULATED BIOS DISK");
        RAW_Release();
        flatsect::ResetForTests();
        win9xMode = true;
        ataPorts = &ata_;
        module_ = std::make_unique<flatsect_direct::Module>();
        ASSERT_TRUE(module_->connected());
        flatsectModule = module_.get();
    }
    void TearDown() override {
        vwin32Handle = nullptr;
        flatsectModule = nullptr;
        module_.reset();
        ataPorts = nullptr;
        win9xMode = false;
        flatsect::ResetForTests();
        RAW_Release();
    }
    static void RAW_Release() {
        for (DeviceHandle h = 0; h < kRawTableSize; ++h) RAW_CloseDevice(h);
    }
    bool extensions() const { return GetParam() == realmode::Extensions::Present; }

    std::vector<uint8_t> image_;
    realmode::Machine machine_;
    realmode::Installed installed_{machine_};
    simata::SimAta ata_;
    std::unique_ptr<flatsect_direct::Module> module_;
};

TEST_P(Win9xScan, ReadsTheWholeDiskThroughTheBios) {
    const DeviceHandle h = RAW_OpenDevice(0);
    ASSERT_NE(h, kInvalidDeviceHandle);
    uint64_t total = 0;
    ASSERT_EQ(RAW_GetTotalSectors(h, &total), DS_OK);
    EXPECT_EQ(total, 16384u);
    EXPECT_EQ(RawDisks()[h].ext13, extensions() ? 1u : 0u);
    // Pieces of 300 sectors: the reader splits them into calls of at most 127.
    std::vector<uint8_t> disk(image_.size(), 0);
    for (uint64_t s = 0; s < total; s += 300) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(300, total - s));
        ASSERT_EQ(RAW_ReadSectors(h, s, n, disk.data() + s * 512), DS_OK) << s;
    }
    EXPECT_TRUE(disk == image_) << "the disk as the BIOS served it";
    uint32_t calls = 0;
    for (uint64_t s = 0; s < total; s += 300) calls += static_cast<uint32_t>((std::min<uint64_t>(300, total - s) + 126) / 127);
    EXPECT_EQ(machine_.ReadCalls(), calls);
    for (const realmode::Int13Call& c : machine_.int13) {
        const uint8_t ah = lowsect::High8(c.in.eax);
        if (ah != lowsect::kBiosCheckExtensions) {
            EXPECT_EQ(ah, extensions() ? 0x42 : 0x02);
        }
    }
    EXPECT_EQ(machine_.LiveBlocks(), 0u);
    EXPECT_EQ(machine_.frees, machine_.allocations);
    // A sector past the end fails after the reset and one retry.
    std::vector<uint8_t> one(512);
    machine_.int13.clear();
    EXPECT_EQ(RAW_ReadSectors(h, total, 1, one.data()), DS_FAILED);
    EXPECT_EQ(machine_.Resets(), 1u);
    RAW_CloseDevice(h);
}

TEST_P(Win9xScan, FatScanOfThePartitionFindsTheDeletedFile) {
    plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    ASSERT_EQ(d.partitions.size(), 2u);
    const plat::PartitionEntry& part = d.partitions[1];
    ASSERT_NE(part.letter, 0);
    const DriveKey key = LogicalDriveKey(part.letter);

    // The same partition scanned the ordinary way, for comparison.
    CFileList native;
    ScriptedProgress p1;
    win9xMode = false;
    ASSERT_TRUE(native.BuildFileList(key, TestScanContext(&p1), false, 0, 0));
    win9xMode = true;
    const auto expected = PathsOf(*native.FindDriveScan(key));

    const DeviceHandle h = RAW_OpenDevice(0);
    ASSERT_NE(h, kInvalidDeviceHandle);
    Vwin32OverPhysicalDrive vwin32(uint32_t(part.letter) - 0x60, h, part.startOffset / 512);
    vwin32Handle = &vwin32;
    CFileList list;
    ScriptedProgress p2;
    RecordingPrompter prompter;
    ASSERT_TRUE(list.BuildFileList(key, TestScanContext(&p2), false, 0, 0));
    EXPECT_TRUE(prompter.texts.empty());
    EXPECT_GT(vwin32.reads, 0u);
    EXPECT_GT(machine_.ReadCalls(), 0u);
    DriveScan* scan = list.FindDriveScan(key);
    ASSERT_NE(scan, nullptr);
    const auto found = PathsOf(*scan);

    // The manifest's deleted files of partition 2 with their sizes, and none of its present ones.
    size_t deleted = 0;
    for (const auto& row : ReadTable(Manifest("raw/two-part-disk.manifest"))) {
        if (row[0] != "file" || row[1] != "2") continue;
        // mcopy wrote lower-case 8.3 names (with the NT case flags, so they show as written);
        // deleted, the first byte shows as "?".
        std::string shown = row[2];
        if (row[5] == "deleted") shown[0] = '?';
        auto it = found.find(shown);
        if (row[5] != "deleted") {
            EXPECT_EQ(it, found.end()) << row[2];
            continue;
        }
        ++deleted;
        ASSERT_NE(it, found.end()) << row[2];
        EXPECT_TRUE(it->second->isDeletedFile()) << row[2];
        EXPECT_EQ(it->second->size, std::stoull(row[3])) << row[2];
        EXPECT_EQ(it->second->kind, RecordKind::Fat) << row[2];
    }
    EXPECT_EQ(deleted, 1u);
    // And the whole result is what the ordinary path finds.
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [path, r] : expected) {
        auto it = found.find(path);
        ASSERT_NE(it, found.end()) << path;
        EXPECT_EQ(it->second->size, r->size) << path;
        EXPECT_EQ(it->second->isDeleted, r->isDeleted) << path;
        EXPECT_EQ(it->second->firstUnit, r->firstUnit) << path;
        EXPECT_EQ(it->second->chance, r->chance) << path;
    }
    // The deleted file's first cluster through the BIOS equals the image's bytes there.
    const FileRecord* gone = found.at("?one.bin");
    const DeviceHandle fh = gone->device;
    uint32_t clusterSize = 0;
    ASSERT_EQ(FAT_GetClusterSize(fh, &clusterSize), DS_OK);
    std::vector<uint8_t> cluster(clusterSize);
    uint64_t firstSector = 0;
    ASSERT_EQ(FAT_GetFirstSectorOfCluster(fh, gone->firstUnit, &firstSector), DS_OK);
    ASSERT_EQ(FAT_ReadSectors(fh, firstSector, clusterSize / 512, cluster.data()), DS_OK);
    const size_t at = part.startOffset + firstSector * 512;
    EXPECT_EQ(std::memcmp(cluster.data(), image_.data() + at, clusterSize), 0);
    EXPECT_EQ(machine_.LiveBlocks(), 0u);
    list.ReleaseAll();
    native.ReleaseAll();
    RAW_CloseDevice(h);
}

INSTANTIATE_TEST_SUITE_P(Bios, Win9xScan,
                         ::testing::Values(realmode::Extensions::Present, realmode::Extensions::Absent),
                         [](const auto& info) {
                             return info.param == realmode::Extensions::Present ? "Extensions" : "ChsOnly";
                         });

}  // namespace
