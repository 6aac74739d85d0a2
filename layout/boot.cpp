/*
 * Decides which file system a volume holds from its first bytes and takes its geometry from the
 * boot sector fields. IdentifyVolume tries the NTFS name first, then the exFAT name, then the FAT
 * rules, and hands what FAT refuses to the exFAT boot region search. Both parsers clear their
 * output, check the buffer size before reading a field, and check sector and cluster sizes before
 * later arithmetic depends on them. Nothing is kept between calls: results live in the caller's
 * Geometry or in the returned VolumeBoot.
 */
#include "layout/boot.h"

#include <cstring>

#include "layout/bytes.h"

namespace layout {

namespace {
bool UsableSectorSize(uint32_t bps) {
    return IsPowerOfTwo(bps) && bps >= kMinSectorSize && bps <= kMaxSectorSize;
}
}  // namespace

bool HasBootSignature(const uint8_t* s, size_t size) {
    return s != nullptr && size >= kBootSectorSize && s[kBootSignature] == kBootSignature0 &&
           s[kBootSignature + 1] == kBootSignature1;
}

namespace fat {

BootCheck ParseBootSector(const uint8_t* s, size_t size, uint64_t deviceBytes, Geometry& g) {
    // The output is filled field by field, so a refusal after the signature check may leave part
    // of a geometry in it; only Ok makes it usable.
    g = Geometry{};
    if (s == nullptr || size < kBootSectorSize) return BootCheck::TooSmall;
    if (!HasBootSignature(s, size)) return BootCheck::BadSignature;
    g.bytesPerSector = Le16(s + kBootBytesPerSector);
    g.sectorsPerCluster = s[kBootSectorsPerCluster];
    if (!UsableSectorSize(g.bytesPerSector)) return BootCheck::BadSectorSize;
    if (!IsPowerOfTwo(g.sectorsPerCluster)) return BootCheck::NoSectorsPerCluster;
    g.bytesPerCluster = g.bytesPerSector * g.sectorsPerCluster;   // at most 4096 * 128
    g.reservedSectors = Le16(s + kBootReservedSectors);
    g.numberOfFats = s[kBootNumberOfFats];
    g.rootEntryCount = Le16(s + kBootRootEntryCount);
    // Rounds up to whole sectors: 512 entries of 32 bytes in 512-byte sectors give (16384 + 511) /
    // 512 = 32.
    g.rootDirSectors = (g.rootEntryCount * kDirSlotSize + g.bytesPerSector - 1) / g.bytesPerSector;
    const uint16_t fat16 = Le16(s + kBootSectorsPerFat16);
    const uint32_t fat32 = Le32(s + kBootSectorsPerFat32);
    g.fatSize = fat16 != 0 ? fat16 : fat32;
    const uint16_t total16 = Le16(s + kBootTotalSectors16);
    g.totalSectors = total16 != 0 ? total16 : Le32(s + kBootTotalSectors32);
    g.rootCluster = Le32(s + kBootRootCluster);
    if (g.reservedSectors == 0 || g.numberOfFats == 0 || g.fatSize == 0) return BootCheck::NoTables;
    // 64-bit sums: the reserved sectors, FATs and root must fit within the volume, with room
    // for at least one cluster.
    const uint64_t firstData = uint64_t(g.reservedSectors) + uint64_t(g.numberOfFats) * g.fatSize +
                               g.rootDirSectors;
    if (firstData >= g.totalSectors) return BootCheck::AreasBeyondVolume;
    if (deviceBytes != 0 && firstData * g.bytesPerSector > deviceBytes) return BootCheck::AreasBeyondVolume;
    // firstData is below the 32-bit totalSectors here, so the cast loses nothing and the
    // subtraction below cannot wrap. With 2880 sectors, 1 reserved, two FATs of 9 and 14 root
    // sectors, data starts at 33 and one-sector clusters number 2847, which is FAT12.
    g.firstDataSector = static_cast<uint32_t>(firstData);
    g.clusterCount = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (fat16 == 0 && fat32 != 0) g.type = FAT32;
    else if (g.clusterCount <= kMaxFat12Clusters) g.type = FAT12;
    else if (g.clusterCount <= kMaxFat16Clusters) g.type = FAT16;
    else g.type = FAT32;
    return BootCheck::Ok;
}

}  // namespace fat

namespace ntfs {

uint32_t RecordSize(uint32_t clustersPerRecord, uint32_t bytesPerCluster) {
    // Only the low byte carries the sign: 0xF6 is -10 and gives 1 << 10 = 1024 bytes, whatever the
    // cluster size.
    const int8_t low = static_cast<int8_t>(clustersPerRecord & 0xFF);
    if (low < 0) {
        const int exponent = -low;
        if (exponent < 8 || exponent > 16) return 0;
        return 1u << exponent;
    }
    // The product is taken in 64 bits because the field may use all 32; a field of 0 falls below
    // 256 and gives 0.
    const uint64_t size = uint64_t(clustersPerRecord) * bytesPerCluster;
    if (size < 256 || size > 65536) return 0;
    return static_cast<uint32_t>(size);
}

bool HasNtfsName(const uint8_t* s, size_t size) {
    return s != nullptr && size >= kBootSectorSize && std::memcmp(s + kBootOemName, "NTFS    ", 8) == 0;
}

bool ParseBootSector(const uint8_t* s, size_t size, Geometry& g) {
    g = Geometry{};
    if (!HasBootSignature(s, size) || !HasNtfsName(s, size)) return false;
    const uint32_t bps = Le16(s + kBootBytesPerSector);
    const uint32_t spc = s[kBootSectorsPerCluster];
    if (!UsableSectorSize(bps) || !IsPowerOfTwo(spc) || uint64_t(bps) * spc > kMaxClusterSize) return false;
    g.bytesPerSector = bps;
    g.sectorsPerCluster = spc;
    g.bytesPerCluster = bps * spc;
    g.totalSectors = Le64(s + kBootTotalSectors);
    g.mftCluster = Le64(s + kBootMftCluster);
    g.recordSize = RecordSize(Le32(s + kBootClustersPerRecord), g.bytesPerCluster);
    if (g.totalSectors == 0 || g.recordSize == 0) {
        // Clears the fields already filled, so that every refusal leaves an empty geometry.
        g = Geometry{};
        return false;
    }
    return true;
}

}  // namespace ntfs

VolumeBoot IdentifyVolume(const uint8_t* s, size_t size, uint64_t deviceBytes) {
    VolumeBoot v;
    if (ntfs::HasNtfsName(s, size)) {
        if (ntfs::ParseBootSector(s, size, v.ntfs)) v.kind = VolumeKind::Ntfs;
        return v;
    }
    const bool exfatName = exfat::HasExfatName(s, size);
    if (exfatName || fat::ParseBootSector(s, size, deviceBytes, v.fat) != fat::BootCheck::Ok) {
        // The FAT parser may have left fields behind, so they are cleared before the exFAT search.
        v.fat = fat::Geometry{};
        v.exfatRegion = exfat::FindBootRegion(s, size, deviceBytes, v.exfat);
        if (v.exfatRegion != exfat::BootRegion::None) v.kind = VolumeKind::Exfat;
        return v;
    }
    switch (v.fat.type) {
    case fat::FAT12: v.kind = VolumeKind::Fat12; break;
    case fat::FAT16: v.kind = VolumeKind::Fat16; break;
    default: v.kind = VolumeKind::Fat32; break;
    }
    return v;
}

const char* VolumeKindName(VolumeKind k) {
    switch (k) {
    case VolumeKind::Fat12: return "FAT12";
    case VolumeKind::Fat16: return "FAT16";
    case VolumeKind::Fat32: return "FAT32";
    case VolumeKind::Ntfs: return "NTFS";
    case VolumeKind::Exfat: return "exFAT";
    default: return "";
    }
}

}  // namespace layout
