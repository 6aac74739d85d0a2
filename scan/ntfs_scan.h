// The basic scan of an NTFS volume: every record of the MFT is read once; every folder (existing
// or deleted) and every deleted file becomes a FileRecord keyed by its MFT record number, and
// the records are then linked into a tree by the parent reference of their $FILE_NAME.
// Records whose parent cannot be found go under the "ORPHAN" folder below the root.
//
// The walk stores each record's times (FileRecord::modifiedTime, and those of the record's
// $STANDARD_INFORMATION), and what the rating of a deleted file needs of its data
// (FileRecord::walkData, runs); ratings are not stored by the scan: a file is rated when a view
// or the CLI shows it (RateNtfsRecord, through RateRecord), from the volume bitmap.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "scan/drive_scan.h"
#include "scan/progress.h"

// The sequence numbers the linking pass checks parent references with: per record, its own and
// that of its $FILE_NAME parent reference. Filled by the walk.
class NtfsSequences {
public:
    // Records numbered `records` and above are not kept (a base reference read from a damaged
    // record can name any number; it must not size the table). The walk sets its record count.
    void SetLimit(uint64_t records) { limit_ = records; }
    void Store(RecordId id, uint16_t own, uint16_t parentReference);
    bool Find(RecordId id, uint16_t& own, uint16_t& parentReference) const;

private:
    uint64_t limit_ = uint64_t{1} << 24;
    std::vector<uint32_t> numbers_;   // own << 16 | parent reference's; 0: not known
};

// Longest run the rating tests cluster by cluster.
constexpr int64_t kMaxRatedRunClusters = 1000000;

// The MFT walk over records 0 ... recordCount − 1 of the volume `device` into `scan`.
// Progress goes to `progress` (may be null) on 255 of every 256 records; a cancel ends the walk.
// Stops early at the end of the data that the MFT's run list describes.
// `sequences` (may be null) receives the sequence numbers of the records it files.
void NtfsMftWalk(ProgressSink* progress, DeviceHandle device, uint64_t recordCount,
                 const std::u16string& key, DriveScan& scan, NtfsSequences* sequences = nullptr);

// The linking pass: appends every record to its parent folder's children, gathering records
// whose parent is not in the scan under the ORPHAN folder. Supplies the root (record 5, ".")
// when the walk could not read it, and breaks every loop of parent references at one of its
// records, which then goes under ORPHAN too, so that the tree is a tree. With `sequences`, a
// parent reference whose sequence number does not fit the parent record (a record reused by
// another folder) sends the record to ORPHAN too; so does a parent that is a file.
void NtfsLinkRecords(DeviceHandle device, const std::u16string& key, DriveScan& scan,
                     const NtfsSequences* sequences = nullptr);

// Rates a deleted NTFS file found through the MFT by how many of its clusters are still free.
// A file of the walk is rated from what the walk learned of its data (FileRecord::walkData);
// others read their MFT record.
RecoveryChance RateNtfsRecord(FileRecord& record);

// The times of an MFT record: the four of its $STANDARD_INFORMATION (FILETIMEs, UTC; 0 where
// the record has none), and the first cluster of its first $DATA when that is not resident.
struct NtfsTimes {
    uint64_t created = 0, modified = 0, changed = 0, accessed = 0;
    bool standard = false;        // $STANDARD_INFORMATION holds the four
    uint64_t firstCluster = 0;    // 0: resident, sparse or no $DATA
};
// Those of the MFT record `rec` of `recordSize` bytes. Reads nothing.
NtfsTimes DecodeNtfsTimes(const uint8_t* rec, uint32_t recordSize);
// Those of the record's own MFT record (number `record.id`): what the walk stored, else read
// from the volume. False when the record cannot be read.
bool NtfsTimesOf(const FileRecord& record, NtfsTimes& out);

// The modification time (FILETIME, UTC) the walk stored for the record: its base MFT record's
// $STANDARD_INFORMATION's, or, when that has none, its first $FILE_NAME's. False when the walk
// found neither (or did not make the record). Reads nothing.
bool NtfsRecordTime(const FileRecord& record, uint64_t& fileTime);
