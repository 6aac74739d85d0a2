// FAT volumes: opening, the boot sector, sector reads, the allocation table and chain walks.
#include <cstring>
#include <unordered_set>

#include "disk/fat.h"
#include "platform/text.h"

namespace {

using fat::Le16;
using fat::Le32;

// Used for log lines only: FAT_OpenDevice stores the handle in `index`, so the functions that take
// a slot pointer can still name the volume.
uint32_t SlotId(const FatVolumeEntry* slot) { return static_cast<uint32_t>(slot->index); }

// Drive number of a device string or path for the VWIN32 services: "a" is 1, "c" is 3.
uint32_t Win9xDriveNumber(const std::u16string& s) {
    return s.empty() ? 0 : static_cast<uint32_t>(s[0]) - 0x60;
}

// A Windows 9x read, split where the 16-bit sector count of one call would not hold it.
bool Win9xRead(uint32_t drive, uint64_t start, uint32_t count, uint32_t bytesPerSector,
               uint8_t* buffer) {
    // The services take a 32-bit sector number: a start beyond it would read another sector.
    if (start > UINT32_MAX || count > UINT32_MAX - start) return false;
    // 100000 sectors become two calls, one of 65535 and one of 34465, with the buffer moved on by
    // the bytes of each. A failure in a later call returns false although the earlier parts are
    // already in the buffer.
    while (count > 0) {
        uint16_t n = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
        if (!ExtReadLogicalSectors(vwin32Handle, drive, static_cast<uint32_t>(start), n, buffer))
            return false;
        start += n;
        count -= n;
        buffer += static_cast<size_t>(n) * bytesPerSector;
    }
    return true;
}

}  // namespace

namespace fat {

// The markers differ by type, so the same number may be a cluster on FAT32 and an end on FAT12. A
// free entry, 0, is not an end.
bool IsEndOfChain(FatType type, uint64_t cluster) {
    // No FAT entry is this wide. __GetClusterEntryInFAT relies on this test to keep its offset
    // arithmetic within 64 bits.
    if (cluster >= (uint64_t(1) << 32)) return true;
    switch (type) {
    case FAT12: return cluster >= kFat12EndOfChain;
    case FAT16: return cluster >= kFat16EndOfChain;
    default: return cluster >= kFat32EndOfChain;
    }
}

}  // namespace fat

// The one table of open volumes, built on first use and shared with the directory walker. Callers
// look a handle up with Get on each call and treat null as a bad handle.
FatTable& FatVolumes() {
    static FatTable table;
    return table;
}

// ---------------------------------------------------------------------------------------------

