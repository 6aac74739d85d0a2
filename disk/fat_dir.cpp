// The FAT directory walker: folders as a stream of entries, deleted ones included.
#include <algorithm>
#include <cstring>

#include "disk/fat.h"

namespace {

uint32_t& HandleCounter() {
    static uint32_t counter = 1;
    return counter;
}

// A new file handle number: the counter is incremented before each use, and numbers still in
// the map are skipped.
uint32_t NewFileHandle() {
    auto& map = FatFileMap();
    uint32_t& c = HandleCounter();
    do {
        ++c;
    } while (map.count(c) != 0);
    return c;
}

bool IsFixedRoot(const FatFileEntry& e, const FatVolumeEntry& vol) {
    return e.isRoot && vol.geometry.type != fat::FAT32;
}

bool IsDataCluster(const FatVolumeEntry& vol, uint64_t c) { return vol.geometry.IsDataCluster(c); }

// Reads cluster `c` into half `half` of the window unless it is there already. A failed read
// leaves the half zeroed (an end of directory) and remembers no cluster.
void LoadWindow(FatVolumeEntry* vol, int half, uint64_t c) {
    if (vol->windowClusters[half] == c) return;
    uint8_t* dst = vol->clusterWindow.data() + size_t(half) * vol->geometry.bytesPerCluster;
    uint64_t sector = __GetFirstSectorOfCluster(vol, c);
    DiskStatus st = __ReadSectors(vol, sector, vol->geometry.sectorsPerCluster, dst);
    if (st == DS_OK) {
        vol->windowClusters[half] = c;
    } else {
        std::memset(dst, 0, vol->geometry.bytesPerCluster);
        vol->windowClusters[half] = UINT64_MAX;
    }
}

enum class Locate { Ok, End, NoCluster };

// The slot at `index` of the folder: in the root buffer of a fixed root, else in the volume's
// two-cluster window (chain element k in the first half, element k + 1 in the second).
Locate LocateSlot(FatVolumeEntry* vol, FatFileEntry& dir, uint64_t index, const uint8_t** slot,
                  uint64_t* clusterIndex) {
    const uint64_t bps = vol->geometry.bytesPerSector;
    if (IsFixedRoot(dir, *vol)) {
        if (index * fat::kDirSlotSize / bps >= vol->geometry.rootDirSectors) return Locate::End;
        if ((index + 1) * fat::kDirSlotSize > dir.rootBuffer.size()) return Locate::End;
        *slot = dir.rootBuffer.data() + index * fat::kDirSlotSize;
        return Locate::Ok;
    }
    const uint64_t perCluster = vol->geometry.bytesPerCluster / fat::kDirSlotSize;   // at least 1
    const uint64_t k = index / perCluster, j = index % perCluster;
    *clusterIndex = k;
    if (k >= dir.chain.size()) return Locate::NoCluster;
    const uint64_t c = dir.chain[k];
    // A chain ends with the end marker the FAT gave; it and anything outside the volume's
    // clusters end the folder.
    if (!IsDataCluster(*vol, c)) return Locate::End;
    const uint64_t n = k + 1 < dir.chain.size() ? dir.chain[k + 1] : 0;
    LoadWindow(vol, 0, c);
    if (n != 0 && IsDataCluster(*vol, n)) LoadWindow(vol, 1, n);
    *slot = vol->clusterWindow.data() + j * fat::kDirSlotSize;
    return Locate::Ok;
}

// Prepends one long-name slot's characters to the collector (which holds `kMaxName` characters).
void PrependLongNamePart(char16_t* collector, bool shift, const uint8_t* slot) {
    if (shift) {
        std::memmove(collector + fat::kLfnCharsPerSlot, collector,
                     (fat::kMaxName - fat::kLfnCharsPerSlot) * sizeof(char16_t));
        std::fill(collector, collector + fat::kLfnCharsPerSlot, u'\0');
    }
    fat::LongNamePart(slot, collector);
}

}  // namespace

