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

// A FAT entry's local date and time, with the tens of milliseconds past it (a value past 199 is
// none), in UTC by this computer's time zone; `utc` is left as it is when the date is not set.
void FatTimeToUtc(uint16_t date, uint16_t time, uint8_t tenMs, uint64_t& utc) {
    uint64_t local = 0, t = 0;
    if (!plat::DosDateTimeToFileTime(date, time, local)) return;
    if (tenMs < 200) local += uint64_t{tenMs} * 100000;
    if (plat::LocalFileTimeToFileTime(local, t)) utc = t;
}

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
        // A folder without a cluster of its own (ORPHAN) is no ancestor to compare with.
        if (a->isFolder && a->firstUnit != 0) out.Add(a->firstUnit);
        a = scan.Find(a->parentId);
    }
}

std::u16string EntryName(const FatFileInfo& e) {
    const char16_t* begin = e.name;
    const char16_t* end = std::find(begin, begin + std::size(e.name), u'\0');
    std::u16string name(begin, end);
    if (!name.empty() && name[0] == char16_t{0xE5}) name[0] = u'?';
    if (name.empty()) name = kNoName;
    return name;
}

// The "." and ".." slots of a folder; names that merely begin with a dot are real.
bool IsDotEntry(const FatFileInfo& e) {
    return e.name[0] == u'.' && (e.name[1] == u'\0' || (e.name[1] == u'.' && e.name[2] == u'\0'));
}

}  // namespace

namespace {

// A deleted short entry that cannot be a file's: its first cluster outside the data area (0 is
// an empty file's), or a size larger than the volume. A long-name slot or other bytes read as a
// short entry look like this.
bool PlausibleDeletedEntry(const FatFileInfo& e, DeviceHandle device) {
    const FatVolumeEntry* volume = FatVolumes().Get(device);
    if (!volume) return true;
    const fat::Geometry& g = volume->geometry;
    if (e.firstCluster != 0 && (e.firstCluster < fat::kFirstDataCluster ||
                                e.firstCluster >= uint64_t{g.clusterCount} + fat::kFirstDataCluster))
        return false;
    return e.size <= uint64_t{g.totalSectors} * g.bytesPerSector;
}

}  // namespace