DeviceHandle FAT_OpenDevice(const std::u16string& deviceIn) {
    // Opens in a fixed order: free handle, sector size from the system, boot sector, signature,
    // geometry, then buffers sized from that geometry. Each failure returns kInvalidDeviceHandle,
    // and the local entry is destroyed with whatever it had opened.
    LogModule* log = FatLog();
    const char16_t* dev = deviceIn.c_str();
    WriteLog(log, LOG_INFO, u"FAT_OpenDevice(%s)", dev);
    FatTable& table = FatVolumes();
    DeviceHandle h = FindFreeHandleLogged(table, log);
    if (h == kInvalidDeviceHandle) {
        WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): FindFreeHandle failed", dev);
        return kInvalidDeviceHandle;
    }
    // Everything is built in a local entry and moved into the slot only when the open succeeds,
    // so a failed open leaves the slot free.
    FatVolumeEntry e;
    e.index = static_cast<int32_t>(h);

    std::u16string device = deviceIn;
    // "c:\" and "c:" both become "c:" here. The free-space call gets the root "c:\", while the
    // device path must end without the backslash, since "\\.\c:\" names the root folder and not
    // the volume.
    if (!device.empty() && device.back() == u'\\') device.pop_back();
    std::u16string root = device + u"\\";
    plat::FreeSpace fs;
    if (!plat::GetDiskFreeSpace(root, fs)) {
        WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): GetDiskFreeSpace failed", dev);
        return kInvalidDeviceHandle;
    }
    WriteLog(log, LOG_INFO,
             u"FAT_OpenDevice(%s): SectorsPerCluster=%d, BytesPerSector=%d. "
             u"NumberOfFreeClusters=%d, TotalNumberOfClusters=%d",
             dev, fs.sectorsPerCluster, fs.bytesPerSector, fs.freeClusters, fs.totalClusters);
    // The boot sector is read with the system's sector size; it must hold the fields up to the
    // signature.
    uint32_t systemSector = fs.bytesPerSector < fat::kMinBootSectorSize
                                ? static_cast<uint32_t>(fat::kMinBootSectorSize)
                                : fs.bytesPerSector;
    // This size comes from the system and serves the boot sector only. Later reads use the sector
    // size that the boot sector itself states.
    e.bootSector = plat::AlignedBuffer(systemSector);
    std::memset(e.bootSector.data(), 0, systemSector);

    // Stays 0 in Windows 9x mode, where no volume object exists to ask for its size;
    // ParseBootSector receives it either way.
    uint64_t deviceBytes = 0;
    if (!win9xMode) {
        e.devicePath = u"\\\\.\\" + device;
        e.volume = plat::OpenDevice(e.devicePath);
        if (!e.volume) {
            WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): CreateFile failed with code %d", dev,
                     plat::LastError());
            return kInvalidDeviceHandle;
        }
        if (!e.volume->ReadAt(0, e.bootSector.data(), systemSector)) {
            WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): ReadFile failed with code %d", dev,
                     plat::LastError());
            return kInvalidDeviceHandle;
        }
        deviceBytes = e.volume->Size();
    } else {
        // Kept without the "\\.\" prefix, because __ReadSectors takes the drive letter from the
        // first character of this path.
        e.devicePath = device;
        bool ok = vwin32Handle != nullptr &&
                  Win9xRead(Win9xDriveNumber(device), 0, 1, systemSector, e.bootSector.data());
        if (!ok) {
            WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): CreateFile failed", dev);
            return kInvalidDeviceHandle;
        }
    }

    const uint8_t* boot = e.bootSector.data();
    // Checked before the geometry is parsed, so that a sector without the signature is reported as
    // such and its bytes are not interpreted as sizes.
    if (boot[fat::kBootSignature] != fat::kBootSignature0 ||
        boot[fat::kBootSignature + 1] != fat::kBootSignature1) {
        WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): Boot block signature is incorrect", dev);
        return kInvalidDeviceHandle;
    }
    WriteLog(log, LOG_INFO, u"FAT_OpenDevice(%s): Boot block OEM signature is %5S", dev,
             std::string(reinterpret_cast<const char*>(boot + fat::kBootOemName), 8));
    // Fills e.geometry, on which all later sector arithmetic depends. Some fields are read even
    // after a failed check: the message below uses sectorsPerCluster to tell a zero from a value
    // that is not a power of two.
    fat::BootCheck check = fat::ParseBootSector(boot, systemSector, deviceBytes, e.geometry);
    if (check != fat::BootCheck::Ok) {
        const char16_t* why = u"the areas of the volume lie beyond its end";
        if (check == fat::BootCheck::BadSectorSize) why = u"bytes per sector is not usable";
        else if (check == fat::BootCheck::NoSectorsPerCluster)
            why = e.geometry.sectorsPerCluster == 0 ? u"sectors per cluster is 0" : u"sectors per cluster is not a power of two";
        else if (check == fat::BootCheck::NoTables) why = u"the volume has no FAT";
        WriteLog(log, LOG_ERROR, u"FAT_OpenDevice(%s): Boot block geometry is invalid: %s", dev,
                 why);
        return kInvalidDeviceHandle;
    }
    const fat::Geometry& g = e.geometry;
    // Indexed by the geometry's type, so the order of these lines must match the values of the
    // FatType constants.
    static const char16_t* const kTypeLines[] = {u"FAT_OpenDevice(%s): Device is FAT12",
                                                 u"FAT_OpenDevice(%s): Device is FAT16",
                                                 u"FAT_OpenDevice(%s): Device is FAT32"};
    WriteLog(log, LOG_INFO, kTypeLines[g.type], dev);

    // Two sectors, because a FAT12 entry can begin in the last byte of one sector and end in the
    // next.
    e.fatCache = plat::AlignedBuffer(size_t(2) * g.bytesPerSector);
    // Two clusters, which LoadWindow fills separately: one half for the current cluster of a
    // folder, the other for the one after it.
    e.clusterWindow = plat::AlignedBuffer(size_t(2) * g.bytesPerCluster);
    std::memset(e.fatCache.data(), 0, e.fatCache.size());
    std::memset(e.clusterWindow.data(), 0, e.clusterWindow.size());
    // UINT64_MAX stands for "nothing loaded". With 0 here, the zeroed buffers would pass for the
    // contents of sector 0 or cluster 0.
    e.cachedFatSector = UINT64_MAX;
    e.windowClusters[0] = e.windowClusters[1] = UINT64_MAX;
    // The entry is moved from here on, and `g` refers into it, so neither may be used after this
    // call.
    return PlaceInSlot(table, h, std::move(e));
}

