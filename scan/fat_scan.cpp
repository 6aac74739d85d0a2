#include "scan/fat_scan.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disk/fat.h"
#include "disk/log.h"
#include "platform/platform.h"

namespace {

// A progress check happens when the next RecordId is not a multiple of this.
constexpr RecordId kProgressQuiet = 256;
// Bound of the folder walk: entries per 32-byte slot of the volume, and the largest fixed root.
constexpr uint64_t kEntriesPerSlot = 4;
constexpr uint64_t kRootSlotsMax = 65536;

// First clusters of the folders from the one being walked up to the root (the root excluded):
// an entry that repeats one of them is not taken, so damaged or reused directory clusters
// cannot make the walk go round.
class AncestorClusters {
public:
    void Add(uint64_t cluster) { ++counts_[cluster]; }
    void Remove(uint64_t cluster) {
        auto it = counts_.find(cluster);
        if (it != counts_.end() && --it->second == 0) counts_.erase(it);
    }
    bool Contains(uint64_t cluster) const { return counts_.count(cluster) != 0; }

private:
    std::unordered_map<uint64_t, uint32_t> counts_;
};

// The folder records above `start` (itself included) up to the root, as far as the scan has
// them; for a walk that starts below the root.
void CollectAncestors(DriveScan& scan, FileRecord& start, AncestorClusters& out) {
    std::unordered_set<RecordId> seen;
    const FileRecord* a = &start;
    while (a != nullptr && a->id != RootRecordId && seen.insert(a->id).second) {
        if (a->isFolder) out.Add(a->firstUnit);
        a = scan.Find(a->parentId);
    }
}

std::u16string EntryName(const FatFileInfo& e) {
    const char16_t* begin = e.name;
    const char16_t* end = std::find(begin, begin + std::size(e.name), u'\0');
    std::u16string name(begin, end);
    if (!name.empty() && name[0] == char16_t{0xE5}) name[0] = u'?';
    return name;
}

}  // namespace

RecoveryChance RateFatRecord(const FileRecord& record) {
    uint32_t clusterSize = 0;
    if (FAT_GetClusterSize(record.device, &clusterSize) != DS_OK || clusterSize == 0)
        return RecoveryChance::NotRated;
    const uint64_t n = record.size / clusterSize + (record.size % clusterSize != 0 ? 1 : 0);
    if (n > kMaxRatedClusters) return RecoveryChance::Unrecoverable;
    uint64_t free = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (record.firstUnit > std::numeric_limits<uint64_t>::max() - i) break;
        // Free means the allocation table was read and holds 0 for the cluster. A failed
        // lookup, or a cluster number that is itself an end marker (nothing is stored then),
        // does not count as free.
        uint64_t entry = ~uint64_t{0};
        if (FAT_GetClusterChain(record.device, record.firstUnit + i, &entry, 1) == DS_OK &&
            entry == 0)
            ++free;
    }
    if (free == 0) return RecoveryChance::Unrecoverable;
    return free < n ? RecoveryChance::Poor : RecoveryChance::Good;
}

void PopulateFAT(ProgressSink* progress, DriveScan& scan, FileRecord& parent, uint32_t directory,
                 RecordId& nextId, uint32_t usedClusters, uint32_t& clustersSeen) {
    // One level per open folder, as a recursive walk would have on its call stack; a level owns
    // its folder's handle.
    struct Level {
        FileRecord* folder;
        ScopedFatFile directory;
        bool ancestor;       // its first cluster is in `ancestors`
        uint64_t cluster;
    };
    std::vector<Level> levels;
    AncestorClusters ancestors;
    CollectAncestors(scan, parent, ancestors);

    auto enter = [&](FileRecord& folder, ScopedFatFile dir, bool ancestor) {
        WriteLog(AppLog(), LOG_INFO, u"PopulateFAT(RootDir=%d): name not found", dir.get());
        levels.push_back({&folder, std::move(dir), ancestor, folder.firstUnit});
        if (ancestor) ancestors.Add(folder.firstUnit);
    };
    auto leave = [&]() {
        if (levels.back().ancestor) ancestors.Remove(levels.back().cluster);
        levels.pop_back();   // closes the folder's handle
    };

    // Deleted folders may share clusters, so a crafted volume can make the same clusters
    // be walked again and again, doubling at every level. No real volume holds more entries
    // than its slots (a few times over, for folders that share clusters): past that the walk
    // ends, keeping what it found.
    uint64_t entriesLeft = std::numeric_limits<uint64_t>::max();
    plat::FreeSpace space;
    if (parent.driveLetter != 0 &&
        plat::GetDiskFreeSpace(std::u16string{parent.driveLetter, u':', u'\\'}, space)) {
        const uint64_t volumeBytes = uint64_t{space.totalClusters} * space.sectorsPerCluster * space.bytesPerSector;
        entriesLeft = kEntriesPerSlot * (volumeBytes / 32 + kRootSlotsMax);
    }

    enter(parent, ScopedFatFile(directory), false);
    while (!levels.empty()) {
        FileRecord& folder = *levels.back().folder;
        FatFileInfo e{};
        if (FAT_GetNextFile(levels.back().directory.get(), &e) != DS_OK) {
            leave();
            continue;
        }
        ScopedFatFile entry(e.handle);
        if (entriesLeft-- == 0) {
            WriteLog(AppLog(), LOG_WARNING,
                     u"PopulateFAT(RootDir=%d): more directory entries than the volume can hold, walk ended",
                     directory);
            while (!levels.empty()) leave();
            break;
        }
        if (e.name[0] == u'.') continue;
        const bool isFolder = e.isDirectory != 0;
        if (!e.isDeleted && !isFolder) {
            // Existing files are not listed; their clusters count towards the progress.
            const uint64_t seen = uint64_t{clustersSeen} + e.chainLength;
            clustersSeen = static_cast<uint32_t>(
                std::min<uint64_t>(seen, std::numeric_limits<uint32_t>::max()));
            continue;
        }
        if (ancestors.Contains(e.firstCluster)) continue;

        FileRecord& r = scan.Get(nextId);
        r.id = nextId;
        r.parentId = folder.id;
        r.device = folder.device;
        r.driveLetter = folder.driveLetter;
        r.isFolder = isFolder;
        r.isDeleted = e.isDeleted != 0;
        r.name = EntryName(e);
        r.size = e.size;
        r.kind = RecordKind::Fat;
        r.firstUnit = e.firstCluster;
        r.dosTime = e.time;
        r.dosDate = e.date;
        folder.children.push_back(r.id);
        ++nextId;

        bool cancel = false;
        if (usedClusters != 0 && nextId % kProgressQuiet != 0 && progress != nullptr) {
            const uint64_t percent = uint64_t{clustersSeen} * 100 / usedClusters;
            progress->SetPosition(static_cast<int32_t>(std::min<uint64_t>(percent, 100)));
            progress->RunPendingMessages(ProgressSink::Pending::One);
            cancel = progress->cancelRequested();
        }

        if (isFolder) {
            folder.hasSubfolders = true;
            if (cancel) {
                leave();
                continue;
            }
            enter(r, std::move(entry), true);
        } else {
            entry.reset();
            r.chance = RateFatRecord(r);
            if (cancel) leave();
        }
    }
}
