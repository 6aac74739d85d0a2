/*
 * Turns message ids, system error codes, the engine's Chinese texts and recovery chances into
 * wording in one language, English or Chinese, chosen for the whole process. The language is first
 * taken from the user's locale and can be replaced later; each lookup reads it afresh, so a change
 * affects only texts fetched after it. Fixed wording sits in a table indexed directly by id, and
 * compile-time checks keep that table and the enum in step. Templates get their values put in by
 * position. System errors use the same table first and fall back to the platform's own message,
 * while engine texts are matched by their Chinese wording and replaced by an English one.
 */
#include "cli/texts.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace cli {
namespace {

// One row of the table: an id with its two wordings. The id isn't needed for the lookup, which
// goes by position; it is there so that the compiler can check that position.
struct Entry {
    Text id;
    // Both wordings must hold the same number of "%s" and in the same order of meaning, since
    // values are put in from left to right whatever the language. A translation that needs another
    // word order has to be phrased around this, as nothing here can number the placeholders.
    const char* english;
    const char* chinese;
};

// In the order of the enum (checked below).
constexpr Entry kTexts[] = {
    {Text::CannotOpen, "cannot open: %s", "无法打开：%s"},
    {Text::IsFolder, "this is a folder, not a disk image or a device", "这是文件夹，不是磁盘映像或设备"},
    {Text::NotFileOrDevice,
     "neither a file nor a block device (a pipe, a socket or a terminal cannot be read as a disk)",
     "既不是文件也不是块设备（管道、套接字或终端不能当作磁盘读取）"},
    {Text::FileAccessDenied, "permission denied: this user may not read the file", "权限不足：当前用户不能读取该文件"},
    {Text::EwfNotBuilt, "an Expert Witness (E01) image: this format is not supported by this build",
     "Expert Witness（E01）映像：此版本不支持该格式"},
    {Text::EwfIncomplete,
     "an Expert Witness (E01) image that is incomplete or damaged: a segment file is cut short (a copy that did not "
     "finish) or missing, so part of the disk it holds is not there",
     "Expert Witness（E01）映像不完整或已损坏：某个分段文件被截断（复制未完成）或缺失，映像所含磁盘的一部分数据不在其中"},
    {Text::SplitPieceMissing, "a piece of the split image is missing: %s (%s follows it)",
     "分卷映像缺少一个分卷：%s（其后还有 %s）"},
    {Text::OffsetPastEnd, "--offset: the file ends before byte %s", "--offset：文件在第 %s 字节之前就结束了"},
    {Text::BadOffset, "--offset: \"%s\" is not a number of sectors, nor of bytes with a suffix (1048576B, 1M)",
     "--offset：“%s”既不是扇区数，也不是带后缀的字节数（1048576B、1M）"},
    {Text::EmptyFile, "the file is empty", "文件是空的"},
    {Text::TooSmall, "the file holds only %s byte(s), too few for a volume or a disk",
     "文件只有 %s 字节，容纳不下卷或磁盘"},
    {Text::NotAVolume, "not a FAT12, FAT16, FAT32, NTFS or exFAT volume, and no partition table",
     "不是 FAT12、FAT16、FAT32、NTFS 或 exFAT 卷，也没有分区表"},
    {Text::MetadataDamaged,
     "the volume's metadata is damaged (%s): the basic scan cannot list its files, but a physical scan, which "
     "recognises files by their contents, can still find them",
     "卷的元数据已损坏（%s）：基本扫描无法列出其文件，但按内容识别文件的物理扫描仍能找到它们"},
    {Text::DamagedMft, "its MFT cannot be read", "无法读取其主文件表（MFT）"},
    {Text::DamagedFat, "its boot sector or allocation table cannot be used", "其引导扇区或文件分配表无法使用"},
    {Text::DamagedExfat, "neither of its boot regions can be used", "其主引导区和备份引导区均无法使用"},
    {Text::DamagedMetadata, "its file-system metadata cannot be used", "其文件系统元数据无法使用"},
    {Text::ShorterThanVolume,
     "the image is shorter than the volume (%s of %s bytes): what lies past its end cannot be read",
     "映像比卷短（%s / %s 字节）：映像末尾之后的内容无法读取"},
    {Text::CutVolume,
     "the image ends after %s bytes, inside the %s volume it starts with (%s bytes) and before that volume's "
     "metadata does: the basic scan cannot read it; --physical searches the sectors the image holds",
     "映像在 %s 字节后就结束了，位于其开头的 %s 卷（%s 字节）之内，且早于该卷元数据的结尾：基本扫描无法读取它；"
     "--physical 可搜索映像中现有的扇区"},
    {Text::UnreadableRecords, "%s MFT record(s) could not be read", "%s 个 MFT 记录无法读取"},
    {Text::UnreadableUnits,
     "%s unit(s) of the range could not be read (units %s to %s): the physical scan's result is incomplete",
     "范围内有 %s 个单元无法读取（单元 %s 至 %s）：物理扫描的结果不完整"},
    {Text::DriveNotScanned, "the drive could not be scanned", "无法扫描该驱动器"},
    {Text::SysFileNotFound, "no such file or device", "系统找不到指定的文件。"},
    {Text::SysAccessDenied, "access denied (reading a device needs administrator or root rights)",
     "拒绝访问（读取设备需要管理员或 root 权限）。"},
    {Text::SysNotReady, "the device is not ready", "设备未就绪。"},
    {Text::SysReadFault, "the device cannot be read", "系统无法从指定的设备上读取。"},
    {Text::SysEndOfFile, "the end of the file was reached", "已到文件结尾。"},
    {Text::SysNotSupported, "not supported", "不支持该请求。"},
    {Text::SysInvalidParameter, "invalid parameter", "参数错误。"},
    {Text::SysUnrecognizedVolume, "the volume holds no file system that is known", "卷不包含可识别的文件系统。"},
    {Text::SysDiskFull, "the disk is full", "磁盘空间不足。"},
    {Text::SysError, "system error %s", "系统错误 %s"},
    {Text::UnknownCommand, "unknown command \"%s\" (the commands: %s; see solvane-cli --help)",
     "未知的命令“%s”（命令：%s；见 solvane-cli --help）"},
    {Text::CommandRequired, "a command is required: %s (see solvane-cli --help)",
     "需要一个命令：%s（见 solvane-cli --help）"},
    {Text::LogCannotOpen, "--log: cannot write the log: %s", "--log：无法写入日志：%s"},
    {Text::LogEmptyPath, "--log: an empty path names no file", "--log：空路径不是任何文件"},
    {Text::NotASize, "\"%s\" is not a size (bytes, or with k, M, G or T: 10k, 5M, 2G)",
     "“%s”不是大小（字节数，或带 k、M、G、T：10k、5M、2G）"},
    {Text::OptionForValue, "%s is an option, not a value: give the values right after the option that takes them",
     "%s 是选项而不是值：请把值紧接在需要它们的选项之后"},
    {Text::SummaryNeedsJson, "--summary needs --json", "--summary 需要与 --json 一起使用"},
    {Text::SourceRequired, "SOURCE is required (or --list-types)", "需要指定 SOURCE（或 --list-types）"},
    {Text::PartitionFromOne, "partitions are numbered from 1", "分区从 1 开始编号"},
    {Text::PartitionNeedsDisk, "--partition needs a whole disk with a partition table; this is a volume",
     "--partition 需要带分区表的整个磁盘；这是一个卷"},
    {Text::NoSuchPartition, "there is no partition %s", "没有分区 %s"},
    {Text::PartitionName, "partition %s", "分区 %s"},
    {Text::PartitionsScanned, "scanned %s", "已扫描 %s"},
    {Text::PartitionNameScanned, "%s (%s)", "%s（%s）"},
    {Text::ListSeparator, ", ", "、"},
    {Text::PartitionsNotScanned, "; not scanned: %s; --physical scans every sector of the disk",
     "；未扫描：%s；--physical 扫描磁盘的每个扇区"},
    {Text::NoPartitionScanned,
     "no partition holds a known file system: --physical scans every sector of the disk",
     "没有分区包含可识别的文件系统：--physical 扫描磁盘的每个扇区"},
    {Text::NoPartitionUsable, "no partition could be scanned: %s; --physical scans every sector of the disk",
     "没有可扫描的分区：%s；--physical 扫描磁盘的每个扇区"},
    {Text::PartitionNameUnknown, "%s (no known file system)", "%s（没有可识别的文件系统）"},
    {Text::PartitionNameUnusable, "%s (%s, unusable: see above)", "%s（%s，无法使用：见上文）"},
    {Text::PartitionNoLetter, "partition %s has no drive letter", "分区 %s 没有驱动器号"},
    {Text::PartitionPastEnd, "partition %s starts at byte %s, past the end of the image (%s bytes): the image was cut short",
     "分区 %s 从第 %s 字节开始，超出了映像的末尾（%s 字节）：映像不完整"},
    {Text::PartitionNamePastEnd, "%s (past the end of the image)", "%s（超出映像末尾）"},
    {Text::EveryPartitionPastEnd,
     "every partition starts past the end of the image (%s bytes): the image was cut short; --physical searches the "
     "sectors it holds",
     "所有分区都从映像末尾（%s 字节）之后开始：映像不完整；--physical 可搜索映像中现有的扇区"},
    {Text::PhysicalOptionsOnly, "--types, --first, --end and --min-chance need --physical",
     "--types、--first、--end 和 --min-chance 需要与 --physical 一起使用"},
    {Text::EndAfterFirst, "--end must lie after --first", "--end 必须在 --first 之后"},
    {Text::FirstPastEnd, "--first %s lies past the last unit to examine (%s)", "--first %s 超出了最后一个可检查的单元（%s）"},
    {Text::UnknownType, "unknown file type \"%s\" (see scan --list-types)", "未知的文件类型“%s”（见 scan --list-types）"},
    {Text::NoTypesNamed, "--types names no file type", "--types 没有指定文件类型"},
    {Text::Deleted, "(deleted)", "（已删除）"},
    {Text::Existing, "(existing)", "（现有）"},
    {Text::ScanSummary, "%s deleted file(s), %s deleted folder(s)", "%s 个已删除的文件，%s 个已删除的文件夹"},
    {Text::ScanCancelled, " (scan cancelled: partial result)", "（扫描已取消：部分结果）"},
    {Text::ChanceExcellent, "excellent", "极好"},
    {Text::ChanceGood, "good", "可能较好"},
    {Text::ChancePoor, "poor", "不良"},
    {Text::ChanceUnrecoverable, "unrecoverable", "不可恢复"},
    {Text::ChanceUnknown, "unknown", "未知"},
    {Text::InfoVolume, "%s: %s volume", "%s：%s 卷"},
    {Text::InfoDisk, "%s: disk, %s bytes, sector size %s, %s partition(s)", "%s：磁盘，%s 字节，扇区大小 %s，%s 个分区"},
    {Text::InfoDiskTable, "Partition table: %s, read in %s-byte sectors", "分区表：%s，按 %s 字节的扇区读取"},
    {Text::InfoFileSystem, "File system:    ", "文件系统：      "},
    {Text::InfoSectorSize, "Sector size:    ", "扇区大小：      "},
    {Text::InfoClusterSize, "Cluster size:   ", "簇大小：        "},
    {Text::InfoTotalClusters, "Total clusters: ", "簇总数：        "},
    {Text::InfoFreeClusters, "Free clusters:  ", "空闲簇：        "},
    {Text::InfoDrive, "Drive:          %s (%s media), model \"%s\"", "驱动器：        %s（%s），型号“%s”"},
    {Text::InfoTotalSectors, "Total sectors:  ", "扇区总数：      "},
    {Text::InfoPartition, "Partition %s: type 0x%s, start sector %s (offset %s), %s bytes, %s",
     "分区 %s：类型 0x%s，起始扇区 %s（偏移 %s），%s 字节，%s"},
    {Text::InfoGptPartition, "Partition %s: %s \"%s\", start sector %s (offset %s), %s bytes, %s",
     "分区 %s：%s“%s”，起始扇区 %s（偏移 %s），%s 字节，%s"},
    {Text::InfoUnknownFileSystem, "unknown file system", "未知的文件系统"},
    {Text::InfoPastEnd, "past the end of the image", "超出映像末尾"},
    {Text::InfoOffset, "Starts at byte %s of the file (--offset)", "从文件的第 %s 字节开始（--offset）"},
    {Text::InfoBytes, "%s bytes", "%s 字节"},
    {Text::CannotOpenAsDrive, "cannot open as a physical drive: %s", "无法作为物理驱动器打开：%s"},
    {Text::MediaRemovable, "removable", "可移动"},
    {Text::MediaFixed, "fixed", "固定"},
    {Text::MediaOther, "other", "其他"},
    {Text::DrivesPhysical, "Physical drives:", "物理驱动器："},
    {Text::DrivesLogical, "Logical volumes:", "逻辑卷："},
    {Text::DrivesNone, "  (none)", "  （无）"},
    {Text::DrivesPhysicalLine, "%s sectors of %s bytes, %s, model \"%s\"", "%s 个 %s 字节的扇区，%s，型号“%s”"},
    {Text::DrivesVolumeSpace, ", %s bytes, %s free", "，%s 字节，可用 %s"},
    {Text::DriveNoRootDir, "no root directory", "无根目录"},
    {Text::DriveRemovable, "removable", "可移动"},
    {Text::DriveFixed, "fixed", "固定"},
    {Text::DriveRemote, "remote", "网络"},
    {Text::DriveCdRom, "cd-rom", "光盘"},
    {Text::DriveRamDisk, "ram disk", "内存盘"},
    {Text::DriveUnknown, "unknown", "未知"},
    {Text::SearchEmptyName, "--name: an empty pattern matches no file name", "--name：空模式不匹配任何文件名"},
    {Text::SearchBadDate, "%s: \"%s\" is not a date YYYY-MM-DD[THH:MM[:SS]]",
     "%s：“%s”不是 YYYY-MM-DD[THH:MM[:SS]] 格式的日期"},
    {Text::SearchBadHex, "--hex: \"%s\" is not a string of hexadecimal digits", "--hex：“%s”不是十六进制数字串"},
    {Text::SearchEmptySizeRange, "--min-size %s and --max-size %s leave no size between them",
     "--min-size %s 与 --max-size %s 之间没有任何大小"},
    {Text::SearchEmptyDateRange, "--after %s lies after --before %s: no time is between them",
     "--after %s 晚于 --before %s：两者之间没有任何时间"},
    {Text::SearchEmptyText, "--text: an empty text would match every file", "--text：空文本会匹配所有文件"},
    {Text::SearchBadDays, "\"%s\" is not a number of days from 1 to 999999", "“%s”不是 1 到 999999 之间的天数"},
    {Text::SearchTextNotInCodePage, "--text: \"%s\" cannot be written in this system's code page",
     "--text：“%s”无法用本系统的代码页表示"},
    {Text::SearchNoFolder, "--in: there is no folder \"%s\" in the scan", "--in：扫描结果中没有文件夹“%s”"},
    {Text::SearchFound, "%s file(s) found", "找到 %s 个文件"},
    {Text::SearchCancelled, " (cancelled: partial result)", "（已取消：部分结果）"},
    {Text::UndeleteRestoredLine, "restored  %s  %s", "已恢复  %s  %s"},
    {Text::UndeleteSkippedLine, "skipped   %s: the file exists and was kept", "已跳过  %s：文件已经存在，未覆盖"},
    {Text::UndeleteFailedLine, "failed    %s: %s", "失败    %s：%s"},
    {Text::UndeleteEmptyLine, "skipped   %s: the file is empty, there is nothing to restore", "已跳过  %s：文件为空，没有可恢复的数据"},
    {Text::UndeleteSummary, "%s file(s) restored, %s failed, %s skipped", "已恢复 %s 个文件，%s 个失败，%s 个跳过"},
    {Text::UndeleteCancelled, " (cancelled)", "（已取消）"},
    {Text::UndeleteKept, "the file exists and was kept", "文件已经存在，未覆盖"},
    {Text::UndeleteEmpty, "the file is empty, there is nothing to restore", "文件为空，没有可恢复的数据"},
    {Text::UndeleteNoData, "the file is damaged or holds no data", "无法恢复该文件，因为它已损坏或不包含数据"},
    {Text::UndeleteMftUnreadable, "its MFT record cannot be read", "读取该文件 MFT 记录错误"},
    {Text::UndeleteWriteFailed, "writing the data failed", "写入数据时发生错误"},
    {Text::UndeleteWriteFailedWhy, "writing the data failed: %s", "写入数据时发生错误：%s"},
    {Text::UndeleteIntegrity, "the data size check failed: the restored file (kept) may hold wrong data",
     "数据完整性检查失败。恢复的文件可能包含错误的数据"},
    {Text::UndeleteClusterUnreadable, "cluster %s cannot be read", "读取簇 %s 时发生错误"},
    {Text::UndeleteFolderFailed, "the folder cannot be created", "无法创建文件夹"},
    {Text::UndeleteNothingChosen, "nothing chosen: give --all, --id N or --path PATTERN",
     "没有选择任何内容：请给出 --all、--id N 或 --path PATTERN"},
    {Text::UndeleteUnmatched, "%s names no record of the scan", "%s 未指定扫描结果中的任何记录"},
    {Text::UndeleteBadId, "--id %s: not an id as scan prints them (8, 1:8, c12 or 1:c12)",
     "--id %s：不是 scan 输出的编号（8、1:8、c12 或 1:c12）"},
    {Text::UndeleteIdCarved, "--id %s names a file of a physical scan: add --physical",
     "--id %s 指的是物理扫描找到的文件：请加上 --physical"},
    {Text::UndeleteIdBasic, "--id %s names a record of the basic scan, not of this physical scan (its ids start with c)",
     "--id %s 指的是基本扫描的记录，不是本次物理扫描的（物理扫描的编号以 c 开头）"},
    {Text::UndeleteIdNeedsPartition,
     "--id %s: the records of a whole disk carry their partition, as scan prints them (for example %s)",
     "--id %s：整个磁盘的记录带有其分区号，与 scan 的输出相同（例如 %s）"},
    {Text::UndeleteIdOtherPartition, "--id %s: partition %s was not scanned", "--id %s：未扫描分区 %s"},
    {Text::UndeleteNothingDeleted, "the scan found nothing deleted to restore", "扫描没有找到可恢复的已删除内容"},
    {Text::UndeleteBadDestination, "cannot use as the destination folder: %s", "不能用作目的文件夹：%s"},
    {Text::UndeleteEmptyDestination, "--to: an empty path names no folder", "--to：空路径不是任何文件夹"},
    {Text::UndeleteOnSource,
     "lies on %s, the disk being recovered: restored files could overwrite the data still to be read; choose a "
     "folder on another disk (or --force)",
     "位于正在恢复的磁盘 %s 上：恢复的文件可能覆盖尚待读取的数据；请选择其他磁盘上的文件夹（或使用 --force）"},
    {Text::UndeleteLogAt, "the undelete log is %s", "反删除日志：%s"},
    {Text::UndeleteLogFailed, "cannot write the undelete log %s: %s", "无法写入反删除日志 %s：%s"},
    {Text::UndeleteReportFailed, "cannot write the report %s: %s", "无法写入报告 %s：%s"},
    {Text::UndeleteBadHash, "--hash: unknown digest \"%s\" (md5, sha256)", "--hash：未知的摘要“%s”（md5、sha256）"},
    {Text::UndeleteScanCancelled, "scan cancelled: nothing restored", "扫描已取消：未恢复任何文件"},
    {Text::UndeleteDestNotFolder, "cannot use as the destination folder: %s is a file, not a folder",
     "不能用作目的文件夹：%s 是文件，不是文件夹"},
    {Text::UndeleteDestIsSource, "cannot use as the destination folder: %s is the source being read",
     "不能用作目的文件夹：%s 就是正在读取的源"},
    {Text::UndeleteDestNotWritable, "cannot write into %s: %s", "无法写入 %s：%s"},
    {Text::UndeleteDestTooLong, "cannot use as the destination folder: %s is longer than the system allows",
     "不能用作目的文件夹：%s 超出了系统允许的长度"},
    {Text::UndeleteDestCannotCreate, "cannot create the folder %s: %s", "无法创建文件夹 %s：%s"},
    {Text::UndeleteFolderFailedWhy, "the folder cannot be created: %s", "无法创建文件夹：%s"},
    {Text::UndeleteNameTooLong, "the name or the path is longer than the file system allows",
     "名称或路径超出了文件系统允许的长度"},
    {Text::UndeleteAccessDenied, "permission denied, or a read-only file system", "权限不足，或文件系统为只读"},
    {Text::UndeleteLinkStands, "a symbolic link stands there and is not followed", "该处是符号链接，不会跟随"},
    {Text::UndeleteRenamedLine, "restored  %s  %s  (renamed: \"%s\" was taken)",
     "已恢复  %s  %s（已改名：“%s”已被占用）"},
    {Text::UndeleteOverwriteAnswers, " [y]es / [a]ll / [n]o: ", " [y] 是 / [a] 全部是 / [n] 否："},
    // The Chinese line is the Windows program's own.
    {Text::UndeleteLogFailedWith, "Failed with error \"%s\"", "失败于错误 \"%s\""},
};
// The array takes its length from its rows, so a forgotten row would just make it shorter. This
// check catches rows missing at the end, which the order check alone would let through, because
// the rows that remain would still be in their places.
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(Text::Count), "one text per id");