DiskStatus FAT_CloseDevice(DeviceHandle handle) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_CloseDevice(%d)", handle);
    // Handles opened on folders and files of this volume are not removed here; their entries stay
    // in FatFileMap until FAT_CloseHandle.
    if (FatVolumes().Get(handle) == nullptr) return DS_BAD_HANDLE;
    FatVolumes().Release(handle);   // frees the buffers and closes the volume
    return DS_OK;
}

DiskStatus FAT_GetSectorSize(DeviceHandle handle, uint32_t* bytesPerSector) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_GetSectorSize(%d)", handle);
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    uint32_t v = slot->geometry.bytesPerSector;
    if (bytesPerSector) *bytesPerSector = v;
    WriteLog(FatLog(), LOG_INFO, u"FAT_GetSectorSize(handle %d): returning %d", handle, v);
    return DS_OK;
}

DiskStatus FAT_GetClusterSize(DeviceHandle handle, uint32_t* bytesPerCluster) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_GetClusterSize(%d)", handle);
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    if (bytesPerCluster) *bytesPerCluster = slot->geometry.bytesPerCluster;
    return DS_OK;
}

// On FAT12 and FAT16 the root lies right after the tables: 1 reserved sector and 2 FATs of 9
// sectors put it at sector 19. On FAT32 the root is an ordinary cluster chain, and this is the
// sector where its first cluster starts.
uint64_t __GetRootDirSecNum(FatVolumeEntry* slot) {
    const fat::Geometry& g = slot->geometry;
    uint64_t sector = g.type == fat::FAT32
                          ? __GetFirstSectorOfCluster(slot, g.rootCluster)
                          : uint64_t(g.reservedSectors) + uint64_t(g.numberOfFats) * g.fatSize;
    WriteLog(FatLog(), LOG_INFO, u"__GetRootDirSecNum(0x%x): returning %I64d", SlotId(slot),
             sector);
    return sector;
}

DiskStatus FAT_GetRootDirSecNum(DeviceHandle handle, uint64_t* sector) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_GetRootDirSecNum(%d)", handle);
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    uint64_t s = __GetRootDirSecNum(slot);
    if (sector) *sector = s;
    // Only the logged number is cut to 32 bits; the caller receives the full value.
    WriteLog(FatLog(), LOG_INFO, u"FAT_GetRootDirSecNum(handle %d): returning %d", handle,
             static_cast<uint32_t>(s));
    return DS_OK;
}

// Data clusters are numbered from 2. With 8 sectors per cluster and data starting at sector 100,
// cluster 5 starts at 3 * 8 + 100 = 124. The upper end is not checked against the volume's cluster
// count, so callers that need that test it first, as the directory walker does with IsDataCluster.
uint64_t __GetFirstSectorOfCluster(FatVolumeEntry* slot, uint64_t cluster) {
    uint64_t sector = fat::kNoSector;
    const uint64_t spc = slot->geometry.sectorsPerCluster;
    if (cluster >= fat::kFirstDataCluster && spc != 0) {
        uint64_t rel = cluster - fat::kFirstDataCluster;
        // The limit is divided rather than the product tested, so the multiplication and addition
        // cannot wrap round to a low, plausible sector; kNoSector is returned instead.
        if (rel <= (UINT64_MAX - slot->geometry.firstDataSector) / spc)
            sector = rel * spc + slot->geometry.firstDataSector;
    }
    WriteLog(FatLog(), LOG_INFO,
             u"__GetFirstSectorOfCluster(handle=0x%x, cluster=%I64d): returning %I64d",
             SlotId(slot), cluster, sector);
    return sector;
}

DiskStatus FAT_GetFirstSectorOfCluster(DeviceHandle handle, uint64_t cluster, uint64_t* sector) {
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    uint64_t s = __GetFirstSectorOfCluster(slot, cluster);
    if (sector) *sector = s;
    // The sector is stored even on failure, so the caller then finds kNoSector in it.
    return s == fat::kNoSector ? DS_FAILED : DS_OK;
}

