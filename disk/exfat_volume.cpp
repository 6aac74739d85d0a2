// exFAT volumes: opening by the boot region, cluster reads, the FAT, the allocation bitmap and
// directory reads.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "disk/exfat.h"
#include "layout/boot.h"
#include "layout/bytes.h"

namespace ex = layout::exfat;

namespace {

// Rounds up without adding to `bytes` first, so a length near 2^64 from the disk cannot wrap. With
// 4096-byte clusters, 4097 bytes give 1 + 1 = 2.
uint64_t ClustersFor(uint64_t bytes, uint32_t clusterSize) {
    return bytes / clusterSize + (bytes % clusterSize ? 1 : 0);
}

bool ReadBytes(ExfatVolumeEntry* slot, uint64_t offset, void* buffer, size_t length) {
    return slot->volume && slot->volume->ReadAt(offset, buffer, length);
}

DiskStatus ReadClustersOf(ExfatVolumeEntry* slot, uint64_t cluster, uint32_t count, void* buffer) {
    const ex::Geometry& g = slot->geometry;
    // Must come before the range check, where `count - 1` would wrap for zero.
    if (count == 0) return DS_OK;
    // Compares by subtraction so that no sum can overflow. With 100 clusters in the heap, cluster
    // 100 has index 98 and 100 - 98 - 1 = 1 cluster after it, so a count of 2 passes and 3 fails.
    // The heap test goes first because the subtraction relies on it.
    if (!g.IsHeapCluster(cluster) || count - 1 > g.clusterCount - (cluster - ex::kFirstDataCluster) - 1) {
        WriteLog(ExfatLog(), LOG_ERROR, u"EXFAT_ReadClusters(handle=0x%x): clusters %I64d + %d lie outside the heap",
                 slot->index, cluster, count);
        return DS_FAILED;
    }
    const uint64_t bytes = uint64_t(count) * g.bytesPerCluster;
    if (bytes > SIZE_MAX || !ReadBytes(slot, g.ClusterSector(cluster) * g.bytesPerSector, buffer, size_t(bytes))) {
        WriteLog(ExfatLog(), LOG_ERROR, u"EXFAT_ReadClusters(handle=0x%x): ReadFile() failed with code %d", slot->index,
                 plat::LastError());
        return DS_FAILED;
    }
    return DS_OK;
}

// Looks up one 4-byte entry through the slot's single cached FAT sector, so neighbouring clusters
// cost one read. With 512-byte sectors, cluster 200 lies at offset 800: sector 1 of the FAT, byte
// 288. `entry` is written only on success.
DiskStatus FatEntryOf(ExfatVolumeEntry* slot, uint64_t cluster, uint32_t* entry) {
    const ex::Geometry& g = slot->geometry;
    if (!g.IsHeapCluster(cluster)) return DS_FAILED;
    const uint64_t offset = cluster * 4;   // inside the FAT: the boot sector's rules
    const uint64_t sector = g.activeFatSector() + offset / g.bytesPerSector;
    if (sector != slot->cachedFatSector) {
        if (!ReadBytes(slot, sector * g.bytesPerSector, slot->fatCache.data(), g.bytesPerSector)) {
            // A failed read may have overwritten part of the buffer, so the old sector number must
            // no longer vouch for it.
            slot->cachedFatSector = UINT64_MAX;
            WriteLog(ExfatLog(), LOG_ERROR, u"EXFAT_GetClusterEntryInFAT(handle=0x%x): reading sector %I64d failed",
                     slot->index, sector);
            return DS_FAILED;
        }
        slot->cachedFatSector = sector;
    }
    *entry = layout::Le32(slot->fatCache.data() + offset % g.bytesPerSector);
    return DS_OK;
}

// Walks the FAT from `start` and reports no error: a bad start gives an empty chain, and a failed
// FAT read keeps the clusters found so far. Callers have to judge the result by its length.
void ChainOf(ExfatVolumeEntry* slot, uint64_t start, uint64_t maxClusters, std::vector<uint32_t>& chain) {
    chain.clear();
    const ex::Geometry& g = slot->geometry;
    std::unordered_set<uint32_t> seen;
    uint64_t c = start;
    // End markers need no test of their own, as they lie outside the heap. The set stops loops:
    // links 5 to 6 to 5 give 5, 6.
    while (chain.size() < maxClusters && g.IsHeapCluster(c) && seen.insert(uint32_t(c)).second) {
        chain.push_back(uint32_t(c));
        uint32_t next = 0;
        if (FatEntryOf(slot, c, &next) != DS_OK) break;
        c = next;
    }
}

// The clusters of a file of the root directory (bitmap, up-case table): its FAT chain, or its
// consecutive clusters when the FAT holds no chain for it.
bool ReadSystemFile(ExfatVolumeEntry* slot, uint32_t first, uint64_t length, std::vector<uint8_t>& out) {
    const ex::Geometry& g = slot->geometry;
    const uint64_t n = ClustersFor(length, g.bytesPerCluster);
    // Bounding n by the heap size keeps a damaged length from driving the chain walk and the
    // allocation below.
    if (n == 0 || !g.IsHeapCluster(first) || n > g.clusterCount) return false;
    std::vector<uint32_t> chain;
    ChainOf(slot, first, n, chain);
    if (chain.size() < n) {
        uint32_t entry = 0;
        // A chain that is too short is accepted as "no chain" only if the first entry is zero or
        // unreadable, or the walk stopped after one cluster. If 3 clusters are needed and a
        // nonzero chain yields 2, the file is refused rather than guessed at.
        if (FatEntryOf(slot, first, &entry) == DS_OK && entry != 0 && chain.size() != 1) return false;
        // No chain: the clusters follow each other.
        if (n > g.clusterCount - (first - ex::kFirstDataCluster)) return false;
        chain.clear();
        for (uint64_t i = 0; i < n; ++i) chain.push_back(uint32_t(first + i));
    }
    // Reads fill whole clusters, so the buffer is sized in clusters first and cut to the exact
    // length at the end.
    out.assign(size_t(n * g.bytesPerCluster), 0);
    for (uint64_t i = 0; i < n; ++i)
        if (ReadClustersOf(slot, chain[i], 1, out.data() + i * g.bytesPerCluster) != DS_OK) return false;
    out.resize(size_t(length));
    return true;
}

// Loads the bitmap once per open volume and remembers the outcome, good or bad, in `bitmapState`.
// Only the first cluster of the root directory is searched for the bitmap's entry.
bool LoadBitmap(ExfatVolumeEntry* slot) {
    if (slot->bitmapState != ExfatVolumeEntry::BitmapState::Unread)
        return slot->bitmapState == ExfatVolumeEntry::BitmapState::Ready;
    // Set before the work starts, so each failing return below leaves the state at Broken and
    // later calls fail at once without reading the disk or logging again.
    slot->bitmapState = ExfatVolumeEntry::BitmapState::Broken;
    const ex::Geometry& g = slot->geometry;
    std::vector<uint8_t> root(g.bytesPerCluster);
    if (ReadClustersOf(slot, g.rootCluster, 1, root.data()) != DS_OK) return false;
    ex::DirectoryInfo info;
    ex::ParseDirectory(root.data(), root.size(), false, &info);
    // One bit per cluster, rounded up to bytes: 1001 clusters need 126. Only this many bytes are
    // read, even if the directory entry states a longer bitmap.
    const uint64_t need = (uint64_t(g.clusterCount) + 7) / 8;
    if (!info.haveBitmap || info.bitmapLength < need || need > kMaxExfatBitmapBytes) {
        WriteLog(ExfatLog(), LOG_ERROR, u"EXFAT_IsClusterFree(handle=0x%x): no usable allocation bitmap", slot->index);
        return false;
    }
    if (!ReadSystemFile(slot, info.bitmapCluster, need, slot->bitmap)) {
        WriteLog(ExfatLog(), LOG_ERROR, u"EXFAT_IsClusterFree(handle=0x%x): the allocation bitmap cannot be read",
                 slot->index);
        // A read that fails midway leaves partly filled data behind.
        slot->bitmap.clear();
        return false;
    }
    slot->bitmapState = ExfatVolumeEntry::BitmapState::Ready;
    return true;
}

}  // namespace

