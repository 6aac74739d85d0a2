// Partition tables of disks made by sfdisk and sgdisk, read through the layout library, and of
// copies whose tables were damaged on purpose: a broken GPT primary, a protective MBR with no
// GPT behind it, an EBR chain that loops, EBR entries in swapped slots; EBRs with two logical
// drives and disks of 4096-byte sectors as mmls lists them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "layout/bytes.h"
#include "layout/partitions.h"
#include "tests/common/test_files.h"

namespace {

std::string Image(const std::string& name) {
    return testfs::ReadAll(std::string(SOLVANE_BUILD_FIXTURE_DIR) + "/partitions/" + name);
}

layout::PartitionTable Read(const std::string& disk) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(disk.data());
    return layout::ReadPartitionTable(bytes, disk.size(), disk.size(), [&](uint64_t offset, void* out, size_t n) {
        if (offset > disk.size() || n > disk.size() - offset) return false;
        std::memcpy(out, disk.data() + offset, n);
        return true;
    });
}

struct Expected {
    uint8_t type;
    uint64_t start, sectors;
};

void ExpectPartitions(const layout::PartitionTable& t, const std::vector<Expected>& want, const char* what) {
    ASSERT_EQ(t.partitions.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const layout::Partition& p = t.partitions[i];
        EXPECT_EQ(p.index, i + 1) << what;
        EXPECT_EQ(p.mbrType, want[i].type) << what << " #" << i + 1;
        EXPECT_EQ(p.startOffset, want[i].start * 512) << what << " #" << i + 1;
        EXPECT_EQ(p.length, want[i].sectors * 512) << what << " #" << i + 1;
    }
}

// From tests/fixtures/partitions/six-logical.manifest (sfdisk --json of the image).
const std::vector<Expected> kSixLogical = {{0x06, 2048, 4096},  {0x01, 8192, 2048},  {0x01, 12288, 2048},
                                           {0x06, 16384, 2048}, {0x01, 20480, 2048}, {0x06, 24576, 2048},
                                           {0x01, 28672, 2048}};
const std::vector<Expected> kGpt = {{0, 2048, 8192}, {0, 10240, 16384}};

// The sectors of the EBRs of six-logical.img, in chain order.
std::vector<uint64_t> EbrSectors(const std::string& disk) {
    std::vector<uint64_t> out;
    const auto* d = reinterpret_cast<const uint8_t*>(disk.data());
    const uint64_t extended = layout::Le32(d + 446 + 16 + 8);   // the second primary entry
    for (uint64_t ebr = extended; ebr && out.size() < 16;) {
        out.push_back(ebr);
        const uint8_t* link = d + ebr * 512 + 446 + 16;
        ebr = link[4] ? extended + layout::Le32(link + 8) : 0;
    }
    return out;
}

TEST(PartitionTables, MbrWithSixLogicalDrives) {
    const std::string disk = Image("six-logical.img");
    ASSERT_EQ(disk.size(), 16u << 20);
    const layout::PartitionTable t = Read(disk);
    EXPECT_EQ(t.scheme, layout::PartitionScheme::Mbr);
    ExpectPartitions(t, kSixLogical, "as sfdisk wrote it");
    ASSERT_EQ(EbrSectors(disk).size(), 6u);

    // The link first and the logical drive second in every EBR: followed by type, not slot.
    std::string swapped = disk;
    for (uint64_t ebr : EbrSectors(disk)) {
        char* e = &swapped[ebr * 512 + 446];
        char tmp[16];
        std::memcpy(tmp, e, 16);
        std::memcpy(e, e + 16, 16);
        std::memcpy(e + 16, tmp, 16);
    }
    ExpectPartitions(Read(swapped), kSixLogical, "slots swapped");

    // The last EBR links back to the first: the chain stops where it loops.
    std::string loop = disk;
    const std::vector<uint64_t> ebrs = EbrSectors(disk);
    char* last = &loop[ebrs.back() * 512 + 446 + 16];
    last[4] = 0x05;
    const uint32_t toFirst = 0, sectors = 2048;
    std::memcpy(last + 8, &toFirst, 4);
    std::memcpy(last + 12, &sectors, 4);
    ExpectPartitions(Read(loop), kSixLogical, "looping chain");

    // A link to itself, in the first EBR.
    std::string self = disk;
    char* first = &self[ebrs[0] * 512 + 446 + 16];
    std::memcpy(first + 8, &toFirst, 4);
    ExpectPartitions(Read(self), {kSixLogical[0], kSixLogical[1]}, "self link");
}

TEST(PartitionTables, GptPrimaryBackupAndProtectiveMbr) {
    const std::string disk = Image("gpt-fat-ntfs.img");
    ASSERT_EQ(disk.size(), 16u << 20);
    layout::PartitionTable t = Read(disk);
    EXPECT_EQ(t.scheme, layout::PartitionScheme::Gpt);
    ExpectPartitions(t, kGpt, "primary");
    ASSERT_EQ(t.partitions.size(), 2u);
    EXPECT_EQ(t.partitions[0].name, u"fat-part");
    EXPECT_EQ(t.partitions[1].name, u"ntfs-part");
    const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                   0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    EXPECT_EQ(std::memcmp(t.partitions[1].typeGuid, basicData, 16), 0);

    struct Case {
        const char* what;
        size_t offset;   // a byte flipped
        layout::PartitionScheme scheme;
        bool partitions;
    } cases[] = {
        {"primary header damaged", 512 + 40, layout::PartitionScheme::GptBackup, true},
        {"primary entry array damaged", 1024 + 60, layout::PartitionScheme::GptBackup, true},
        {"backup damaged: the primary is enough", disk.size() - 512 + 40, layout::PartitionScheme::Gpt, true},
    };
    for (const Case& c : cases) {
        std::string d = disk;
        d[c.offset] ^= 0x5A;
        t = Read(d);
        EXPECT_EQ(t.scheme, c.scheme) << c.what;
        ExpectPartitions(t, kGpt, c.what);
    }
    // Both headers gone: a protective MBR and nothing behind it.
    std::string none = disk;
    std::memset(&none[512], 0, 512);
    std::memset(&none[none.size() - 512], 0, 512);
    t = Read(none);
    EXPECT_EQ(t.scheme, layout::PartitionScheme::Protective);
    EXPECT_TRUE(t.partitions.empty());
}

