// Partition tables of whole disks: the MBR with its chain of extended boot records, and GPT
// (primary header and entry array, the backup as the fallback, behind a protective MBR).
//
// The tables are read through a callback, so that this stays free of I/O: `read(offset, buffer,
// length)` fills `length` bytes from byte `offset` of the disk and returns false when it cannot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace layout {

// MBR (sector 0) and EBR layout.
constexpr size_t kMbrEntries = 446;                 // four entries of 16 bytes
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kMbrEntryStatus = 0;               // 1  0x00 or 0x80 (active)
constexpr size_t kMbrEntryType = 4;                 // 1  partition type, 0 = unused
constexpr size_t kMbrEntryStart = 8;                // 4  first sector (EBR: relative, see below)
constexpr size_t kMbrEntrySectors = 12;             // 4
constexpr uint8_t kMbrTypeProtective = 0xEE;        // GPT's protective MBR
// An EBR's logical partitions start relative to the EBR itself; its link to the next EBR starts
// relative to the first EBR (the extended partition of the MBR). Sectors are the disk's
// logical sectors: 512 bytes, or 4096 on drives of 4096-byte sectors.
constexpr uint32_t kMaxLogicalPartitions = 256;     // links an EBR chain follows at most

// GPT header (at LBA 1, the backup at the disk's last LBA) and entries.
constexpr char kGptSignature[] = "EFI PART";
constexpr size_t kGptHeaderSize = 12;               // 4  bytes covered by the header CRC (92 ...)
constexpr size_t kGptHeaderCrc = 16;                // 4  CRC-32 of the header, this field as 0
constexpr size_t kGptMyLba = 24;                    // 8
constexpr size_t kGptAlternateLba = 32;             // 8
constexpr size_t kGptFirstUsableLba = 40;           // 8
constexpr size_t kGptLastUsableLba = 48;            // 8
constexpr size_t kGptEntriesLba = 72;               // 8
constexpr size_t kGptEntryCount = 80;               // 4
constexpr size_t kGptEntrySize = 84;                // 4  128 or a larger multiple of 8
constexpr size_t kGptEntriesCrc = 88;               // 4  CRC-32 of the whole entry array
constexpr size_t kGptMinHeaderSize = 92;
constexpr size_t kGptEntryTypeGuid = 0;             // 16  all zero: unused
constexpr size_t kGptEntryFirstLba = 32;            // 8
constexpr size_t kGptEntryLastLba = 40;             // 8  inclusive
constexpr size_t kGptEntryName = 56;                // 72  UTF-16LE, zero padded
constexpr uint32_t kGptMaxEntryArray = 1u << 20;    // bytes of entries read at most

// True when `sector` holds a plausible MBR partition table: the signature, status bytes 0x00
// or 0x80, at least one used entry, and no used entry starting at sector 0 or of 0 sectors.
bool LooksLikeMbr(const uint8_t* sector, size_t size);

// MBR types of an extended partition: 0x05, 0x0F and 0x85.
bool IsExtendedType(uint8_t type);

uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0);

// A GUID as stored (the first three fields little-endian) in its usual text form,
// "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7".
std::string GuidText(const uint8_t* guid);
// The name of a GPT partition type ("EFI system", "Microsoft basic data", "Linux filesystem",
// ...), or its GUID text for a type not among the common ones.
std::string GptTypeName(const uint8_t* typeGuid);

enum class PartitionScheme {
    None,        // no partition table
    Mbr,
    Gpt,         // from the primary header and array
    GptBackup,   // the primary was damaged: from the backup header and its array
    Protective,  // a protective MBR, and neither GPT header is usable
};

struct Partition {
    uint32_t index = 0;       // 1-based, in table order (MBR: primaries, then logical drives)
    uint8_t mbrType = 0;      // MBR type byte; 0 for GPT partitions
    uint8_t typeGuid[16] = {};   // GPT partition type, as stored
    uint64_t startOffset = 0; // bytes from the disk's start
    uint64_t length = 0;      // bytes
    std::u16string name;      // GPT partition name
};

struct PartitionTable {
    PartitionScheme scheme = PartitionScheme::None;
    uint32_t sectorSize = 512;
    std::vector<Partition> partitions;
};

using DiskReader = std::function<bool(uint64_t offset, void* buffer, size_t length)>;

// Reads the partition table of a disk of `diskBytes` bytes whose first sector is `mbr` (at
// least 512 bytes). Without a plausible MBR the scheme is None. `sectorSize` is the disk's
// logical sector size where the system reports it (512 or 4096), 0 for an image: a protective
// MBR then leads to the GPT, read with 512-byte sectors and then 4096-byte ones, and an MBR is
// read with 4096-byte sectors only when its partitions make more sense so (more of them start
// with a volume's boot sector, or its EBR chain reads only so). Partitions that start beyond
// the disk are kept (the caller decides); lengths are as the table gives them.
PartitionTable ReadPartitionTable(const uint8_t* mbr, size_t mbrSize, uint64_t diskBytes,
                                  const DiskReader& read, uint32_t sectorSize = 0);

}  // namespace layout
