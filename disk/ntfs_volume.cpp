// NTFS volumes: opening, the MFT's runs, records with fixups, clusters, the bitmap and
// compression units.
#include "disk/ntfs_volume.h"

#include <algorithm>
#include <cstring>

namespace {

using layout::ntfs::kMaxClusterSize;
constexpr uint32_t kMaxExtensionRecords = 50;

// Maps a virtual cluster of a run list. DS_OK with the cluster, DS_END beyond the runs,
// DS_FAILED for a sparse run or a cluster that does not fit.
DiskStatus MapVcn(const std::vector<ClusterRun>& runs, uint64_t vcn, uint64_t* lcn) {
    // Walks the runs in file order, taking each length off `vcn` until the rest falls inside one.
    // With runs of 4 and 8 clusters, vcn 6 leaves 2 after the first run and maps to the second
    // run's lcn + 2.
    for (const ClusterRun& r : runs) {
        // A negative length counts as zero; cast directly it would become a huge unsigned number
        // and swallow every later vcn.
        const uint64_t length = r.length > 0 ? static_cast<uint64_t>(r.length) : 0;
        if (vcn < length) {
            if (r.lcn < 0) return DS_FAILED;
            uint64_t c;
            if (__builtin_add_overflow(static_cast<uint64_t>(r.lcn), vcn, &c)) return DS_FAILED;
            *lcn = c;
            return DS_OK;
        }
        vcn -= length;
    }
    return DS_END;
}

// Takes the geometry from the free space query, then opens the volume device and reads its first
// cluster into `e.boot`. The geometry has to come first because it sets the size of that read. The
// failure paths after the device path is set drop whatever was opened or allocated, so the entry
// holds no half-open volume.
bool ReadNTFSBootBlock(NtfsVolumeEntry& e, const std::u16string& device) {
    WriteLog(NtfsLog(), LOG_INFO, u"ReadNTFSBootBlock(handle=0x%x): device=%s", e.index, device);
    std::u16string root = device;
    // The free space query wants a root directory, so "C:" becomes "C:\". The device path built
    // further down uses the string as it was passed in.
    if (root.empty() || root.back() != u'\\') root += u'\\';
    plat::FreeSpace fs;
    if (!plat::GetDiskFreeSpace(root, fs)) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"ReadNTFSBootBlock(handle=0x%x): GetDiskFreeSpace() failed with code %d", e.index,
                 plat::LastError());
        return false;
    }
    const uint64_t cluster = uint64_t(fs.sectorsPerCluster) * fs.bytesPerSector;
    // Checked while the product is still 64 bits wide, before it is narrowed. The zero tests
    // matter later too: cluster and sector sizes are used as divisors and buffer sizes.
    if (fs.bytesPerSector < 2 || cluster == 0 || cluster > kMaxClusterSize) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"ReadNTFSBootBlock(handle=0x%x): GetDiskFreeSpace() failed with code %d", e.index,
                 plat::kErrorInvalidParameter);
        return false;
    }
    e.bytesPerSector = fs.bytesPerSector;
    e.bytesPerCluster = static_cast<uint32_t>(cluster);
    e.boot = plat::AlignedBuffer(e.bytesPerCluster);
    e.devicePath = u"\\\\.\\" + device;
    e.volume = plat::OpenDevice(e.devicePath);
    if (!e.volume) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"ReadNTFSBootBlock(handle=0x%x): CreateFile() failed with code %d", e.index,
                 plat::LastError());
        e.boot.reset();
        return false;
    }
    if (!e.volume->ReadAt(0, e.boot.data(), e.bytesPerCluster)) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"ReadNTFSBootBlock(handle=0x%x): ReadFile() failed with code %d", e.index,
                 plat::LastError());
        e.volume.reset();
        e.boot.reset();
        return false;
    }
    return true;
}