std::map<uint32_t, FatFileEntry>& FatFileMap() {
    static std::map<uint32_t, FatFileEntry> map;
    return map;
}

DiskStatus FAT_OpenRootDirectory(DeviceHandle device, FatFileHandle* handle) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenRootDirectory()");
    FatVolumeEntry* vol = FatVolumes().Get(device);
    if (vol == nullptr) return DS_BAD_HANDLE;
    uint32_t h = NewFileHandle();
    FatFileEntry& e = FatFileMap()[h];
    e.device = device;
    e.isRoot = 1;
    if (handle) *handle = h;
    if (vol->geometry.type != fat::FAT32) {
        e.rootBuffer.assign(size_t(vol->geometry.rootDirSectors) * vol->geometry.bytesPerSector, 0);
        if (!e.rootBuffer.empty()) {
            // A failed read leaves zeros: an empty root.
            if (__ReadSectors(vol, __GetRootDirSecNum(vol), vol->geometry.rootDirSectors,
                              e.rootBuffer.data()) != DS_OK)
                std::fill(e.rootBuffer.begin(), e.rootBuffer.end(), 0);
        }
    } else {
        e.firstCluster = vol->geometry.rootCluster;
        e.isDirectory = 1;
        __PopulateClusterChain(&e);
    }
    return DS_OK;
}

DiskStatus __PopulateClusterChain(FatFileEntry* entry) {
    LogModule* log = FatLog();
    WriteLog(log, LOG_INFO, u"__PopulateClusterChain()");
    entry->chain.clear();
    if (!entry->isDeleted) {
        uint32_t count = 0;
        FAT_GetClusterChainSize(entry->device, entry->firstCluster, &count);
        if (count > fat::MAX_CLUSTER_CHAIN_SIZE) {
            WriteLog(log, LOG_ERROR,
                     u"__PopulateClusterChain(): FAT_GetClusterChainSize() returned %d > MAX_CLUSTER_CHAIN_SIZE",
                     count);
            return DS_FAILED;
        }
        std::vector<uint64_t> links(count, 0);
        if (count != 0) FAT_GetClusterChain(entry->device, entry->firstCluster, links.data(), count);
        entry->chain.reserve(size_t(count) + 1);
        entry->chain.push_back(entry->firstCluster);
        entry->chain.insert(entry->chain.end(), links.begin(), links.end());
        return DS_OK;
    }
    if (entry->isDirectory) {
        uint64_t first[1] = {0};
        if (FAT_GetClusterChain(entry->device, entry->firstCluster, first, 1) != DS_OK) {
            WriteLog(log, LOG_ERROR, u"__PopulateClusterChain(): FAT_GetClusterChain() failed");
            return DS_FAILED;
        }
        if (first[0] != 0) {
            WriteLog(log, LOG_WARNING,
                     u"__PopulateClusterChain(): ClusterChain[0] must be zero for deleted files");
            return DS_FAILED;
        }
    }
    entry->chain.push_back(entry->firstCluster);
    return DS_OK;
}

