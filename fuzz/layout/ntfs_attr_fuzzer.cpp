// Random bytes as MFT records and attribute values: the file name chosen, its fields and name,
// and the standard information times.
#include <cstdint>
#include <vector>

#include "layout/ntfs_attr.h"

namespace ntfs = layout::ntfs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::vector<uint8_t> record(data, data + size);   // exact size: overruns are caught
    const uint32_t n = static_cast<uint32_t>(record.size());
    volatile size_t sink = 0;
    bool dosOnly = false;
    if (const uint8_t* fn = ntfs::ChooseFileName(record.data(), n, &dosOnly)) {
        sink = sink + ntfs::FileNameText(fn).size() + ntfs::FileNameParent(fn) + ntfs::FileNameIsDirectory(fn);
    }
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    ntfs::StandardTimes times;
    if (ntfs::GetResidentValue(ntfs::FindAttribute(record.data(), n, ntfs::kTypeStandardInformation), &value, &length) &&
        ntfs::ReadStandardTimes(value, length, times))
        sink = sink + times.modified;
    // The whole input as one value.
    if (ntfs::FileNameFits(record.data(), record.size())) sink = sink + ntfs::FileNameText(record.data()).size();
    uint64_t t = 0;
    if (ntfs::ReadStandardModificationTime(record.data(), record.size(), t)) sink = sink + t;
    return 0;
}
