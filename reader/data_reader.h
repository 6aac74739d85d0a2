// RecordDataReader: the one way to the bytes of a file that a scan found. Every consumer (the
// undelete, the content search, the cluster viewer, the picture preview, the NTFS rating) reads
// through it; what differs between them is one ReaderPolicy value, never a copy of the walk.
//
// How a consumer uses it:
//
//     RecordDataReader reader(record, kSearchPolicy);   // or kUndeletePolicy, kViewerPolicy, ...
//     ReadFailure f = reader.Open();                     // finds the layout; reads no data yet
//     if (!f) { /* f.status says why (MftUnreadable, NoData, ...); show your own message */ }
//
//   then either take the bytes as a stream, in file order (search, preview, tests):
//
//     f = reader.ReadAll([&](const uint8_t* data, size_t length) { ...; return true; });
//
//   or drive the walk yourself (undelete: cluster selections, progress, cancel; viewer):
//
//     switch (reader.layout()) {
//     case DataLayout::Contiguous:                        // one extent of unitCount() units
//     case DataLayout::RunList:                           // the extents of the run list
//         for (const DataExtent& e : reader.extents())
//             if (reader.WillRead(e))
//                 for (uint64_t j = 0; j < e.count; ++j) reader.ReadUnit(e.unit + j, buffer);
//         break;
//     case DataLayout::Resident:   reader.residentValue(); break;
//     case DataLayout::Compressed: for k < compressionUnitCount(): ReadCompressionUnit(k, buf);
//     case DataLayout::HostFile:   reader.hostPath() (an ordinary file; ReadHostBlock reads it);
//     }
//
//   Recycle Bin items stored inside an image read as Resident, RunList or Compressed: their MFT
//   record's data, or their FAT allocation chain as a run list of clusters (RecycledDataOf).
//
// Buffers: ReadUnit takes unitSize() bytes, ReadCompressionUnit compressionUnitBytes(). The
// reader never writes to the scanned drive: units are read through the disk library with the
// record's own device handle, host files (Recycle Bin) through the platform's ordinary files.
// Nothing throws; every on-disk value is bounds-checked before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "disk/ntfs.h"
#include "platform/platform.h"
#include "reader/unit_layout.h"
#include "scan/record.h"

