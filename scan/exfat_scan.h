// The basic scan of an exFAT volume: walks the directory tree from the root and turns every
// deleted file and folder (and every existing folder, which may hold deleted items) into a
// FileRecord of kind Exfat.
//
// What a record holds: the name of the entry set, the data length as `size` and the valid data
// length as `validSize`, the first cluster as `firstUnit`, the last-modified time converted to
// UTC (the entry's UTC offset applied; a time without an offset is local time of this machine)
// in `dosDate`/`dosTime`, and for deleted files a rating.
#pragma once
#include <cstdint>

#include "layout/exfat.h"
#include "scan/drive_scan.h"
#include "scan/progress.h"

// Walks the volume of `root.device` (an exFAT handle) into `root`. Records take the ids `nextId`,
// `nextId` + 1, ... in pre-order. `usedClusters` drives the progress percentage (the clusters of
// the existing files met so far out of it); 0: no progress, no message pumping, no cancel.
// Everything found inside a deleted folder is deleted too. Deleted folders whose first cluster
// holds a folder the walk already entered, or one of the folders above, are listed but not
// entered, which bounds the walk on damaged volumes. After the walk, the free clusters that read like
// folder entries and that no folder of the walk took (the lost clusters of deleted folders) are
// listed under ORPHAN; at most 2^22 free clusters are examined.
void PopulateExfat(ProgressSink* progress, DriveScan& scan, FileRecord& root, RecordId& nextId,
                   uint64_t usedClusters);

// The rating of a deleted exFAT file: the clusters it needs from its first one, counted free in
// the allocation bitmap. A NoFatChain file lies in those clusters: none free (or a size of 0, or
// clusters past the heap) Unrecoverable, some Poor, all Good. A file whose chain was in the FAT
// (which deleting clears) is taken as lying in consecutive clusters too, but that is a guess for
// anything longer than one cluster: at best Poor. NotRated when the volume does not answer.
RecoveryChance RateExfatRecord(const FileRecord& record, bool noFatChain);

// The UTC FILETIME of an entry's timestamp: its DOS date and time, its 10-millisecond count, less
// its UTC offset; without an offset the time is taken as this machine's local time. False for a
// date that is not one.
bool ExfatTimeToUtc(const layout::exfat::Timestamp& t, uint64_t& fileTime);
