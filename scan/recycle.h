// The Recycle Bin listing: files deleted into the Windows Recycle Bin still exist in a hidden
// folder of the drive, indexed by its INFO2 file. Each INFO2 entry whose former folder is in the
// scan result becomes a deleted file (or folder) of kind RecycleBin under that folder, with the
// name it had before deletion and rated Excellent; its data is the stored file at recyclePath.
//
// Folders examined on the drive of key "X:": X:\Recycled (Windows 9x), then every subfolder of
// X:\Recycler whose name does not begin with "." (one per user on the NT family).
//
// The drive's root is reached through the file system, so the listing applies only to a volume
// the system has mounted: on Windows the drive letter itself. Elsewhere (and for image volumes,
// whose letters the system does not know) a folder must be mapped to the letter with
// MapDriveFolder first, as the tests do with a temporary folder; without one nothing is examined.
//
// All failures are silent: a missing folder, a missing or malformed INFO2, an entry whose stored
// file is gone or whose former folder is not in the scan is simply not listed.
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
// Longest stored path (characters) that is examined.
constexpr size_t kMaxRecyclePath = 519;

// The folder that holds the root of the drive with letter `letter`: the mapped folder when
// there is one, else "X:" on Windows and empty (no folder) elsewhere.
std::u16string DriveRootFolder(char16_t letter);
// Maps (or, with an empty folder, unmaps) the root folder of drive `letter`.
void MapDriveFolder(char16_t letter, const std::u16string& folder);

// Lists every Recycle Bin folder of the drive of `key` into `scan`. RecordIds count up from
// RecycleIdBase across all folders of the drive.
void AddRecycleBins(const std::u16string& key, DriveScan& scan);

// Reads folder\INFO2 and adds its entries. False when INFO2 cannot be opened or its record size
// is neither 800 nor 280.
bool ReadInfo2(const std::u16string& folder, DriveScan& scan, RecordId& counter);

// The folder record of the directory part of `path` ("c:\Docs\a.txt" -> the record of Docs),
// found from the root by names compared without regard to (ASCII) case. A path directly in the
// root gives 5. False when a folder on the way is not in the scan.
bool FindFolderByPath(const std::u16string& path, DriveScan& scan, RecordId& out);

// Adds the stored item `storedPath` under `folder` as `name` (null: the item's own name), and,
// for a folder, everything inside it. False when the item cannot be examined.
bool AddRecycledItem(FileRecord& folder, const std::u16string* name, const std::u16string& storedPath,
                     DriveScan& scan, RecordId& counter);
