#include "scan/tree.h"

#include <unordered_set>
#include <vector>

#include "core/settings.h"
#include "scan/volume_family.h"

namespace {
const std::u16string& UnknownText() { return AppSettings().recordTexts[TEXT_UNKNOWN]; }
bool IsRated(RecoveryChance c) { return c >= RecoveryChance::Unrecoverable && c <= RecoveryChance::Excellent; }
}  // namespace

bool MarkEmptyFolders(FileRecord& record, DriveScan& scan) {
    // The walk of the definition (mark a record, recurse into its children in order, the record
    // is non-empty when any child is) done with an explicit stack: a frame is a folder and the
    // position of the next child to visit.
    if (record.isDeletedFile()) {
        record.isEmpty = false;
        return true;
    }
    struct Frame {
        FileRecord* rec;
        size_t next;
    };
    std::vector<Frame> stack;
    std::unordered_set<RecordId> entered;
    record.isEmpty = true;
    entered.insert(record.id);
    stack.push_back({&record, 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.rec->children.size()) {
            const bool found = !f.rec->isEmpty;
            stack.pop_back();
            if (found && !stack.empty()) stack.back().rec->isEmpty = false;
            continue;
        }
        const RecordId childId = f.rec->children[f.next++];
        if (childId == RootRecordId) continue;
        FileRecord& child = scan.Get(childId);   // may insert; records never move
        if (child.isDeletedFile()) {
            child.isEmpty = false;
            f.rec->isEmpty = false;
            continue;
        }
        if (!entered.insert(childId).second) {
            // Met again (a damaged tree): take what it was found to hold, do not walk it again.
            if (!child.isEmpty) f.rec->isEmpty = false;
            continue;
        }
        child.isEmpty = true;
        stack.push_back({&child, 0});
    }
    return !record.isEmpty;
}

const std::u16string& RecoveryChanceName(RecoveryChance chance) {
    static const std::u16string none;
    const CAppSettings& s = AppSettings();
    switch (chance) {
        case RecoveryChance::Unrecoverable: return s.recordTexts[TEXT_UNRECOVERABLE];
        case RecoveryChance::Poor: return s.recordTexts[TEXT_POOR];
        case RecoveryChance::Good: return s.recordTexts[TEXT_GOOD];
        case RecoveryChance::Excellent: return s.recordTexts[TEXT_EXCELLENT];
        default: return none;
    }
}

void RateRecord(FileRecord& record) {
    if (IsRated(record.chance) || !record.isDeletedFile()) return;
    const VolumeFamily* family = FamilyOfKind(record.kind);
    if (!family || !family->rate) return;
    const RecoveryChance c = family->rate(record);
    if (IsRated(c)) record.chance = c;
}

void RecoveryChanceText(std::u16string& text, const FileRecord& record) {
    if (!AppSettings().ShowRecoveryChanses) {
        text.clear();
        return;
    }
    if (IsRated(record.chance)) {
        text = RecoveryChanceName(record.chance);
        return;
    }
    if (record.isDeletedFile()) text = UnknownText();
}
