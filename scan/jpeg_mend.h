// Deleted JPEGs of the basic scans of FAT and exFAT volumes, put back together: deleting a file
// clears its cluster chain, so its data is read from its first cluster on as consecutive
// clusters. A photo stored in pieces then reads as its first piece followed by other data. Each
// deleted JPEG (by its name) whose consecutive reading does not end with the end-of-image marker
// where its size says is validated (JpegValidator); where the data stops being valid, its
// continuation is looked for among the free clusters after it (JoinJpeg: gaps of up to 4096
// clusters, up to 8 pieces, the end of image exactly at the file's size). A file found whole in
// pieces gets them as its runs (the reader, the viewer's cluster list and the restore follow
// them) and the chance Good.
#pragma once
#include <cstdint>

#include "scan/drive_scan.h"

// `kind`: RecordKind::Fat or RecordKind::Exfat; `endUnit`: the cluster after the last one.
// Returns the number of files put back together.
uint64_t MendFragmentedJpegs(DriveScan& scan, DeviceHandle device, RecordKind kind, uint64_t endUnit);
