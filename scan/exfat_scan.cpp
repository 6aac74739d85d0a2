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

RecoveryChance RateExfatRecord(const FileRecord& r, bool noFatChain) {
    ex::Geometry g;
    if (EXFAT_GetGeometry(r.device, &g) != DS_OK || g.bytesPerCluster == 0) return RecoveryChance::NotRated;
    const uint64_t n = r.size / g.bytesPerCluster + (r.size % g.bytesPerCluster ? 1 : 0);
    if (n == 0 || !g.IsHeapCluster(r.firstUnit)) return RecoveryChance::Unrecoverable;
    // Clusters past the heap hold nothing of the file.
    if (n > g.clusterCount - (r.firstUnit - ex::kFirstDataCluster)) return RecoveryChance::Unrecoverable;
    uint64_t free = 0;
    for (uint64_t i = 0; i < n; ++i) {
        bool isFree = false;
        if (EXFAT_IsClusterFree(r.device, r.firstUnit + i, &isFree) != DS_OK) return RecoveryChance::NotRated;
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
    auto enter = [&](FileRecord& folder, const ExfatDirectory& where, bool deleted) {
        if (!entered.insert(where.firstCluster).second) return;
        std::vector<uint8_t> bytes;
        if (EXFAT_ReadDirectory(h, where, bytes) != DS_OK || bytes.empty()) return;
        if (bytes.size() > budget) {
            WriteLog(AppLog(), LOG_WARNING, u"PopulateExfat(handle=%d): more directory data than the volume holds, walk ended", h);
            budget = 0;
            return;
        }
        budget -= bytes.size();
        Frame f{folder.id, where.firstCluster, deleted, {}};
        // In a deleted folder every set is a deleted one, and the list may go on past an end entry
        // that a shorter list wrote over it.
        f.sets = ex::ParseDirectory(bytes.data(), bytes.size(), true, nullptr, deleted);
        stack.push_back(std::move(f));
    };

    ExfatDirectory rootDir;
    rootDir.firstCluster = g.rootCluster;
    rootDir.root = true;
    enter(root, rootDir, false);
    bool cancelled = false;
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
            continue;
        }
        FileRecord& parent = scan.Get(top.folder);
        // A folder that names the cluster of one of the folders above it is not one of its own.
        if (folderEntry) {
            bool loop = false;
            for (const Frame& f : stack) loop = loop || f.cluster == s.firstCluster;
            if (loop) continue;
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
        if (ExfatTimeToUtc(s.modified, utc)) plat::FileTimeToDosDateTime(utc, r.dosDate, r.dosTime);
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
            if (cancelled || budget == 0) continue;
            ExfatDirectory where;
            where.firstCluster = s.firstCluster;
            where.dataLength = s.dataLength;
            where.noFatChain = s.noFatChain();
            where.deleted = deleted;
            enter(scan.Get(id), where, deleted);
        } else if (deleted) {
            FileRecord& file = scan.Get(id);
            file.chance = RateExfatRecord(file, s.noFatChain());
        }
    }
}
