// MFT record parsing: fixups, attribute walks, file names and the run lists of what is found.
#include <cstdint>
#include <vector>

#include "disk/ntfs.h"
#include "disk/ntfs_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::vector<uint8_t> record(data, data + size);   // exact size: overruns are caught
    const uint32_t n = static_cast<uint32_t>(record.size());
    ApplyFixups(record.data(), n, 512);
    ApplyFixups(record.data(), n, 512);
    for (uint32_t type : {0x10u, _AH_TYPE_AL, _AH_TYPE_FN, _AH_TYPE_DA, 0xA0u}) {
        const uint8_t* attr = nullptr;
        if (FindAttribute(record.data(), type, &attr, n) != DS_OK) continue;
        const uint8_t* value;
        uint32_t length;
        GetResidentValue(attr, &value, &length);
        std::vector<ClusterRun> runs;
        AppendRuns(attr, runs);
    }
    const uint8_t* name = nullptr;
    if (GetFileName(record.data(), &name, n) == DS_OK && name) {
        volatile uint8_t sum = 0;
        for (int i = 0; i < name[kFnNameLength] * 2; ++i) sum = sum + name[kFnName + i];
    }
    return 0;
}
