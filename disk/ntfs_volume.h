// The NTFS table's slot and the library-internal helpers of the NTFS code.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/handles.h"
#include "disk/ntfs.h"
#include "platform/platform.h"

// The volume bitmap as IsClusterFree reads it: the run list of record 6's data, decoded once per
// open volume, and a window of consecutive bitmap clusters (one read covers
// kBitmapWindowClusters × cluster size × 8 clusters of the volume).
constexpr uint32_t kBitmapWindowClusters = 16;

struct NtfsBitmapCache {
    enum class State : uint8_t { Unread, Ready, Broken };
    State state = State::Unread;
    std::vector<ClusterRun> runs;
    uint64_t bytes = 0;               // real size of the bitmap: it covers bytes × 8 clusters
    plat::AlignedBuffer window;       // kBitmapWindowClusters clusters
    uint64_t windowVcn = 0;           // first bitmap cluster (virtual) in the window
    uint64_t windowClusters = 0;      // bitmap clusters in the window; 0 = empty
};

struct NtfsVolumeEntry : SlotHeader {
    std::u16string devicePath;                 // "\\.\" + device string
    std::unique_ptr<plat::Device> volume;
    plat::AlignedBuffer boot;                  // the first cluster
    plat::AlignedBuffer mftHead;               // records 0 to 15; record 0 fixed up
    std::vector<ClusterRun> mftRuns;           // base record's runs, then its extensions'
    plat::AlignedBuffer recordBuffer;          // max(record size, cluster size)
    uint64_t recordBufferCluster = 0;
    bool recordBufferValid = false;            // the buffer holds recordBufferCluster
    uint32_t bytesPerSector = 0;
    uint32_t bytesPerCluster = 0;
    uint32_t clustersPerMFTRecord = 0;         // boot-sector field, as stored
    uint32_t clustersPerRecord = 0;            // record size / cluster size when r == 0
    uint32_t recordsPerCluster = 0;            // 0 when a record is larger than a cluster
    uint32_t recordSize = 0;
    uint64_t mftSize = 0;
    NtfsBitmapCache bitmap;
};

using NtfsTable = HandleTable<NtfsVolumeEntry, kNtfsTableSize>;
NtfsTable& NtfsVolumes();

// Fixups, the record size rule and the attribute walk are the layout library's.
using layout::ntfs::ApplyFixups;
using layout::ntfs::WalkAttributes;
inline uint32_t NtfsRecordSize(uint32_t clustersPerMFTRecord, uint32_t bytesPerCluster) {
    return layout::ntfs::RecordSize(clustersPerMFTRecord, bytesPerCluster);
}

// Decodes every run of a non-resident attribute into `runs` (appended). DS_OK, or the status of
// the failing count or decode.
DiskStatus AppendRuns(const uint8_t* attribute, std::vector<ClusterRun>& runs);

// One extent of a stream's run list: the runs an attribute holds from VCN `startVcn` on.
struct RunExtent {
    uint64_t startVcn = 0;
    std::vector<ClusterRun> runs;
};
// Appends to `runs` (which hold the stream from VCN 0 up to its end) the extents in VCN order: an
// extent that starts before the end reached so far repeats what is there and is left out; one
// that starts past it leaves a gap, which ends the run list there. The number of extents taken.
size_t AppendExtentsInVcnOrder(std::vector<RunExtent> extents, std::vector<ClusterRun>& runs);

// A value that identifies a record or attribute in the log (its address, cut to 32 bits).
inline uint32_t LogId(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

