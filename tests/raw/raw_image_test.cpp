// The physical drive reader on a whole-disk image (an MBR and two FAT partitions made by sfdisk
// and mkfs.fat), opened as a physical drive from 16 up, and the operations' common rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "disk/raw.h"
#include "disk/raw_detail.h"
#include "platform/text.h"
#include "raw_test_util.h"

namespace {

// Opens a disk image through the RAW_ calls and checks what they return, what they write to the
// log and how they fail. The manifest gives the expected figures; DiskNumber registers the image
// and yields a drive number, which RAW_OpenDevice turns into a handle, the index of a slot in the
// table RawDisks(). The fixture empties that shared table around each test, so the first open in a
// test gets handle 0 and handles left open need no cleanup. The log is shared too, so a test
// starts its LogCapture just before the calls whose lines it compares. The geometry test at the
// end calls the sector calculation directly, without a drive.
const std::string kDisk = SOLVANE_BUILD_FIXTURE_DIR "/raw/two-part-disk.img";
const std::string kManifest = SOLVANE_FIXTURE_DIR "/raw/two-part-disk.manifest";

struct ManifestPartition {
    uint32_t index = 0;
    uint32_t type = 0;
    uint64_t start = 0, sectors = 0;
    std::string fileSystem;
};
struct Manifest {
    uint64_t sectors = 0;
    uint32_t sectorSize = 0;
    std::vector<ManifestPartition> partitions;
};

// Picks lines by their first word and skips the rest. Without a "disk" line the sizes stay 0,
// which the tests catch by comparing them with fixed numbers or with the image size.
Manifest ReadManifest() {
    Manifest m;
    std::istringstream in(ReadAll(kManifest));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "disk") {
            f >> m.sectors >> m.sectorSize;
        } else if (kind == "partition") {
            ManifestPartition p;
            std::string type;
            f >> p.index >> type >> p.start >> p.sectors >> p.fileSystem;
            // The type goes through a string because it is hexadecimal: "e" gives 14, which
            // extraction into an integer would not.
            p.type = static_cast<uint32_t>(std::strtoul(type.c_str(), nullptr, 16));
            m.partitions.push_back(p);
        }
    }
    return m;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed
// registration the caller therefore goes on with 0, a number below those given to images.
uint32_t DiskNumber() {
    auto d = plat::RegisterImage(plat::Utf8ToUtf16(kDisk));
    EXPECT_TRUE(d.has_value());
    EXPECT_TRUE(d && d->wholeDisk);
    return d ? d->driveNumber : 0;
}

using RawImage = RawTableTest;