namespace recovery {

// Limits that the consumers share.
constexpr uint64_t kMaxPhysicalUnits = 100000;          // sectors the viewer lists of a physical record
constexpr uint32_t kMaxDataExtensionRecords = 50;       // extension MFT records read per file
constexpr uint64_t kLongRunClusters = 1000000;          // runs the search and the viewer leave out
constexpr uint64_t kMaxPreviewSize = 10000000;          // bytes the preview holds at most
constexpr uint32_t kMinRecordBuffer = 4096;             // one MFT record, whatever its size
constexpr size_t kReadPieceBytes = size_t{1} << 20;     // the reader's requests at most (at least one unit)

// Where a record's bytes lie.
enum class DataLayout : uint8_t {
    None,         // not opened, or opening failed
    Contiguous,   // units firstUnit ... firstUnit + n − 1 (FAT and exFAT files, carved files, physical sectors)
                  // (a record with runs, found in pieces, reads as RunList)
    Resident,     // the value of a resident $DATA attribute inside the MFT record
    RunList,      // the clusters of a non-resident $DATA attribute, run by run
    Compressed,   // compression units of a compressed $DATA attribute, LZNT1
    HostFile,     // an ordinary file (Recycle Bin entries: recyclePath)
};

// What a consumer accepts and how it treats sparse and long runs. One value per consumer.
struct ReaderPolicy {
    // PhysicalDrive records of more than kMaxPhysicalUnits sectors are refused (FAT records are
    // refused for every policy when they need more clusters than their volume holds).
    bool unitLimitForPhysical = false;
    // Sparse runs produce zeros in ReadAll (otherwise they produce nothing).
    bool zeroFillSparse = false;
    // Runs longer than kLongRunClusters (or whose length needs more than 32 bits) are left out.
    bool skipLongRuns = false;
    // A compressed $DATA is refused (ReadStatus::Compressed) instead of decompressed.
    bool refuseCompressed = false;
    // A record of size 0 is refused (ReadStatus::Empty) before anything is read.
    bool refuseEmpty = true;
    // Records larger than this many bytes are refused (0: no limit).
    uint64_t maxSize = 0;
    // Block size for reading a host file in ReadAll.
    uint32_t hostBlock = 4096;
};

// The consumers' policies.
extern const ReaderPolicy kUndeletePolicy;   // all runs read, holes as zeros, compressed decompressed
extern const ReaderPolicy kSearchPolicy;     // long runs out, compressed refused
extern const ReaderPolicy kViewerPolicy;     // long runs out, limit on physical too
extern const ReaderPolicy kPreviewPolicy;    // sparse as zeros, compressed refused, 10,000,000 bytes
extern const ReaderPolicy kRatingPolicy;     // size 0 accepted: the runs are what counts

enum class ReadStatus : uint8_t {
    Ok = 0,
    MftUnreadable,   // the MFT record `id` cannot be read
    NoData,          // no $DATA attribute, or its run list cannot be decoded
    TooManyUnits,    // a Fat record of more clusters than its volume, (policy) a PhysicalDrive
                     // record of more than kMaxPhysicalUnits sectors
    Empty,           // size 0
    TooLarge,        // larger than the policy's maxSize
    Compressed,      // a compressed $DATA that the policy refuses
    UnitUnreadable,  // a unit (or compression unit) could not be read
    BadCompression,  // a compression unit could not be decompressed
    HostUnreadable,  // the host file cannot be opened or read
    NoDevice,        // the unit size cannot be had from the record's device
    Stopped,         // the caller's sink asked to stop
};

struct ReadFailure {
    ReadStatus status = ReadStatus::Ok;
    // UnitUnreadable and BadCompression: the unit that failed, and the first unit of the extent
    // (run) it belongs to, the number the undelete's "cluster %d" message names.
    uint64_t unit = 0;
    uint64_t extentStart = 0;
    explicit operator bool() const { return status == ReadStatus::Ok; }
};

// A stretch of the data: `count` units from unit `unit` (a cluster number, or the record's
// firstUnit for contiguous data) holding the stream's units from `vcn` on.
struct DataExtent {
    uint64_t vcn = 0;
    uint64_t unit = 0;
    uint64_t count = 0;
    bool sparse = false;   // maps no clusters: `unit` is meaningless
};

// Reads MFT record `number` of the NTFS device into `buffer` (resized to the record size, at
// least kMinRecordBuffer). False when the volume's record size cannot be had or the read fails.
bool ReadMftRecord(DeviceHandle device, uint64_t number, std::vector<uint8_t>& buffer,
                   uint32_t& recordSize);

// The attributes of an NTFS file: those of its base record and, through the base record's
// $ATTRIBUTE_LIST (resident or not), those its extension records hold. An extension record is
// read at most once, only while it names the base record as its own (a record taken by another
// file since is passed over), and at most kMaxDataExtensionRecords of them per file.
class FileAttributes {
public:
    // Reads base record `number`. False when it cannot be read.
    bool Load(DeviceHandle device, uint64_t number);
    // Load, with base record `number` taken from `record` (`recordSize` bytes, as GetMFTRecord
    // gave them) instead of read again.
    void Adopt(DeviceHandle device, uint64_t number, const uint8_t* record, uint32_t recordSize);
    uint64_t number() const { return number_; }
    const uint8_t* base() const { return records_.empty() ? nullptr : records_[0].bytes.data(); }
    uint32_t recordSize() const { return recordSize_; }
    bool hasList() const { return hasList_; }