bool InitializeNTFSData(NtfsVolumeEntry& e) {
    if (e.inUse) return true;
    uint8_t* record0 = e.mftHead.data();
    if (!ApplyFixups(record0, e.recordSize, e.bytesPerSector)) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"InitializeNTFSData(handle=0x%x): sector signature doesn't match a fixup record",
                 e.index);
        return false;
    }
    const uint8_t* data = nullptr;
    if (FindAttribute(record0, _AH_TYPE_DA, &data, e.recordSize) != DS_OK) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"InitializeNTFSData(handle=0x%x): FindAttribute(_AH_TYPE_DA) failed", e.index);
        return false;
    }
    if (data[kAttrNonResident]) {
        e.mftSize = NtfsLe64(data + kAttrRealSize);
    } else {
        e.mftSize = NtfsLe32(data + kAttrValueLength);
    }
    uint32_t count = 0;
    GetRunCountFromAttr(data, &count);
    if (count == 0) {
        WriteLog(NtfsLog(), LOG_ERROR, u"InitializeNTFSData(handle=0x%x): data size is zero",
                 e.index);
        return false;
    }
    WriteLog(NtfsLog(), LOG_INFO, u"InitializeNTFSData(handle=0x%x): MFTRunListSize=%d", e.index,
             count);
    e.recordsPerCluster = e.bytesPerCluster / e.recordSize;
    e.clustersPerRecord = e.recordsPerCluster ? 1 : e.recordSize / e.bytesPerCluster;
    e.mftRuns.assign(count, ClusterRun{});
    uint32_t got = 0;
    if (GetRunListFromAttr(data, count, &got, e.mftRuns.data()) != DS_OK) return false;
    WriteLog(NtfsLog(), LOG_INFO, u"InitializeNTFSData(handle=0x%x): record size=%d, cluster size=%d",
             e.index, e.recordSize, e.bytesPerCluster);
    e.recordBuffer = plat::AlignedBuffer(std::max(e.recordSize, e.bytesPerCluster));
    e.bitmap.window = plat::AlignedBuffer(size_t(kBitmapWindowClusters) * e.bytesPerCluster);

    uint64_t numbers[kMaxExtensionRecords];
    uint32_t found = kMaxExtensionRecords;
    if (GetExtendedMFTRecordNum(&e, record0, _AH_TYPE_DA, numbers, &found) == DS_OK) {
        // The extension records' pieces, placed by their starting VCN: the attribute list need
        // not name them in that order.
        std::vector<uint8_t> record(e.recordSize);
        std::vector<RunExtent> extents;
        for (uint32_t i = 0; i < found; ++i) {
            if (std::find(numbers, numbers + i, numbers[i]) != numbers + i) continue;   // listed twice
            if (__GetMFTRecord(&e, numbers[i], record.data()) != DS_OK) continue;
            const uint8_t* piece = nullptr;
            if (FindAttribute(record.data(), _AH_TYPE_DA, &piece, e.recordSize) != DS_OK || !piece[kAttrNonResident])
                continue;
            uint32_t n = 0;
            if (GetRunCountFromAttr(piece, &n) != DS_OK || n == 0) continue;
            WriteLog(NtfsLog(), LOG_INFO,
                     u"InitializeNTFSData(handle=0x%x): extended attribute data of size %d found",
                     e.index, n);
            RunExtent x;
            x.startVcn = NtfsLe64(piece + kAttrStartVcn);
            if (AppendRuns(piece, x.runs) == DS_OK) extents.push_back(std::move(x));   // a corrupt piece is left out whole
        }
        const size_t pieces = extents.size();
        if (AppendExtentsInVcnOrder(std::move(extents), e.mftRuns) < pieces)
            WriteLog(NtfsLog(), LOG_WARNING, u"InitializeNTFSData(handle=0x%x): not every extension of the MFT's data could be placed",
                     e.index);
    }
    e.inUse = 1;
    return true;
}

}  // namespace

NtfsTable& NtfsVolumes() {
    static NtfsTable table;
    return table;
}

