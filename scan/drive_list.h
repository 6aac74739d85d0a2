// The drives a scan can be started on, as the program's drive lists show them: the physical
// drives the disk library can open, named "硬盘 n" in the order they are listed, and the logical
// volumes the system (or a registered image) offers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct PhysicalDriveEntry {
    uint32_t number = 0;          // the disk library's drive number
    std::u16string name;          // "硬盘 0", "硬盘 1", ... counting the listed drives
    uint32_t sectorSize = 0;
    uint64_t totalSectors = 0;
    uint32_t mediaType = 0;       // kMediaRemovable, kMediaFixed or another value (disk/raw.h)
    std::u16string model;         // the drive's label, empty when it has none
    uint64_t bytes() const { return uint64_t(sectorSize) * totalSectors; }
};

// Drive numbers the lists probe: 0 to 15, then every other drive the platform knows (disk
// images from 16 up). A drive that fails to open, or whose media type cannot be read, is not
// listed; nor is one above the library's 8-bit drive numbers.
std::vector<PhysicalDriveEntry> ListPhysicalDrives();

// The name of the `index`-th listed physical drive: "硬盘 %d".
std::u16string PhysicalDriveName(size_t index);

// A drive's size as the physical drive list writes it: whole megabytes of 1000000 bytes,
// "%.1f Mb" below 1024 of them, "%.1f Gb" (megabytes / 1000) from there.
std::u16string DriveSizeText(uint64_t bytes);

struct LogicalVolumeEntry {
    std::u16string root;          // "c:\"
    plat::DriveType type = plat::DriveType::Unknown;
    std::u16string fileSystem;    // empty when the system does not say
    bool haveSpace = false;
    uint64_t size = 0, free = 0;  // bytes, when haveSpace
    bool havePartition = false;
    plat::PartitionInfo partition;
};

// Every logical volume the platform reports, in its order.
std::vector<LogicalVolumeEntry> ListLogicalVolumes();
