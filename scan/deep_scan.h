// The physical scan: DeepScan reads units first ... end − 1 of a volume (its clusters) or of a
// physical drive (its sectors) in order, hands every unit to the active detectors of the type
// catalogue, and turns what they found into records: one folder per detector below the root,
// named after its type, holding "file<first unit><extension>" records.
//
// Units and chunks by the root's kind:
//   Fat            a FAT cluster, numbered as in the FAT; 1 per chunk; read when its entry is 0
//   Ntfs           an NTFS cluster; 1 per chunk; read when the volume bitmap marks it free
//   Exfat          an exFAT cluster, numbered as in the FAT; 1 per chunk; read when the
//                  allocation bitmap marks it free
//   PhysicalDrive  a sector; 16 per chunk; every chunk is read
// Units in use and units whose read failed are handed over without data. A detector handed a
// unit of chunk i may read the chunk i + 1 after it (the window); when chunk i + 1 was not read,
// the window after chunk i holds a copy of chunk i. Runs of chunks to be read are read in large
// pieces (256 KiB) and handed over from where they were read.
#pragma once
#include <cstdint>

#include "scan/drive_scan.h"
#include "scan/scan_context.h"

// Units handed to the detectors per chunk of a physical drive.
constexpr uint64_t kSectorsPerDeepScanChunk = 16;
// Steps between two progress updates (and checks for a cancel).
constexpr uint64_t kDeepScanProgressSteps = 100;

// Scans units first ... end − 1 of the root's device with the context's catalogue (its
// selected types, with the thresholds of the context's settings). The root carries the device
// handle, the drive letter and the kind; the records go into `scan`. A cancelled scan keeps
// what was found. Always true.
bool DeepScan(const ScanContext& ctx, DriveScan& scan, FileRecord& root, uint64_t firstUnit,
              uint64_t endUnit);
// Unlinks from the scan's tree the carved files rated below `min` (a file the scan did not rate,
// whose size was taken from its header, counts as Poor) and the type folders left empty. The
// records stay in the table; walks of the tree and selections no longer reach them.
void KeepCarvedFrom(DriveScan& scan, RecoveryChance min);
