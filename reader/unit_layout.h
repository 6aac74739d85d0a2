// How the reader lays out and reads the units of a volume family's records: the "reader's layout"
// column of the table of volume families (scan/volume_family.h). The table sits above the
// reader, so the reader keeps the layouts in an index by record kind, which the table fills with
// its rows' (RegisterUnitLayout). The four built-in families' are there from the start, so that
// records read before any scan asked the table (tests, tools) read the same way.
#pragma once
#include <cstdint>

#include "disk/disk.h"
#include "scan/record.h"

namespace recovery {

// When a record's units are bounded.
enum class UnitLimit : uint8_t {
    Never,
    Always,      // by the FAT volume's cluster count
    OnRequest,   // by kMaxPhysicalUnits, when the policy's unitLimitForPhysical says so
};

struct UnitLayout {
    // Bytes of one unit of `device` (and, for units read as sectors, the sectors of one unit);
    // false when the device does not answer or the sizes do not fit together.
    bool (*unitSize)(DeviceHandle device, uint32_t& unitBytes, uint32_t& sectorsPerUnit);
    // Reads `count` units of `device` from `unit` into `buffer` (`sectorsPerUnit` as unitSize
    // gave it).
    DiskStatus (*readUnits)(DeviceHandle device, uint64_t unit, uint32_t count, uint32_t sectorsPerUnit,
                            uint8_t* buffer);
    // A record whose firstUnit is 0 is found through the MFT record of its RecordId.
    bool throughMft = false;
    UnitLimit limit = UnitLimit::Never;
    // What lies past the record's validSize reads as zeros.
    bool validSizeZeros = false;
    // The first unit that holds data: a record with a size whose first unit lies below it
    // points at no data at all (FAT and exFAT entries with first cluster 0 or 1).
    uint64_t firstDataUnit = 0;
    // Whether readUnits of `device` may run on several threads at once: the volume's device
    // takes concurrent reads, the read keeps no state in the volume's slot, and nothing is
    // being logged (the log's lines stay in order). Null: never.
    bool (*concurrentReads)(DeviceHandle device) = nullptr;
};

// concurrentReads of FAT clusters and of NTFS clusters read by ReadClusters, for the reader's
// own paths that read them without a family's layout.
bool FatReadsConcurrently(DeviceHandle device);
bool NtfsReadsConcurrently(DeviceHandle device);

// The built-in families' layouts: FAT clusters (read as sectors), NTFS clusters, exFAT clusters
// and the sectors of a physical drive.
extern const UnitLayout kFatClusters;
extern const UnitLayout kNtfsClusters;
extern const UnitLayout kExfatClusters;
extern const UnitLayout kDriveSectors;

// The layout of records of `kind`; null when no family produces them.
const UnitLayout* UnitLayoutOf(RecordKind kind);
// Records of `kind` are laid out as `layout` (which must outlive every reader).
void RegisterUnitLayout(RecordKind kind, const UnitLayout* layout);

}  // namespace recovery
