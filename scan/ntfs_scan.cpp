#include "scan/ntfs_scan.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "disk/log.h"
#include "disk/ntfs.h"
#include "layout/bytes.h"
#include "layout/ntfs_record.h"
#include "platform/platform.h"
#include "reader/data_reader.h"
#include "scan/tree.h"

namespace {

// The $FILE_NAME name as the scan shows it: zeros at its end are padding; characters that no
// Windows name holds (zeros and other control characters inside it) show as U+FFFD; an empty
// name gets a stand-in.
std::u16string Shown(std::u16string name) {
    while (!name.empty() && name.back() == u'\0') name.pop_back();
    for (char16_t& c : name)
        if (c < 0x20) c = 0xFFFD;
    if (name.empty()) name = kNoName;
    return name;
}

// The modification time (FILETIME, UTC) of the MFT record in `rec`: its
// $STANDARD_INFORMATION's, the one Windows keeps up to date (and Explorer shows), or, when the
// record has none, its first $FILE_NAME's, which changes only with the name.
bool MftRecordTime(const uint8_t* rec, uint32_t recordSize, uint64_t& fileTime) {
    const uint8_t* si = nullptr;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    if (FindAttribute(rec, _AH_TYPE_SI, &si, recordSize) == DS_OK && si && GetResidentValue(si, &value, &length) &&
        layout::ntfs::ReadStandardModificationTime(value, length, fileTime))
        return true;
    const uint8_t* fn = nullptr;
    if (GetFileName(rec, &fn, recordSize) != DS_OK || !fn) return false;
    fileTime = NtfsLe64(fn + kFnModificationTime);
    return true;
}

std::u16string ShownName(const uint8_t* fn) { return Shown(layout::ntfs::FileNameText(fn)); }

// The $DATA attributes of one record with their names (empty: the unnamed stream).
template <class Visit>
void WalkNamedData(const uint8_t* record, uint32_t recordSize, Visit visit) {
    layout::ntfs::WalkAttributes(record, recordSize, [&](const uint8_t* a) {
        if (NtfsLe32(a + kAttrType) == _AH_TYPE_DA) visit(a, recovery::AttributeName(a));
        return false;
    });
}

// The first cluster of the record's $DATA named `stream` as the list shows it: 0 when that is
// resident, starts sparse or is not in the record.
uint64_t StreamFirstCluster(const uint8_t* rec, uint32_t recordSize, const std::u16string& stream) {
    uint64_t first = 0;
    WalkNamedData(rec, recordSize, [&](const uint8_t* a, const std::u16string& name) {
        if (first || name.empty() || Shown(name) != stream || !a[kAttrNonResident] ||
            NtfsLe64(a + kAttrStartVcn) != 0)
            return;
        layout::ntfs::ClusterRun run{};
        uint32_t count = 0;
        layout::ntfs::DecodeRuns(a, &run, 1, count);
        if (count == 1 && run.lcn > 0) first = static_cast<uint64_t>(run.lcn);
    });
    return first;
}

// What the rating needs of the data that `reader` opened (`opened`: its Open's result): the
// clusters of its runs go to `runs` (WalkData::Runs).
WalkData DataForRating(const recovery::RecordDataReader& reader, const recovery::ReadFailure& opened, UnitRuns& runs) {
    runs.clear();
    if (!opened) return WalkData::NoData;
    if (reader.layout() == recovery::DataLayout::Resident) return WalkData::Resident;
    for (const recovery::DataExtent& run : reader.extents()) {
        if (run.sparse) continue;
        if (run.count >= (uint64_t{1} << 32) || run.count > kMaxRatedRunClusters) return WalkData::LongRun;
        runs.push_back(UnitRun{run.unit, run.count});
    }
    return WalkData::Runs;
}

// Learns what the rating of `file` (the file of MFT record `number` or one of its streams)
// needs from the base record `rec` that the walk holds, loaded afresh into `held`.
void LearnData(FileRecord& file, recovery::FileAttributes& held, uint64_t number, const uint8_t* rec,
               uint32_t recordSize) {
    held.Adopt(file.device, number, rec, recordSize);
    recovery::RecordDataReader reader(file, recovery::kRatingPolicy);
    const recovery::ReadFailure opened = reader.OpenHeld(held);
    UnitRuns runs;
    file.walkData = DataForRating(reader, opened, runs);
    file.runs = runs;
}

// Stores the times of the record's MFT record (`times`, decoded from the record the walk holds)
// in `r`, where they give what reading the record again would: a $STANDARD_INFORMATION time the
// walk did not take as the modification time, or a first cluster that is not the first of the
// rating's runs, is left to be read when it is asked for.
void StoreTimes(FileRecord& r, const NtfsTimes& times) {
    if (times.standard && times.modified != r.modifiedTime) return;
    uint8_t flags = kWalkTimesStored;
    if (times.firstCluster != 0) {
        const UnitRuns& runs = r.runs.get();
        if (r.walkData != WalkData::Runs || runs.empty() || runs[0].unit != times.firstCluster) return;
        flags |= kWalkFirstClusterInRuns;
    }
    if (times.standard) flags |= kWalkTimesStandard;
    r.createdTime = times.created;
    r.changedTime = times.changed;
    r.accessedTime = times.accessed;
    r.walkTimes = flags;
}

FileRecord& SupplyRoot(DeviceHandle device, const std::u16string& key, DriveScan& scan) {
    FileRecord& root = scan.Get(RootRecordId);
    // Whatever the walk read under number 5, the root is an existing folder at the top.
    root.parentId = 0;
    root.isFolder = true;
    root.isDeleted = false;
    root.size = 0;
    root.name = u".";
    root.kind = RecordKind::Ntfs;
    root.device = device;
    root.driveLetter = key.empty() ? 0 : key[0];
    return root;
}

}  // namespace

