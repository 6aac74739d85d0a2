// Recognising a volume's boot sector, for images and for the info command.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

enum class VolumeKind { Unknown, Fat12, Fat16, Fat32, Ntfs };

struct BootGeometry {
    VolumeKind kind = VolumeKind::Unknown;
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t totalSectors = 0;
    // FAT
    uint32_t reservedSectors = 0;
    uint32_t numberOfFats = 0;
    uint32_t sectorsPerFat = 0;
    uint32_t rootEntries = 0;
    uint64_t firstDataSector = 0;
    uint64_t clusterCount = 0;
    // NTFS
    uint64_t mftCluster = 0;
    uint32_t mftRecordSize = 0;
};

// Reads the boot sector's geometry. Unknown when the sector is not a FAT or NTFS boot sector
// or its geometry cannot be used (zero or non-power-of-two sizes, areas beyond the volume).
BootGeometry ParseBootSector(const uint8_t* sector, size_t size);

// Name of the kind: "FAT12", "FAT16", "FAT32", "NTFS" or "".
const char* VolumeKindName(VolumeKind k);

// True when the sector holds a plausible MBR partition table (signature, status bytes,
// at least one used entry, no entry starting at sector 0).
bool LooksLikeMbr(const uint8_t* sector, size_t size);

}  // namespace plat
