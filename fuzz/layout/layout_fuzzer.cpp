// The layout library over arbitrary bytes: the input is a disk (or volume). Its first sector
// goes to the boot-sector rules, the whole to the partition-table reader (MBR, EBR chain, GPT
// and its backup), and each 1 KiB piece to the NTFS record code (fixups, attributes, run lists).
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/boot.h"
#include "layout/ntfs_record.h"
#include "layout/partitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    layout::IdentifyVolume(data, size, size);
    layout::fat::Geometry fg;
    layout::fat::ParseBootSector(data, size, size, fg);
    layout::ntfs::Geometry ng;
    layout::ntfs::ParseBootSector(data, size, ng);

    const layout::PartitionTable t = layout::ReadPartitionTable(
        data, size, size, [&](uint64_t offset, void* out, size_t n) {
            if (offset > size || n > size - offset) return false;
            std::memcpy(out, data + offset, n);
            return true;
        });
    for (const layout::Partition& p : t.partitions)
        if (p.index == 0) __builtin_trap();

    constexpr uint32_t kRecord = 1024;
    for (size_t at = 0; at + kRecord <= size && at < 64 * kRecord; at += kRecord) {
        std::vector<uint8_t> record(data + at, data + at + kRecord);
        layout::ntfs::ApplyFixups(record.data(), kRecord, 512);
        layout::ntfs::WalkAttributes(record.data(), kRecord, [&](const uint8_t* a) {
            if (a[layout::ntfs::kAttrNonResident] == 0) return false;
            uint32_t count = 0;
            if (layout::ntfs::CountRuns(a, count) != layout::ntfs::RunStatus::Ok) return false;
            std::vector<layout::ntfs::ClusterRun> runs(count);
            uint32_t decoded = 0;
            layout::ntfs::DecodeRuns(a, runs.data(), count, decoded);
            if (decoded > count) __builtin_trap();
            return false;
        });
    }
    return 0;
}