size_t AppendExtentsInVcnOrder(std::vector<RunExtent> extents, std::vector<ClusterRun>& runs) {
    auto clusters = [](const std::vector<ClusterRun>& rs) {
        uint64_t n = 0;
        for (const ClusterRun& r : rs) n += r.length > 0 ? static_cast<uint64_t>(r.length) : 0;
        return n;
    };
    std::stable_sort(extents.begin(), extents.end(),
                     [](const RunExtent& a, const RunExtent& b) { return a.startVcn < b.startVcn; });
    uint64_t end = clusters(runs);
    size_t taken = 0;
    for (RunExtent& x : extents) {
        if (x.startVcn < end) continue;
        if (x.startVcn > end) break;
        end += clusters(x.runs);
        runs.insert(runs.end(), x.runs.begin(), x.runs.end());
        ++taken;
    }
    return taken;
}

// Counts the runs, grows the vector by that number and decodes straight into the new tail. Runs
// already present are kept, which lets a caller join the pieces of one attribute.
DiskStatus AppendRuns(const uint8_t* attribute, std::vector<ClusterRun>& runs) {
    uint32_t count = 0;
    DiskStatus s = GetRunCountFromAttr(attribute, &count);
    if (s != DS_OK) return s;
    const size_t before = runs.size();
    runs.resize(before + count);
    uint32_t got = 0;
    s = GetRunListFromAttr(attribute, count, &got, runs.data() + before);
    // Cuts the vector back to its old length, so a failed decode leaves no half-filled runs
    // behind.
    if (s != DS_OK) runs.resize(before);
    return s;
}

// ---------------------------------------------------------------------------------------------

DeviceHandle OpenMFT(const char16_t* device) {
    const std::u16string dev = device ? device : u"";
    WriteLog(NtfsLog(), LOG_INFO, u"OpenMFT(%s)", dev);
    NtfsTable& table = NtfsVolumes();
    // This only picks a slot. The entry is built in a local variable and moved into the table at
    // the very end, so each early return leaves the table as it was and the local's destructor
    // closes the volume.
    const DeviceHandle h = FindFreeHandleLogged(table, NtfsLog());
    if (h == kInvalidDeviceHandle) {
        WriteLog(NtfsLog(), LOG_ERROR, u"OpenMFT(%s): FindFreeHandle() failed", dev);
        return kInvalidDeviceHandle;
    }
    NtfsVolumeEntry e;
    e.index = static_cast<int32_t>(h);
    if (!ReadNTFSBootBlock(e, dev)) {
        WriteLog(NtfsLog(), LOG_ERROR, u"OpenMFT(%s): ReadNTFSBootBlock() failed", dev);
        return kInvalidDeviceHandle;
    }
    const uint8_t* boot = e.boot.data();
    e.clustersPerMFTRecord = NtfsLe32(boot + kNtfsBootClustersPerRecord);
    WriteLog(NtfsLog(), LOG_INFO, u"OpenMFT(%s): boot block signature is %4S, ClustersPerMFTRecord=%d",
             dev, reinterpret_cast<const char*>(boot + kNtfsBootOemName), e.clustersPerMFTRecord);
    // The boot field is stored raw and converted to bytes here; a result of 0 means an unusable
    // field and is refused below.
    e.recordSize = NtfsRecordSize(e.clustersPerMFTRecord, e.bytesPerCluster);
    const uint64_t mftCluster = NtfsLe64(boot + kNtfsBootMftCluster);
    uint64_t offset = 0;
    // The size test comes first, so the multiplication is skipped for a bad record size. An MFT at
    // cluster 786432 with 4096-byte clusters starts at byte 3221225472.
    bool ok = e.recordSize != 0 && !__builtin_mul_overflow(mftCluster, e.bytesPerCluster, &offset);
    if (ok) {
        // The first records are read in one piece from the MFT's start because no run list is
        // known yet. The buffer stays with the entry: record 0 is parsed next, and record 6 is
        // taken from it when the bitmap is first needed.
        e.mftHead = plat::AlignedBuffer(size_t(kMftHeadRecords) * e.recordSize);
        ok = e.volume->ReadAt(offset, e.mftHead.data(), e.mftHead.size());
        if (!ok)
            WriteLog(NtfsLog(), LOG_ERROR, u"OpenMFT(%s): ReadFile() failed with code %d", dev,
                     plat::LastError());
    } else {
        WriteLog(NtfsLog(), LOG_ERROR, u"OpenMFT(%s): ReadFile() failed with code %d", dev,
                 plat::kErrorInvalidParameter);
    }
    if (ok && !InitializeNTFSData(e)) {
        WriteLog(NtfsLog(), LOG_ERROR, u"OpenMFT(%s): InitializeNTFSData(0x%x) failed", dev, h);
        ok = false;
    }
    if (!ok) return kInvalidDeviceHandle;   // the slot stays free
    return PlaceInSlot(table, h, std::move(e));
}