DiskStatus FAT_GetNextFile(FatFileHandle directory, FatFileInfo* info) {
    LogModule* log = FatLog();
    WriteLog(log, LOG_INFO, u"FAT_GetNextFile()");
    auto& map = FatFileMap();
    auto it = map.find(directory);
    if (it == map.end() || info == nullptr) return DS_BAD_HANDLE;
    FatFileEntry& dir = it->second;
    FatVolumeEntry* vol = FatVolumes().Get(dir.device);
    if (vol == nullptr) {
        WriteLog(log, LOG_ERROR, u"FAT_GetNextFile(): device %d is not open", dir.device);
        return DS_BAD_HANDLE;
    }

    const uint8_t* slot = nullptr;
    uint64_t k = 0;
    switch (LocateSlot(vol, dir, dir.entryIndex, &slot, &k)) {
    case Locate::End: return DS_END;
    case Locate::NoCluster:
        WriteLog(log, LOG_ERROR, u"FAT_GetNextFile(): cluster=%d greater than a root dir cluster size",
                 static_cast<uint32_t>(k));
        return DS_BAD_HANDLE;
    case Locate::Ok: break;
    }
    if (!dir.isRoot && !dir.isFragment) {
        if (dir.entryIndex == 0 && slot[0] != '.') {
            WriteLog(log, LOG_ERROR, u"FAT_GetNextFile(): first entry of a folder must be \".\"");
            return DS_FAILED;
        }
        if (dir.entryIndex == 1 && (slot[0] != '.' || slot[1] != '.')) {
            WriteLog(log, LOG_ERROR, u"FAT_GetNextFile(): second entry of a folder dir must be \"..\"");
            return DS_FAILED;
        }
    }

    std::fill(std::begin(info->name), std::end(info->name), u'\0');
    char16_t collector[fat::kMaxName] = {};
    uint32_t collected = 0;
    // A lost cluster's first slots may be the tail of a long name whose head lay in a cluster
    // that is not known: such a run is cut, and the short name is used.
    bool cutRun = false;

    for (;;) {
        if (slot[0] == fat::kDirEnd) return DS_END;
        if (fat::IsLongNameSlot(slot)) {
            if (collected == fat::kMaxLongNameSlots) {
                std::fill(std::begin(info->name), std::end(info->name), u'\0');
                std::fill(std::begin(collector), std::end(collector), u'\0');
                collected = 0;
            } else {
                if (collected == 0)
                    cutRun = dir.isFragment && dir.chain.size() == 1 && dir.entryIndex == 0 && !fat::EndsName(slot);
                PrependLongNamePart(collector, collected != 0, slot);
                ++collected;
            }
            ++dir.entryIndex;
            // The run continues in the next slot: past the fixed root, or past the folder's
            // last cluster, the folder ends.
            if (LocateSlot(vol, dir, dir.entryIndex, &slot, &k) != Locate::Ok) return DS_END;
            continue;
        }

        // A deleted folder's own "." and ".." slots were checked above.
        const bool ownDots = dir.isDeleted && !dir.isFragment && dir.entryIndex < 2;
        const fat::SlotMode mode = dir.isDeleted ? fat::SlotMode::Deleted : fat::SlotMode::Live;
        if (!ownDots && !fat::AcceptSlot(slot, mode, vol->geometry.clusterCount)) {
            WriteLog(log, LOG_WARNING, u"FAT_GetNextFile(): %d is not a valid entry", dir.entryIndex);
            // A deleted folder's clusters may hold other data now: the walk ends.
            if (dir.isDeleted) return DS_FAILED;
            // A damaged slot in a live folder: the folder's chain is sound, so only the slot is
            // passed over (with any long name collected for it).
            std::fill(std::begin(collector), std::end(collector), u'\0');
            collected = 0;
            ++dir.entryIndex;
            if (LocateSlot(vol, dir, dir.entryIndex, &slot, &k) != Locate::Ok) return DS_END;
            continue;
        }
        ++dir.entryIndex;

        const fat::ShortEntry entry = fat::DecodeShortEntry(slot);
        const bool isDirectory = entry.isDirectory();
        const bool isDeleted = entry.deleted || dir.isDeleted;
        collector[fat::kMaxName - 1] = u'\0';
        if (collector[0] != u'\0' && !cutRun) {
            std::copy(std::begin(collector), std::end(collector), info->name);
        } else {
            fat::ShortName(slot, info->name);
        }

        const uint32_t h = NewFileHandle();
        FatFileEntry& e = map[h];   // std::map: `dir` stays valid
        e.device = dir.device;
        WriteLog(log, LOG_INFO, u"FAT_GetNextFile(): assigning handle %d for entry %d named \"%s\"",
                 h, dir.entryIndex, static_cast<const char16_t*>(info->name));
        info->handle = h;
        info->isDirectory = isDirectory ? 1 : 0;
        info->isDeleted = isDeleted ? 1 : 0;
        info->size = entry.size;
        info->time = entry.modifiedTime;
        info->date = entry.modifiedDate;
        info->createdTime = entry.createdTime;
        info->createdDate = entry.createdDate;
        info->created10ms = entry.created10ms;
        info->accessedDate = entry.accessedDate;
        info->firstCluster = entry.firstCluster;
        e.isDirectory = info->isDirectory;
        e.isDeleted = info->isDeleted;
        e.firstCluster = info->firstCluster;
        __PopulateClusterChain(&e);   // reads the FAT: `slot` is not used after this
        info->chainLength = static_cast<uint32_t>(e.chain.size());
        return DS_OK;
    }
}