// Disks whose manifests hold what mmls lists (tools/fixtures/partitions/make-more-partitions.sh):
// two logical drives in one EBR, and MBR disks of 4096-byte sectors, whose sector size is decided
// from the disk itself as no system reports it for an image.
TEST(PartitionTables, AsMmlsListsThem) {
    for (const char* name : {"ebr-two", "mbr-4096-p1e0", "mbr-4096-p1e1", "six-logical"}) {
        const std::string manifest = testfs::ReadAll(std::string(SOLVANE_FIXTURE_DIR) + "/partitions/" + name + ".manifest");
        std::istringstream lines(manifest);
        std::string line;
        uint32_t sectorSize = 0;
        std::vector<Expected> want;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            std::string kind;
            f >> kind;
            if (kind == "disk") {
                uint64_t sectors;
                f >> sectors >> sectorSize;
            } else if (kind == "partition") {
                uint32_t index;
                std::string type;
                Expected e{};
                f >> index >> type >> e.start >> e.sectors;
                e.type = static_cast<uint8_t>(std::stoul(type, nullptr, 16));
                want.push_back(e);
            }
        }
        const std::string disk = Image(std::string(name) + ".img");
        const layout::PartitionTable t = Read(disk);
        EXPECT_EQ(t.scheme, layout::PartitionScheme::Mbr) << name;
        EXPECT_EQ(t.sectorSize, sectorSize) << name;
        ASSERT_EQ(t.partitions.size(), want.size()) << name;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(t.partitions[i].index, i + 1) << name;
            EXPECT_EQ(t.partitions[i].mbrType, want[i].type) << name << " #" << i + 1;
            EXPECT_EQ(t.partitions[i].startOffset, want[i].start * sectorSize) << name << " #" << i + 1;
            EXPECT_EQ(t.partitions[i].length, want[i].sectors * sectorSize) << name << " #" << i + 1;
        }
    }
    // Where the system reports the sector size, it holds: a device of 512-byte sectors reads the
    // same table in 512-byte units.
    const std::string disk = Image("mbr-4096-p1e0.img");
    const auto* bytes = reinterpret_cast<const uint8_t*>(disk.data());
    const layout::PartitionTable t = layout::ReadPartitionTable(
        bytes, disk.size(), disk.size(),
        [&](uint64_t offset, void* out, size_t n) {
            if (offset > disk.size() || n > disk.size() - offset) return false;
            std::memcpy(out, disk.data() + offset, n);
            return true;
        },
        512);
    EXPECT_EQ(t.sectorSize, 512u);
    ASSERT_EQ(t.partitions.size(), 1u);
    EXPECT_EQ(t.partitions[0].startOffset, 512u);
}

TEST(PartitionTables, GptTypeNames) {
    struct Case { const char* guid; const char* name; } cases[] = {
        {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
        {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
        {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
        {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
        {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
        {"01234567-89AB-CDEF-0123-456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF"},
    };
    for (const Case& c : cases) {
        // The stored form: the first three fields little-endian, the rest as written.
        unsigned v[11];
        ASSERT_EQ(std::sscanf(c.guid, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                              &v[6], &v[7], &v[8], &v[9], &v[10]),
                  11);
        uint8_t g[16] = {uint8_t(v[0]), uint8_t(v[0] >> 8), uint8_t(v[0] >> 16), uint8_t(v[0] >> 24),
                         uint8_t(v[1]), uint8_t(v[1] >> 8), uint8_t(v[2]), uint8_t(v[2] >> 8)};
        for (int i = 0; i < 8; ++i) g[8 + i] = uint8_t(v[3 + i]);
        EXPECT_EQ(layout::GuidText(g), c.guid);
        EXPECT_EQ(layout::GptTypeName(g), c.name);
    }
    const layout::PartitionTable t = Read(Image("gpt-fat-ntfs.img"));
    ASSERT_EQ(t.partitions.size(), 2u);
    EXPECT_EQ(layout::GptTypeName(t.partitions[0].typeGuid), "Microsoft basic data");
}

TEST(PartitionTables, NotATable) {
    std::string blank(1 << 20, '\0');
    EXPECT_EQ(Read(blank).scheme, layout::PartitionScheme::None);
    blank[510] = 0x55;
    blank[511] = char(0xAA);
    EXPECT_EQ(Read(blank).scheme, layout::PartitionScheme::None);   // no used entry
    // A protective entry on a disk too small for a GPT.
    blank[446 + 4] = char(0xEE);
    blank[446 + 8] = 1;
    blank[446 + 12] = 1;
    const layout::PartitionTable t = Read(blank.substr(0, 512));
    EXPECT_EQ(t.scheme, layout::PartitionScheme::Protective);
}

TEST(PartitionTables, Crc32) {
    const char* text = "123456789";
    EXPECT_EQ(layout::Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
}

}  // namespace
