#include "reader/data_reader.h"

#include <algorithm>
#include <cstring>

#include "disk/fat.h"

namespace recovery {

// Undelete: every layout, every run read, holes as zeros.
const ReaderPolicy kUndeletePolicy = {
    .unitLimitForPhysical = false,
    .zeroFillSparse = true, .skipLongRuns = false, .refuseCompressed = false, .refuseEmpty = true,
    .maxSize = 0, .hostBlock = 4096};
// The content search: long runs left out, compressed data refused.
const ReaderPolicy kSearchPolicy = {
    .unitLimitForPhysical = false,
    .zeroFillSparse = false, .skipLongRuns = true, .refuseCompressed = true, .refuseEmpty = true,
    .maxSize = 0, .hostBlock = 4096};
const ReaderPolicy kViewerPolicy = {
    .unitLimitForPhysical = true,
    .zeroFillSparse = false, .skipLongRuns = true, .refuseCompressed = false, .refuseEmpty = true,
    .maxSize = 0, .hostBlock = 4096};
const ReaderPolicy kPreviewPolicy = {
    .unitLimitForPhysical = false,
    .zeroFillSparse = true, .skipLongRuns = false, .refuseCompressed = true, .refuseEmpty = true,
    .maxSize = kMaxPreviewSize, .hostBlock = 1024};
const ReaderPolicy kRatingPolicy = {
    .unitLimitForPhysical = false,
    .zeroFillSparse = false, .skipLongRuns = false, .refuseCompressed = false, .refuseEmpty = false,
    .maxSize = 0, .hostBlock = 4096};

namespace {
constexpr int64_t kSparseLcn = -1;

// The clusters of the FAT volume open under `device` (0 when it is not open).
uint64_t FatClusterCount(DeviceHandle device) {
    const FatVolumeEntry* volume = FatVolumes().Get(device);
    return volume ? volume->geometry.clusterCount : 0;
}
}  // namespace

bool ReadMftRecord(DeviceHandle device, uint64_t number, std::vector<uint8_t>& buffer,
                   uint32_t& recordSize) {
    recordSize = 0;
    if (GetMFTRecordSize(device, &recordSize) != DS_OK || recordSize < kRecHeaderMin) return false;
    buffer.assign(std::max(recordSize, kMinRecordBuffer), 0);
    return GetMFTRecord(device, number, buffer.data()) == DS_OK;
}

std::u16string AttributeName(const uint8_t* attr) {
    std::u16string name;
    const size_t length = NtfsLe16(attr + kAttrLength), count = attr[kAttrNameLength];
    const size_t offset = NtfsLe16(attr + kAttrNameOffset);
    if (count == 0 || offset + 2 * count > length) return name;
    for (size_t i = 0; i < count; ++i) name += static_cast<char16_t>(NtfsLe16(attr + offset + 2 * i));
    return name;
}

namespace {

uint64_t LowestVcn(const uint8_t* attr) { return attr[kAttrNonResident] ? NtfsLe64(attr + kAttrStartVcn) : 0; }

// The attributes of `type` named `name` in one record, each passed to `visit`.
template <class Visit>
void EachAttribute(const uint8_t* record, uint32_t recordSize, uint32_t type, const std::u16string* name, Visit visit) {
    layout::ntfs::WalkAttributes(record, recordSize, [&](const uint8_t* a) {
        if (NtfsLe32(a + kAttrType) == type && (!name || AttributeName(a) == *name)) visit(a);
        return false;
    });
}

}  // namespace

bool FileAttributes::Load(DeviceHandle device, uint64_t number) {
    device_ = device;
    number_ = number;
    records_.clear();
    refused_.clear();
    list_.clear();
    Record base;
    base.number = number;
    if (!ReadMftRecord(device, number, base.bytes, recordSize_)) return false;
    recordSizeAdopted_ = recordSize_;
    records_.push_back(std::move(base));
    hasList_ = GetAttributeList(device, records_[0].bytes.data(), list_) == DS_OK;
    return true;
}

void FileAttributes::Adopt(DeviceHandle device, uint64_t number, const uint8_t* record, uint32_t recordSize) {
    device_ = device;
    number_ = number;
    refused_.clear();
    list_.clear();
    records_.resize(1);   // the base record's buffer is kept for the next file
    records_[0].number = number;
    recordSize_ = recordSize;
    // As ReadMftRecord leaves it: zeros after the record (nothing writes to a kept buffer).
    std::vector<uint8_t>& bytes = records_[0].bytes;
    const size_t size = std::max(recordSize, kMinRecordBuffer);
    if (bytes.size() != size || recordSize > recordSizeAdopted_) bytes.assign(size, 0);
    recordSizeAdopted_ = recordSize;
    std::memcpy(bytes.data(), record, recordSize);
    hasList_ = GetAttributeList(device, bytes.data(), list_) == DS_OK;
}

const uint8_t* FileAttributes::RecordOf(uint64_t number) {
    for (const Record& r : records_)
        if (r.number == number) return r.bytes.data();
    if (std::find(refused_.begin(), refused_.end(), number) != refused_.end()) return nullptr;
    if (records_.size() > kMaxDataExtensionRecords) return nullptr;
    Record r;
    r.number = number;
    uint32_t size = 0;
    if (!ReadMftRecord(device_, number, r.bytes, size) || NtfsLe48(r.bytes.data() + kRecBaseReference) != number_) {
        refused_.push_back(number);
        return nullptr;
    }
    records_.push_back(std::move(r));
    return records_.back().bytes.data();
}

std::vector<const uint8_t*> FileAttributes::Extents(uint32_t type, const std::u16string& name) {
    std::vector<const uint8_t*> out;
    if (records_.empty()) return out;
    if (!hasList_) {
        EachAttribute(base(), recordSize_, type, &name, [&](const uint8_t* a) { out.push_back(a); });
    } else {
        std::vector<const AttributeListEntry*> wanted;
        for (const AttributeListEntry& e : list_)
            if (e.type == type && e.name == name) wanted.push_back(&e);
        std::stable_sort(wanted.begin(), wanted.end(),
                         [](const AttributeListEntry* a, const AttributeListEntry* b) { return a->startVcn < b->startVcn; });
        for (const AttributeListEntry* e : wanted) {
            if (!out.empty() && LowestVcn(out.back()) == e->startVcn) continue;   // listed twice
            const uint8_t* record = RecordOf(e->record);
            if (!record) continue;
            const uint8_t* found = nullptr;
            EachAttribute(record, recordSize_, type, &name, [&](const uint8_t* a) {
                if (!found && LowestVcn(a) == e->startVcn) found = a;
            });
            if (found) out.push_back(found);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const uint8_t* a, const uint8_t* b) { return LowestVcn(a) < LowestVcn(b); });
    return out;
}

const uint8_t* FileAttributes::FileName() {
    if (records_.empty()) return nullptr;
    const uint8_t* fn = nullptr;
    if (GetFileName(base(), &fn, recordSize_) == DS_OK && fn) return fn;
    const uint8_t* dos = fn;
    if (!hasList_) return dos;
    for (const AttributeListEntry& e : list_) {
        if (e.type != _AH_TYPE_FN || e.record == number_) continue;
        const uint8_t* record = RecordOf(e.record);
        if (!record) continue;
        fn = nullptr;
        if (GetFileName(record, &fn, recordSize_) == DS_OK && fn) return fn;
        if (fn && !dos) dos = fn;
    }
    return dos;
}

std::vector<std::u16string> FileAttributes::StreamNames() {
    std::vector<std::u16string> names;
    auto add = [&](const std::u16string& n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    if (records_.empty()) return names;
    if (!hasList_) {
        EachAttribute(base(), recordSize_, _AH_TYPE_DA, nullptr, [&](const uint8_t* a) { add(AttributeName(a)); });
    } else {
        for (const AttributeListEntry& e : list_)
            if (e.type == _AH_TYPE_DA) add(e.name);
    }
    return names;
}

bool AttributeDataSize(const uint8_t* attr, uint64_t& size) {
    if (!attr) return false;
    const uint32_t length = NtfsLe16(attr + kAttrLength);
    if (attr[kAttrNonResident] == 0) {
        if (length < kAttrResidentHeader) return false;
        size = NtfsLe32(attr + kAttrValueLength);
        return true;
    }
    if (length < kAttrNonResidentHeader) return false;
    size = NtfsLe64(attr + kAttrRealSize);
    return true;
}

RecycledData RecycledDataOf(const FileRecord& record) {
    if (record.kind != RecordKind::RecycleBin) return RecycledData::Unknown;
    if (record.firstUnit == 0) return RecycledData::HostFile;
    std::u16string fileSystem;
    if (!plat::GetFileSystemName(std::u16string{record.driveLetter, u':', u'\\'}, fileSystem))
        return RecycledData::Unknown;
    if (fileSystem == u"NTFS") return RecycledData::MftRecord;
    if (fileSystem.compare(0, 3, u"FAT") == 0) return RecycledData::FatChain;
    return RecycledData::Unknown;
}

bool ReadHostFile(const std::u16string& path, uint64_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    auto f = plat::OpenFile(path, plat::CreateMode::OpenExisting, false);
    if (!f) return false;
    uint8_t block[65536];
    while (out.size() < maxBytes) {
        size_t got = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof block, maxBytes - out.size()));
        if (!f->Read(block, want, got)) return false;
        if (got == 0) break;
        out.insert(out.end(), block, block + got);
    }
    return true;
}

