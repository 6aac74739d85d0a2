/*
 * Turns scan records into what the views show: times, sort keys, column texts, the tree order and
 * short machine-readable names. Times come from one of two sources: a Recycle Bin record is
 * handled here, and any other kind goes through the function pointers of its volume family. The
 * sort key and the date text both build on RecordModifiedTime, which builds on
 * RecordLocalFileTime, so they agree on which records have a time. WalkViewOrder is independent of
 * these and keeps its own stack and set of visited ids.
 */
#include "scan/record_view.h"

#include <cstdio>
#include <cstdint>
#include <vector>

#include "core/strings.h"
#include "platform/text.h"
#include "scan/volume_family.h"

bool RecordLocalFileTime(const FileRecord& r, uint64_t& local) {
    // A Recycle Bin entry holds the time it was deleted, in UTC; every other record shows the
    // time its family keeps.
    if (r.kind == RecordKind::RecycleBin) return UtcDosTime(r, local);
    const VolumeFamily* family = FamilyOfKind(r.kind);
    // A kind may have no family, and a family may leave this pointer null; both count as having no
    // time.
    return family && family->recordTime && family->recordTime(r, local);
}

bool RecordStoredTimes(const FileRecord& r, StoredTimes& out) {
    out = StoredTimes{};
    // A Recycle Bin entry holds the time it was deleted, in UTC, and no other.
    if (r.kind == RecordKind::RecycleBin) {
        uint64_t utc = 0;
        if (!plat::DosDateTimeToFileTime(r.dosDate, r.dosTime, utc)) return false;
        out.modified = utc;
        return true;
    }
    const VolumeFamily* family = FamilyOfKind(r.kind);
    return family && family->storedTimes && family->storedTimes(r, out);
}

bool RecordModifiedTime(const FileRecord& r, plat::SystemTime& local) {
    uint64_t fileTime = 0;
    return RecordLocalFileTime(r, fileTime) && plat::FileTimeToSystemTime(fileTime, local);
}

uint64_t RecordDateKey(const FileRecord& r) {
    plat::SystemTime t;
    if (!RecordModifiedTime(r, t)) return 0;
    // Mixed-radix packing: each factor exceeds the largest value of the field added after it (13
    // for months up to 12, 32 for days up to 31), so keys sort by time. 2024-03-05 06:07:08 gives
    // 72756166028, which is why the sum is widened to 64 bits first.
    return ((((static_cast<uint64_t>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) * 60 + t.minute) * 60 +
           t.second;
}

std::u16string RecordSizeText(const FileRecord& r) {
    if (r.isFolder) return {};
    char buf[64];
    // The limits are tested on the exact byte count and rounding comes later, so 1048575 bytes
    // shows as "1024.0 KB".
    if (r.size < 1024) std::snprintf(buf, sizeof buf, "%d 字节", static_cast<int>(r.size));
    else if (r.size < 1048576) std::snprintf(buf, sizeof buf, "%.1f KB", static_cast<double>(r.size) / 1024.0);
    else std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(r.size) / 1048576.0);
    return plat::Utf8ToUtf16(buf);
}

std::u16string RecordTypeText(const FileRecord& r) {
    if (r.isFolder) return LoadStringText(r.isDeleted ? IDS_TYPE_DELETED_FOLDER : IDS_TYPE_FOLDER);
    if (!r.isDeleted) return {};
    std::u16string text = LoadStringText(IDS_TYPE_DELETED_FILE);
    std::u16string ext = NameExtension(r.name);
    if (!ext.empty()) {
        // Only ASCII letters change: "docx" becomes "DOCX".
        for (char16_t& c : ext) c = plat::AsciiUpper(c);
        text += u" (" + ext + u")";
    }
    return text;
}

std::u16string RecordDateText(const FileRecord& r) {
    plat::SystemTime t;
    if (!RecordModifiedTime(r, t)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%d  %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
    return plat::Utf8ToUtf16(buf);
}

std::string RecordTimeStamp(const plat::SystemTime& t, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u%c%02u:%02u:%02u", t.year, t.month, t.day, separator,
                  t.hour, t.minute, t.second);
    return buf;
}

std::u16string NameExtension(const std::u16string& name) {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot + 1 >= name.size()) return {};
    return name.substr(dot + 1);
}

namespace {

// The records a walk has visited: an open-addressing set of ids.
class VisitedIds {
public:
    explicit VisitedIds(size_t expected) {
        // The slot count must stay a power of two, because SlotOf wraps with a mask. 200 expected
        // ids give 256 slots.
        size_t slots = 16;
        while (slots < expected * 2) slots *= 2;
        ids_.resize(slots);
        used_.resize(slots, 0);
    }
    // False when `id` was there already.
    bool Insert(RecordId id) {
        // Keeps the table at most half full, so a probe always meets a free slot and ends. With 16
        // slots the ninth id triggers growth. This must precede SlotOf, since growing moves the
        // slots.
        if ((count_ + 1) * 2 > ids_.size()) Grow();
        size_t s = SlotOf(id);
        if (used_[s]) return false;
        used_[s] = 1;
        ids_[s] = id;
        ++count_;
        return true;
    }

private:
    // Returns the slot holding `id`, or the free slot where it belongs; used_ tells which. Linear
    // probing works because ids are never removed.
    size_t SlotOf(RecordId id) const {
        const size_t mask = ids_.size() - 1;
        size_t s = static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (used_[s] && ids_[s] != id) s = (s + 1) & mask;
        return s;
    }
    void Grow() {
        std::vector<RecordId> ids;
        std::vector<uint8_t> used;
        ids.swap(ids_);
        used.swap(used_);
        ids_.resize(ids.size() * 2);
        used_.resize(used.size() * 2, 0);
        // Every id is placed anew, as its slot depends on the table size; count_ stays the same.
        for (size_t i = 0; i < ids.size(); ++i)
            if (used[i]) {
                const size_t s = SlotOf(ids[i]);
                used_[s] = 1;
                ids_[s] = ids[i];
            }
    }
    std::vector<RecordId> ids_;
    std::vector<uint8_t> used_;
    size_t count_ = 0;
};

}  // namespace

void WalkViewOrder(DriveScan& scan, const std::function<void(FileRecord&, int)>& visit) {
    // Records do not move while the walk runs, so a frame keeps its folder.
    struct Frame {
        FileRecord* folder;
        size_t next;
        int depth;
    };
    VisitedIds seen(scan.size() + 1);
    // Marks the root as seen, so a children list naming it does not show it as a row.
    seen.Insert(RootRecordId);
    FileRecord* root = scan.Find(RootRecordId);
    if (!root) return;
    std::vector<Frame> stack{{root, 0, -1}};
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next >= f.folder->children.size()) {
            stack.pop_back();
            continue;
        }
        // Advances before descending, so the folder resumes at its next child.
        const RecordId id = f.folder->children[f.next++];
        FileRecord* r = scan.Find(id);
        if (!r || !seen.Insert(id)) continue;
        const int depth = f.depth + 1;   // `f` may dangle once the stack grows
        visit(*r, depth);
        if (r->isFolder) stack.push_back({r, 0, depth});
    }
}

const char* RecordKindKey(RecordKind k) {
    if (k == RecordKind::RecycleBin) return "recycle";
    const VolumeFamily* family = FamilyOfKind(k);
    return family ? family->key : "";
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
