// The table of volume families: one row per file system the program reads (FAT, NTFS, exFAT)
// and one for whole drives read sector by sector (raw). Whatever depends on which file system a
// volume holds asks this table: the scan dispatch (which family a drive is, how it opens, how its
// basic scan runs, which units a physical scan covers), the wizard's device test, the CLI's
// volume check, the cluster viewer (which units another file uses), the record views (which time
// a record shows), the scan's handles (how they close) and, through its layout column, the data
// reader (reader/unit_layout.h).
//
// A new file system is its own files (layout/, disk/, scan/<name>_family.cpp with its row) and
// one line in the list of rows in scan/volume_family.cpp; RegisterVolumeFamily adds one at run
// time (tests). See the README's "Adding a file system".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/disk.h"
#include "platform/platform.h"
#include "reader/unit_layout.h"
#include "scan/record.h"

class DriveScan;
struct OwnedUnits;
struct ScanContext;

// Family ids, as IsScanPossible and GetDrivePartitionType report them.
constexpr int kFamilyUnknown = 0;
constexpr int kFamilyNtfs = 1;
constexpr int kFamilyFat = 2;
constexpr int kFamilyExfat = 3;
constexpr int kFamilyRaw = 4;   // a whole drive; never a volume's family

// The size of a volume as the system reports it (0 when it does not).
struct VolumeSpace {
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
};

// The times a record's format stores, in UTC at the precision it stores them (machine-readable
// output: JSON, the body file, a listing in UTC). Also an NTFS file's first cluster, which its
// MFT record, not the scan, knows.
struct StoredTimes {
    // FILETIMEs (100-ns units since 1601, UTC); 0 when the format does not store the time.
    uint64_t created = 0, modified = 0, accessed = 0, changed = 0;
    int digits = 0;              // the stored precision: digits after the second
    int createdDigits = 0;       // the same for the creation time
    uint64_t firstCluster = 0;   // NTFS: the first cluster of a non-resident $DATA; else 0
    bool mftRecord = false;      // an NTFS file known by its MFT record (the record's id)
};

struct VolumeFamily {
    int id = kFamilyUnknown;
    RecordKind kind = RecordKind::Fat;   // the records its scans make
    const char16_t* name = u"";          // in the scan's log lines: "驱动器是 FAT"
    const char* key = "";                // its records' kind in machine-readable output: "fat"

    // Probe: whether `head` (the volume's first bytes, up to layout::kExfatHeadBytes) is a boot
    // region of this family. Null: none (a whole drive).
    bool (*probe)(const uint8_t* head, size_t length) = nullptr;
    // The partition type byte and the name the system gives cannot tell this family from
    // another (exFAT shares type 0x07 with NTFS, and removable media are taken as FAT): its
    // boot region is probed instead.
    bool probedByBootSector = false;
    // The names the system reports for it (GetFileSystemName; any case), ending in null.
    const char16_t* const* fileSystemNames = nullptr;

    // Open and close by drive key ("D:"; a physical drive's key for raw). `open` returns
    // kInvalidDeviceHandle on failure, the system's reason (if any) in plat::LastError().
    DeviceHandle (*open)(const std::u16string& key) = nullptr;
    void (*close)(DeviceHandle device) = nullptr;
    const char16_t* openName = u"";   // the open function, as its failure's log line names it
    // The text shown when the open fails ("%s": the key); 0: the system's reason, or the
    // unknown-partition text when there is none.
    uint32_t openFailedText = 0;
    // Whether an open volume can be scanned at all; false ends the scan without a message.
    // Null: always.
    bool (*usable)(DeviceHandle device) = nullptr;

    // Bytes of one unit (cluster; sector for raw), and the number of the first data unit, so
    // that the units of a volume of N bytes are firstDataUnit ... N ÷ unit + firstDataUnit − 1.
    DiskStatus (*clusterSize)(DeviceHandle device, uint32_t* bytes) = nullptr;
    uint64_t firstDataUnit = 0;

