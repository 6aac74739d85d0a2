// Physical drives on Linux from a /sys/block tree of the test's own (SOLVANE_SYSFS_ROOT), with
// regular files standing in for the device nodes (SOLVANE_DEV_ROOT).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "disk/raw.h"
#include "platform/posix/sysblock.h"
#include "platform/text.h"
#include "raw_test_util.h"

namespace {

namespace fs = std::filesystem;

// Builds small trees of fake drives in a temporary directory and checks how they are numbered,
// described, opened and read. Add turns a FakeDrive into the sysfs files and a device file, the
// two environment variables set by the fixture lead the platform code there, and the tests then
// ask plat:: and the RAW_ calls about the result. Drive numbers follow the sorted list of usable
// disks, while handles follow free table slots, so the two can differ. The case tables fill
// FakeDrive by position and leave out trailing fields, so the order and defaults of its fields
// matter.
struct FakeDrive {
    std::string name;
    uint64_t bytes = 8u << 20;
    // Kept as text so that a test can write something that is not a number; when empty, the file
    // is not created at all.
    std::string blockSize = "512";
    std::string removable = "0";
    std::string model = "QEMU HARDDISK   ";
    std::string vendor = "ATA     ";
    bool deviceNode = true;
    bool partition = false;   // a partition's directory, as the kernel shows them under a disk
};

class FakeSysfs : public RawTableTest {
protected:
    // A tree left by an interrupted run is removed first, as a stale drive would shift the
    // numbers. The variables must be set before a test makes its first platform call.
    void SetUp() override {
        RawTableTest::SetUp();
        root_ = TempPath(std::string("sysfs-") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ + "/sys/block");
        fs::create_directories(root_ + "/dev");
        setenv("SOLVANE_SYSFS_ROOT", (root_ + "/sys").c_str(), 1);
        setenv("SOLVANE_DEV_ROOT", (root_ + "/dev").c_str(), 1);
    }
    // gtest runs this after a failed ASSERT as well, so the redirected roots do not leak into the
    // tests that follow.
    void TearDown() override {
        unsetenv("SOLVANE_SYSFS_ROOT");
        unsetenv("SOLVANE_DEV_ROOT");
        fs::remove_all(root_);
        RawTableTest::TearDown();
    }
    // Creates the parent directories, which lets Add write to "queue/" and "device/" without
    // preparing them. An existing file is replaced.
    static void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Block(const std::string& name) const { return root_ + "/sys/block/" + name; }
    std::string Node(const std::string& name) const { return root_ + "/dev/" + name; }
    void Add(const FakeDrive& d) {
        std::string b = Block(d.name);
        fs::create_directories(b);
        // The kernel gives this size in units of 512 bytes whatever the logical block size, so 8
        // MiB is written as 16384 for a drive with 4096-byte sectors too.
        Write(b + "/size", std::to_string(d.bytes / 512) + "\n");
        Write(b + "/removable", d.removable + "\n");
        if (!d.blockSize.empty()) Write(b + "/queue/logical_block_size", d.blockSize + "\n");
        Write(b + "/device/model", d.model + "\n");
        Write(b + "/device/vendor", d.vendor + "\n");
        if (d.partition) Write(b + "/partition", "1\n");
        // Without the node the drive is still listed, but there is nothing to open.
        if (d.deviceNode) {
            // Each sector holds its own number, so a read shows where it came from.
            std::ofstream out(Node(d.name), std::ios::binary);
            std::vector<uint8_t> sector(512);
            for (uint64_t s = 0; s < d.bytes / 512; ++s) {
                for (size_t i = 0; i < sector.size(); i += 8)
                    for (int k = 0; k < 8; ++k) sector[i + k] = static_cast<uint8_t>(s >> (8 * k));
                out.write(reinterpret_cast<const char*>(sector.data()), sector.size());
            }
        }
    }
    void AddNamed(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            FakeDrive d;
            d.name = n;
            // Eight sectors are enough where only names matter, and they keep the many files
            // small.
            d.bytes = 4096;
            Add(d);
        }
    }
    std::string root_;
};

