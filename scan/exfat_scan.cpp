#include "scan/exfat_scan.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <vector>

#include "disk/exfat.h"
#include "disk/log.h"
#include "platform/platform.h"

namespace ex = layout::exfat;

namespace {

// A progress check happens when the next RecordId is not a multiple of this.
constexpr RecordId kProgressQuiet = 256;
constexpr uint64_t kFileTimePerMinute = 600000000ull;
constexpr uint64_t kFileTimePer10ms = 100000ull;
constexpr uint64_t kFileTimePerSecond = 10000000ull;
// Free clusters examined at most when looking for lost folder clusters.
constexpr uint64_t kMaxLostProbe = uint64_t{1} << 22;

struct Frame {
    RecordId folder;
    uint32_t cluster;
    bool deleted;
    std::vector<ex::EntrySet> sets;
    size_t next = 0;
};

}  // namespace

bool ExfatTimeToUtc(const ex::Timestamp& t, uint64_t& fileTime) {
    uint64_t ft = 0;
    if (t.dos == 0 || !plat::DosDateTimeToFileTime(uint16_t(t.dos >> 16), uint16_t(t.dos & 0xFFFF), ft)) return false;
    if (t.tenMs < 200) ft += t.tenMs * kFileTimePer10ms;
    if (t.hasOffset()) {
        const int64_t shift = int64_t(t.offsetMinutes()) * int64_t(kFileTimePerMinute);
        if (shift > 0 && uint64_t(shift) > ft) return false;
        ft = uint64_t(int64_t(ft) - shift);
    } else {
        uint64_t utc = 0;
        if (!plat::LocalFileTimeToFileTime(ft, utc)) return false;
        ft = utc;
    }
    fileTime = ft;
    return true;
}

ExfatClusters::ExfatClusters(DeviceHandle h) : h_(h) {
    if (EXFAT_GetGeometry(h, &g_) != DS_OK) g_ = ex::Geometry{};
}

void ExfatClusters::Own(uint32_t first, uint64_t length, bool noFatChain) {
    if (!g_.IsHeapCluster(first) || length == 0 || g_.bytesPerCluster == 0) return;
    owners_.push_back(Owner{first, length / g_.bytesPerCluster + (length % g_.bytesPerCluster ? 1 : 0), noFatChain});
}

void ExfatClusters::OwnClusters(const std::vector<uint32_t>& clusters) {
    for (uint32_t c : clusters) owners_.push_back(Owner{c, 1, true});
}

bool ExfatClusters::BuildOwned() {
    if (ownedState_ != OwnedState::Unbuilt) return ownedState_ == OwnedState::Ready;
    ownedState_ = OwnedState::Unusable;
    if (!complete_ || g_.clusterCount == 0 || (uint64_t(g_.clusterCount) + 7) / 8 > kMaxExfatBitmapBytes) return false;
    owned_.first = ex::kFirstDataCluster;
    owned_.bits.assign((size_t(g_.clusterCount) + 7) / 8, 0);
    auto mark = [&](uint64_t c) { owned_.bits[size_t((c - ex::kFirstDataCluster) / 8)] |= uint8_t(1u << ((c - ex::kFirstDataCluster) % 8)); };
    for (const Owner& o : owners_) {
        // A chain whose first link is 0 was never written: the clusters follow each other.
        uint32_t head = 0;
        if (o.noFatChain || (o.clusters > 1 && EXFAT_GetClusterEntryInFAT(h_, o.first, &head) == DS_OK && head == 0)) {
            const uint64_t room = g_.clusterCount - (o.first - ex::kFirstDataCluster);
            for (uint64_t i = 0; i < std::min(o.clusters, room); ++i) mark(o.first + i);
            continue;
        }
        // The chain as far as it goes; a cluster owned already ends it (a loop, or two files
        // that share clusters on a damaged volume), which bounds the work by the heap.
        uint64_t c = o.first;
        for (uint64_t i = 0; i < o.clusters && g_.IsHeapCluster(c) && !Owned(c); ++i) {
            mark(c);
            uint32_t next = 0;
            if (EXFAT_GetClusterEntryInFAT(h_, c, &next) != DS_OK) return false;
            c = next;
        }
    }
    ownedState_ = OwnedState::Ready;
    return true;
}

OwnedUnits ExfatClusters::TakeOwned() {
    OwnedUnits out;
    if (complete_ && ownedState_ == OwnedState::Ready) out = std::move(owned_);
    owned_ = OwnedUnits{};
    ownedState_ = OwnedState::Unusable;
    return out;
}