// Returns 1 when a volume was closed and 0 for a handle that is not open, not a DiskStatus as the
// calls below do.
int CloseMFT(DeviceHandle handle) {
    NtfsTable& table = NtfsVolumes();
    if (!table.Get(handle)) return 0;
    table.Release(handle);
    return 1;
}

// The output pointer may be null; the call then only tells whether the handle is open. The two
// getters after it behave the same way.
DiskStatus GetMFTRecordSize(DeviceHandle handle, uint32_t* recordSize) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (recordSize) *recordSize = e->recordSize;
    return DS_OK;
}

// The size is in bytes; divide by the record size to get the number of record slots.
DiskStatus GetMFTSize(DeviceHandle handle, uint64_t* mftSize) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (mftSize) *mftSize = e->mftSize;
    return DS_OK;
}

DiskStatus GetNTFSClusterSize(DeviceHandle handle, uint32_t* clusterSize) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (clusterSize) *clusterSize = e->bytesPerCluster;
    return DS_OK;
}

// Takes physical cluster numbers, so callers map virtual ones first. It works on the entry and not
// on a handle because it is also needed during OpenMFT, before the entry is in the table.
DiskStatus __ReadClusters(NtfsVolumeEntry* e, uint64_t cluster, uint32_t count, uint8_t* buffer) {
    WriteLog(NtfsLog(), LOG_INFO, u"__ReadClusters(handle=0x%x): reading %d clusters from %I64d",
             e->index, count, static_cast<int64_t>(cluster));
    uint64_t offset = 0, bytes = 0;
    if (__builtin_mul_overflow(cluster, e->bytesPerCluster, &offset)) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"__ReadClusters(handle=0x%x): SetFilePointer() failed with code %d", e->index,
                 plat::kErrorInvalidParameter);
        return DS_FAILED;
    }
    // Two 32-bit factors cannot overflow 64 bits, but the product can exceed size_t on a 32-bit
    // build, which the next condition refuses.
    bytes = uint64_t(count) * e->bytesPerCluster;
    if (!e->volume || !buffer || bytes > SIZE_MAX ||
        !e->volume->ReadAt(offset, buffer, static_cast<size_t>(bytes))) {
        WriteLog(NtfsLog(), LOG_ERROR, u"__ReadClusters(handle=0x%x): ReadFile() failed with code %d",
                 e->index, e->volume && buffer ? plat::LastError() : plat::kErrorInvalidHandle);
        return DS_FAILED;
    }
    return DS_OK;
}

DiskStatus ReadClusters(DeviceHandle handle, uint64_t cluster, uint32_t count, uint8_t* buffer) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    return __ReadClusters(e, cluster, count, buffer);
}

