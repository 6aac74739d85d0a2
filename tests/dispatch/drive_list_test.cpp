// The drive list the views and solvane-cli share: probing, names and size texts.
#include <gtest/gtest.h>

#include "dispatch_test_util.h"
#include "scan/drive_list.h"

using namespace dispatch_test;

namespace {

// Checks the text made from a byte count, then registers a two-partition disk image and looks it
// up again in both the physical drive list and the logical volume list.
TEST(DriveList, SizeTextsInWholeMegabytes) {
    struct Case { uint64_t bytes; std::u16string text; } cases[] = {
        {0, u"0.0 Mb"},
        {999999, u"0.0 Mb"},                // whole megabytes only
        {8388608, u"8.0 Mb"},
        {1023999999, u"1023.0 Mb"},
        {1024000000, u"1.0 Gb"},            // 1024 megabytes / 1000
        {500107862016ull, u"500.1 Gb"},
    };
    // A megabyte here is 1,000,000 bytes and its fraction is dropped: 500107862016 bytes are
    // 500107 megabytes, divided by 1000 and shown as 500.1 Gb.
    for (const Case& c : cases) EXPECT_EQ(DriveSizeText(c.bytes), c.text) << c.bytes;
}

TEST(DriveList, ARegisteredDiskIsListedAndNamedByItsPlaceInTheList) {
    const plat::ImageDrive d = Register(FixtureImage("raw/two-part-disk.img"));
    const std::vector<PhysicalDriveEntry> drives = ListPhysicalDrives();
    const PhysicalDriveEntry* found = nullptr;
    for (size_t i = 0; i < drives.size(); ++i) {
        // The name follows the index in the list, while the disk itself is recognised by its drive
        // number.
        EXPECT_EQ(drives[i].name, PhysicalDriveName(i));
        if (drives[i].number == d.driveNumber) found = &drives[i];
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->bytes(), d.size);
    EXPECT_EQ(found->model, u"two-part-disk.img");
    EXPECT_EQ(PhysicalDriveName(3), u"硬盘 3");

    bool listed = false;
    for (const LogicalVolumeEntry& v : ListLogicalVolumes())
        if (v.root[0] == d.partitions[0].letter) {
            listed = true;
            EXPECT_EQ(v.fileSystem, u"FAT");
            EXPECT_TRUE(v.haveSpace);
        }
    // Without this flag the checks in the loop would pass unnoticed when no volume has the
    // partition's letter.
    EXPECT_TRUE(listed);
}

}  // namespace
