/*
 * Reads file data straight from a volume's on-disk structures, one cluster at a time, into a byte
 * vector. The NTFS functions both start by loading the MFT record and finding its data attribute,
 * then branch on whether the value sits in the record or in cluster runs. The FAT function fetches
 * the allocation chain first and then follows it from the first cluster. Nothing is kept between
 * calls, and a read that fails midway returns false with the bytes gathered so far still in the
 * output.
 */
#include "scan/recycle_volume.h"

#include <algorithm>

#include "disk/fat.h"
#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"

namespace {

// The unnamed $DATA attribute of the record in `buffer`.
const uint8_t* DataAttribute(DeviceHandle device, uint64_t record, std::vector<uint8_t>& buffer) {
    // The returned pointer points into `buffer`, so the caller must keep that vector alive and
    // unchanged while using the attribute.
    uint32_t recordSize = 0;
    if (GetMFTRecordSize(device, &recordSize) != DS_OK || recordSize < kRecHeaderMin) return nullptr;
    buffer.assign(recordSize, 0);
    if (GetMFTRecord(device, record, buffer.data()) != DS_OK) return nullptr;
    const uint8_t* attr = nullptr;
    if (FindAttribute(buffer.data(), _AH_TYPE_DA, &attr, recordSize) != DS_OK) return nullptr;
    return attr;
}

}  // namespace

bool NtfsStreamSize(DeviceHandle device, uint64_t record, uint64_t& size) {
    std::vector<uint8_t> buffer;
    const uint8_t* attr = DataAttribute(device, record, buffer);
    if (!attr) return false;
    if (attr[kAttrNonResident] == 0) {
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        if (!GetResidentValue(attr, &value, &length)) return false;
        size = length;
        return true;
    }
    // The real size lies in the non-resident header, so an attribute too short to hold that header
    // is rejected before the field is read.
    if (NtfsLe16(attr + kAttrLength) < kAttrNonResidentHeader) return false;
    size = NtfsLe64(attr + kAttrRealSize);
    return true;
}

bool ReadNtfsStream(DeviceHandle device, uint64_t record, uint64_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    std::vector<uint8_t> buffer;
    const uint8_t* attr = DataAttribute(device, record, buffer);
    if (!attr) return false;
    if (attr[kAttrNonResident] == 0) {
        const uint8_t* value = nullptr;
        uint32_t length = 0;
        if (!GetResidentValue(attr, &value, &length)) return false;
        out.assign(value, value + std::min<uint64_t>(length, maxBytes));
        return true;
    }
    if (NtfsLe16(attr + kAttrLength) < kAttrNonResidentHeader) return false;
    // A nonzero compression unit is refused, because the loop below copies clusters exactly as
    // stored.
    if (NtfsLe16(attr + kAttrCompressionUnit) != 0) return false;
    uint32_t clusterSize = 0;
    if (GetNTFSClusterSize(device, &clusterSize) != DS_OK || clusterSize == 0) return false;
    std::vector<ClusterRun> runs;
    if (AppendRuns(attr, runs) != DS_OK) return false;
    const uint64_t size = std::min(NtfsLe64(attr + kAttrRealSize), maxBytes);
    std::vector<uint8_t> cluster(clusterSize);
    for (const ClusterRun& run : runs) {
        for (int64_t c = 0; c < run.length && out.size() < size; ++c) {
            // A negative LCN marks a sparse run. The buffer is cleared each time since it may
            // still hold the previous cluster.
            if (run.lcn < 0) cluster.assign(clusterSize, 0);
            else if (ReadClusters(device, static_cast<uint64_t>(run.lcn + c), 1, cluster.data()) != DS_OK)
                return false;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(clusterSize, size - out.size()));
            out.insert(out.end(), cluster.begin(), cluster.begin() + take);
        }
    }
    // Runs that cover less than the wanted size count as failure, not as a shorter file.
    return out.size() == size;
}

bool ReadFatChain(DeviceHandle device, uint64_t first, uint64_t size, std::vector<uint8_t>& out) {
    out.clear();
    // An empty file succeeds without `first` or the device being looked at.
    if (size == 0) return true;
    uint32_t clusterSize = 0, sectorSize = 0;
    if (FAT_GetClusterSize(device, &clusterSize) != DS_OK || FAT_GetSectorSize(device, &sectorSize) != DS_OK ||
        clusterSize == 0 || sectorSize == 0)
        return false;
    // Rounds up without adding to `size`, which could overflow: 10000 bytes in 4096-byte clusters
    // give 2 + 1 = 3.
    const uint64_t clusters = size / clusterSize + (size % clusterSize != 0 ? 1 : 0);
    // Checked before the chain vector is allocated, as its length follows from the caller's
    // `size`.
    if (clusters > fat::MAX_CLUSTER_CHAIN_SIZE) return false;
    // Element i of the chain is the FAT entry of the i-th cluster: the cluster after it.
    std::vector<uint64_t> chain(static_cast<size_t>(clusters), ~uint64_t{0});
    if (FAT_GetClusterChain(device, first, chain.data(), static_cast<uint32_t>(clusters)) != DS_OK) return false;
    std::vector<uint8_t> buffer(clusterSize);
    uint64_t cluster = first;
    for (uint64_t i = 0; i < clusters; ++i) {
        uint64_t sector = 0;
        if (FAT_GetFirstSectorOfCluster(device, cluster, &sector) != DS_OK ||
            FAT_ReadSectors(device, sector, clusterSize / sectorSize, buffer.data()) != DS_OK)
            return false;
        // The last cluster is cut to the file's end: with 10000 bytes, the third adds 10000 - 8192
        // = 1808.
        const size_t take = static_cast<size_t>(std::min<uint64_t>(clusterSize, size - out.size()));
        out.insert(out.end(), buffer.begin(), buffer.begin() + take);
        // The final cluster's entry is not followed, so an end-of-chain mark there is never used
        // as a cluster number.
        if (i + 1 < clusters) cluster = chain[static_cast<size_t>(i)];
    }
    return true;
}
