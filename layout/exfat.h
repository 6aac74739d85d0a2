// exFAT volumes without I/O: the boot region (main and backup, with its checksum sector), the
// allocation table values, the directory entries and the entry sets of files and folders, and
// the up-case table.
//
// Boot region: 12 sectors, the main one at sector 0 and the backup at sector 12. Sector 0 is the
// boot sector, sectors 1 to 8 the extended boot sectors, 9 the OEM parameters, 10 reserved, 11
// the checksum sector: the region checksum of sectors 0 to 10 repeated as 32-bit values.
//
// Acceptance rules of a boot sector: "EXFAT   " at 3, bytes 11 to 63 zero, the 0x55 0xAA
// signature at 510, bytes per sector 2^9 to 2^12, a cluster of at most 32 MiB, one or two FATs,
// the FAT after the boot regions and inside the volume, the cluster heap after the FAT(s) and
// with room for its clusters inside the volume, at least one cluster, and a root directory
// cluster inside the heap. A boot region is accepted when its boot sector is and its checksum
// sector repeats the checksum of sectors 0 to 10.
//
// Return conventions: parsers return false (or an empty result) for anything outside these
// rules; every length and offset read from the bytes is checked against the buffer first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace layout::exfat {

// ---------------------------------------------------------------------------------------------
// Boot sector fields, offset and size in bytes.
constexpr size_t kBootOemName = 3;              // 8  "EXFAT   "
constexpr size_t kBootMustBeZero = 11;          // 53 zero (the FAT BPB area)
constexpr size_t kBootMustBeZeroSize = 53;
constexpr size_t kBootPartitionOffset = 64;     // 8  sectors (informational)
constexpr size_t kBootVolumeLength = 72;        // 8  sectors
constexpr size_t kBootFatOffset = 80;           // 4  sectors
constexpr size_t kBootFatLength = 84;           // 4  sectors per FAT
constexpr size_t kBootClusterHeapOffset = 88;   // 4  sectors
constexpr size_t kBootClusterCount = 92;        // 4
constexpr size_t kBootRootCluster = 96;         // 4  first cluster of the root directory
constexpr size_t kBootSerialNumber = 100;       // 4
constexpr size_t kBootRevision = 104;           // 2  1.00 as 0x0100
constexpr size_t kBootVolumeFlags = 106;        // 2  bit 0 active FAT, 1 volume dirty, 2 media failure
constexpr size_t kBootBytesPerSectorShift = 108;      // 1  9 to 12
constexpr size_t kBootSectorsPerClusterShift = 109;   // 1  bytes per cluster at most 2^25
constexpr size_t kBootNumberOfFats = 110;       // 1  1 or 2 (TexFAT)
constexpr size_t kBootPercentInUse = 112;       // 1
constexpr uint16_t kVolumeFlagActiveFat = 0x0001;

constexpr uint32_t kBootRegionSectors = 12;     // main region 0-11, backup 12-23
constexpr uint32_t kChecksumSector = 11;
constexpr uint32_t kMinSectorShift = 9, kMaxSectorShift = 12;
constexpr uint32_t kMaxClusterShift = 25;       // 32 MiB
constexpr uint32_t kMaxBootRegionBytes = kBootRegionSectors * (1u << kMaxSectorShift);

// ---------------------------------------------------------------------------------------------
// The allocation table: 32-bit entries, clusters numbered from 2 as in FAT32.
constexpr uint32_t kFirstDataCluster = 2;
constexpr uint32_t kFatBad = 0xFFFFFFF7;
constexpr uint32_t kFatEnd = 0xFFFFFFFF;
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;   // clusters 2 ... 0xFFFFFFF6

struct Geometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerCluster = 0;
    uint64_t volumeLength = 0;      // sectors
    uint32_t fatOffset = 0;         // sectors
    uint32_t fatLength = 0;         // sectors
    uint32_t numberOfFats = 0;
    uint32_t activeFat = 0;         // 0 or 1 (volume flags bit 0 with two FATs)
    uint32_t clusterHeapOffset = 0; // sectors: first sector of cluster 2
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint32_t serialNumber = 0;
    uint16_t volumeFlags = 0;

    uint64_t volumeBytes() const { return volumeLength * bytesPerSector; }
    // First sector of the FAT the volume uses.
    uint64_t activeFatSector() const { return uint64_t(fatOffset) + uint64_t(activeFat) * fatLength; }
    // True when `cluster` names a cluster of the heap (2 ... clusterCount + 1).
    bool IsHeapCluster(uint64_t cluster) const {
        return cluster >= kFirstDataCluster && cluster - kFirstDataCluster < clusterCount;
    }
    // First sector of a heap cluster (no check: callers test IsHeapCluster first).
    uint64_t ClusterSector(uint64_t cluster) const {
        return uint64_t(clusterHeapOffset) + (cluster - kFirstDataCluster) * sectorsPerCluster;
    }
};

