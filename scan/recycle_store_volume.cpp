// The bin folders of a volume read by the engine itself: NTFS folders through their file-name
// indexes and the MFT, FAT folders through the directory walker. This is how the bins of an
// image, or of a volume the system has not mounted, are listed.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "disk/fat.h"
#include "disk/log.h"
#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"
#include "platform/platform.h"
#include "reader/data_reader.h"
#include "scan/recycle_index.h"
#include "scan/recycle_store.h"

namespace {

// The listing reads index files and sizes: every layout, $DATA in extension records, and
// empty files are no failure.
const recovery::ReaderPolicy kStoredItemPolicy = {
    .unitLimitForPhysical = false,
    .zeroFillSparse = true, .skipLongRuns = false, .refuseCompressed = false, .refuseEmpty = false,
    .maxSize = 0, .hostBlock = 4096};

// A stored item as the reader sees it: the record it will become, as far as its data goes.
FileRecord ItemRecord(DeviceHandle device, const std::u16string& key, const StoredItem& item) {
    FileRecord r;
    r.kind = RecordKind::RecycleBin;
    r.device = device;
    r.driveLetter = key.empty() ? 0 : key[0];
    r.firstUnit = item.location;
    r.size = item.size;
    return r;
}

bool ReadStored(const FileRecord& r, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    recovery::RecordDataReader reader(r, kStoredItemPolicy);
    const recovery::ReadFailure f = reader.ReadAll([&](const uint8_t* data, size_t length) {
        const size_t n = std::min(length, maxBytes - out.size());
        out.insert(out.end(), data, data + n);
        return out.size() < maxBytes;
    });
    return f || f.status == recovery::ReadStatus::Stopped;
}

constexpr size_t kStdInfoModified = 8;     // $STANDARD_INFORMATION: 8 bytes, FILETIME
constexpr uint32_t kAttrStandardInfo = 0x10;
constexpr size_t kRecSequence = 16;        // MFT record header: 2 bytes, sequence number
// Most index bytes of one folder that are read: far more than any bin folder holds.
constexpr uint64_t kMaxIndexBytes = uint64_t{64} << 20;

std::u16string InVolumePath(const std::u16string& folder, const std::u16string& name) {
    return folder + u'\\' + name;
}

class NtfsStore : public RecycleStore {
public:
    NtfsStore(DeviceHandle device, const std::u16string& key) : device_(device), key_(key) {
        GetMFTRecordSize(device_, &recordSize_);
        GetNTFSClusterSize(device_, &clusterSize_);
    }

    StoredItem Root() override {
        StoredItem r;
        r.path = key_;
        r.isFolder = true;
        r.location = RootRecordId;
        return r;
    }

    bool List(const StoredItem& folder, std::vector<StoredItem>& out) override {
        out.clear();
        std::vector<uint8_t> record;
        if (!ReadRecord(folder.location, record)) return false;
        std::vector<IndexEntry> entries;
        if (!ReadIndex(record, entries)) return false;
        std::unordered_set<uint64_t> seen;
        for (const IndexEntry& e : entries) {
            // DOS names repeat a file listed under its long name; the first records are the
            // volume's own files.
            if (e.nameSpace == kFnDos || e.parent != folder.location || e.record < kMftHeadRecords ||
                e.record == folder.location || !seen.insert(e.record).second)
                continue;
            StoredItem item;
            if (!Describe(e, folder, item)) continue;
            out.push_back(std::move(item));
        }
        return true;
    }

    // The size of the data, found only for the files that become records.
    bool Examine(StoredItem& file) override {
        const FileRecord r = ItemRecord(device_, key_, file);
        recovery::RecordDataReader reader(r, kStoredItemPolicy);
        if (!reader.Open()) return false;
        file.size = reader.dataSize();
        return true;
    }

    bool Read(const StoredItem& file, size_t maxBytes, std::vector<uint8_t>& out) override {
        return ReadStored(ItemRecord(device_, key_, file), maxBytes, out);
    }

    void Locate(const StoredItem& item, FileRecord& record) override {
        record.device = device_;
        record.firstUnit = item.location;
        record.recyclePath = item.path;
    }

private:
    bool ReadRecord(uint64_t number, std::vector<uint8_t>& record) {
        if (recordSize_ < kRecHeaderMin) return false;
        record.assign(recordSize_, 0);
        return GetMFTRecord(device_, number, record.data()) == DS_OK;
    }

    // The entries of the folder's $INDEX_ROOT and of every block of its $INDEX_ALLOCATION.
    // Blocks no longer in use may hold stale entries; Describe checks each against the MFT.
    bool ReadIndex(const std::vector<uint8_t>& record, std::vector<IndexEntry>& entries) {
        const uint8_t* root = nullptr;
        if (FindAttribute(record.data(), kAttrIndexRoot, &root, recordSize_) != DS_OK || !root) return false;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        if (!GetResidentValue(root, &value, &length)) return false;
        bool large = false;
        uint32_t blockSize = 0;
        ParseIndexRoot(value, length, entries, large, blockSize);
        if (!large) return true;
        if (blockSize < kMinIndexBlock || blockSize > kMaxIndexBlock || (blockSize & (blockSize - 1)) != 0 ||
            clusterSize_ == 0)
            return true;
        const uint8_t* alloc = nullptr;
        if (FindAttribute(record.data(), kAttrIndexAllocation, &alloc, recordSize_) != DS_OK || !alloc ||
            alloc[kAttrNonResident] == 0 || NtfsLe16(alloc + kAttrLength) < kAttrNonResidentHeader)
            return true;
        std::vector<ClusterRun> runs;
        if (AppendRuns(alloc, runs) != DS_OK) return true;
        const uint64_t size = std::min(NtfsLe64(alloc + kAttrRealSize), kMaxIndexBytes);
        std::vector<uint8_t> bytes;
        if (!ReadRuns(runs, size, bytes)) return true;
        for (size_t at = 0; bytes.size() - at >= blockSize; at += blockSize)
            ParseIndexBlock(bytes.data() + at, blockSize, entries);
        return true;
    }