ExfatTable& ExfatVolumes() {
    static ExfatTable table;
    return table;
}

LogModule* ExfatLog() {
    static LogModule* m = GetLogModule(u"EXFAT");
    return m;
}

// Builds the entry in a local variable and moves it into the table as the last step. Until then
// the local owns the device, so an early return also lets go of it.
DeviceHandle EXFAT_OpenDevice(const std::u16string& deviceIn) {
    LogModule* log = ExfatLog();
    WriteLog(log, LOG_INFO, u"EXFAT_OpenDevice(%s)", deviceIn);
    ExfatTable& table = ExfatVolumes();
    const DeviceHandle h = FindFreeHandleLogged(table, log);
    if (h == kInvalidDeviceHandle) {
        WriteLog(log, LOG_ERROR, u"EXFAT_OpenDevice(%s): FindFreeHandle failed", deviceIn);
        return kInvalidDeviceHandle;
    }
    ExfatVolumeEntry e;
    e.index = static_cast<int32_t>(h);
    std::u16string device = deviceIn;
    // Drops one trailing backslash, so that "c:\" opens the volume "\\.\c:" and not its root
    // directory.
    if (!device.empty() && device.back() == u'\\') device.pop_back();
    e.devicePath = u"\\\\.\\" + device;
    e.volume = plat::OpenDevice(e.devicePath);
    if (!e.volume) {
        WriteLog(log, LOG_ERROR, u"EXFAT_OpenDevice(%s): CreateFile failed with code %d", deviceIn, plat::LastError());
        return kInvalidDeviceHandle;
    }
    // Both boot regions, as far as the device reaches.
    const uint64_t deviceBytes = e.volume->Size();
    size_t headBytes = layout::kExfatHeadBytes;
    // A device shorter than both boot regions is read in whole 512-byte sectors only: 5000 bytes
    // become 4608. A size of 0 sets no limit here.
    if (deviceBytes != 0 && deviceBytes < headBytes) headBytes = size_t(deviceBytes) / 512 * 512;
    plat::AlignedBuffer head(headBytes < 512 ? 512 : headBytes);
    std::memset(head.data(), 0, head.size());
    // Below 512 bytes there is no complete sector, and the test fails before a read is tried. The
    // buffer still has 512 bytes in that case, so it is never empty.
    if (headBytes < 512 || !e.volume->ReadAt(0, head.data(), headBytes)) {
        WriteLog(log, LOG_ERROR, u"EXFAT_OpenDevice(%s): ReadFile failed with code %d", deviceIn, plat::LastError());
        return kInvalidDeviceHandle;
    }
    // Fills `e.geometry`, which the cache size below and later reads through this handle depend
    // on.
    e.region = ex::FindBootRegion(head.data(), headBytes, deviceBytes, e.geometry);
    if (e.region == ex::BootRegion::None) {
        WriteLog(log, LOG_ERROR, u"EXFAT_OpenDevice(%s): neither boot region is a valid exFAT boot region", deviceIn);
        return kInvalidDeviceHandle;
    }
    if (e.region == ex::BootRegion::Backup)
        WriteLog(log, LOG_WARNING, u"EXFAT_OpenDevice(%s): the main boot region is damaged, using the backup", deviceIn);
    const ex::Geometry& g = e.geometry;
    WriteLog(log, LOG_INFO,
             u"EXFAT_OpenDevice(%s): BytesPerSector=%d, SectorsPerCluster=%d, ClusterCount=%d, RootCluster=%d",
             deviceIn, g.bytesPerSector, g.sectorsPerCluster, g.clusterCount, g.rootCluster);
    // Can only be sized once the sector size is known. `cachedFatSector` still holds UINT64_MAX,
    // so these zeros are not taken for FAT entries.
    e.fatCache = plat::AlignedBuffer(g.bytesPerSector);
    std::memset(e.fatCache.data(), 0, e.fatCache.size());
    return PlaceInSlot(table, h, std::move(e));
}

