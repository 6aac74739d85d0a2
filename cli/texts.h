// The texts solvane-cli writes itself: messages, headings and labels, status words and the names
// of the recovery chances. One language for all of them: English, or Simplified Chinese when the
// user's locale is Chinese (LC_ALL, LC_MESSAGES or LANG on Linux; the user's interface language
// on Windows). Every command takes its texts from this table, so that a line never mixes two
// languages; add a new text to the enum and to the table in texts.cpp.
//
// Texts are UTF-8 and may hold "%s" placeholders, filled in order by Say().
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/recovery_chance.h"

namespace cli {

enum class Language { English, Chinese };
Language CurrentLanguage();           // decided from the locale on first use
void SetLanguage(Language language);  // for tests

enum class Text : uint16_t {
    // Sources
    CannotOpen,             // %s: the reason
    IsFolder,
    NotFileOrDevice,
    FileAccessDenied,
    EwfNotBuilt,
    EwfIncomplete,
    SplitPieceMissing,      // %s: the missing piece, %s: the piece after it
    OffsetPastEnd,          // %s: bytes
    BadOffset,              // %s: value
    EmptyFile,
    TooSmall,               // %s: bytes
    NotAVolume,
    MetadataDamaged,        // %s: what
    DamagedMft,
    DamagedFat,
    DamagedExfat,
    DamagedMetadata,
    ShorterThanVolume,      // %s: bytes of the image, %s: bytes of the volume
    CutVolume,              // %s: bytes of the image, %s: file system, %s: bytes of the volume
    UnreadableRecords,      // %s: count
    UnreadableUnits,        // %s: count, %s: first, %s: last
    DriveNotScanned,
    // System errors, in the CLI's language
    SysFileNotFound,
    SysAccessDenied,
    SysNotReady,
    SysReadFault,
    SysEndOfFile,
    SysNotSupported,
    SysInvalidParameter,
    SysUnrecognizedVolume,
    SysDiskFull,
    SysError,               // %s: the code
    // Options
    UnknownCommand,         // %s: the word, %s: the commands
    CommandRequired,        // %s: the commands
    LogCannotOpen,          // %s: why
    LogEmptyPath,
    NotASize,               // %s: value
    OptionForValue,         // %s: the option
    SummaryNeedsJson,
    SourceRequired,
    PartitionFromOne,
    PartitionNeedsDisk,
    NoSuchPartition,        // %s: number
    PartitionName,          // %s: number
    PartitionsScanned,      // %s: the partitions
    PartitionNameScanned,   // %s: "partition N", %s: its file system
    ListSeparator,          // between the items of such a list
    PartitionsNotScanned,   // %s: the partitions
    NoPartitionScanned,
    NoPartitionUsable,      // %s: the partitions, each with why
    PartitionNameUnknown,   // %s: "partition N"
    PartitionNameUnusable,  // %s: "partition N", %s: its file system
    PartitionNoLetter,      // %s: number
    PartitionPastEnd,       // %s: number, %s: its first byte, %s: bytes of the image
    PartitionNamePastEnd,   // %s: "partition N"
    EveryPartitionPastEnd,  // %s: bytes of the image
    PhysicalOptionsOnly,
    EndAfterFirst,
    FirstPastEnd,           // %s: --first, %s: the last unit
    UnknownType,            // %s: type
    NoTypesNamed,
    // scan
    Deleted,
    Existing,
    ScanSummary,            // %s: files, %s: folders
    ScanCancelled,
    // Recovery chances
    ChanceExcellent,
    ChanceGood,
    ChancePoor,
    ChanceUnrecoverable,
    ChanceUnknown,
    // info
    InfoVolume,             // %s: source, %s: file system
    InfoDisk,               // %s: source, %s: bytes, %s: sector size, %s: partitions
    InfoDiskTable,          // %s: MBR or GPT, %s: sector size the table was read in
    InfoFileSystem,
    InfoSectorSize,
    InfoClusterSize,
    InfoTotalClusters,
    InfoFreeClusters,
    InfoDrive,              // %s: number, %s: media, %s: model
    InfoTotalSectors,
    InfoPartition,          // %s: index, %s: type, %s: start sector, %s: offset, %s: bytes, %s: file system
    InfoGptPartition,       // %s: index, %s: type name, %s: name, %s: start sector, %s: offset, %s: bytes, %s: file system
    InfoUnknownFileSystem,
    InfoPastEnd,
    InfoOffset,             // %s: bytes
    InfoBytes,              // %s: count
    CannotOpenAsDrive,      // %s: the reason
    MediaRemovable,
    MediaFixed,
    MediaOther,
    // drives
    DrivesPhysical,
    DrivesLogical,
    DrivesNone,
    DrivesPhysicalLine,     // %s: sectors, %s: sector size, %s: media, %s: model
    DrivesVolumeSpace,      // %s: bytes, %s: free bytes
    DriveNoRootDir,
    DriveRemovable,
    DriveFixed,
    DriveRemote,
    DriveCdRom,
    DriveRamDisk,
    DriveUnknown,
    // search
    SearchEmptyName,
    SearchBadDate,          // %s: option, %s: value
    SearchBadHex,           // %s: value
    SearchEmptySizeRange,   // %s: min, %s: max
    SearchEmptyDateRange,   // %s: after, %s: before
    SearchEmptyText,
    SearchBadDays,          // %s: value
    SearchTextNotInCodePage,  // %s: value
    SearchNoFolder,         // %s: path
    SearchFound,            // %s: count
    SearchCancelled,
    // undelete
    UndeleteRestoredLine,   // %s: path, %s: bytes
    UndeleteSkippedLine,    // %s: path
    UndeleteFailedLine,     // %s: path, %s: why
    UndeleteEmptyLine,      // %s: path
    UndeleteSummary,        // %s: restored, %s: failed, %s: skipped
    UndeleteCancelled,
    UndeleteKept,
    UndeleteEmpty,
    UndeleteNoData,
    UndeleteMftUnreadable,
    UndeleteWriteFailed,
    UndeleteWriteFailedWhy,   // %s: why
    UndeleteIntegrity,
    UndeleteClusterUnreadable,   // %s: cluster
    UndeleteFolderFailed,
    UndeleteNothingChosen,
    UndeleteUnmatched,      // %s: the option
    UndeleteBadId,          // %s: the id
    UndeleteIdCarved,       // %s: the id
    UndeleteIdBasic,        // %s: the id
    UndeleteIdNeedsPartition,   // %s: the id, %s: the id with a partition
    UndeleteIdOtherPartition,   // %s: the id, %s: its partition
    UndeleteNothingDeleted,
    UndeleteBadDestination, // %s: why
    UndeleteEmptyDestination,
    UndeleteOnSource,       // %s: source
    UndeleteLogAt,          // %s: path
    UndeleteLogFailed,      // %s: path
    UndeleteReportFailed,   // %s: path
    UndeleteBadHash,        // %s: the name
    UndeleteScanCancelled,
    UndeleteDestNotFolder,      // %s: the path that is a file
    UndeleteDestIsSource,       // %s: the path
    UndeleteDestNotWritable,    // %s: the folder, %s: why
    UndeleteDestTooLong,        // %s: the path
    UndeleteDestCannotCreate,   // %s: the folder, %s: why
    UndeleteFolderFailedWhy,    // %s: why
    UndeleteNameTooLong,
    UndeleteAccessDenied,
    UndeleteLinkStands,
    UndeleteRenamedLine,        // %s: path, %s: bytes, %s: the record's own name
    UndeleteOverwriteAnswers,   // after the overwrite question
    UndeleteLogFailedWith,      // %s: why (the end of a failed file's entry in the log)
    Count
};

// The text in the current language.
const char* Say(Text id);
// The text with its "%s" placeholders filled in order.
std::string Say(Text id, std::initializer_list<std::string> args);

// A system error code (plat::LastError()) as words of the current language.
std::string SystemErrorText(uint32_t code);

// A text of the engine's own (Chinese) in the CLI's language: the carved types' descriptions
// and categories (which name the physical scan's type folders too), the physical drives' names
// ("硬盘 0") and the overwrite question. Unknown texts come back as they are.
std::string EngineText(const std::string& chinese);

// The name of a rating as the text output shows it.
const char* ChanceText(RecoveryChance chance);

}  // namespace cli
