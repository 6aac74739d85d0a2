// Random bytes as FAT directory slots, under each rule.
#include <cstdint>
#include <vector>

#include "layout/fat_dir.h"

namespace fat = layout::fat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first four bytes: the volume's cluster count for the Examined rule.
    const uint64_t clusterCount = layout::Le32(data);
    std::vector<uint8_t> slots(data + 4, data + size);   // exact size: overruns are caught
    volatile size_t sink = 0;
    for (size_t at = 0; at + fat::kDirSlotSize <= slots.size(); at += fat::kDirSlotSize) {
        const uint8_t* slot = slots.data() + at;
        sink = sink + static_cast<size_t>(fat::KindOf(slot));
        for (fat::SlotMode mode : {fat::SlotMode::Live, fat::SlotMode::Deleted, fat::SlotMode::Examined})
            sink = sink + fat::AcceptSlot(slot, mode, clusterCount);
        if (fat::IsLongNameSlot(slot)) {
            char16_t part[fat::kLfnCharsPerSlot];
            sink = sink + fat::LongNamePart(slot, part) + fat::EndsName(slot);
        } else {
            const fat::ShortEntry e = fat::DecodeShortEntry(slot);
            char16_t name[13];
            sink = sink + fat::ShortName(slot, name) + e.firstCluster + fat::ValidDateTime(e.createdDate, e.createdTime);
            sink = sink + fat::IsDotSlot(slot, false) + fat::IsDotSlot(slot, true);
        }
    }
    return 0;
}
