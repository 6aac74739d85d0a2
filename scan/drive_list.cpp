/*
 * Collects the physical drives and logical volumes afresh on each call, keeping nothing between
 * calls. Physical drives are found by opening candidate numbers through the RAW_ functions, with
 * each handle closed before the next number; volumes are described by platform queries alone.
 */
#include "scan/drive_list.h"

#include <cstdio>
#include <set>

#include "disk/log.h"
#include "disk/raw.h"
#include "core/strings.h"
#include "platform/text.h"

namespace {
constexpr uint32_t kProbedDrives = 16;
constexpr uint32_t kMaxLibraryDrive = 0xFF;
}  // namespace

std::u16string PhysicalDriveName(size_t index) {
    return FormatText(LoadStringText(IDS_PHYSICAL_DRIVE_NAME), static_cast<int>(index));
}

// The integer division drops the fraction before formatting: 1023999999 bytes give "1023.0 Mb",
// 1024000000 give "1.0 Gb" and 500107862016 give "500.1 Gb".
std::u16string DriveSizeText(uint64_t bytes) {
    const float mb = static_cast<float>(bytes / 1000000);
    char buf[64];
    if (mb < 1024) std::snprintf(buf, sizeof buf, "%.1f Mb", mb);
    else std::snprintf(buf, sizeof buf, "%.1f Gb", mb / 1000);
    return plat::Utf8ToUtf16(buf);
}

std::vector<PhysicalDriveEntry> ListPhysicalDrives() {
    // The set merges numbers that are both probed and reported, and sorts them, so the list runs
    // in ascending drive number.
    std::set<uint32_t> numbers;
    for (uint32_t n = 0; n < kProbedDrives; ++n) numbers.insert(n);
    for (uint32_t n : plat::GetPhysicalDriveNumbers()) numbers.insert(n);
    std::vector<PhysicalDriveEntry> out;
    for (uint32_t n : numbers) {
        if (n > kMaxLibraryDrive) continue;
        const DeviceHandle h = RAW_OpenDevice(n);
        if (h == kInvalidDeviceHandle) continue;
        PhysicalDriveEntry d;
        d.number = n;
        if (RAW_GetMediaType(h, &d.mediaType) != DS_OK) {
            RAW_CloseDevice(h);
            continue;
        }
        // Counts the drives accepted so far, so skipped numbers leave no gap: if only 0 and 2
        // open, they are named with 0 and 1.
        d.name = PhysicalDriveName(out.size());
        RAW_GetSectorSize(h, &d.sectorSize);
        RAW_GetTotalSectors(h, &d.totalSectors);
        // Zero-filled and one byte longer than the length passed, so the text stays terminated.
        char label[256] = {};
        if (RAW_GetLabel(h, label, 255) == DS_OK) d.model = plat::AnsiToUtf16(label);
        RAW_CloseDevice(h);
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<LogicalVolumeEntry> ListLogicalVolumes() {
    std::vector<LogicalVolumeEntry> out;
    for (const auto& root : plat::GetLogicalDrives()) {
        LogicalVolumeEntry v;
        v.root = root;
        v.type = plat::GetDriveType(root);
        std::u16string fileSystem;
        if (plat::GetFileSystemName(root, fileSystem)) v.fileSystem = fileSystem;
        plat::FreeSpace fs;
        if (plat::GetDiskFreeSpace(root, fs)) {
            // Widened first so that the product with the cluster count is computed in 64 bits.
            const uint64_t cluster = uint64_t(fs.bytesPerSector) * fs.sectorsPerCluster;
            v.haveSpace = true;
            v.size = cluster * fs.totalClusters;
            v.free = cluster * fs.freeClusters;
        }
        v.havePartition = plat::GetPartitionInfo(root, v.partition);
        out.push_back(std::move(v));
    }
    return out;
}
