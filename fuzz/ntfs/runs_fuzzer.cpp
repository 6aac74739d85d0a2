// Mapping pairs: the input follows a non-resident attribute header and is its run list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "disk/ntfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // At least one byte, because data[0] is read below; at most what keeps header plus run list
    // within 0xFFFF bytes.
    if (size < 1 || size > 0xFFFF - kAttrNonResidentHeader) return 0;
    std::vector<uint8_t> attr(kAttrNonResidentHeader + size, 0);
    const uint32_t length = static_cast<uint32_t>(attr.size());
    attr[kAttrType] = 0x80;
    std::memcpy(&attr[kAttrLength], &length, 4);
    attr[kAttrNonResident] = 1;
    attr[kAttrMappingPairsOffset] = kAttrNonResidentHeader;
    // The first input byte serves twice: as the start of the run list and for this field, which
    // becomes 0 or 4. For example 0x21 gives 0 and 0x14 gives 4.
    attr[kAttrCompressionUnit] = data[0] & 4;
    std::memcpy(attr.data() + kAttrNonResidentHeader, data, size);
    uint32_t count = 0;
    if (GetRunCountFromAttr(attr.data(), &count) != DS_OK) return 0;
    std::vector<ClusterRun> runs(count);
    uint32_t got = 0;
    DiskStatus s = GetRunListFromAttr(attr.data(), count, &got, runs.data());
    if (got > count) __builtin_trap();
    if (s == DS_NO_ROOM) __builtin_trap();   // the count fits the list exactly
    // Asks again with too small a capacity, such as 2 for a list of 5 runs.
    if (count > 1) GetRunListFromAttr(attr.data(), count / 2, &got, runs.data());
    return 0;
}
