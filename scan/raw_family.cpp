// The row of whole drives, read sector by sector, in the table of volume families.
#include "disk/raw.h"
#include "scan/deep_scan.h"
#include "scan/file_list.h"
#include "scan/volume_family.h"

namespace {

DeviceHandle Open(const std::u16string& key) { return RAW_OpenDevice(PhysicalDriveNumber(key)); }
void Close(DeviceHandle h) { RAW_CloseDevice(h); }

// A carved file holds the scan's time, in UTC; the drive's root none.
bool RecordTime(const FileRecord& r, uint64_t& local) { return r.firstUnit != 0 && UtcDosTime(r, local); }

// The sectors the drive or image holds.
uint64_t HeldEnd(DeviceHandle h, char16_t, uint32_t) {
    uint64_t total = 0;
    return RAW_GetTotalSectors(h, &total) == DS_OK ? total : ~uint64_t{0};
}

}  // namespace

const VolumeFamily kRawFamily = {
    .id = kFamilyRaw, .kind = RecordKind::PhysicalDrive, .name = u"PhysicalDevice", .key = "physical",
    .probe = nullptr, .probedByBootSector = false, .fileSystemNames = nullptr,
    .open = Open, .close = Close, .openName = u"FAT_OpenDevice", .openFailedText = 0, .usable = nullptr,
    .clusterSize = RAW_GetSectorSize, .firstDataUnit = 0,
    .basicScan = nullptr, .unitInUse = nullptr, .recordTime = RecordTime, .layout = &recovery::kDriveSectors,
    // Every sector is read, several at a time.
    .scanChunkUnits = kSectorsPerDeepScanChunk, .heldEnd = HeldEnd, .scanWanted = nullptr, .logUnreadable = nullptr,
};