RecordDataReader::RecordDataReader(const FileRecord& record, const ReaderPolicy& policy)
    : record_(record), policy_(policy) {}

ReadFailure RecordDataReader::Fail(ReadStatus s, uint64_t unit, uint64_t start) {
    ReadFailure f;
    f.status = s;
    f.unit = unit;
    f.extentStart = start;
    return f;
}

ReadFailure RecordDataReader::Open() {
    if (opened_) return Fail(layout_ == DataLayout::None ? ReadStatus::NoData : ReadStatus::Ok);
    opened_ = true;
    const FileRecord& r = record_;
    if (policy_.refuseEmpty && r.size == 0) return Fail(ReadStatus::Empty);
    if (policy_.maxSize && r.size > policy_.maxSize) return Fail(ReadStatus::TooLarge);

    const UnitLayout* family = UnitLayoutOf(r.kind);
    if (family && family->throughMft && r.firstUnit == 0) return OpenMftData(MftNumberOf(r.id), StreamNameOf(r));

    if (r.kind == RecordKind::RecycleBin) {
        switch (RecycledDataOf(r)) {
        case RecycledData::HostFile:
            layout_ = DataLayout::HostFile;
            dataSize_ = r.size;
            return {};
        case RecycledData::MftRecord: return OpenMftData(r.firstUnit, {});
        case RecycledData::FatChain: return OpenFatChain();
        case RecycledData::Unknown: return Fail(ReadStatus::NoDevice);
        }
    }

    // Contiguous units from firstUnit, as the record's family lays them out.
    const UnitLayout* units = UnitLayoutOf(r.kind);
    uint32_t unit = 0, sectorsPerUnit = 0;
    if (!units || !units->unitSize(r.device, unit, sectorsPerUnit) || unit == 0) return Fail(ReadStatus::NoDevice);
    units_ = units;
    sectorsPerUnit_ = sectorsPerUnit;
    // An entry with a size but no first unit (FAT and exFAT: cluster 0 or 1) points at no data.
    if (r.size > 0 && r.firstUnit < units->firstDataUnit) return Fail(ReadStatus::NoData);
    const uint64_t n = r.size / unit + (r.size % unit ? 1 : 0);
    if (!r.runs.empty()) {
        // A file found in pieces: its runs in order, as many units as its size needs.
        uint64_t vcn = 0;
        for (const UnitRun& run : r.runs.get()) {
            if (vcn >= n) break;
            const uint64_t count = std::min(run.count, n - vcn);
            if (count == 0) continue;
            extents_.push_back(DataExtent{vcn, run.unit, count, false});
            vcn += count;
        }
        if (units->limit == UnitLimit::Always && vcn > FatClusterCount(r.device)) {
            extents_.clear();
            return Fail(ReadStatus::TooManyUnits);
        }
        unitSize_ = unit;
        dataSize_ = r.size;
        layout_ = DataLayout::RunList;
        return {};
    }
    // A FAT file cannot have more clusters than its volume; the viewer holds physical records to
    // kMaxPhysicalUnits sectors.
    if (units->limit == UnitLimit::Always && n > FatClusterCount(r.device)) return Fail(ReadStatus::TooManyUnits);
    if (units->limit == UnitLimit::OnRequest && policy_.unitLimitForPhysical &&
        (n >= (uint64_t{1} << 32) || n > kMaxPhysicalUnits))
        return Fail(ReadStatus::TooManyUnits);
    unitSize_ = unit;
    dataSize_ = r.size;
    extents_.push_back(DataExtent{0, r.firstUnit, n, false});
    layout_ = DataLayout::Contiguous;
    return {};
}