    // The extents of the attribute of `type` named `name` (empty: unnamed), in VCN order: one for
    // a resident attribute, one per record its run list is spread over for a non-resident one.
    // Empty when there is none.
    std::vector<const uint8_t*> Extents(uint32_t type, const std::u16string& name);
    // The file name the scan shows: the first that is not a DOS name, else a DOS name (as
    // GetFileName chooses within one record), in the base record or an extension. Null if none.
    const uint8_t* FileName();
    // The names of the named $DATA streams, in list (or record) order, each once.
    std::vector<std::u16string> StreamNames();

private:
    struct Record {
        uint64_t number = 0;
        std::vector<uint8_t> bytes;
    };
    const uint8_t* RecordOf(uint64_t number);   // null when unreadable or not this file's
    DeviceHandle device_ = kInvalidDeviceHandle;
    uint64_t number_ = 0;
    uint32_t recordSize_ = 0;
    uint32_t recordSizeAdopted_ = 0;   // bytes at the start of records_[0] that may not be zero
    bool hasList_ = false;
    std::vector<AttributeListEntry> list_;
    std::vector<Record> records_;            // [0] the base record
    std::vector<uint64_t> refused_;          // extension records that could not be used
};

// The name of an attribute (UTF-16 as stored); empty when unnamed or when it does not fit.
std::u16string AttributeName(const uint8_t* attribute);

// The data size of an attribute: its value length when resident, its data size otherwise.
// False when the attribute is too short for the field.
bool AttributeDataSize(const uint8_t* attribute, uint64_t& size);

// Where the stored item of a Recycle Bin entry lies. An entry listed through the system has
// firstUnit 0: its data is the ordinary file at recyclePath. An entry the engine listed inside an
// image (or an unmounted volume) carries the volume's handle as `device` and the stored item's
// MFT record number (NTFS) or first cluster (FAT) as firstUnit; its data is read from the volume
// like that of a file in use (MFT record, or allocation chain), the volume's file system telling
// which. Unknown for other records, and when the volume no longer answers.
enum class RecycledData : uint8_t { HostFile, MftRecord, FatChain, Unknown };
RecycledData RecycledDataOf(const FileRecord& record);

// An ordinary file read in whole through the platform: at most `maxBytes` of it. False when
// it cannot be opened or read.
bool ReadHostFile(const std::u16string& path, uint64_t maxBytes, std::vector<uint8_t>& out);

class RecordDataReader {
public:
    RecordDataReader(const FileRecord& record, const ReaderPolicy& policy);
    RecordDataReader(const RecordDataReader&) = delete;
    RecordDataReader& operator=(const RecordDataReader&) = delete;

    // Finds where the data lies (reads the MFT record of an NTFS file found through the MFT,
    // decodes its run list); no unit is read. Can be called once.
    ReadFailure Open();
    // Open() of a file found through the MFT whose base record the caller holds already, loaded
    // in `held` (FileAttributes::Load or Adopt of the record Open would read, and nothing
    // asked of it since): the same result without reading that record again. `held` must
    // outlive the reader.
    ReadFailure OpenHeld(FileAttributes& held);

    // After Open: whether ReadAll may run on another thread than Open, beside other readers of
    // the same device doing the same (it then reads only through the reader's own buffers, its
    // host file, and a device that takes concurrent reads). Compressed data and devices that
    // hold state for their reads answer false; so does a reader not opened.
    bool ReadsConcurrently() const;

    const FileRecord& record() const { return record_; }
    const ReaderPolicy& policy() const { return policy_; }
    DataLayout layout() const { return layout_; }
    // Bytes of one unit (cluster or sector); 0 for resident and host-file data.
    uint32_t unitSize() const { return unitSize_; }
    // D: the bytes the stream holds (the record's size, or the $DATA attribute's data size).
    uint64_t dataSize() const { return dataSize_; }
    // Compressed data whose recorded size passes the end of its runs: dataSize() is cut to the
    // runs, and the stream is not what the record claims.
    bool dataSizeCut() const { return sizeCut_; }

