// The basic scan of a FAT volume: walks the directory tree from an open directory and turns
// every deleted entry (and every folder, deleted or not) into a FileRecord.
#pragma once
#include <cstdint>

#include "scan/drive_scan.h"
#include "scan/progress.h"

// Walks the directory `directory` (a FAT file handle, which this closes) into `parent` and,
// folder by folder, everything below it. Records take the ids `nextId`, `nextId` + 1, ... in
// pre-order (a folder before its contents). `usedClusters` (T) and `clustersSeen` (C, the chain
// lengths of the existing files met so far) drive the progress percentage C × 100 ÷ T; with T
// of 0 there is no progress, no message pumping and no cancelling. `progress` may be null.
//
// The walk keeps its own stack of open folders, so folders nested to any depth cost heap, not
// call stack; it produces the records in the order and with the ids of a walk that recurses
// once per folder level.
void PopulateFAT(ProgressSink* progress, DriveScan& scan, FileRecord& parent, uint32_t directory,
                 RecordId& nextId, uint32_t usedClusters, uint32_t& clustersSeen);

// After the walk: looks through the volume's free clusters for clusters of folders that the walk
// could not reach (the later clusters of a deleted folder, whose chain is gone, or a deleted
// folder whose own entry is gone) and lists the entries they hold: under their folder when the
// cluster continues one contiguously or the ".." slots of its subfolders name one, else under
// ORPHAN below `root`. New records take the ids from `nextId` on; what the walk made is left as
// it is. The work is bounded (free clusters read, folder clusters taken, records made).
void PopulateLostFatFolders(ProgressSink* progress, DriveScan& scan, FileRecord& root, RecordId& nextId);

// The rating of a deleted FAT file: how many of the clusters it needs, counted from its first
// cluster, are free in the allocation table now. None (or a size of 0, or more clusters than the
// volume holds): Unrecoverable; some: Poor; all: Good. NotRated when the volume's cluster size
// cannot be had.
RecoveryChance RateFatRecord(const FileRecord& record);
