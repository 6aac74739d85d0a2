// The exFAT layout: boot regions of the fixture (whole, damaged, refused), entry sets, times.
#include <gtest/gtest.h>

#include <cstring>

#include "exfat_test_util.h"
#include "layout/boot.h"
#include "layout/bytes.h"
#include "layout/exfat.h"
#include "scan/exfat_scan.h"

namespace ex = layout::exfat;
using namespace exfattest;

namespace {

std::vector<uint8_t> Head() {
    std::vector<uint8_t> img = ReadBytes(CardImage());
    if (img.size() > layout::kExfatHeadBytes) img.resize(layout::kExfatHeadBytes);
    return img;
}

TEST(ExfatBoot, MainRegionThenBackupThenNothing) {
    std::vector<uint8_t> head = Head();
    ASSERT_GE(head.size(), 24u * 512);
    ex::Geometry g;
    ASSERT_EQ(ex::FindBootRegion(head.data(), head.size(), 0, g), ex::BootRegion::Main);
    EXPECT_EQ(g.bytesPerSector, 512u);
    EXPECT_EQ(g.bytesPerCluster, 4096u);
    EXPECT_TRUE(g.IsHeapCluster(g.rootCluster));
    const uint32_t clusters = g.clusterCount;

    // A byte of an extended boot sector changed: the checksum fails, the backup serves.
    std::vector<uint8_t> damaged = head;
    damaged[512 + 100] ^= 0x5A;
    EXPECT_EQ(ex::FindBootRegion(damaged.data(), damaged.size(), 0, g), ex::BootRegion::Backup);
    EXPECT_EQ(g.clusterCount, clusters);
    // The main boot sector wiped out: the volume is still exFAT, through its backup.
    std::vector<uint8_t> wiped = head;
    std::memset(wiped.data(), 0, 512);
    const layout::VolumeBoot v = layout::IdentifyVolume(wiped.data(), wiped.size(), 0);
    EXPECT_EQ(v.kind, layout::VolumeKind::Exfat);
    EXPECT_EQ(v.exfatRegion, ex::BootRegion::Backup);
    EXPECT_EQ(v.exfat.clusterCount, clusters);
    // Both damaged: nothing.
    damaged[12 * 512 + 512 + 100] ^= 0x5A;
    EXPECT_EQ(ex::FindBootRegion(damaged.data(), damaged.size(), 0, g), ex::BootRegion::None);
    EXPECT_EQ(layout::IdentifyVolume(damaged.data(), damaged.size(), 0).kind, layout::VolumeKind::Unknown);
    // The fields the checksum leaves out may change.
    std::vector<uint8_t> flags = head;
    flags[ex::kBootVolumeFlags] ^= 0x02;
    flags[ex::kBootPercentInUse] = 77;
    EXPECT_EQ(ex::FindBootRegion(flags.data(), flags.size(), 0, g), ex::BootRegion::Main);
}

TEST(ExfatBoot, FieldsOutsideTheRulesAreRefused) {
    const std::vector<uint8_t> head = Head();
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"a FAT BPB byte", 20, {1}},
        {"sectors of 256 bytes", ex::kBootBytesPerSectorShift, {8}},
        {"sectors of 8 KiB", ex::kBootBytesPerSectorShift, {13}},
        {"clusters of 64 MiB", ex::kBootSectorsPerClusterShift, {17}},
        {"three FATs", ex::kBootNumberOfFats, {3}},
        {"no cluster", ex::kBootClusterCount, {0, 0, 0, 0}},
        {"a heap past the volume", ex::kBootClusterCount, {0, 0, 0, 1}},
        {"the FAT inside the boot regions", ex::kBootFatOffset, {8, 0, 0, 0}},
        {"the root outside the heap", ex::kBootRootCluster, {1, 0, 0, 0}},
        {"no signature", 510, {0x55, 0x55}},
    };
    ex::Geometry g;
    ASSERT_TRUE(ex::ParseBootSector(head.data(), 512, 0, g));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s(head.begin(), head.begin() + 512);
        std::memcpy(&s[c.offset], c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(ex::ParseBootSector(s.data(), s.size(), 0, g));
    }
    // A device shorter than the FAT and the heap's start.
    EXPECT_FALSE(ex::ParseBootSector(head.data(), 512, 4096, g));
}

