// The FAT12/16/32 row of the table of volume families.
#include "disk/fat.h"
#include "disk/log.h"
#include "layout/boot.h"
#include "scan/drive_scan.h"
#include "scan/fat_scan.h"
#include "scan/jpeg_mend.h"
#include "scan/scan_context.h"
#include "scan/volume_family.h"

namespace {

bool Probe(const uint8_t* head, size_t length) {
    const layout::VolumeKind k = layout::IdentifyVolume(head, length, 0).kind;
    return k == layout::VolumeKind::Fat12 || k == layout::VolumeKind::Fat16 || k == layout::VolumeKind::Fat32;
}

void Close(DeviceHandle h) { FAT_CloseDevice(h); }

void BasicScan(const ScanContext& ctx, const std::u16string& key, DeviceHandle h, DriveScan& scan, const VolumeSpace& space) {
    FileRecord& root = NewScanRoot(scan, h, key, RecordKind::Fat);
    uint32_t clusterSize = 0;
    FAT_GetClusterSize(h, &clusterSize);
    FatFileHandle rootDir = 0;
    if (FAT_OpenRootDirectory(h, &rootDir) != DS_OK) return;
    RecordId nextId = FirstScanId;
    const uint32_t used = clusterSize == 0 ? 0 : static_cast<uint32_t>((space.totalBytes - space.freeBytes) / clusterSize);
    uint32_t seen = 0;
    PopulateFAT(ctx.progress, scan, root, rootDir, nextId, used, seen);
    if (!(ctx.progress && ctx.progress->cancelRequested())) PopulateLostFatFolders(ctx.progress, scan, root, nextId);
    if (!(ctx.progress && ctx.progress->cancelRequested()) && clusterSize != 0)
        MendFragmentedJpegs(scan, h, RecordKind::Fat, space.totalBytes / clusterSize + fat::kFirstDataCluster);
}

// By its FAT entry (cached by the disk library).
bool UnitInUse(DeviceHandle h, uint64_t unit, const OwnedUnits&) {
    uint64_t entry = 1;
    if (FAT_GetClusterChain(h, unit, &entry, 1) != DS_OK) return true;
    return entry != 0;
}

// The clusters whose sectors lie before the end of the device.
uint64_t HeldEnd(DeviceHandle h, char16_t letter, uint32_t cluster) {
    const uint64_t bytes = VolumeDeviceBytes(letter);
    uint32_t sector = 0;
    uint64_t heap = 0;   // first sector of cluster 2
    if (bytes == 0 || cluster == 0 || FAT_GetSectorSize(h, &sector) != DS_OK || sector == 0 ||
        FAT_GetFirstSectorOfCluster(h, fat::kFirstDataCluster, &heap) != DS_OK)
        return ~uint64_t{0};
    const uint64_t sectors = bytes / sector;
    return fat::kFirstDataCluster + (sectors > heap ? (sectors - heap) / (cluster / sector) : 0);
}

// The physical scan reads the clusters whose FAT entry is 0 (a failed query counts as free).
bool ScanWanted(DeviceHandle h, uint64_t unit) {
    uint64_t entry = 0;
    bool end = false;
    FAT_GetClusterEntryInFAT(h, unit, &entry, &end);
    return entry == 0;
}

void LogUnreadable(DeviceHandle h, uint64_t unit) {
    uint64_t sector = 0;
    FAT_GetFirstSectorOfCluster(h, unit, &sector);
    WriteLog(AppLog(), LOG_ERROR, u"DeepScan(handle=%d): 读取扇区 %I64d 失败", h, sector);
}

// The modification as the volume stores it (local time) taken to UTC in this computer's zone;
// the creation (10 ms) and the access (a day) as the walk took them to UTC.
bool StoredTimesOf(const FileRecord& r, StoredTimes& out) {
    uint64_t local = 0, utc = 0;
    if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, local) || !plat::LocalFileTimeToFileTime(local, utc))
        return false;
    out.modified = utc;
    out.created = r.createdTime;
    out.createdDigits = 2;
    out.accessed = r.accessedTime;
    return true;
}

constexpr const char16_t* kNames[] = {u"FAT", u"FAT32", nullptr};

}  // namespace

// A FAT directory entry holds the local time of the machine that wrote it: shown as it is, in
// any time zone (carved files too: their time is the scan's).
const VolumeFamily kFatFamily = {
    .id = kFamilyFat, .kind = RecordKind::Fat, .name = u"FAT", .key = "fat",
    .probe = Probe, .probedByBootSector = false, .fileSystemNames = kNames,
    .open = FAT_OpenDevice, .close = Close, .openName = u"FAT_OpenDevice", .openFailedText = 0, .usable = nullptr,
    .clusterSize = FAT_GetClusterSize, .firstDataUnit = fat::kFirstDataCluster,
    .basicScan = BasicScan, .unitInUse = UnitInUse, .recordTime = LocalDosTime, .storedTimes = StoredTimesOf, .layout = &recovery::kFatClusters,
    .scanChunkUnits = 1, .heldEnd = HeldEnd, .scanWanted = ScanWanted, .logUnreadable = LogUnreadable,
};
