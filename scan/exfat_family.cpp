// The exFAT row of the table of volume families.
#include "disk/exfat.h"
#include "layout/boot.h"
#include "layout/exfat.h"
#include "scan/drive_scan.h"
#include "scan/exfat_scan.h"
#include "scan/jpeg_mend.h"
#include "scan/scan_context.h"
#include "scan/volume_family.h"

namespace {

bool Probe(const uint8_t* head, size_t length) {
    return layout::IdentifyVolume(head, length, 0).kind == layout::VolumeKind::Exfat;
}

void Close(DeviceHandle h) { EXFAT_CloseDevice(h); }

void BasicScan(const ScanContext& ctx, const std::u16string& key, DeviceHandle h, DriveScan& scan, const VolumeSpace& space) {
    FileRecord& root = NewScanRoot(scan, h, key, RecordKind::Exfat);
    uint32_t clusterSize = 0;
    EXFAT_GetClusterSize(h, &clusterSize);
    RecordId nextId = FirstScanId;
    const uint64_t used = clusterSize == 0 ? 0 : (space.totalBytes - space.freeBytes) / clusterSize;
    PopulateExfat(ctx.progress, scan, root, nextId, used);
    if (!(ctx.progress && ctx.progress->cancelRequested()) && clusterSize != 0)
        MendFragmentedJpegs(scan, h, RecordKind::Exfat, space.totalBytes / clusterSize + layout::exfat::kFirstDataCluster);
}

// By the allocation bitmap, and after a complete walk by what the files and folders in use own,
// as the ratings count them.
bool UnitInUse(DeviceHandle h, uint64_t unit, const OwnedUnits& owned) {
    bool free = false;
    if (ExfatClusterFree(h, unit, owned, free) != DS_OK) return true;
    return !free;
}

// The clusters of the heap that lie before the end of the device.
uint64_t HeldEnd(DeviceHandle h, char16_t letter, uint32_t cluster) {
    const uint64_t bytes = VolumeDeviceBytes(letter);
    layout::exfat::Geometry g;
    if (bytes == 0 || cluster == 0 || EXFAT_GetGeometry(h, &g) != DS_OK || g.bytesPerSector == 0) return ~uint64_t{0};
    const uint64_t heap = uint64_t{g.clusterHeapOffset} * g.bytesPerSector;
    return layout::exfat::kFirstDataCluster + (bytes > heap ? (bytes - heap) / cluster : 0);
}

// The physical scan reads the clusters the bitmap marks free (outside the heap, or a failed
// test: in use).
bool ScanWanted(DeviceHandle h, uint64_t unit) { return !UnitInUse(h, unit, OwnedUnits{}); }

constexpr const char16_t* kNames[] = {u"exFAT", nullptr};

// The entry's time in UTC, with the odd second its 10 ms field holds (a DOS time keeps even
// seconds only).
bool RecordTime(const FileRecord& r, uint64_t& local) {
    uint64_t utc = 0;
    if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, utc)) return false;
    if (r.oddSecond) utc += 10000000ull;
    return UtcFileTime(utc, local);
}

// Kept in UTC: the modification with the odd second its 10 ms field gives; the creation (10 ms)
// and the access as the walk stored them.
bool StoredTimesOf(const FileRecord& r, StoredTimes& out) {
    uint64_t utc = 0;
    if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, utc)) return false;
    out.modified = r.oddSecond ? utc + 10000000ull : utc;
    out.created = r.createdTime;
    out.createdDigits = 2;
    out.accessed = r.accessedTime;
    return true;
}
}  // namespace

// The scan stores an entry's time in UTC (its offset applied); carved files hold the scan's.
// exFAT shares partition type 0x07 with NTFS, and removable media are taken as FAT: its boot
// region tells it.
const VolumeFamily kExfatFamily = {
    .id = kFamilyExfat, .kind = RecordKind::Exfat, .name = u"exFAT", .key = "exfat",
    .probe = Probe, .probedByBootSector = true, .fileSystemNames = kNames,
    .open = EXFAT_OpenDevice, .close = Close, .openName = u"EXFAT_OpenDevice", .openFailedText = 0, .usable = nullptr,
    .clusterSize = EXFAT_GetClusterSize, .firstDataUnit = layout::exfat::kFirstDataCluster,
    .basicScan = BasicScan, .unitInUse = UnitInUse, .recordTime = RecordTime, .storedTimes = StoredTimesOf, .layout = &recovery::kExfatClusters,
    .scanChunkUnits = 1, .heldEnd = HeldEnd, .scanWanted = ScanWanted, .logUnreadable = nullptr,
};