void NtfsSequences::Store(RecordId id, uint16_t own, uint16_t parentReference) {
    if (id >= limit_) return;
    if (id >= numbers_.size()) numbers_.resize(size_t(id) + 1, 0);
    numbers_[size_t(id)] = (uint32_t{own} << 16) | parentReference;
}

bool NtfsSequences::Find(RecordId id, uint16_t& own, uint16_t& parentReference) const {
    if (id >= numbers_.size() || numbers_[size_t(id)] == 0) return false;
    own = static_cast<uint16_t>(numbers_[size_t(id)] >> 16);
    parentReference = static_cast<uint16_t>(numbers_[size_t(id)]);
    return true;
}

void NtfsMftWalk(ProgressSink* progress, DeviceHandle device, uint64_t recordCount,
                 const std::u16string& key, DriveScan& scan, NtfsSequences* sequences) {
    uint32_t recordSize = 0;
    if (GetMFTRecordSize(device, &recordSize) != DS_OK || recordSize < kRecHeaderMin) return;
    std::vector<uint8_t> buffer(recordSize);
    recovery::FileAttributes attributes, held;
    const char16_t letter = key.empty() ? 0 : key[0];
    if (sequences) sequences->SetLimit(recordCount);

    for (uint64_t r = 0; r < recordCount; ++r) {
        if (progress && (r & 0xFF) != 0) {
            progress->SetPosition(static_cast<int32_t>(r * 100 / recordCount));
            progress->RunPendingMessages(ProgressSink::Pending::One);
            if (progress->cancelRequested()) break;
        }
        const DiskStatus st = GetMFTRecord(device, r, buffer.data());
        // Past the data of the MFT's run list there is nothing more to read.
        if (st == DS_END) break;
        if (st != DS_OK) {
            // A bad sector, a truncated image, or a record that is not one: counted, so that the
            // user hears of what the scan could not see.
            WriteLog(AppLog(), LOG_WARNING, u"NtfsMftWalk(): MFT record %I64d cannot be read", r);
            ++scan.unreadableRecords;
            continue;
        }
        const uint8_t* rec = buffer.data();
        // An extension record belongs to the file of its base record, which reads it through
        // its attribute list.
        if (NtfsLe48(rec + kRecBaseReference) != 0) continue;
        const RecordId k = r;
        bool listed = layout::ntfs::FindAttribute(rec, recordSize, _AH_TYPE_AL) != nullptr;
        if (listed && !attributes.Load(device, r)) listed = false;

        const uint8_t* fn = nullptr;
        if (listed) fn = attributes.FileName();
        else if (GetFileName(rec, &fn, recordSize) != DS_OK) fn = nullptr;
        if (!fn) continue;
        const bool deleted = (NtfsLe16(rec + kRecFlags) & kRecFlagInUse) == 0;
        const bool folder = layout::ntfs::FileNameIsDirectory(fn);
        if (!deleted && !folder) continue;

        FileRecord& R = scan.Get(k);
        if (sequences) sequences->Store(k, NtfsLe16(rec + kRecSequence), layout::ntfs::FileNameParentSequence(fn));
        R.isDeleted = deleted;
        R.isFolder = folder;
        R.driveLetter = letter;
        R.kind = RecordKind::Ntfs;
        R.device = device;
        R.parentId = k == RootRecordId ? 0 : layout::ntfs::FileNameParent(fn);
        R.name = k == RootRecordId ? std::u16string(u".") : ShownName(fn);
        uint64_t time = 0;
        if (MftRecordTime(rec, recordSize, time)) R.modifiedTime = time;
        const NtfsTimes times = DecodeNtfsTimes(rec, recordSize);
        if (folder) {
            StoreTimes(R, times);
            continue;
        }

        // The size is the unnamed stream's, from its first extent; each named stream becomes a
        // record of its own beside the file, "file:stream".
        auto sizeOf = [](const uint8_t* first, uint64_t& size) {
            if (!first || (first[kAttrNonResident] && NtfsLe64(first + kAttrStartVcn) != 0)) return false;
            return recovery::AttributeDataSize(first, size);
        };
        std::vector<std::u16string> streams;
        if (listed) {
            const std::vector<const uint8_t*> data = attributes.Extents(_AH_TYPE_DA, {});
            uint64_t size = 0;
            if (!data.empty() && sizeOf(data[0], size)) R.size = size;
            streams = attributes.StreamNames();
        } else {
            WalkNamedData(rec, recordSize, [&](const uint8_t* a, const std::u16string& name) {
                uint64_t size = 0;
                if (name.empty()) {
                    if (sizeOf(a, size)) R.size = size;
                } else if (std::find(streams.begin(), streams.end(), name) == streams.end()) {
                    streams.push_back(name);
                }
            });
        }
        const std::u16string fileName = R.name;
        const RecordId parent = R.parentId;
        const uint64_t fileTime = R.modifiedTime;   // a stream shows its file's time
        for (size_t i = 0; i < streams.size() && i < kMaxStreamsPerFile; ++i) {
            uint64_t size = 0;
            if (listed) {
                const std::vector<const uint8_t*> data = attributes.Extents(_AH_TYPE_DA, streams[i]);
                if (data.empty() || !sizeOf(data[0], size)) size = 0;
            } else {
                WalkNamedData(rec, recordSize, [&](const uint8_t* a, const std::u16string& name) {
                    uint64_t s = 0;
                    if (name == streams[i] && sizeOf(a, s)) size = s;
                });
            }
            FileRecord& S = scan.Get(StreamId(k, static_cast<uint32_t>(i + 1)));
            S.isDeleted = true;
            S.isFolder = false;
            S.driveLetter = letter;
            S.kind = RecordKind::Ntfs;
            S.device = device;
            S.parentId = parent;
            S.name = fileName + u":" + Shown(streams[i]);
            S.size = size;
            S.modifiedTime = fileTime;
            LearnData(S, held, r, rec, recordSize);
            // A stream has its file's times, and a first cluster of its own.
            NtfsTimes streamTimes = times;
            streamTimes.firstCluster = StreamFirstCluster(rec, recordSize, StreamNameOf(S));
            StoreTimes(S, streamTimes);
        }
        LearnData(R, held, r, rec, recordSize);
        StoreTimes(R, times);
    }
}

