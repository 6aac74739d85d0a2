// How the views show the records of a scan, shared by the Windows program's tree and file list
// and by solvane-cli: which time a record shows, the order of the tree, and the names of kinds
// and ratings. The status texts themselves are RecoveryChanceText (scan/tree.h).
#pragma once
#include <cstdint>
#include <functional>

#include "platform/platform.h"
#include "scan/drive_scan.h"

// The modification time a row shows, in local time, as the record's family keeps it
// (VolumeFamily::recordTime): the DOS date and time of a FAT entry as it is stored (FAT keeps
// local time already), those of a Recycle Bin entry or a carved file (a record with a first
// unit; UTC) and of an exFAT entry (UTC, its offset applied at the scan) converted to local
// time, the $STANDARD_INFORMATION time of an MFT record for the other NTFS records. False when
// the record has none (a physical drive's root, an MFT record that cannot be read, a date of
// zero).
bool RecordModifiedTime(const FileRecord& record, plat::SystemTime& local);

// Visits the records below the root in the order the folder tree and the file list show them:
// each folder's children in their order, depth first, a folder before what it holds. `depth` is
// 0 for the root's children. Each record is visited once, so a damaged tree whose children
// lists name an ancestor cannot make the walk loop; ids without a record are skipped.
void WalkViewOrder(DriveScan& scan, const std::function<void(FileRecord& record, int depth)>& visit);

// Short fixed names of a record kind ("fat", "ntfs", "physical", "recycle", "exfat") and of a rating
// ("excellent", "good", "poor", "unrecoverable", "unknown"), for machine-readable output.
const char* RecordKindKey(RecordKind kind);
const char* RecoveryChanceKey(RecoveryChance chance);