TEST_F(RawImage, OpensAsAPhysicalDriveWithItsLogLines) {
    const Manifest m = ReadManifest();
    // Ties the manifest to the literal 16384 in the expected log line below.
    ASSERT_EQ(m.sectors, 16384u);
    const uint32_t n = DiskNumber();
    ASSERT_GE(n, 16u);
    // Started after the registration, so that the exact comparison at the end covers the RAW calls
    // alone.
    LogCapture log;
    DeviceHandle h = RAW_OpenDevice(n);
    ASSERT_EQ(h, 0u);
    uint32_t sectorSize = 0, media = 0;
    uint64_t total = 0;
    EXPECT_EQ(RAW_GetSectorSize(h, &sectorSize), DS_OK);
    EXPECT_EQ(RAW_GetTotalSectors(h, &total), DS_OK);
    EXPECT_EQ(RAW_GetMediaType(h, &media), DS_OK);
    EXPECT_EQ(sectorSize, m.sectorSize);
    // The whole drive, including the part beyond the last full 255 x 63 cylinder (16065).
    EXPECT_EQ(total, m.sectors);
    EXPECT_EQ(media, kMediaFixed);
    // Longer than the 17-character label, so the copy is padded with zeros and can be compared as
    // a C string.
    char label[64];
    EXPECT_EQ(RAW_GetLabel(h, label, sizeof label), DS_OK);
    EXPECT_STREQ(label, "two-part-disk.img");
    EXPECT_EQ(RAW_CloseDevice(h), DS_OK);
    const std::string num = std::to_string(n);
    const std::vector<std::string> expected = {
        RawLine("INFO", "RAW_OpenDevice(" + num + ")"),
        RawLine("INFO", "FindFreeHandle()"),
        RawLine("INFO", "FindFreeHandle(): returned 0"),
        RawLine("INFO", "RAW_OpenDevice(" + num + "): sector size 512, total sectors 16384"),
        RawLine("INFO", "RAW_GetSectorSize(0)"),
        RawLine("INFO", "RAW_GetTotalSectors(0)"),
        RawLine("INFO", "RAW_GetMediaType(0)"),
        RawLine("INFO", "RAW_GetLabel(0)"),
        RawLine("INFO", "RAW_CloseDevice(0)"),
    };
    // Comparing the whole list also checks the order of the lines and that no others were written.
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(RawImage, ReadsEverySectorAsTheImageHoldsIt) {
    const Manifest m = ReadManifest();
    const std::string bytes = ReadAll(kDisk);
    // Besides checking the fixture, this keeps the memcmp calls below inside `bytes`.
    ASSERT_EQ(bytes.size(), m.sectors * m.sectorSize);
    DeviceHandle h = RAW_OpenDevice(DiskNumber());
    ASSERT_NE(h, kInvalidDeviceHandle);
    std::vector<uint8_t> sector(m.sectorSize);
    for (uint64_t s = 0; s < m.sectors; ++s) {
        // Refilled before each read, so a read that reports success without writing cannot pass on
        // data left from the previous sector, which may well be identical.
        std::memset(sector.data(), 0xCC, sector.size());
        ASSERT_EQ(RAW_ReadSectors(h, s, 1, sector.data()), DS_OK) << "sector " << s;
        ASSERT_EQ(std::memcmp(sector.data(), bytes.data() + s * m.sectorSize, m.sectorSize), 0)
            << "sector " << s;
    }
    // Sector 0 is the MBR the tools wrote, and each partition starts with its boot sector.
    ASSERT_EQ(RAW_ReadSectors(h, 0, 1, sector.data()), DS_OK);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    ASSERT_EQ(m.partitions.size(), 2u);
    for (const auto& p : m.partitions) {
        // The MBR's partition entries are 16 bytes each from offset 446, and the manifest counts
        // from 1, so partition 2 is at 446 + 16 = 462. Byte 4 holds the type, bytes 8 to 11 the
        // first sector.
        const uint8_t* e = sector.data() + 446 + 16 * (p.index - 1);
        EXPECT_EQ(e[4], p.type);
        // Little-endian: 8192 is stored as 00 20 00 00. The last byte is widened to unsigned
        // first, since a value of 128 or more shifted by 24 would not fit an int.
        EXPECT_EQ(e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24, p.start);
        std::vector<uint8_t> boot(m.sectorSize);
        ASSERT_EQ(RAW_ReadSectors(h, p.start, 1, boot.data()), DS_OK);
        // FAT12 and FAT16 boot sectors carry their type name at offset 54, padded with spaces to
        // eight characters; five are enough for a name like "FAT16".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(boot.data()) + 54, 5), p.fileSystem);
    }
    // One large read equals the single-sector reads across the second partition's start.
    std::vector<uint8_t> run(40 * m.sectorSize);
    // Covers sectors 8172 to 8211, twenty on each side of the boundary at 8192.
    ASSERT_EQ(RAW_ReadSectors(h, 8192 - 20, 40, run.data()), DS_OK);
    EXPECT_EQ(std::memcmp(run.data(), bytes.data() + (8192 - 20) * m.sectorSize, run.size()), 0);
    EXPECT_EQ(RAW_CloseDevice(h), DS_OK);
}

TEST_F(RawImage, ReadFailuresAndTheirLines) {
    DeviceHandle h = RAW_OpenDevice(DiskNumber());
    ASSERT_EQ(h, 0u);
    // A read that runs past the end fails as a whole: from 16383 a count of 2 gives DS_FAILED
    // although one sector exists. Sector 1 << 40 still has a byte offset that fits 64 bits (2^49),
    // so positioning succeeds and the read fails with 38. Sector 2^55 times 512 is 2^64, which
    // would wrap to offset 0, so it has to be refused before the read, with 87. The sector is
    // logged as a signed number, hence -1 for UINT64_MAX.
    struct Case {
        uint64_t start;
        uint32_t count;
        DiskStatus status;
        const char* line;   // the ERROR line, or null
    } cases[] = {
        {16383, 1, DS_OK, nullptr},                    // the last sector
        {0, 0, DS_OK, nullptr},                        // nothing to read
        {16384, 1, DS_FAILED, "RAW_ReadSectors(0): ReadFile(1) failed with code 38"},
        {16383, 2, DS_FAILED, "RAW_ReadSectors(0): ReadFile(2) failed with code 38"},
        {1ull << 40, 8, DS_FAILED, "RAW_ReadSectors(0): ReadFile(8) failed with code 38"},
        {(UINT64_MAX / 512) + 1, 1, DS_FAILED,
         "RAW_ReadSectors(0): SetFilePointer(sector=36028797018963968) failed with code 87"},
        {UINT64_MAX, 1, DS_FAILED, "RAW_ReadSectors(0): SetFilePointer(sector=-1) failed with code 87"},
    };
    // Room for four sectors; a new row whose read can deliver more needs a larger buffer.
    std::vector<uint8_t> buf(4 * 512);
    for (const auto& c : cases) {
        // One capture per row: its destructor deletes the file, so the next row starts with an
        // empty log.
        LogCapture log;
        EXPECT_EQ(RAW_ReadSectors(h, c.start, c.count, buf.data()), c.status) << c.start;
        auto lines = log.Lines();
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{RawLine("ERROR", c.line)});
        } else {
            // Unlike the other operations, a read writes no entry line, so a successful one leaves
            // the log empty.
            EXPECT_TRUE(lines.empty());
        }
    }
    LogCapture log;
    EXPECT_EQ(RAW_ReadSectors(h, 0, 1, nullptr), DS_FAILED);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{RawLine("ERROR", "RAW_ReadSectors(0): no buffer")});
    RAW_CloseDevice(h);
}