RecoveryChance RateFatRecord(const FileRecord& record) {
    uint32_t clusterSize = 0;
    if (FAT_GetClusterSize(record.device, &clusterSize) != DS_OK || clusterSize == 0)
        return RecoveryChance::NotRated;
    const uint64_t n = record.size / clusterSize + (record.size % clusterSize != 0 ? 1 : 0);
    // More clusters than the volume holds cannot all be this file's.
    const FatVolumeEntry* volume = FatVolumes().Get(record.device);
    if (!volume || n > volume->geometry.clusterCount) return RecoveryChance::Unrecoverable;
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
        if (IsDotEntry(e)) continue;
        const bool isFolder = e.isDirectory != 0;
        if (!e.isDeleted && !isFolder) {
            // Existing files are not listed; their clusters count towards the progress.
            const uint64_t seen = uint64_t{clustersSeen} + e.chainLength;
            clustersSeen = static_cast<uint32_t>(
                std::min<uint64_t>(seen, std::numeric_limits<uint32_t>::max()));
            continue;
        }
        if (ancestors.Contains(e.firstCluster)) continue;
        if (e.isDeleted && !PlausibleDeletedEntry(e, folder.device)) {
            WriteLog(AppLog(), LOG_WARNING,
                     u"PopulateFAT(RootDir=%d): deleted entry %ws passed over: first cluster %I64d, size %u do not fit the volume",
                     directory, EntryName(e), static_cast<int64_t>(e.firstCluster), e.size);
            continue;
        }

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
        FatTimeToUtc(e.createdDate, e.createdTime, e.created10ms, r.createdTime);
        FatTimeToUtc(e.accessedDate, 0, 0, r.accessedTime);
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

namespace {

// Bounds of the search for lost folder clusters.
constexpr uint64_t kMaxProbedClusters = uint64_t{1} << 22;   // free clusters read
constexpr size_t kMaxLostClusters = 65536;                   // directory clusters taken
constexpr uint64_t kMaxLostRecords = 1000000;                // records made from them
constexpr uint32_t kMergedClusterBytes = 8192;               // clusters up to this size are read in runs
constexpr size_t kLostReadBytes = size_t{1} << 20;           // a run's read at most
constexpr uint64_t kLostWindowClusters = 1024;               // examined first after each deleted folder

struct LostCluster {
    uint64_t cluster;
    FatDirClusterInfo info;
    bool done = false;
};

FileRecord& OrphanFolder(DriveScan& scan, FileRecord& root) {
    if (FileRecord* orphan = scan.Find(OrphanRecordId)) return *orphan;
    FileRecord& orphan = scan.Get(OrphanRecordId);
    orphan.parentId = RootRecordId;
    orphan.isFolder = true;
    orphan.isDeleted = true;
    orphan.name = kOrphanName;
    orphan.device = root.device;
    orphan.driveLetter = root.driveLetter;
    orphan.kind = RecordKind::Fat;
    root.children.push_back(OrphanRecordId);
    root.hasSubfolders = true;
    return orphan;
}

}  // namespace

void PopulateLostFatFolders(ProgressSink* progress, DriveScan& scan, FileRecord& root, RecordId& nextId) {
    const DeviceHandle device = root.device;
    plat::FreeSpace space;
    if (root.driveLetter == 0 ||
        !plat::GetDiskFreeSpace(std::u16string{root.driveLetter, u':', u'\\'}, space) || space.totalClusters == 0)
        return;
    WriteLog(AppLog(), LOG_INFO, u"PopulateLostFatFolders(%d): searching the free clusters", device);

    // The folders the scan holds by their first cluster, and the clusters already walked (the
    // first clusters of the deleted folders) with the folder each belongs to.
    std::unordered_map<uint64_t, RecordId> folderAt, owner;
    for (const FileRecord& r : scan) {
        if (!r.isFolder || r.kind != RecordKind::Fat || r.firstUnit == 0) continue;
        folderAt.emplace(r.firstUnit, r.id);
        if (r.isDeleted) owner.emplace(r.firstUnit, r.id);
    }
    folderAt[0] = RootRecordId;   // ".." of a folder in the root

    // 1. Every free cluster that looks like a folder's, and the folders their entries name.
    std::vector<LostCluster> found;
    std::unordered_map<uint64_t, size_t> foundAt;
    std::unordered_set<uint64_t> referenced;
    // The free clusters first (the allocation table alone), then their contents in order, so
    // that both are read front to back.
    const uint64_t last = uint64_t{space.totalClusters} + fat::kFirstDataCluster;
    std::vector<uint32_t> free;
    for (uint64_t c = fat::kFirstDataCluster; c < last && c <= UINT32_MAX; ++c) {
        if (progress && (c & 0xFFF) == 0) {
            progress->RunPendingMessages(ProgressSink::Pending::One);
            if (progress->cancelRequested()) return;
        }
        if (owner.count(c)) continue;
        uint64_t entry = ~uint64_t{0};
        if (FAT_GetClusterChain(device, c, &entry, 1) != DS_OK || entry != 0) continue;
        if (free.size() >= kMaxProbedClusters) {
            WriteLog(AppLog(), LOG_WARNING, u"PopulateLostFatFolders(%d): search ended at cluster %I64d", device, c);
            break;
        }
        free.push_back(static_cast<uint32_t>(c));
    }
    // Small clusters that follow each other are read together, in reads of up to
    // kLostReadBytes: a device reads such a run at the cost of a few of its first sectors, and
    // a read per cluster would cost a system call (and on a card a seek) each. Larger clusters
    // are read one by one, their first sector first: most free clusters fail the test there.
    uint32_t clusterBytes = 0, sectorBytes = 0;
    FAT_GetClusterSize(device, &clusterBytes);
    FAT_GetSectorSize(device, &sectorBytes);
    const bool merged = clusterBytes != 0 && sectorBytes != 0 && clusterBytes % sectorBytes == 0 &&
                        clusterBytes <= kMergedClusterBytes;
    const size_t perRead = merged ? kLostReadBytes / clusterBytes : 1;
    plat::AlignedBuffer run;
    if (merged) run = plat::AlignedBuffer(perRead * clusterBytes, plat::AlignedBuffer::kUninitialised);
    size_t runFirst = 0, runCount = 0;   // the clusters `run` holds: free[runFirst ...]
    bool runRead = false;
    // Two passes: first the free clusters just after each deleted folder's first cluster, where
    // a folder that grew most often went on, then every other free cluster of the volume. The
    // second has a progress of its own (the share of the free clusters examined), and cancelling
    // it keeps what the search has found: those clusters are still walked below.
    std::vector<std::pair<size_t, size_t>> near;   // ranges of indices into `free`
    for (const auto& [first, id] : owner) {
        const auto a = std::upper_bound(free.begin(), free.end(), first);
        const auto b = std::upper_bound(a, free.end(), first + kLostWindowClusters);
        if (a != b) near.emplace_back(size_t(a - free.begin()), size_t(b - free.begin()));
    }
    std::sort(near.begin(), near.end());
    std::vector<std::pair<size_t, size_t>> ranges, rest;
    for (const auto& r : near) {
        if (!ranges.empty() && r.first <= ranges.back().second) ranges.back().second = std::max(ranges.back().second, r.second);
        else ranges.push_back(r);
    }
    size_t from = 0;
    for (const auto& r : ranges) {
        if (from < r.first) rest.emplace_back(from, r.first);
        from = r.second;
    }
    if (from < free.size()) rest.emplace_back(from, free.size());
    size_t restTotal = 0;
    for (const auto& r : rest) restTotal += r.second - r.first;

    bool full = false, cancelled = false;
    size_t done = 0;
    uint64_t lastPercent = ~uint64_t{0};
    auto examine = [&](size_t begin, size_t end, bool wholeVolume) {
        for (size_t i = begin; i < end && !full && !cancelled; ++i) {
            const uint64_t c = free[i];
            if (progress && (i & 0xFF) == 0) {
                if (wholeVolume && restTotal) {
                    const uint64_t percent = uint64_t{done} * 100 / restTotal;
                    if (percent != lastPercent) progress->SetPosition(static_cast<int32_t>(percent));
                    lastPercent = percent;
                }
                progress->RunPendingMessages(ProgressSink::Pending::One);
                if (progress->cancelRequested()) {
                    WriteLog(AppLog(), LOG_WARNING, u"PopulateLostFatFolders(%d): search cancelled at cluster %I64d", device, c);
                    cancelled = true;
                    break;
                }
            }
            if (wholeVolume) ++done;
            if (found.size() >= kMaxLostClusters) {
                WriteLog(AppLog(), LOG_WARNING, u"PopulateLostFatFolders(%d): search ended at cluster %I64d", device, c);
                full = true;
                break;
            }
            if (!run.empty() && (i < runFirst || i >= runFirst + runCount)) {
                runFirst = i;
                runCount = 1;
                while (runCount < perRead && i + runCount < end && free[i + runCount] == c + runCount) ++runCount;
                uint64_t sector = 0;
                runRead = FAT_GetFirstSectorOfCluster(device, c, &sector) == DS_OK &&
                          FAT_ReadSectors(device, sector, static_cast<uint32_t>(runCount * (clusterBytes / sectorBytes)),
                                          run.data()) == DS_OK;
            }
            FatDirClusterInfo info;
            // A run that could not be read is examined cluster by cluster, so that a bad sector
            // spoils only its own cluster.
            const DiskStatus examined =
                runRead ? FAT_ExamineDirectoryData(device, c, run.data() + (i - runFirst) * clusterBytes, &info)
                        : FAT_ExamineDirectoryCluster(device, c, &info);
            if (examined != DS_OK || info.kind == FAT_NOT_DIRECTORY) continue;
            FatFileHandle h = 0;
            if (FAT_OpenDirectoryCluster(device, c, info.kind == FAT_DIRECTORY_HEAD, &h) != DS_OK) continue;
            ScopedFatFile dir(h);
            FatFileInfo e{};
            while (FAT_GetNextFile(dir.get(), &e) == DS_OK) {
                ScopedFatFile entry(e.handle);
                if (e.isDirectory && !IsDotEntry(e) && e.firstCluster != 0) referenced.insert(e.firstCluster);
            }
            found.push_back({c, info});
        }
    };
    for (const auto& r : ranges) examine(r.first, r.second, false);
    for (const auto& r : rest) examine(r.first, r.second, true);
    // In cluster order, as one pass would have found them.
    std::sort(found.begin(), found.end(), [](const LostCluster& a, const LostCluster& b) { return a.cluster < b.cluster; });
    for (size_t k = 0; k < found.size(); ++k) foundAt[found[k].cluster] = k;
    if (found.empty()) return;
    WriteLog(AppLog(), LOG_INFO, u"PopulateLostFatFolders(%d): %d lost folder cluster(s)", device,
             static_cast<uint32_t>(found.size()));

    // 2. Walk each cluster into the folder it belongs to: the folder of the cluster before it (a
    // contiguous continuation), else the folder its subfolders' ".." slots name, else ORPHAN. A
    // head whose folder entry lies in another lost cluster is walked through that entry; one
    // that nothing names becomes a folder of its own (its name is gone) under the folder its ".."
    // names, or under ORPHAN.
    const RecordId firstId = nextId;
    auto walk = [&](LostCluster& lost, FileRecord& into, bool continues) {
        lost.done = true;
        owner.emplace(lost.cluster, into.id);
        FatFileHandle h = 0;
        const DiskStatus opened =
            continues ? FAT_OpenDirectoryContinuation(device, lost.cluster - 1, lost.cluster, &h)
                      : FAT_OpenDirectoryCluster(device, lost.cluster, lost.info.kind == FAT_DIRECTORY_HEAD, &h);
        if (opened != DS_OK) return;
        const RecordId before = nextId;
        uint32_t seen = 0;
        PopulateFAT(nullptr, scan, into, h, nextId, 0, seen);
        for (RecordId id = before; id < nextId; ++id) {
            const FileRecord* r = scan.Find(id);
            if (r && r->isFolder && r->firstUnit != 0) {
                folderAt.emplace(r->firstUnit, id);
                owner.emplace(r->firstUnit, id);
            }
        }
    };
    auto parentFolder = [&](uint64_t parentCluster) -> FileRecord& {
        auto it = folderAt.find(parentCluster);
        if (it != folderAt.end())
            if (FileRecord* f = scan.Find(it->second)) return *f;
        return OrphanFolder(scan, root);
    };

    bool force = false;
    for (size_t round = 0; round <= found.size() + 1; ++round) {
        bool progressed = false, waiting = false;
        for (LostCluster& lost : found) {
            if (lost.done) continue;
            if (nextId - firstId > kMaxLostRecords) {
                WriteLog(AppLog(), LOG_WARNING, u"PopulateLostFatFolders(%d): too many lost entries, search ended", device);
                return;
            }
            if (progress && !cancelled && progress->cancelRequested()) return;
            const uint64_t c = lost.cluster;
            if (lost.info.kind == FAT_DIRECTORY_HEAD) {
                if (owner.count(c)) {   // walked through its entry meanwhile
                    lost.done = true;
                    progressed = true;
                    continue;
                }
                if (referenced.count(c) && !force) {
                    waiting = true;
                    continue;
                }
                FileRecord& parent = parentFolder(lost.info.parentCluster);
                FileRecord& folder = scan.Get(nextId);
                folder.id = nextId++;
                folder.parentId = parent.id;
                folder.device = device;
                folder.driveLetter = root.driveLetter;
                folder.isFolder = true;
                folder.isDeleted = true;
                folder.kind = RecordKind::Fat;
                folder.name = kNoName;
                folder.firstUnit = c;
                parent.children.push_back(folder.id);
                parent.hasSubfolders = true;
                folderAt.emplace(c, folder.id);
                walk(lost, folder, false);
                progressed = true;
                continue;
            }
            auto before = owner.find(c - 1);
            if (before != owner.end()) {
                walk(lost, scan.Get(before->second), true);
                progressed = true;
                continue;
            }
            auto pending = foundAt.find(c - 1);
            if (pending != foundAt.end() && !found[pending->second].done && !force) {
                waiting = true;
                continue;
            }
            FileRecord* into = nullptr;
            FatDirClusterInfo sub;
            if (lost.info.subfolderCluster != 0 &&
                FAT_ExamineDirectoryCluster(device, lost.info.subfolderCluster, &sub) == DS_OK &&
                sub.kind == FAT_DIRECTORY_HEAD)
                into = &parentFolder(sub.parentCluster);
            walk(lost, into ? *into : OrphanFolder(scan, root), false);
            progressed = true;
        }
        if (!waiting) break;
        if (!progressed) force = true;
    }
}