ReadFailure RecordDataReader::OpenFatChain() {
    const FileRecord& r = record_;
    const FatVolumeEntry* volume = FatVolumes().Get(r.device);
    uint32_t unit = 0, sectorsPerUnit = 0;
    if (!volume || !kFatClusters.unitSize(r.device, unit, sectorsPerUnit) || unit == 0) return Fail(ReadStatus::NoDevice);
    const uint64_t n = r.size / unit + (r.size % unit ? 1 : 0);
    if (n > volume->geometry.clusterCount) return Fail(ReadStatus::TooManyUnits);
    // Element i of the chain is the FAT entry of the i-th cluster: the cluster after it. A chain
    // that ends early leaves the stream short, which the consumers see in the bytes they get.
    std::vector<uint64_t> chain(n ? static_cast<size_t>(n) : 1, ~uint64_t{0});
    if (n && FAT_GetClusterChain(r.device, r.firstUnit, chain.data(), static_cast<uint32_t>(n)) != DS_OK)
        return Fail(ReadStatus::NoData);
    const auto type = static_cast<fat::FatType>(volume->geometry.type);
    uint64_t cluster = r.firstUnit;
    for (uint64_t i = 0; i < n; ++i) {
        if (i > 0) cluster = chain[static_cast<size_t>(i - 1)];
        if (cluster < fat::kFirstDataCluster || fat::IsEndOfChain(type, cluster)) break;
        if (!extents_.empty() && extents_.back().unit + extents_.back().count == cluster)
            ++extents_.back().count;
        else
            extents_.push_back(DataExtent{i, cluster, 1, false});
    }
    unitSize_ = unit;
    sectorsPerUnit_ = sectorsPerUnit;
    dataSize_ = r.size;
    fatUnits_ = true;
    layout_ = DataLayout::RunList;
    return {};
}

