// Reading the stored items of a bin inside a volume: the data of a file in use, found by its MFT
// record (NTFS) or its first cluster and allocation chain (FAT). Reads only; the volume is never
// written. Return conventions: true on success with `out` filled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/disk.h"

// The unnamed data of MFT record `record` (resident or non-resident), at most `maxBytes` bytes.
bool ReadNtfsStream(DeviceHandle device, uint64_t record, uint64_t maxBytes, std::vector<uint8_t>& out);
// The size of that data.
bool NtfsStreamSize(DeviceHandle device, uint64_t record, uint64_t& size);
// `size` bytes of the FAT file whose chain starts at `first`. False when the chain ends early or
// a cluster cannot be read.
bool ReadFatChain(DeviceHandle device, uint64_t first, uint64_t size, std::vector<uint8_t>& out);