// True when the sector carries the exFAT OEM name.
bool HasExfatName(const uint8_t* sector, size_t size);
// Reads and checks a boot sector by the rules above. `deviceBytes` 0: the device size is unknown.
bool ParseBootSector(const uint8_t* sector, size_t size, uint64_t deviceBytes, Geometry& out);
// The boot checksum of sectors 0 ... 10 of a region of `bytesPerSector` sectors (`region` holds
// at least 11 sectors): volume flags and percent in use are left out.
uint32_t BootChecksum(const uint8_t* region, uint32_t bytesPerSector);
// A whole boot region (12 sectors at `region`): the boot sector passes and the checksum sector
// repeats the checksum.
bool CheckBootRegion(const uint8_t* region, size_t size, uint64_t deviceBytes, Geometry& out);

enum class BootRegion { None, Main, Backup };
// The boot region of a volume whose first bytes are `head` (`size` bytes, from byte 0): the main
// region, or when it fails the backup region at sector 12 (tried with every sector size when the
// main boot sector tells none). `head` must reach the region tried; regions that pass its end
// are not tried.
BootRegion FindBootRegion(const uint8_t* head, size_t size, uint64_t deviceBytes, Geometry& out);

// ---------------------------------------------------------------------------------------------
// Directory entries: 32 bytes; byte 0 is the entry type. Bit 7 is the in-use bit: a deleted
// entry keeps its type with bit 7 cleared. 0x00 ends the directory.
constexpr size_t kEntrySize = 32;
constexpr uint8_t kTypeEnd = 0x00;
constexpr uint8_t kTypeInUse = 0x80;
constexpr uint8_t kTypeBitmap = 0x81;           // allocation bitmap
constexpr uint8_t kTypeUpcase = 0x82;           // up-case table
constexpr uint8_t kTypeLabel = 0x83;            // volume label
constexpr uint8_t kTypeFile = 0x85;             // file or folder: the primary entry of a set
constexpr uint8_t kTypeGuid = 0xA0;             // volume GUID
constexpr uint8_t kTypeTexfatPadding = 0xA1;
constexpr uint8_t kTypeStream = 0xC0;           // stream extension
constexpr uint8_t kTypeName = 0xC1;             // file name
constexpr uint8_t kTypeVendorExtension = 0xE0;
constexpr uint8_t kTypeVendorAllocation = 0xE1;
// A deleted entry of type t: t & 0x7F.
constexpr uint8_t Deleted(uint8_t type) { return static_cast<uint8_t>(type & 0x7F); }

// Allocation bitmap and up-case table entries.
constexpr size_t kBitmapFlags = 1;              // 1  bit 0: second bitmap (TexFAT)
constexpr size_t kUpcaseChecksum = 4;           // 4
constexpr size_t kEntryFirstCluster = 20;       // 4  bitmap, up-case, stream
constexpr size_t kEntryDataLength = 24;         // 8  bitmap, up-case, stream
// Volume label entry.
constexpr size_t kLabelLength = 1;              // 1  characters, at most 11
constexpr size_t kLabelText = 2;                // 22 UTF-16LE

// File entry (0x85).
constexpr size_t kFileSecondaryCount = 1;       // 1  entries after this one in the set
constexpr size_t kFileSetChecksum = 2;          // 2  over the whole set, these two bytes left out
constexpr size_t kFileAttributes = 4;           // 2  FAT attributes: 0x10 folder
constexpr size_t kFileCreateTime = 8;           // 4  DOS time (low 16 bits) and date (high 16)
constexpr size_t kFileModifyTime = 12;          // 4
constexpr size_t kFileAccessTime = 16;          // 4
constexpr size_t kFileCreate10ms = 20;          // 1  0 ... 199: tens of milliseconds
constexpr size_t kFileModify10ms = 21;          // 1
constexpr size_t kFileCreateUtcOffset = 22;     // 1  bit 7 valid; bits 0-6 signed, 15-minute steps
constexpr size_t kFileModifyUtcOffset = 23;     // 1
constexpr size_t kFileAccessUtcOffset = 24;     // 1
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint8_t kUtcOffsetValid = 0x80;
constexpr uint32_t kMinFileSecondaries = 2;     // a stream extension and one name entry
constexpr uint32_t kMaxNameEntries = 17;        // 255 characters, 15 per entry
// Stream extension entry (0xC0).
constexpr size_t kStreamFlags = 1;              // 1  bit 0 allocation possible, bit 1 NoFatChain
constexpr size_t kStreamNameLength = 3;         // 1  characters, 1 ... 255
constexpr size_t kStreamNameHash = 4;           // 2
constexpr size_t kStreamValidDataLength = 8;    // 8  bytes written; the rest of the data reads as zeros
constexpr size_t kStreamFirstCluster = 20;      // 4
constexpr size_t kStreamDataLength = 24;        // 8
constexpr uint8_t kStreamAllocationPossible = 0x01;
constexpr uint8_t kStreamNoFatChain = 0x02;     // the data lies in consecutive clusters; the FAT is not used
// File name entry (0xC1).
constexpr size_t kNameText = 2;                 // 30 UTF-16LE: 15 characters
constexpr size_t kNameCharsPerEntry = 15;
constexpr size_t kMaxNameLength = 255;