void NtfsLinkRecords(DeviceHandle device, const std::u16string& key, DriveScan& scan,
                     const NtfsSequences* sequences) {
    SupplyRoot(device, key, scan);
    const size_t present = scan.size();

    // The folder record X's parent reference names, or null when it names none: no record in
    // the scan, a record that is a file, or a record reused since (its sequence number differs
    // from the reference's by more than the one step that deleting the folder adds).
    auto parentOf = [&](const FileRecord& x) -> FileRecord* {
        FileRecord* p = scan.Find(x.parentId);
        if (!p || !p->isFolder) return nullptr;
        uint16_t own = 0, reference = 0, parentOwn = 0, unused = 0;
        if (!sequences || !sequences->Find(x.id, own, reference) || reference == 0 ||
            !sequences->Find(p->id, parentOwn, unused))
            return p;
        if (reference == parentOwn) return p;
        const uint16_t next = reference == 0xFFFF ? 1 : static_cast<uint16_t>(reference + 1);
        if (p->isDeleted && next == parentOwn) return p;
        return nullptr;
    };

    // Loops of parent references (stale references of reused records): follow each record's
    // chain of parents; a chain that comes back to a record of its own path is a loop, and the
    // record where it closed is cut loose from its parent.
    std::unordered_set<RecordId> cut;
    {
        enum : uint8_t { Unseen = 0, OnPath = 1, Done = 2 };
        std::unordered_map<RecordId, uint8_t> state;
        state.reserve(present);
        std::vector<RecordId> path;
        auto it = scan.begin();
        for (size_t i = 0; i < present; ++i, ++it) {
            path.clear();
            RecordId id = it->id;
            for (;;) {
                uint8_t& s = state[id];
                if (s == Done) break;
                if (s == OnPath) {
                    cut.insert(id);
                    break;
                }
                s = OnPath;
                path.push_back(id);
                const FileRecord* rec = scan.Find(id);
                if (!rec || rec->parentId == 0) break;
                if (!parentOf(*rec)) break;
                id = rec->parentId;
            }
            for (RecordId p : path) state[p] = Done;
        }
    }

    FileRecord* orphan = nullptr;
    auto it = scan.begin();
    for (size_t i = 0; i < present; ++i, ++it) {
        FileRecord& x = *it;
        if (x.parentId == 0) continue;
        // A parent that is missing, a file, or another folder that took its record: ORPHAN.
        FileRecord* parent = cut.count(x.id) ? nullptr : parentOf(x);
        if (parent) {
            if (x.isFolder) parent->hasSubfolders = true;
            parent->children.push_back(x.id);
            continue;
        }
        if (!orphan) {
            orphan = &scan.Get(OrphanRecordId);
            orphan->parentId = RootRecordId;
            orphan->isFolder = true;
            orphan->isDeleted = true;
            orphan->name = kOrphanName;
            orphan->device = device;
            orphan->driveLetter = key.empty() ? 0 : key[0];
            orphan->kind = RecordKind::Ntfs;
            FileRecord& root = scan.Get(RootRecordId);
            root.children.push_back(OrphanRecordId);
            root.hasSubfolders = true;
        }
        if (x.isFolder) orphan->hasSubfolders = true;
        x.parentId = OrphanRecordId;
        orphan->children.push_back(x.id);
    }
}

