// The one set of boot-sector rules: which FAT and NTFS boot sectors are volumes, and their type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "layout/boot.h"
#include "tests/common/test_files.h"

namespace {

// Writes low byte first, as boot sectors store numbers. There is no bounds check: at + 1 must lie
// inside b.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A FAT boot sector: 512-byte sectors, `spc` sectors per cluster, 1 reserved sector, 2 FATs.
std::vector<uint8_t> FatBoot(uint32_t totalSectors, uint16_t fat16Size, uint32_t fat32Size, uint16_t rootEntries,
                             uint8_t spc = 1) {
    std::vector<uint8_t> b(512, 0);
    Put16(b, 11, 512);
    b[13] = spc;
    Put16(b, 14, 1);
    b[16] = 2;
    Put16(b, 17, rootEntries);
    // A count below 65536 goes into the 16-bit field at 19, a larger one into the 32-bit field at
    // 32, and the other field stays 0. So 40000 is stored at 19 and 200000 at 32.
    if (totalSectors < 65536) Put16(b, 19, uint16_t(totalSectors));
    else Put32(b, 32, totalSectors);
    // Both FAT sizes are written as given, so a case can set either one or neither.
    Put16(b, 22, fat16Size);
    Put32(b, 36, fat32Size);
    Put32(b, 44, 2);
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// clustersPerRecord is a signed byte. A positive value counts clusters: 2 clusters of 512 bytes
// make 1024. A negative one is a power of two: 0xF6 is -10, giving 2^10 = 1024 bytes, and 0xF9 is
// -7, giving only 128.
std::vector<uint8_t> NtfsBoot(uint16_t bps, uint8_t spc, uint8_t clustersPerRecord) {
    std::vector<uint8_t> b(512, 0);
    std::memcpy(&b[3], "NTFS    ", 8);
    Put16(b, 11, bps);
    b[13] = spc;
    Put32(b, 0x28, 20000);
    Put32(b, 0x30, 4);
    b[0x40] = clustersPerRecord;
    b[510] = 0x55;
    b[511] = 0xAA;
    return b;
}

// The type follows from the cluster count. For the FAT12 case the root directory takes 224 * 32 /
// 512 = 14 sectors, so 2880 - 1 - 2 * 9 - 14 = 2847 clusters, below 4085. The FAT16 case has
// 39647, below 65525, and the 200000-sector case has 198399.
TEST(BootRules, FatTypeAndAcceptance) {
    using layout::VolumeKind;
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        VolumeKind kind;
    } cases[] = {
        {"FAT12 by count", FatBoot(2880, 9, 0, 224), VolumeKind::Fat12},
        {"FAT16 by count", FatBoot(40000, 160, 0, 512), VolumeKind::Fat16},
        {"FAT32 by count, 16-bit FAT size set", FatBoot(200000, 800, 0, 0), VolumeKind::Fat32},
        {"FAT32 below 65525 clusters: the 16-bit FAT size is 0", FatBoot(4096, 0, 4, 0, 8), VolumeKind::Fat32},
        {"no FAT size at all", FatBoot(4096, 0, 0, 0, 8), VolumeKind::Unknown},
        {"sectors per cluster 3", FatBoot(4096, 9, 0, 224, 3), VolumeKind::Unknown},
        {"NTFS 512 x 8, 1 KiB records", NtfsBoot(512, 8, 0xF6), VolumeKind::Ntfs},
        {"NTFS 4096-byte sectors", NtfsBoot(4096, 1, 0xF6), VolumeKind::Ntfs},
        {"NTFS 256-byte sectors", NtfsBoot(256, 8, 0xF6), VolumeKind::Unknown},
        {"NTFS 8192-byte sectors", NtfsBoot(8192, 1, 0xF6), VolumeKind::Unknown},
        {"NTFS 512 KiB clusters, the largest", NtfsBoot(4096, 128, 0xF6), VolumeKind::Ntfs},
        {"NTFS record of 2^7 bytes", NtfsBoot(512, 8, 0xF9), VolumeKind::Unknown},
        {"NTFS record of two 512-byte clusters", NtfsBoot(512, 1, 2), VolumeKind::Ntfs},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::IdentifyVolume(c.sector.data(), c.sector.size(), 0).kind, c.kind) << c.what;

    // The same sector sizes for FAT as for NTFS.
    for (uint16_t bps : {256, 512, 1024, 4096, 8192}) {
        // Starts from a sector accepted as FAT16 and changes only the sector size, so that size
        // alone decides the result.
        auto b = FatBoot(40000, 160, 0, 512);
        Put16(b, 11, bps);
        layout::fat::Geometry g;
        const bool accepted = layout::fat::ParseBootSector(b.data(), b.size(), 0, g) == layout::fat::BootCheck::Ok;
        EXPECT_EQ(accepted, bps >= 512 && bps <= 4096) << bps;
    }
}

TEST(BootRules, SmallFat32ImageMadeByMkfs) {
    const std::string image = testfs::ReadAll(std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/partitions/fat32-small.img");
    ASSERT_GE(image.size(), 512u);
    const auto* s = reinterpret_cast<const uint8_t*>(image.data());
    const layout::VolumeBoot v = layout::IdentifyVolume(s, image.size(), image.size());
    // With fewer than 1000 clusters the count alone would say FAT12, so the kind has to come from
    // the FAT size fields.
    EXPECT_EQ(v.kind, layout::VolumeKind::Fat32);
    EXPECT_LT(v.fat.clusterCount, 1000u);
    EXPECT_EQ(v.fat.rootCluster, 2u);
}

}  // namespace