// Sector numbers count from the start of the volume, in the boot sector's own sector size. The
// buffer must hold `count` such sectors, and after a failure its contents cannot be relied on.
DiskStatus __ReadSectors(FatVolumeEntry* slot, uint64_t start, uint32_t count, void* buffer) {
    LogModule* log = FatLog();
    const uint32_t id = SlotId(slot);
    WriteLog(log, LOG_INFO, u"__ReadSectors(handle=0x%x): reading %d sectors, start sector is %I64d)",
             id, count, start);
    const uint64_t bps = slot->geometry.bytesPerSector;
    // Comes before the buffer test: reading nothing succeeds even with a null buffer.
    if (count == 0) return DS_OK;
    if (buffer == nullptr || bps == 0) return DS_FAILED;
    if (win9xMode) {
        if (vwin32Handle == nullptr ||
            !Win9xRead(Win9xDriveNumber(slot->devicePath), start, count,
                       static_cast<uint32_t>(bps), static_cast<uint8_t*>(buffer))) {
            WriteLog(log, LOG_ERROR, u"__ReadSectors(handle=0x%x): ReadFile() failed", id);
            return DS_FAILED;
        }
        return DS_OK;
    }
    // The byte offset and length must stay within 64 bits and the address space.
    if (start > UINT64_MAX / bps) {
        WriteLog(log, LOG_ERROR, u"__ReadSectors(handle=0x%x): SetFilePointer() failed with code %d",
                 id, plat::kErrorInvalidParameter);
        return DS_FAILED;
    }
    const uint64_t length = uint64_t(count) * bps;
    // The size test matters where size_t has 32 bits: 8388608 sectors of 512 bytes make 2^32
    // bytes, which the cast would turn into 0.
    if (length > SIZE_MAX || !slot->volume ||
        !slot->volume->ReadAt(start * bps, buffer, static_cast<size_t>(length))) {
        WriteLog(log, LOG_ERROR, u"__ReadSectors(handle=0x%x): ReadFile() failed with code %d", id,
                 slot->volume ? plat::LastError() : plat::kErrorInvalidHandle);
        return DS_FAILED;
    }
    return DS_OK;
}

DiskStatus FAT_ReadSectors(DeviceHandle handle, uint64_t start, uint32_t count, void* buffer) {
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    return __ReadSectors(slot, start, count, buffer);
}

// Looks up what the FAT stores for `cluster`, using the first table only. An end marker found
// there is returned as an ordinary entry with *endOut false; only a call made with that marker as
// `cluster` sets *endOut. The chain walks below depend on this. On failure *entryOut is left
// unchanged.
DiskStatus __GetClusterEntryInFAT(FatVolumeEntry* slot, uint64_t cluster, uint64_t* entryOut,
                                  bool* endOut) {
    LogModule* log = FatLog();
    const uint32_t id = SlotId(slot);
    const fat::FatType type = static_cast<fat::FatType>(slot->geometry.type);
    if (endOut) *endOut = false;
    // An end-of-chain value names no cluster: its "entry" would lie far beyond the FAT.
    if (fat::IsEndOfChain(type, cluster)) {
        if (endOut) *endOut = true;
        if (entryOut) *entryOut = cluster;
        WriteLog(log, LOG_INFO, u"__GetClusterEntryInFAT(0x%x): returning next cluster %I64d", id,
                 cluster);
        return DS_OK;
    }
    // Below 2^32 here, so none of these products overflows.
    uint64_t offset;
    uint32_t width;
    switch (type) {
    // FAT12 packs two entries into three bytes: cluster 4 starts at byte 6, cluster 5 at byte 7.
    // With 512-byte sectors cluster 341 starts at byte 511, so its second byte is in the next
    // sector.
    case fat::FAT12: offset = cluster + cluster / 2; width = 2; break;
    case fat::FAT16: offset = cluster * 2; width = 2; break;
    default: offset = cluster * 4; width = 4; break;
    }
    const uint64_t bps = slot->geometry.bytesPerSector;
    const uint64_t fatBytes = uint64_t(slot->geometry.fatSize) * bps;
    // Tests the end of the entry, not just its start, against the size of one table, so a damaged
    // link cannot be read from whatever follows the table.
    if (offset + width > fatBytes) {
        WriteLog(log, LOG_ERROR, u"__GetClusterEntryInFAT(0x%x): cluster %I64d lies beyond the FAT",
                 id, cluster);
        return DS_FAILED;
    }
    const uint64_t sector = offset / bps + slot->geometry.reservedSectors;
    const size_t inSector = static_cast<size_t>(offset % bps);
    // Consecutive links often share a sector, so this saves a read per link. Only the first of the
    // two cached sectors is matched: a request for the second one reads again.
    if (sector != slot->cachedFatSector) {
        DiskStatus st = __ReadSectors(slot, sector, 2, slot->fatCache.data());
        if (st != DS_OK) {
            WriteLog(log, LOG_ERROR, u"__GetClusterEntryInFAT(0x%x): __ReadSectors() failed", id);
            // The cache may be partly overwritten: it no longer holds any sector.
            slot->cachedFatSector = UINT64_MAX;
            return st;
        }
        slot->cachedFatSector = sector;
    }
    const uint8_t* p = slot->fatCache.data() + inSector;   // inSector + width <= 2 sectors
    uint64_t entry;
    switch (type) {
    case fat::FAT12: {
        uint16_t v = Le16(p);
        // An odd cluster has the upper 12 bits of the pair of bytes, an even one the lower 12; the
        // other 4 bits belong to its neighbour.
        entry = (cluster & 1) ? (v >> 4) : (v & 0xFFF);
        break;
    }
    case fat::FAT16: entry = Le16(p); break;
    // The top 4 bits of a FAT32 entry are reserved. Left in place, they could make an ordinary
    // link compare as an end of chain.
    default: entry = Le32(p) & fat::kFat32EntryMask; break;
    }
    if (entryOut) *entryOut = entry;
    WriteLog(log, LOG_INFO, u"__GetClusterEntryInFAT(0x%x): returning next cluster %I64d", id,
             entry);
    return DS_OK;
}

