// LZNT1: one chunk, and a whole compression unit of 512-, 1024- or 4096-byte clusters.
#include <cstdint>
#include <vector>

#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16 * 4096 + 64) return 0;
    std::vector<uint8_t> input(data + 1, data + size);   // exact size: overreads are caught
    std::vector<uint8_t> chunk(kLznt1ChunkSize);
    DecompressChunk(chunk.data(), input.data(), input.size());
    static NtfsVolumeEntry slot;
    static const uint32_t sizes[] = {512, 1024, 4096};
    slot.bytesPerCluster = sizes[data[0] % 3];
    std::vector<uint8_t> unit(size_t(kClustersPerCompressionUnit) * slot.bytesPerCluster);
    __DecompressUnit(&slot, input.data(), input.size(), unit.data());
    return 0;
}