// Releasing the slot ends the life of what it holds, including the up-case table that
// EXFAT_GetUpcaseTable hands out by pointer.
DiskStatus EXFAT_CloseDevice(DeviceHandle handle) {
    WriteLog(ExfatLog(), LOG_INFO, u"EXFAT_CloseDevice(%d)", handle);
    if (ExfatVolumes().Get(handle) == nullptr) return DS_BAD_HANDLE;
    ExfatVolumes().Release(handle);
    return DS_OK;
}

// The result pointer may be null, which makes the call a plain test of the handle. The two getters
// that follow work the same way.
DiskStatus EXFAT_GetSectorSize(DeviceHandle handle, uint32_t* bytesPerSector) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    if (bytesPerSector) *bytesPerSector = slot->geometry.bytesPerSector;
    return DS_OK;
}

DiskStatus EXFAT_GetClusterSize(DeviceHandle handle, uint32_t* bytesPerCluster) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    if (bytesPerCluster) *bytesPerCluster = slot->geometry.bytesPerCluster;
    return DS_OK;
}

DiskStatus EXFAT_GetGeometry(DeviceHandle handle, layout::exfat::Geometry* geometry) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    if (geometry) *geometry = slot->geometry;
    return DS_OK;
}

DiskStatus EXFAT_ReadClusters(DeviceHandle handle, uint64_t cluster, uint32_t count, void* buffer) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    // A null buffer fails even for a count of 0, which would otherwise succeed.
    if (buffer == nullptr) return DS_FAILED;
    return ReadClustersOf(slot, cluster, count, buffer);
}