RecoveryChance RateNtfsRecord(FileRecord& record) {
    UnitRuns read;
    const UnitRuns* runs = &record.runs.get();
    WalkData data = record.walkData;
    if (data == WalkData::Unknown) {
        recovery::RecordDataReader reader(record, recovery::kRatingPolicy);
        const recovery::ReadFailure opened = reader.Open();
        data = DataForRating(reader, opened, read);
        runs = &read;
    }
    switch (data) {
    case WalkData::NoData: return RecoveryChance::Unrecoverable;
    case WalkData::Resident: return RecoveryChance::Good;
    case WalkData::LongRun: return RecoveryChance::Poor;
    default: break;
    }

    // The volume's cluster count bounds the work: clusters past it cannot be tested (and count
    // as free), and runs that together claim more clusters than the volume holds overlap, so
    // the file cannot be whole.
    uint64_t volumeClusters = UINT64_MAX;
    plat::FreeSpace space;
    if (record.driveLetter && plat::GetDiskFreeSpace(std::u16string{record.driveLetter, u':', u'\\'}, space))
        volumeClusters = space.totalClusters;
    uint64_t tested = 0;
    for (const UnitRun& run : *runs) {
        const uint64_t inVolume = run.unit >= volumeClusters ? 0 : std::min(run.count, volumeClusters - run.unit);
        if (inVolume > volumeClusters - tested) return RecoveryChance::Poor;
        tested += inVolume;
        for (uint64_t c = 0; c < inVolume; ++c) {
            uint32_t isFree = 1;   // a cluster that cannot be tested counts as free
            IsClusterFree(record.device, run.unit + c, &isFree);
            if (!isFree) return RecoveryChance::Poor;
        }
    }
    return RecoveryChance::Good;
}

