/*
 * Judges a sector by its bytes alone. ParseBootSector checks the sector and cluster sizes,
 * branches on the NTFS name and otherwise reads the FAT fields. The kind is set last, so a sector
 * that fails a check comes back Unknown even when some fields are already filled.
 */
#include "platform/bootsector.h"

#include <cstring>

namespace plat {

namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t U64(const uint8_t* p) { return U32(p) | (uint64_t(U32(p + 4)) << 32); }
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }
}  // namespace

const char* VolumeKindName(VolumeKind k) {
    switch (k) {
    case VolumeKind::Fat12: return "FAT12";
    case VolumeKind::Fat16: return "FAT16";
    case VolumeKind::Fat32: return "FAT32";
    case VolumeKind::Ntfs: return "NTFS";
    default: return "";
    }
}

BootGeometry ParseBootSector(const uint8_t* s, size_t size) {
    BootGeometry g;
    if (size < 512 || s[510] != 0x55 || s[511] != 0xAA) return g;
    uint32_t bps = U16(s + 11);
    uint32_t spc = s[13];
    if (!PowerOfTwo(bps) || bps < 256 || bps > 4096 || !PowerOfTwo(spc)) return g;
    g.bytesPerSector = bps;
    g.sectorsPerCluster = spc;
    if (std::memcmp(s + 3, "NTFS    ", 8) == 0) {
        g.totalSectors = U64(s + 40);
        g.mftCluster = U64(s + 48);
        int8_t rs = static_cast<int8_t>(s[64]);
        // A negative byte is a power of two, a positive one a number of clusters: 0xF6 is -10 and
        // gives 1024 bytes, 2 with 8 sectors of 512 gives 8192. A shift beyond 31 becomes 0, which
        // the next test refuses.
        uint64_t rec = rs < 0 ? (rs < -31 ? 0 : (1ull << -rs)) : uint64_t(rs) * spc * bps;
        if (rec < 256 || rec > 65536 || g.totalSectors == 0) return g;
        g.mftRecordSize = static_cast<uint32_t>(rec);
        g.kind = VolumeKind::Ntfs;
        return g;
    }
    g.reservedSectors = U16(s + 14);
    g.numberOfFats = s[16];
    g.rootEntries = U16(s + 17);
    g.totalSectors = U16(s + 19) ? U16(s + 19) : U32(s + 32);
    g.sectorsPerFat = U16(s + 22) ? U16(s + 22) : U32(s + 36);
    if (g.reservedSectors == 0 || g.numberOfFats == 0 || g.sectorsPerFat == 0 || g.totalSectors == 0)
        return g;
    // Rounds up to whole sectors: 512 entries of 32 bytes fill 32 sectors of 512.
    uint64_t rootSectors = (uint64_t(g.rootEntries) * 32 + bps - 1) / bps;
    g.firstDataSector = g.reservedSectors + uint64_t(g.numberOfFats) * g.sectorsPerFat + rootSectors;
    if (g.firstDataSector >= g.totalSectors) return g;
    g.clusterCount = (g.totalSectors - g.firstDataSector) / spc;
    // The cluster count alone decides the FAT width; the type text in the sector is not consulted.
    if (g.clusterCount < 4085) g.kind = VolumeKind::Fat12;
    else if (g.clusterCount < 65525) g.kind = VolumeKind::Fat16;
    else g.kind = VolumeKind::Fat32;
    return g;
}

bool LooksLikeMbr(const uint8_t* s, size_t size) {
    if (size < 512 || s[510] != 0x55 || s[511] != 0xAA) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = s + 446 + 16 * i;
        if (e[0] != 0x00 && e[0] != 0x80) return false;
        // An unused entry may hold anything but a bad status byte.
        if (e[4] == 0) continue;
        if (U32(e + 8) == 0 || U32(e + 12) == 0) return false;
        any = true;
    }
    return any;
}

}  // namespace plat