    // The basic scan of the open volume `device` of drive `key` into the empty `scan`: the
    // root (NewScanRoot, or the volume's own) and the tree below it. The Recycle Bin, storing
    // and the empty-folder marks are the caller's. Null: the family has none (a whole drive
    // gets the physical scan).
    void (*basicScan)(const ScanContext& ctx, const std::u16string& key, DeviceHandle device,
                      DriveScan& scan, const VolumeSpace& space) = nullptr;
    // Whether unit `unit` is used by a file now (or its state cannot be had). `owned` is what the
    // scan that listed the unit kept (DriveScan::owned; empty when there is none). Null: never.
    bool (*unitInUse)(DeviceHandle device, uint64_t unit, const OwnedUnits& owned) = nullptr;
    // The modification time a record of this family shows, as a local FILETIME (the views and
    // the search's date test alike); false when it has none.
    bool (*recordTime)(const FileRecord& record, uint64_t& local) = nullptr;
    // Every time a record of this family stores, in UTC (RecordStoredTimes); false when it
    // stores none. Null: none.
    bool (*storedTimes)(const FileRecord& record, StoredTimes& out) = nullptr;
    // Rates a deleted file that its scan left unrated (RateRecord, when it is shown). Null: the
    // scan rates its records itself.
    RecoveryChance (*rate)(FileRecord& record) = nullptr;
    // How the data reader finds and reads the units of its records (the physical scan reads
    // its units the same way).
    const recovery::UnitLayout* layout = nullptr;

    // The physical scan: units per chunk of its reads; the end of the units the device or image
    // really holds (its first unit past the end; what a boot sector claims may be far more), ~0
    // when it cannot tell, null: never known; whether a unit is to be read (free), null: every
    // unit; the log line of a chunk whose read failed, null: "读取簇 %I64d 失败" with its first unit.
    uint32_t scanChunkUnits = 1;
    uint64_t (*heldEnd)(DeviceHandle device, char16_t driveLetter, uint32_t unitBytes) = nullptr;
    bool (*scanWanted)(DeviceHandle device, uint64_t unit) = nullptr;
    void (*logUnreadable)(DeviceHandle device, uint64_t unit) = nullptr;
};

// The built-in rows (scan/<family>_family.cpp).
extern const VolumeFamily kFatFamily;
extern const VolumeFamily kNtfsFamily;
extern const VolumeFamily kExfatFamily;
extern const VolumeFamily kRawFamily;

// Every family, in the order probes are tried.
const std::vector<const VolumeFamily*>& VolumeFamilies();
// The family of an id, of a record kind, or the first whose probe accepts `head`; null when
// there is none.
const VolumeFamily* FamilyById(int id);
const VolumeFamily* FamilyOfKind(RecordKind kind);
const VolumeFamily* FamilyOfHead(const uint8_t* head, size_t length);
// Adds `family` (which must outlive the program's scans) to the table, and its layout to the
// reader's; a family of the same id or kind is replaced.
void RegisterVolumeFamily(const VolumeFamily& family);

// Helpers the rows share: the root record of a scan that builds its tree from nothing (FAT and
// exFAT walks, physical scans), a folder of no name on `device` of drive `key`;
FileRecord& NewScanRoot(DriveScan& scan, DeviceHandle device, const std::u16string& key, RecordKind kind);
// a DOS date and time as stored (local) or as UTC, as a local FILETIME.
bool LocalDosTime(const FileRecord& record, uint64_t& local);
bool UtcDosTime(const FileRecord& record, uint64_t& local);
// A FILETIME (UTC) in local time.
bool UtcFileTime(uint64_t fileTime, uint64_t& local);
// The size in bytes of the volume of drive `letter` as its device reports it (0: unknown).
uint64_t VolumeDeviceBytes(char16_t letter);
