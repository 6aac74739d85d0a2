// The Recycle Bin listing: files deleted into the Windows Recycle Bin still exist in a hidden
// folder of the drive. Windows 9x, 2000 and XP index them in an INFO2 file; Vista and later keep
// a pair of files per entry in $Recycle.Bin\<SID>\: $I<id><ext>, the index (scan/recycle_info.h),
// and $R<id><ext>, the file or folder itself. Each entry whose former folder is in the scan
// result becomes a deleted file (or folder) of kind RecycleBin under that folder, with the name
// it had before deletion and rated Excellent; its data is the stored item (recyclePath). A
// recycled folder is listed with everything inside it, each item under its own name.
//
// Folders examined on the drive of key "X:", in this order: X:\Recycled (Windows 9x), every
// subfolder of X:\Recycler (INFO2, one per user on the NT family), every subfolder of
// X:\$Recycle.Bin (one per user SID), in each case those whose name does not begin with ".".
// Entries from INFO2 are dated by the stored item's last write, $Recycle.Bin entries by their
// deletion time; items inside a recycled folder by their own last write.
//
// A volume the system has mounted (on Windows, a drive letter that is no image) is read through
// the file system: recyclePath is then an ordinary path and `device` is 0. Elsewhere a folder
// may be mapped to the letter with MapDriveFolder, as the tests do with a temporary folder.
//
// After a bin is emptied its $I and $R files are deleted files of the volume, which the basic
// scan lists in the user's bin folder: a deleted $R whose deleted $I (the same name after the
// prefix) still reads as an index, naming a file of the $R's extension, takes the original name
// and moves to the original folder when the scan holds it (else it stays in the bin folder).
//
// All failures are silent, except a damaged $I file, which is skipped with a log line: a missing
// folder, a missing or malformed INFO2, an entry whose stored item is gone or whose former folder
// is not in the scan is simply not listed.
#pragma once
#include <string>

#include "scan/drive_scan.h"

// INFO2 layout.
constexpr size_t kInfo2RecordSizeOffset = 12;   // 4 bytes: 800 or 280
constexpr size_t kInfo2FirstRecord = 20;
constexpr uint32_t kInfo2UnicodeRecord = 800;   // ANSI path, numbers, then a UTF-16 path
constexpr uint32_t kInfo2AnsiRecord = 280;      // ANSI path and numbers only
constexpr size_t kInfo2AnsiPath = 0;            // 260 bytes, zero-terminated
constexpr size_t kInfo2AnsiPathBytes = 260;
constexpr size_t kInfo2Number = 260;            // 4 bytes: n of the stored name
constexpr size_t kInfo2Drive = 264;             // 4 bytes: 0 = a, 1 = b, 2 = c ...
constexpr size_t kInfo2UnicodePath = 280;       // 520 bytes (260 UTF-16 units), zero-terminated
constexpr size_t kInfo2UnicodePathUnits = 260;
// Longest stored path (characters) that is examined through the file system.
constexpr size_t kMaxRecyclePath = 519;
// Largest INFO2 file that is read (a million 800-byte entries would not fit a real bin).
constexpr size_t kMaxInfo2Bytes = size_t{64} << 20;
// Levels of a recycled folder's tree that are listed below the folder itself, and the most
// Recycle Bin records a drive gets (a damaged volume whose folders repeat each other must not
// make the listing endless).
constexpr size_t kMaxRecycleDepth = 256;
constexpr uint64_t kMaxRecycleRecords = 1000000;

// The folder that holds the root of the drive with letter `letter`: the mapped folder when
// there is one, else the root of the volume the system has mounted there (plat::MountedVolumeRoot),
// else empty (no folder).
std::u16string DriveRootFolder(char16_t letter);
// Maps (or, with an empty folder, unmaps) the root folder of drive `letter`.
void MapDriveFolder(char16_t letter, const std::u16string& folder);

// The user folder (a SID such as "S-1-5-21-...-1001") of the bin that holds a Recycle Bin
// record's stored item: the folder below $Recycle.Bin or Recycler in its recyclePath. Empty
// for the shared Recycled folder of Windows 9x and for other records.
std::u16string RecycleOwner(const FileRecord& record);

// Lists every Recycle Bin folder of the drive of `key` into `scan`. RecordIds count up from
// RecycleIdBase across all folders of the drive.
void AddRecycleBins(const std::u16string& key, DriveScan& scan);

// Reads folder\INFO2 and adds its entries. False when INFO2 cannot be opened or its record size
// is neither 800 nor 280.
bool ReadInfo2(const std::u16string& folder, DriveScan& scan, RecordId& counter);

// Reads the $I/$R pairs of one user's folder of $Recycle.Bin and adds their entries. False when
// the folder cannot be listed.
bool ReadRecycleFolder(const std::u16string& folder, DriveScan& scan, RecordId& counter);

// The folder record of the directory part of `path` ("c:\Docs\a.txt" -> the record of Docs),
// found from the root by names compared without regard to (ASCII) case. A path directly in the
// root gives 5. False when a folder on the way is not in the scan.
bool FindFolderByPath(const std::u16string& path, DriveScan& scan, RecordId& out);

// Adds the stored item `storedPath` under `folder` as `name` (null: the item's own name), and,
// for a folder, everything inside it. False when the item cannot be examined.
bool AddRecycledItem(FileRecord& folder, const std::u16string* name, const std::u16string& storedPath,
                     DriveScan& scan, RecordId& counter);
