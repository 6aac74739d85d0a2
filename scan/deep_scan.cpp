#include "scan/deep_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "detectors/catalogue.h"
#include "detectors/jpeg_join.h"
#include "detectors/picture_types.h"
#include "disk/log.h"
#include "platform/platform.h"
#include "platform/read_cache.h"
#include "scan/volume_family.h"

namespace {

// The name of the generic compound-document detector, whose files are not listed.
constexpr char16_t kUnrecognisedDocument[] = u"无法识别的文档";
constexpr size_t kMaxCarvedName = 510;

// Chunks are read in batches of the size from which the device's read cache lets reads through
// (256 KiB): each run of consecutive chunks to be read is one read, straight into the batch, so
// that its bytes are copied once, by the system, and the batch stays in the processor's cache
// while the detectors examine it where it lies. The batch buffer holds the chunk before the
// batch (slot 0: read with the batch before, fed once the first chunk of this one is in) and
// the batch's chunks in slots 1 ... B, so that every fed chunk has the next one after it. A
// chunk that is not read holds, as the window after the chunk before it, a copy of that chunk
// (what a window that slides by moving bytes would hold). Sanitizer builds use batches of one
// chunk, so that a read past the window is a read past the allocation.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kBatchBytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint64_t kBatchBytes = 0;
#else
constexpr uint64_t kBatchBytes = plat::ReadCacheLimits{}.directRead;
#endif
#else
constexpr uint64_t kBatchBytes = plat::ReadCacheLimits{}.directRead;
#endif

// Reads the units of one chunk of the root's device, or tells that they are not to be read, as
// the root's volume family says.
class UnitSource {
public:
    UnitSource(const FileRecord& root) : family_(FamilyOfKind(root.kind)), h_(root.device), letter_(root.driveLetter) {}

    // The end of the units that the device or image really holds (its first unit past the
    // end): what the boot sector claims may be far more. ~0 when the device does not tell.
    uint64_t HeldEnd() const {
        return family_ && family_->heldEnd ? family_->heldEnd(h_, letter_, unitBytes_) : ~uint64_t{0};
    }

    // Units whose read failed: how many, the first and the last.
    uint64_t failed = 0, firstFailed = 0, lastFailed = 0;

    // Unit size and units per chunk; false when the device does not tell its unit size.
    bool Open(uint64_t& unitSize, uint64_t& perChunk) {
        perChunk = 1;
        if (!family_ || !family_->layout) return false;
        uint32_t u = 0, sectors = 0;
        if (!family_->layout->unitSize(h_, u, sectors)) return false;
        perChunk = family_->scanChunkUnits;
        unitSize = u;
        unitBytes_ = u;
        sectorsPerUnit_ = sectors;
        return u != 0;
    }

    // True when the unit (the first of a chunk) is to be read: free, or a sector of a drive.
    bool Wanted(uint64_t unit) { return !family_->scanWanted || family_->scanWanted(h_, unit); }

    // Reads `count` consecutive units from `unit` (all of them wanted) in one read.
    bool ReadData(uint64_t unit, uint64_t count, uint8_t* buffer) {
        return count <= UINT32_MAX &&
               family_->layout->readUnits(h_, unit, static_cast<uint32_t>(count), sectorsPerUnit_, buffer) == DS_OK;
    }

    // Logs and counts the failed read of `count` units from `unit`.
    void Failed(uint64_t unit, uint64_t count) {
        if (family_->logUnreadable) family_->logUnreadable(h_, unit);
        else WriteLog(AppLog(), LOG_ERROR, u"DeepScan(handle=%d): 读取簇 %I64d 失败", h_, unit);
        if (failed == 0) firstFailed = unit;
        lastFailed = unit + count - 1;
        failed += count;
    }

