#include "scan/record_view.h"

#include <unordered_set>
#include <vector>

#include "scan/volume_family.h"

bool RecordModifiedTime(const FileRecord& r, plat::SystemTime& local) {
    // A Recycle Bin entry holds the time it was deleted, in UTC; every other record shows the
    // time its family keeps.
    if (r.kind == RecordKind::RecycleBin) return UtcDosTime(r, local);
    const VolumeFamily* family = FamilyOfKind(r.kind);
    return family && family->recordTime && family->recordTime(r, local);
}

void WalkViewOrder(DriveScan& scan, const std::function<void(FileRecord&, int)>& visit) {
    struct Frame {
        RecordId id;
        size_t next;
        int depth;
    };
    std::unordered_set<RecordId> seen{RootRecordId};
    std::vector<Frame> stack{{RootRecordId, 0, -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        FileRecord* folder = scan.Find(f.id);
        if (!folder || f.next >= folder->children.size()) {
            stack.pop_back();
            continue;
        }
        const RecordId id = folder->children[f.next++];
        FileRecord* r = scan.Find(id);
        if (!r || !seen.insert(id).second) continue;
        const int depth = f.depth + 1;   // `f` may dangle once the stack grows
        visit(*r, depth);
        if (r->isFolder) stack.push_back({id, 0, depth});
    }
}

const char* RecordKindKey(RecordKind k) {
    switch (k) {
    case RecordKind::Fat: return "fat";
    case RecordKind::Ntfs: return "ntfs";
    case RecordKind::PhysicalDrive: return "physical";
    case RecordKind::RecycleBin: return "recycle";
    case RecordKind::Exfat: return "exfat";
    }
    return "";
}

const char* RecoveryChanceKey(RecoveryChance c) {
    switch (c) {
    case RecoveryChance::Excellent: return "excellent";
    case RecoveryChance::Good: return "good";
    case RecoveryChance::Poor: return "poor";
    case RecoveryChance::Unrecoverable: return "unrecoverable";
    default: return "unknown";
    }
}