TEST_F(FakeSysfs, WholeDisksInAStableOrder) {
    // Given out of order on purpose. Names of one kind sort by length before letters, so "sdz"
    // comes before "sdaa". Loop, RAM, mapper, RAID, optical and network devices must be dropped,
    // as must the boot and rpmb areas of "mmcblk0". "sda1x" has no partition file, so only its
    // name can rule it out.
    AddNamed({"sdb", "loop0", "sda", "nvme1n1", "sdaa", "ram0", "zram0", "dm-0", "mmcblk0boot0",
              "mmcblk0", "nvme0n2", "sr0", "md0", "hda", "xvda", "vda", "nvme0n1", "sdz",
              "mmcblk0rpmb", "nvme0c0n1", "nbd0", "sda1x"});
    FakeDrive part;
    part.name = "sdc1";
    part.partition = true;
    Add(part);
    const std::vector<std::string> expected = {"sda", "sdb", "sdz", "sdaa", "nvme0n1", "nvme0n2",
                                               "nvme1n1", "vda", "xvda", "mmcblk0", "hda"};
    std::vector<uint32_t> numbers = plat::sysblock::DriveNumbers();
    ASSERT_EQ(numbers.size(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(numbers[i], i);
        EXPECT_EQ(plat::sysblock::DevicePath(i), plat::Utf8ToUtf16(Node(expected[i])));
    }
    // The first number past the list has an empty path.
    EXPECT_TRUE(plat::sysblock::DevicePath(static_cast<uint32_t>(expected.size())).empty());
    // The platform lists the same numbers, before any registered image.
    std::vector<uint32_t> all = plat::GetPhysicalDriveNumbers();
    // std::equal reads as many elements from `all` as `numbers` has, so the length is checked
    // first. Images registered by other tests may follow at the end.
    ASSERT_GE(all.size(), numbers.size());
    EXPECT_TRUE(std::equal(numbers.begin(), numbers.end(), all.begin()));
}

TEST_F(FakeSysfs, AtMostSixteenDrives) {
    // Twenty drives, "sda" to "sdt", of which the first sixteen count; number 15 is therefore
    // "sdp". The temporary string lives until the end of the statement, long enough for AddNamed
    // to copy the name.
    for (char c = 'a'; c <= 't'; ++c) AddNamed({(std::string("sd") + c).c_str()});
    std::vector<uint32_t> numbers = plat::sysblock::DriveNumbers();
    ASSERT_EQ(numbers.size(), 16u);
    EXPECT_EQ(plat::sysblock::DevicePath(15), plat::Utf8ToUtf16(Node("sdp")));
}

TEST_F(FakeSysfs, GeometryMediaAndModel) {
    // The total is counted in the drive's own sectors: 8 MiB is 16384 sectors of 512 bytes but
    // 2048 of 4096. Media 12 is fixed and 11 removable. The label is the model without its
    // trailing spaces, and the vendor is not part of it.
    struct Case {
        FakeDrive drive;
        uint32_t sectorSize, media;
        uint64_t totalSectors;
        const char* label;
    } cases[] = {
        {{"sda", 8u << 20, "512", "0", "QEMU HARDDISK   ", "ATA     "}, 512, 12, 16384, "QEMU HARDDISK"},
        {{"sda", 8u << 20, "4096", "1", "Ultra Fit", "SanDisk "}, 4096, 11, 2048, "Ultra Fit"},
        {{"sda", 3u << 20, "", "0", "", ""}, 512, 12, 6144, ""},   // no block size given: 512
    };
    for (const auto& c : cases) {
        // Add does not delete files, so without this the last row, which writes no block size,
        // would find the 4096 of the row before.
        fs::remove_all(Block("sda"));
        Add(c.drive);
        plat::DriveGeometry g;
        ASSERT_TRUE(plat::GetDriveGeometry(0, g));
        EXPECT_EQ(g.exactSize, c.drive.bytes);
        DeviceHandle h = RAW_OpenDevice(0);
        ASSERT_NE(h, kInvalidDeviceHandle);
        uint32_t sectorSize = 0, media = 0;
        uint64_t total = 0;
        char label[255] = {};
        RAW_GetSectorSize(h, &sectorSize);
        RAW_GetMediaType(h, &media);
        RAW_GetTotalSectors(h, &total);
        RAW_GetLabel(h, label, sizeof label);
        EXPECT_EQ(sectorSize, c.sectorSize);
        EXPECT_EQ(media, c.media);
        EXPECT_EQ(total, c.totalSectors);
        EXPECT_STREQ(label, c.label);
        std::string vendor, product;
        ASSERT_TRUE(plat::GetDriveModel(0, vendor, product));
        EXPECT_EQ(product, c.label);
        RAW_CloseDevice(h);
    }
}

TEST_F(FakeSysfs, ProbingTwoDrivesGivesTwoHandlesAndFourteenInfoLines) {
    FakeDrive a, b;
    a.name = "sda";
    b.name = "sdb";
    b.removable = "1";
    Add(a);
    Add(b);
    LogCapture log;
    std::vector<DeviceHandle> handles;
    for (uint32_t n = 0; n < 16; ++n) {
        DeviceHandle h = RAW_OpenDevice(n);
        if (h != kInvalidDeviceHandle) handles.push_back(h);
    }
    auto lines = log.Lines();
    // The failed opens in between must not use up slots, and the two drives come first, so their
    // handles equal their numbers.
    EXPECT_EQ(handles, (std::vector<DeviceHandle>{0, 1}));
    EXPECT_EQ(CountLevel(lines, "ERROR"), 0u);
    size_t failures = 0;
    for (uint32_t n = 2; n < 16; ++n) {
        std::string d = std::to_string(n);
        if (HasLine(lines, RawLine("INFO", "RAW_OpenDevice(" + d + "): CreateFile(\\\\.\\PhysicalDrive" + d +
                                               ") failed with code 2")))
            ++failures;
    }
    EXPECT_EQ(failures, 14u);
    EXPECT_TRUE(HasLine(lines, RawLine("INFO", "RAW_OpenDevice(1): sector size 512, total sectors 16384")));
    // Asked for after Lines() has ended the capture, so this call adds nothing to the lines
    // counted above.
    uint32_t media = 0;
    RAW_GetMediaType(1, &media);
    EXPECT_EQ(media, kMediaRemovable);
    // Each drive reads its own sectors.
    uint8_t sector[512];
    ASSERT_EQ(RAW_ReadSectors(1, 1234, 1, sector), DS_OK);
    // Sector 1234 begins with D2 04, and 0xD2 | 0x04 << 8 is 1234 again; two bytes are enough for
    // numbers below 65536.
    EXPECT_EQ(sector[0] | sector[1] << 8, 1234);
}

// Drives that are there but cannot be used: each open fails with one INFO line and no ERROR.
TEST_F(FakeSysfs, UnusableDrivesFailToOpenAtInfo) {
    // A block size that cannot be parsed counts as 0 and is refused, unlike a missing file, which
    // means 512. A drive of size 0 opens its node but fails at the geometry step with 21, the
    // Windows code for a device that is not ready.
    struct Case {
        const char* what;
        FakeDrive drive;
        std::string line;   // after "RAW_OpenDevice(0): "
    } cases[] = {
        {"zero sector size", {"sda", 8u << 20, "0"}, "invalid geometry, sector size 0"},
        {"garbage sector size", {"sda", 8u << 20, "lots"}, "invalid geometry, sector size 0"},
        {"huge sector size", {"sda", 8u << 20, "1048576"}, "invalid geometry, sector size 1048576"},
        {"no medium", {"sda", 0, "512", "1"},
         "DeviceIoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY) failed with code 21"},
        {"listed but its device node is gone", {"sda", 8u << 20, "512", "0", "", "", false},
         "CreateFile(\\\\.\\PhysicalDrive0) failed with code 2"},
    };
    for (const auto& c : cases) {
        fs::remove_all(Block("sda"));
        // The node has to go as well: the last row creates none and would otherwise open the one
        // from the row before.
        fs::remove(Node("sda"));
        Add(c.drive);
        LogCapture log;
        EXPECT_EQ(RAW_OpenDevice(0), kInvalidDeviceHandle) << c.what;
        EXPECT_NE(plat::LastError(), 0u) << c.what;
        auto lines = log.Lines();
        EXPECT_EQ(CountLevel(lines, "ERROR"), 0u) << c.what;
        ASSERT_FALSE(lines.empty());
        // The reason must come last; the entry line and those of the slot search stand before it.
        EXPECT_EQ(lines.back(), RawLine("INFO", "RAW_OpenDevice(0): " + c.line)) << c.what;
        EXPECT_EQ(RawDisks()[0].inUse, 0) << c.what;
    }
    // A size that is not a number.
    fs::remove_all(Block("sda"));
    FakeDrive d;
    d.name = "sda";
    Add(d);
    // Replaces the valid size that Add has just written, so this is the only thing wrong with the
    // drive.
    Write(Block("sda") + "/size", "many\n");
    EXPECT_EQ(RAW_OpenDevice(0), kInvalidDeviceHandle);
}

TEST_F(FakeSysfs, DriveThatDisappears) {
    FakeDrive a, b;
    a.name = "sda";
    b.name = "sdb";
    Add(a);
    Add(b);
    DeviceHandle h = RAW_OpenDevice(1);
    // Drive number 1 gets handle 0, because the handle is the first free slot; the log line below
    // shows that 0.
    ASSERT_EQ(h, 0u);
    uint8_t sector[512];
    ASSERT_EQ(RAW_ReadSectors(h, 10, 1, sector), DS_OK);
    // Unplugged: the data goes away under the open handle, and the drive leaves the list.
    ASSERT_EQ(::truncate(Node("sdb").c_str(), 0), 0);
    fs::remove_all(Block("sdb"));
    {
        // The braces end this capture before the next one starts; both use the same file name, and
        // the destructor closes the log and deletes the file.
        LogCapture log;
        EXPECT_EQ(RAW_ReadSectors(h, 8000, 1, sector), DS_FAILED);
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{RawLine("ERROR", "RAW_ReadSectors(0): ReadFile(1) failed with code 38")});
    }
    // Closing must work although the drive is gone, so that its slot becomes free again.
    EXPECT_EQ(RAW_CloseDevice(h), DS_OK);
    LogCapture log;
    EXPECT_EQ(RAW_OpenDevice(1), kInvalidDeviceHandle);
    EXPECT_EQ(CountLevel(log.Lines(), "ERROR"), 0u);
    EXPECT_NE(RAW_OpenDevice(0), kInvalidDeviceHandle);   // the other drive is still there
}

}  // namespace