// Compares the id of each row with the row's own index at compile time. Two swapped rows fail, and
// so does a row entered twice: a second IsFolder row would sit at index 2 while its id is 1. The
// enum values therefore have to run from 0 without gaps.
constexpr bool InOrder() {
    for (size_t i = 0; i < sizeof kTexts / sizeof kTexts[0]; ++i)
        if (static_cast<size_t>(kTexts[i].id) != i) return false;
    // Reached only when each row stands at the index its id names.
    return true;
}
// Say indexes the table without searching or checking, so a row out of place would show the wrong
// message with no other sign. To add a text, put its row at the same place as its enumerator.
static_assert(InOrder(), "the table follows the enum");

// Picks the starting language from the platform's language name. Only the first two characters
// count, so "zh_CN" and "zh-TW" both give Chinese; any other name, and an empty one, gives
// English.
Language FromLocale() {
    const std::string language = plat::UserLanguage();
    // Searching backwards with a start position of 0 can match only at the very beginning, which
    // makes this a prefix test. A "zh" further along in the name doesn't count.
    return language.rfind("zh", 0) == 0 ? Language::Chinese : Language::English;
}

// Holds the process-wide language and hands out a reference, so that the same function serves for
// reading and for setting it.
Language& Current() {
    // Initialised at the first call, not at program start, so the locale is asked once and only
    // when a text or the language is first needed. The language does not follow a later change of
    // the locale.
    static Language language = FromLocale();
    return language;
}

}  // namespace