bool ExfatClusters::Owned(uint64_t c) const {
    return (owned_.bits[size_t((c - ex::kFirstDataCluster) / 8)] >> ((c - ex::kFirstDataCluster) % 8)) & 1;
}

namespace {
// In use by the bitmap: free all the same when no file or folder of the volume owns it and the
// FAT does not mark it bad.
bool LeftInUse(DeviceHandle h, uint64_t c, const OwnedUnits& owned) {
    uint32_t entry = 0;
    return owned.Unowned(c) && EXFAT_GetClusterEntryInFAT(h, c, &entry) == DS_OK && entry != ex::kFatBad;
}
}  // namespace

DiskStatus ExfatClusterFree(DeviceHandle h, uint64_t c, const OwnedUnits& owned, bool& isFree) {
    const DiskStatus st = EXFAT_IsClusterFree(h, c, &isFree);
    if (st != DS_OK || isFree) return st;
    isFree = LeftInUse(h, c, owned);
    return DS_OK;
}

DiskStatus ExfatClusters::IsFree(uint64_t c, bool& isFree) {
    const DiskStatus st = EXFAT_IsClusterFree(h_, c, &isFree);
    if (st != DS_OK || isFree) return st;
    // The map of what is owned is built only now, at the first cluster in use a rating meets.
    isFree = BuildOwned() && LeftInUse(h_, c, owned_);
    return DS_OK;
}

// The most pieces a deleted file's chain is followed through.
constexpr size_t kMaxChainPieces = size_t{1} << 20;

bool ExfatClusters::DeletedChain(uint32_t first, uint64_t n, UnitRuns& runs) {
    runs.clear();
    uint64_t c = first;
    for (uint64_t i = 0; i < n; ++i) {
        bool isFree = false;
        uint32_t next = 0;
        if (!g_.IsHeapCluster(c) || IsFree(c, isFree) != DS_OK || !isFree ||
            EXFAT_GetClusterEntryInFAT(h_, c, &next) != DS_OK) {
            runs.clear();
            return false;
        }
        if (!runs.empty() && runs.back().unit + runs.back().count == c) {
            ++runs.back().count;
        } else if (runs.size() < kMaxChainPieces) {
            runs.push_back(UnitRun{c, 1});
        } else {
            // No written file is cut into so many pieces; a damaged FAT going round two far
            // clusters would otherwise fill memory before the size ends it.
            runs.clear();
            return false;
        }
        if (i + 1 == n) {
            // The chain ends where the size does. A chain that met a cluster twice would go round
            // for ever and never reach the end mark, so this also rules out loops.
            if (next == ex::kFatEnd) return true;
            runs.clear();
            return false;
        }
        c = next;
    }
    return false;
}

RecoveryChance ExfatClusters::Rate(FileRecord& r, bool noFatChain) {
    r.runs = UnitRuns{};
    if (g_.bytesPerCluster == 0) return RecoveryChance::NotRated;
    const uint64_t n = r.size / g_.bytesPerCluster + (r.size % g_.bytesPerCluster ? 1 : 0);
    if (n == 0 || !g_.IsHeapCluster(r.firstUnit)) return RecoveryChance::Unrecoverable;
    // Clusters past the heap hold nothing of the file.
    if (n > g_.clusterCount - (r.firstUnit - ex::kFirstDataCluster)) return RecoveryChance::Unrecoverable;
    if (!noFatChain && n > 1) {
        UnitRuns runs;
        if (DeletedChain(uint32_t(r.firstUnit), n, runs)) {
            if (runs.size() > 1) r.runs = runs;
            return RecoveryChance::Good;
        }
    }
    uint64_t free = 0;
    for (uint64_t i = 0; i < n; ++i) {
        bool isFree = false;
        if (IsFree(r.firstUnit + i, isFree) != DS_OK) return RecoveryChance::NotRated;
        if (isFree) ++free;
    }
    if (free == 0) return RecoveryChance::Unrecoverable;
    if (free < n) return RecoveryChance::Poor;
    return noFatChain || n == 1 ? RecoveryChance::Good : RecoveryChance::Poor;
}