TEST_F(RawImage, BadHandlesAfterTheEntryLine) {
    DeviceHandle open = RAW_OpenDevice(DiskNumber());
    ASSERT_EQ(open, 0u);
    RAW_CloseDevice(open);   // handle 0 is now closed
    for (DeviceHandle h : {0u, 1u, 49u, 50u, 0xFFFFu}) {
        LogCapture log;
        char label[8];
        // The 7s are markers: the checks below show that a bad handle leaves the output variables
        // untouched.
        uint32_t v32 = 7;
        uint64_t v64 = 7;
        uint8_t sector[512];
        EXPECT_EQ(RAW_GetLabel(h, label, sizeof label), DS_BAD_HANDLE);
        EXPECT_EQ(RAW_GetSectorSize(h, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(RAW_GetTotalSectors(h, &v64), DS_BAD_HANDLE);
        EXPECT_EQ(RAW_GetMediaType(h, &v32), DS_BAD_HANDLE);
        EXPECT_EQ(RAW_ReadSectors(h, 0, 1, sector), DS_BAD_HANDLE);
        EXPECT_EQ(RAW_CloseDevice(h), DS_BAD_HANDLE);
        EXPECT_EQ(v32, 7u);
        EXPECT_EQ(v64, 7u);
        const std::string a = "(" + std::to_string(h) + ")";
        // Six calls but five lines: RAW_ReadSectors reports a bad handle through its status alone.
        const std::vector<std::string> expected = {
            RawLine("INFO", "RAW_GetLabel" + a),      RawLine("INFO", "RAW_GetSectorSize" + a),
            RawLine("INFO", "RAW_GetTotalSectors" + a), RawLine("INFO", "RAW_GetMediaType" + a),
            RawLine("INFO", "RAW_CloseDevice" + a),
        };
        EXPECT_EQ(log.Lines(), expected);
    }
}

TEST_F(RawImage, TableFillsUpAndSlotsAreReused) {
    const uint32_t n = DiskNumber();
    // The same drive may be open many times; each open takes the lowest free slot, so the handles
    // count up from 0.
    for (uint32_t i = 0; i < kRawTableSize; ++i) ASSERT_EQ(RAW_OpenDevice(n), i);
    {
        LogCapture log;
        EXPECT_EQ(RAW_OpenDevice(n), kInvalidDeviceHandle);
        const std::string num = std::to_string(n);
        const std::vector<std::string> expected = {
            RawLine("INFO", "RAW_OpenDevice(" + num + ")"),
            RawLine("INFO", "FindFreeHandle()"),
            RawLine("ERROR", "FindFreeHandle(): no free handles available"),
            RawLine("ERROR", "RAW_OpenDevice(" + num + "): FindFreeHandle failed"),
        };
        EXPECT_EQ(log.Lines(), expected);
    }
    // With the table full, slot 3 is the only free one, so the next open must return 3.
    EXPECT_EQ(RAW_CloseDevice(3), DS_OK);
    EXPECT_EQ(RAW_OpenDevice(n), 3u);
    // A failed open leaves its slot free for the next one.
    EXPECT_EQ(RAW_CloseDevice(7), DS_OK);
    // No drive has the number 200. Slot 7 is the only free one here, so the checks on
    // RawDisks()[7] look at the very slot this attempt took and gave back.
    EXPECT_EQ(RAW_OpenDevice(200), kInvalidDeviceHandle);
    EXPECT_NE(plat::LastError(), 0u);
    EXPECT_EQ(RawDisks()[7].inUse, 0);
    EXPECT_TRUE(RawDisks()[7].devicePath.empty());
    EXPECT_EQ(RAW_OpenDevice(n), 7u);
}

TEST_F(RawImage, OnlyTheLowEightBitsOfTheNumberCount) {
    const uint32_t n = DiskNumber();
    LogCapture log;
    // With n = 16 this passes 784, whose low eight bits are 16 again. The path, the stored drive
    // number and the log line must all show the reduced value.
    DeviceHandle h = RAW_OpenDevice(n + 0x300);
    ASSERT_NE(h, kInvalidDeviceHandle);
    EXPECT_EQ(RawDisks()[h].devicePath, u"\\\\.\\PhysicalDrive" + plat::Utf8ToUtf16(std::to_string(n)));
    EXPECT_EQ(RawDisks()[h].biosDrive, n);
    auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], RawLine("INFO", "RAW_OpenDevice(" + std::to_string(n) + ")"));
}