// Maps the record number to a virtual cluster of the MFT, loads that cluster into the entry's
// record buffer unless it is already there, then checks, fixes up and copies out the one record.
// `buffer` must have room for `recordSize` bytes. DS_END means the number lies beyond the MFT's
// runs, DS_FAILED that the record could not be read or is not valid.
DiskStatus __GetMFTRecord(NtfsVolumeEntry* e, uint64_t number, uint8_t* buffer) {
    WriteLog(NtfsLog(), LOG_INFO, u"__GetMFTRecord(handle=0x%x): record=%I64d", e->index,
             static_cast<int64_t>(number));
    uint64_t vcn, slotInCluster;
    uint32_t clusters;
    // With 4 records per cluster, record 10 is in vcn 2, slot 2. With 2 clusters per record it
    // starts at vcn 20 and fills the buffer from its beginning.
    if (e->recordsPerCluster != 0) {
        vcn = number / e->recordsPerCluster;
        slotInCluster = number - vcn * e->recordsPerCluster;
        clusters = 1;
    } else {
        // A number so large that the product overflows is past any possible MFT, so it gets the
        // same answer as one beyond the runs.
        if (__builtin_mul_overflow(number, uint64_t(e->clustersPerRecord), &vcn)) return DS_END;
        slotInCluster = 0;
        clusters = e->clustersPerRecord;
    }
    uint64_t first = 0;
    DiskStatus s = MapVcn(e->mftRuns, vcn, &first);
    if (s == DS_END) return DS_END;
    if (!(e->recordBufferValid && e->recordBufferCluster == first)) {
        // Marked invalid before reading: a read that fails halfway has already overwritten part of
        // the buffer, and a later call must not take it for the old cluster.
        e->recordBufferValid = false;
        // A record larger than a cluster may span two runs: each cluster is mapped on its own.
        for (uint32_t i = 0; s == DS_OK && i < clusters; ++i) {
            uint64_t lcn = first;
            // The first cluster was mapped above, so only the following ones need a lookup.
            if (i > 0) s = MapVcn(e->mftRuns, vcn + i, &lcn);
            if (s == DS_END) return DS_END;
            if (s == DS_OK)
                s = __ReadClusters(e, lcn, 1, e->recordBuffer.data() + size_t(i) * e->bytesPerCluster);
        }
        if (s != DS_OK) {
            WriteLog(NtfsLog(), LOG_ERROR, u"__GetMFTRecord(handle=0x%x): __ReadClusters() failed",
                     e->index);
            return DS_FAILED;
        }
        e->recordBufferCluster = first;
        e->recordBufferValid = true;
    }
    uint8_t* record = e->recordBuffer.data() + slotInCluster * e->recordSize;
    // The signature is tested before the fixups because those are located through fields of the
    // record header, which mean nothing in a slot that holds no record.
    if (std::memcmp(record, "FILE", 4) != 0) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"__GetMFTRecord(handle=0x%x): magic signature of a MFT record (%4S) doesn't match \"FILE\"",
                 e->index, reinterpret_cast<const char*>(record));
        return DS_FAILED;
    }
    if (!ApplyFixups(record, e->recordSize, e->bytesPerSector)) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"__GetMFTRecord(handle=0x%x): sector signature doesn't match a fixup record",
                 e->index);
        return DS_FAILED;
    }
    std::memcpy(buffer, record, e->recordSize);
    return DS_OK;
}

// The null check has to be here, since __GetMFTRecord copies into `buffer` without testing it.
DiskStatus GetMFTRecord(DeviceHandle handle, uint64_t number, uint8_t* buffer) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!buffer) return DS_FAILED;
    return __GetMFTRecord(e, number, buffer);
}

