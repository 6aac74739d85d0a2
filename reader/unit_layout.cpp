/*
 * Puts the FAT, NTFS, exFAT and raw-sector libraries behind one table of function pointers and
 * flags, so a reader can size and read units without knowing the family. A reader looks up the
 * layout by record kind, asks it for the unit size once, and hands the sectors-per-unit it got
 * back to each read. The table is shared by the whole process and is written without a lock, so
 * registrations belong before the lookups that should see them.
 */
#include "reader/unit_layout.h"

#include <array>

#include "disk/exfat.h"
#include "disk/fat.h"
#include "disk/log.h"
#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"
#include "disk/raw.h"
#include "disk/raw_detail.h"

namespace recovery {

namespace {

// A cluster must be a whole number of sectors: 4096 over 512 gives 8. The zero test comes first
// because the remainder would otherwise divide by zero.
bool FatUnitSize(DeviceHandle device, uint32_t& unit, uint32_t& sectorsPerUnit) {
    uint32_t sector = 0;
    if (FAT_GetClusterSize(device, &unit) != DS_OK || FAT_GetSectorSize(device, &sector) != DS_OK) return false;
    if (sector == 0 || unit % sector != 0) return false;
    sectorsPerUnit = unit / sector;
    return true;
}

DiskStatus FatReadUnits(DeviceHandle device, uint64_t unit, uint32_t count, uint32_t sectorsPerUnit, uint8_t* buffer) {
    // Clusters that follow each other lie in sectors that do.
    uint64_t sector = 0, last = 0;
    DiskStatus st = FAT_GetFirstSectorOfCluster(device, unit, &sector);
    if (st == DS_OK && count > 1) st = FAT_GetFirstSectorOfCluster(device, unit + count - 1, &last);
    if (st != DS_OK) return st;
    // With 4 clusters of 8 sectors, the last one must start exactly 24 sectors after the first.
    // Anything else fails here, because the single request below would return the wrong sectors.
    if (count > 1 && last - sector != uint64_t{count - 1} * sectorsPerUnit) return DS_FAILED;
    // The product is formed in 64 bits because the request below multiplies in 32, where a large
    // count would wrap to a short read.
    if (uint64_t{count} * sectorsPerUnit > UINT32_MAX) return DS_FAILED;
    return FAT_ReadSectors(device, sector, count * sectorsPerUnit, buffer);
}

// The third argument stays untouched here and in the exFAT and drive versions: their reads take
// unit numbers directly and ignore it.
bool NtfsUnitSize(DeviceHandle device, uint32_t& unit, uint32_t&) { return GetNTFSClusterSize(device, &unit) == DS_OK; }
DiskStatus NtfsReadUnits(DeviceHandle device, uint64_t unit, uint32_t count, uint32_t, uint8_t* buffer) {
    return ReadClusters(device, unit, count, buffer);
}

bool ExfatUnitSize(DeviceHandle device, uint32_t& unit, uint32_t&) { return EXFAT_GetClusterSize(device, &unit) == DS_OK; }
DiskStatus ExfatReadUnits(DeviceHandle device, uint64_t unit, uint32_t count, uint32_t, uint8_t* buffer) {
    return EXFAT_ReadClusters(device, unit, count, buffer);
}

bool SectorSize(DeviceHandle device, uint32_t& unit, uint32_t&) { return RAW_GetSectorSize(device, &unit) == DS_OK; }
DiskStatus SectorRead(DeviceHandle device, uint64_t unit, uint32_t count, uint32_t, uint8_t* buffer) {
    return RAW_ReadSectors(device, unit, count, buffer);
}

// A slot's device, read from several threads: only while no log lines are written.
template <class Entry>
bool Concurrent(const Entry* slot) {
    return slot && slot->volume && slot->volume->ConcurrentReads() && !IsLoggingOn();
}

bool ExfatConcurrent(DeviceHandle device) { return Concurrent(ExfatVolumes().Get(device)); }
bool SectorsConcurrent(DeviceHandle device) {
    const RawDiskEntry* e = RawDisks().Get(device);
    return e && e->device && e->device->ConcurrentReads() && !IsLoggingOn();
}

// Record kinds are one byte: every value has its slot.
std::array<const UnitLayout*, 256>& Index() {
    // Built once, on first use. It stores only addresses, so it does not depend on the layouts
    // below being initialised yet. Kinds not listed stay null.
    static std::array<const UnitLayout*, 256> index = [] {
        std::array<const UnitLayout*, 256> a{};
        a[static_cast<uint8_t>(RecordKind::Fat)] = &kFatClusters;
        a[static_cast<uint8_t>(RecordKind::Ntfs)] = &kNtfsClusters;
        a[static_cast<uint8_t>(RecordKind::Exfat)] = &kExfatClusters;
        a[static_cast<uint8_t>(RecordKind::PhysicalDrive)] = &kDriveSectors;
        return a;
    }();
    return index;
}

}  // namespace

bool FatReadsConcurrently(DeviceHandle device) { return !win9xMode && Concurrent(FatVolumes().Get(device)); }
bool NtfsReadsConcurrently(DeviceHandle device) { return Concurrent(NtfsVolumes().Get(device)); }

// The values are positional: size, read, throughMft, limit, validSizeZeros, firstDataUnit,
// concurrentReads. Swapping the two flags would still compile.
const UnitLayout kFatClusters = {FatUnitSize,         FatReadUnits,          false, UnitLimit::Always, false,
                                 fat::kFirstDataCluster, FatReadsConcurrently};
const UnitLayout kNtfsClusters = {NtfsUnitSize, NtfsReadUnits, true, UnitLimit::Never, false, 0, NtfsReadsConcurrently};
// A NoFatChain file lies in consecutive clusters; a deleted chained one is read the same way
// (deleting clears its chain), which its rating says.
const UnitLayout kExfatClusters = {ExfatUnitSize, ExfatReadUnits, false, UnitLimit::Never, true,
                                   layout::exfat::kFirstDataCluster, ExfatConcurrent};
const UnitLayout kDriveSectors = {SectorSize, SectorRead, false, UnitLimit::OnRequest, false, 0, SectorsConcurrent};

const UnitLayout* UnitLayoutOf(RecordKind kind) { return Index()[static_cast<uint8_t>(kind)]; }

// Replaces whatever the kind had, built-in layouts included. Only the pointer is kept.
void RegisterUnitLayout(RecordKind kind, const UnitLayout* layout) { Index()[static_cast<uint8_t>(kind)] = layout; }

}  // namespace recovery