TEST_F(RawImage, LabelCopiesLikeStrncpy) {
    DeviceHandle h = RAW_OpenDevice(DiskNumber());
    ASSERT_NE(h, kInvalidDeviceHandle);
    const std::string label = "two-part-disk.img";   // 17 characters
    // The length is the number of bytes written, not a limit on the text: a shorter label is
    // filled up with zeros, a longer or equal one gets no terminator. Length 0 writes nothing and
    // still succeeds.
    struct Case {
        uint32_t length;
        std::string expected;   // the `length` bytes written
    } cases[] = {
        {5, "two-p"},                                    // cut, no terminator
        {17, label},                                     // as long as the label: no terminator
        {18, label + std::string(1, '\0')},
        {24, label + std::string(7, '\0')},              // the rest filled with zeros
        {0, ""},
    };
    for (const auto& c : cases) {
        // Must stay larger than the longest length in the table (24), because the byte just after
        // the copied range is inspected.
        char buf[32];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(RAW_GetLabel(h, buf, c.length), DS_OK);
        EXPECT_EQ(std::string(buf, c.length), c.expected) << c.length;
        EXPECT_EQ(buf[c.length], '#') << "nothing written past " << c.length;
    }
    // The handle is valid here, so a null output pointer gives DS_FAILED and not DS_BAD_HANDLE.
    EXPECT_EQ(RAW_GetLabel(h, nullptr, 4), DS_FAILED);
    EXPECT_EQ(RAW_GetSectorSize(h, nullptr), DS_FAILED);
    EXPECT_EQ(RAW_GetTotalSectors(h, nullptr), DS_FAILED);
    EXPECT_EQ(RAW_GetMediaType(h, nullptr), DS_FAILED);
}