ReadFailure RecordDataReader::OpenHeld(FileAttributes& held) {
    held_ = &held;
    return Open();
}

ReadFailure RecordDataReader::OpenMftData(uint64_t number, const std::u16string& stream) {
    FileAttributes* mft = held_ && held_->number() == number && held_->base() ? held_ : &mft_;
    if (mft == &mft_ && !mft_.Load(record_.device, number)) return Fail(ReadStatus::MftUnreadable);
    const std::vector<const uint8_t*> pieces = mft->Extents(_AH_TYPE_DA, stream);
    // The first extent carries the stream's sizes and flags; without it nothing is known.
    if (pieces.empty() || (pieces[0][kAttrNonResident] && NtfsLe64(pieces[0] + kAttrStartVcn) != 0))
        return Fail(ReadStatus::NoData);
    const uint8_t* attr = pieces[0];

    if (attr[kAttrNonResident] == 0) {
        uint32_t length = 0;
        if (!GetResidentValue(attr, &resident_, &length)) return Fail(ReadStatus::NoData);
        dataSize_ = length;
        layout_ = DataLayout::Resident;
        return {};
    }

    uint32_t cluster = 0;
    if (GetNTFSClusterSize(record_.device, &cluster) != DS_OK || cluster == 0) return Fail(ReadStatus::NoDevice);
    if (!AttributeDataSize(attr, dataSize_)) return Fail(ReadStatus::NoData);
    // The extents in VCN order, each going on where the one before ended. A missing extent (its
    // record unreadable or taken by another file) ends the stream there: what follows would sit
    // at the wrong offset, and the stream comes out short.
    uint64_t vcn = 0;
    for (const uint8_t* piece : pieces) {
        if (piece[kAttrNonResident] == 0 || NtfsLe64(piece + kAttrStartVcn) != vcn) break;
        uint32_t count = 0;
        if (GetRunCountFromAttr(piece, &count) != DS_OK) {
            if (piece == attr) return Fail(ReadStatus::NoData);
            break;
        }
        std::vector<ClusterRun> runs(count ? count : 1);
        uint32_t decoded = 0;
        if (GetRunListFromAttr(piece, count, &decoded, runs.data()) != DS_OK) {
            if (piece == attr) return Fail(ReadStatus::NoData);
            break;
        }
        decoded = std::min(decoded, count);
        for (uint32_t i = 0; i < decoded; ++i) {
            const ClusterRun& run = runs[i];
            if (run.length <= 0) continue;   // an empty run holds nothing
            const uint64_t length = static_cast<uint64_t>(run.length);
            if (length > ~vcn) return Fail(ReadStatus::NoData);
            DataExtent e;
            e.vcn = vcn;
            e.count = length;
            e.sparse = run.lcn == kSparseLcn;
            // A negative cluster other than the sparse mark lies outside every volume: reads of it
            // fail like reads past the end.
            e.unit = e.sparse ? 0 : static_cast<uint64_t>(run.lcn);
            extents_.push_back(e);
            vcn += length;
        }
    }
    unitSize_ = cluster;

    // ntfs-3g (and older Windows) give sparse streams a compression unit too: only the
    // compressed flag says the units hold LZNT1 data. Expanding plain clusters would garble them.
    const uint16_t cu = NtfsLe16(attr + kAttrCompressionUnit);
    if (cu == 0 || (NtfsLe16(attr + kAttrFlags) & kAttrFlagCompressed) == 0) {
        layout_ = DataLayout::RunList;
        return {};
    }
    if (policy_.refuseCompressed) {
        extents_.clear();
        return Fail(ReadStatus::Compressed);
    }
    // LZNT1 units are 16 clusters: the only compression unit NTFS writes.
    if (cu >= 16 || (uint32_t{1} << cu) != kClustersPerCompressionUnit) {
        extents_.clear();
        return Fail(ReadStatus::NoData);
    }
    cuClusters_ = kClustersPerCompressionUnit;
    layout_ = DataLayout::Compressed;
    // The runs map the stream up to VCN `vcn` (sparse runs included). A data size beyond that
    // is a damaged record: the stream ends where the runs do, or a crafted size would have the
    // undelete write zeros for ever.
    if (vcn <= UINT64_MAX / cluster && dataSize_ > vcn * cluster) {
        dataSize_ = vcn * cluster;
        sizeCut_ = true;
    }
    return {};
}

