// Random bytes as the on-disk structures of the Vista-and-later Recycle Bin: a $I index file
// (first byte 0), an NTFS folder's $INDEX_ROOT value (1) or one of its index blocks (2).
#include <cstdint>
#include <vector>

#include "scan/recycle_index.h"
#include "scan/recycle_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const uint8_t kind = data[0] % 3;
    // An exact-size copy, so that the sanitizers see every read past the end.
    std::vector<uint8_t> bytes(data + 1, data + size);
    std::vector<IndexEntry> entries;
    switch (kind) {
    case 0: {
        RecycleInfo info;
        ParseRecycleInfo(bytes.data(), bytes.size(), info);
        break;
    }
    case 1: {
        bool large = false;
        uint32_t blockSize = 0;
        ParseIndexRoot(bytes.data(), bytes.size(), entries, large, blockSize);
        break;
    }
    default:
        ParseIndexBlock(bytes.data(), bytes.size(), entries);
        break;
    }
    return 0;
}