NtfsTimes DecodeNtfsTimes(const uint8_t* rec, uint32_t recordSize) {
    namespace ntfs = layout::ntfs;
    NtfsTimes out;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    ntfs::StandardTimes times;
    if (ntfs::GetResidentValue(ntfs::FindAttribute(rec, recordSize, ntfs::kTypeStandardInformation), &value, &length) &&
        ntfs::ReadStandardTimes(value, length, times)) {
        out.created = times.created;
        out.modified = times.modified;
        out.changed = times.mftChanged;
        out.accessed = times.accessed;
        out.standard = true;
    }
    if (const uint8_t* data = ntfs::FindAttribute(rec, recordSize, _AH_TYPE_DA); data && data[ntfs::kAttrNonResident]) {
        ntfs::ClusterRun run{};
        uint32_t count = 0;
        ntfs::DecodeRuns(data, &run, 1, count);
        if (count == 1 && run.lcn > 0) out.firstCluster = static_cast<uint64_t>(run.lcn);
    }
    return out;
}

bool NtfsTimesOf(const FileRecord& r, NtfsTimes& out) {
    out = NtfsTimes{};
    if (r.walkTimes & kWalkTimesStored) {
        if (r.walkTimes & kWalkTimesStandard) {
            out.standard = true;
            out.created = r.createdTime;
            out.modified = r.modifiedTime;
            out.changed = r.changedTime;
            out.accessed = r.accessedTime;
        }
        if ((r.walkTimes & kWalkFirstClusterInRuns) && !r.runs.empty()) out.firstCluster = r.runs.get()[0].unit;
        return true;
    }
    std::vector<uint8_t> buffer;
    uint32_t size = 0;
    if (!recovery::ReadMftRecord(r.device, MftNumberOf(r.id), buffer, size) || size > buffer.size()) return false;
    out = DecodeNtfsTimes(buffer.data(), size);
    if (IsStreamId(r.id)) out.firstCluster = StreamFirstCluster(buffer.data(), size, StreamNameOf(r));
    return true;
}

bool NtfsRecordTime(const FileRecord& record, uint64_t& fileTime) {
    if (record.modifiedTime == kNoFileTime) return false;
    fileTime = record.modifiedTime;
    return true;
}