DiskStatus __GetAttributeList(NtfsVolumeEntry* e, const uint8_t* record, std::vector<AttributeListEntry>& out) {
    out.clear();
    const uint8_t* list = nullptr;
    if (FindAttribute(record, _AH_TYPE_AL, &list, e->recordSize) != DS_OK) {
        WriteLog(NtfsLog(), LOG_INFO, u"__GetAttributeList(handle=0x%x): FindAttribute(_AH_TYPE_AL) failed",
                 e->index);
        return DS_FAILED;
    }
    std::vector<uint8_t> owned;
    const uint8_t* entries = nullptr;
    uint64_t length = 0;
    if (list[kAttrNonResident]) {
        std::vector<ClusterRun> runs;
        if (AppendRuns(list, runs) != DS_OK) {
            WriteLog(NtfsLog(), LOG_ERROR, u"__GetAttributeList(handle=0x%x): GetRunCountFromAttr(0x%x) failed",
                     e->index, LogId(list));
            return DS_FAILED;
        }
        // The whole list is read, run by run, up to its real size.
        length = std::min<uint64_t>(NtfsLe64(list + kAttrRealSize), kMaxAttributeListSize);
        const uint64_t needed = (length + e->bytesPerCluster - 1) / e->bytesPerCluster;
        owned.resize(needed * e->bytesPerCluster);
        uint64_t done = 0;
        for (const ClusterRun& r : runs) {
            if (done >= needed) break;
            const uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(r.length), needed - done);
            if (r.lcn < 0 || __ReadClusters(e, static_cast<uint64_t>(r.lcn), static_cast<uint32_t>(take),
                                            owned.data() + done * e->bytesPerCluster) != DS_OK) {
                WriteLog(NtfsLog(), LOG_ERROR, u"__GetAttributeList(handle=0x%x): __ReadClusters() failed", e->index);
                return DS_FAILED;
            }
            done += take;
        }
        length = std::min<uint64_t>(length, done * e->bytesPerCluster);
        entries = owned.data();
    } else {
        uint32_t valueLength = 0;
        if (!GetResidentValue(list, &entries, &valueLength)) valueLength = 0;
        length = valueLength;
    }
    for (uint64_t pos = 0; pos + kAlEntryMin <= length;) {
        const uint8_t* entry = entries + pos;
        const uint16_t entryLength = NtfsLe16(entry + kAlLength);
        if (entryLength < kAlEntryMin || entryLength > length - pos) break;   // 0 ends the list; others are corrupt
        AttributeListEntry a;
        a.type = NtfsLe32(entry + kAlType);
        a.startVcn = NtfsLe64(entry + kAlStartVcn);
        a.record = NtfsLe48(entry + kAlReference);
        a.instance = NtfsLe16(entry + kAlInstance);
        const size_t nameLength = entry[kAlNameLength], nameOffset = entry[kAlNameOffset];
        if (nameLength && nameOffset + 2 * nameLength <= entryLength)
            for (size_t i = 0; i < nameLength; ++i) a.name += static_cast<char16_t>(NtfsLe16(entry + nameOffset + 2 * i));
        out.push_back(std::move(a));
        pos += entryLength;
    }
    return DS_OK;
}

DiskStatus GetAttributeList(DeviceHandle handle, const uint8_t* record, std::vector<AttributeListEntry>& entries) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    return __GetAttributeList(e, record, entries);
}

DiskStatus GetExtendedMFTRecordNum(NtfsVolumeEntry* e, const uint8_t* record, uint32_t type,
                                   uint64_t* numbers, uint32_t* count) {
    WriteLog(NtfsLog(), LOG_INFO,
             u"GetExtendedMFTRecordNum(handle=0x%x): MFTHeader=0x%x, Attribute Id=%d", e->index,
             LogId(record), type);
    std::vector<AttributeListEntry> list;
    if (!count || __GetAttributeList(e, record, list) != DS_OK) return DS_FAILED;
    const uint64_t base = NtfsLe48(record + kRecBaseReference);
    const uint32_t capacity = *count;
    uint32_t appended = 0;
    for (const AttributeListEntry& a : list) {
        if (appended >= capacity || !numbers) break;
        if (a.type == type && a.record != base) {
            numbers[appended++] = a.record;
            WriteLog(NtfsLog(), LOG_INFO, u"GetExtendedMFTRecordNum(handle=0x%x): found record %I64d",
                     e->index, static_cast<int64_t>(a.record));
        }
    }
    *count = appended;
    return DS_OK;
}

// Handle-checked entry point; `record` should be a record as GetMFTRecord delivers it, with its
// fixups applied.
DiskStatus GetExtendedMFTRecord(DeviceHandle handle, const uint8_t* record, uint32_t type,
                                uint64_t* numbers, uint32_t* count) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    return GetExtendedMFTRecordNum(e, record, type, numbers, count);
}

