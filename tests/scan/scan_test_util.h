// Helpers of the scan tests: a FAT volume image opened through the disk library, a scripted
// progress sink, and a basic scan of the root as the scan dispatch runs it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "disk/fat.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "scan/drive_scan.h"
#include "scan/fat_scan.h"
#include "tests/common/scripted_progress.h"
#include "scan/tree.h"

// An image registered as a drive and opened as a FAT volume.
class FatVolume {
public:
    explicit FatVolume(const std::string& imagePath) {
        auto drive = plat::RegisterImage(plat::Utf8ToUtf16(imagePath));
        if (!drive || drive->wholeDisk) return;
        letter = drive->letter;
        handle = FAT_OpenDevice(std::u16string{letter, u':'});
    }
    ~FatVolume() {
        if (handle != kInvalidDeviceHandle) FAT_CloseDevice(handle);
    }
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;
    bool ok() const { return handle != kInvalidDeviceHandle; }

    // (total − free) clusters, as the scan dispatch computes the progress denominator.
    uint32_t UsedClusters() const {
        plat::FreeSpace fs;
        if (!plat::GetDiskFreeSpace(std::u16string{letter, u':', u'\\'}, fs)) return 0;
        return fs.totalClusters - fs.freeClusters;
    }

    char16_t letter = 0;
    DeviceHandle handle = kInvalidDeviceHandle;
};

struct ScanResult {
    std::unique_ptr<DriveScan> scan = std::make_unique<DriveScan>();
    RecordId nextId = FirstScanId;
    uint32_t clustersSeen = 0;
    FileRecord& root() { return scan->Get(RootRecordId); }
};

// The basic scan of the volume's root, with the root record of a new scan, then
// MarkEmptyFolders on the root.
inline ScanResult ScanVolume(FatVolume& v, ProgressSink* progress, uint32_t usedClusters) {
    ScanResult r;
    FileRecord& root = r.scan->Get(RootRecordId);
    root.isFolder = true;
    root.device = v.handle;
    root.driveLetter = v.letter;
    root.kind = RecordKind::Fat;
    FatFileHandle dir = 0;
    EXPECT_EQ(FAT_OpenRootDirectory(v.handle, &dir), DS_OK);
    PopulateFAT(progress, *r.scan, root, dir, r.nextId, usedClusters, r.clustersSeen);
    MarkEmptyFolders(root, *r.scan);
    return r;
}

// The path of a record from the root, "/" separated, in UTF-8.
inline std::string RecordPath(DriveScan& scan, const FileRecord& r) {
    std::string path;
    const FileRecord* p = &r;
    for (int guard = 0; p && p->id != RootRecordId && guard < 100000; ++guard) {
        path = "/" + plat::Utf16ToUtf8(p->name) + path;
        p = scan.Find(p->parentId);
    }
    return path;
}