// A set built entry by entry: file, stream, name entries of `name`.
std::vector<uint8_t> MakeSet(const std::u16string& name, uint32_t cluster, uint64_t size, bool inUse) {
    const size_t names = (name.size() + 14) / 15;
    std::vector<uint8_t> set((2 + names) * 32, 0);
    set[0] = ex::kTypeFile;
    set[1] = static_cast<uint8_t>(1 + names);
    set[ex::kFileModifyTime + 2] = 0x21;   // 1996-01-01 (date in the high half)
    set[ex::kFileModifyTime + 3] = 0x20;
    set[32] = ex::kTypeStream;
    set[32 + ex::kStreamFlags] = ex::kStreamAllocationPossible | ex::kStreamNoFatChain;
    set[32 + ex::kStreamNameLength] = static_cast<uint8_t>(name.size());
    for (int i = 0; i < 4; ++i) set[32 + ex::kStreamFirstCluster + i] = uint8_t(cluster >> (8 * i));
    for (int i = 0; i < 8; ++i) {
        set[32 + ex::kStreamDataLength + i] = uint8_t(size >> (8 * i));
        set[32 + ex::kStreamValidDataLength + i] = uint8_t(size >> (8 * i));
    }
    for (size_t k = 0; k < names; ++k) {
        uint8_t* e = &set[(2 + k) * 32];
        e[0] = ex::kTypeName;
        for (size_t c = 0; c < 15 && k * 15 + c < name.size(); ++c) {
            e[2 + 2 * c] = uint8_t(name[k * 15 + c]);
            e[3 + 2 * c] = uint8_t(name[k * 15 + c] >> 8);
        }
    }
    const uint16_t sum = ex::SetChecksum(set.data(), set.size() / 32, false);
    set[2] = uint8_t(sum);
    set[3] = uint8_t(sum >> 8);
    if (!inUse)
        for (size_t k = 0; k < set.size(); k += 32) set[k] &= 0x7F;
    return set;
}

TEST(ExfatEntrySets, DeletedSetsAsFarAsTheirEntriesRemain) {
    const std::u16string name = u"照片 taken at the beach.jpg";   // two name entries
    std::vector<uint8_t> dir = MakeSet(name, 9, 5000, false);
    const std::vector<uint8_t> live = MakeSet(u"new.txt", 30, 10, true);
    dir.insert(dir.end(), live.begin(), live.end());
    dir.resize(dir.size() + 64, 0);

    auto sets = ex::ParseDirectory(dir.data(), dir.size(), true);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_FALSE(sets[0].inUse);
    EXPECT_EQ(sets[0].name, name);
    EXPECT_TRUE(sets[0].complete);
    EXPECT_TRUE(sets[0].checksumOk);
    EXPECT_TRUE(sets[0].noFatChain());
    EXPECT_EQ(sets[0].firstCluster, 9u);
    EXPECT_EQ(sets[0].dataLength, 5000u);
    EXPECT_TRUE(sets[1].inUse);
    EXPECT_EQ(sets[1].name, u"new.txt");
    EXPECT_TRUE(sets[1].checksumOk);
    // Without deleted sets only the live one.
    EXPECT_EQ(ex::ParseDirectory(dir.data(), dir.size(), false).size(), 1u);

    // A newer set took the deleted one's last name entry: the deleted name ends where its
    // entries do, and the newer set is read in full.
    std::vector<uint8_t> over = MakeSet(name, 9, 5000, false);
    over.resize(96);
    over.insert(over.end(), live.begin(), live.end());
    sets = ex::ParseDirectory(over.data(), over.size(), true);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, name.substr(0, 15));
    EXPECT_FALSE(sets[0].complete);
    EXPECT_FALSE(sets[0].checksumOk);
    EXPECT_EQ(sets[1].name, u"new.txt");

    // After the end entry nothing is read, unless asked to (the clusters of a deleted folder).
    std::vector<uint8_t> ended(32, 0);
    ended.insert(ended.end(), live.begin(), live.end());
    EXPECT_TRUE(ex::ParseDirectory(ended.data(), ended.size(), true).empty());
    EXPECT_EQ(ex::ParseDirectory(ended.data(), ended.size(), true, nullptr, true).size(), 1u);
    EXPECT_TRUE(ex::LooksLikeDirectoryCluster(dir.data(), dir.size()));
    EXPECT_FALSE(ex::LooksLikeDirectoryCluster(ended.data(), ended.size()));   // entries after the end
    std::vector<uint8_t> text(4096, 'a');
    EXPECT_FALSE(ex::LooksLikeDirectoryCluster(text.data(), text.size()));
}

TEST(ExfatEntrySets, TimesTakeTheirUtcOffset) {
    // 2023-06-01 12:00:00 (DOS: date 0x56C1, time 0x6000) with 50 × 10 ms.
    const uint32_t dos = (uint32_t{0x56C1} << 16) | 0x6000;
    uint64_t noon = 0;
    ASSERT_TRUE(plat::DosDateTimeToFileTime(0x56C1, 0x6000, noon));
    struct Case {
        uint8_t offset;
        int32_t minutes;
    };
    const Case cases[] = {{0x80, 0}, {0x80 | 32, 480}, {0x80 | 0x7C, -60}, {0x80 | 0x40, -960}, {0x80 | 0x3F, 945}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.offset));
        ex::Timestamp t{dos, 50, c.offset};
        EXPECT_EQ(t.offsetMinutes(), c.minutes);
        uint64_t utc = 0;
        ASSERT_TRUE(ExfatTimeToUtc(t, utc));
        EXPECT_EQ(int64_t(utc), int64_t(noon) + 5000000 - int64_t(c.minutes) * 600000000);
    }
    EXPECT_EQ((ex::Timestamp{dos, 0, 0x20}).offsetMinutes(), 0);   // the valid bit is clear
    uint64_t none = 0;
    EXPECT_FALSE(ExfatTimeToUtc(ex::Timestamp{}, none));
}

}  // namespace