DiskStatus EXFAT_GetClusterEntryInFAT(DeviceHandle handle, uint64_t cluster, uint32_t* entry) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    // On failure the caller's `entry` receives this 0, so the status must be checked: 0 can also
    // be a real entry.
    uint32_t v = 0;
    const DiskStatus st = FatEntryOf(slot, cluster, &v);
    if (entry) *entry = v;
    return st;
}

// Returns DS_OK for each open handle, even if the chain is empty or was cut short by a read error;
// the caller has to look at its length.
DiskStatus EXFAT_GetClusterChain(DeviceHandle handle, uint64_t start, uint64_t maxClusters,
                                 std::vector<uint32_t>& chain) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    chain.clear();
    if (!slot) return DS_BAD_HANDLE;
    ChainOf(slot, start, maxClusters, chain);
    return DS_OK;
}

DiskStatus EXFAT_IsClusterFree(DeviceHandle handle, uint64_t cluster, bool* isFree) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    // The heap test comes first, so a bad cluster number does not set off the bitmap load. On
    // failure `isFree` is left unwritten.
    if (!slot->geometry.IsHeapCluster(cluster) || !LoadBitmap(slot)) return DS_FAILED;
    const bool used = ex::BitmapBit(slot->bitmap.data(), slot->bitmap.size(), cluster);
    if (isFree) *isFree = !used;
    return DS_OK;
}

// Reads the table at the first request and keeps it in the slot. Unlike the bitmap, a failure is
// not remembered: the table stays empty and the next call reads the disk again. The pointer given
// out refers to the slot's own copy and must not be used after the handle is closed.
DiskStatus EXFAT_GetUpcaseTable(DeviceHandle handle, const std::vector<char16_t>** table) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    if (slot->upcase.empty()) {
        std::vector<uint8_t> root(slot->geometry.bytesPerCluster);
        ex::DirectoryInfo info;
        if (ReadClustersOf(slot, slot->geometry.rootCluster, 1, root.data()) == DS_OK)
            ex::ParseDirectory(root.data(), root.size(), false, &info);
        std::vector<uint8_t> raw;
        // The length comes from the disk and is capped at 262144 bytes before anything is
        // allocated for it. The checksum is taken over the raw bytes, so it must match before they
        // are expanded.
        if (info.haveUpcase && info.upcaseLength <= 2 * 65536 * 2 &&
            ReadSystemFile(slot, info.upcaseCluster, info.upcaseLength, raw) &&
            ex::UpcaseChecksum(raw.data(), raw.size()) == info.upcaseChecksum)
            ex::ExpandUpcaseTable(raw.data(), raw.size(), slot->upcase);
        if (slot->upcase.empty()) {
            WriteLog(ExfatLog(), LOG_WARNING, u"EXFAT_GetUpcaseTable(%d): no usable up-case table", handle);
            return DS_FAILED;
        }
    }
    if (table) *table = &slot->upcase;
    return DS_OK;
}