bool RecordDataReader::ReadsConcurrently() const {
    switch (layout_) {
    case DataLayout::Resident:
    case DataLayout::HostFile: return true;
    case DataLayout::Contiguous:
    case DataLayout::RunList:
        // As ReadUnits chooses its way to the units.
        if (fatUnits_) return FatReadsConcurrently(record_.device);
        if (!units_) return layout_ == DataLayout::RunList && NtfsReadsConcurrently(record_.device);
        return units_->concurrentReads && units_->concurrentReads(record_.device);
    case DataLayout::None:
    case DataLayout::Compressed: return false;
    }
    return false;
}

bool RecordDataReader::WillRead(const DataExtent& e) const {
    if (e.sparse) return false;
    if (policy_.skipLongRuns && (e.count > kLongRunClusters || e.count >= (uint64_t{1} << 32))) return false;
    return true;
}

DiskStatus RecordDataReader::ReadUnit(uint64_t unit, uint8_t* buffer) const { return ReadUnits(unit, 1, buffer); }

DiskStatus RecordDataReader::ReadUnits(uint64_t unit, uint32_t count, uint8_t* buffer) const {
    if (count == 0) return DS_OK;
    if (unit > UINT64_MAX - (count - 1)) return DS_FAILED;
    // A Recycle Bin item's FAT chain (or a FAT file found in pieces), then the runs of an MFT
    // record's $DATA.
    if (fatUnits_) return kFatClusters.readUnits(record_.device, unit, count, sectorsPerUnit_, buffer);
    if (layout_ == DataLayout::Compressed || (layout_ == DataLayout::RunList && !units_))
        return ReadClusters(record_.device, unit, count, buffer);
    // Contiguous data and files found in pieces, as the record's family reads its units.
    if (!units_) return DS_FAILED;
    const DiskStatus st = units_->readUnits(record_.device, unit, count, sectorsPerUnit_, buffer);
    // What lies past the valid data length was never written: the file holds zeros there.
    if (units_->validSizeZeros && layout_ == DataLayout::Contiguous && st == DS_OK && unit >= record_.firstUnit &&
        record_.validSize != UINT64_MAX) {
        const uint64_t index = unit - record_.firstUnit;
        const uint64_t start = index > UINT64_MAX / unitSize_ ? UINT64_MAX : index * unitSize_;
        const uint64_t bytes = uint64_t{count} * unitSize_;
        if (record_.validSize <= start) std::memset(buffer, 0, static_cast<size_t>(bytes));
        else if (record_.validSize - start < bytes)
            std::memset(buffer + (record_.validSize - start), 0, static_cast<size_t>(bytes - (record_.validSize - start)));
    }
    return st;
}