TEST(RawGeometry, TotalSectors) {
    // An exact size of 0 means unknown, and the product is used: 1023 * 255 * 63 = 16434495.
    // Otherwise the exact size is divided by the sector size and rounded down: 1000000000 / 4096 =
    // 244140.6 gives 244140. The sector size is checked in both cases, so a known size does not
    // rescue a sector size of 0.
    struct Case {
        uint64_t cylinders;
        uint32_t tracks, sectors, bytes;
        uint64_t exact;
        bool ok;
        uint64_t total;
    } cases[] = {
        {1023, 255, 63, 512, 0, true, 16434495},           // the product when the size is unknown
        {1, 255, 63, 512, 8u << 20, true, 16384},          // the exact size when known
        {0, 255, 63, 512, 4u << 20, true, 8192},           // smaller than one cylinder
        {10, 255, 63, 4096, 1000000000, true, 244140},     // a partial last sector is left out
        {1023, 255, 63, 0, 0, false, 0},                   // no sector size
        {1023, 255, 63, 0, 8u << 20, false, 0},
        {1, 1, 1, 131072, 0, false, 0},                    // an implausible sector size
        {UINT64_MAX / 1000, 255, 63, 512, 0, false, 0},    // a product beyond 64 bits
        {0, 0, 0, 512, 0, true, 0},
    };
    for (const auto& c : cases) {
        plat::DriveGeometry g;
        g.cylinders = c.cylinders;
        g.tracksPerCylinder = c.tracks;
        g.sectorsPerTrack = c.sectors;
        g.bytesPerSector = c.bytes;
        g.exactSize = c.exact;
        uint64_t total = 0;
        EXPECT_EQ(raw_detail::TotalSectorsOf(g, total), c.ok) << c.cylinders << " " << c.bytes;
        // On failure only the return value is checked; the content of `total` is left open.
        if (c.ok) {
            EXPECT_EQ(total, c.total) << c.cylinders << " " << c.bytes;
        }
    }
}

// Probing the numbers 0 to 15 and the registered disks: drives that are absent cost one INFO
// line each and never an ERROR line.
TEST_F(RawImage, ProbingLogsAbsentDrivesAtInfoOnly) {
#ifndef _WIN32
    // No real drives: only the registered images.
    const std::string empty = TempPath("no-sysfs");
    setenv("SOLVANE_SYSFS_ROOT", empty.c_str(), 1);
#endif
    const uint32_t n = DiskNumber();
    LogCapture log;
    uint32_t opened = 0;
    for (uint32_t d = 0; d <= n; ++d) {
        DeviceHandle h = RAW_OpenDevice(d);
        if (h == kInvalidDeviceHandle) continue;
        ++opened;
        RAW_CloseDevice(h);
    }
    auto lines = log.Lines();
#ifndef _WIN32
    unsetenv("SOLVANE_SYSFS_ROOT");
#endif
    // On Windows the machine's own drives may open as well, so the exact count of 1 is checked
    // only elsewhere.
    EXPECT_GE(opened, 1u);
    EXPECT_EQ(CountLevel(lines, "ERROR"), 0u);
    EXPECT_EQ(CountLevel(lines, "WARNING"), 0u);
    size_t failures = 0;
    for (const auto& l : lines)
        if (l.find("failed with code") != std::string::npos) ++failures;
    // The loop makes n + 1 attempts, and each one that did not open must have left one such line:
    // with n = 16 and one drive opened, that is 16.
    EXPECT_EQ(failures, n + 1 - opened);
#ifndef _WIN32
    // Tests run earlier in the same process registered this image too, so this also needs a
    // repeated registration not to add a second number.
    EXPECT_EQ(opened, 1u);
    EXPECT_TRUE(HasLine(lines, RawLine("INFO", "RAW_OpenDevice(0): CreateFile(\\\\.\\PhysicalDrive0) failed with code 2")));
#endif
}

}  // namespace