DiskStatus FAT_CloseHandle(FatFileHandle handle) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_CloseHandle(%d)", handle);
    auto& map = FatFileMap();
    auto it = map.find(handle);
    if (it == map.end()) {
        WriteLog(FatLog(), LOG_ERROR, u"FAT_CloseHandle(): cannot find file %d", handle);
        return DS_BAD_HANDLE;
    }
    map.erase(it);
    return DS_OK;
}

namespace {

// One slot of a cluster under examination, before the end marker: a head cluster's dot slots
// are checked by the caller.
bool WellFormedSlot(const FatVolumeEntry& vol, const uint8_t* slot, size_t index, bool head) {
    if (head && index < 2 && !fat::IsLongNameSlot(slot)) return true;
    return fat::AcceptSlot(slot, fat::SlotMode::Examined, vol.geometry.clusterCount);
}

}  // namespace

DiskStatus FAT_ExamineDirectoryCluster(DeviceHandle device, uint64_t cluster, FatDirClusterInfo* info) {
    FatVolumeEntry* vol = FatVolumes().Get(device);
    if (vol == nullptr) return DS_BAD_HANDLE;
    if (info == nullptr) return DS_FAILED;
    *info = FatDirClusterInfo{};
    if (!IsDataCluster(*vol, cluster) || vol->geometry.bytesPerCluster < fat::kDirSlotSize) return DS_FAILED;
    // Most free clusters hold zeros or file data: their first slot tells, from the first sector.
    std::vector<uint8_t> data(vol->geometry.bytesPerCluster);
    const uint64_t sector = __GetFirstSectorOfCluster(vol, cluster);
    if (__ReadSectors(vol, sector, 1, data.data()) != DS_OK) return DS_FAILED;
    if (data[0] == fat::kDirEnd || (data[0] != '.' && !WellFormedSlot(*vol, data.data(), 0, false))) return DS_OK;
    if (vol->geometry.sectorsPerCluster > 1 &&
        __ReadSectors(vol, sector + 1, vol->geometry.sectorsPerCluster - 1, data.data() + vol->geometry.bytesPerSector) != DS_OK)
        return DS_FAILED;
    return FAT_ExamineDirectoryData(device, cluster, data.data(), info);
}