uint32_t RecordDataReader::unitsPerPiece() const {
    if (unitSize_ == 0) return 1;
    return static_cast<uint32_t>(std::max<uint64_t>(1, kReadPieceBytes / unitSize_));
}

uint8_t* RecordDataReader::pieceBuffer() {
    const size_t size = size_t{unitsPerPiece()} * unitSize_;
    if (piece_.size() < size) piece_ = plat::AlignedBuffer(size, plat::AlignedBuffer::kUninitialised);
    return piece_.data();
}

ReadFailure RecordDataReader::ReadPiece(const DataExtent& e, uint64_t first, uint32_t count, uint8_t* buffer) {
    if (ReadUnits(e.unit + first, count, buffer) == DS_OK) return {};
    // Which unit it was, and the bytes before it: one unit at a time.
    for (uint32_t i = 0; i < count; ++i)
        if (ReadUnits(e.unit + first + i, 1, buffer + size_t{i} * unitSize_) != DS_OK)
            return Fail(ReadStatus::UnitUnreadable, e.unit + first + i, e.unit);
    return {};
}

uint64_t RecordDataReader::compressionUnitCount() const {
    const uint64_t u = compressionUnitBytes();
    if (layout_ != DataLayout::Compressed || u == 0) return 0;
    return dataSize_ / u + (dataSize_ % u ? 1 : 0);
}

ReadFailure RecordDataReader::ReadCompressionUnit(uint64_t k, uint8_t* out) {
    if (layout_ != DataLayout::Compressed) return Fail(ReadStatus::NoData);
    const uint64_t f = cuClusters_, s = unitSize_, U = f * s;
    if (k > UINT64_MAX / f) return Fail(ReadStatus::NoData);
    const uint64_t first = k * f;
    gather_.resize(U);

    // The clusters of VCNs first ... first + f − 1 that the runs map, in VCN order.
    uint64_t present = 0;
    auto it = std::upper_bound(extents_.begin(), extents_.end(), first,
                               [](uint64_t v, const DataExtent& e) { return v < e.vcn; });
    if (it != extents_.begin()) --it;
    for (; it != extents_.end() && it->vcn < first + f; ++it) {
        const uint64_t from = std::max(first, it->vcn);
        const uint64_t end = std::min(first + f, it->vcn + it->count);
        if (from >= end || it->sparse) continue;
        const uint64_t lcn = it->unit + (from - it->vcn);
        const uint64_t n = end - from;
        if (lcn < it->unit ||
            ReadClusters(record_.device, lcn, static_cast<uint32_t>(n), gather_.data() + present * s) != DS_OK)
            return Fail(ReadStatus::UnitUnreadable, lcn, it->unit);
        present += n;
    }
    if (present == f) {
        std::memcpy(out, gather_.data(), U);
    } else if (present == 0) {
        std::memset(out, 0, U);
    } else if (DecompressUnit(record_.device, gather_.data(), present * s, out) != DS_OK) {
        return Fail(ReadStatus::BadCompression, first, first);
    }
    return {};
}

bool RecordDataReader::ReadHostBlock(uint64_t offset, uint8_t* buffer, size_t length, size_t& got) {
    got = 0;
    if (!host_) {
        host_ = plat::OpenFile(hostPath(), plat::CreateMode::OpenExisting, false);
        if (!host_) return false;
        hostPosition_ = 0;
    }
    if (offset != hostPosition_) {
        if (!host_->Seek(offset)) return false;
        hostPosition_ = offset;
    }
    if (!host_->Read(buffer, length, got)) return false;
    hostPosition_ += got;
    return true;
}