// Largest directory exFAT allows (256 MiB), and the entries of a set at most (a file entry with
// its 255 secondaries).
constexpr uint64_t kMaxDirectoryBytes = uint64_t{256} << 20;
constexpr uint32_t kMaxSetEntries = 256;

// The 16-bit checksum of an entry set of `count` entries: every byte except bytes 2 and 3 of
// the first entry. `inUse` counts every type byte with bit 7 set, so that a deleted set is
// checked as it was written.
uint16_t SetChecksum(const uint8_t* set, size_t count, bool inUse);

// The name hash of the stream extension over the up-cased name (`upcase` maps a character to its
// upper case; empty: the identity, plus ASCII a-z).
uint16_t NameHash(const std::u16string& name, const std::vector<char16_t>& upcase);
// The up-case table as stored (compressed: 0xFFFF followed by a count of characters that map to
// themselves), expanded to at most 65536 characters; false when it is malformed.
bool ExpandUpcaseTable(const uint8_t* data, size_t size, std::vector<char16_t>& out);
// The checksum of the up-case table (32-bit, as the up-case entry holds it).
uint32_t UpcaseChecksum(const uint8_t* data, size_t size);

// One timestamp of a file entry.
struct Timestamp {
    uint32_t dos = 0;          // DOS time in the low 16 bits, DOS date in the high 16
    uint8_t tenMs = 0;         // 0 ... 199 (the create and modify times only)
    uint8_t utcOffset = 0;     // as stored
    bool hasOffset() const { return (utcOffset & kUtcOffsetValid) != 0; }
    // Minutes east of UTC (-960 ... 945, in 15-minute steps); 0 without a valid offset.
    int32_t offsetMinutes() const;
};

// A file or folder as its entry set tells it.
struct EntrySet {
    size_t offset = 0;          // byte offset of the file entry in the directory
    uint32_t entries = 0;       // entries of the set found in place (the file entry included)
    bool inUse = false;         // false: deleted (the file entry's in-use bit is clear)
    bool complete = false;      // every secondary entry the file entry counts is in place
    bool checksumOk = false;    // the set checksum matches (complete sets only)
    uint16_t attributes = 0;
    Timestamp created, modified, accessed;
    uint8_t streamFlags = 0;
    uint8_t nameLength = 0;     // characters, as the stream extension gives it
    uint16_t nameHash = 0;
    uint64_t validDataLength = 0;
    uint32_t firstCluster = 0;
    uint64_t dataLength = 0;
    std::u16string name;        // the characters found (fewer than nameLength when entries are missing)

    bool isDirectory() const { return (attributes & kAttrDirectory) != 0; }
    bool noFatChain() const { return (streamFlags & kStreamNoFatChain) != 0; }
    bool nameComplete() const { return name.size() == nameLength && nameLength != 0; }
};

// The entries of a directory outside the file sets, as far as a scan needs them.
struct DirectoryInfo {
    bool haveBitmap = false;
    uint32_t bitmapCluster = 0;
    uint64_t bitmapLength = 0;
    bool haveUpcase = false;
    uint32_t upcaseCluster = 0;
    uint64_t upcaseLength = 0;
    uint32_t upcaseChecksum = 0;
    std::u16string label;
    bool ended = false;           // an end entry (0x00) was met
    size_t bytesUsed = 0;         // up to the end entry, or the whole buffer
    uint32_t unknownEntries = 0;  // entries of no type a file system writes
};

// The file and folder sets of the directory bytes `data` (`size` bytes, whole entries), in order:
// the sets in use and, with `deleted`, the deleted ones. A deleted set is taken as far as its
// entries are still in place: its stream extension and the name entries that follow it in their
// deleted form; entries that a newer set took are not read as part of it. Nothing after the end
// entry is read, except with `pastEnd` (the clusters of a deleted folder, where the end entry may
// have been written over a shorter list).
std::vector<EntrySet> ParseDirectory(const uint8_t* data, size_t size, bool deleted, DirectoryInfo* info = nullptr,
                                     bool pastEnd = false);

// Whether `type` is an entry type a file system writes, in use or deleted (0, the end, is not).
bool IsEntryType(uint8_t type);

// Whether a cluster's bytes read like directory entries: every entry's type is one a file system
// writes (in use or deleted) or 0, nothing but zero types after the first 0, and at least one
// file entry. Used to tell the clusters of a deleted folder from data that took their place.
bool LooksLikeDirectoryCluster(const uint8_t* data, size_t size);

// The bit of `cluster` in the allocation bitmap `bitmap` (bit 0 of byte 0 is cluster 2). False
// outside the bitmap.
inline bool BitmapBit(const uint8_t* bitmap, size_t size, uint64_t cluster) {
    if (cluster < kFirstDataCluster) return false;
    const uint64_t bit = cluster - kFirstDataCluster;
    if (bit / 8 >= size) return false;
    return (bitmap[bit / 8] >> (bit % 8)) & 1;
}

}  // namespace layout::exfat