DiskStatus FAT_ExamineDirectoryData(DeviceHandle device, uint64_t cluster, const uint8_t* data, FatDirClusterInfo* info) {
    FatVolumeEntry* vol = FatVolumes().Get(device);
    if (vol == nullptr) return DS_BAD_HANDLE;
    if (info == nullptr || data == nullptr) return DS_FAILED;
    *info = FatDirClusterInfo{};
    if (!IsDataCluster(*vol, cluster) || vol->geometry.bytesPerCluster < fat::kDirSlotSize) return DS_FAILED;
    if (data[0] == fat::kDirEnd || (data[0] != '.' && !WellFormedSlot(*vol, data, 0, false))) return DS_OK;

    const size_t size = vol->geometry.bytesPerCluster;
    const size_t slots = size / fat::kDirSlotSize;
    const uint8_t* first = data;
    const bool head = slots >= 2 && fat::IsDotSlot(first, false) && fat::IsDotSlot(first + fat::kDirSlotSize, true);
    if (head && fat::FirstCluster(first) != cluster) return DS_OK;   // a "." that names another cluster
    if (!head && first[0] == '.') return DS_OK;
    FatDirClusterInfo found;
    size_t i = 0;
    for (; i < slots; ++i) {
        const uint8_t* slot = first + i * fat::kDirSlotSize;
        if (slot[0] == fat::kDirEnd) break;
        if (!WellFormedSlot(*vol, slot, i, head)) return DS_OK;
        if (fat::IsLongNameSlot(slot)) continue;
        ++found.entries;
        if (found.subfolderCluster == 0 && (!head || i >= 2) &&
            (slot[fat::kDirAttributes] & (fat::kAttrDirectory | fat::kAttrVolumeLabel)) == fat::kAttrDirectory)
            found.subfolderCluster = fat::FirstCluster(slot);
    }
    // Folders are zeroed when they grow: past the end marker there is nothing.
    const size_t end = i * fat::kDirSlotSize;
    if (std::any_of(data + end, data + size, [](uint8_t b) { return b != 0; })) return DS_OK;
    if (found.entries == 0 || (head && found.entries < 2)) return DS_OK;
    found.kind = head ? FAT_DIRECTORY_HEAD : FAT_DIRECTORY_BODY;
    if (head) found.parentCluster = fat::FirstCluster(first + fat::kDirSlotSize);
    *info = found;
    return DS_OK;
}

DiskStatus FAT_OpenDirectoryContinuation(DeviceHandle device, uint64_t previous, uint64_t cluster,
                                         FatFileHandle* handle) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenDirectoryContinuation(%d, %I64d, %I64d)", device, previous, cluster);
    FatVolumeEntry* vol = FatVolumes().Get(device);
    if (vol == nullptr) return DS_BAD_HANDLE;
    if (!IsDataCluster(*vol, previous) || !IsDataCluster(*vol, cluster) || vol->geometry.bytesPerCluster < fat::kDirSlotSize)
        return DS_FAILED;
    std::vector<uint8_t> data(vol->geometry.bytesPerCluster);
    if (__ReadSectors(vol, __GetFirstSectorOfCluster(vol, previous), vol->geometry.sectorsPerCluster,
                      data.data()) != DS_OK)
        return DS_FAILED;
    // The long-name slots at the end of the previous cluster begin the first entry.
    const uint32_t perCluster = vol->geometry.bytesPerCluster / fat::kDirSlotSize;
    uint32_t start = perCluster;
    while (start > 0 && data[(start - 1) * fat::kDirSlotSize] != fat::kDirEnd &&
           fat::IsLongNameSlot(data.data() + (start - 1) * fat::kDirSlotSize))
        --start;
    const uint32_t h = NewFileHandle();
    FatFileEntry& e = FatFileMap()[h];
    e.device = device;
    e.isDeleted = 1;
    e.isDirectory = 1;
    e.isFragment = 1;
    e.firstCluster = previous;
    e.chain = {previous, cluster};
    e.entryIndex = start;
    if (handle) *handle = h;
    return DS_OK;
}

DiskStatus FAT_OpenDirectoryCluster(DeviceHandle device, uint64_t cluster, bool head, FatFileHandle* handle) {
    WriteLog(FatLog(), LOG_INFO, u"FAT_OpenDirectoryCluster(%d, %I64d)", device, cluster);
    FatVolumeEntry* vol = FatVolumes().Get(device);
    if (vol == nullptr) return DS_BAD_HANDLE;
    if (!IsDataCluster(*vol, cluster)) return DS_FAILED;
    const uint32_t h = NewFileHandle();
    FatFileEntry& e = FatFileMap()[h];
    e.device = device;
    e.isDeleted = 1;
    e.isDirectory = 1;
    e.isFragment = head ? 0 : 1;
    e.firstCluster = cluster;
    e.chain.push_back(cluster);
    if (handle) *handle = h;
    return DS_OK;
}
