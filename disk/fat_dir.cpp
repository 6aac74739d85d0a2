// The FAT directory walker: folders as a stream of entries, deleted ones included.
#include <algorithm>
#include <cstring>

#include "disk/fat.h"

namespace {

using fat::Le16;
using fat::Le32;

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
    return e.isRoot && vol.fatType != fat::FAT32;
}

bool IsDataCluster(const FatVolumeEntry& vol, uint64_t c) {
    return c >= fat::kFirstDataCluster &&
           c - fat::kFirstDataCluster < vol.geometry.clusterCount;
}

// Reads cluster `c` into half `half` of the window unless it is there already. A failed read
// leaves the half zeroed (an end of directory) and remembers no cluster.
void LoadWindow(FatVolumeEntry* vol, int half, uint64_t c) {
    if (vol->windowClusters[half] == c) return;
    uint8_t* dst = vol->clusterWindow.data() + size_t(half) * vol->bytesPerCluster;
    uint64_t sector = __GetFirstSectorOfCluster(vol, c);
    DiskStatus st = __ReadSectors(vol, sector, vol->geometry.sectorsPerCluster, dst);
    if (st == DS_OK) {
        vol->windowClusters[half] = c;
    } else {
        std::memset(dst, 0, vol->bytesPerCluster);
        vol->windowClusters[half] = UINT64_MAX;
    }
}

enum class Locate { Ok, End, NoCluster };

// The slot at `index` of the folder: in the root buffer of a fixed root, else in the volume's
// two-cluster window (chain element k in the first half, element k + 1 in the second).
Locate LocateSlot(FatVolumeEntry* vol, FatFileEntry& dir, uint64_t index, const uint8_t** slot,
                  uint64_t* clusterIndex) {
    const uint64_t bps = vol->bytesPerSector;
    if (IsFixedRoot(dir, *vol)) {
        if (index * fat::kDirSlotSize / bps >= vol->rootDirSectors) return Locate::End;
        if ((index + 1) * fat::kDirSlotSize > dir.rootBuffer.size()) return Locate::End;
        *slot = dir.rootBuffer.data() + index * fat::kDirSlotSize;
        return Locate::Ok;
    }
    const uint64_t perCluster = vol->bytesPerCluster / fat::kDirSlotSize;   // at least 1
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

// The 11 name bytes of an entry inside a deleted folder: anything else means the folder's
// cluster now holds other data.
bool ValidNameByte(uint8_t b) {
    if (b > 0x7F || b == 0) return true;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    static const uint8_t kAllowed[] = {0x20, 0x24, 0x25, 0x27, 0x2D, 0x5F, 0x40, 0x7E, 0x60,
                                       0x21, 0x28, 0x29, 0x7B, 0x7D, 0x5E, 0x23, 0x26};
    return std::find(std::begin(kAllowed), std::end(kAllowed), b) != std::end(kAllowed);
}

// Prepends one long-name slot's characters to the collector (which holds `kMaxName` characters).
void PrependLongNamePart(char16_t* collector, bool shift, const uint8_t* slot) {
    if (shift) {
        std::memmove(collector + fat::kLfnCharsPerSlot, collector,
                     (fat::kMaxName - fat::kLfnCharsPerSlot) * sizeof(char16_t));
        std::fill(collector, collector + fat::kLfnCharsPerSlot, u'\0');
    }
    static const size_t kParts[3][2] = {{fat::kLfnPart1, fat::kLfnPart1Chars},
                                        {fat::kLfnPart2, fat::kLfnPart2Chars},
                                        {fat::kLfnPart3, fat::kLfnPart3Chars}};
    size_t out = 0;
    for (const auto& part : kParts) {
        for (size_t i = 0; i < part[1]; ++i) {
            char16_t ch = Le16(slot + part[0] + 2 * i);
            if (ch == fat::kLfnFiller) return;
            collector[out++] = ch;
        }
    }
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
    if (vol->fatType != fat::FAT32) {
        e.rootBuffer.assign(size_t(vol->rootDirSectors) * vol->bytesPerSector, 0);
        if (!e.rootBuffer.empty()) {
            // A failed read leaves zeros: an empty root.
            if (__ReadSectors(vol, __GetRootDirSecNum(vol), vol->rootDirSectors,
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
    if (!dir.isRoot) {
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

    for (;;) {
        if (slot[0] == fat::kDirEnd) return DS_END;
        if ((slot[fat::kDirAttributes] & fat::kAttrLongNameMask) == fat::kAttrLongName) {
            if (collected == fat::kMaxLongNameSlots) {
                std::fill(std::begin(info->name), std::end(info->name), u'\0');
                std::fill(std::begin(collector), std::end(collector), u'\0');
                collected = 0;
            } else {
                PrependLongNamePart(collector, collected != 0, slot);
                ++collected;
            }
            ++dir.entryIndex;
            // The run continues in the next slot: past the fixed root, or past the folder's
            // last cluster, the folder ends.
            if (LocateSlot(vol, dir, dir.entryIndex, &slot, &k) != Locate::Ok) return DS_END;
            continue;
        }

        if (dir.isDeleted && dir.entryIndex >= 2) {
            for (size_t i = 0; i < 11; ++i) {
                if (!ValidNameByte(slot[fat::kDirName + i])) {
                    WriteLog(log, LOG_WARNING, u"FAT_GetNextFile(): %d is not a valid entry",
                             dir.entryIndex);
                    return DS_FAILED;
                }
            }
        }
        ++dir.entryIndex;

        const uint8_t attributes = slot[fat::kDirAttributes];
        const bool isDirectory = (attributes & fat::kAttrDirectory) != 0;
        const bool isDeleted = slot[fat::kDirName] == fat::kDirDeleted || dir.isDeleted;
        collector[fat::kMaxName - 1] = u'\0';
        if (collector[0] != u'\0') {
            std::copy(std::begin(collector), std::end(collector), info->name);
        } else {
            size_t n = 0;
            for (size_t i = 0; i < 8 && slot[fat::kDirName + i] != ' '; ++i)
                info->name[n++] = slot[fat::kDirName + i];
            if (!isDirectory) {
                info->name[n++] = u'.';
                for (size_t i = 0; i < 3 && slot[fat::kDirExtension + i] != ' '; ++i)
                    info->name[n++] = slot[fat::kDirExtension + i];
            }
        }

        const uint32_t h = NewFileHandle();
        FatFileEntry& e = map[h];   // std::map: `dir` stays valid
        e.device = dir.device;
        WriteLog(log, LOG_INFO, u"FAT_GetNextFile(): assigning handle %d for entry %d named \"%s\"",
                 h, dir.entryIndex, static_cast<const char16_t*>(info->name));
        info->handle = h;
        info->isDirectory = isDirectory ? 1 : 0;
        info->isDeleted = isDeleted ? 1 : 0;
        info->size = Le32(slot + fat::kDirFileSize);
        info->time = Le16(slot + fat::kDirWriteTime);
        info->date = Le16(slot + fat::kDirWriteDate);
        info->firstCluster = (uint64_t(Le16(slot + fat::kDirFirstClusterHigh)) << 16) |
                             Le16(slot + fat::kDirFirstClusterLow);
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