DiskStatus FAT_GetClusterEntryInFAT(DeviceHandle handle, uint64_t cluster, uint64_t* entry,
                                    bool* end) {
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    return __GetClusterEntryInFAT(slot, cluster, entry, end);
}

// Stores up to `count` links that follow `start`, not `start` itself. `chain` must have room for
// `count` values; elements past an early end are not written, so callers clear the array first. A
// loop in the FAT is not detected here, and only `count` bounds the walk.
DiskStatus FAT_GetClusterChain(DeviceHandle handle, uint64_t start, uint64_t* chain,
                               uint32_t count) {
    LogModule* log = FatLog();
    WriteLog(log, LOG_INFO, u"FAT_GetClusterChain(handle=%d, start cluster=%I64d)", handle, start);
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    uint64_t visited = start;
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t entry = 0;
        bool end = false;
        DiskStatus st = __GetClusterEntryInFAT(slot, visited, &entry, &end);
        if (st != DS_OK) {
            WriteLog(log, LOG_ERROR, u"FAT_GetClusterChain(handle=%d): __GetClusterEntryInFAT() failed",
                     handle);
            return st;
        }
        if (end) break;
        // A free cluster's 0 is stored like any link. __PopulateClusterChain relies on that when
        // it asks for one link of a deleted folder and expects 0.
        chain[i] = entry;
        visited = entry;
    }
    return DS_OK;
}

// Counts the links after `start`, the end marker included. For 5 -> 6 -> 7 -> end the count is 3,
// which with the start cluster makes the four elements __PopulateClusterChain stores. A `start`
// that is itself an end marker gives 0.
DiskStatus FAT_GetClusterChainSize(DeviceHandle handle, uint64_t start, uint32_t* countOut) {
    LogModule* log = FatLog();
    WriteLog(log, LOG_INFO, u"FAT_GetClusterChainSize(handle=%d, start cluster=%I64d)", handle,
             start);
    uint32_t count = 0;
    if (countOut) *countOut = 0;
    FatVolumeEntry* slot = FatVolumes().Get(handle);
    if (slot == nullptr) return DS_BAD_HANDLE;
    std::unordered_set<uint64_t> seen;
    uint64_t entry = 0;
    bool end = false;
    DiskStatus st = __GetClusterEntryInFAT(slot, start, &entry, &end);
    while (st == DS_OK) {
        if (end) break;
        ++count;
        // Leaves with a count one above the limit and DS_OK; __PopulateClusterChain recognises an
        // overlong chain by that count.
        if (count > fat::MAX_CLUSTER_CHAIN_SIZE) break;
        // The repeated link has been counted already: 5 -> 6 -> 5 gives the links 6, 5, 6 and a
        // count of 3.
        if (!seen.insert(entry).second) break;   // a loop
        st = __GetClusterEntryInFAT(slot, entry, &entry, &end);
    }
    // Stored before the status is examined, so a walk that breaks off still reports the links
    // found up to there. __PopulateClusterChain uses that count without looking at the status and
    // keeps the readable part of the chain.
    if (countOut) *countOut = count;
    if (st != DS_OK) {
        WriteLog(log, LOG_ERROR, u"FAT_GetClusterChainSize(handle=%d): __GetClusterEntryInFAT() failed",
                 handle);
        return st;
    }
    WriteLog(log, LOG_INFO, u"FAT_GetClusterChainSize(handle=%d): returning %d", handle, count);
    return DS_OK;
}