    // The clusters of `runs` up to `size` bytes; sparse runs read as zeros.
    bool ReadRuns(const std::vector<ClusterRun>& runs, uint64_t size, std::vector<uint8_t>& out) {
        std::vector<uint8_t> cluster(clusterSize_);
        for (const ClusterRun& run : runs) {
            for (int64_t c = 0; c < run.length && out.size() < size; ++c) {
                if (run.lcn < 0) {
                    cluster.assign(clusterSize_, 0);
                } else if (ReadClusters(device_, static_cast<uint64_t>(run.lcn) + static_cast<uint64_t>(c), 1, cluster.data()) != DS_OK) {
                    return false;
                }
                const size_t take = static_cast<size_t>(std::min<uint64_t>(clusterSize_, size - out.size()));
                out.insert(out.end(), cluster.begin(), cluster.begin() + take);
            }
        }
        return true;
    }

    // An index entry as an item, when the MFT record it names is in use, is still the record
    // the entry meant (same sequence number), and is a base record.
    bool Describe(const IndexEntry& e, const StoredItem& folder, StoredItem& item) {
        std::vector<uint8_t> record;
        if (!ReadRecord(e.record, record)) return false;
        const uint8_t* rec = record.data();
        const uint16_t flags = NtfsLe16(rec + kRecFlags);
        if ((flags & kRecFlagInUse) == 0) return false;
        if (e.sequence != 0 && NtfsLe16(rec + kRecSequence) != e.sequence) return false;
        if (NtfsLe48(rec + kRecBaseReference) != 0) return false;
        item.name = e.name;
        item.path = InVolumePath(folder.path, e.name);
        item.isFolder = (flags & kRecFlagDirectory) != 0;
        item.location = e.record;
        const uint8_t* info = nullptr;
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        if (FindAttribute(rec, kAttrStandardInfo, &info, recordSize_) == DS_OK && info &&
            GetResidentValue(info, &value, &length) && length >= kStdInfoModified + 8)
            item.lastWrite = NtfsLe64(value + kStdInfoModified);
        return true;
    }

    DeviceHandle device_;
    std::u16string key_;
    uint32_t recordSize_ = 0;
    uint32_t clusterSize_ = 0;
};

class FatStore : public RecycleStore {
public:
    FatStore(DeviceHandle device, const std::u16string& key) : device_(device), key_(key) {}
    ~FatStore() override {
        for (const auto& entry : open_) FAT_CloseHandle(entry.second);
    }

    StoredItem Root() override {
        StoredItem r;
        r.path = key_;
        r.isFolder = true;
        return r;
    }

    bool List(const StoredItem& folder, std::vector<StoredItem>& out) override {
        out.clear();
        // The walker reads a folder once: a folder's handle, kept from the listing that found it,
        // is used up here.
        FatFileHandle dir = 0;
        if (folder.token == 0) {
            if (FAT_OpenRootDirectory(device_, &dir) != DS_OK) return false;
        } else {
            auto it = open_.find(folder.token);
            if (it == open_.end()) return false;
            dir = it->second;
            open_.erase(it);
        }
        FatFileInfo e{};
        while (FAT_GetNextFile(dir, &e) == DS_OK) {
            const std::u16string name(e.name, std::find(std::begin(e.name), std::end(e.name), u'\0'));
            if (e.isDeleted || name.empty() || name == u"." || name == u"..") {
                FAT_CloseHandle(e.handle);
                continue;
            }
            StoredItem item;
            item.name = name;
            item.path = InVolumePath(folder.path, name);
            item.isFolder = e.isDirectory != 0;
            item.size = item.isFolder ? 0 : e.size;
            item.location = e.firstCluster;
            plat::DosDateTimeToFileTime(e.date, e.time, item.lastWrite);
            if (item.isFolder) {
                item.token = nextToken_++;
                open_[item.token] = e.handle;
            } else {
                FAT_CloseHandle(e.handle);
            }
            out.push_back(std::move(item));
        }
        FAT_CloseHandle(dir);
        return true;
    }

    bool Examine(StoredItem&) override { return true; }

    bool Read(const StoredItem& file, size_t maxBytes, std::vector<uint8_t>& out) override {
        return ReadStored(ItemRecord(device_, key_, file), maxBytes, out);
    }

    void Locate(const StoredItem& item, FileRecord& record) override {
        record.device = device_;
        record.firstUnit = item.location;
        record.recyclePath = item.path;
    }

private:
    DeviceHandle device_;
    std::u16string key_;
    std::map<uint64_t, FatFileHandle> open_;
    uint64_t nextToken_ = 1;
};

}  // namespace

std::unique_ptr<RecycleStore> MakeVolumeStore(const std::u16string& key, const DriveScan& scan) {
    const FileRecord* root = scan.Find(RootRecordId);
    if (!root || key.empty() || root->device == kInvalidDeviceHandle) return nullptr;
    if (root->kind == RecordKind::Ntfs) return std::make_unique<NtfsStore>(root->device, key);
    if (root->kind == RecordKind::Fat) return std::make_unique<FatStore>(root->device, key);
    return nullptr;
}