ReadFailure RecordDataReader::ReadAll(const Sink& sink) {
    if (!opened_) {
        ReadFailure f = Open();
        if (!f) return f;
    }
    const auto stopped = [this] { return Fail(ReadStatus::Stopped); };
    switch (layout_) {
    case DataLayout::None: return Fail(ReadStatus::NoData);
    case DataLayout::Resident:
        if (!sink(resident_, static_cast<size_t>(dataSize_))) return stopped();
        return {};
    case DataLayout::HostFile: {
        std::vector<uint8_t> block(policy_.hostBlock ? policy_.hostBlock : 4096);
        const uint64_t limit = policy_.maxSize ? policy_.maxSize : UINT64_MAX;
        for (uint64_t offset = 0; offset < limit;) {
            size_t got = 0;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), limit - offset));
            if (!ReadHostBlock(offset, block.data(), want, got)) return Fail(ReadStatus::HostUnreadable);
            if (got == 0) break;
            if (!sink(block.data(), got)) return stopped();
            offset += got;
        }
        return {};
    }
    case DataLayout::Compressed: {
        std::vector<uint8_t> unit(compressionUnitBytes());
        uint64_t remaining = dataSize_;
        for (uint64_t k = 0; remaining > 0; ++k) {
            ReadFailure f = ReadCompressionUnit(k, unit.data());
            if (!f) return f;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(unit.size(), remaining));
            if (!sink(unit.data(), n)) return stopped();
            remaining -= n;
        }
        return {};
    }
    case DataLayout::Contiguous: {
        uint8_t* buffer = pieceBuffer();
        if (!buffer) return Fail(ReadStatus::UnitUnreadable, extents_[0].unit, extents_[0].unit);
        const DataExtent& e = extents_[0];
        for (uint64_t i = 0; i < e.count;) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(unitsPerPiece(), e.count - i));
            ReadFailure f = ReadPiece(e, i, n, buffer);
            if (!f) {
                // The units before the one that failed still reach the consumer, as they did
                // when each unit was read alone.
                const size_t good = static_cast<size_t>(f.unit - (e.unit + i)) * unitSize_;
                if (good && !sink(buffer, good)) return stopped();
                return f;
            }
            i += n;
            // The last unit is cut to the size.
            uint64_t bytes = uint64_t{n} * unitSize_;
            const uint64_t rest = dataSize_ % unitSize_;
            if (i == e.count && rest) bytes -= unitSize_ - rest;
            if (!sink(buffer, static_cast<size_t>(bytes))) return stopped();
        }
        return {};
    }
    case DataLayout::RunList: {
        uint8_t* buffer = pieceBuffer();
        if (!buffer) return Fail(ReadStatus::UnitUnreadable);
        const size_t pieceBytes = size_t{unitsPerPiece()} * unitSize_;
        bool zeroed = false;
        // A cluster's bytes end where the stream ends, counted from the cluster's own place in
        // the stream (its VCN): a run that is left out (sparse, too long) does not move the end
        // of the stream into the slack of a later cluster.
        const uint64_t clusters = dataSize_ / unitSize_ + (dataSize_ % unitSize_ ? 1 : 0);
        for (const DataExtent& e : extents_) {
            const bool zeros = e.sparse && policy_.zeroFillSparse;
            if (!zeros && !WillRead(e)) continue;
            if (zeros && !zeroed) std::memset(buffer, 0, pieceBytes);
            zeroed = zeros;
            // Each piece stops at the run's end: nothing past the run is asked for.
            const uint64_t count = e.vcn >= clusters ? 0 : std::min(e.count, clusters - e.vcn);
            for (uint64_t j = 0; j < count;) {
                const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(unitsPerPiece(), count - j));
                const uint64_t offset = (e.vcn + j) * unitSize_;
                if (!zeros) {
                    ReadFailure f = ReadPiece(e, j, n, buffer);
                    if (!f) {
                        const uint64_t good = (f.unit - (e.unit + j)) * uint64_t{unitSize_};
                        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(good, dataSize_ - offset));
                        if (bytes && !sink(buffer, bytes)) return stopped();
                        return f;
                    }
                }
                const size_t bytes = static_cast<size_t>(std::min<uint64_t>(uint64_t{n} * unitSize_, dataSize_ - offset));
                if (!sink(buffer, bytes)) return stopped();
                j += n;
            }
        }
        return {};
    }
    }
    return Fail(ReadStatus::NoData);
}

ReadFailure RecordDataReader::ReadWholeData(std::vector<uint8_t>& out) {
    out.clear();
    const uint64_t limit = record_.size;
    ReadFailure f = ReadAll([&](const uint8_t* data, size_t length) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(length, limit - out.size()));
        out.insert(out.end(), data, data + n);
        return out.size() < limit;
    });
    if (f.status == ReadStatus::Stopped) return {};
    return f;
}

}  // namespace recovery
