// Scan dispatch: the entry points that decide what a drive is and run the scan that fits it
// (CFileList::BuildFileList, IsScanPossible, GetDrivePartitionType, IsDiskPresent, declared in
// scan/file_list.h). The physical scan runs with the scan context's catalogue.
#pragma once
#include <cstdint>
#include <string>

#include "core/string_ids.h"   // the IDS_ ids of the scan's messages
#include "scan/drive_scan.h"
#include "scan/scan_context.h"
#include "scan/volume_family.h"   // the family ids and the table that answers for each family

// The family an MBR partition type byte stands for: 1 for 0x07 and every recognised type with
// bit 0x80 set, 2 for the FAT types, 0 for anything else.
int FamilyOfPartitionType(uint8_t type);
// The family a file-system name stands for ("NTFS" 1, "FAT" and "FAT32" 2, "exFAT" 3, else 0):
// the family whose names (VolumeFamily::fileSystemNames) hold it.
int FamilyOfFileSystem(const std::u16string& name);
// MBR type 0x07 serves NTFS and exFAT alike, and removable media are taken as FAT: the volume's
// boot sector tells an exFAT volume (3; any family probed by its boot sector) from the family
// `family` the type gave.
int FamilyByBootSector(char16_t letter, int family);