void PopulateExfat(ProgressSink* progress, DriveScan& scan, FileRecord& root, RecordId& nextId,
                   uint64_t usedClusters) {
    const DeviceHandle h = root.device;
    ex::Geometry g;
    if (EXFAT_GetGeometry(h, &g) != DS_OK) return;
    WriteLog(AppLog(), LOG_INFO, u"PopulateExfat(handle=%d): walking from cluster %d", h, g.rootCluster);

    // Every folder cluster is entered once; the bytes of all directories read are bounded by a
    // few times the heap, however the folders of a damaged volume point at each other.
    std::unordered_set<uint32_t> entered;
    const uint64_t heapBytes = uint64_t(g.clusterCount) * g.bytesPerCluster;
    uint64_t budget = heapBytes > (UINT64_MAX - (64u << 20)) / 2 ? UINT64_MAX : 2 * heapBytes + (64u << 20);
    uint64_t clustersSeen = 0;

    std::vector<Frame> stack;
    std::unordered_set<uint32_t> walked;   // every cluster whose entries were read
    ExfatClusters owners(h);                // what the files and folders in use hold
    struct Pending {
        RecordId id;
        bool noFatChain;
    };
    std::vector<Pending> pending;           // the deleted files, rated after the walk
    auto enter = [&](FileRecord& folder, const ExfatDirectory& where, bool deleted) {
        if (!where.root && where.firstCluster == 0 && where.dataLength == 0) return;   // no entries at all
        if (!entered.insert(where.firstCluster).second) return;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> clusters;
        const bool read = EXFAT_ReadDirectory(h, where, bytes, &clusters) == DS_OK;
        if (!deleted) {
            owners.OwnClusters(clusters);
            // A folder in use read short hides files whose clusters then look unowned.
            const uint64_t want = (where.dataLength + g.bytesPerCluster - 1) / g.bytesPerCluster;
            if (!read || (!where.root && clusters.size() < want)) owners.SetIncomplete();
        }
        if (!read) return;
        walked.insert(clusters.begin(), clusters.end());
        if (bytes.empty()) return;
        if (bytes.size() > budget) {
            WriteLog(AppLog(), LOG_WARNING, u"PopulateExfat(handle=%d): more directory data than the volume holds, walk ended", h);
            budget = 0;
            owners.SetIncomplete();
            return;
        }
        budget -= bytes.size();
        Frame f{folder.id, where.firstCluster, deleted, {}};
        // In a deleted folder every set is a deleted one, and the list may go on past an end entry
        // that a shorter list wrote over it.
        ex::DirectoryInfo info;
        f.sets = ex::ParseDirectory(bytes.data(), bytes.size(), true, &info, deleted);
        if (where.root) {
            // The allocation bitmap and the up-case table own their clusters too.
            if (info.haveBitmap) owners.Own(info.bitmapCluster, info.bitmapLength, false);
            if (info.haveUpcase) owners.Own(info.upcaseCluster, info.upcaseLength, false);
        }
        stack.push_back(std::move(f));
    };

    ExfatDirectory rootDir;
    rootDir.firstCluster = g.rootCluster;
    rootDir.root = true;
    enter(root, rootDir, false);
    bool cancelled = false;
    auto walk = [&]() {
    while (!stack.empty() && !cancelled) {
        Frame& top = stack.back();
        if (top.next >= top.sets.size()) {
            stack.pop_back();
            continue;
        }
        const ex::EntrySet s = top.sets[top.next++];
        const bool deleted = top.deleted || !s.inUse;
        const bool folderEntry = s.isDirectory();
        if (!deleted && !folderEntry) {
            clustersSeen += s.dataLength / g.bytesPerCluster + 1;
            owners.Own(s.firstCluster, s.dataLength, s.noFatChain());
            continue;
        }
        FileRecord& parent = scan.Get(top.folder);
        // A folder that names the cluster of one of the folders above it is not one of its own.
        if (folderEntry) {
            bool loop = false;
            for (const Frame& f : stack) loop = loop || f.cluster == s.firstCluster;
            if (loop) {
                if (!deleted) owners.SetIncomplete();
                continue;
            }
        }
        FileRecord& r = scan.Get(nextId);
        r.id = nextId++;
        r.parentId = parent.id;
        r.device = h;
        r.driveLetter = parent.driveLetter;
        r.kind = RecordKind::Exfat;
        r.isFolder = folderEntry;
        r.isDeleted = deleted;
        r.name = s.name.empty() ? std::u16string(kNoName) : s.name;
        r.firstUnit = s.firstCluster;
        r.size = folderEntry ? 0 : s.dataLength;
        r.validSize = folderEntry ? UINT64_MAX : s.validDataLength;
        uint64_t utc = 0;
        if (ExfatTimeToUtc(s.modified, utc) && plat::FileTimeToDosDateTime(utc, r.dosDate, r.dosTime)) {
            // The 10 ms field makes odd seconds, which a DOS time rounds down to even ones.
            uint64_t even = 0;
            if (plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, even) && utc >= even + kFileTimePerSecond)
                r.oddSecond = 1;
        }
        if (ExfatTimeToUtc(s.created, utc)) r.createdTime = utc;
        if (ExfatTimeToUtc(s.accessed, utc)) r.accessedTime = utc;
        parent.children.push_back(r.id);
        const RecordId id = r.id;

        if (progress != nullptr && usedClusters != 0 && nextId % kProgressQuiet != 0) {
            const uint64_t percent = std::min<uint64_t>(clustersSeen, usedClusters) * 100 / usedClusters;
            progress->SetPosition(static_cast<int32_t>(percent));
            progress->RunPendingMessages(ProgressSink::Pending::One);
            cancelled = progress->cancelRequested();
        }
        if (folderEntry) {
            scan.Get(parent.id).hasSubfolders = true;
            if (cancelled || budget == 0) {
                if (!deleted) owners.SetIncomplete();
                continue;
            }
            ExfatDirectory where;
            where.firstCluster = s.firstCluster;
            where.dataLength = s.dataLength;
            where.noFatChain = s.noFatChain();
            where.deleted = deleted;
            enter(scan.Get(id), where, deleted);
        } else if (deleted) {
            pending.push_back(Pending{id, s.noFatChain()});
        }
    }
    };
    // Rates the deleted files, and keeps with the scan what the ratings took as owned.
    auto rate = [&]() {
        for (const Pending& p : pending) {
            FileRecord& file = scan.Get(p.id);
            file.chance = owners.Rate(file, p.noFatChain);
        }
        scan.owned = owners.TakeOwned();
    };
    walk();
    if (cancelled) {
        owners.SetIncomplete();
        rate();
        return;
    }

    // The entries of deleted folders that the walk cannot reach: a folder whose chain is gone was
    // read only as far as its clusters follow each other, a folder cut short when its entries were
    // deleted left the rest in a cluster it freed, a folder whose own entry was taken is reached
    // by nothing. Free clusters that read like directory entries and that no folder of the walk
    // took are listed under ORPHAN, runs of consecutive ones together (a set may cross from one
    // into the next).
    WriteLog(AppLog(), LOG_INFO, u"PopulateExfat(handle=%d): looking for lost folder clusters", h);
    std::vector<uint8_t> cluster(g.bytesPerCluster), head(g.bytesPerSector), run;
    // A cluster of entries begins with one (in use or deleted): its first sector tells most free
    // clusters apart without reading the rest.
    auto mayHoldEntries = [&](uint64_t c) {
        return EXFAT_ReadClusterHead(h, c, head.data()) == DS_OK && ex::IsEntryType(head[0]);
    };
    std::vector<ex::EntrySet> lost;
    uint64_t probed = 0;
    auto flush = [&]() {
        if (run.empty()) return;
        for (ex::EntrySet& s : ex::ParseDirectory(run.data(), run.size(), true, nullptr, true)) lost.push_back(std::move(s));
        run.clear();
    };
    for (uint64_t c = ex::kFirstDataCluster; c - ex::kFirstDataCluster < g.clusterCount; ++c) {
        if (progress && (c & 0xFFF) == 0) {
            progress->RunPendingMessages(ProgressSink::Pending::One);
            if (progress->cancelRequested()) {
                rate();
                return;
            }
        }
        bool isFree = false;
        const bool take = !walked.count(uint32_t(c)) && EXFAT_IsClusterFree(h, c, &isFree) == DS_OK && isFree &&
                          probed++ < kMaxLostProbe && mayHoldEntries(c) &&
                          EXFAT_ReadClusters(h, c, 1, cluster.data()) == DS_OK &&
                          ex::LooksLikeDirectoryCluster(cluster.data(), cluster.size());
        if (!take) {
            flush();
            if (probed > kMaxLostProbe) break;
            continue;
        }
        run.insert(run.end(), cluster.begin(), cluster.end());
    }
    flush();
    if (lost.empty()) {
        rate();
        return;
    }
    FileRecord* orphan = scan.Find(OrphanRecordId);
    if (!orphan) {
        orphan = &scan.Get(OrphanRecordId);
        orphan->parentId = RootRecordId;
        orphan->isFolder = true;
        orphan->isDeleted = true;
        orphan->name = kOrphanName;
        orphan->device = h;
        orphan->driveLetter = root.driveLetter;
        orphan->kind = RecordKind::Exfat;
        root.children.push_back(OrphanRecordId);
        root.hasSubfolders = true;
    }
    Frame f{OrphanRecordId, 0, true, std::move(lost)};
    stack.push_back(std::move(f));
    walk();
    rate();
}
