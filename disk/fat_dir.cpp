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
    return e.isRoot && vol.geometry.type != fat::FAT32;
}

bool IsDataCluster(const FatVolumeEntry& vol, uint64_t c) {
    return c >= fat::kFirstDataCluster &&
           c - fat::kFirstDataCluster < vol.geometry.clusterCount;
}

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

// A byte that a file system writes into a short name: anything else in the 11 name bytes of an
// entry means the slot holds something else (a deleted folder's cluster reused for other data,
// or a damaged slot).
bool ValidNameByte(uint8_t b) {
    if (b > 0x7F || b == 0) return true;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
    static const uint8_t kAllowed[] = {0x20, 0x24, 0x25, 0x27, 0x2D, 0x5F, 0x40, 0x7E, 0x60,
                                       0x21, 0x28, 0x29, 0x7B, 0x7D, 0x5E, 0x23, 0x26};
    return std::find(std::begin(kAllowed), std::end(kAllowed), b) != std::end(kAllowed);
}

bool ValidNameBytes(const uint8_t* slot) {
    for (size_t i = 0; i < 11; ++i)
        if (!ValidNameByte(slot[fat::kDirName + i])) return false;
    return true;
}

// The "." or ".." slot of a folder (name bytes and the directory attribute).
bool IsDotSlot(const uint8_t* slot, bool twoDots) {
    static const uint8_t kDot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    static const uint8_t kDotDot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    return std::memcmp(slot + fat::kDirName, twoDots ? kDotDot : kDot, 11) == 0 &&
           (slot[fat::kDirAttributes] & fat::kAttrDirectory) != 0;
}

// A short entry of a live folder that no file system wrote: name bytes outside those a file
// system writes (first byte 0xE5 and 0x05 and the dot slots aside), or reserved attribute bits.
// Non-ASCII OEM bytes pass.
bool IsGarbageSlot(const uint8_t* slot) {
    if (IsDotSlot(slot, false) || IsDotSlot(slot, true)) return false;
    if ((slot[fat::kDirAttributes] & fat::kAttrReserved) != 0) return true;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t b = slot[fat::kDirName + i];
        if (i == 0 && (b == fat::kDirDeleted || b == fat::kDirKanjiE5)) continue;
        if (!ValidNameByte(b)) return true;
    }
    return false;
}