// Reads the root directory's first cluster afresh on each call; a label entry in a later cluster
// is not found.
DiskStatus EXFAT_GetLabel(DeviceHandle handle, std::u16string* label) {
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    std::vector<uint8_t> root(slot->geometry.bytesPerCluster);
    if (ReadClustersOf(slot, slot->geometry.rootCluster, 1, root.data()) != DS_OK) return DS_FAILED;
    ex::DirectoryInfo info;
    ex::ParseDirectory(root.data(), root.size(), false, &info);
    if (label) *label = info.label;
    return DS_OK;
}

DiskStatus EXFAT_ReadDirectory(DeviceHandle handle, const ExfatDirectory& where, std::vector<uint8_t>& bytes,
                               std::vector<uint32_t>* read) {
    WriteLog(ExfatLog(), LOG_INFO, u"EXFAT_ReadDirectory(handle=%d, cluster=%d, length=%I64d)", handle,
             where.firstCluster, where.dataLength);
    // Both outputs are emptied before the handle is checked, so no early return leaves old content
    // in them.
    bytes.clear();
    if (read) read->clear();
    ExfatVolumeEntry* slot = ExfatVolumes().Get(handle);
    if (!slot) return DS_BAD_HANDLE;
    const ex::Geometry& g = slot->geometry;
    const uint32_t cs = g.bytesPerCluster;
    if (!g.IsHeapCluster(where.firstCluster)) return DS_FAILED;
    const uint64_t limit = ex::kMaxDirectoryBytes / cs;
    // The root has no stated length, so only the size limit and the heap bound it. Other folders
    // take their length rounded up to clusters.
    uint64_t n = where.root ? limit : std::min(ClustersFor(where.dataLength, cs), limit);
    // Never more clusters than the heap has after the first one.
    n = std::min<uint64_t>(n, g.clusterCount - (where.firstCluster - ex::kFirstDataCluster));
    // A folder with length 0 is empty, not an error.
    if (n == 0) return DS_OK;

    std::vector<uint32_t> clusters;
    // Neither kind can rely on the FAT, so the clusters are numbered on from the first. The bound
    // on n keeps the last one inside the heap.
    if (where.deleted || where.noFatChain) {
        for (uint64_t i = 0; i < n; ++i) clusters.push_back(uint32_t(where.firstCluster + i));
    } else {
        ChainOf(slot, where.firstCluster, n, clusters);
    }
    std::vector<uint8_t> cluster(cs);
    for (size_t i = 0; i < clusters.size(); ++i) {
        if (where.deleted) {
            // A cluster in use again, or one that no longer holds entries, ends the folder.
            bool isFree = false;
            // An unreadable bitmap ends the folder too, since nothing then shows that the cluster
            // is still free.
            if (EXFAT_IsClusterFree(handle, clusters[i], &isFree) != DS_OK || !isFree) break;
        }
        // A read error ends the loop but keeps the clusters already collected, so the directory
        // may come back shortened with DS_OK.
        if (ReadClustersOf(slot, clusters[i], 1, cluster.data()) != DS_OK) break;
        if (where.deleted && !ex::LooksLikeDirectoryCluster(cluster.data(), cs)) break;
        bytes.insert(bytes.end(), cluster.begin(), cluster.end());
        // Recorded only after the bytes are appended, so element i always matches the bytes from i
        // * cs on.
        if (read) read->push_back(clusters[i]);
    }
    // For a deleted folder an empty result is a valid answer: its first cluster may be in use
    // again.
    if (bytes.empty() && !where.deleted) return DS_FAILED;
    return DS_OK;
}
