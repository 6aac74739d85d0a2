// Boot sectors of FAT12, FAT16, FAT32 and NTFS volumes: their fields, and one set of rules for
// which volumes are accepted, used alike by the disk library and by the images of the platform.
//
// Acceptance rules (both families): the 0x55 0xAA signature at 510; bytes per sector a power of
// two from 512 to 4096; sectors per cluster a power of two. FAT: at least one reserved sector,
// one FAT and one sector per FAT, and the reserved sectors, FATs and fixed root inside the
// volume (and the device, when its size is known). NTFS: "NTFS    " at 3, a cluster of at most
// 2 MiB, an MFT record of 256 to 65536 bytes, a sector count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layout/exfat.h"

namespace layout {

constexpr size_t kBootSectorSize = 512;             // the fields up to the signature
constexpr size_t kBootSignature = 510;              // 2  0x55 0xAA
constexpr uint8_t kBootSignature0 = 0x55, kBootSignature1 = 0xAA;
constexpr size_t kBootOemName = 3;                  // 8  OEM name; "NTFS    " on NTFS
constexpr size_t kBootBytesPerSector = 11;          // 2
constexpr size_t kBootSectorsPerCluster = 13;       // 1
constexpr uint32_t kMinSectorSize = 512, kMaxSectorSize = 4096;

// True when bytes 510 and 511 of `sector` (at least 512 bytes) hold the signature.
bool HasBootSignature(const uint8_t* sector, size_t size);

namespace fat {

// FAT boot sector fields (BPB), offset and size in bytes.
constexpr size_t kBootReservedSectors = 14;     // 2
constexpr size_t kBootNumberOfFats = 16;        // 1
constexpr size_t kBootRootEntryCount = 17;      // 2  entries of the fixed root (0 on FAT32)
constexpr size_t kBootTotalSectors16 = 19;      // 2  0: use kBootTotalSectors32
constexpr size_t kBootSectorsPerFat16 = 22;     // 2  0: use kBootSectorsPerFat32 (FAT32)
constexpr size_t kBootTotalSectors32 = 32;      // 4
constexpr size_t kBootSectorsPerFat32 = 36;     // 4  FAT32
constexpr size_t kBootRootCluster = 44;         // 4  FAT32: first cluster of the root
constexpr size_t kDirSlotSize = 32;             // bytes of a directory slot

// The FAT type: FAT32 when the 16-bit sectors-per-FAT field is 0 and the 32-bit one is not,
// whatever the cluster count (small media formatted FAT32); otherwise by the cluster count.
enum FatType : uint32_t { FAT12 = 0, FAT16 = 1, FAT32 = 2 };
constexpr uint64_t kMaxFat12Clusters = 4084;    // 4085 and more: FAT16
constexpr uint64_t kMaxFat16Clusters = 65524;   // 65525 and more: FAT32

struct Geometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t numberOfFats = 0;
    uint32_t rootEntryCount = 0;
    uint32_t rootDirSectors = 0;    // sectors of the fixed root directory (0 on FAT32)
    uint32_t fatSize = 0;           // sectors per FAT
    uint32_t totalSectors = 0;
    uint32_t firstDataSector = 0;   // sector of cluster 2
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;       // FAT32
    FatType type = FAT12;

    // True when `cluster` names a cluster of the data area (2 ... clusterCount + 1).
    bool IsDataCluster(uint64_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
};

// Why a boot sector is refused.
enum class BootCheck {
    Ok,
    TooSmall,           // the buffer holds less than 512 bytes
    BadSignature,       // bytes 510 and 511 are not 0x55 0xAA
    BadSectorSize,      // bytes per sector not a power of two from 512 to 4096
    NoSectorsPerCluster,  // sectors per cluster 0 or not a power of two
    NoTables,           // no reserved sector, no FAT, or FATs of no sectors
    AreasBeyondVolume,  // reserved sectors, FATs and root directory pass the total sectors
                        // or the end of the device
};

// Reads and checks the geometry. The OEM name, the jump and the file-system text are not
// examined. `deviceBytes` is the size of the device (0 when unknown: not checked).
BootCheck ParseBootSector(const uint8_t* sector, size_t size, uint64_t deviceBytes, Geometry& out);

}  // namespace fat

namespace ntfs {

// NTFS boot sector fields.
constexpr size_t kBootTotalSectors = 0x28;          // 8
constexpr size_t kBootMftCluster = 0x30;            // 8  first cluster of the MFT
constexpr size_t kBootClustersPerRecord = 0x40;     // 4  low byte < 0 (as int8): 2^-n bytes
constexpr uint32_t kMaxClusterSize = 2u * 1024 * 1024;

struct Geometry {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerCluster = 0;
    uint64_t totalSectors = 0;
    uint64_t mftCluster = 0;
    uint32_t recordSize = 0;
};

// The MFT record size that the clusters-per-record field gives: a low byte below 0 (as int8)
// is 2^-n bytes (n from 8 to 16), else that many clusters, at most 65536 bytes. 0 when unusable.
uint32_t RecordSize(uint32_t clustersPerRecord, uint32_t bytesPerCluster);

// True when the sector carries the NTFS OEM name.
bool HasNtfsName(const uint8_t* sector, size_t size);
// Reads and checks an NTFS boot sector by the rules above.
bool ParseBootSector(const uint8_t* sector, size_t size, Geometry& out);

}  // namespace ntfs

// What a volume's first sector says it is.
enum class VolumeKind { Unknown, Fat12, Fat16, Fat32, Ntfs, Exfat };
struct VolumeBoot {
    VolumeKind kind = VolumeKind::Unknown;
    fat::Geometry fat;     // FAT volumes
    ntfs::Geometry ntfs;   // NTFS volumes
    exfat::Geometry exfat; // exFAT volumes
    exfat::BootRegion exfatRegion = exfat::BootRegion::None;   // which boot region was taken
    uint32_t bytesPerSector() const {
        return kind == VolumeKind::Ntfs ? ntfs.bytesPerSector : kind == VolumeKind::Exfat ? exfat.bytesPerSector : fat.bytesPerSector;
    }
    uint32_t sectorsPerCluster() const {
        return kind == VolumeKind::Ntfs    ? ntfs.sectorsPerCluster
               : kind == VolumeKind::Exfat ? exfat.sectorsPerCluster
                                           : fat.sectorsPerCluster;
    }
    // The size the boot sector gives the volume.
    uint64_t volumeBytes() const {
        if (kind == VolumeKind::Exfat) return exfat.volumeBytes();
        return kind == VolumeKind::Ntfs ? ntfs.totalSectors * ntfs.bytesPerSector
                                        : uint64_t(fat.totalSectors) * fat.bytesPerSector;
    }
};
// A sector with the NTFS name is NTFS or nothing; one with the exFAT name is exFAT (its main or
// backup boot region, exfat::FindBootRegion) or nothing; any other is tried as FAT, and then as an
// exFAT volume whose main boot sector is damaged (its backup region). `size` bytes from the
// volume's start: kExfatHeadBytes reach both exFAT boot regions whatever the sector size.
constexpr size_t kExfatHeadBytes = 2 * exfat::kMaxBootRegionBytes;
VolumeBoot IdentifyVolume(const uint8_t* sector, size_t size, uint64_t deviceBytes);

// "FAT12", "FAT16", "FAT32", "NTFS", "exFAT" or "".
const char* VolumeKindName(VolumeKind kind);

}  // namespace layout