namespace {

// Decodes the bitmap's run list from record 6 of the MFT head, once per open volume.
bool LoadBitmapRuns(NtfsVolumeEntry& e) {
    NtfsBitmapCache& b = e.bitmap;
    if (b.state != NtfsBitmapCache::State::Unread) return b.state == NtfsBitmapCache::State::Ready;
    // Broken is set before the work and replaced by Ready at the end, so every early return is
    // remembered. A second attempt would otherwise apply the fixups again to a record already
    // changed in place.
    b.state = NtfsBitmapCache::State::Broken;
    uint8_t* record6 = e.mftHead.data() + kMftRecordBitmap * e.recordSize;
    if (!ApplyFixups(record6, e.recordSize, e.bytesPerSector)) return false;
    // Only the unnamed data attribute is the bitmap's content; named streams have a name length
    // above zero and are passed over.
    const uint8_t* data = WalkAttributes(record6, e.recordSize, [](const uint8_t* a) {
        return NtfsLe32(a + kAttrType) == _AH_TYPE_DA && a[kAttrNameLength] == 0;
    });
    if (!data || AppendRuns(data, b.runs) != DS_OK) return false;
    b.bytes = NtfsLe64(data + kAttrRealSize);
    b.state = NtfsBitmapCache::State::Ready;
    return true;
}

// Fills the window with bitmap cluster `vcn` and as many of the following ones of its run as
// fit (and the bitmap needs). A failed read of the whole window falls back to the one cluster.
DiskStatus LoadBitmapWindow(NtfsVolumeEntry& e, uint64_t vcn) {
    NtfsBitmapCache& b = e.bitmap;
    uint64_t lcn = 0;
    // Any mapping failure, a sparse run included, is reported as DS_BAD_HANDLE, which
    // IsClusterFree takes to mean that the bitmap does not cover the cluster.
    if (MapVcn(b.runs, vcn, &lcn) != DS_OK) return DS_BAD_HANDLE;
    // Starts as an offset and ends as a remainder. With runs of 4 and 8 clusters and vcn 6 it goes
    // from 6 to 2, then to 8 - 2 = 6 clusters that can be read in one go.
    uint64_t left = vcn;   // clusters of the run from `vcn` on
    for (const ClusterRun& r : b.runs) {
        const uint64_t length = r.length > 0 ? static_cast<uint64_t>(r.length) : 0;
        if (left < length) {
            left = length - left;
            break;
        }
        left -= length;
    }
    // Relies on `vcn` lying inside the bitmap, which IsClusterFree checks first; otherwise the
    // unsigned subtraction would wrap. A bitmap of 100000 bytes fills 25 clusters of 4096, so from
    // vcn 20 on 5 are needed.
    const uint64_t needed = (b.bytes + e.bytesPerCluster - 1) / e.bytesPerCluster - vcn;
    uint64_t count = std::min<uint64_t>({kBitmapWindowClusters, left, needed});
    if (count == 0) count = 1;
    // Emptied before the read because a failed one may have overwritten the buffer while the old
    // position still looked valid.
    b.windowClusters = 0;
    if (__ReadClusters(&e, lcn, static_cast<uint32_t>(count), b.window.data()) != DS_OK) {
        count = 1;
        if (__ReadClusters(&e, lcn, 1, b.window.data()) != DS_OK) return DS_FAILED;
    }
    b.windowVcn = vcn;
    b.windowClusters = count;
    return DS_OK;
}

}  // namespace