// The 8.3 name of a short entry: each part up to its trailing padding, the extension after a
// dot only when there is one, lower-cased where the Windows NT case flags say so. A first
// byte 0x05 stands for 0xE5. Each byte becomes the character of the same code.
size_t ShortName(const uint8_t* slot, char16_t* out) {
    const uint8_t flags = slot[fat::kDirCaseFlags];
    auto put = [&](size_t& n, uint8_t b, bool lower) {
        if (lower && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
        out[n++] = b;
    };
    // Spaces pad the parts; some tools pad with zeros.
    auto padding = [](uint8_t b) { return b == ' ' || b == 0; };
    size_t baseLength = 8, extLength = 3;
    while (baseLength > 0 && padding(slot[fat::kDirName + baseLength - 1])) --baseLength;
    while (extLength > 0 && padding(slot[fat::kDirExtension + extLength - 1])) --extLength;
    size_t n = 0;
    for (size_t i = 0; i < baseLength; ++i) {
        uint8_t b = slot[fat::kDirName + i];
        if (i == 0 && b == fat::kDirKanjiE5) b = fat::kDirDeleted;
        put(n, b, (flags & fat::kCaseLowerBase) != 0);
    }
    if (extLength > 0) {
        out[n++] = u'.';
        for (size_t i = 0; i < extLength; ++i)
            put(n, slot[fat::kDirExtension + i], (flags & fat::kCaseLowerExtension) != 0);
    }
    out[n] = u'\0';
    return n;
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

// The long-name slot that holds the end of a name: its terminating 0 or its 0xFFFF fillers.
// (A name whose length is a multiple of 13 has neither; it is taken for a cut one.)
bool EndsName(const uint8_t* slot) {
    static const size_t kParts[3][2] = {{fat::kLfnPart1, fat::kLfnPart1Chars},
                                        {fat::kLfnPart2, fat::kLfnPart2Chars},
                                        {fat::kLfnPart3, fat::kLfnPart3Chars}};
    for (const auto& part : kParts)
        for (size_t i = 0; i < part[1]; ++i) {
            const char16_t ch = Le16(slot + part[0] + 2 * i);
            if (ch == 0 || ch == fat::kLfnFiller) return true;
        }
    return false;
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
        if ((slot[fat::kDirAttributes] & fat::kAttrLongNameMask) == fat::kAttrLongName) {
            if (collected == fat::kMaxLongNameSlots) {
                std::fill(std::begin(info->name), std::end(info->name), u'\0');
                std::fill(std::begin(collector), std::end(collector), u'\0');
                collected = 0;
            } else {
                if (collected == 0)
                    cutRun = dir.isFragment && dir.chain.size() == 1 && dir.entryIndex == 0 && !EndsName(slot);
                PrependLongNamePart(collector, collected != 0, slot);
                ++collected;
            }
            ++dir.entryIndex;
            // The run continues in the next slot: past the fixed root, or past the folder's
            // last cluster, the folder ends.
            if (LocateSlot(vol, dir, dir.entryIndex, &slot, &k) != Locate::Ok) return DS_END;
            continue;
        }

        if (dir.isDeleted && (dir.entryIndex >= 2 || dir.isFragment) && !ValidNameBytes(slot)) {
            WriteLog(log, LOG_WARNING, u"FAT_GetNextFile(): %d is not a valid entry", dir.entryIndex);
            return DS_FAILED;
        }
        if (!dir.isDeleted && IsGarbageSlot(slot)) {
            // A damaged slot in a live folder: the folder's chain is sound, so only the slot is
            // passed over (with any long name collected for it).
            WriteLog(log, LOG_WARNING, u"FAT_GetNextFile(): %d is not a valid entry", dir.entryIndex);
            std::fill(std::begin(collector), std::end(collector), u'\0');
            collected = 0;
            ++dir.entryIndex;
            if (LocateSlot(vol, dir, dir.entryIndex, &slot, &k) != Locate::Ok) return DS_END;
            continue;
        }
        ++dir.entryIndex;

        const uint8_t attributes = slot[fat::kDirAttributes];
        const bool isDirectory = (attributes & fat::kAttrDirectory) != 0;
        const bool isDeleted = slot[fat::kDirName] == fat::kDirDeleted || dir.isDeleted;
        collector[fat::kMaxName - 1] = u'\0';
        if (collector[0] != u'\0' && !cutRun) {
            std::copy(std::begin(collector), std::end(collector), info->name);
        } else {
            ShortName(slot, info->name);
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

namespace {

bool ValidDateTime(uint16_t date, uint16_t time) {
    if (date != 0) {
        const unsigned month = (date >> 5) & 0x0F, day = date & 0x1F;
        if (month < 1 || month > 12 || day < 1) return false;
    }
    const unsigned hours = time >> 11, minutes = (time >> 5) & 0x3F, halfSeconds = time & 0x1F;
    return hours < 24 && minutes < 60 && halfSeconds < 30;
}

// One slot of a cluster under examination, before the end marker.
bool WellFormedSlot(const FatVolumeEntry& vol, const uint8_t* slot, size_t index, bool head) {
    if ((slot[fat::kDirAttributes] & fat::kAttrLongNameMask) == fat::kAttrLongName) {
        const uint8_t order = slot[0];
        const uint8_t part = order & 0x1F;
        return (order == fat::kDirDeleted || (part >= 1 && part <= 20 && (order & 0xA0) == 0)) &&
               slot[fat::kDirCaseFlags] == 0 && Le16(slot + fat::kDirFirstClusterLow) == 0;
    }
    if (head && index < 2) return true;   // the dot slots, checked by the caller
    if ((slot[fat::kDirAttributes] & fat::kAttrReserved) != 0) return false;
    for (size_t i = 0; i < 11; ++i) {
        const uint8_t b = slot[fat::kDirName + i];
        if (i == 0 && (b == fat::kDirDeleted || b == fat::kDirKanjiE5)) continue;
        // Short names are stored in capitals (small letters are shown through the case
        // flags): small letters here are text that happens to look like slots.
        if (!ValidNameByte(b) || (i == 0 && b == ' ') || (b >= 'a' && b <= 'z')) return false;
    }
    if (!ValidDateTime(Le16(slot + fat::kDirWriteDate), Le16(slot + fat::kDirWriteTime))) return false;
    const uint64_t first = (uint64_t(Le16(slot + fat::kDirFirstClusterHigh)) << 16) |
                           Le16(slot + fat::kDirFirstClusterLow);
    return first == 0 || IsDataCluster(vol, first);
}

uint64_t SlotCluster(const uint8_t* slot) {
    return (uint64_t(Le16(slot + fat::kDirFirstClusterHigh)) << 16) | Le16(slot + fat::kDirFirstClusterLow);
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
    const bool head = slots >= 2 && IsDotSlot(first, false) && IsDotSlot(first + fat::kDirSlotSize, true);
    if (head && SlotCluster(first) != cluster) return DS_OK;   // a "." that names another cluster
    if (!head && first[0] == '.') return DS_OK;
    FatDirClusterInfo found;
    size_t i = 0;
    for (; i < slots; ++i) {
        const uint8_t* slot = first + i * fat::kDirSlotSize;
        if (slot[0] == fat::kDirEnd) break;
        if (!WellFormedSlot(*vol, slot, i, head)) return DS_OK;
        if ((slot[fat::kDirAttributes] & fat::kAttrLongNameMask) == fat::kAttrLongName) continue;
        ++found.entries;
        if (found.subfolderCluster == 0 && (!head || i >= 2) &&
            (slot[fat::kDirAttributes] & (fat::kAttrDirectory | fat::kAttrVolumeLabel)) == fat::kAttrDirectory)
            found.subfolderCluster = SlotCluster(slot);
    }
    // Folders are zeroed when they grow: past the end marker there is nothing.
    const size_t end = i * fat::kDirSlotSize;
    if (std::any_of(data + end, data + size, [](uint8_t b) { return b != 0; })) return DS_OK;
    if (found.entries == 0 || (head && found.entries < 2)) return DS_OK;
    found.kind = head ? FAT_DIRECTORY_HEAD : FAT_DIRECTORY_BODY;
    if (head) found.parentCluster = SlotCluster(first + fat::kDirSlotSize);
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
           (data[(start - 1) * fat::kDirSlotSize + fat::kDirAttributes] & fat::kAttrLongNameMask) == fat::kAttrLongName)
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