    // Examines `count` units from `unit` into `buffer`; true when their data was read.
    bool Read(uint64_t unit, uint64_t count, uint8_t* buffer) {
        if (!Wanted(unit)) return false;
        if (ReadData(unit, count, buffer)) return true;
        Failed(unit, count);
        return false;
    }

private:
    const VolumeFamily* family_;
    DeviceHandle h_;
    char16_t letter_;
    uint32_t unitBytes_ = 0;
    uint32_t sectorsPerUnit_ = 0;
};

// Percent of `done` out of `total`, without overflow, at most 100.
int32_t Percent(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    const uint64_t p = total >= (uint64_t{1} << 56) ? done / (total / 100) : done * 100 / total;
    return static_cast<int32_t>(std::min<uint64_t>(p, 100));
}

FileRecord& NewRecord(DriveScan& scan, RecordId& nextId, const FileRecord& parent,
                      const FileRecord& root, uint16_t dosDate, uint16_t dosTime) {
    const RecordId id = ++nextId;
    FileRecord& r = scan.Get(id);
    r.id = id;
    r.parentId = parent.id;
    r.device = root.device;
    r.driveLetter = root.driveLetter;
    r.kind = root.kind;
    r.isDeleted = true;
    r.dosDate = dosDate;
    r.dosTime = dosTime;
    return r;
}

// Every JPEG found is validated through to its end of image; one whose data stops being valid
// before it is looked for in pieces among the following free units (JoinJpeg). A JPEG that
// validates to its end is Good (in pieces or not); one that does not is Poor.
void MendJpegs(TypeCatalogue& catalogue, UnitSource& source, uint64_t first, uint64_t end, uint64_t u) {
    if (!catalogue.IsActive(TypeCatalogue::kJpeg)) return;
    auto* jpeg = dynamic_cast<CJpegType*>(&catalogue.At(TypeCatalogue::kJpeg));
    if (!jpeg || jpeg->Results().empty()) return;
    std::unordered_set<uint64_t> starts;
    for (size_t i = 0; i < catalogue.Count(); ++i)
        for (const FoundFile& f : catalogue.At(i).GetResults()) starts.insert(f.firstUnit);
    const UnitReadFn read = [&](uint64_t unit, uint8_t* buffer) {
        return unit >= first && unit < end && source.Read(unit, 1, buffer);
    };
    for (FoundFile& f : jpeg->Results()) {
        const uint64_t self = f.firstUnit;
        const JpegJoin j = JoinJpeg(f.firstUnit, end, static_cast<uint32_t>(u), 0, read,
                                    [&](uint64_t unit) { return unit != self && starts.count(unit) != 0; });
        if (j.whole) {
            f.size = j.size;
            f.chance = RecoveryChance::Good;
            f.runs = j.runs.size() > 1 ? j.runs : UnitRuns{};
        } else {
            f.chance = RecoveryChance::Poor;
            if (j.runs.size() > 1 && j.size > 0) {
                f.size = j.size;
                f.runs = j.runs;
            }
        }
    }
}

// One folder per detector that found something (the generic compound document excepted), one
// record per file it found, in the order of its list.
void MakeRecords(TypeCatalogue& catalogue, DriveScan& scan, FileRecord& root, uint16_t dosDate,
                 uint16_t dosTime) {
    RecordId nextId = FirstScanId - 1;
    for (size_t i = 0; i < catalogue.Count(); ++i) {
        const CTypeFilter& detector = catalogue.At(i);
        if (std::u16string_view(detector.GetDescription()) == kUnrecognisedDocument) continue;
        const FoundFileList& found = detector.GetResults();
        if (found.empty()) continue;
        FileRecord& folder = NewRecord(scan, nextId, root, root, dosDate, dosTime);
        folder.isFolder = true;
        folder.isEmpty = false;
        folder.name = detector.GetDescription();
        root.children.push_back(folder.id);
        root.hasSubfolders = true;
        const RecordId folderId = folder.id;
        for (const FoundFile& f : found) {
            FileRecord& file = NewRecord(scan, nextId, scan.Get(folderId), root, dosDate, dosTime);
            file.name = FormatText(u"file%I64d%s", f.firstUnit, detector.GetExtension());
            if (file.name.size() > kMaxCarvedName) file.name.resize(kMaxCarvedName);
            file.size = f.size;
            file.firstUnit = f.firstUnit;
            file.chance = f.chance;
            file.runs = f.runs;
            scan.Get(folderId).children.push_back(file.id);
        }
    }
}

}  // namespace