// Looks up one bit of the volume bitmap, going to the disk only when the bit lies outside the
// cached window. `*isFree` becomes 1 for free and 0 for used, and is written only on DS_OK; it may
// be null.
DiskStatus IsClusterFree(DeviceHandle handle, uint64_t cluster, uint32_t* isFree) {
    WriteLog(NtfsLog(), LOG_INFO, u"IsClusterFree(%I64d)", static_cast<int64_t>(cluster));
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    if (!LoadBitmapRuns(*e)) return DS_FAILED;
    NtfsBitmapCache& b = e->bitmap;
    // With 4096-byte clusters one bitmap cluster describes 32768 clusters, and a full window of 16
    // describes 524288.
    const uint64_t bitsPerCluster = uint64_t(e->bytesPerCluster) * 8;
    const uint64_t vcn = cluster / bitsPerCluster;
    // The first comparison keeps the subtraction from wrapping below zero. An empty window has a
    // count of 0 and so matches nothing.
    const bool inWindow = vcn >= b.windowVcn && vcn - b.windowVcn < b.windowClusters;
    // Bits past the bitmap's real size describe no cluster of the volume.
    const DiskStatus s = cluster / 8 >= b.bytes ? DS_BAD_HANDLE
                         : inWindow             ? DS_OK
                                                : LoadBitmapWindow(*e, vcn);
    // Here DS_BAD_HANDLE stands for a cluster outside the bitmap, so callers get the same status
    // as for a handle that is not open.
    if (s == DS_BAD_HANDLE) {
        WriteLog(NtfsLog(), LOG_ERROR,
                 u"IsClusterFree(%I64d): failed, because the cluster is not found in the bitmap",
                 static_cast<int64_t>(cluster));
        return DS_BAD_HANDLE;
    }
    if (s != DS_OK) {
        WriteLog(NtfsLog(), LOG_ERROR, u"IsClusterFree(%I64d): __ReadClusters() failed",
                 static_cast<int64_t>(cluster));
        return DS_FAILED;
    }
    // For cluster 100000 and 4096-byte clusters the vcn is 3 and the bit within it 1696, which is
    // byte 212. If the window starts at vcn 2, the byte index is 4096 + 212 = 4308.
    const uint64_t byte = (vcn - b.windowVcn) * e->bytesPerCluster + (cluster % bitsPerCluster) / 8;
    // A set bit means the cluster is in use, so the result is inverted. Bits are numbered from the
    // lowest of each byte.
    if (isFree) *isFree = (b.window.data()[byte] & (1u << (cluster % 8))) ? 0 : 1;
    return DS_OK;
}

// Expands one compression unit chunk by chunk. `output` must hold a whole unit and must not
// overlap `input`, because it is cleared first. Missing or short input is no error: the status is
// DS_OK and the part not reached stays zero.
DiskStatus __DecompressUnit(NtfsVolumeEntry* e, const uint8_t* input, size_t inputSize,
                            uint8_t* output) {
    const size_t outputSize = size_t(kClustersPerCompressionUnit) * e->bytesPerCluster;
    // Output a chunk does not reach reads as zeros, never as what the buffer held before.
    std::memset(output, 0, outputSize);
    uint8_t partial[kLznt1ChunkSize];
    size_t in = 0;
    // The output position moves by a full chunk whatever the chunk expanded to, while the input
    // position moves by what DecompressChunk returns.
    for (size_t out = 0; out < outputSize; out += kLznt1ChunkSize) {
        // `in >= inputSize` is tested before the subtraction, which would wrap otherwise. A chunk
        // header takes two bytes, and a zero header ends the data.
        if (!input || in >= inputSize || inputSize - in < 2 || NtfsLe16(input + in) == 0) break;
        // DecompressChunk is given no output limit, so a last piece smaller than a chunk is
        // expanded into a scratch buffer, and only the part that fits is copied.
        uint8_t* target = outputSize - out >= kLznt1ChunkSize ? output + out : partial;
        if (target == partial) std::memset(partial, 0, sizeof partial);
        in += DecompressChunk(target, input + in, inputSize - in);
        if (target == partial) std::memcpy(output + out, partial, outputSize - out);
    }
    return DS_OK;
}

DiskStatus DecompressUnit(DeviceHandle handle, const uint8_t* input, size_t inputSize,
                          uint8_t* output) {
    NtfsVolumeEntry* e = NtfsVolumes().Get(handle);
    if (!e) return DS_BAD_HANDLE;
    return __DecompressUnit(e, input, inputSize, output);
}
