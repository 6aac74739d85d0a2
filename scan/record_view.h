// How the views show the records of a scan, shared by the Windows program's tree and lists and
// by solvane-cli: which time a record shows and how it is written, the size and type texts, the
// order of the tree, and the names of kinds and ratings. The status texts themselves are
// RecoveryChanceText (scan/tree.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "scan/drive_scan.h"

struct StoredTimes;

// The modification time a row shows, in local time, as the record's family keeps it
// (VolumeFamily::recordTime): the DOS date and time of a FAT entry as it is stored (FAT keeps
// local time already), those of a Recycle Bin entry or a carved file (a record with a first
// unit; UTC) and of an exFAT entry (UTC, its offset applied at the scan) converted to local
// time, the $STANDARD_INFORMATION time of an MFT record for the other NTFS records. False when
// the record has none (a physical drive's root, an MFT record that cannot be read, a date of
// zero).
bool RecordModifiedTime(const FileRecord& record, plat::SystemTime& local);
// The same time as a local FILETIME (100 ns), for the search's date test.
bool RecordLocalFileTime(const FileRecord& record, uint64_t& local);
// Every time the record's format stores, in UTC at its precision (StoredTimes, scan/volume_family.h):
// NTFS's four times of $STANDARD_INFORMATION (created, modified, MFT changed, accessed; 100 ns);
// FAT's modification (2 s), creation (10 ms) and access (the day only), as local times taken to
// UTC in this computer's time zone; exFAT's modification (1 s: the odd second of its 10 ms
// field), creation (10 ms) and access (2 s), kept in UTC; the modification time of Recycle Bin
// entries (UTC; 2 s). `out` is reset first. False when the record stores no time at all (a
// physical drive's record).
bool RecordStoredTimes(const FileRecord& record, StoredTimes& out);

// The modification time as a sortable number (0: none).
uint64_t RecordDateKey(const FileRecord& record);

// The texts of the Windows program's columns. Size: empty for a folder, "N 字节" below 1 KB,
// else "%.1f KB" or "%.1f MB". Type: "文件夹" or "已删除的文件夹" for folders, "已删除的文件" with
// the upper-case extension in brackets for deleted files, empty for the others. Date: the
// modification time as "DD/MM/YYYY  HH:MM", empty when there is none.
std::u16string RecordSizeText(const FileRecord& record);
std::u16string RecordTypeText(const FileRecord& record);
std::u16string RecordDateText(const FileRecord& record);

// A time as solvane-cli writes it: "YYYY-MM-DD", `separator`, "HH:MM:SS" ('T' for JSON).
std::string RecordTimeStamp(const plat::SystemTime& time, char separator);

// The extension of a name without its dot; empty when there is none (or only a bare dot).
std::u16string NameExtension(const std::u16string& name);

// Visits the records below the root in the order the folder tree and the file list show them:
// each folder's children in their order, depth first, a folder before what it holds. `depth` is
// 0 for the root's children. Each record is visited once, so a damaged tree whose children
// lists name an ancestor cannot make the walk loop; ids without a record are skipped.
void WalkViewOrder(DriveScan& scan, const std::function<void(FileRecord& record, int depth)>& visit);

// Short fixed names of a record kind (its family's key: "fat", "ntfs", "exfat", "physical"; and
// "recycle") and of a rating ("excellent", "good", "poor", "unrecoverable", "unknown"), for
// machine-readable output.
const char* RecordKindKey(RecordKind kind);
const char* RecoveryChanceKey(RecoveryChance chance);