    // Contiguous and run-list data (also compressed: the raw runs).
    const std::vector<DataExtent>& extents() const { return extents_; }
    // Contiguous data: the number of units, n = size ÷ unit size rounded up.
    uint64_t unitCount() const { return layout_ == DataLayout::Contiguous && !extents_.empty() ? extents_[0].count : 0; }
    // Whether this policy reads the extent at all (sparse runs and, for some, long runs are left
    // out). ReadAll zero-fills a sparse extent instead when the policy says so.
    bool WillRead(const DataExtent& e) const;
    // Reads unit `unit` (a cluster of the volume, a sector of the drive) into `buffer`
    // (unitSize() bytes). DS_OK or the disk library's status.
    DiskStatus ReadUnit(uint64_t unit, uint8_t* buffer) const;
    // Reads `count` consecutive units from `unit` into `buffer` (count × unitSize() bytes) in
    // one request: a page-aligned buffer of kReadPieceBytes or more gets its bytes straight
    // from the system, copied once.
    DiskStatus ReadUnits(uint64_t unit, uint32_t count, uint8_t* buffer) const;
    // Units in one piece of ReadAll: kReadPieceBytes' worth, at least one.
    uint32_t unitsPerPiece() const;
    // Reads units first ... first + count − 1 of extent `e` into `buffer` in one request; when
    // that fails, one unit at a time up to the one that fails (UnitUnreadable: that unit, and
    // the extent's first unit), the bytes before it in `buffer`.
    ReadFailure ReadPiece(const DataExtent& e, uint64_t first, uint32_t count, uint8_t* buffer);

    // Resident data: the value inside the reader's copy of the MFT record.
    const uint8_t* residentValue() const { return resident_; }

    // Compressed data: units of 2^cu clusters, laid out by VCN. Unit k is written whole into
    // `out` (compressionUnitBytes() bytes): copied when all its clusters are mapped, expanded
    // with LZNT1 when some are, zeros when none are.
    uint32_t compressionUnitClusters() const { return cuClusters_; }
    uint32_t compressionUnitBytes() const { return cuClusters_ * unitSize_; }
    uint64_t compressionUnitCount() const;
    ReadFailure ReadCompressionUnit(uint64_t k, uint8_t* out);

    // Host-file data: the file, and a block of it at `offset` (`got` bytes; 0 at the end).
    const std::u16string& hostPath() const { return record_.recyclePath.str(); }
    bool ReadHostBlock(uint64_t offset, uint8_t* buffer, size_t length, size_t& got);

    // The whole stream in file order, in pieces: of up to unitsPerPiece() units for contiguous
    // data and each run (a piece never runs past its run, so nothing beyond the run is read),
    // one compression unit, one host block. Contiguous units with the last one cut to the size;
    // the resident value; the runs in order (sparse runs as the policy says), ending at
    // dataSize() bytes; every compression unit, ending at dataSize(); the host file (at most
    // maxSize bytes when the policy has a limit). `sink` returns false to stop
    // (ReadStatus::Stopped).
    using Sink = std::function<bool(const uint8_t* data, size_t length)>;
    ReadFailure ReadAll(const Sink& sink);

    // The whole stream into `out` (the preview's ReadWholeData): at most the record's size.
    ReadFailure ReadWholeData(std::vector<uint8_t>& out);

private:
    ReadFailure OpenMftData(uint64_t number, const std::u16string& stream);
    ReadFailure OpenFatChain();
    ReadFailure Fail(ReadStatus s, uint64_t unit = 0, uint64_t start = 0);

    const FileRecord& record_;
    ReaderPolicy policy_;
    bool opened_ = false;
    DataLayout layout_ = DataLayout::None;
    uint32_t unitSize_ = 0;
    const UnitLayout* units_ = nullptr;   // contiguous data: the family's units
    uint32_t sectorsPerUnit_ = 0;   // units read as sectors (FAT)
    bool fatUnits_ = false;         // units are FAT clusters (a Recycle Bin item's chain)
    uint64_t dataSize_ = 0;
    bool sizeCut_ = false;
    std::vector<DataExtent> extents_;
    FileAttributes mft_;
    FileAttributes* held_ = nullptr;   // OpenHeld's
    const uint8_t* resident_ = nullptr;
    uint32_t cuClusters_ = 0;
    std::vector<uint8_t> gather_;   // compressed: one compression unit of raw clusters
    plat::AlignedBuffer piece_;     // ReadAll's pieces
    uint8_t* pieceBuffer();         // piece_, of unitsPerPiece() units; null when out of memory
    std::unique_ptr<plat::File> host_;
    uint64_t hostPosition_ = 0;
};

}  // namespace recovery
