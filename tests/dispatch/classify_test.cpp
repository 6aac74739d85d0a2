// Volume classification and the failures of the scan dispatch: families of partition types and
// file-system names, the refusals and their messages, the log lines.
#include <gtest/gtest.h>

#include "tests/common/scan_context.h"
#include "core/strings.h"
#include "disk/log.h"
#include "dispatch_test_util.h"
#include "scan/dispatch.h"
#include "tests/common/test_files.h"

using namespace dispatch_test;

namespace {

// Family 1 is NTFS, 2 is FAT and 0 is a type that is not scanned. A flagged byte does not simply
// take the family of its low bits: 0x01 is FAT but 0x81 is NTFS, while 0x04 is FAT and 0x84 is
// nothing. The last row pins such neighbours, so a change to the masking shows up here.
TEST(PartitionFamily, TypeBytes) {
    struct Case { uint8_t type; int family; } cases[] = {
        {0x01, 2}, {0x04, 2}, {0x06, 2}, {0x0B, 2}, {0x0C, 2}, {0x0E, 2},   // FAT
        {0x07, 1},                                                          // NTFS
        {0x86, 1}, {0x87, 1}, {0x81, 1}, {0x8B, 1}, {0x8C, 1}, {0x8E, 1},   // flagged: NTFS family
        {0xC6, 1}, {0xC7, 1},                                               // 0x80 set, low bits 0x06/0x07
        {0x00, 0}, {0x05, 0}, {0x0F, 0}, {0x83, 0}, {0x80, 0}, {0x84, 0}, {0xEE, 0}, {0x02, 0},
    };
    // The cast to int makes the stream print a number; a uint8_t would print as a character.
    for (const Case& c : cases) EXPECT_EQ(FamilyOfPartitionType(c.type), c.family) << std::hex << int(c.type);
}

// GPT volumes are told apart by file-system name, without regard to case ("fat32" gives 2 like
// "FAT32"). exFAT is a family of its own, 3, and an unknown or empty name gives 0.
TEST(PartitionFamily, FileSystemNamesOfGptVolumes) {
    struct Case { const char16_t* name; int family; } cases[] = {
        {u"NTFS", 1}, {u"FAT", 2}, {u"FAT32", 2}, {u"fat32", 2}, {u"exFAT", 3}, {u"ReFS", 0}, {u"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FamilyOfFileSystem(c.name), c.family) << plat::Utf16ToUtf8(c.name);
}

TEST(PartitionFamily, ImagesAnswerFromTheirBootSectorOrPartitionTable) {
    struct Case { const char* image; int partition; int family; } cases[] = {
        {"fat/fat12.img", 0, 2}, {"fat/fat32.img", 0, 2}, {"ntfs/ntfs-1k.img", 0, 1},
        {"raw/two-part-disk.img", 1, 2}, {"raw/two-part-disk.img", 2, 2},
    };
    for (const Case& c : cases) {
        plat::ImageDrive d = Register(FixtureImage(c.image));
        // Partition numbers count from 1, so partition 2 is partitions[1]; 0 marks an image that
        // is itself a volume and has its own letter.
        const char16_t letter = c.partition ? d.partitions[c.partition - 1].letter : d.letter;
        EXPECT_EQ(CFileList::GetDrivePartitionType(letter), c.family) << c.image;
        // Starts at a value that is no family, so the check below fails if IsScanPossible returns
        // true without setting it.
        int family = -1;
        EXPECT_TRUE(CFileList::IsScanPossible(LogicalDriveKey(letter), family, engine::CurrentPrompter()));
        EXPECT_EQ(family, c.family);
    }
}

// A letter that neither the system nor a registered image uses.
char16_t UnusedLetter() {
    const std::vector<std::u16string> drives = plat::GetLogicalDrives();
    for (char16_t c = u'z'; c >= u'a'; --c) {
        bool used = plat::FindImageByLetter(c) != nullptr;
        // A root's first character is its letter, in either case, while c runs through small
        // letters; hence the lowering before the comparison.
        for (const auto& root : drives) used = used || plat::AsciiLower(root[0]) == c;
        if (!used) return c;
    }
    // All 26 letters are taken. Callers must check for 0 before they use the letter.
    return 0;
}

TEST(PartitionFamily, Windows9xIsAlwaysFat) {
    const char16_t letter = UnusedLetter();
    ASSERT_NE(letter, 0);
    win9xMode = true;
    EXPECT_EQ(CFileList::GetDrivePartitionType(letter), 2);
    // The flag is global: left set, it would make later tests in this process see FAT for any
    // letter.
    win9xMode = false;
    EXPECT_EQ(CFileList::GetDrivePartitionType(letter), 0) << "no such drive";
}

TEST(ScanRefusal, AVolumeWithoutAFileSystemIsNotOpened) {
    // A volume image whose boot sector is wiped once it is open. (An image that holds no file
    // system from the start is a whole disk without partitions.)
    const std::string blank = ScratchPath("wiped.img");
    // Works on a scratch copy, since the image is overwritten below and other tests read the
    // fixture.
    ASSERT_TRUE(testfs::WriteAll(blank, testfs::ReadAll(FixtureImage("fat/fat16.img"))));
    plat::ImageDrive d = Register(blank);
    ASSERT_NE(d.letter, 0);
    ASSERT_TRUE(testfs::WriteAll(blank, std::string(64 * 1024, '\0')));
    const DriveKey key = LogicalDriveKey(d.letter);
    // The prompter is not handed to the scan, so it has to exist before BuildFileList runs in
    // order to catch the message.
    RecordingPrompter prompter;
    CFileList list;
    ScriptedProgress progress;
    EXPECT_FALSE(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0));
    EXPECT_EQ(list.FindDriveScan(key), nullptr);
    EXPECT_EQ(progress.shown, 0) << "the dialog stays hidden when the drive does not open";
    ASSERT_EQ(prompter.texts.size(), 1u);
    const std::u16string head = u"无法打开驱动器 " + key + u"\n";
    // Only the first line, up to and including the line break, is compared; the reason after it is
    // left open.
    EXPECT_EQ(prompter.texts[0].substr(0, head.size()), head);
    EXPECT_EQ(prompter.types[0], engine::kMsgOk | engine::kMsgIconWarning);
}

// The second partition (FAT16) of the two-partition disk under other partition type bytes.
TEST(ScanRefusal, PartitionTypesDecideTheFamily) {
    const std::string disk = testfs::ReadAll(FixtureImage("raw/two-part-disk.img"));
    ASSERT_GT(disk.size(), 512u);
    // 0x83 is refused by its family alone, so its message has a second line with the reason. 0x86
    // and 0x07 pass as NTFS and fail only when the FAT volume is opened as NTFS, which gives the
    // other message.
    struct Case { uint8_t type; bool stored; const char16_t* message; } cases[] = {
        {0x0B, true, nullptr},                                      // any FAT type byte scans as FAT
        {0x83, false, u"无法打开驱动器 %s\n分区类型无法识别"},           // not a type we know
        {0x86, false, u"打开驱动器 %s 错误。请确定您拥有管理员权限。"},   // flagged: NTFS, which it is not
        {0x07, false, u"打开驱动器 %s 错误。请确定您拥有管理员权限。"},
    };
    for (const Case& c : cases) {
        std::string patched = disk;
        // The MBR's table starts at byte 446 with 16-byte entries, and the type is byte 4 of an
        // entry: 446 + 16 + 4 = 466 is the second partition's type.
        patched[446 + 16 + 4] = static_cast<char>(c.type);
        // The number in the name is decimal: type 0x83 gives two-part-131.img. Each case has its
        // own file.
        const std::string path = ScratchPath("two-part-" + std::to_string(c.type) + ".img");
        ASSERT_TRUE(testfs::WriteAll(path, patched));
        plat::ImageDrive d = Register(path);
        ASSERT_EQ(d.partitions.size(), 2u);
        const DriveKey key = LogicalDriveKey(d.partitions[1].letter);
        RecordingPrompter prompter;
        CFileList list;
        ScriptedProgress progress;
        EXPECT_EQ(list.BuildFileList(key, TestScanContext(&progress), false, 0, 0), c.stored) << int(c.type);
        EXPECT_EQ(list.FindDriveScan(key) != nullptr, c.stored);
        if (c.message) {
            ASSERT_EQ(prompter.texts.size(), 1u) << int(c.type);
            EXPECT_EQ(prompter.texts[0], FormatText(c.message, key)) << int(c.type);
        } else {
            // A scan that succeeds must not prompt at all.
            EXPECT_TRUE(prompter.texts.empty());
        }
    }
}

TEST(ScanLog, EntryAndFamilyLinesOfModuleApp) {
    const std::string logPath = ScratchPath("dispatch.log");
    ASSERT_TRUE(OpenLogFile(plat::Utf8ToUtf16(logPath).c_str()));
    plat::ImageDrive n = Register(FixtureImage("ntfs/ntfs-512.img"));
    plat::ImageDrive f = Register(FixtureImage("fat/fat12.img"));
    CFileList list;
    ScriptedProgress progress;
    EXPECT_TRUE(list.BuildFileList(LogicalDriveKey(n.letter), TestScanContext(&progress), false, 0, 0));
    EXPECT_TRUE(list.BuildFileList(LogicalDriveKey(f.letter), TestScanContext(&progress), false, 0, 0));
    // Ends logging to the file before it is read back.
    OpenLogFile(nullptr);
    const std::u16string log = plat::AnsiToUtf16(testfs::ReadAll(logPath));
    // The line break right after the bracket keeps this from matching the family line, which goes
    // on with a colon.
    for (const DriveKey& key : {LogicalDriveKey(n.letter), LogicalDriveKey(f.letter)})
        EXPECT_NE(log.find(u" APP INFO  CFileList::BuildFileList(" + key + u")\r\n"), std::u16string::npos);
    EXPECT_NE(log.find(u" APP INFO  CFileList::BuildFileList(" + LogicalDriveKey(n.letter) + u"): 驱动器是 NTFS\r\n"),
              std::u16string::npos);
    EXPECT_NE(log.find(u" APP INFO  CFileList::BuildFileList(" + LogicalDriveKey(f.letter) + u"): 驱动器是 FAT\r\n"),
              std::u16string::npos);
}

// The texts are checked with %s still in place, as the drive key is filled in later. The refusal
// of type 0x83 above is IDS_CANNOT_OPEN_DRIVE, a line break and IDS_UNKNOWN_PARTITION, so a change
// of wording here must be made there too.
TEST(ScanMessages, TheStringTableHoldsTheScanTexts) {
    EXPECT_EQ(LoadStringText(IDS_SCANNING), u"正在查找已删除的文件。请耐心等候。");
    EXPECT_EQ(LoadStringText(IDS_NTFS_OPEN_FAILED), u"打开驱动器 %s 错误。请确定您拥有管理员权限。");
    EXPECT_EQ(LoadStringText(IDS_UNKNOWN_PARTITION), u"分区类型无法识别");
    EXPECT_EQ(LoadStringText(IDS_CANNOT_OPEN_DRIVE), u"无法打开驱动器 %s");
}

}  // namespace