bool DeepScan(const ScanContext& ctx, DriveScan& scan, FileRecord& root, uint64_t first, uint64_t end) {
    TypeCatalogue& catalogue = *ctx.catalogue;
    WriteLog(AppLog(), LOG_INFO, u"PopulateFAT(handle=%d): 名称未找到", root.device);
    uint16_t dosDate = 0, dosTime = 0;
    plat::FileTimeToDosDateTime(plat::CurrentFileTime(), dosDate, dosTime);

    UnitSource source(root);
    uint64_t u = 0, k = 1;
    if (!source.Open(u, k) || u > (uint64_t{1} << 30)) return true;
    const uint64_t c = u * k;
    const uint64_t batch = std::max<uint64_t>(kBatchBytes / c, 1);   // B chunks
    plat::AlignedBuffer buffer(size_t((batch + 1) * c));
    if (buffer.empty()) return true;
    catalogue.ResetAll(ctx.Limits());
    catalogue.SetContext(c);

    // A unit past the end of what the device holds is not examined: a damaged boot sector may
    // claim a volume of billions of clusters on a small image.
    const uint64_t held = source.HeldEnd();
    if (end > held) {
        WriteLog(AppLog(), LOG_WARNING, u"DeepScan(handle=%d): 范围 %I64d 超出设备 (%I64d)", root.device, end, held);
        scan.unitsPastEnd = end - std::max(first, held);
        end = std::max(first, held);
    }
    const uint64_t total = end > first ? end - first : 0;   // R
    const uint64_t chunks = (total + k - 1) / k;
    auto slot = [&](uint64_t s) { return buffer.data() + s * c; };
    auto unitsOf = [&](uint64_t t) { return std::min(k, total - t * k); };
    enum class Got : uint8_t { Data, None, Failed };
    std::vector<Got> got(size_t(batch + 1), Got::None);   // by slot
    // A failed read counts once the chunk after the one fed last is in, as when chunks were read
    // one at a time; a cancel leaves the later ones of the batch uncounted.
    auto count = [&](uint64_t s, uint64_t t) {
        if (got[s] == Got::Failed) source.Failed(first + t * k, unitsOf(t));
    };
    // Feeds chunk t from slot s; false when the scan was cancelled. The progress steps count the
    // chunks read, the first one reading before anything is fed.
    auto feed = [&](uint64_t s, uint64_t t) {
        const uint8_t* data = got[s] == Got::Data ? slot(s) : nullptr;
        const uint64_t n = unitsOf(t);
        for (uint64_t j = 0; j < n; ++j) catalogue.Feed(first + t * k + j, data ? data + j * u : nullptr, u);
        const uint64_t step = t + 2;
        ProgressSink* progress = ctx.progress;
        if (step % kDeepScanProgressSteps == 0 && progress) {
            progress->SetPosition(Percent(std::min(step * k, total), total));
            progress->RunPendingMessages(ProgressSink::Pending::All);
            if (progress->cancelRequested()) return false;
        }
        return true;
    };
    bool cancelled = false;
    for (uint64_t t0 = 0; t0 < chunks && !cancelled; t0 += batch) {
        const uint64_t nb = std::min(batch, chunks - t0);
        // Slots 1 ... nb: chunks t0 ... t0 + nb − 1, each run of wanted chunks in one read (one
        // chunk at a time again when that read fails, to find the chunks that cannot be read).
        for (uint64_t s = 1; s <= nb; ++s) got[s] = source.Wanted(first + (t0 + s - 1) * k) ? Got::Data : Got::None;
        for (uint64_t s = 1; s <= nb;) {
            if (got[s] != Got::Data) {
                ++s;
                continue;
            }
            uint64_t e = s;
            while (e + 1 <= nb && got[e + 1] == Got::Data) ++e;
            const uint64_t t = t0 + s - 1;
            const uint64_t units = (e - s) * k + unitsOf(t0 + e - 1);
            if (!source.ReadData(first + t * k, units, slot(s))) {
                for (uint64_t x = s; x <= e; ++x)
                    if (!source.ReadData(first + (t0 + x - 1) * k, unitsOf(t0 + x - 1), slot(x))) got[x] = Got::Failed;
            }
            s = e + 1;
        }
        for (uint64_t s = 1; s <= nb; ++s) {
            const uint64_t t = t0 + s - 1;
            if (got[s] == Got::Data) {
                const uint64_t bytes = unitsOf(t) * u;   // the rest of a last, short chunk: zeros
                if (bytes < c) std::memset(slot(s) + bytes, 0, size_t(c - bytes));
            } else if (got[s - 1] == Got::Data) {
                std::memcpy(slot(s), slot(s - 1), size_t(c));
            }
        }
        if (t0 == 0) count(1, 0);
        for (uint64_t s = t0 == 0 ? 1 : 0; s < nb; ++s) {
            count(s + 1, t0 + s);
            if (!feed(s, t0 + s - 1)) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) break;
        std::memcpy(slot(0), slot(nb), size_t(c));
        got[0] = got[nb];
    }
    // The last chunk, with a copy of itself as the window after it.
    if (!cancelled && chunks > 0) {
        if (got[0] == Got::Data) std::memcpy(slot(1), slot(0), size_t(c));
        cancelled = !feed(0, chunks - 1);
    }

    scan.unreadableUnits = source.failed;
    scan.firstUnreadableUnit = source.firstFailed;
    scan.lastUnreadableUnit = source.lastFailed;
    cancelled = ctx.progress && ctx.progress->cancelRequested();
    if (!cancelled) MendJpegs(catalogue, source, first, first + total, u);
    MakeRecords(catalogue, scan, root, dosDate, dosTime);
    catalogue.ResetAll();
    return true;
}

void KeepCarvedFrom(DriveScan& scan, RecoveryChance min) {
    auto rank = [](RecoveryChance c) { return c == RecoveryChance::NotRated ? RecoveryChance::Poor : c; };
    FileRecord* root = scan.Find(RootRecordId);
    if (!root) return;
    std::vector<RecordId> folders;
    for (const RecordId f : root->children) {
        FileRecord* folder = scan.Find(f);
        if (!folder) continue;
        std::vector<RecordId> kept;
        for (const RecordId c : folder->children) {
            const FileRecord* file = scan.Find(c);
            if (file && rank(file->chance) >= min) kept.push_back(c);
        }
        folder->children = std::move(kept);
        if (!folder->children.empty()) folders.push_back(f);
    }
    root->children = std::move(folders);
    root->hasSubfolders = !root->children.empty();
}