// Returns a copy, so a caller cannot change the setting through it.
Language CurrentLanguage() { return Current(); }
// Assigns through the reference from Current(), so if nothing has used the language yet, the
// locale is still read first and then overridden. The assignment takes no lock: set the language
// before other threads fetch texts. Strings obtained earlier keep their wording.
void SetLanguage(Language language) { Current() = language; }

// Returns the bare wording, with any "%s" still in it. The pointer refers to a string literal: it
// stays valid for the whole run, even after the language changes, and must not be freed. The id
// must be that of a real text; Count is one past the last row.
const char* Say(Text id) {
    const Entry& e = kTexts[static_cast<size_t>(id)];
    return Current() == Language::Chinese ? e.chinese : e.english;
}

// Fills the placeholders of a text with the given values, in order. For UndeleteDestNotWritable
// with "/mnt/out" and "the disk is full" the English result is "cannot write into /mnt/out: the
// disk is full". Values are plain strings, so numbers have to be converted by the caller.
std::string Say(Text id, std::initializer_list<std::string> args) {
    const std::string format = Say(id);
    std::string out;
    // Moves on by one for each placeholder filled. Values left over when the format ends are
    // dropped.
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // Only the exact pair "%s" is a placeholder; "%%" or "%d" would be copied as written. The
        // length test comes before the look at the next character, so a "%" at the very end is
        // copied too. Going byte by byte is fine for UTF-8 Chinese, since no byte of a multi-byte
        // character equals "%".
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            // With too few values the placeholder simply vanishes from the result. The value goes
            // straight to the output and isn't scanned again, so a file name that itself contains
            // "%s" comes out unchanged.
            if (arg != args.end()) out += *arg++;
            // Steps over the "s"; the loop's own increment then moves to the character after it.
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

// Gives the wording for a platform error code. The codes listed here have their own texts in both
// languages, so their messages don't depend on what language the system speaks; other codes are
// handled after the switch.
std::string SystemErrorText(uint32_t code) {
    switch (code) {
    case plat::kErrorFileNotFound: return Say(Text::SysFileNotFound);
    case plat::kErrorAccessDenied: return Say(Text::SysAccessDenied);
    case plat::kErrorNotReady: return Say(Text::SysNotReady);
    case plat::kErrorReadFault: return Say(Text::SysReadFault);
    case plat::kErrorHandleEof: return Say(Text::SysEndOfFile);
    case plat::kErrorNotSupported: return Say(Text::SysNotSupported);
    case plat::kErrorInvalidParameter: return Say(Text::SysInvalidParameter);
    case plat::kErrorUnrecognizedVolume: return Say(Text::SysUnrecognizedVolume);
    case plat::kErrorDiskFull:
    // Two different codes mean a full disk and share one text.
    case plat::kErrorHandleDiskFull: return Say(Text::SysDiskFull);
    default: break;
    }
    // Other codes: the system's own words when they are in the same language, else the number.
    const std::string system = plat::Utf16ToUtf8(plat::ErrorText(code));
    // An empty message leaves this true, which is why emptiness has to be tested separately below.
    bool ascii = true;
    for (unsigned char c : system) ascii = ascii && c < 0x80;
    // The language of the system's message is judged by its bytes alone: pure ASCII counts as
    // English, anything else as Chinese. With English chosen, a message in Chinese characters is
    // turned down and code 1234 reads "system error 1234"; with Chinese chosen, a pure ASCII
    // message is turned down in the same way.
    if (!system.empty() && ascii == (Current() == Language::English)) return system;
    return Say(Text::SysError, {std::to_string(code)});
}

// Translates a text that arrives in Chinese, using the Chinese wording itself as the key. The
// table is searched from the top and the first match wins, first as a whole text or, for a row
// with a placeholder, by the parts around it.
std::string EngineText(const std::string& chinese) {
    // The incoming text is already in the wanted language, so no lookup is done, and texts absent
    // from the table lose nothing.
    if (Current() == Language::Chinese) return chinese;
    // The Chinese column is a key and not just wording: it must equal the incoming text byte for
    // byte, including spaces and full-width punctuation. Polishing it here alone would stop the
    // match, and English users would then see the Chinese text.
    static const struct {
        const char* chinese;
        const char* english;
    } kEngine[] = {
        {"BMP 图像", "BMP image"}, {"Jpeg 图像", "JPEG image"}, {"Canon 原始图像", "Canon raw image"},
        {"Sigma 原始图像", "Sigma raw image"}, {"Nikon 原始图像", "Nikon raw image"},
        {"Olympus 原始图像", "Olympus raw image"}, {"Kodak 原始图像", "Kodak raw image"}, {"Tiff 图像", "TIFF image"},
        {"Microsoft Word 文档", "Microsoft Word document"}, {"Microsoft Excel 文档", "Microsoft Excel document"},
        {"Microsoft PowerPoint 文档", "Microsoft PowerPoint document"},
        {"Microsoft Publisher 文档", "Microsoft Publisher document"}, {"无法识别的文档", "Unrecognised document"},
        {"RTF 文档", "RTF document"}, {"HTML 文件", "HTML file"}, {"XML 文件", "XML file"}, {"文本文件", "Text file"},
        {"MP3 文件", "MP3 file"}, {"AVI 文件", "AVI file"}, {"PDF 文档", "PDF document"}, {"ZIP 文件", "ZIP file"},
        {"PNG 图像", "PNG image"}, {"GIF 图像", "GIF image"}, {"WebP 图像", "WebP image"}, {"WAV 文件", "WAV file"},
        {"MP4 视频", "MP4 video"}, {"QuickTime 视频", "QuickTime video"}, {"3GP 视频", "3GP video"},
        {"M4A 音频", "M4A audio"}, {"HEIC 图像", "HEIC image"}, {"Word 文档 (docx)", "Word document (docx)"},
        {"Excel 工作簿 (xlsx)", "Excel workbook (xlsx)"}, {"PowerPoint 演示文稿 (pptx)", "PowerPoint presentation (pptx)"},
        {"OpenDocument 文本", "OpenDocument text"}, {"OpenDocument 电子表格", "OpenDocument spreadsheet"},
        {"OpenDocument 演示文稿", "OpenDocument presentation"}, {"7z 压缩包", "7z archive"},
        {"RAR 压缩包", "RAR archive"}, {"SQLite 数据库", "SQLite database"}, {"FLAC 音频", "FLAC audio"},
        {"图像和数码相机", "Pictures and digital cameras"}, {"文档", "Documents"}, {"音乐和视频", "Music and video"},
        {"压缩包", "Archives"},
        // Texts with one "%s": the rest of the text around it must match.
        {"硬盘 %s", "Hard disk %s"},
        {"文件“%s”已经存在。是否覆盖？", "The file \"%s\" exists already. Replace it?"},
    };
    for (const auto& e : kEngine) {
        const std::string_view pattern = e.chinese;
        const size_t hole = pattern.find("%s");
        if (hole == std::string_view::npos) {
            // A row without a placeholder must equal the whole text; a text that merely starts
            // with it is not translated.
            if (chinese == pattern) return e.english;
            continue;
        }
        // Both are views into the literal, so nothing is copied; the 2 skips the "%s". For the
        // hard disk row the part after the placeholder is empty, and only the beginning has to
        // match.
        const std::string_view before = pattern.substr(0, hole), after = pattern.substr(hole + 2);
        // The length test must come first: it keeps the subtraction for the ending from wrapping
        // below zero, and it stops the beginning and the ending from matching the same bytes. In
        // UTF-8 the file question has 9 bytes before the name and 33 after it, so any text under
        // 42 bytes is rejected at once.
        if (chinese.size() < before.size() + after.size() || chinese.compare(0, before.size(), before) != 0 ||
            chinese.compare(chinese.size() - after.size(), after.size(), after) != 0)
            continue;
        // Whatever lies between the two fixed parts, possibly nothing. "硬盘 1" is 8 bytes, 7 of
        // them the fixed beginning, so the filling is "1" and the result "Hard disk 1". A file
        // name with quotation marks in it is kept whole, since the parts are measured from both
        // ends.
        const std::string filling = chinese.substr(before.size(), chinese.size() - before.size() - after.size());
        std::string english = e.english;
        // The English side of such a row must contain "%s" as well: without it the search finds no
        // position and replace throws std::out_of_range. The filling is inserted once and not
        // searched for further placeholders.
        return english.replace(english.find("%s"), 2, filling);
    }
    // A text that matches no row is passed through unchanged, so a new engine text appears in
    // Chinese until it gets a row here.
    return chinese;
}

// Words a recovery chance in the current language. The result is a literal from the table, with
// the same lifetime as those of Say.
const char* ChanceText(RecoveryChance chance) {
    switch (chance) {
    case RecoveryChance::Excellent: return Say(Text::ChanceExcellent);
    case RecoveryChance::Good: return Say(Text::ChanceGood);
    case RecoveryChance::Poor: return Say(Text::ChancePoor);
    case RecoveryChance::Unrecoverable: return Say(Text::ChanceUnrecoverable);
    // Also takes any value without a case above, so a newly added chance would read "unknown"
    // until it gets its own case and text.
    default: return Say(Text::ChanceUnknown);
    }
}

}  // namespace cli
