// The NTFS row of the table of volume families.
#include "core/string_ids.h"
#include "disk/ntfs.h"
#include "layout/boot.h"
#include "scan/drive_scan.h"
#include "scan/ntfs_scan.h"
#include "scan/scan_context.h"
#include "scan/volume_family.h"

namespace {

bool Probe(const uint8_t* head, size_t length) {
    return layout::IdentifyVolume(head, length, 0).kind == layout::VolumeKind::Ntfs;
}

DeviceHandle Open(const std::u16string& key) { return OpenMFT(key.c_str()); }
void Close(DeviceHandle h) { CloseMFT(h); }

// The MFT's size and record size must be known.
bool Usable(DeviceHandle h) {
    uint64_t mftSize = 0;
    uint32_t recordSize = 0;
    return GetMFTSize(h, &mftSize) == DS_OK && GetMFTRecordSize(h, &recordSize) == DS_OK && recordSize != 0;
}

void BasicScan(const ScanContext& ctx, const std::u16string& key, DeviceHandle h, DriveScan& scan, const VolumeSpace& space) {
    uint64_t mftSize = 0;
    uint32_t recordSize = 0;
    GetMFTSize(h, &mftSize);
    GetMFTRecordSize(h, &recordSize);
    uint64_t records = mftSize / recordSize;
    // The MFT cannot hold more records than the volume has room for.
    if (space.totalBytes != 0 && records > space.totalBytes / recordSize) records = space.totalBytes / recordSize;
    NtfsSequences sequences;
    NtfsMftWalk(ctx.progress, h, records, key, scan, &sequences);
    NtfsLinkRecords(h, key, scan, &sequences);
}

// By the volume bitmap (cached by the disk library).
bool UnitInUse(DeviceHandle h, uint64_t unit, const OwnedUnits&) {
    uint32_t free = 0;
    if (IsClusterFree(h, unit, &free) != DS_OK) return true;
    return !free;
}

// A record found through the MFT shows the $STANDARD_INFORMATION time the walk stored; a carved
// file (a record with a first unit) the scan's, in UTC.
bool RecordTime(const FileRecord& r, uint64_t& local) {
    if (r.firstUnit != 0) return UtcDosTime(r, local);
    uint64_t utc = 0;
    return NtfsRecordTime(r, utc) && UtcFileTime(utc, local);
}

// A file the walk found: the four times of its MFT record's $STANDARD_INFORMATION (100 ns) and
// its data's first cluster; a carved file or a folder the scan made: the scan's time, in UTC.
bool StoredTimesOf(const FileRecord& r, StoredTimes& out) {
    if (r.firstUnit == 0 && r.id < RecycleIdBase && r.id != OrphanRecordId && r.id != RootRecordId) {
        NtfsTimes times;
        if (!NtfsTimesOf(r, times)) return false;
        out.mftRecord = true;
        if (times.standard) {
            out.created = times.created;
            out.modified = times.modified;
            out.changed = times.changed;
            out.accessed = times.accessed;
            out.digits = 7;
            out.createdDigits = 7;
        }
        out.firstCluster = times.firstCluster;
        return out.modified != 0;
    }
    uint64_t utc = 0;
    if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, utc)) return false;
    out.modified = utc;
    return true;
}

// Files the walk found are rated when they are shown: the runs of their $DATA against the
// volume bitmap.
RecoveryChance Rate(FileRecord& r) { return r.firstUnit == 0 ? RateNtfsRecord(r) : RecoveryChance::NotRated; }

uint64_t HeldEnd(DeviceHandle, char16_t letter, uint32_t cluster) {
    const uint64_t bytes = VolumeDeviceBytes(letter);
    return bytes == 0 || cluster == 0 ? ~uint64_t{0} : bytes / cluster;
}

// The physical scan reads the clusters the bitmap marks free (a failed test counts as in use).
bool ScanWanted(DeviceHandle h, uint64_t unit) {
    uint32_t isFree = 0;
    IsClusterFree(h, unit, &isFree);
    return isFree != 0;
}

constexpr const char16_t* kNames[] = {u"NTFS", nullptr};

}  // namespace

const VolumeFamily kNtfsFamily = {
    .id = kFamilyNtfs, .kind = RecordKind::Ntfs, .name = u"NTFS", .key = "ntfs",
    .probe = Probe, .probedByBootSector = false, .fileSystemNames = kNames,
    .open = Open, .close = Close, .openName = u"OpenMFT", .openFailedText = IDS_NTFS_OPEN_FAILED, .usable = Usable,
    .clusterSize = GetNTFSClusterSize, .firstDataUnit = 0,
    .basicScan = BasicScan, .unitInUse = UnitInUse, .recordTime = RecordTime, .storedTimes = StoredTimesOf, .rate = Rate, .layout = &recovery::kNtfsClusters,
    .scanChunkUnits = 1, .heldEnd = HeldEnd, .scanWanted = ScanWanted, .logUnreadable = nullptr,
};
