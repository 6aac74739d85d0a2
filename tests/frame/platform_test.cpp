/*
 * Checks the platform layer against real files and fixed values: text and time conversion, disk
 * images registered as drives, digests, and file and folder calls. The image tests follow one
 * path: RegisterImage turns a file into a drive, and its letter or number then builds the root or
 * device name that the queries and OpenDevice take, so registration has to come first. Paths are
 * made as UTF-8 and converted to UTF-16 for the calls. Scratch files come from TempPath, and each
 * test deletes what it made there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "layout/boot.h"
#include "platform/hash.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "test_util.h"

namespace {

// A bare FAT32 volume of 40 MiB without a partition table: its sector 0 is the boot sector itself.
const std::string kSample = SOLVANE_BUILD_FIXTURE_DIR "/sample/sample-fat32.img";

// The sample mixes characters of one, two, three and four UTF-8 bytes; the last is a surrogate
// pair in UTF-16. In the broken input the cut-off pair E4 B8 gives two U+FFFD, one for each byte,
// not one for the sequence.
TEST(Text, Utf8AndUtf16RoundTrip) {
    std::u16string s = u"年度报告 a\u00e9 \U0001F600";
    EXPECT_EQ(plat::Utf8ToUtf16(plat::Utf16ToUtf8(s)), s);
    EXPECT_EQ(plat::Utf16ToUtf8(u"中"), "\xE4\xB8\xAD");
    // Broken input becomes U+FFFD, never a crash or a lost tail.
    EXPECT_EQ(plat::Utf8ToUtf16("a\xFF" "b\xE4\xB8"), u"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, Gb2312CodePage) {
    std::u16string out;
    // Code page 936 holds each of these characters in two bytes: C4 EA, then B6 C8.
    ASSERT_TRUE(plat::CodePageToUtf16(936, "\xC4\xEA\xB6\xC8", out));
    EXPECT_EQ(out, u"年度");
    std::string back;
    ASSERT_TRUE(plat::Utf16ToCodePage(936, u"年度", back));
    EXPECT_EQ(back, "\xC4\xEA\xB6\xC8");
}

TEST(Time, DosDateTimeAndFileTime) {
    // A DOS date packs year - 1980, month and day into 7, 4 and 5 bits; a time packs hour, minute
    // and second / 2 into 5, 6 and 5. 0x5B94 is 45, 12, 20, so 2025-12-20, and 0x8C2F is 17, 33,
    // 15, so 17:33:30. The other rows are the first and last dates the format can hold.
    struct Row { uint16_t date, time; uint16_t y, mo, d, h, mi, s; } rows[] = {
        {0x0021, 0x0000, 1980, 1, 1, 0, 0, 0},
        {0x5B94, 0x8C2F, 2025, 12, 20, 17, 33, 30},
        {0xFF9F, 0xBF7D, 2107, 12, 31, 23, 59, 58},
    };
    for (const auto& r : rows) {
        uint64_t ft = 0;
        ASSERT_TRUE(plat::DosDateTimeToFileTime(r.date, r.time, ft)) << r.date;
        plat::SystemTime st;
        ASSERT_TRUE(plat::FileTimeToSystemTime(ft, st));
        EXPECT_EQ(st.year, r.y);
        EXPECT_EQ(st.month, r.mo);
        EXPECT_EQ(st.day, r.d);
        EXPECT_EQ(st.hour, r.h);
        EXPECT_EQ(st.minute, r.mi);
        EXPECT_EQ(st.second, r.s);
        // The way back is exact because the seconds in the table are even; DOS times have no odd
        // ones.
        uint16_t d2, t2;
        ASSERT_TRUE(plat::FileTimeToDosDateTime(ft, d2, t2));
        EXPECT_EQ(d2, r.date);
        EXPECT_EQ(t2, r.time);
    }
    uint64_t ft;
    EXPECT_FALSE(plat::DosDateTimeToFileTime(0x0000, 0, ft));   // month 0
    EXPECT_FALSE(plat::DosDateTimeToFileTime(0x0021, 0xC000, ft));   // hour 24
    // File times count from the start of 1601, so that moment must give 0.
    plat::SystemTime epoch{1601, 1, 1, 1, 0, 0, 0, 0};
    ASSERT_TRUE(plat::SystemTimeToFileTime(epoch, ft));
    EXPECT_EQ(ft, 0u);
    // The zone offset is not known here, so the test asks just that the two conversions cancel
    // out.
    uint64_t local = 0, back = 0;
    uint64_t now = plat::CurrentFileTime();
    ASSERT_TRUE(plat::FileTimeToLocalFileTime(now, local));
    ASSERT_TRUE(plat::LocalFileTimeToFileTime(local, back));
    EXPECT_EQ(back, now);
}

TEST(Images, SampleVolumeIsADrive) {
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(kSample));
    ASSERT_TRUE(drive.has_value());
    EXPECT_FALSE(drive->wholeDisk);
    ASSERT_NE(drive->letter, 0);
    // Registering the same image again must give the drive it already has, not use up a second
    // letter.
    auto again = plat::RegisterImage(plat::Utf8ToUtf16(kSample));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->letter, drive->letter);

    std::u16string root{drive->letter, u':', u'\\'};
    plat::FreeSpace fs;
    ASSERT_TRUE(plat::GetDiskFreeSpace(root, fs));
    EXPECT_EQ(fs.bytesPerSector, 512u);
    EXPECT_EQ(fs.sectorsPerCluster, 1u);
    // A volume is FAT32 from 65525 clusters up. 40 MiB is 81920 sectors, so one sector per cluster
    // leaves enough of them even after the FATs.
    EXPECT_GT(fs.totalClusters, 65525u);
    EXPECT_LT(fs.freeClusters, fs.totalClusters);
    // Fewer than 1000 clusters may be in use.
    EXPECT_GT(fs.freeClusters, fs.totalClusters - 1000);
    EXPECT_EQ(plat::GetDriveType(root), plat::DriveType::Fixed);
    plat::PartitionInfo pi;
    ASSERT_TRUE(plat::GetPartitionInfo(root, pi));
    // No partition entry exists to read the type from, yet the volume must report 0x0C, FAT32 with
    // LBA.
    EXPECT_EQ(pi.mbrType, 0x0C);
    std::u16string fsName;
    ASSERT_TRUE(plat::GetFileSystemName(root, fsName));
    EXPECT_EQ(fsName, u"FAT32");

    // The device name has no trailing backslash, unlike the root used above: it names the volume
    // itself, not its top folder.
    std::u16string dev = u"\\\\.\\";
    dev += drive->letter;
    dev += u':';
    auto d = plat::OpenDevice(dev);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Size(), 40u << 20);
    std::vector<uint8_t> sector(512);
    ASSERT_TRUE(d->ReadAt(0, sector.data(), 512));
    EXPECT_EQ(layout::IdentifyVolume(sector.data(), 512, 0).kind, layout::VolumeKind::Fat32);
    // Reads across the read-ahead blocks agree with one large read.
    std::vector<uint8_t> big(3 << 20), pieces(3 << 20);
    // Offset 1000 lies inside the second sector, so neither the large read nor the 768 small ones
    // start on a sector boundary.
    ASSERT_TRUE(d->ReadAt(1000, big.data(), big.size()));
    for (size_t off = 0; off < pieces.size(); off += 4096)
        ASSERT_TRUE(d->ReadAt(1000 + off, pieces.data() + off, 4096));
    EXPECT_EQ(big, pieces);
    // A read that runs past the end fails as a whole.
    EXPECT_FALSE(d->ReadAt(d->Size() - 256, sector.data(), 512));
    // Offset plus length wraps round to 501 in 64 bits, so a bounds check that simply adds the two
    // would let this read through.
    EXPECT_FALSE(d->ReadAt(UINT64_MAX - 10, sector.data(), 512));
}

TEST(Images, UnknownDevicesAndFiles) {
    EXPECT_EQ(plat::OpenDevice(u"\\\\.\\PhysicalDrive99"), nullptr);
    EXPECT_FALSE(plat::RegisterImage(u"/nonexistent/solvane/image").has_value());
    // Five bytes are less than one sector. The inner block closes the stream, so the text is in
    // the file before RegisterImage looks at it.
    std::string tiny = TempPath("tiny.img");
    { std::ofstream(tiny, std::ios::binary) << "short"; }
    EXPECT_FALSE(plat::RegisterImage(plat::Utf8ToUtf16(tiny)).has_value());
    plat::DeleteFile(plat::Utf8ToUtf16(tiny));
}

TEST(Images, WholeDiskWithPartitions) {
    // An MBR with two FAT partitions made from the sample's boot sector.
    std::vector<uint8_t> vol(40 << 20);
    {
        auto f = plat::OpenFile(plat::Utf8ToUtf16(kSample), plat::CreateMode::OpenExisting, false);
        ASSERT_NE(f, nullptr);
        size_t got = 0;
        ASSERT_TRUE(f->Read(vol.data(), vol.size(), got));
        ASSERT_EQ(got, vol.size());
    }
    // In sectors: the first partition starts at 1 MiB, and 40 << 11 is 81920 sectors or 40 MiB.
    // The second follows directly at 83968, and the disk ends with it at 81 MiB.
    const uint32_t start1 = 2048, start2 = 2048 + (40 << 11);
    std::vector<uint8_t> disk((start2 + (40 << 11)) * 512ull);
    // MBR numbers are little-endian: the lowest byte goes first.
    auto put32 = [&](size_t o, uint32_t v) { for (int i = 0; i < 4; ++i) disk[o + i] = uint8_t(v >> (8 * i)); };
    // Partition entries are 16 bytes long and start at 446. Within one, byte 4 is the type, bytes
    // 8 to 11 the first sector and bytes 12 to 15 the sector count. The two types differ so that
    // the checks below can tell the entries apart.
    disk[446 + 4] = 0x0C; put32(446 + 8, start1); put32(446 + 12, 40 << 11);
    disk[462 + 4] = 0x0B; put32(462 + 8, start2); put32(462 + 12, 40 << 11);
    disk[510] = 0x55; disk[511] = 0xAA;
    std::memcpy(&disk[start1 * 512ull], vol.data(), vol.size());
    // The second partition gets just the first 64 sectors, boot sector included; the rest stays
    // zero. The checks below ask for no more than its presence and type.
    std::memcpy(&disk[start2 * 512ull], vol.data(), 512 * 64);
    std::string path = TempPath("disk.img");
    {
        auto f = plat::OpenFile(plat::Utf8ToUtf16(path), plat::CreateMode::CreateAlways, true);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->Write(disk.data(), disk.size()));
    }
    auto drive = plat::RegisterImage(plat::Utf8ToUtf16(path));
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->wholeDisk);
    EXPECT_GE(drive->driveNumber, 16u);
    ASSERT_EQ(drive->partitions.size(), 2u);
    EXPECT_EQ(drive->partitions[0].startOffset, start1 * 512ull);
    EXPECT_EQ(drive->partitions[1].mbrType, 0x0B);
    plat::DriveGeometry g;
    ASSERT_TRUE(plat::GetDriveGeometry(drive->driveNumber, g));
    EXPECT_EQ(g.bytesPerSector, 512u);
    // The exact size is the image's length in bytes, not a size rounded to whole cylinders.
    EXPECT_EQ(g.exactSize, disk.size());
    std::u16string root{drive->partitions[0].letter, u':', u'\\'};
    plat::FreeSpace fs;
    ASSERT_TRUE(plat::GetDiskFreeSpace(root, fs));
    EXPECT_GT(fs.totalClusters, 65525u);
    plat::PartitionInfo pi;
    ASSERT_TRUE(plat::GetPartitionInfo(root, pi));
    EXPECT_EQ(pi.mbrType, 0x0C);
    // The offset counts from the start of the disk: 2048 * 512 = 1048576.
    EXPECT_EQ(pi.startingOffset, start1 * 512ull);
    auto whole = plat::OpenDevice(u"\\\\.\\PhysicalDrive" + plat::Utf8ToUtf16(std::to_string(drive->driveNumber)));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->Size(), disk.size());
    plat::DeleteFile(plat::Utf8ToUtf16(path));
}

// The digests of the system's cryptography (nettle, or CNG on Windows) against the published
// test values (RFC 1321, FIPS 180-2), fed whole and in pieces that cross the blocks; a file
// hashed as it is read.
TEST(Digests, KnownValues) {
    // A million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its
    // own.
    const std::string million(1000000, 'a');
    const struct {
        plat::HashKind kind;
        std::string data;
        const char* digest;
    } cases[] = {
        {plat::HashKind::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {plat::HashKind::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {plat::HashKind::Md5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {plat::HashKind::Md5, million, "7707d6ae4e027c70eea2a935c2296f21"},
        {plat::HashKind::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {plat::HashKind::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {plat::HashKind::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {plat::HashKind::Sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    const std::u16string path = plat::Utf8ToUtf16(TempPath("digest.bin"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digest);
        auto whole = plat::MakeHasher(c.kind);
        ASSERT_NE(whole, nullptr);
        whole->Update(c.data.data(), c.data.size());
        EXPECT_EQ(whole->HexDigest(), c.digest);
        auto pieces = plat::MakeHasher(c.kind);
        // Pieces of 1, 4, 13, 40, 121 ... bytes start at 0, 1, 5, 18, 58 ..., so the fifth crosses
        // the block boundary at 64. The last piece is cut to what is left; empty data gets no
        // Update at all and must still give its digest.
        for (size_t at = 0, n = 1; at < c.data.size(); at += n, n = n * 3 + 1)
            pieces->Update(c.data.data() + at, std::min(n, c.data.size() - at));
        EXPECT_EQ(pieces->HexDigest(), c.digest);
        // The cases share one path and CreateNew refuses an existing file, so the previous one has
        // to go first.
        plat::DeleteFile(path);
        auto f = plat::OpenFile(path, plat::CreateMode::CreateNew, true);
        ASSERT_TRUE(f && f->Write(c.data.data(), c.data.size()));
        // Closes the file, so that HashFile opens it with everything written.
        f.reset();
        EXPECT_EQ(plat::HashFile(path, c.kind), c.digest);
    }
    plat::DeleteFile(path);
    EXPECT_EQ(plat::HashFile(path, plat::HashKind::Md5), "");   // no file, no digest
}

TEST(Files, CreateNewWriteCutCopyDelete) {
    std::u16string a = plat::Utf8ToUtf16(TempPath("file-a.bin"));
    std::u16string b = plat::Utf8ToUtf16(TempPath("file-b.bin"));
    plat::DeleteFile(a);
    plat::DeleteFile(b);
    {
        auto f = plat::OpenFile(a, plat::CreateMode::CreateNew, true);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->Write("0123456789", 10));
        // SetEnd cuts at the current position, so the Seek decides the new length: 10 bytes become
        // 4.
        ASSERT_TRUE(f->Seek(4));
        ASSERT_TRUE(f->SetEnd());
        EXPECT_EQ(f->Size(), 4u);
    }
    EXPECT_EQ(plat::OpenFile(a, plat::CreateMode::CreateNew, true), nullptr);   // only if absent
    EXPECT_NE(plat::GetFileAttributes(a), plat::kInvalidAttributes);
    EXPECT_EQ(plat::GetFileAttributes(a) & plat::kAttrDirectory, 0u);
    // The last argument forbids overwriting: the first copy succeeds, and the same call then fails
    // because b exists.
    ASSERT_TRUE(plat::CopyFile(a, b, true));
    EXPECT_FALSE(plat::CopyFile(a, b, true));
    EXPECT_EQ(ReadAll(plat::Utf16ToUtf8(b)), "0123");
    ASSERT_TRUE(plat::DeleteFile(a));
    ASSERT_TRUE(plat::DeleteFile(b));
    EXPECT_EQ(plat::GetFileAttributes(a), plat::kInvalidAttributes);
}

TEST(Files, FoldersAndListing) {
    std::u16string dir = plat::Utf8ToUtf16(TempPath("dir-") + "列表");
    ASSERT_TRUE(plat::CreateDirectory(dir));
    EXPECT_FALSE(plat::CreateDirectory(dir));
    EXPECT_NE(plat::GetFileAttributes(dir) & plat::kAttrDirectory, 0u);
    std::u16string file = plat::JoinPath(dir, u"文件.txt");
    { auto f = plat::OpenFile(file, plat::CreateMode::CreateAlways, true); ASSERT_TRUE(f && f->Write("abc", 3)); }
    std::vector<plat::DirEntry> entries;
    ASSERT_TRUE(plat::ListDirectory(dir, entries));
    // One entry means that "." and ".." are not listed.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"文件.txt");
    EXPECT_EQ(entries[0].size, 3u);
    plat::DeleteFile(file);
    std::error_code ec;
    // remove takes a folder only when it is empty, hence the file is deleted first. A folder left
    // behind would make CreateDirectory fail for the same path next time.
    std::filesystem::remove(std::filesystem::path(dir), ec);
}

}  // namespace
