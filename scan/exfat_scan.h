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
#include <vector>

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
// listed under ORPHAN; at most 2^22 free clusters are examined. The deleted files are rated at the
// end (ExfatClusters::Rate), once the walk knows the clusters of every file in use; a cancelled
// walk rates what it found by the bitmap alone. What the ratings took as owned stays with the
// scan (`scan.owned`).
void PopulateExfat(ProgressSink* progress, DriveScan& scan, FileRecord& root, RecordId& nextId,
                   uint64_t usedClusters);

// The clusters of an exFAT volume as the ratings see them. The walk tells which clusters the
// files and folders in use own (Own, OwnClusters); a cluster the allocation bitmap marks in use
// counts as free all the same when none of them owns it and the FAT does not mark it bad (a
// deletion whose bitmap was not written back), but only once the walk has seen every folder in
// use: after SetIncomplete the bitmap alone decides.
class ExfatClusters {
public:
    explicit ExfatClusters(DeviceHandle h);
    // A file or folder in use: `length` bytes from `first`, consecutive or along the FAT chain.
    void Own(uint32_t first, uint64_t length, bool noFatChain);
    void OwnClusters(const std::vector<uint32_t>& clusters);
    void SetIncomplete() { complete_ = false; }

    // Whether the file's cluster `c` is free as above. The bitmap's status otherwise.
    DiskStatus IsFree(uint64_t c, bool& isFree);

    // The rating of a deleted file (`record`: size and first cluster). A file whose chain was in
    // the FAT (NoFatChain clear) and that Windows deleted still has it there: when the chain from
    // its first cluster is intact (exactly as many clusters as the size needs, inside the heap,
    // each free, the last one holding the end mark, so no loop) it is followed, and the file is
    // Good; its clusters go in `record.runs` when they are not consecutive. Otherwise the file is
    // taken as lying in consecutive clusters from its first one, those counted free: none (or a
    // size of 0, or clusters past the heap) Unrecoverable, some Poor, all Good for a NoFatChain
    // file or one of a single cluster, Poor for the others (their layout is a guess). NotRated
    // when the volume does not answer.
    RecoveryChance Rate(FileRecord& record, bool noFatChain);

    // What the files and folders in use own, for the scan to keep (see OwnedUnits): empty unless
    // the walk was complete and a rating needed it (no rating met a cluster in use otherwise).
    // Later ratings go by the bitmap alone.
    OwnedUnits TakeOwned();

private:
    struct Owner {
        uint32_t first;
        uint64_t clusters;
        bool noFatChain;
    };
    bool DeletedChain(uint32_t first, uint64_t n, UnitRuns& runs);
    bool BuildOwned();   // at the first cluster in use that a rating meets
    bool Owned(uint64_t c) const;

    DeviceHandle h_;
    layout::exfat::Geometry g_;
    std::vector<Owner> owners_;
    bool complete_ = true;
    enum class OwnedState : uint8_t { Unbuilt, Ready, Unusable } ownedState_ = OwnedState::Unbuilt;
    OwnedUnits owned_;   // a bit per heap cluster, as the allocation bitmap
};

// Whether cluster `c` is free for a deleted file, by the rule of ExfatClusters with what a scan
// kept (DriveScan::owned): free in the allocation bitmap, or marked in use there while `owned` is
// known, owns nothing of it, and the FAT does not mark it bad.
DiskStatus ExfatClusterFree(DeviceHandle h, uint64_t c, const OwnedUnits& owned, bool& isFree);

// The UTC FILETIME of an entry's timestamp: its DOS date and time, its 10-millisecond count, less
// its UTC offset; without an offset the time is taken as this machine's local time. False for a
// date that is not one.
bool ExfatTimeToUtc(const layout::exfat::Timestamp& t, uint64_t& fileTime);
